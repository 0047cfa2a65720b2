"""External storages: connections to other file servers, each a tree of
slash paths.  File contents live under the data folder like the drive's."""

import os

from wire import ApiError, Response, body_object, json_response, no_content, text_field


def norm(path):
    """"/a/b" for "a/b/", "/a//b" and the like; "/" for the root."""
    if not isinstance(path, str):
        raise ApiError(400, "bad_request", "path: строка")
    parts = [p for p in path.split("/") if p]
    if any(p in (".", "..") for p in parts):
        raise ApiError(400, "bad_request", "недопустимый путь: %s" % path)
    return "/" + "/".join(parts)


def parent_of(path):
    return path.rpartition("/")[0] or "/"


class ExternalState:
    def __init__(self, model):
        self.model = model
        self.connections = {}  # conn id -> {id, title, kind, items: {path: item}}

    def add_connection(self, title="Внешнее хранилище", kind="webdav", owner=None):
        conn_id = self.model.new_id("ext")
        self.connections[conn_id] = {"id": conn_id, "title": title, "kind": kind, "owner": owner,
                                     "items": {"/": {"type": "folder", "modified_at": self.model.now_text()}}}
        return self.connections[conn_id]

    def put_file(self, conn, path, data):
        blob = self.model.data_path("external", self.model.new_id("xblob"))
        with open(blob, "wb") as f:
            f.write(data)
        conn["items"][path] = {"type": "file", "blob": blob, "size": len(data), "modified_at": self.model.now_text()}
        return conn["items"][path]

    def record(self, path, item):
        return {"name": path.rpartition("/")[2], "path": path, "type": item["type"],
                "size": item.get("size"), "modified_at": item["modified_at"]}


def _conn(req, model, conn_id):
    conn = model.external.connections.get(conn_id)
    if conn is None or conn["owner"] not in (None, req.user["user_id"]):
        raise ApiError(404, "not_found", "нет такого подключения: %s" % conn_id)
    return conn


def _item(conn, path, kind=None):
    item = conn["items"].get(path)
    if item is None:
        raise ApiError(404, "not_found", "нет такого пути: %s" % path)
    if kind is not None and item["type"] != kind:
        raise ApiError(400, "not_a_%s" % kind, "это не %s: %s" % ("папка" if kind == "folder" else "файл", path))
    return item


def _query_path(req):
    path = req.arg("path")
    if path is None:
        raise ApiError(400, "bad_request", "нужен параметр path")
    return norm(path)


def connections(req, model):
    items = [{"id": c["id"], "title": c["title"], "kind": c["kind"], "root": "/"}
             for c in model.external.connections.values() if c["owner"] in (None, req.user["user_id"])]
    return json_response({"items": items})


def items(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    path = _query_path(req)
    _item(conn, path, "folder")
    found = sorted(((p, i) for p, i in conn["items"].items() if p != "/" and parent_of(p) == path),
                   key=lambda pi: (pi[1]["type"] != "folder", pi[0].casefold(), pi[0]))
    return json_response({"path": path, "items": [model.external.record(p, i) for p, i in found]})


def download(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    item = _item(conn, _query_path(req), "file")
    resp = Response(200, b"", [("Content-Type", "application/octet-stream"), ("Content-Length", str(item["size"]))])
    resp.stream = (item["blob"], 0, item["size"])
    return resp


def upload(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    path = _query_path(req)
    if path == "/":
        raise ApiError(400, "bad_request", "нужен путь файла")
    _item(conn, parent_of(path), "folder")
    existing = conn["items"].get(path)
    if existing is not None and existing["type"] != "file":
        raise ApiError(409, "name_conflict", "по этому пути папка: %s" % path)
    item = model.external.put_file(conn, path, req.body)
    return json_response(model.external.record(path, item), 200 if existing else 201)


def mkdir(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    path = norm(text_field(body_object(req), "path"))
    if path in conn["items"]:
        raise ApiError(409, "name_conflict", "путь уже есть: %s" % path)
    _item(conn, parent_of(path), "folder")
    conn["items"][path] = {"type": "folder", "modified_at": model.now_text()}
    return json_response(model.external.record(path, conn["items"][path]), 201)


def rename(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    body = body_object(req)
    old, new = norm(text_field(body, "from")), norm(text_field(body, "to"))
    _item(conn, old)
    if old == "/" or new == "/" or new.startswith(old + "/"):
        raise ApiError(400, "bad_request", "так переименовать нельзя")
    if new in conn["items"]:
        raise ApiError(409, "name_conflict", "путь уже есть: %s" % new)
    _item(conn, parent_of(new), "folder")
    for path in sorted(p for p in conn["items"] if p == old or p.startswith(old + "/")):
        conn["items"][new + path[len(old):]] = conn["items"].pop(path)
    return json_response(model.external.record(new, conn["items"][new]))


def delete(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    path = _query_path(req)
    _item(conn, path)
    if path == "/":
        raise ApiError(400, "bad_request", "корень не удалить")
    inside = [p for p in conn["items"] if p.startswith(path + "/")]
    if inside and req.arg("recursive") != "true":
        raise ApiError(409, "folder_not_empty", "папка не пуста: %s" % path)
    for p in inside + [path]:
        gone = conn["items"].pop(p)
        if gone.get("blob") and os.path.exists(gone["blob"]):
            os.remove(gone["blob"])
    return no_content()


def copy_to_drive(req, model, conn_id):
    conn = _conn(req, model, conn_id)
    path = norm(text_field(body_object(req), "path"))
    item = _item(conn, path, "file")
    drive = model.drive
    storages = [s for s in drive.storages_of(req.user["user_id"]) if s["kind"] == "personal"]
    if not storages:
        raise ApiError(409, "no_storage", "нет личного хранилища для копии")
    root = drive.nodes[storages[0]["root_id"]]
    with open(item["blob"], "rb") as f:
        blob = drive.blob_from_bytes(f.read())
    node = drive.create_file(root, path.rpartition("/")[2], req.user["user_id"], blob, "rename")
    return json_response(drive.record(node, req.user["user_id"], req.base_url), 201)
