#!/usr/bin/env python3
"""A local stand-in of the web application for the tests.

Serves pages over HTTPS (and plain HTTP) on 127.0.0.1 for every host name of
the test configuration; what a page is depends on the Host header and the
path: files under PAGES/<host>/<path>, else PAGES/_any/<path>, else the
files every set of pages shares, beside PAGES in _shared/<path>. Pages report
what they saw by POSTing JSON to /__report, which appends one line to the
report file. /__headers answers the request's own headers as JSON.
/__status/<code> answers that status; /__slow/<ms> answers after a delay.
/__redirect?to=URL answers 302 to that URL. /__flag/<name> answers 200 once
the test has made the file flag-<name> beside the report file, else 404.

The process prints "ready" on standard output once every port listens.
--extra-http-port (repeatable) serves the same pages over plain HTTP on
further ports, such as a development server's.

With --control FILE the HTTPS port behaves as the file says, from the time
the file was last written (absent: always "up"), as a JSON object:
  {"cycle": [["down", 2000], ["up", 600]], "for_ms": 8000, "then": "up"}
The cycle's phases repeat for for_ms, then "then" holds. A phase is "up"
(serves), "down" (nothing listens: connections are refused), "reset" (every
connection is accepted and reset at once) or "bad-cert" (a self-signed
certificate that no client trusts). Connections accepted in a phase are cut
when it ends, whether they are being served or still shaking hands.
"""
import argparse
import http.server
import json
import os
import select
import socket
import socketserver
import struct
import subprocess
import tempfile
import ssl
import sys
import threading
import time
import urllib.parse

# Beside the folders of pages: files that every set of pages may use.
SHARED = "_shared"

