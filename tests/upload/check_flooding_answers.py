#!/usr/bin/env python3
"""Answers of 1 GiB cost an upload no more memory than any other answer.
Each case uploads a small archive through the command-line host (the public
header and the shared library alone) to capture_server.py on loopback,
which answers it with a status and a body of 1 GiB: with a length, chunked,
or gzipped (1 MB that inflates to 1 GiB), and an error status with 512 MiB.
The host runs as a child process; its peak resident memory comes from the
kernel's account of it (the rusage that wait4 returns) and must stay under
the bound that uploads keep, 48 MiB: an answer held whole, or inflated, would
take its own size. The outcome is the status's: a stored upload stays a
success whatever its answer's body, a 403 stays a 403.

  check_flooding_answers.py LOGUPLOAD [CASE...]

Each case takes well under a second: the library stops reading past 64 KiB
of body, which the server sees as an answer it could not send whole.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from measured_host import run_logupload

KEY_ID, SECRET = "flood-key-id", "flood-key-secret"
ORGANIZATION, APPLICATION = "LogUploadTests", "flood"
MIB = 1 << 20
GIB = 1 << 30
UPLOAD_BOUND = 48 * MIB

# name: (status, body, body bytes, exit status, message, must the server be cut off)
CASES = {
    "200-plain-1GiB": (200, "plain", GIB, 0, None, True),
    "200-chunked-1GiB": (200, "chunked", GIB, 0, None, True),
    # 1 MB on the wire: it may all fit in the sockets' buffers.
    "200-gzip-1GiB": (200, "gzip", GIB, 0, None, False),
    "403-plain-512MiB": (403, "plain", 512 * MIB, 1, "QNetworkReply error 201 ContentAccessDenied", True),
}


def fail(why):
    sys.exit(why)


class CaptureServer:
    def __init__(self, work, status, body, size):
        keys = os.path.join(work, "keys")
        with open(keys, "w") as f:
            json.dump({KEY_ID: SECRET}, f)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "capture_server.py")
        # It ends by itself should this script die: its stdin closes then.
        self.proc = subprocess.Popen([sys.executable, script, "--keys-file", keys, "--status", str(status),
                                      "--body", body, "--body-bytes", str(size)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def events_until_answered(self):
        """The events up to the "answered" one, which comes once the server
        has sent the whole answer or the client has gone; then it ends."""
        events = []
        for line in self.proc.stdout:
            events.append(json.loads(line))
            if events[-1]["event"] == "answered":
                break
        self.proc.communicate(timeout=30)
        return events


def run_case(label, logupload, work):
    status, body, size, exit_status, message, cut_off = CASES[label]
    xdg = os.path.join(work, "xdg")
    data = os.path.join(xdg, ORGANIZATION, APPLICATION)
    os.makedirs(data)
    with open(os.path.join(data, "log_upload.zip"), "wb") as f:
        f.write(b"PK\x03\x04" + os.urandom(100000))
    server = CaptureServer(work, status, body, size)
    start = time.monotonic()
    code, output, peak = run_logupload(logupload, xdg, ORGANIZATION, APPLICATION, f"127.0.0.1:{server.port}",
                                       KEY_ID, SECRET, "upload", "flood/object.zip")
    seconds = time.monotonic() - start
    events = server.events_until_answered()
    requests = [e for e in events if e["event"] == "request"]
    answered = [e for e in events if e["event"] == "answered"]
    if code != exit_status or (message and message not in output):
        fail(f"{label}: logupload exited {code}, not {exit_status}:\n{output}")
    if len(requests) != 1 or requests[0].get("signed_name") != "flood/object.zip":
        fail(f"{label}: the server saw {requests}")
    if "\r\nAccept-Encoding: identity" not in requests[0]["head"]:
        fail(f"{label}: a compressed answer was asked for:\n{requests[0]['head']}")
    if len(answered) != 1 or (cut_off and answered[0]["whole"]):
        fail(f"{label}: the answer went out as {answered}: the client read it whole")
    print(f"{label}: {status} with {size / MIB:.0f} MiB of {body} body, exit {code} in {seconds:.2f} s, "
          f"{answered[0]['body_sent'] / MIB:.1f} MiB of it sent, "
          f"peak resident memory {peak / MIB:.1f} MiB (bound {UPLOAD_BOUND / MIB:.0f} MiB)")
    if peak > UPLOAD_BOUND:
        fail(f"{label}: peak resident memory {peak / MIB:.1f} MiB over {UPLOAD_BOUND / MIB:.0f} MiB")


def main(argv):
    logupload, wanted = os.path.abspath(argv[0]), argv[1:]
    for label in wanted or CASES:
        with tempfile.TemporaryDirectory(prefix="flood-answer-") as work:
            run_case(label, logupload, work)


if __name__ == "__main__":
    main(sys.argv[1:])
