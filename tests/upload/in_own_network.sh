#!/bin/sh
# Runs a test in a network namespace of its own: a loopback interface and
# nothing else, so no connection can leave the machine or reach another
# program on it, and the test may listen on ports such as 80 to see that
# nothing is ever connected to them. unshare(1) removes the namespace with
# the test. With LOGUPLOAD_TEST_HOSTS naming a file, that file is also the
# test's /etc/hosts (in a mount namespace of its own), so that names such
# as upload.test reach a server on loopback. Where no namespace can be
# made (not root, no unprivileged user namespaces), the test runs on the
# machine's own network, and LOGUPLOAD_TEST_OWN_NETWORK stays unset to tell
# it so.
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
    mounts=""
    [ -n "$LOGUPLOAD_TEST_HOSTS" ] && mounts="--mount"
    for how in "--net $mounts" "--map-root-user --net $mounts"; do
        # $how is split into its options on purpose.
        if unshare $how true 2>/dev/null; then
            exec unshare $how -- sh -c '
                ip link set lo up || exit 1
                if [ -n "$LOGUPLOAD_TEST_HOSTS" ]; then
                    mount --bind "$LOGUPLOAD_TEST_HOSTS" /etc/hosts || exit 1
                fi
                LOGUPLOAD_TEST_OWN_NETWORK=1 exec "$@"' sh "$@"
        fi
    done
fi
echo "$0: no network namespace of its own; running on the machine's network" >&2
exec "$@"
