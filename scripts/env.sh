# Sourced by the other scripts: where the build lives and which Python the
# ROS tools run with (catkin, genmsg and roslaunch need Debian's python3).
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$REPO_ROOT/build}"
export PATH="/usr/bin:/bin:$PATH"
export ROS_PYTHON_VERSION=3
