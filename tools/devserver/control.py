"""The test's handle on the server: JSON under /_control/, never under the
client API, and never written to the request log.

  POST   /_control/reset      back to the state at start
  GET    /_control/requests   the request log; ?clear=1 also empties it (each entry: method,
                              raw target, headers in order, body as text and base64 up to
                              1 MiB, body_size, body_truncated, tls, seq)
  DELETE /_control/requests   empties the request log
  POST   /_control/script     queues a scripted answer for a route:
                              {"path", "method" (default any), "status", "headers",
                               "body" (text or JSON) or "body_base64", "delay_ms",
                               "close" (after the answer), "drop" (close, no answer),
                               "truncate_after" (bytes of body), "chunked" (no Content-Length,
                               chunked transfer coding, pieces of "chunk_size" bytes),
                               "hold_after" and "hold_ms" (the body stops for hold_ms after
                               hold_after bytes, then goes on: a slow transfer),
                               "times" (default 1)}
  GET    /_control/script     the answers still queued
  DELETE /_control/script     drops every queued answer
  GET    /_control/counters   requests per route, "METHOD pattern" -> count
  GET    /_control/connections   {"accepted": connections accepted on both listeners}
  GET    /_control/clock      the server's time
  POST   /_control/clock      {"now": "...Z"} and/or {"advance_s": N}, {"running": bool}
                              (the Date header and every token and record time follow it)
  A script with "pass": true lets the real route answer and applies only its
  delay, close, truncate_after, chunking and hold to that answer.
The commands that change the drive itself are in steer.py.
"""

import base64
import threading

import routes
import steer
from model import format_time, parse_time
from wire import Response, dumps, error_response, json_response

PREFIX = "/_control"
LOG_BODY_LIMIT = 1 << 20  # bytes of a request body the log keeps


class ControlState:
    """Request log, scripted answers and counters; shared by all listeners."""

    def __init__(self):
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self._log = []
            self._seq = 0  # numbers requests since the reset, clearing the log or not
            self._scripts = []
            self._counters = {}
            self._connections = 0

    # -- request log ---------------------------------------------------
    def record(self, req):
        # A large upload is logged by its first bytes and its size, so the
        # log of a long test does not hold every transferred file.
        kept = req.body[:LOG_BODY_LIMIT]
        entry = {
            "method": req.method,
            "target": req.target,
            "headers": [[k, v] for k, v in req.headers],
            "tls": req.tls,
            "body_base64": base64.b64encode(kept).decode("ascii"),
            "body_size": len(req.body),
            "body_truncated": len(kept) < len(req.body),
        }
        try:
            entry["body"] = kept.decode("utf-8")
        except UnicodeDecodeError:
            entry["body"] = None
        with self._lock:
            self._seq += 1
            entry["seq"] = self._seq
            self._log.append(entry)

    def requests(self, clear=False):
        with self._lock:
            log = list(self._log)
            if clear:
                self._log = []
        return log

    def clear_requests(self):
        with self._lock:
            self._log = []

    # -- counters ------------------------------------------------------
    def count(self, key):
        with self._lock:
            self._counters[key] = self._counters.get(key, 0) + 1

    def counters(self):
        with self._lock:
            return dict(self._counters)

    def count_connection(self):
        with self._lock:
            self._connections += 1

    def connections(self):
        with self._lock:
            return self._connections

    # -- scripted answers ----------------------------------------------
    def queue(self, script):
        with self._lock:
            self._scripts.append(script)

    def scripts(self):
        with self._lock:
            return [dict(s) for s in self._scripts]

    def clear_scripts(self):
        with self._lock:
            self._scripts = []

    def take_script(self, method, path, pattern):
        """The first queued answer for this request, used up by one serving."""
        with self._lock:
            for i, script in enumerate(self._scripts):
                if script["method"] not in ("*", method):
                    continue
                if script["path"] not in (path, pattern):
                    continue
                script["times"] -= 1
                if script["times"] <= 0:
                    del self._scripts[i]
                return dict(script)
        return None


