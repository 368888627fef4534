#!/usr/bin/env bash
# The library's whole job on bundled defaults: a copy of samples/appdata as
# an application's data directory, packed into log_upload.zip and uploaded by
# signed PUT to the bundled object-storage receiver on 127.0.0.1, which checks
# the signature itself. Shows where the object landed and what it holds, and
# leaves all of it in BUILD_DIR/demo (default build/demo), which the next
# run replaces. BUILD_DIR and JOBS may be set from outside.
. "$(dirname "$0")/common.sh"
install_deps
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$JOBS" --target logupload_cli >/dev/null

work="$build/demo"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
receiver_pid=""
stop_receiver() {
  [ -n "$receiver_pid" ] && kill "$receiver_pid" 2>/dev/null || true
}
trap stop_receiver EXIT

# A throwaway key pair for this run only, handed over in files, never in argv.
umask 077
key_id="demo-key"
head -c 24 /dev/urandom | base64 >"$work/secret"
printf '%s:%s\n' "$key_id" "$(cat "$work/secret")" >"$work/keys"

data="$work/xdg/LogUploadDemo/demo"
mkdir -p "$data"
cp -r samples/appdata/. "$data/"

python3 tools/oss_receiver.py --port 0 --store "$work/store" --keys-file "$work/keys" \
  >"$work/receiver.log" 2>&1 &
receiver_pid=$!
for _ in $(seq 100); do
  grep -q '"listening"' "$work/receiver.log" 2>/dev/null && break
  sleep 0.1
done
port="$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["port"])' "$work/receiver.log")"

echo "== receiver listening on 127.0.0.1:$port, storing under $work/store"
XDG_DATA_HOME="$work/xdg" "$build/tools/cli/logupload" send demo/diagnostics.zip \
  --org LogUploadDemo --app demo --host "127.0.0.1:$port" --key-id "$key_id" \
  --secret-file "$work/secret"

object="$work/store/demo/diagnostics.zip"
echo "== stored object: $object ($(stat -c %s "$object") bytes)"
cmp "$object" "$data/log_upload.zip" && echo "== identical to the uploaded log_upload.zip"
unzip -l "$object"
for inner in log.zip database.zip dump.zip; do
  echo "== $inner"
  unzip -p "$object" "$inner" >"$work/$inner"
  unzip -l "$work/$inner"
done

cat <<END
== all of it stays in $work:
   xdg/LogUploadDemo/demo/        the application's data directory, with the log_upload.zip packed there
   store/, receiver.log           what the receiver stored, and what it said
   log.zip database.zip dump.zip  the archives inside the upload, taken out
   secret, keys                   this run's throwaway key pair
   (the next run of scripts/demo.sh replaces the folder)
END
