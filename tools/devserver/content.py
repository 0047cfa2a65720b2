"""File contents: the download with Range, ETag and checksum headers, and the
resumable block upload (open, blocks, complete).

A file may carry a transformed content (set through /_control/transform,
as a server that watermarks what it hands out): its current version then
downloads as those bytes, whole, with x-bm-transformed.  A download answers
the checksums of the whole version (x-bm-sha256 and
x-bm-crc32), also for a part of it, so that a client resuming into a
partial file checks the file it ends up with.  With the setting
"download_redirect" the content call answers 307 to a one-time blob address
on the same origin, which is served without the bearer token.
"""

import hashlib
import os
import re
import zlib

from clock import format_time, parse_time
from drive import check_name, check_on_conflict, etag_matches
from nodes import check_if_match, node_json
from wire import ApiError, Response, body_object, json_response, text_field

_RANGE = re.compile(r"bytes=(\d*)-(\d*)")


def _version_of(model, node, version_id):
    if not node["versions"]:
        raise ApiError(400, "not_a_file", "у узла нет содержимого")
    if version_id is None:
        return node["versions"][-1], model.drive.etag(node)
    version = model.drive.find_version(node, version_id)
    return version, '"%s"' % version["version_id"]


def serve_blob(req, version, etag, mime="application/octet-stream", transformed=None):
    """The answer for one stored content: 200, 206, 304 or 416.  A
    transformed content is made anew for each download, so it is always
    sent whole, with x-bm-transformed naming the transformation."""
    size = version["size"]
    headers = [("ETag", etag), ("Accept-Ranges", "none" if transformed else "bytes"),
               ("x-bm-sha256", version["sha256"]), ("x-bm-crc32", version["crc32"]),
               ("Last-Modified-Version", version["version_id"])]
    if transformed:
        headers.append(("x-bm-transformed", transformed))
    if etag_matches(req.header("if-none-match"), etag):
        return Response(304, b"", headers)
    start, length, status = 0, size, 200
    wanted = None if transformed else req.header("range")
    if wanted is not None:
        m = _RANGE.fullmatch(wanted.strip())
        if m is None or (not m.group(1) and not m.group(2)):
            raise ApiError(416, "range_not_satisfiable", "диапазон не разобран: %s" % wanted,
                           headers=[("Content-Range", "bytes */%d" % size)])
        if m.group(1):
            start = int(m.group(1))
            last = int(m.group(2)) if m.group(2) else size - 1
        else:  # the last N bytes
            start = max(size - int(m.group(2)), 0)
            last = size - 1
        last = min(last, size - 1)
        if start >= size or last < start:
            raise ApiError(416, "range_not_satisfiable", "диапазон вне содержимого (%d байт)" % size,
                           headers=[("Content-Range", "bytes */%d" % size)])
        length = last - start + 1
        status = 206
        headers.append(("Content-Range", "bytes %d-%d/%d" % (start, last, size)))
    headers += [("Content-Type", mime), ("Content-Length", str(length))]
    resp = Response(status, b"", headers)
    resp.stream = (version["blob"], start, length)
    return resp


def download(req, model, node_id):
    drive = model.drive
    node = drive.node_for(req.user, node_id)
    if node["shortcut"] or node["type"] != "file":
        raise ApiError(400, "not_a_file", "скачать можно только файл")
    version, etag = _version_of(model, node, req.arg("version_id"))
    node["views"].append({"user_id": req.user["user_id"], "at": model.now_text()})
    label = None
    if node.get("transformed") and req.arg("version_id") is None:
        label, blob = node["transformed"]
        version = dict(version, **blob)
    mime = drive.record(node, req.user["user_id"], req.base_url)["mime"]
    if model.settings["download_redirect"]:
        token = model.new_id("dl")
        model.drive.redirects[token] = (version, etag, mime, label)
        return Response(307, b"", [("Location", "blobs/" + token)])
    return serve_blob(req, version, etag, mime, label)


def redirected_blob(req, model, token):
    found = model.drive.redirects.pop(token, None)
    if found is None:
        raise ApiError(404, "not_found", "адрес скачивания не действителен")
    return serve_blob(req, *found)


# -- uploads ------------------------------------------------------------

def _ranges_add(ranges, start, end):
    """Adds [start, end) to a sorted list of disjoint half-open ranges."""
    merged = []
    for r in sorted(ranges + [{"start": start, "end": end}], key=lambda r: r["start"]):
        if merged and r["start"] <= merged[-1]["end"]:
            merged[-1]["end"] = max(merged[-1]["end"], r["end"])
        else:
            merged.append(dict(r))
    return merged


def _upload_record(upload):
    return {"upload_id": upload["upload_id"], "block_size": upload["block_size"],
            "expires_at": upload["expires_at"], "parallel": upload["parallel"],
            "received": [dict(r) for r in upload["received"]]}