def parse_script(answer):
    """Checks a queued answer; raises ValueError naming the faulty key."""
    if not isinstance(answer, dict):
        raise ValueError("the script must be an object")
    path = answer.get("path")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ValueError("path: a text beginning with /")
    method = answer.get("method", "*")
    status = answer.get("status", 200)
    if not isinstance(status, int) or not 100 <= status <= 999:
        raise ValueError("status: a number from 100 to 999")
    headers = answer.get("headers", [])
    if isinstance(headers, dict):
        headers = list(headers.items())
    if not all(isinstance(h, (list, tuple)) and len(h) == 2 and all(isinstance(x, str) for x in h) for h in headers):
        raise ValueError("headers: a list of [name, value] texts or an object")
    if "body_base64" in answer:
        body = base64.b64decode(answer["body_base64"], validate=True)
    else:
        body = answer.get("body", b"")
        if isinstance(body, str):
            body = body.encode("utf-8")
        elif not isinstance(body, bytes):
            # Any other JSON value is sent as its JSON text.
            body = dumps(body).encode("utf-8")
            if not any(k.lower() == "content-type" for k, _ in headers):
                headers = list(headers) + [("Content-Type", "application/json")]
    delay_ms = answer.get("delay_ms", 0)
    truncate = answer.get("truncate_after")
    times = answer.get("times", 1)
    for name, value in (("delay_ms", delay_ms), ("times", times)):
        if not isinstance(value, int) or value < 0:
            raise ValueError(name + ": a whole number of 0 or more")
    chunk_size = answer.get("chunk_size")
    if chunk_size is not None and (not isinstance(chunk_size, int) or chunk_size < 1):
        raise ValueError("chunk_size: a whole number of 1 or more")
    if truncate is not None and (not isinstance(truncate, int) or truncate < 0):
        raise ValueError("truncate_after: a whole number of 0 or more")
    hold_after = answer.get("hold_after")
    hold_ms = answer.get("hold_ms", 0)
    if hold_after is not None and (not isinstance(hold_after, int) or hold_after < 0):
        raise ValueError("hold_after: a whole number of 0 or more")
    if not isinstance(hold_ms, int) or hold_ms < 0:
        raise ValueError("hold_ms: a whole number of 0 or more")
    return {
        "method": method.upper() if isinstance(method, str) else "*",
        "path": path,
        "status": status,
        "headers": [list(h) for h in headers],
        "body": body,
        "delay_ms": delay_ms,
        "close": bool(answer.get("close", False)),
        "drop": bool(answer.get("drop", False)),
        "pass": bool(answer.get("pass", False)),
        "chunked": bool(answer.get("chunked", False)),
        "chunk_size": chunk_size,
        "truncate_after": truncate,
        "hold_after": hold_after,
        "hold_ms": hold_ms,
        "times": max(times, 1),
    }


def scripted_response(script):
    resp = Response(script["status"], script["body"], [tuple(h) for h in script["headers"]])
    resp.delay_ms = script["delay_ms"]
    resp.close = script["close"]
    resp.truncate_after = script["truncate_after"]
    resp.chunked = script["chunked"]
    resp.chunk_size = script["chunk_size"]
    resp.hold_after = script["hold_after"]
    resp.hold_ms = script["hold_ms"]
    return resp


def _script_view(script):
    view = dict(script)
    view["body_base64"] = base64.b64encode(view.pop("body")).decode("ascii")
    return view


def handle(req, state, model):
    """Answers one request under /_control/."""
    path = req.path[len(PREFIX):] or "/"
    method = req.method
    try:
        body = req.json() if req.body else {}
    except ValueError as e:
        return error_response(400, "bad_request", "тело не JSON: %s" % e)

    if path == "/reset" and method == "POST":
        state.reset()
        with model.lock:
            model.reset()
        return json_response({"ok": True})

    if path == "/requests":
        if method == "GET":
            clear = dict(req.query_pairs()).get("clear") in ("1", "true")
            return json_response({"requests": state.requests(clear)})
        if method == "DELETE":
            state.clear_requests()
            return json_response({"ok": True})

    if path == "/script":
        if method == "POST":
            try:
                state.queue(parse_script(body))
            except (ValueError, TypeError) as e:
                return error_response(400, "bad_request", str(e))
            return json_response({"ok": True})
        if method == "GET":
            return json_response({"scripts": [_script_view(s) for s in state.scripts()]})
        if method == "DELETE":
            state.clear_scripts()
            return json_response({"ok": True})

    if path == "/counters" and method == "GET":
        return json_response({"counters": state.counters()})

    if path == "/connections" and method == "GET":
        return json_response({"accepted": state.connections()})

    if path == "/clock":
        if method == "POST":
            try:
                instant = parse_time(body["now"]) if "now" in body else None
                advance = body.get("advance_s")
                if advance is not None and not isinstance(advance, (int, float)):
                    raise ValueError("advance_s: a number")
                running = body.get("running")
            except (ValueError, TypeError) as e:
                return error_response(400, "bad_request", str(e))
            model.clock.set(instant, advance, running)
        if method in ("GET", "POST"):
            return json_response({"now": format_time(model.clock.now()), "running": model.clock.running})

    answer = steer.handle(path, method, body, model)
    if answer is not None:
        return answer
    return error_response(404, "not_found", "нет такой команды управления: %s %s" % (method, req.path))


def route_key(method, path, matched=None):
    """The counter key of a client request: its route pattern, or its path.
    `matched` is what routes.match gave for it, when the caller has it."""
    pattern = (matched or routes.match(method, path))[0]
    return "%s %s" % (method, pattern or path)
