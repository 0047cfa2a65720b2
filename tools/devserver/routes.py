"""The client API, /api/client/v1/..., as one table.

Each row is (method, path pattern, handler).  A pattern segment written
{name} matches one raw path segment, which reaches the handler
percent-decoded as a keyword argument.  Handlers take the Request and the
Model and return a Response.
"""

import re
import urllib.parse

from wire import error_response, json_response

API = "/api/client/v1"


def fill_addresses(value, base):
    """Replaces {base} in every text of value with the asked listener's base."""
    if isinstance(value, str):
        return value.replace("{base}", base)
    if isinstance(value, list):
        return [fill_addresses(v, base) for v in value]
    if isinstance(value, dict):
        return {k: fill_addresses(v, base) for k, v in value.items()}
    return value


def server_info(req, model):
    with model.lock:
        info = fill_addresses(model.server_info, req.base_url)
    return json_response(info)


ROUTES = [
    ("GET", API + "/server-info", server_info),
]


def _compile(pattern):
    parts = []
    for segment in pattern.strip("/").split("/"):
        m = re.fullmatch(r"\{(\w+)\}", segment)
        parts.append("(?P<%s>[^/]+)" % m.group(1) if m else re.escape(segment))
    return re.compile("/" + "/".join(parts))


_TABLE = [(method, pattern, _compile(pattern), handler) for method, pattern, handler in ROUTES]


def match(method, path):
    """(pattern, handler, params) for the route of method and raw path.

    A path that some route knows under another method gives a None handler
    with the pattern, so the caller can answer 405; an unknown path gives
    (None, None, {}).
    """
    known_pattern = None
    for row_method, pattern, regex, handler in _TABLE:
        m = regex.fullmatch(path)
        if not m:
            continue
        if row_method == method:
            params = {k: urllib.parse.unquote(v) for k, v in m.groupdict().items()}
            return pattern, handler, params
        known_pattern = pattern
    return known_pattern, None, {}


def dispatch(req, model):
    """Runs the route's handler, or answers the error envelope."""
    pattern, handler, params = match(req.method, req.path)
    if handler is not None:
        return handler(req, model, **params)
    if pattern is not None:
        return error_response(405, "method_not_allowed", "метод %s не поддерживается для %s" % (req.method, req.path))
    return error_response(404, "not_found", "не найдено: %s %s" % (req.method, req.path))
