"""Node and folder calls: reading, listing, creating, renaming and moving,
deleting into the trash, shortcuts, copies, versions, favourites, places,
search and the read-only views of a node."""

import urllib.parse

from drive import CAPABILITIES, check_on_conflict, etag_matches
from wire import ApiError, body_object, json_response, no_content, text_field

API = "/api/client/v1"
# (kind, title, list id under places/); the personal place opens its root instead of a list.
PLACES = (
    ("personal", "Мой диск", None),
    ("shared_with_me", "Доступные мне", "shared"),
    ("teams", "Мои команды", "teams"),
    ("outgoing_shares", "Предоставленные мной", "outgoing"),
    ("public_links", "Мои публичные ссылки", "links"),
    ("recent", "Недавние", "recent"),
    ("favorites", "Избранное", "favorites"),
    ("shortcuts", "Ярлыки", "shortcuts"),
    ("trash", "Корзина", None),
    ("external", "Внешние хранилища", None),
)


def node_json(req, model, node, status=200):
    return json_response(model.drive.record(node, req.user["user_id"], req.base_url), status)


def page_json(req, model, nodes, fixed=None):
    items, cursor = model.page(req, nodes, fixed)
    user_id = req.user["user_id"]
    return json_response({"items": [model.drive.record(n, user_id, req.base_url) for n in items],
                          "next_cursor": cursor})


def check_if_match(req, model, node):
    """A stale If-Match answers 412 with the node's current etag."""
    header = req.header("if-match")
    current = model.drive.etag(node)
    if header is not None and not etag_matches(header, current):
        raise ApiError(412, "precondition_failed", "узел изменился с тех пор, как его прочли", etag=current)


def _target(req, model, body, write=True):
    parent_id = text_field(body, "parent_id")
    return model.drive.node_for(req.user, parent_id, write=write, kind="folder")


SHARED_ROOT = "shared-root-"  # the folder of the "shared with me" storage, one per user


def shared_root_record(req, model):
    user_id = req.user["user_id"]
    now = model.now_text()
    can = {flag: flag in ("read", "offline") for flag in CAPABILITIES}
    return {"id": SHARED_ROOT + user_id, "type": "folder", "name": "Доступные мне", "parent_id": None,
            "storage_id": "shared-" + user_id, "etag": '"%s%s:%d"' % (SHARED_ROOT, user_id, len(shared_nodes(model, user_id))),
            "size": None, "modified_at": now, "created_at": now, "version_id": None, "sha256": None,
            "crc32": None, "mime": None, "owner": user_id, "locked_by": None, "labels": [], "can": can,
            "web_url": "%s/web/shared" % req.base_url, "path": "/",
            "children_count": len(shared_nodes(model, user_id))}


def shared_nodes(model, user_id):
    """The nodes shared with a user, each once, in the order they were shared."""
    drive = model.drive
    seen, nodes = set(), []
    for share in model.sharing.shares_for(user_id):
        node = drive.nodes.get(share["node_id"])
        if node is not None and node["id"] not in seen and not drive.in_trash(node):
            seen.add(node["id"])
            nodes.append(node)
    return nodes


def get_node(req, model, node_id):
    if node_id == SHARED_ROOT + req.user["user_id"]:
        return json_response(shared_root_record(req, model))
    return node_json(req, model, model.drive.node_for(req.user, node_id))


def list_children(req, model, node_id):
    if node_id == SHARED_ROOT + req.user["user_id"]:
        return page_json(req, model, shared_nodes(model, req.user["user_id"]))
    folder = model.drive.node_for(req.user, node_id, kind="folder")
    return page_json(req, model, model.drive.live_children(folder["id"]))


def create_folder(req, model):
    body = body_object(req)
    parent = _target(req, model, body)
    name = text_field(body, "name", allow_empty=True)
    node = model.drive.create_folder(parent, name, req.user["user_id"], check_on_conflict(body.get("on_conflict")))
    return node_json(req, model, node, 201)


def update_node(req, model, node_id):
    drive = model.drive
    node = drive.node_for(req.user, node_id, write=True)
    check_if_match(req, model, node)
    body = body_object(req)
    name = text_field(body, "name", required=False, allow_empty=True)
    parent = _target(req, model, body) if body.get("parent_id") is not None else None
    node = drive.update(node, req.user["user_id"], name, parent, check_on_conflict(body.get("on_conflict")))
    return node_json(req, model, node)


def delete_node(req, model, node_id):
    node = model.drive.node_for(req.user, node_id, write=True)
    check_if_match(req, model, node)
    model.drive.trash(node)
    return no_content()


def create_shortcut(req, model, node_id):
    target = model.drive.node_for(req.user, node_id)
    body = body_object(req)
    parent = _target(req, model, body)
    node = model.drive.shortcut(target, parent, req.user["user_id"], text_field(body, "name", required=False),
                                check_on_conflict(body.get("on_conflict")))
    return node_json(req, model, node, 201)


def copy_node(req, model, node_id):
    source = model.drive.node_for(req.user, node_id)
    body = body_object(req)
    parent = _target(req, model, body)
    node = model.drive.copy(source, parent, req.user["user_id"], text_field(body, "name", required=False),
                            check_on_conflict(body.get("on_conflict")))
    return node_json(req, model, node, 201)


def versions(req, model, node_id):
    drive = model.drive
    node = drive.node_for(req.user, node_id, kind="file")
    records = [drive.version_record(node, v) for v in reversed(node["versions"])]
    items, cursor = model.page(req, records)
    return json_response({"items": items, "next_cursor": cursor})


