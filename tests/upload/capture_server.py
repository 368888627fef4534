#!/usr/bin/env python3
"""Records every HTTP request exactly as it arrives, for the address tests.

It listens on 127.0.0.1 and, where the machine has it, ::1, on one port
(--port 0 picks a free one), plus on any --also-port (say 80, the port a
dropped port number falls back to). Each event is one JSON line on stdout:

  listening  the port, whether ::1 listens too, the extra ports bound
  connected  a connection was accepted, on which port
  request    the raw request line and head, the Host header, the body's size
             and MD5, and, when the Authorization header carries a valid
             "OSS " signature by one of the --keys-file keys, the path prefix
             and the object name that it signs

The signature is checked here, with Python's hmac, not with the code under
test: the path is split at each of its slashes in turn, and the split whose
percent-decoded tail is the signed object name is reported.

--answer says what each request gets: "ok" (200, the default), "close" (the
whole request is read, then the connection is closed without an answer) or
"garbage" (bytes that are not HTTP, then the connection is closed).
"""

import argparse
import base64
import hashlib
import hmac
import json
import socket
import sys
import threading
import urllib.parse

lock = threading.Lock()


def emit(**fields):
    with lock:
        sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
        sys.stdout.flush()


def text(raw):
    return raw.decode("utf-8", "backslashreplace")


def signed_split(path, headers, keys):
    """(prefix, object name) that the request's signature covers, or None."""
    scheme, _, credentials = headers.get("authorization", "").partition(" ")
    key_id, _, given = credentials.rpartition(":")
    secret = keys.get(key_id)
    if scheme != "OSS" or secret is None:
        return None
    head = "PUT\n%s\n%s\n%s\n" % (headers.get("content-md5", ""), headers.get("content-type", ""),
                                   headers.get("date", ""))
    for at in (i for i, c in enumerate(path) if c == ord("/")):
        name = urllib.parse.unquote_to_bytes(path[at + 1:])
        mac = hmac.new(secret, head.encode("latin-1") + b"/kpl-logs/" + name, hashlib.sha1).digest()
        if hmac.compare_digest(base64.b64encode(mac).decode("ascii"), given):
            return path[:at], name
    return None


def read_head(conn, pending):
    while b"\r\n\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    head, _, rest = pending.partition(b"\r\n\r\n")
    return head, rest


def serve(conn, port, cfg):
    emit(event="connected", port=port)
    pending = b""
    with conn:
        while True:
            head, pending = read_head(conn, pending)
            if head is None:
                return
            lines = head.split(b"\r\n")
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(b":")
                headers[text(name).strip().lower()] = text(value).strip()
            length = int(headers.get("content-length", "0"))
            while len(pending) < length:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                pending += chunk
            body, pending = pending[:length], pending[length:]
            parts = lines[0].split(b" ")
            target = parts[1] if len(parts) == 3 else b""
            record = {"event": "request", "port": port, "line": text(lines[0]), "head": text(head),
                      "host": headers.get("host"), "size": len(body),
                      "md5": hashlib.md5(body).hexdigest()}
            split = signed_split(target.partition(b"?")[0], headers, cfg.keys)
            if split:
                record.update(signed_prefix=text(split[0]), signed_name=text(split[1]))
            emit(**record)
            if cfg.answer == "close":
                return
            if cfg.answer == "garbage":
                conn.sendall(b"\x00\x01 this is not HTTP\r\n\r\n")
                return
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")


def accept_forever(listener, port, cfg):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, port, cfg), daemon=True).start()


def bind(family, address, port):
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    try:
        listener.bind((address, port))
    except OSError:
        listener.close()
        return None
    listener.listen(16)
    return listener


def bind_both(port):
    """Listeners on 127.0.0.1 and ::1 with one port number; the second is
    None when ::1 can't have that port."""
    v4 = bind(socket.AF_INET, "127.0.0.1", port)
    if v4 is None:
        return None, None
    return v4, bind(socket.AF_INET6, "::1", v4.getsockname()[1])


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--also-port", type=int, action="append", default=[])
    p.add_argument("--keys-file", required=True, help="ID:SECRET lines")
    p.add_argument("--answer", choices=("ok", "close", "garbage"), default="ok")
    cfg = p.parse_args(argv)
    with open(cfg.keys_file, "rb") as f:
        cfg.keys = dict((text(i), s) for i, _, s in (line.partition(b":") for line in f.read().splitlines()))

    # A free port that ::1 can have as well, when there is a ::1.
    for attempt in range(20):
        v4, v6 = bind_both(cfg.port)
        if v4 is None or v6 is not None or cfg.port or attempt == 19:
            break
        v4.close()
    if v4 is None:
        p.error("cannot listen on 127.0.0.1:%d" % cfg.port)
    port = v4.getsockname()[1]
    listeners = [(v4, port), (v6, port)]
    bound = []
    for extra in cfg.also_port:
        pair = bind_both(extra)
        if pair[0] is not None:
            bound.append(extra)
        listeners += [(pair[0], extra), (pair[1], extra)]
    for listener, at in listeners:
        if listener is not None:
            threading.Thread(target=accept_forever, args=(listener, at, cfg), daemon=True).start()
    emit(event="listening", port=port, ipv6=v6 is not None, also=bound)
    # Ends when the test that started it closes standard input or dies.
    sys.stdin.buffer.read()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
