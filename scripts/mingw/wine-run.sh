#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, with its output on the
# terminal: the emulator through which ctest starts the Windows tests.
#   wine-run.sh WINEPREFIX DLL_DIRS PROGRAM [ARGS...]
# DLL_DIRS: the Unix folders, separated by ":", that hold the DLLs the
# program loads besides those beside it. The Wine prefix is made on first use.
# While it runs, host-bridge.py runs this machine's own programs for it
# (LOGUPLOAD_HOST_BRIDGE names its port).
set -euo pipefail
export WINEPREFIX=$1
dll_dirs=$2
shift 2

wine=/usr/lib/wine/wine64
# No debug chatter, and no offer to install Mono or Gecko.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine hands QT_* variables of the host to no Windows program; WINEQT_* ones
# reach it without the WINE. QtTest writes nothing under a Wine without a
# console unless told to log to stderr.
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
export WINEQT_FORCE_STDERR_LOGGING=1
# WINEPATH is the Windows PATH's head; Wine's Z: drive is the Unix root.
winepath=""
IFS=: read -r -a dirs <<<"$dll_dirs"
for dir in "${dirs[@]}"; do
  winepath+="${winepath:+;}Z:${dir//\//\\}"
done
export WINEPATH="$winepath"

wineserver=/usr/lib/wine/wineserver
# Made and started under a lock, as tests run in parallel. The first Wine
# program of a session starts Wine's own services, which keep its output
# open until the server exits (ctest would wait for that after each test):
# so a server that stays up between tests, and services started away from
# the program's output.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -e "$WINEPREFIX/.ready" ]; then
    # wineboot reports a failing rundll32 in a fresh prefix; harmless.
    "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    "$wineserver" -w 9>&-
    touch "$WINEPREFIX/.ready"
  fi
  # Exits at once, with status 2, when the prefix's server is already up.
  # Neither the server nor the services may inherit the lock.
  if "$wineserver" -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

# Wine hands a Linux program started by a Windows one no pipe and no process
# to wait for, so the tests reach this machine's programs (the zip readers,
# the receiver) through the bridge, which ends with its standard input.
coproc BRIDGE { exec python3 "$(dirname "$0")/host-bridge.py"; }
bridge_out=${BRIDGE[0]} bridge_in=${BRIDGE[1]}
read -r port <&"$bridge_out"
export LOGUPLOAD_HOST_BRIDGE="127.0.0.1:$port"
status=0
"$wine" "$@" {bridge_out}<&- {bridge_in}>&- || status=$?
exec {bridge_in}>&-
wait "$BRIDGE_PID" 2>/dev/null || true
exit "$status"
