#!/usr/bin/env python3
"""The stand-in's controlled HTTPS port cuts every connection of a phase that
has ended: one being served, and one still in its TLS handshake when the
phase ends (which, left alone, would go on to serve a page through "down").
  standin_test.py CERT_DIR       (in a network namespace of its own: tests/run-e2e)
"""
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PATIENCE = 60  # seconds: a guard against a hang, not a limit on speed
PORT = 443


def control(folder, plan):
    written = os.path.join(folder, "control.json.new")
    with open(written, "w", encoding="utf-8") as out:
        json.dump(plan, out)
    os.replace(written, os.path.join(folder, "control.json"))


def refused():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=PATIENCE).close()
        return False
    except ConnectionRefusedError:
        return True


def until(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"FAILED: {what} within {PATIENCE} s")
        time.sleep(0.01)  # a poll of the condition, not a wait for time to pass


class Handshake:
    """A TLS client driven by hand, so the handshake can stop half-way."""

    def __init__(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_hostname="app.kelvara.test")
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=PATIENCE)

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def receive(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionError("closed")
        self.incoming.write(data)

    def step(self):
        """One round of the handshake: True once it is complete."""
        try:
            self.tls.do_handshake()
            self.flush()
            return True
        except ssl.SSLWantReadError:
            self.flush()
            return False

    def get(self, path):
        """The response's status line, or None when the connection is cut."""
        try:
            while not self.step():
                self.receive()
            self.tls.write(f"GET {path} HTTP/1.1\r\nHost: app.kelvara.test\r\n\r\n".encode())
            self.flush()
            answer = b""
            while b"\r\n" not in answer:
                try:
                    answer += self.tls.read(65536)
                except ssl.SSLWantReadError:
                    self.receive()
            return answer.split(b"\r\n", 1)[0].decode()
        except (OSError, ssl.SSLError, ConnectionError):
            return None


def main():
    certs = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="kelvara-standin-test-")
    pages = os.path.join(HERE, "pages", "network")
    standin = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "standin.py"), "--pages", pages,
         "--report", os.path.join(folder, "report.jsonl"), "--cert", os.path.join(certs, "leaf.pem"),
         "--key", os.path.join(certs, "leaf-key.pem"), "--control", os.path.join(folder, "control.json")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if standin.stdout.readline().strip() != b"ready":
            sys.exit("FAILED: the stand-in did not start")
        served = Handshake()
        if served.get("/__flag/none") != "HTTP/1.1 404 Not Found":
            sys.exit("FAILED: the stand-in does not serve while up")

        # A connection whose handshake the stand-in has begun: its answer
        # to the client's first message has come.
        half_way = Handshake()
        half_way.step()
        half_way.receive()

        control(folder, {"cycle": [["down", 1000]], "for_ms": 3600000, "then": "up"})
        until(refused, "the port closed")
        failures = [name for name, connection in (("a connection being served", served),
                                                  ("a connection half-way through its handshake", half_way))
                    if connection.get("/__flag/none") is not None]
        for name in failures:
            print(f"FAILED: {name} was still served after the phase ended")
        return 1 if failures else 0
    finally:
        standin.stdin.close()
        standin.wait(timeout=PATIENCE)


if __name__ == "__main__":
    sys.exit(main())
