"""devserver: a stand-in for the drive server, for tests and the demo.

    python3 tools/devserver [--data DIR] [--http-port N] [--https-port N]

Listens on 127.0.0.1 over HTTP and HTTPS (ports chosen by the system unless
given), with a test CA and a server certificate made at start.  Prints one
JSON line on standard output once it serves,
    {"http": P1, "https": P2, "ca": "/tmp/.../ca.pem", "control": "http://127.0.0.1:P1/_control"}
and nothing else there; its own log goes to standard error.  SIGTERM and
SIGINT stop it with status 0 and remove its temporary folder.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control  # noqa: E402
import headers  # noqa: E402
import routes  # noqa: E402
from clock import http_date  # noqa: E402
from model import Model  # noqa: E402
from wire import Request, error_response  # noqa: E402

HOST = "127.0.0.1"


def log(text):
    sys.stderr.write("devserver: %s\n" % text)
    sys.stderr.flush()


# -- certificates ------------------------------------------------------

def _openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))


def make_certificates(folder):
    """Makes ca.pem and server.pem/server.key (127.0.0.1 and localhost)."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
             "-subj", "/CN=devserver test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "subjectKeyIdentifier=hash\n"
                "authorityKeyIdentifier=keyid,issuer\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "server.ext", cwd=folder)
    return os.path.join(folder, "ca.pem"), os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")


# -- HTTP --------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "devserver/1"
    timeout = 120  # an idle keep-alive connection is dropped after this
    # An answer's head and body gather in this buffer and leave in one
    # write when the answer is done (bodies larger than it go straight out).
    wbufsize = 64 * 1024

    def __getattr__(self, name):
        # Every method reaches the same dispatch; the routes decide.
        if name.startswith("do_"):
            return self._serve
        raise AttributeError(name)

    def setup(self):
        super().setup()
        # A streamed body goes out in several writes; without this each one
        # after the first waits for the peer's delayed acknowledgement
        # (about 40 ms).
        try:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass

    def handle_expect_100(self):
        # The interim answer leaves at once: the client sends the body only
        # after it, and the buffer would hold it until the final answer.
        ok = super().handle_expect_100()
        self.wfile.flush()
        return ok

    def version_string(self):
        return self.server_version

    def date_time_string(self, timestamp=None):
        return http_date(self.server.app.model.clock.now())

    def log_message(self, fmt, *args):
        log("%s %s" % (self.server.scheme, fmt % args))

    def _read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _serve(self):
        app = self.server.app
        # The request line as received: self.path may have been tidied up.
        words = self.requestline.split(" ")
        target = words[1] if len(words) >= 2 else self.path
        try:
            body = self._read_body()
        except ValueError:
            self.close_connection = True
            self._send(error_response(400, "bad_request", "тело запроса не читается"))
            return
        req = Request(self.command, target, list(self.headers.items()), body, self.server.scheme == "https", app)
        if req.path == control.PREFIX or req.path.startswith(control.PREFIX + "/"):
            self._send(control.handle(req, app.control, app.model))
            return
        app.control.record(req)
        # The route is looked up once and serves the counter, the scripts
        # and the handler alike.
        matched = routes.match(req.method, req.path)
        pattern = matched[0]
        app.control.count(control.route_key(req.method, req.path, matched))
        script = app.control.take_script(req.method, req.path, pattern)
        if script is not None:
            if script.get("drop"):
                self.close_connection = True
                return
            if script.get("pass"):
                resp = self._dispatch(req, app, matched)
                resp.delay_ms = script["delay_ms"]
                resp.close = script["close"]
                resp.truncate_after = script["truncate_after"]
                resp.chunked = script["chunked"]
                resp.chunk_size = script["chunk_size"]
                resp.hold_after = script["hold_after"]
                resp.hold_ms = script["hold_ms"]
            else:
                resp = control.scripted_response(script)
        else:
            resp = self._dispatch(req, app, matched)
        self._send(resp)

    def _dispatch(self, req, app, matched):
        try:
            return routes.dispatch(req, app.model, matched)
        except Exception as e:  # a handler bug must not kill the listener
            traceback.print_exc()
            return error_response(500, "internal", "ошибка devserver: %s" % e)

    def _send(self, resp):
        if resp.delay_ms:
            time.sleep(resp.delay_ms / 1000.0)
        self.send_response(resp.status)
        headers = resp.headers
        if resp.chunked:
            headers = [(k, v) for k, v in headers if k.lower() not in ("content-length", "transfer-encoding")]
            headers.append(("Transfer-Encoding", "chunked"))
        names = {k.lower() for k, _ in headers}
        for name, value in headers:
            self.send_header(name, value)
        if "content-length" not in names and "transfer-encoding" not in names:
            self.send_header("Content-Length", str(len(resp.body)))
        if resp.close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            complete = True
            sent = 0
            for piece, complete in self._pieces(resp):
                if not piece:
                    continue
                if resp.hold_after is not None and sent <= resp.hold_after < sent + len(piece):
                    # A slow transfer: the bytes up to the hold go out, then
                    # nothing for hold_ms, then the rest.
                    cut = resp.hold_after - sent
                    head, piece = piece[:cut], piece[cut:]
                    if head:
                        self.wfile.write(b"%x\r\n" % len(head) + head + b"\r\n" if resp.chunked else head)
                        sent += len(head)
                    self.wfile.flush()
                    time.sleep(resp.hold_ms / 1000.0)
                sent += len(piece)
                if resp.chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
            if not complete:
                self.close_connection = True  # a scripted cut: the peer sees the body end early
            elif resp.chunked:
                self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    @staticmethod
    def _pieces(resp):
        """(piece, whether the body is whole so far) for the body or the
        streamed file, cut after `truncate_after` bytes when a script asks."""
        if resp.stream is not None:
            path, offset, length = resp.stream
        else:
            path, offset, length = None, 0, len(resp.body)
        limit = length if resp.truncate_after is None else min(length, resp.truncate_after)
        size = resp.chunk_size or (1 << 20)
        if path is None:
            for start in range(0, limit, size):
                yield resp.body[start:min(start + size, limit)], True
        else:
            with open(path, "rb") as f:
                f.seek(offset)
                left = limit
                while left > 0:
                    piece = f.read(min(left, size))
                    if not piece:
                        break
                    left -= len(piece)
                    yield piece, True
        if limit < length:
            yield b"", False


