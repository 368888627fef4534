#!/usr/bin/env python3
"""A server that takes connections and then never reads from them.

Listens on 127.0.0.1 (a free port, printed as "port N" on stdout), keeps
every connection open without reading a byte, and prints "accepted" for
each. The receive buffer is made small, so that a client's upload stalls
once the kernel's buffers are full. Stops when its stdin closes.
"""
import select
import socket
import sys

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("port", listener.getsockname()[1], flush=True)

held = []
while True:
    ready, _, _ = select.select([listener, sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
        break
    if listener in ready:
        conn, _ = listener.accept()
        held.append(conn)
        print("accepted", flush=True)