def open_upload(req, model):
    drive = model.drive
    body = body_object(req)
    size = body.get("size")
    if not isinstance(size, int) or size < 0:
        raise ApiError(400, "bad_request", "size: целое число байт")
    key = text_field(body, "client_upload_key")
    on_conflict = check_on_conflict(body.get("on_conflict"))
    node_id = text_field(body, "node_id", required=False)
    parent_id = text_field(body, "parent_id", required=False)
    name = text_field(body, "name", required=False)
    if node_id is not None:
        node = drive.node_for(req.user, node_id, write=True, kind="file")
        check_if_match(req, model, node)
    elif parent_id is not None and name is not None:
        drive.node_for(req.user, parent_id, write=True, kind="folder")
        check_name(name)
        drive.place_name(parent_id, name, on_conflict)  # a taken name with "fail" is refused now
    else:
        raise ApiError(400, "bad_request", "нужен node_id или parent_id с name")
    uploads = model.uploads
    # Only the uploads of the same key are looked at, not every upload made so far.
    same_key = model.upload_keys.setdefault((req.user["user_id"], key), [])
    for upload in (uploads[upload_id] for upload_id in same_key):
        # The same key resumes the upload: the client sends only what is missing.
        if upload["size"] == size and not upload["done"]:
            return json_response(_upload_record(upload))
    upload_id = model.new_id("upl")
    same_key.append(upload_id)
    path = model.data_path("uploads", upload_id)
    with open(path, "wb") as f:
        f.truncate(size)
    uploads[upload_id] = {
        "upload_id": upload_id, "key": key, "user_id": req.user["user_id"], "size": size, "path": path,
        "node_id": node_id, "parent_id": parent_id, "name": name, "on_conflict": on_conflict,
        "modified_at": _time_or_none(body.get("modified_at")),
        "block_size": model.settings["upload_block_size"], "parallel": model.settings["upload_parallel"],
        "expires_at": model.now_text(model.settings["upload_lifetime_s"]), "received": [], "done": False,
    }
    return json_response(_upload_record(uploads[upload_id]), 201)


def _time_or_none(text):
    try:
        return format_time(parse_time(text))
    except ValueError:
        return None


def _upload_for(req, model, upload_id):
    upload = model.uploads.get(upload_id)
    if upload is None or upload["user_id"] != req.user["user_id"] or upload["done"]:
        raise ApiError(404, "not_found", "загрузка не найдена: %s" % upload_id)
    return upload


def put_block(req, model, upload_id, offset):
    upload = _upload_for(req, model, upload_id)
    if not offset.isdigit():
        raise ApiError(400, "bad_request", "смещение блока: целое число")
    start = int(offset)
    data = req.body
    if start % upload["block_size"] or start + len(data) > upload["size"] or \
            (len(data) != upload["block_size"] and start + len(data) != upload["size"]):
        raise ApiError(400, "bad_block", "блок не на своём месте или не своей длины")
    crc = req.header("x-bm-crc32")
    if crc is None or crc.lower() != "%08x" % zlib.crc32(data):
        raise ApiError(422, "checksum_mismatch", "CRC-32 блока не совпала",
                       received=[dict(r) for r in upload["received"]])
    with open(upload["path"], "r+b") as f:
        f.seek(start)
        f.write(data)
    upload["received"] = _ranges_add(upload["received"], start, start + len(data))
    return json_response({"received": [dict(r) for r in upload["received"]]})


def complete_upload(req, model, upload_id):
    drive = model.drive
    upload = _upload_for(req, model, upload_id)
    digest = text_field(body_object(req), "sha256")
    if upload["size"] and upload["received"] != [{"start": 0, "end": upload["size"]}]:
        raise ApiError(409, "upload_incomplete", "получены не все блоки",
                       received=[dict(r) for r in upload["received"]])
    sha = hashlib.sha256()
    with open(upload["path"], "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            sha.update(chunk)
    if digest.lower() != sha.hexdigest():
        raise ApiError(422, "checksum_mismatch", "SHA-256 файла не совпала")
    user_id = req.user["user_id"]
    if upload["node_id"] is not None:
        node = drive.node_for(req.user, upload["node_id"], write=True, kind="file")
        node = drive.add_version(node, drive.blob_from_file(upload["path"]), user_id, upload["modified_at"])
    else:
        parent = drive.node_for(req.user, upload["parent_id"], write=True, kind="folder")
        node = drive.create_file(parent, upload["name"], user_id, drive.blob_from_file(upload["path"]),
                                 upload["on_conflict"], upload["modified_at"])
    upload["done"] = True
    if os.path.exists(upload["path"]):
        os.remove(upload["path"])
    return node_json(req, model, node)
