"""Runs a program with some of its standard streams on a pseudo-terminal, as
from a user's shell, and the others on pipes:

    run_in_terminal.py STREAMS PROGRAM ARGS...

STREAMS is "stdout", "stderr" or "both": the streams that go to the
terminal. Prints one JSON object, {"exit": N, "terminal": TEXT, "stdout":
TEXT, "stderr": TEXT}: the program's exit status (128 + N for a signal),
what it wrote to the terminal, with the terminal's own output processing
off so that the bytes are the program's, and what it wrote to each pipe."""
import json
import os
import pty
import subprocess
import sys
import termios
import threading


def main(argv):
    streams, program = argv[0], argv[1:]
    on_terminal = {"stdout": streams in ("stdout", "both"), "stderr": streams in ("stderr", "both")}
    master, slave = pty.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[1] &= ~termios.OPOST  # no \n to \r\n
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    proc = subprocess.Popen(program, stdin=subprocess.DEVNULL,
                            stdout=slave if on_terminal["stdout"] else subprocess.PIPE,
                            stderr=slave if on_terminal["stderr"] else subprocess.PIPE)
    os.close(slave)
    captured = {"stdout": b"", "stderr": b""}

    def drain(name):
        captured[name] = getattr(proc, name).read()

    readers = [threading.Thread(target=drain, args=(name,)) for name, on in on_terminal.items() if not on]
    for reader in readers:
        reader.start()
    terminal = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program's ends of the terminal are all closed
            break
        if not chunk:
            break
        terminal += chunk
    for reader in readers:
        reader.join()
    code = proc.wait()
    print(json.dumps({"exit": code if code >= 0 else 128 - code,
                      "terminal": terminal.decode("utf-8", "replace"),
                      "stdout": captured["stdout"].decode("utf-8", "replace"),
                      "stderr": captured["stderr"].decode("utf-8", "replace")}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
