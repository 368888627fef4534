#!/usr/bin/env python3
"""Two HTTP/1.1 listeners on loopback for redirect tests, standard library
only. The redirector on 127.0.0.1 reads each request whole and answers it
with STATUS and a Location on the target; the target listener, on another
loopback address (another host to the client) or on 127.0.0.1 itself, stores
whatever reaches it and answers 201. Every accepted connection and every
request is one JSON line on stdout; the first line is
{"event": "listening", "port": P, "target": "http://..."}.

  redirect_server.py --status N [--target-host 127.0.0.2]

Ends when its standard input closes, so it never outlives the test.
"""
import argparse
import http.server
import json
import sys
import threading

PRINT = threading.Lock()


def event(**fields):
    with PRINT:
        print(json.dumps(fields), flush=True)


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, role, status, location_base):
        self.role = role
        self.status = status
        self.location_base = location_base
        super().__init__(address, Handler)

    def verify_request(self, request, client_address):
        # Logged at accept time: a client that follows a redirect shows up
        # here even if it sends nothing after connecting.
        event(event="connection", listener=self.role)
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        event(event="request", listener=self.server.role, method=self.command, path=self.path,
              body_bytes=len(body), authorization=self.headers.get("Authorization"))
        if self.server.role == "redirector":
            self.send_response(self.server.status)
            self.send_header("Location", self.server.location_base() + self.path)
        else:
            self.send_response(201)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_PUT = do_GET = do_POST = do_HEAD = handle_any

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--status", type=int, required=True)
    parser.add_argument("--target-host", default="127.0.0.2")
    args = parser.parse_args()

    listeners = {}

    def target_base():
        host, port = listeners["target"].server_address[:2]
        return f"http://{host}:{port}"

    listeners["target"] = Listener((args.target_host, 0), "target", 0, None)
    listeners["redirector"] = Listener(("127.0.0.1", 0), "redirector", args.status, target_base)
    for listener in listeners.values():
        threading.Thread(target=listener.serve_forever, daemon=True).start()
    event(event="listening", port=listeners["redirector"].server_address[1], target=target_base())
    sys.stdin.read()


if __name__ == "__main__":
    main()
