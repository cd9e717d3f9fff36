#!/usr/bin/env bash
# Configures and builds the catkin workspace (every package of this
# repository) into $BUILD_DIR (default: build/), tests included unless
# BUILD_TESTS=0 (the demo needs only the nodes). CONFIGURE_ONLY=1 configures
# and builds nothing (a caller that picks its own targets).
#
# Links with lld when it is installed (much faster than ld.bfd on the
# debug-heavy test programs). For a RelWithDebInfo build (the default):
#   DEBUG_INFO=lines   line tables only (-g1 with gcc, -gline-tables-only
#                      with clang): backtraces keep functions and lines, a
#                      debugger sees no variables; compiles and links faster
#                      (scripts/test.sh builds so). DEBUG_INFO=full: -g.
#   OPTIMIZE=-O1       another optimisation level (default -O2).
# A tree keeps what it was configured with until one of them is given again,
# so that a build after the test command recompiles nothing. Neither changes
# what the code computes: debug information does not change the generated
# code, and a lower level is only used for the sanitized tree, which
# compares no recorded outputs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

build_type="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
flag_args=()
if [ "$build_type" = "RelWithDebInfo" ] && { [ -n "${DEBUG_INFO:-}" ] || [ -n "${OPTIMIZE:-}" ]; }; then
  debug_flag="-g"
  case "${DEBUG_INFO:-full}" in
    full) ;;
    lines)
      case "$("${CXX:-c++}" --version 2>/dev/null | head -n 1)" in
        *clang*) debug_flag="-gline-tables-only" ;;
        *) debug_flag="-g1" ;;
      esac ;;
    *) echo "build: DEBUG_INFO is full or lines, not $DEBUG_INFO" >&2; exit 2 ;;
  esac
  release_flags="${OPTIMIZE:--O2} $debug_flag -DNDEBUG"
  flag_args+=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=$release_flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$release_flags")
fi
if command -v ld.lld > /dev/null; then
  for kind in EXE SHARED MODULE; do flag_args+=("-DCMAKE_${kind}_LINKER_FLAGS_INIT=-fuse-ld=lld"); done
fi

mkdir -p "$BUILD_DIR"
cmake -S "$REPO_ROOT" -B "$BUILD_DIR" \
  -DCMAKE_BUILD_TYPE="$build_type" "${flag_args[@]}" \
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
