#!/usr/bin/env python3
"""A local stand-in for the object-storage service that the uploads go to.

It takes `PUT /<object>` signed with the "OSS " header scheme, checks the
signature and the Date itself (so it checks the library's signing code from
an independent implementation), and stores each object atomically under a
folder. It answers the way the real service does: 200 with an ETag, or an
XML error body with the service's error codes.

Bodies are streamed to disk in pieces, so objects of any size are taken in
bounded memory, and runs of zeros are left as holes in the stored file, so
that sparse test archives of several GiB take little disk here either. A
body on its way in is a hidden .incoming-* file in the store; it becomes the
object only when whole and accepted, and one that ends before its
Content-Length is not stored.

Every event is printed as one JSON line on stdout; the first one is
{"event": "listening", "port": ...}, so port 0 can be used to get a free port.
The fault options (--status, --delay, --drop-after, --pause-after) serve the
fault tests.
"""

import argparse
import base64
import datetime
import hashlib
import hmac
import http.server
import json
import os
import re
import socket
import ssl
import sys
import tempfile
import threading
import urllib.parse
import uuid
from xml.sax.saxutils import escape

DATE_FORMAT = "%a, %d %b %Y %H:%M:%S GMT"
TLS_VERSIONS = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}
# The service takes at most 5 GB in one PUT.
MAX_OBJECT_SIZE = 5 << 30
ALLOWED_SKEW = datetime.timedelta(minutes=15)

MESSAGES = {
    "AccessDenied": "Access denied.",
    "SignatureDoesNotMatch": "The request signature we calculated does not match the "
                             "signature you provided. Check your key and signing method.",
    "RequestTimeTooSkewed": "The difference between the request time and the current time "
                            "is too large.",
    "InvalidArgument": "Authorization header is invalid.",
    "InvalidObjectName": "The specified object name is not valid.",
    "MissingContentLength": "You must provide the Content-Length HTTP header.",
    "EntityTooLarge": "Your proposed upload exceeds the maximum allowed size.",
    "InvalidDigest": "The Content-MD5 you specified was invalid.",
    "NotImplemented": "A header or query you provided requires a function that is not "
                      "implemented.",
    "InternalError": "We encountered an internal error. Please try again.",
    "MethodNotAllowed": "The specified method is not allowed against this resource.",
    "NoSuchBucket": "The specified bucket does not exist.",
}

# Codes the --status option answers with.
STATUS_CODES = {301: "PermanentRedirect", 307: "TemporaryRedirect", 400: "InvalidRequest",
                403: "AccessDenied", 404: "NoSuchKey", 500: "InternalError",
                503: "ServiceUnavailable"}

print_lock = threading.Lock()


def emit(**fields):
    with print_lock:
        sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
        sys.stdout.flush()


def string_to_sign(verb, content_md5, content_type, date, headers, resource):
    """The bytes the "OSS " scheme signs: headers are (name, value) pairs,
    of which the x-oss-* ones are signed; resource is bytes."""
    oss = sorted((name.lower(), value.strip()) for name, value in headers
                 if name.lower().startswith("x-oss-"))
    lines = [verb, content_md5, content_type, date] + ["%s:%s" % pair for pair in oss]
    return ("\n".join(lines) + "\n").encode("latin-1") + resource


def signature(secret, data):
    mac = hmac.new(secret.encode("utf-8"), data, hashlib.sha1).digest()
    return base64.b64encode(mac).decode("ascii")


def check_date(text, now):
    """None when acceptable, else the error code."""
    try:
        when = datetime.datetime.strptime(text, DATE_FORMAT).replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return "AccessDenied"
    # Strict: the text must be exactly what this instant formats to
    # (day name, zero-filled fields), not just parseable.
    if when.strftime(DATE_FORMAT) != text:
        return "AccessDenied"
    if abs(now - when) > ALLOWED_SKEW:
        return "RequestTimeTooSkewed"
    return None


# The names the service gives buckets.
BUCKET_NAME = re.compile(r"[a-z0-9][a-z0-9-]{1,61}[a-z0-9]")


def bucket_store(cfg, bucket):
    """The folder of a bucket's objects: the store itself for the first
    bucket, a folder of the bucket's name in it for any other."""
    if bucket == cfg.buckets[0]:
        return cfg.store
    folder = os.path.join(cfg.store, bucket.encode("ascii"))
    os.makedirs(folder, exist_ok=True)
    return folder


def safe_object_path(root, name):
    """The file for object name (bytes) under root (bytes), or None when the
    name is empty or would reach outside root or alias another name."""
    if not name or b"\0" in name:
        return None
    parts = name.split(b"/")
    if any(part in (b"", b".", b"..") for part in parts):
        return None
    path = os.path.join(root, *parts)
    if os.path.commonpath([root, os.path.realpath(os.path.dirname(path))]) != root:
        return None
    return path


