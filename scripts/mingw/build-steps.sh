# Sourced by the scripts that build a library for MinGW:
#   . build-steps.sh NAME
# makes the work folder $work (removed on exit) and defines
#   step LABEL COMMAND...
# which runs COMMAND with its output in $work/log and prints its time and the
# CPU time it took (what a machine with fewer cores will need, about), or,
# when it fails, its errors and exits.
work=$(mktemp -d "${TMPDIR:-/tmp}/logupload-$1-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
build_name=$1

step() {
  printf '  %-10s' "$1"
  local TIMEFORMAT='%0R s (CPU: %0U s user, %0S s system)'
  { time "${@:2}" >"$work/log" 2>&1 || build_failed "$1"; } 2>&1
}

build_failed() {
  echo "$build_name build failed in $1; its errors, or else the end of its log:" >&2
  { grep -E 'error|Error|ERROR' "$work/log" || tail -20 "$work/log"; } | tail -30 | cut -c1-400 >&2
  exit 1
}
