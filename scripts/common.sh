# shellcheck shell=bash
# The opening of every script in scripts/, sourced as its first command:
#   . "$(dirname "$0")/common.sh"          (from scripts/mingw/: ../common.sh)
# It makes bash strict, goes to the project root (the build folders, and
# the paths that a script is given, are relative to it) and sets
#   JOBS  the parallel jobs of every build and ctest run (default: every
#         core), exported for the scripts that a script runs.
# and defines
#   install_deps            the Debian packages that the build and the tests
#                           need, those that are missing (scripts/install-deps.sh)
#   build_folder BASE QT    the build folder of a Qt major version: BASE for
#                           Qt 5, BASE-qtQT for another (build, build-qt6)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

JOBS=${JOBS:-$(nproc)}
case $JOBS in
  '' | *[!0-9]* | 0) echo "JOBS must be a number of jobs, not '$JOBS'" >&2; exit 2 ;;
esac
export JOBS

install_deps() {
  bash scripts/install-deps.sh
}

build_folder() {
  if [ "$2" = 5 ]; then echo "$1"; else echo "$1-qt$2"; fi
}
