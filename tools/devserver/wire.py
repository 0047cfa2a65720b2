"""The request and answer values that handlers see and return."""

import json
import urllib.parse


class Request:
    """One request as received.  `target` is the raw request target, never
    decoded; `path` and `query` are its two halves, still raw."""

    def __init__(self, method, target, headers, body, tls, server):
        self.method = method
        self.target = target
        self.headers = headers  # list of (name, value) in the order received
        self.body = body  # bytes
        self.tls = tls
        self.server = server
        self.path, _, self.query = target.partition("?")

    def header(self, name):
        name = name.lower()
        for key, value in self.headers:
            if key.lower() == name:
                return value
        return None

    def query_pairs(self):
        return urllib.parse.parse_qsl(self.query, keep_blank_values=True)

    def json(self):
        """The body as JSON; raises ValueError when it is not."""
        return json.loads(self.body.decode("utf-8"))

    @property
    def base_url(self):
        host = self.header("host") or "127.0.0.1"
        return ("https://" if self.tls else "http://") + host


class Response:
    """One answer.  The server adds Date and Content-Length itself."""

    def __init__(self, status=200, body=b"", headers=None, content_type=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = list(headers or [])
        if content_type and not any(k.lower() == "content-type" for k, _ in self.headers):
            self.headers.append(("Content-Type", content_type))
        # Scripted faults, set only by queued answers.
        self.delay_ms = 0
        self.close = False
        self.truncate_after = None


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def json_response(value, status=200, headers=None):
    return Response(status, dumps(value), headers, "application/json")


def error_response(status, code, message, **extra):
    """The REST error envelope: {"error": {"code": ..., "message": ...}}."""
    detail = {"code": code, "message": message}
    detail.update({k: v for k, v in extra.items() if v is not None})
    return json_response({"error": detail}, status)
