#!/bin/sh
# Runs a test with a volume of 1 MiB mounted for it (a tmpfs; mounting takes
# root), whose folder BREVAK_SMALL_VOLUME names; it is unmounted afterwards.
# Where none can be mounted the test runs all the same and
# BREVAK_SMALL_VOLUME_MISSING says why.
#   with_small_volume.sh COMMAND...
dir=$(mktemp -d)
if why=$(mount -t tmpfs -o size=1m brevak-small "$dir" 2>&1); then
  BREVAK_SMALL_VOLUME=$dir "$@"
  status=$?
  umount -l "$dir"
else
  BREVAK_SMALL_VOLUME_MISSING="mount -t tmpfs: $why" "$@"
  status=$?
fi
rmdir "$dir"
exit $status
