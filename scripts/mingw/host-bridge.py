#!/usr/bin/env python3
"""Runs programs of this machine for a Windows program under Wine.

Wine 8 starts a Linux program that a Windows program asks for, but hands it
no Windows pipe (what it prints is lost) and gives back no process to wait
for. A test under Wine that needs the machine's own programs (the zip
readers, the receiver) asks this bridge instead, over TCP on 127.0.0.1, one
connection per program. It prints its port on the first line of stdout and
serves until its stdin closes.

Each message is one JSON object on a line. The client opens with
  {"program": P, "args": [...], "env": {NAME: VALUE}, "merge": BOOL}
(env is added to the bridge's own environment; merge sends stderr along
with stdout, else stderr goes to the bridge's own), and is answered with
{"started": PID} or {"failed": WHY}. Then the bridge sends {"out": BASE64}
for what the program prints and {"exit": CODE} once it has ended (a signal
N gives -N); the client may send {"in": BASE64}, {"close": true} (the end
of the program's stdin) and {"kill": true}. A client that goes away kills
its program.
"""
import base64
import json
import os
import signal
import socket
import subprocess
import sys
import threading

running = set()


def kill(child):
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def serve(conn):
    reader = conn.makefile("rb")
    lock = threading.Lock()

    def send(message):
        with lock:
            conn.sendall(json.dumps(message).encode() + b"\n")

    first = reader.readline()
    if not first:
        return
    request = json.loads(first)
    env = dict(os.environ, **request.get("env", {}))
    try:
        child = subprocess.Popen([request["program"]] + request.get("args", []), env=env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT if request.get("merge") else None,
                                 start_new_session=True)
    except OSError as e:
        send({"failed": str(e)})
        return
    running.add(child)
    send({"started": child.pid})

    def pump():
        fd = child.stdout.fileno()
        while True:
            piece = os.read(fd, 65536)
            if not piece:
                break
            send({"out": base64.b64encode(piece).decode()})
        send({"exit": child.wait()})

    pumping = threading.Thread(target=pump, daemon=True)
    pumping.start()
    try:
        for line in reader:
            message = json.loads(line)
            if "in" in message:
                child.stdin.write(base64.b64decode(message["in"]))
                child.stdin.flush()
            elif message.get("close"):
                child.stdin.close()
            elif message.get("kill"):
                kill(child)
    except (OSError, ValueError):
        pass
    # The client is gone: so is its program, with whatever it started.
    if child.poll() is None:
        kill(child)
    child.wait()
    running.discard(child)
    pumping.join(5)


def serve_and_close(conn):
    with conn:
        serve(conn)


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            # The connection goes in as an argument: a closure would see the
            # next one once accept() rebinds the name.
            threading.Thread(target=serve_and_close, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    for child in list(running):
        kill(child)


if __name__ == "__main__":
    main()
