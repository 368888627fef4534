"""The local receiver checked on its own: run as a process, spoken to with
http.client, its signature code held against the service's published example."""

import base64
import hashlib
import hmac
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import oss_receiver  # noqa: E402

KEY_ID, SECRET = "kid", "ksecret"


def now_date(offset=0):
    return time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(time.time() + offset))


def sign(date, resource, secret=SECRET):
    data = b"PUT\n\n\n" + date.encode() + b"\n" + resource
    return base64.b64encode(hmac.new(secret.encode(), data, hashlib.sha1).digest()).decode()


class ReceiverProcess:
    def __init__(self, *options):
        self.store = tempfile.TemporaryDirectory()
        self.keys = tempfile.NamedTemporaryFile("w", suffix=".keys")
        self.keys.write(KEY_ID + ":" + SECRET + "\n")
        self.keys.flush()
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(TOOLS, "oss_receiver.py"), "--store", self.store.name,
             "--keys-file", self.keys.name, *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.store.cleanup()
        self.keys.close()

    def next_event(self, kind):
        """Reads the printed events up to the next one of this kind."""
        while True:
            event = json.loads(self.proc.stdout.readline())
            if event["event"] == kind:
                return event

    def peak_memory(self):
        """The receiver's peak resident memory so far, in bytes."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmHWM in /proc/PID/status")

    def start_put(self, target, length):
        """A raw connection that has sent the headers of a signed PUT of
        `length` bytes and nothing of its body yet."""
        date = now_date()
        auth = "OSS %s:%s" % (KEY_ID, sign(date, b"/kpl-logs/" + target.lstrip("/").encode()))
        conn = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        conn.sendall(("PUT %s HTTP/1.1\r\nHost: x\r\nDate: %s\r\nAuthorization: %s\r\n"
                      "Content-Length: %d\r\n\r\n" % (target, date, auth, length)).encode())
        return conn

    def put(self, target, name=None, body=b"body", date=None, auth=None, headers=(), bucket=b"kpl-logs",
            host=None):
        """PUTs body (bytes, or a file of its length) to target; signs for
        name (bytes, default the target's path) in bucket unless auth is
        given ("" leaves it out, as date="" does). host replaces the Host
        header."""
        date = now_date() if date is None else date
        if auth is None:
            name = target.lstrip("/").encode() if name is None else name
            auth = "OSS %s:%s" % (KEY_ID, sign(date, b"/" + bucket + b"/" + name))
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30, blocksize=1 << 20)
        conn.putrequest("PUT", target, skip_host=host is not None, skip_accept_encoding=True)
        if host is not None:
            conn.putheader("Host", host)
        if date:
            conn.putheader("Date", date)
        if auth:
            conn.putheader("Authorization", auth)
        for key, value in headers:
            conn.putheader(key, value)
        size = len(body) if isinstance(body, bytes) else os.fstat(body.fileno()).st_size
        conn.putheader("Content-Length", str(size))
        conn.endheaders(body)
        reply = conn.getresponse()
        result = reply.status, dict(reply.getheaders()), reply.read()
        conn.close()
        return result

    def stored(self):
        found = []
        for folder, _, files in os.walk(self.store.name):
            found += [os.path.relpath(os.path.join(folder, f), self.store.name) for f in files]
        return sorted(found)


class SigningTest(unittest.TestCase):
    def test_published_example(self):
        # The service's own worked example, with two x-oss- headers.
        signed = oss_receiver.string_to_sign(
            "PUT", "ODBGOERFMDMzQTczRUY3NUE3NzA5QzdFNUYzMDQxNEM=", "text/html",
            "Thu, 17 Nov 2005 18:49:58 GMT",
            [("X-OSS-Meta-Author", "foo@bar.com"), ("X-OSS-Magic", "abracadabra"), ("Host", "x")],
            b"/oss-example/nelson")
        self.assertEqual(oss_receiver.signature("OtxrzxIsfpFjA7SwPzILwy8Bw21TLhquhboDYROV", signed),
                         "26NBxoKdsyly4EDv6inkoDft/yA=")


class BucketTest(unittest.TestCase):
    """Which bucket a request is for, from its Host under --domain."""

    def test_buckets(self):
        cases = [
            # options, Host, bucket signed, status, code, stored as
            ((), "127.0.0.1", b"kpl-logs", 200, None, "x"),
            (("--bucket", "other-bucket"), "127.0.0.1", b"other-bucket", 200, None, "x"),
            (("--bucket", "other-bucket"), "127.0.0.1", b"kpl-logs", 403, "SignatureDoesNotMatch", None),
            (("--domain", "storage.test", "--bucket", "kpl-logs", "--bucket", "second"),
             "second.storage.test:80", b"second", 200, None, "second/x"),
            (("--domain", "storage.test"), "KPL-LOGS.Storage.Test", b"kpl-logs", 200, None, "x"),
            (("--domain", "storage.test"), "missing.storage.test", b"missing", 404, "NoSuchBucket", None),
            (("--domain", "storage.test", "--any-bucket"), "any-one.storage.test", b"any-one", 200, None,
             "any-one/x"),
            (("--domain", "storage.test", "--any-bucket"), "-bad.storage.test", b"-bad", 404, "NoSuchBucket",
             None),
        ]
        for options, host, bucket, status, code, stored in cases:
            with self.subTest(options=options, host=host):
                rx = ReceiverProcess(*options)
                try:
                    result = rx.put("/x", bucket=bucket, host=host)
                    self.assertEqual(result[0], status, result[2])
                    if code:
                        self.assertIn(b"<Code>%s</Code>" % code.encode(), result[2])
                    self.assertEqual(rx.stored(), [stored] if stored else [])
                finally:
                    rx.close()

    def test_clock_offset(self):
        rx = ReceiverProcess("--clock-offset", "3600")
        try:
            status, _, body = rx.put("/x")
            self.assertEqual(status, 403)
            self.assertIn(b"<Code>RequestTimeTooSkewed</Code>", body)
            # The receiver's clock is an hour on: a request an hour on is on time.
            self.assertEqual(rx.put("/y", date=now_date(3600))[0], 200)
        finally:
            rx.close()


class ReceiverTest(unittest.TestCase):
    def setUp(self):
        self.rx = ReceiverProcess()

    def tearDown(self):
        self.rx.close()

    def assertError(self, result, status, code):
        self.assertEqual(result[0], status)
        self.assertIn(b"<Code>%s</Code>" % code.encode(), result[2])

    def test_stores_with_etag(self):
        status, headers, _ = self.rx.put("/a/b%20c.zip", name="a/b c.zip".encode(), body=b"hello")
        self.assertEqual(status, 200)
        self.assertEqual(headers["ETag"].strip('"').lower(), hashlib.md5(b"hello").hexdigest())
        self.assertEqual(self.rx.stored(), ["a/b c.zip"])
        with open(os.path.join(self.rx.store.name, "a", "b c.zip"), "rb") as f:
            self.assertEqual(f.read(), b"hello")

    def test_rejections(self):
        date = now_date()
        cases = [
            ("wrong secret", dict(auth="OSS %s:%s" % (KEY_ID, sign(date, b"/kpl-logs/x", "other"))),
             403, "SignatureDoesNotMatch"),
            ("unknown key id", dict(auth="OSS nobody:%s" % sign(date, b"/kpl-logs/x")),
             403, "SignatureDoesNotMatch"),
            ("other bucket signed", dict(auth="OSS %s:%s" % (KEY_ID, sign(date, b"/other/x"))),
             403, "SignatureDoesNotMatch"),
            ("no Date", dict(date=""), 403, "AccessDenied"),
            ("no Authorization", dict(auth=""), 403, "AccessDenied"),
            ("not the OSS scheme", dict(auth="Basic a2lkOng="), 400, "InvalidArgument"),
            ("Date 16 minutes behind", dict(date=now_date(-16 * 60)), 403, "RequestTimeTooSkewed"),
            ("Date 16 minutes ahead", dict(date=now_date(16 * 60)), 403, "RequestTimeTooSkewed"),
            ("Date with the wrong day name",
             dict(date=("Mon" if date[:3] != "Mon" else "Tue") + date[3:]), 403, "AccessDenied"),
            ("Date not in the HTTP form", dict(date=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())),
             403, "AccessDenied"),
            ("wrong Content-MD5", dict(headers=[("Content-MD5", base64.b64encode(b"0" * 16).decode())]),
             400, "InvalidDigest"),
        ]
        for label, kwargs, status, code in cases:
            with self.subTest(label):
                kwargs.setdefault("date", date)
                self.assertError(self.rx.put("/x", **kwargs), status, code)
        self.assertEqual(self.rx.stored(), [])

    def test_signed_content_headers(self):
        date = now_date()
        md5 = base64.b64encode(hashlib.md5(b"body").digest()).decode()
        data = ("PUT\n%s\ntext/plain\n%s\nx-oss-meta-a:1\n/kpl-logs/x" % (md5, date)).encode()
        auth = "OSS %s:%s" % (KEY_ID, base64.b64encode(
            hmac.new(SECRET.encode(), data, hashlib.sha1).digest()).decode())
        headers = [("Content-MD5", md5), ("Content-Type", "text/plain"), ("x-oss-meta-a", "1")]
        self.assertEqual(self.rx.put("/x", date=date, auth=auth, headers=headers)[0], 200)

    def test_names_that_leave_the_folder_are_refused(self):
        for target in ["/..%2Fescape", "/a/../../escape", "/a//b", "/./x", "/a/", "/"]:
            with self.subTest(target):
                name = oss_receiver.urllib.parse.unquote_to_bytes(target[1:])
                self.assertError(self.rx.put(target, name=name), 400, "InvalidObjectName")
        self.assertEqual(self.rx.stored(), [])
        self.assertFalse(os.path.exists(os.path.join(self.rx.store.name, "..", "escape")))

    def test_sub_resource_is_signed_and_not_served(self):
        self.assertError(self.rx.put("/x?acl", name=b"x?acl"), 501, "NotImplemented")
        self.assertError(self.rx.put("/x?acl", name=b"x"), 403, "SignatureDoesNotMatch")


class StreamingTest(unittest.TestCase):
    def setUp(self):
        self.rx = ReceiverProcess()
        self.addCleanup(self.rx.close)

    def test_large_body_in_bounded_memory(self):
        # 1 GiB, mostly zeros, with data at the start, across 512 MiB and at
        # the end: held whole, it would take the receiver past 1 GiB.
        size = 1 << 30
        pieces = {0: os.urandom(100000), (1 << 29) - 5000: os.urandom(10000), size - 7: b"the end"}
        with tempfile.TemporaryFile() as body:
            body.truncate(size)
            for offset, data in pieces.items():
                body.seek(offset)
                body.write(data)
            body.seek(0)
            digest = hashlib.file_digest(body, "md5").hexdigest()
            body.seek(0)
            status, headers, _ = self.rx.put("/big.bin", body=body)
        self.assertEqual(status, 200)
        stored = os.path.join(self.rx.store.name, "big.bin")
        self.assertEqual(os.path.getsize(stored), size)
        with open(stored, "rb") as f:
            for offset, data in pieces.items():
                f.seek(offset)
                self.assertEqual(f.read(len(data)), data)
        self.assertEqual(headers["ETag"].strip('"').lower(), digest)
        # The zeros were skipped over: the stored file is mostly holes.
        self.assertLess(os.stat(stored).st_blocks * 512, 16 << 20)
        self.assertLess(self.rx.peak_memory(), 64 << 20)

    def test_body_over_the_service_limit_is_refused_unread(self):
        conn = self.rx.start_put("/huge.bin", (5 << 30) + 1)
        reply = b""
        while piece := conn.recv(4096):  # the connection is closed after the answer
            reply += piece
        conn.close()
        self.assertTrue(reply.startswith(b"HTTP/1.1 400 "))
        self.assertIn(b"<Code>EntityTooLarge</Code>", reply)
        self.assertEqual(self.rx.next_event("refused")["code"], "EntityTooLarge")

    def test_body_that_ends_early_is_not_stored(self):
        conn = self.rx.start_put("/short.bin", 100000)
        conn.sendall(b"x" * 5000)
        conn.shutdown(socket.SHUT_WR)
        event = self.rx.next_event("incomplete")
        conn.close()
        self.assertEqual((event["received"], event["length"]), (5000, 100000))
        # Not even the partial body is left behind.
        self.assertEqual(os.listdir(self.rx.store.name), [])


class FaultOptionTest(unittest.TestCase):
    def run_with(self, *options, **put):
        rx = ReceiverProcess(*options)
        self.addCleanup(rx.close)
        return rx, rx.put("/x", **put)

    def test_chosen_status(self):
        rx, (status, headers, body) = self.run_with("--status", "307")
        self.assertEqual(status, 307)
        self.assertIn("Location", headers)
        self.assertEqual(rx.stored(), [])

    def test_delay(self):
        start = time.monotonic()
        _, (status, _, _) = self.run_with("--delay", "0.5")
        self.assertEqual(status, 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.5)

    def test_pause_until_resumed(self):
        rx = ReceiverProcess("--pause-after", "1000")
        self.addCleanup(rx.close)
        conn = rx.start_put("/x", 5000)
        conn.sendall(os.urandom(5000))
        self.assertEqual(rx.next_event("paused")["after"], 1000)
        # What has come so far waits under a temporary name.
        self.assertEqual(len(rx.stored()), 1)
        self.assertTrue(rx.stored()[0].startswith(".incoming-"))
        rx.proc.stdin.write("resume\n")
        rx.proc.stdin.flush()
        self.assertEqual(rx.next_event("stored")["size"], 5000)
        self.assertTrue(conn.recv(100).startswith(b"HTTP/1.1 200 "))
        conn.close()
        self.assertEqual(rx.stored(), ["x"])

    def test_drop_only_the_first(self):
        rx = ReceiverProcess("--drop-after", "1000", "--drop-count", "1")
        self.addCleanup(rx.close)
        with self.assertRaises((http.client.HTTPException, ConnectionError, socket.timeout)):
            rx.put("/x", body=b"z" * 100000)
        self.assertEqual(rx.put("/x", body=b"z" * 100000)[0], 200)
        self.assertEqual(rx.stored(), ["x"])

    def test_drop_mid_body(self):
        rx = ReceiverProcess("--drop-after", "1000")
        self.addCleanup(rx.close)
        with self.assertRaises((http.client.HTTPException, ConnectionError, socket.timeout)):
            rx.put("/x", body=b"z" * 100000)
        self.assertEqual(rx.stored(), [])


if __name__ == "__main__":
    unittest.main()
