"""Server information, the account's storages and usage, the organisation
policy, and the images the client fetches: the organisation's icon and the
users' photos."""

import hashlib
import struct
import zlib

import nodes
from drive import CAPABILITIES, etag_matches
from wire import ApiError, Response, fill_addresses, json_response


def server_info(req, model):
    return json_response(fill_addresses(model.server_info, req.base_url))


def storages(req, model):
    drive = model.drive
    user_id = req.user["user_id"]
    items = [drive.storage_record(s, user_id) for s in drive.storages_of(user_id)]
    if nodes.shared_nodes(model, user_id):
        # What others shared with the user, as one storage whose root lists it.
        items.append({"id": "shared-" + user_id, "kind": "shared_with_me", "title": "Доступные мне",
                      "root_id": nodes.SHARED_ROOT + user_id, "quota": None,
                      "can": {flag: flag in ("read", "offline") for flag in CAPABILITIES}})
    items, cursor = model.page(req, items)
    return json_response({"items": items, "next_cursor": cursor})


def usage(req, model):
    drive = model.drive
    user_id = req.user["user_id"]
    records = [drive.storage_record(s, user_id) for s in drive.storages_of(user_id)
               if s["owner"] == user_id]
    used = sum(r["quota"]["used"] for r in records)
    limits = [r["quota"]["limit"] for r in records if r["quota"]["limit"] is not None]
    return json_response({"used": used, "limit": sum(limits) if limits else None,
                          "storages": [{"id": r["id"], "used": r["quota"]["used"], "limit": r["quota"]["limit"]}
                                       for r in records]})


def policy(req, model):
    return json_response(model.policy)


# -- images: the organisation's icon and the users' photos ----------------

def tiny_png(rgb):
    """A 1x1 PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\x00" + bytes(rgb))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def _image(req, data):
    etag = '"img-%s"' % hashlib.sha256(data).hexdigest()[:16]
    if etag_matches(req.header("if-none-match"), etag):
        return Response(304, b"", [("ETag", etag)])
    return Response(200, data, [("ETag", etag)], "image/png" if data.startswith(b"\x89PNG") else
                    "application/octet-stream")


def branding_icon(req, model):
    return _image(req, model.images["icon"])


def avatar(req, model, user_id):
    data = model.images["avatars"].get(user_id)
    if data is None:
        raise ApiError(404, "not_found", "нет фото")
    return _image(req, data)
