#!/usr/bin/env python3
"""Records every HTTP request exactly as it arrives, for the address tests.

It listens on 127.0.0.1 and, where the machine has it, ::1, on one port
(--port 0 picks a free one), plus on any --also-port (say 80, the port a
dropped port number falls back to). Each event is one JSON line on stdout:

  listening  the port, whether ::1 listens too, the extra ports bound, the
             share of a step of --read-every (read_step_bytes)
  connected  a connection was accepted, on which port
  request    the raw request line and head, the Host header, the body's size
             and MD5, and, when the Authorization header carries a valid
             "OSS " signature by one of the --keys-file keys, the path prefix
             and the object name that it signs

The signature is checked here, with Python's hmac, not with the code under
test: the path is split at each of its slashes in turn, and the split whose
percent-decoded tail is the signed object name is reported.

--answer says what each request gets: "ok" (the default: an HTTP answer as
--status, --interim and --body make it), "close" (the whole request is read,
then the connection is closed without an answer), "never" (the whole request
is read, then nothing is sent; a "closed" event says when the client lets go
of the connection) or "garbage" (bytes that are not HTTP, then the
connection is closed).

How the body is read: at once by default; --read-every S reads it in steps,
with S seconds of not reading after each, and --stop-reading-after N stops
reading it after N bytes, for good ("stopped_reading" event).
--receive-buffer N makes each connection's receive buffer small, so that
less of the client's sending goes into the kernel's buffers ahead of the
reading. A step takes in what has come, and what goes on coming without a
pause, up to what the system can hold ahead of the server at most: the
largest send buffer the kernel grows a socket's to (tcp_wmem's maximum)
and this side's receive buffer. So each step empties what the client had
handed over, the client then waits about S for the next one, the whole
body takes at least S for each such share of it, and the last of it comes
within a step or so of the client's last piece. The "listening" event
tells that share as read_step_bytes.

The HTTP answer: each --interim status (102, 103...) as an informational
answer of its own, then (with --final-after-next, only once the head of a
later request has come on another connection, or the client sent more on
this one) --status (200 by default) with a body of --body-bytes bytes sent
as --body says:

  plain        with a Content-Length
  chunked      in chunks of 1 MiB
  gzip         gzipped zeros (Content-Encoding: gzip), with the length of the
               compressed bytes: --body-bytes is what they inflate to
  cut          a Content-Length of --body-bytes, half of it, then the
               connection is closed
  chunked-cut  chunks of half of it, then the connection is closed
  trickle      with a Content-Length, one byte a second

--answer-early N sends the answer once N bytes of the body are in (0: right
after the request's head), then --after-early says what becomes of the rest:
"close" (the connection is closed at once), "drain" (it is read until the
client lets go) or "hold" (the connection is kept open and not read from);
the request event then tells what arrived of the body.
--extra-headers N adds N header fields to the answer, --long-header-bytes N
one field N bytes long; --reason-bytes N makes the reason phrase N bytes
long, and --status-code TEXT sends TEXT as the status line's code (+200,
0200) while the answer is made as for --status.

After each answer an "answered" event says how many body bytes went out and
whether the answer went out whole: a client that stops reading shows here.

--keys-file holds a JSON object of key id to secret, so that either may hold
any character.
"""

import argparse
import base64
import hashlib
import hmac
import json
import select
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib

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
    try:
        with conn:
            serve_requests(conn, port, cfg)
    except OSError:
        pass  # the client is gone (it may reset a connection it stopped reading)


# How many request heads have come, on every connection.
heads_seen = 0
heads_changed = threading.Condition()


