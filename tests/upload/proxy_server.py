#!/usr/bin/env python3
"""An HTTP proxy of the tests' own, which records what it is sent.

It listens on 127.0.0.1 (--port 0 picks a free one). A request in absolute
form (PUT http://host:port/path HTTP/1.1) is forwarded to 127.0.0.1:--upstream
in origin form, whatever host it names; a CONNECT is answered with 200 and
tunnelled to 127.0.0.1:--tls-upstream, whatever host it names. Each event is
one JSON line on stdout:

  listening  the port
  request    the method, the request target, the raw head as text, whether
             it carries an Authorization header, its Proxy-Authorization
  tunnel     after a CONNECT: the bytes the client sent through the tunnel,
             and whether "Authorization" could be read in them

--answer says what each request gets instead of being forwarded: "forward"
(the default), "close" (the connection is closed once the head is read),
"never" (nothing is sent, nothing more read) or a status such as "407" or
"403" (an answer of that status with an empty body, once the request's
body is read; 407 comes with Proxy-Authenticate: Basic). --credentials USER:PASSWORD asks for those
credentials: a request without them gets 407, one with them is forwarded.
Ends when its standard input closes.
"""

import argparse
import base64
import json
import socket
import sys
import threading

lock = threading.Lock()


def emit(**fields):
    with lock:
        sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
        sys.stdout.flush()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        data += piece
        if len(data) > 1 << 20:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head, rest


def pump(source, sink, seen=None):
    try:
        while True:
            piece = source.recv(65536)
            if not piece:
                break
            if seen is not None:
                seen.append(piece)
            sink.sendall(piece)
    except OSError:
        pass
    for s in (sink, source):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay(client, upstream, first, seen=None):
    if first:
        upstream.sendall(first)
    back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
    back.start()
    pump(client, upstream, seen)
    back.join(timeout=30)


def serve(conn, cfg):
    with conn:
        head, rest = read_head(conn)
        if head is None:
            return
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = (lines[0].split(" ", 2) + ["", ""])[:3]
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        emit(event="request", method=method, target=target, head=head.decode("latin-1"),
             authorization="authorization" in fields,
             proxy_authorization=fields.get("proxy-authorization"))
        answer = cfg.answer
        if cfg.credentials is not None:
            wanted = "Basic " + base64.b64encode(cfg.credentials.encode()).decode()
            if fields.get("proxy-authorization") != wanted:
                answer = "407"
        if answer == "close":
            return
        if answer == "never":
            threading.Event().wait()
        if answer != "forward":
            # The body first, as a proxy that reads whole requests does:
            # an answer under a body still being sent would reset it.
            want = int(fields.get("content-length", "0") or 0) - len(rest)
            while want > 0:
                piece = conn.recv(min(want, 65536))
                if not piece:
                    return
                want -= len(piece)
            extra = "Proxy-Authenticate: Basic realm=\"test\"\r\n" if answer == "407" else ""
            conn.sendall(("HTTP/1.1 %s Proxy Answer\r\n%sContent-Length: 0\r\nConnection: close\r\n\r\n"
                          % (answer, extra)).encode())
            return
        if method == "CONNECT":
            upstream = socket.create_connection(("127.0.0.1", cfg.tls_upstream))
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            seen = []
            with upstream:
                relay(conn, upstream, rest, seen)
            through = b"".join(seen)
            emit(event="tunnel", bytes=len(through), authorization_readable=b"Authorization" in through)
            return
        path = target
        if "://" in target:
            path = "/" + target.split("://", 1)[1].partition("/")[2]
        kept = [l for l in lines[1:] if not l.lower().startswith(("proxy-authorization:", "proxy-connection:"))]
        forwarded = ("%s %s %s\r\n" % (method, path, version)).encode("latin-1")
        forwarded += "".join(l + "\r\n" for l in kept).encode("latin-1") + b"\r\n"
        upstream = socket.create_connection(("127.0.0.1", cfg.upstream))
        with upstream:
            relay(conn, upstream, forwarded + rest)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--upstream", type=int, default=0)
    p.add_argument("--tls-upstream", type=int, default=0)
    p.add_argument("--answer", default="forward")
    p.add_argument("--credentials")
    p.add_argument("--keys-file")  # given by the tests' launcher; not used
    cfg = p.parse_args(argv)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", cfg.port))
    listener.listen(64)

    def accept_forever():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn, cfg), daemon=True).start()

    threading.Thread(target=accept_forever, daemon=True).start()
    emit(event="listening", port=listener.getsockname()[1], ipv6=False, also=[])
    sys.stdin.buffer.read()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
