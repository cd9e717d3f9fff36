#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: it only calls apt-get when something is missing.
#
#   install-deps.sh           everything, the test stages' tools included
#   install-deps.sh --run     what building and running the nodes and the
#                             demo need (no clang, sanitizer runtime,
#                             benchmark library or lld, the faster linker
#                             that scripts/build.sh uses when present)
#   install-deps.sh --rviz    rviz as well, for the demo's --rviz, and a
#                             virtual X server with screenshot tools (Xvfb,
#                             xwd, ImageMagick) and the Python messages that
#                             scripts/rviz_screenshot.sh waits on
set -euo pipefail

packages=(
  build-essential cmake
  ros-core-dev
  libpcl-dev libpcl-conversions-dev libeigen3-dev
  python3-rostest python3-rosmaster python3-roslaunch python3-rostopic python3-rosbag
  googletest libgtest-dev libgmock-dev
  libnodelet-dev libnodeletlib-dev libnodeletlib-tools
  libtf2-dev libtf2-ros-dev libtf2-msgs-dev rosbash
  libdiagnostic-updater-dev python3-diagnostic-msgs
  libcairo2-dev zlib1g-dev librosbag-storage-dev
)
test_tools=(libbenchmark-dev clang libclang-rt-14-dev lld)
with_tests=true
for arg in "$@"; do
  case "$arg" in
    --run) with_tests=false ;;
    --rviz) packages+=(rviz xvfb x11-apps imagemagick python3-geometry-msgs python3-sensor-msgs) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "$with_tests" = true ]; then packages+=("${test_tools[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
echo "install-deps: on a fresh Debian 12 this is about 650 MB to download and 2.8 GB installed (PCL brings VTK, Qt and Boost); unpacking takes 10 minutes or more"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
