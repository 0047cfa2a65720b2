"""The update server's folder, /updates/: a page that lists the folder's
files as links (as a plain web server's folder index does) and each file
by its name.  The files are the test's, set through POST /_control/updates;
none at start."""

import base64
import html
import urllib.parse

from wire import ApiError, Response, json_response


class UpdatesFolder:
    def __init__(self):
        self.files = {}  # name -> bytes, in the order they were set


def catalogue(req, model):
    rows = []
    for name in model.updates.files:
        href = urllib.parse.quote(name)
        rows.append('<li><a href="%s">%s</a></li>' % (href, html.escape(name)))
    page = ("<!DOCTYPE html>\n<html><head><title>Index of /updates/</title></head><body>\n"
            "<h1>Index of /updates/</h1>\n<ul>\n%s\n</ul>\n</body></html>\n" % "\n".join(rows))
    return Response(200, page, content_type="text/html; charset=utf-8")


def file(req, model, name):
    data = model.updates.files.get(name)
    if data is None:
        raise ApiError(404, "not_found", "нет файла %s" % name)
    return Response(200, data, content_type="application/octet-stream")


def control(model, body, method):
    """POST {"files": {name: base64}} replaces the folder's files; GET lists
    their names and sizes."""
    if method == "POST":
        files = body.get("files", {})
        if not isinstance(files, dict):
            raise ApiError(400, "bad_request", "files: объект имя -> base64")
        model.updates.files = {name: base64.b64decode(data) for name, data in files.items()}
    return json_response({"files": {name: len(data) for name, data in model.updates.files.items()}})
