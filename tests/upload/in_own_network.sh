#!/bin/sh
# Runs a test in a network namespace of its own: a loopback interface and
# nothing else, so no connection can leave the machine or reach another
# program on it, and the test may listen on ports such as 80 to see that
# nothing is ever connected to them. unshare(1) removes the namespace with
# the test. Where none can be made (not root, no unprivileged user
# namespaces), the test runs on the machine's own network, and
# LOGUPLOAD_TEST_OWN_NETWORK stays unset to tell it so.
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
    for how in "--net" "--map-root-user --net"; do
        # $how is split into its options on purpose.
        if unshare $how true 2>/dev/null; then
            exec unshare $how -- sh -c 'ip link set lo up && LOGUPLOAD_TEST_OWN_NETWORK=1 exec "$@"' sh "$@"
        fi
    done
fi
echo "$0: no network namespace of its own; running on the machine's network" >&2
exec "$@"