PIECE = 1 << 20
ZEROS = bytes(PIECE)


class IncomingBody:
    """A request body on its way into the store: a temporary file beside the
    objects, put in place under its name only once whole and accepted."""

    def __init__(self, store):
        fd, self.path = tempfile.mkstemp(dir=store, prefix=b".incoming-")
        self.file = os.fdopen(fd, "wb")
        self.md5 = hashlib.md5()
        self.size = 0

    def append(self, piece):
        self.md5.update(piece)
        self.size += len(piece)
        if piece == ZEROS[:len(piece)]:
            self.file.seek(len(piece), os.SEEK_CUR)  # a hole
        else:
            self.file.write(piece)

    def keep(self, target):
        self.file.truncate(self.size)  # a trailing hole still counts
        self.file.close()
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.replace(self.path, target)
        self.path = None

    def discard(self):
        self.file.close()
        if self.path is not None:
            os.unlink(self.path)
            self.path = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "oss-receiver"
    sys_version = ""

    def log_message(self, format, *args):  # noqa: A002 - the base's name
        pass  # the JSON lines replace the default log

    def do_PUT(self):
        cfg = self.server.config
        raw_path = self.path.encode("latin-1")
        path, _, query = raw_path.partition(b"?")
        record = {"event": "request", "method": "PUT", "target": self.path,
                  "date": self.headers.get("Date"),
                  "authorization": self.headers.get("Authorization"),
                  "content_type": self.headers.get("Content-Type"),
                  "content_md5": self.headers.get("Content-MD5")}
        emit(**record)

        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            self.close_connection = True
            return self.fail(400, "MissingContentLength", record)
        length = int(length)
        if length > MAX_OBJECT_SIZE:
            # As the service does: refused on the headers, the body unread.
            self.close_connection = True
            return self.fail(400, "EntityTooLarge", record)
        if cfg.drop_after is not None and self.server.take_drop():
            return self.drop(min(cfg.drop_after, length), length)
        body = IncomingBody(cfg.store)
        try:
            verdict = self.take(body, length, path, query, record)
        finally:
            # Before anything is printed or answered: whoever hears back
            # finds the store as it stays.
            body.discard()
        if verdict is None:
            record.update(event="incomplete", received=body.size, length=length)
            emit(**record)
            self.close_connection = True
        elif verdict[0] != 200:
            self.fail(*verdict, record)
        else:
            # Printed before the answer, so that whoever got the answer can read it.
            emit(**record)
            self.answer(200, b"", {"ETag": record["etag"]})

    def take(self, body, length, path, query, record):
        """Receives the body and stores it if the request holds up: None when
        the body ended early, else (status, code), (200, None) once stored."""
        cfg = self.server.config
        if not self.receive(body, length):
            return None
        record.update(size=body.size, md5=body.md5.hexdigest())
        if cfg.delay:
            emit(event="delaying", target=self.path, seconds=cfg.delay)
            threading.Event().wait(cfg.delay)
        if cfg.status:
            return cfg.status, STATUS_CODES.get(cfg.status, "InvalidRequest")

        prefix = cfg.path_prefix.encode("utf-8") + b"/"
        if not path.startswith(prefix):
            return 404, "NoSuchKey"
        name = urllib.parse.unquote_to_bytes(path[len(prefix):])
        record["object"] = name.decode("utf-8", "backslashreplace")
        bucket = self.bucket()
        record["bucket"] = bucket
        if bucket is None:
            return 404, "NoSuchBucket"

        error = self.authenticate(bucket, name, query, body.md5.digest(), record)
        if error:
            return 400 if error in ("InvalidArgument", "InvalidDigest") else 403, error
        if query:
            return 501, "NotImplemented"
        target = safe_object_path(bucket_store(cfg, bucket), name)
        if target is None:
            return 400, "InvalidObjectName"
        try:
            body.keep(target)
        except OSError as e:
            record["os_error"] = str(e)
            return 500, "InternalError"
        etag = '"%s"' % record["md5"].upper()
        record.update(event="stored", status=200, path=os.fsdecode(target), etag=etag)
        return 200, None

    def receive(self, body, length):
        """Streams `length` bytes of body into `body`, pausing once where
        --pause-after says; False when the client stopped sending first."""
        cfg = self.server.config
        paused = cfg.pause_after is None
        while True:
            if not paused and body.size >= cfg.pause_after:
                emit(event="paused", target=self.path, after=body.size)
                self.server.resume.acquire()
                paused = True
            if body.size == length:
                return True
            want = min(PIECE, length - body.size)
            if not paused:
                want = min(want, cfg.pause_after - body.size)
            piece = self.rfile.read(want)
            body.append(piece)
            if len(piece) < want:
                return False

    def drop(self, after, length):
        """Closes the connection after `after` body bytes, the way a peer
        that goes away does: a FIN, not a reset, so the rest of what the
        client sends is read and thrown away."""
        self.skip(after)
        emit(event="dropped", target=self.path, after=after)
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_WR)
        self.connection.settimeout(30)
        try:
            self.skip(length - after)
        except OSError:
            pass

    def skip(self, count):
        """Reads and forgets up to count body bytes, in pieces."""
        while count > 0:
            piece = self.rfile.read(min(count, PIECE))
            if not piece:
                break
            count -= len(piece)

    def bucket(self):
        """The bucket a request is for: the first label of a Host under
        --domain (virtual-hosted), else the first --bucket; None when the
        Host names one that is not served."""
        cfg = self.server.config
        host = (self.headers.get("Host") or "").rpartition(":")[0] or self.headers.get("Host") or ""
        if cfg.domain and host.lower().endswith("." + cfg.domain):
            named = host[:-len(cfg.domain) - 1].lower()
            if named in cfg.buckets or (cfg.any_bucket and BUCKET_NAME.fullmatch(named)):
                return named
            return None
        return cfg.buckets[0]

    def authenticate(self, bucket, name, query, body_md5, record):
        """None when the request is signed and dated right, else the error code."""
        cfg = self.server.config
        date = self.headers.get("Date")
        auth = self.headers.get("Authorization")
        if date is None or auth is None:
            record["reason"] = "missing " + ("Date" if date is None else "Authorization")
            return "AccessDenied"
        now = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=cfg.clock_offset)
        date_error = check_date(date, now)
        if date_error:
            record["reason"] = "bad Date"
            return date_error
        record["date_ok"] = True
        scheme, _, credentials = auth.partition(" ")
        key_id, sep, given = credentials.rpartition(":")
        if scheme != "OSS" or not sep:
            return "InvalidArgument"
        content_md5 = self.headers.get("Content-MD5", "")
        if content_md5 and content_md5 != base64.b64encode(body_md5).decode():
            return "InvalidDigest"
        resource = b"/" + bucket.encode("utf-8") + b"/" + name + (b"?" + query if query else b"")
        signed = string_to_sign("PUT", content_md5, self.headers.get("Content-Type", ""), date,
                                self.headers.items(), resource)
        record["string_to_sign"] = signed.decode("utf-8", "backslashreplace")
        secret = cfg.keys.get(key_id)
        if secret is None or not hmac.compare_digest(signature(secret, signed), given):
            record["reason"] = "unknown key id" if secret is None else "wrong signature"
            return "SignatureDoesNotMatch"
        record["signature_ok"] = True
        return None

    def fail(self, status, code, record):
        request_id = uuid.uuid4().hex.upper()[:24]
        xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error>\n'
               "  <Code>%s</Code>\n  <Message>%s</Message>\n"
               "  <RequestId>%s</RequestId>\n  <HostId>127.0.0.1</HostId>\n</Error>\n"
               % (code, escape(MESSAGES.get(code, code)), request_id))
        headers = {"Content-Type": "application/xml", "x-oss-request-id": request_id}
        if 300 <= status < 400:
            headers["Location"] = "http://127.0.0.1:%d/moved%s" % (self.server.server_port, self.path)
        record.update(event="refused", status=status, code=code)
        emit(**record)
        self.answer(status, xml.encode("utf-8"), headers)

    def answer(self, status, body, headers):
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        try:
            self.end_headers()
            self.wfile.write(body)
        except OSError as e:  # the client went away before the answer
            self.close_connection = True
            emit(event="answer_lost", target=self.path, reason=str(e))

    def refuse_method(self):
        self.close_connection = True
        self.fail(405, "MethodNotAllowed", {"method": self.command, "target": self.path})

    do_GET = do_POST = do_DELETE = do_HEAD = refuse_method


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls = None  # an ssl.SSLContext when serving HTTPS
    drops_left = None  # how many more requests --drop-after drops; None: all
    drops_lock = threading.Lock()

    def take_drop(self):
        """Whether this request is one that --drop-after drops."""
        with self.drops_lock:
            if self.drops_left is None:
                return True
            self.drops_left -= 1
            return self.drops_left >= 0

    def finish_request(self, request, client_address):
        # The handshake runs here, in the connection's own thread, so that a
        # client that stalls or refuses the certificate holds up no one else.
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                emit(event="tls_failed", reason=str(e))
                return
            emit(event="tls", version=request.version(), cipher=request.cipher()[0])
            try:
                super().finish_request(request, client_address)
            finally:
                request.close()  # the plain socket it wraps was detached
            return
        super().finish_request(request, client_address)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Local object-storage receiver for signed PUTs.")
    p.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (0: a free one)")
    p.add_argument("--store", required=True, help="folder the objects are stored in")
    p.add_argument("--bucket", action="append", dest="buckets", metavar="NAME",
                   help="a bucket served, named in the signed resource (repeatable; default: "
                        "kpl-logs); the first is the one of requests whose Host does not name one")
    p.add_argument("--domain", default="",
                   help="requests whose Host is BUCKET.DOMAIN name their bucket there "
                        "(virtual-hosted); one not served is answered NoSuchBucket")
    p.add_argument("--any-bucket", action="store_true",
                   help="with --domain, serve every bucket a Host names")
    p.add_argument("--clock-offset", type=float, default=0.0, metavar="SECONDS",
                   help="take the time as this far from this machine's clock, for clock-skew tests")
    p.add_argument("--keys-file", required=True, metavar="FILE",
                   help="accepted key pairs, one ID:SECRET a line (a file, so that "
                        "no secret shows in the process list)")
    p.add_argument("--path-prefix", default="",
                   help="URL path the service is mounted under, e.g. /oss")
    p.add_argument("--status", type=int, default=0,
                   help="answer every PUT with this HTTP status instead of storing it")
    p.add_argument("--delay", type=float, default=0.0,
                   help="seconds to wait after the body before answering")
    p.add_argument("--drop-after", type=int, default=None, metavar="BYTES",
                   help="close the connection after reading this many body bytes")
    p.add_argument("--drop-count", type=int, default=None, metavar="N",
                   help="drop only the first N requests that way; the rest are served")
    p.add_argument("--pause-after", type=int, default=None, metavar="BYTES",
                   help="stop reading each body once this many bytes of it have "
                        "arrived, until a line 'resume' comes on standard input")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                   help="serve HTTPS with this certificate chain and key (PEM)")
    p.add_argument("--tls-max", choices=sorted(TLS_VERSIONS),
                   help="the newest TLS version to agree to (default: the newest there is)")
    p.add_argument("--until-stdin-closes", action="store_true",
                   help="exit when standard input reaches its end, e.g. when the "
                        "program that started it dies")
    args = p.parse_args(argv)
    keys = {}
    try:
        with open(args.keys_file, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        p.error(f"--keys-file: {e.strerror}")
    for number, pair in enumerate(lines, 1):
        if not pair:
            continue
        key_id, sep, secret = pair.partition(":")
        if not sep:
            p.error(f"--keys-file line {number}: want ID:SECRET")
        keys[key_id] = secret
    args.keys = keys
    args.buckets = args.buckets or ["kpl-logs"]
    for bucket in args.buckets:
        if not BUCKET_NAME.fullmatch(bucket):
            p.error(f"--bucket {bucket}: not a bucket name")
    args.domain = args.domain.lower().strip(".")
    args.path_prefix = args.path_prefix.rstrip("/")
    if args.path_prefix and not args.path_prefix.startswith("/"):
        p.error("--path-prefix must begin with /")
    args.store = os.path.realpath(os.fsencode(args.store))
    return args


def main(argv):
    cfg = parse_args(argv)
    os.makedirs(cfg.store, exist_ok=True)
    server = Server(("127.0.0.1", cfg.port), Handler)
    server.config = cfg
    server.drops_left = cfg.drop_count
    scheme = "http"
    if cfg.tls:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(cfg.tls[0], cfg.tls[1])
        if cfg.tls_max:
            server.tls.maximum_version = TLS_VERSIONS[cfg.tls_max]
        scheme = "https"
    port = server.server_address[1]
    emit(event="listening", port=port, url="%s://127.0.0.1:%d%s" % (scheme, port, cfg.path_prefix),
         bucket=cfg.buckets[0], store=os.fsdecode(cfg.store))
    if cfg.pause_after is not None:
        # A small receive buffer, inherited by every connection, so that a
        # client can't get far ahead of a pause.
        server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 10)
    server.resume = threading.Semaphore(0)
    if cfg.until_stdin_closes or cfg.pause_after is not None:
        def read_stdin():
            for line in sys.stdin.buffer:
                if line.strip() == b"resume":
                    server.resume.release()
            if cfg.until_stdin_closes:
                os._exit(0)  # a crashed test must not leave its receiver behind
        threading.Thread(target=read_stdin, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