def restore_version(req, model, node_id, version_id):
    drive = model.drive
    node = drive.node_for(req.user, node_id, write=True, kind="file")
    check_if_match(req, model, node)
    body_object(req, required=False)
    version = drive.find_version(node, version_id)
    blob = {k: version[k] for k in ("blob", "size", "sha256", "crc32")}
    return node_json(req, model, drive.add_version(node, blob, req.user["user_id"]))


# -- trash -------------------------------------------------------------

def trash(req, model):
    return page_json(req, model, model.drive.trash_items(req.user["user_id"]))


def empty_trash(req, model):
    items = model.drive.trash_items(req.user["user_id"])
    for node in items:
        model.drive.delete_forever(node)
    return json_response({"deleted": len(items)})


def _trashed(req, model, node_id):
    node = model.drive.nodes.get(node_id)
    if node is None or node["trashed_at"] is None or node not in model.drive.trash_items(req.user["user_id"]):
        raise ApiError(404, "not_found", "в корзине нет: %s" % node_id)
    return node


def delete_forever(req, model, node_id):
    model.drive.delete_forever(_trashed(req, model, node_id))
    return no_content()


def restore_from_trash(req, model, node_id):
    node = _trashed(req, model, node_id)
    body_object(req, required=False)
    return node_json(req, model, model.drive.restore(node, req.user["user_id"]))


# -- favourites, places, search ----------------------------------------

def set_favorite(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    if req.method == "PUT":
        node["favorites"].add(req.user["user_id"])
    else:
        node["favorites"].discard(req.user["user_id"])
    return no_content()


def places(req, model):
    user_id = req.user["user_id"]
    personal = [st for st in model.drive.storages_of(user_id) if st["kind"] == "personal" and st["owner"] == user_id]
    items = []
    for kind, title, list_id in PLACES:
        item = {"kind": kind, "title": title}
        if list_id:
            item["list"] = "%s/places/%s" % (API, list_id)
        elif kind == "trash":
            item["list"] = API + "/trash"
        if kind == "personal" and personal:
            item["root_id"] = personal[0]["root_id"]
        items.append(item)
    return json_response({"items": items})


def _visible_nodes(model, user_id):
    drive = model.drive
    return [n for n in drive.nodes.values()
            if n["parent_id"] is not None and not drive.in_trash(n) and drive.role(user_id, n) is not None]


def _by_name(nodes):
    return sorted(nodes, key=lambda n: (n["name"].casefold(), n["name"], n["id"]))


def place_items(req, model, place_id):
    drive = model.drive
    user_id = req.user["user_id"]
    visible = _visible_nodes(model, user_id)
    if place_id == "recent":
        nodes = sorted((n for n in visible if n["type"] == "file"), key=lambda n: (n["modified_at"], n["id"]),
                       reverse=True)
    elif place_id == "favorites":
        nodes = _by_name(n for n in visible if user_id in n["favorites"])
    elif place_id == "shortcuts":
        nodes = _by_name(n for n in visible if n["shortcut"])
    elif place_id == "shared":
        nodes = shared_nodes(model, user_id)
    elif place_id == "outgoing":
        ids = {s["node_id"] for s in model.sharing.shares.values() if s["created_by"] == user_id}
        nodes = _by_name(n for n in visible if n["id"] in ids)
    elif place_id == "links":
        ids = {lk["node_id"] for lk in model.sharing.links.values() if lk["created_by"] == user_id}
        nodes = _by_name(n for n in visible if n["id"] in ids)
    elif place_id == "teams":
        nodes = [drive.nodes[st["root_id"]] for st in drive.storages_of(user_id) if st["kind"] == "team"]
    else:
        raise ApiError(404, "not_found", "нет такого места: %s" % place_id)
    return page_json(req, model, nodes)


def search(req, model):
    q = req.arg("q")
    if q is None:
        raise ApiError(400, "bad_request", "нужен параметр q")
    storage_id = req.arg("storage_id")
    user_id = req.user["user_id"]
    needle = q.casefold()
    nodes = [n for n in _visible_nodes(model, user_id)
             if needle in n["name"].casefold() and (storage_id is None or n["storage_id"] == storage_id)]
    nodes.sort(key=lambda n: (n["name"].casefold(), n["id"]))
    return page_json(req, model, nodes)


# -- read-only views of a node -----------------------------------------

def node_views(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    items = [dict(model.auth.person(v["user_id"]), viewed_at=v["at"]) for v in reversed(node["views"])]
    return json_response({"items": items, "total": len(items)})


def node_events(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    events = [dict(e["change"], node=None) for e in reversed(model.feed.entries)
              if e["change"]["node_id"] == node["id"]]
    items, cursor = model.page(req, events)
    return json_response({"items": items, "next_cursor": cursor})


def access_summary(req, model, node_id):
    drive = model.drive
    node = drive.node_for(req.user, node_id)
    chain = drive.ancestors(node)
    storage = drive.storages[node["storage_id"]]
    return json_response({
        "node_id": node["id"],
        "owner": model.auth.person(node["owner"]),
        "members": [model.auth.person(u) for u in [storage["owner"]] + storage["members"]],
        "shares": [model.sharing.share_record(s, req.base_url) for s in model.sharing.shares_on(chain)],
        "links": len([lk for lk in model.sharing.links.values() if lk["node_id"] == node["id"]]),
        "ldap_shares": [model.sharing.ldap_record(s) for s in model.sharing.ldap_shares.values()
                        if s["node_id"] in {n["id"] for n in chain}],
        "web_url": "%s/web/nodes/%s/access" % (req.base_url, urllib.parse.quote(node["id"], safe="")),
    })