def serve_requests(conn, port, cfg):
    global heads_seen
    pending = b""
    while True:
        head, pending = read_head(conn, pending)
        if head is None:
            return
        with heads_changed:
            heads_seen += 1
            number = heads_seen
            heads_changed.notify_all()
        lines = head.split(b"\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            headers[text(name).strip().lower()] = text(value).strip()
        length = int(headers.get("content-length", "0"))
        if cfg.answer_early is not None:
            # The answer goes out before the body is in; the request is told
            # with what arrived of its body by the time the client let go.
            pending = read_body(conn, port, pending, min(length, cfg.answer_early), cfg)
            answer(conn, port, cfg, number)
            if cfg.after_early == "drain":
                pending = read_body(conn, port, pending, length, cfg)
            emit(**request_record(port, lines, head, headers, pending[:length], cfg))
            if cfg.after_early == "hold":
                threading.Event().wait()
            return
        pending = read_body(conn, port, pending, length, cfg)
        body, pending = pending[:length], pending[length:]
        emit(**request_record(port, lines, head, headers, body, cfg))
        if cfg.answer == "close":
            return
        if cfg.answer == "never":
            try:
                while conn.recv(65536):
                    pass
            except OSError:
                pass  # reset rather than closed: let go of all the same
            emit(event="closed", port=port)
            return
        if cfg.answer == "garbage":
            conn.sendall(b"\x00\x01 this is not HTTP\r\n\r\n")
            return
        if not answer(conn, port, cfg, number):
            return


def request_record(port, lines, head, headers, body, cfg):
    parts = lines[0].split(b" ")
    target = parts[1] if len(parts) == 3 else b""
    record = {"event": "request", "port": port, "line": text(lines[0]), "head": text(head),
              "host": headers.get("host"), "size": len(body),
              "md5": hashlib.md5(body).hexdigest()}
    split = signed_split(target.partition(b"?")[0], headers, cfg.keys)
    if split:
        record.update(signed_prefix=text(split[0]), signed_name=text(split[1]))
    return record


def read_body(conn, port, pending, length, cfg):
    """Reads until `length` bytes of body are in `pending`, as --read-every
    and --stop-reading-after say. The body grows in a bytearray: adding to
    bytes copies all of it each time, which on tens of MiB made the
    server's own copying, not its options, set the pace."""
    body = bytearray(pending)
    step_end = None  # with --read-every: where the share of this step ends
    while len(body) < length:
        if cfg.stop_reading_after is not None and len(body) >= cfg.stop_reading_after:
            emit(event="stopped_reading", port=port, after=len(body))
            threading.Event().wait()
        want = length - len(body)
        if cfg.stop_reading_after is not None:
            want = min(want, cfg.stop_reading_after - len(body))
        if cfg.read_every:
            if step_end is not None and len(body) >= step_end:
                time.sleep(cfg.read_every)
                step_end = None
            if step_end is None:
                # A step waits for its first piece however long it takes,
                # then ends once nothing more comes for a moment.
                step_end = len(body) + cfg.read_step_bytes
                conn.settimeout(None)
            want = min(want, step_end - len(body))
        try:
            chunk = conn.recv(min(want, 65536))
        except socket.timeout:
            step_end = len(body)
            continue
        except OSError:
            break  # reset by a client that let go
        if not chunk:
            break
        body += chunk
        if cfg.read_every:
            conn.settimeout(STEP_IDLE)
    conn.settimeout(None)
    return bytes(body)


# How long a step of --read-every waits for more before it ends. The
# kernel moves what the client's socket holds into the freed receive buffer
# as the server reads, without the client having to run, so this is ample.
STEP_IDLE = 0.05


def read_step_bytes(receive_buffer):
    """What the system can hold ahead of the server on one connection: the
    client's send buffer at its largest and this side's receive buffer, as
    set (the kernel makes it twice as large as asked) or at its largest."""
    def largest(name, default):
        try:
            with open("/proc/sys/net/ipv4/" + name, encoding="ascii") as f:
                return int(f.read().split()[2])
        except (OSError, ValueError, IndexError):
            return default  # Linux's defaults
    receive = 2 * receive_buffer if receive_buffer else largest("tcp_rmem", 6 << 20)
    return largest("tcp_wmem", 4 << 20) + receive


PIECE = 1 << 20


def gzipped_zeros(size):
    """One gzip member of `size` zero bytes. After a full flush deflate starts
    afresh, so every whole piece of zeros packs to the same bytes: packed
    once, in a fraction of a second for a GiB."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    whole = packer.compress(bytes(PIECE)) + packer.flush(zlib.Z_FULL_FLUSH)
    tail = packer.compress(bytes(size % PIECE)) + packer.flush()
    crc, zeros = 0, bytes(PIECE)
    for _ in range(size // PIECE):
        crc = zlib.crc32(zeros, crc)
    crc = zlib.crc32(bytes(size % PIECE), crc)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + whole * (size // PIECE) + tail
            + struct.pack("<II", crc, size & 0xFFFFFFFF))


def body_pieces(cfg):
    """The answer's head fields and its body, piece by piece as it is sent,
    as --body says."""
    size = cfg.body_bytes
    if cfg.body == "gzip":
        return [b"Content-Encoding: gzip", b"Content-Length: %d" % len(cfg.gzipped)], [cfg.gzipped]
    chunked = cfg.body in ("chunked", "chunked-cut")
    sent = size // 2 if cfg.body in ("cut", "chunked-cut") else size

    def trickled():
        for _ in range(size):
            yield b"x"
            time.sleep(1)

    def pieces():
        filler = b"x" * PIECE
        for at in range(0, sent, PIECE):
            n = min(PIECE, sent - at)
            yield b"%x\r\n%s\r\n" % (n, filler[:n]) if chunked else filler[:n]
        if cfg.body == "chunked":
            yield b"0\r\n\r\n"

    return ([b"Transfer-Encoding: chunked" if chunked else b"Content-Length: %d" % size],
            trickled() if cfg.body == "trickle" else pieces())


def hold_until_next_request(conn, number):
    """Until the head of a later request than this connection's `number`
    has come on another connection, or this one has more to read (a client
    that sends its next request here, or lets go of it)."""
    with heads_changed:
        while heads_seen <= number and not select.select([conn], [], [], 0)[0]:
            heads_changed.wait(0.05)


def answer(conn, port, cfg, number):
    """Sends the HTTP answer; whether the connection can take another request."""
    fields, pieces = body_pieces(cfg)
    interim = b"".join(b"HTTP/1.1 %d Interim\r\nLink: </hint.css>; rel=preload\r\n\r\n" % status
                       for status in cfg.interim)
    fields += [b"X-Filler-%d: %d" % (i, i) for i in range(cfg.extra_headers)]
    if cfg.long_header_bytes:
        fields.append(b"X-Long: " + b"x" * cfg.long_header_bytes)
    code = cfg.status_code.encode() if cfg.status_code is not None else b"%d" % cfg.status
    reason = b"x" * cfg.reason_bytes if cfg.reason_bytes else b"Answer"
    head = b"HTTP/1.1 " + code + b" " + reason + b"\r\n" + b"".join(f + b"\r\n" for f in fields) + b"\r\n"
    sent = 0
    try:
        if interim and cfg.final_after_next:
            conn.sendall(interim)
            interim = b""
            hold_until_next_request(conn, number)
        conn.sendall(interim + head)
        for piece in pieces:
            conn.sendall(piece)
            sent += len(piece)
    except OSError:
        emit(event="answered", port=port, body_sent=sent, whole=False)
        return False
    emit(event="answered", port=port, body_sent=sent, whole=True)
    return cfg.body not in ("cut", "chunked-cut")


def accept_forever(listener, port, cfg):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, port, cfg), daemon=True).start()


def bind(family, address, port, receive_buffer):
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if receive_buffer:
        # Accepted connections take it over from the listener.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    if family == socket.AF_INET6:
        listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    try:
        listener.bind((address, port))
    except OSError:
        listener.close()
        return None
    listener.listen(16)
    return listener


def bind_both(port, receive_buffer):
    """Listeners on 127.0.0.1 and ::1 with one port number; the second is
    None when ::1 can't have that port."""
    v4 = bind(socket.AF_INET, "127.0.0.1", port, receive_buffer)
    if v4 is None:
        return None, None
    return v4, bind(socket.AF_INET6, "::1", v4.getsockname()[1], receive_buffer)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--also-port", type=int, action="append", default=[])
    p.add_argument("--keys-file", required=True, help="ID:SECRET lines")
    p.add_argument("--answer", choices=("ok", "close", "never", "garbage"), default="ok")
    p.add_argument("--status", type=int, default=200)
    p.add_argument("--interim", type=int, action="append", default=[])
    p.add_argument("--final-after-next", action="store_true",
                   help="hold the final answer after the interim ones until a later request has come")
    p.add_argument("--body", choices=("plain", "chunked", "gzip", "cut", "chunked-cut", "trickle"), default="plain")
    p.add_argument("--body-bytes", type=int, default=0)
    p.add_argument("--read-every", type=float, default=0, metavar="SECONDS",
                   help="read the body in steps this far apart (0: at once)")
    p.add_argument("--stop-reading-after", type=int, default=None, metavar="BYTES")
    p.add_argument("--receive-buffer", type=int, default=0, metavar="BYTES")
    p.add_argument("--answer-early", type=int, default=None, metavar="BYTES",
                   help="answer once this many bytes of the body are in, before the rest")
    p.add_argument("--after-early", choices=("close", "drain", "hold"), default="close",
                   help="after an early answer: close the connection, read the rest of the body, or hold it unread")
    p.add_argument("--extra-headers", type=int, default=0, metavar="N", help="this many more answer header fields")
    p.add_argument("--status-code", default=None, metavar="TEXT",
                   help="the status line's code as sent, e.g. +200 (default: --status)")
    p.add_argument("--reason-bytes", type=int, default=0, metavar="N", help="a reason phrase of N bytes")
    p.add_argument("--long-header-bytes", type=int, default=0, metavar="N",
                   help="one more header field of N bytes")
    cfg = p.parse_args(argv)
    with open(cfg.keys_file, encoding="utf-8") as f:
        cfg.keys = dict((i, s.encode("utf-8")) for i, s in json.load(f).items())
    if cfg.body == "gzip":
        cfg.gzipped = gzipped_zeros(cfg.body_bytes)
    cfg.read_step_bytes = read_step_bytes(cfg.receive_buffer)

    # A free port that ::1 can have as well, when there is a ::1.
    for attempt in range(20):
        v4, v6 = bind_both(cfg.port, cfg.receive_buffer)
        if v4 is None or v6 is not None or cfg.port or attempt == 19:
            break
        v4.close()
    if v4 is None:
        p.error("cannot listen on 127.0.0.1:%d" % cfg.port)
    port = v4.getsockname()[1]
    listeners = [(v4, port), (v6, port)]
    bound = []
    for extra in cfg.also_port:
        pair = bind_both(extra, cfg.receive_buffer)
        if pair[0] is not None:
            bound.append(extra)
        listeners += [(pair[0], extra), (pair[1], extra)]
    for listener, at in listeners:
        if listener is not None:
            threading.Thread(target=accept_forever, args=(listener, at, cfg), daemon=True).start()
    emit(event="listening", port=port, ipv6=v6 is not None, also=bound, read_step_bytes=cfg.read_step_bytes)
    # Ends when the test that started it closes standard input or dies.
    sys.stdin.buffer.read()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
