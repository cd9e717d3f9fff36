#!/usr/bin/env bash
# Configures and builds the catkin workspace (every package of this
# repository) into $BUILD_DIR (default: build/), tests included unless
# BUILD_TESTS=0 (the demo needs only the nodes). CONFIGURE_ONLY=1 configures
# and builds nothing (a caller that picks its own targets).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

mkdir -p "$BUILD_DIR"
cmake -S "$REPO_ROOT" -B "$BUILD_DIR" \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DCATKIN_DEVEL_PREFIX="$BUILD_DIR/devel" \
  -DPYTHON_EXECUTABLE=/usr/bin/python3 \
  -DCATKIN_ENABLE_TESTING=ON \
  -DCATKIN_BLACKLIST_PACKAGES="" \
  ${EXTRA_CMAKE_ARGS:-} > "$BUILD_DIR/configure.log" 2>&1 || { cat "$BUILD_DIR/configure.log"; exit 1; }
if [ "${CONFIGURE_ONLY:-0}" = "1" ]; then
  exit 0
fi
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}"
if [ "${BUILD_TESTS:-1}" != "0" ]; then
  cmake --build "$BUILD_DIR" --target tests -j"${JOBS:-$(nproc)}"
fi
