"""Runs the command-line host as a child process and takes its peak resident
memory from the kernel's account of it (the rusage that wait4 returns), for
the tests that bound what an upload costs."""
import os
import subprocess
import tempfile


def run_logupload(logupload, xdg, organization, application, host, key_id, secret, command, obj):
    """Runs `logupload COMMAND OBJ` on the data directory under `xdg`, the
    secret in a file there; its exit status, output and peak resident memory
    in bytes."""
    secret_file = os.path.join(xdg, "secret")
    with open(secret_file, "w") as f:
        f.write(secret)
    env = dict(os.environ, XDG_DATA_HOME=xdg)
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen([logupload, "--org", organization, "--app", application, "--host", host,
                                 "--key-id", key_id, "--secret-file", secret_file, command, obj],
                                env=env, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(proc.pid, 0)
        out.seek(0)
        return os.waitstatus_to_exitcode(status), out.read().decode(errors="replace"), usage.ru_maxrss * 1024
