"""A small HTTP/1.1 server for the transport tests.

Prints one JSON line {"port": N} on standard output, then serves until it is
terminated. With --cert and --key it speaks TLS.

Routes:
  /bytes/N          N bytes of a repeating pattern, with Content-Length
  /slow-bytes/N     the same, written in 64 KiB pieces with a short pause
  /truncated/N      announces N bytes, sends half of them and closes
  /trickle/N        announces N bytes and sends one every 250 ms
  /short-kept/N     announces N bytes, sends 10 and keeps the connection open
  /late-body/ID     announces 8 bytes and holds them back until /release/ID is asked
                    (body "released") or 30 s passed (body "timedout")
  /release/ID       lets the body of /late-body/ID go; an empty 204
  /redirect         302 with a Location header
  /status/N         an empty answer with status N
  /echo             the request as JSON: method, path, headers in order, body length
  /smuggle          "hello" with Content-Length 5, then a whole second answer in the same
                    write, the connection kept open
"""

import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = bytes(range(256)) * 256  # 64 KiB
HELD = {}  # /late-body/ID -> the event that lets its body go
HELD_LOCK = threading.Lock()


def held_event(key):
    with HELD_LOCK:
        return HELD.setdefault(key, threading.Event())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = b""
        while len(data) < length:
            piece = self.rfile.read(min(1 << 20, length - len(data)))
            if not piece:
                break
            data += piece
        return data

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _stream(self, n, pause):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        left = n
        while left > 0:
            piece = PATTERN[: min(left, len(PATTERN))]
            self.wfile.write(piece)
            left -= len(piece)
            if pause:
                time.sleep(pause)

    def _handle(self):
        body = self._body()
        path = self.path
        if path.startswith("/bytes/"):
            return self._stream(int(path.split("/")[2]), 0)
        if path.startswith("/slow-bytes/"):
            return self._stream(int(path.split("/")[2]), 0.005)
        if path.startswith("/truncated/"):
            n = int(path.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(PATTERN[: n // 2])
            self.wfile.flush()
            self.close_connection = True
            return None
        if path.startswith("/trickle/") or path.startswith("/short-kept/"):
            n = int(path.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.flush()
            trickle = path.startswith("/trickle/")
            sent = 0
            while sent < n:
                if trickle:
                    self.wfile.write(PATTERN[sent % 256 : sent % 256 + 1])
                    sent += 1
                    self.wfile.flush()
                    time.sleep(0.25)
                elif sent == 0:
                    self.wfile.write(PATTERN[:10])
                    self.wfile.flush()
                    sent = 10
                else:
                    time.sleep(0.25)  # silent, the connection held
                    if self.server.stopping:
                        break
            self.close_connection = True
            return None
        if path.startswith("/late-body/"):
            released = held_event(path.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", "8")
            self.end_headers()
            self.wfile.flush()
            self.wfile.write(b"released" if released.wait(30) else b"timedout")
            return None
        if path.startswith("/release/"):
            held_event(path.split("/")[2]).set()
            return self._send(204)
        if path == "/smuggle":
            second = b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled"
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" + second)
            self.wfile.flush()
            return None
        if path == "/redirect":
            return self._send(302, b"", [("Location", "/elsewhere")])
        if path.startswith("/status/"):
            return self._send(int(path.split("/")[2]))
        if path.startswith("/echo"):
            reply = {
                "method": self.command,
                "path": path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_len": len(body),
                "body_head": body[:64].decode("latin-1"),
                "peer_port": self.client_address[1],
            }
            return self._send(200, json.dumps(reply).encode(), [("Content-Type", "application/json")])
        return self._send(404, b"not found")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = _handle


class Server(ThreadingHTTPServer):
    daemon_threads = True
    stopping = False

    def handle_error(self, request, client_address):
        # Clients that hang up early (abandoned downloads) are expected.
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