class Listener(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, port, app, scheme, tls_context=None):
        self.app = app
        self.scheme = scheme
        self.tls_context = tls_context
        super().__init__((HOST, port), Handler)

    def process_request(self, request, client_address):
        self.app.control.count_connection()
        super().process_request(request, client_address)

    def server_bind(self):
        # Skips the host-name lookup of HTTPServer.server_bind.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = HOST, self.server_address[1]

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            return super().finish_request(request, client_address)
        # The handshake runs in the connection's own thread, so a slow or
        # failing client holds up nobody else.
        request.settimeout(Handler.timeout)
        try:
            conn = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            log("https handshake failed: %s" % e)
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, TimeoutError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


class App:
    def __init__(self, data_dir):
        self.model = Model(data_dir)
        self.control = control.ControlState()


class Profiles:
    """With BM_DEVSERVER_PROFILE=FILE every thread runs under its own
    cProfile profiler, and the merged figures are written to FILE (pstats)
    when the server stops: where the server's CPU goes under one client's
    requests against another's."""

    def __init__(self, path):
        import cProfile
        self.path = path
        self.lock = threading.Lock()
        self.profilers = []
        profiles = self
        run = threading.Thread.run

        def profiled_run(thread):
            profiler = cProfile.Profile()
            with profiles.lock:
                profiles.profilers.append(profiler)
            profiler.enable()
            try:
                run(thread)
            finally:
                profiler.disable()

        threading.Thread.run = profiled_run

    def write(self):
        import pstats
        with self.lock:
            profilers = list(self.profilers)
        stats = None
        for profiler in profilers:
            # A thread still serving is read as it stands.
            profiler.create_stats()
            if stats is None:
                stats = pstats.Stats(profiler)
            else:
                stats.add(profiler)
        if stats is not None:
            stats.dump_stats(self.path)


def main(argv=None):
    headers.install()
    profile_path = os.environ.get("BM_DEVSERVER_PROFILE")
    profiles = Profiles(profile_path) if profile_path else None
    parser = argparse.ArgumentParser(prog="devserver")
    parser.add_argument("--data", help="folder for file contents (default: a temporary folder)")
    parser.add_argument("--http-port", type=int, default=0)
    parser.add_argument("--https-port", type=int, default=0)
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (so a crashed test leaves no server)")
    args = parser.parse_args(argv)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    temp = tempfile.mkdtemp(prefix="devserver-")
    listeners = []
    try:
        data_dir = os.path.abspath(args.data) if args.data else os.path.join(temp, "data")
        os.makedirs(data_dir, exist_ok=True)
        ca, cert, key = make_certificates(temp)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        app = App(data_dir)
        http = Listener(args.http_port, app, "http")
        listeners.append(http)
        https = Listener(args.https_port, app, "https", tls)
        listeners.append(https)
        for listener in listeners:
            threading.Thread(target=listener.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
        if args.exit_on_stdin_eof:
            def watch():
                # A raw read: a buffered one would hold the stream's lock
                # while the interpreter shuts down.
                while os.read(0, 4096):
                    pass
                stop.set()
            threading.Thread(target=watch, daemon=True).start()

        http_port = http.server_address[1]
        sys.stdout.write(json.dumps({"http": http_port, "https": https.server_address[1], "ca": ca,
                                     "control": "http://%s:%d%s" % (HOST, http_port, control.PREFIX)}) + "\n")
        sys.stdout.flush()
        log("serving http %d, https %d, data %s" % (http_port, https.server_address[1], data_dir))
        while not stop.wait(0.5):
            pass
        log("stopping")
        return 0
    finally:
        for listener in listeners:
            listener.shutdown()
            listener.server_close()
        if profiles is not None:
            profiles.write()
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
