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


class Client:
    """A plain HTTP client of the client API for tests: one keep-alive
    connection, JSON in and out, and the bearer token once signed in.

        api = Client(server)
        api.sign_in("user", "password")
        status, headers, body = api.call("GET", "/nodes/" + root)
    """

    API = "/api/client/v1"

    def __init__(self, server, tls=False):
        import http.client
        import ssl
        if tls:
            context = ssl.create_default_context(cafile=server.ca_path)
            self.conn = http.client.HTTPSConnection("127.0.0.1", server.https_port, context=context, timeout=30)
        else:
            self.conn = http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=30)
        self.token = None
        self.tokens = None
        self.device_id = None

    def close(self):
        self.conn.close()

    def raw(self, method, target, body=None, headers=None):
        """(status, headers as a dict with lower-case names, body bytes)."""
        try:
            self.conn.request(method, target, body=body, headers=headers or {})
            answer = self.conn.getresponse()
            data = answer.read()
        except Exception:
            self.conn.close()  # the next request starts on a fresh connection
            raise
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, data

    def call(self, method, path, body=None, headers=None, auth=True):
        """A call under the API base; a dict or list body goes out as JSON,
        a JSON answer comes back decoded (None for an empty body)."""
        headers = dict(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        if auth and self.token:
            headers.setdefault("Authorization", "Bearer " + self.token)
            if self.device_id:
                headers.setdefault("x-bm-device", self.device_id)
        status, answer_headers, data = self.raw(method, self.API + path, body, headers)
        value = data
        if answer_headers.get("content-type", "").startswith("application/json"):
            value = json.loads(data.decode("utf-8"))
        elif not data:
            value = None
        return status, answer_headers, value

    def token_request(self, **fields):
        fields.setdefault("client_id", "izrrzbi-nts")
        return self.call("POST", "/auth/token", fields, auth=False)

    def sign_in(self, login="user", password="password", register=True):
        """Signs in by password (and registers a device); answers the token set."""
        status, _, tokens = self.token_request(grant_type="password", login=login, password=password)
        if status != 200 or "access_token" not in tokens:
            raise AssertionError("sign-in failed: %s %s" % (status, tokens))
        self.use(tokens)
        if register:
            status, _, device = self.call("POST", "/devices", {"platform": "linux", "name": "test",
                                                               "app_version": "1.0", "os_version": "Debian"})
            if status != 200:
                raise AssertionError("device registration failed: %s %s" % (status, device))
            self.device_id = device["device_id"]
        return tokens

    def use(self, tokens):
        self.tokens = tokens
        self.token = tokens["access_token"]
