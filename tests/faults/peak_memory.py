#!/usr/bin/env python3
"""Runs a command, then prints the peak resident memory that wait4 reports
for it, as the last line on stdout: "peak-rss-kib N".

  peak_memory.py PROGRAM [ARG...]

Exits as the command did (killed by the same signal, if it was)."""
import os
import signal
import subprocess
import sys

child = subprocess.Popen(sys.argv[1:])
_, status, usage = os.wait4(child.pid, 0)
child.returncode = 0  # reaped here: Popen must not wait for it again
print(f"peak-rss-kib {usage.ru_maxrss}", flush=True)
if os.WIFSIGNALED(status):
    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
    os.kill(os.getpid(), os.WTERMSIG(status))
sys.exit(os.WEXITSTATUS(status))