MIME = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
        ".json": "application/json", ".svg": "image/svg+xml", ".txt": "text/plain; charset=utf-8"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "kelvara-standin"

    def log_message(self, fmt, *args):  # quiet unless asked
        if self.server.verbose:
            sys.stderr.write("standin: " + (fmt % args) + "\n")

    def host(self):
        return (self.headers.get("Host") or "").split(":")[0].lower()

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def record(self, entry):
        entry.setdefault("host", self.host())
        entry.setdefault("scheme", self.server.scheme)
        with self.server.lock:
            with open(self.server.report, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 1 << 20:
            return self.send(413)
        body = self.rfile.read(length)
        if urllib.parse.urlsplit(self.path).path == "/__report":
            try:
                entry = json.loads(body.decode("utf-8"))
            except ValueError:
                return self.send(400)
            if not isinstance(entry, dict):
                entry = {"value": entry}
            self.record(entry)
            return self.send(204)
        return self.send(404)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        self.record({"request": path, "method": self.command, "user_agent": self.headers.get("User-Agent", ""),
                     "cache_control": self.headers.get("Cache-Control", "")})
        if path == "/__headers":
            return self.send(200, json.dumps(dict(self.headers.items())).encode(), "application/json")
        if path.startswith("/__status/"):
            return self.send(int(path.rsplit("/", 1)[1]), b"status")
        if path == "/__redirect":
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", [""])[0]
            return self.send(302, b"redirect", extra={"Location": target})
        if path.startswith("/__flag/"):
            name = path.rsplit("/", 1)[1]
            if not name or not all(c.isalnum() or c == "-" for c in name):
                return self.send(400)
            flag = os.path.join(os.path.dirname(os.path.abspath(self.server.report)), "flag-" + name)
            return self.send(200 if os.path.exists(flag) else 404, b"flag")
        if path.startswith("/__slow/"):
            time.sleep(int(path.rsplit("/", 1)[1]) / 1000.0)
            return self.send(200, b"slow")
        shared = os.path.join(os.path.dirname(os.path.realpath(self.server.pages)), SHARED)
        for root, base in ((self.server.pages, self.host()), (self.server.pages, "_any"), (shared, "")):
            relative = path.lstrip("/") or "index.html"
            candidate = os.path.realpath(os.path.join(root, base, relative))
            if not candidate.startswith(os.path.realpath(root) + os.sep):
                return self.send(403)
            if os.path.isdir(candidate):
                candidate = os.path.join(candidate, "index.html")
            if os.path.isfile(candidate):
                with open(candidate, "rb") as f:
                    body = f.read()
                ext = os.path.splitext(candidate)[1]
                return self.send(200, body, MIME.get(ext, "application/octet-stream"))
        return self.send(404, b"not found")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Control:
    """The HTTPS port's behaviour now, from the control file."""

    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.plan = {}

    def mode(self):
        try:
            stamp = os.stat(self.path).st_mtime
        except OSError:
            return "up"
        if stamp != self.stamp:
            try:
                with open(self.path, encoding="utf-8") as f:
                    self.plan = json.load(f)
                self.stamp = stamp
            except (OSError, ValueError):
                return "up"
        elapsed = (time.time() - self.stamp) * 1000
        cycle = self.plan.get("cycle") or [["up", 1000]]
        if elapsed >= self.plan.get("for_ms", 0):
            return self.plan.get("then", "up")
        at = elapsed % sum(ms for _, ms in cycle)
        for phase, ms in cycle:
            if at < ms:
                return phase
            at -= ms
        return cycle[-1][0]


def self_signed_context(folder):
    """A TLS context with a certificate of its own that nothing trusts."""
    cert, key = os.path.join(folder, "bad.pem"), os.path.join(folder, "bad-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=app.kelvara.test", "-addext", "subjectAltName=DNS:app.kelvara.test",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def serve_controlled(server, address, port, control, contexts):
    """The HTTPS port's own accept loop: listens, refuses, resets or serves
    with either certificate as the control file says at each moment.

    Every connection belongs to the phase it was accepted in and is cut when
    that phase ends, also one whose handshake is still under way then: it is
    served only if its phase is still the current one once it is set up."""
    listener = None
    open_connections = set()
    lock = threading.Lock()
    phase = [0]  # how many phase changes have been seen; under lock
    last = None

    def cut_open_connections():
        with lock:
            phase[0] += 1
            for conn in list(open_connections):
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def handle(conn, addr, context, accepted_in):
        tls = None
        try:
            conn.settimeout(30)
            # The TLS socket takes the connection over: it is the one to cut,
            # from before its handshake on.
            tls = context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
            with lock:
                if phase[0] != accepted_in:
                    return
                open_connections.add(tls)
            tls.do_handshake()
            tls.settimeout(None)
            server.finish_request(tls, addr)
        except (OSError, ssl.SSLError):
            pass
        finally:
            with lock:
                open_connections.discard(tls)
            for sock in (tls, conn):
                if sock is not None:
                    sock.close()

    while True:
        mode = control.mode()
        if mode != last:
            if last is not None:
                cut_open_connections()
            last = mode
        if mode == "down":
            if listener is not None:
                listener.close()
                listener = None
            time.sleep(0.02)
            continue
        if listener is None:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((address, port))
            listener.listen(64)
        ready, _, _ = select.select([listener], [], [], 0.02)
        if not ready:
            continue
        conn, addr = listener.accept()
        if mode == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
            continue
        context = contexts["bad" if mode == "bad-cert" else "good"]
        with lock:
            accepted_in = phase[0]
        threading.Thread(target=handle, args=(conn, addr, context, accepted_in), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--https-port", type=int, default=443)
    parser.add_argument("--http-port", type=int, default=80)
    parser.add_argument("--extra-http-port", type=int, action="append", default=[])
    parser.add_argument("--control")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    lock = threading.Lock()
    servers = []
    ports = [("https", args.https_port), ("http", args.http_port)] + [("http", p) for p in args.extra_http_port]
    for scheme, port in ports:
        controlled = scheme == "https" and args.control
        server = Server((args.address, port), Handler, bind_and_activate=not controlled)
        server.pages, server.report, server.lock, server.scheme, server.verbose = (
            args.pages, args.report, lock, scheme, args.verbose)
        if controlled:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
            contexts = {"good": context,
                        "bad": self_signed_context(tempfile.mkdtemp(dir=os.path.dirname(os.path.abspath(args.report))))}
            threading.Thread(target=serve_controlled, daemon=True,
                             args=(server, args.address, port, Control(args.control), contexts)).start()
            continue
        if scheme == "https":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    try:
        sys.stdin.read()  # runs until its parent closes our standard input
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
