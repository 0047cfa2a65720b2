"""Starts the devserver as a child process for a test.

    with DevServer() as server:
        urllib.request.urlopen(server.http_url + "/api/client/v1/server-info")

The server is asked to stop with SIGTERM on leaving the block; it also stops
by itself when this process dies, since it watches its standard input.
"""

import json
import os
import selectors
import signal
import subprocess
import sys
import urllib.request

SOURCE = os.path.dirname(os.path.abspath(__file__))


class DevServerError(RuntimeError):
    pass


class DevServer:
    def __init__(self, *args, start_timeout=30.0):
        self.args = list(args)
        self.start_timeout = start_timeout
        self.process = None
        self.info = None
        self.returncode = None

    def start(self):
        self.process = subprocess.Popen(
            [sys.executable, SOURCE, "--exit-on-stdin-eof", *self.args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self._first_line()
        try:
            self.info = json.loads(line)
        except ValueError:
            self.stop()
            raise DevServerError("devserver printed %r instead of its ports" % line)
        return self

    def _first_line(self):
        sel = selectors.DefaultSelector()
        sel.register(self.process.stdout, selectors.EVENT_READ)
        line = b""
        try:
            while not line.endswith(b"\n"):
                if not sel.select(self.start_timeout):
                    self.stop()
                    raise DevServerError("devserver did not start within %.0f s" % self.start_timeout)
                chunk = os.read(self.process.stdout.fileno(), 1)
                if not chunk:
                    self.stop()
                    raise DevServerError("devserver ended before it served (status %s)" % self.returncode)
                line += chunk
        finally:
            sel.close()
        return line.decode("utf-8")

    def stop(self, sig=signal.SIGTERM, timeout=15.0):
        """Stops the server and gives its exit status."""
        if self.process is None:
            return self.returncode
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.returncode = self.process.returncode
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()
        self.process = None
        return self.returncode

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- addresses -----------------------------------------------------
    @property
    def http_port(self):
        return self.info["http"]

    @property
    def https_port(self):
        return self.info["https"]

    @property
    def ca_path(self):
        return self.info["ca"]

    @property
    def http_url(self):
        return "http://127.0.0.1:%d" % self.http_port

    @property
    def https_url(self):
        return "https://127.0.0.1:%d" % self.https_port

    # -- control -------------------------------------------------------
    def control(self, method, path, body=None):
        """One JSON call under /_control/, never through a proxy."""
        data = None if body is None else json.dumps(body).encode("utf-8")
        req = urllib.request.Request(self.info["control"] + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(req, timeout=30) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def requests(self, clear=False):
        return self.control("GET", "/requests" + ("?clear=1" if clear else ""))["requests"]

    def script(self, **answer):
        return self.control("POST", "/script", answer)

    def reset(self):
        return self.control("POST", "/reset", {})
