"""The tree of one server's storages: folders, files with their versions,
shortcuts, the trash, and the Node record the client reads.

A node keeps its place in the tree while it lies in the trash: the node put
into the trash carries `trashed_at`, and everything under it counts as
trashed with it.  Every change goes into the change feed and bumps the
node's revision, which is part of its ETag.  Contents are blob files under
the data folder; a blob never changes once written, so a copy or a restored
version shares it and a download can stream it outside the model's lock.
"""

import hashlib
import mimetypes
import shutil
import urllib.parse
import zlib

from wire import ApiError

WRITE_ROLES = ("owner", "co_owner", "editor")
CAPABILITIES = ("read", "download", "write", "create_children", "rename", "move", "delete", "share",
                "public_link", "offline", "create_shortcut")
ON_CONFLICT = (None, "fail", "rename", "new_version")
_MIME = mimetypes.MimeTypes()  # the built-in table only, the same on every machine


def check_name(name):
    if not isinstance(name, str) or not name or name in (".", "..") or "/" in name or "\x00" in name \
            or len(name.encode("utf-8")) > 255:
        raise ApiError(400, "invalid_name", "недопустимое имя: %r" % (name,))
    return name


def check_on_conflict(value):
    if value not in ON_CONFLICT:
        raise ApiError(400, "bad_request", "on_conflict: fail, rename или new_version")
    return value


def split_ext(name):
    stem, dot, ext = name.rpartition(".")
    if not dot or not stem:
        return name, ""
    return stem, "." + ext


def etag_matches(header, etag):
    """If-Match / If-None-Match: "*" or one of the listed tags (a weak W/ prefix ignored)."""
    if header is None:
        return False
    for item in header.split(","):
        item = item.strip()
        if item == "*" or item == etag or (item.startswith("W/") and item[2:] == etag):
            return True
    return False


class Drive:
    def __init__(self, model):
        self.model = model
        self.storages = {}  # id -> storage
        self.nodes = {}  # id -> node
        self.children = {}  # folder id -> [child ids], the trashed ones included
        # (folder id, name) -> ids of the nodes that were given that name in
        # that folder: every child that holds the name now is among them.
        self._named = {}
        self._trash_seq = 0
        self.redirects = {}  # one-time blob address -> the arguments of its serving

    # -- storages and blobs ---------------------------------------------
    def add_storage(self, owner_id, kind="personal", title="Мои файлы", members=(), quota_limit=None):
        storage_id = self.model.new_id("stor")
        root = self._new_node("folder", title, None, storage_id, owner_id)
        self.storages[storage_id] = {"id": storage_id, "kind": kind, "title": title, "root_id": root["id"],
                                     "owner": owner_id, "members": list(members), "quota_limit": quota_limit}
        return self.storages[storage_id]

    def storages_of(self, user_id):
        return [s for s in self.storages.values() if user_id == s["owner"] or user_id in s["members"]]

    def storage_record(self, storage, user_id):
        used = sum(n["versions"][-1]["size"] for n in self.nodes.values()
                   if n["storage_id"] == storage["id"] and n["versions"] and not self.in_trash(n))
        writable = user_id == storage["owner"] or user_id in storage["members"]
        return {"id": storage["id"], "kind": storage["kind"], "title": storage["title"],
                "root_id": storage["root_id"], "quota": {"used": used, "limit": storage["quota_limit"]},
                "can": {flag: writable or flag in ("read", "download", "offline") for flag in CAPABILITIES}}

    def blob_from_bytes(self, data):
        path = self.model.data_path("blobs", self.model.new_id("blob"))
        with open(path, "wb") as f:
            f.write(data)
        return self.blob_info(path)

    def blob_from_file(self, source):
        """Takes over a finished file (an upload) as a blob."""
        path = self.model.data_path("blobs", self.model.new_id("blob"))
        shutil.move(source, path)
        return self.blob_info(path)

    @staticmethod
    def blob_info(path):
        sha = hashlib.sha256()
        crc = 0
        size = 0
        with open(path, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                sha.update(chunk)
                crc = zlib.crc32(chunk, crc)
                size += len(chunk)
        return {"blob": path, "size": size, "sha256": sha.hexdigest(), "crc32": "%08x" % crc}

    # -- nodes ----------------------------------------------------------
    def _new_node(self, kind, name, parent_id, storage_id, owner_id):
        node_id = self.model.new_id("node")
        now = self.model.now_text()
        node = {"id": node_id, "type": kind, "name": name, "parent_id": parent_id, "storage_id": storage_id,
                "owner": owner_id, "created_at": now, "modified_at": now, "rev": 1, "trashed_at": None,
                "trash_seq": 0, "versions": [], "favorites": set(), "tags": [], "shortcut": None,
                "views": [], "locked_by": None}
        self.nodes[node_id] = node
        self.children[node_id] = [] if kind == "folder" else None
        if parent_id is not None:
            self.children[parent_id].append(node_id)
            self._file_name(node)
        return node

    def _file_name(self, node):
        self._named.setdefault((node["parent_id"], node["name"]), []).append(node["id"])

    def etag(self, node):
        return '"%s:%d"' % (node["id"], node["rev"])

    def touch(self, node):
        node["rev"] += 1
        node["modified_at"] = self.model.now_text()

    def in_trash(self, node):
        while node is not None:
            if node["trashed_at"] is not None:
                return True
            node = self.nodes.get(node["parent_id"]) if node["parent_id"] else None
        return False

    def ancestors(self, node):
        """The node and every folder above it, nearest first."""
        chain = []
        while node is not None:
            chain.append(node)
            node = self.nodes.get(node["parent_id"]) if node["parent_id"] else None
        return chain

    def path_of(self, node):
        names = [n["name"] for n in reversed(self.ancestors(node)[:-1])]
        return "/" + "/".join(names)

    def live_children(self, folder_id):
        items = [self.nodes[c] for c in self.children.get(folder_id) or [] if self.nodes[c]["trashed_at"] is None]
        items.sort(key=lambda n: (n["type"] != "folder", n["name"].casefold(), n["name"], n["id"]))
        return items

    def subtree(self, node):
        out = [node]
        for child_id in self.children.get(node["id"]) or []:
            out.extend(self.subtree(self.nodes[child_id]))
        return out

    def find_child(self, folder_id, name, exclude=None):
        """The first live child of the folder (in its children's order) with
        the name, other than `exclude`; None when there is none."""
        ids = self._named.get((folder_id, name))
        if not ids:
            return None
        holders = []  # the ids that still hold the name there, trashed or not
        for child_id in dict.fromkeys(ids):
            child = self.nodes.get(child_id)
            if child is not None and child["parent_id"] == folder_id and child["name"] == name:
                holders.append(child_id)
        self._named[(folder_id, name)] = holders
        found = [self.nodes[c] for c in holders
                 if self.nodes[c]["trashed_at"] is None and self.nodes[c] is not exclude]
        if len(found) > 1:
            order = self.children[folder_id]
            found.sort(key=lambda child: order.index(child["id"]))
        return found[0] if found else None

    def unique_name(self, folder_id, name):
        stem, ext = split_ext(name)
        n = 1
        while True:
            candidate = "%s (%d)%s" % (stem, n, ext)
            if self.find_child(folder_id, candidate) is None:
                return candidate
            n += 1

    def place_name(self, folder_id, name, on_conflict, moving=None):
        """(name to use, node to version instead) for a name in a folder."""
        check_name(name)
        existing = self.find_child(folder_id, name)
        if existing is None or existing is moving:
            return name, None
        if on_conflict in (None, "fail"):
            raise ApiError(409, "name_conflict", "имя уже занято: %s" % name, existing_id=existing["id"])
        if on_conflict == "rename":
            return self.unique_name(folder_id, name), None
        return name, existing

    # -- roles ----------------------------------------------------------
    def role(self, user_id, node):
        storage = self.storages[node["storage_id"]]
        if user_id == storage["owner"]:
            return "owner"
        if user_id in storage["members"]:
            return "editor"
        return self.model.sharing.role_for(user_id, self.ancestors(node))

    def node_for(self, user, node_id, write=False, trashed=False, kind=None):
        """The node a user may see, or the error the client gets."""
        node = self.nodes.get(node_id)
        if node is None or self.in_trash(node) != trashed or self.role(user["user_id"], node) is None:
            raise ApiError(404, "not_found", "узел не найден: %s" % node_id)
        if write and self.role(user["user_id"], node) not in WRITE_ROLES:
            raise ApiError(403, "forbidden", "нет прав на изменение")
        if kind is not None and node["type"] != kind:
            raise ApiError(400, "not_a_%s" % kind, "это не %s" % ("папка" if kind == "folder" else "файл"))
        return node

    def record(self, node, user_id, base):
        """The Node record as `user_id` sees it."""
        role = self.role(user_id, node)
        write = role in WRITE_ROLES
        is_file = node["type"] == "file"
        current = node["versions"][-1] if node["versions"] else None
        can = {flag: True for flag in CAPABILITIES}
        if not write:
            can.update({flag: False for flag in ("write", "create_children", "rename", "move", "delete",
                                                  "share", "public_link")})
        if is_file:
            can["create_children"] = False
        else:
            can["download"] = False
        if node["parent_id"] is None:
            can.update(rename=False, move=False, delete=False)
        owner = self.model.auth.users.get(node["owner"])
        rec = {
            "id": node["id"], "type": node["type"], "name": node["name"], "parent_id": node["parent_id"],
            "storage_id": node["storage_id"], "etag": self.etag(node),
            "size": current["size"] if current else (0 if is_file else None),
            "modified_at": node["modified_at"], "created_at": node["created_at"],
            "version_id": current["version_id"] if current else None,
            "sha256": current["sha256"] if current else None, "crc32": current["crc32"] if current else None,
            "mime": (_MIME.guess_type(node["name"])[0] or "application/octet-stream") if is_file else None,
            "owner": node["owner"], "locked_by": node["locked_by"], "labels": [], "can": can,
            "web_url": "%s/web/nodes/%s" % (base, urllib.parse.quote(node["id"], safe="")),
            "favorite": user_id in node["favorites"], "path": self.path_of(node),
            "owner_name": owner["display_name"] if owner else None,
            "tags": [self.model.social.tag_record(t) for t in node["tags"] if t in self.model.social.tags],
            "comments_count": self.model.social.comments_count(node["id"]),
            "views_count": len(node["views"]),
        }
        if is_file:
            rec["versions_count"] = len(node["versions"])
        else:
            # Items the user cannot see count too (a control sets how many).
            rec["children_count"] = len(self.live_children(node["id"])) + node.get("hidden_children", 0)
        if node["shortcut"]:
            target = self.nodes.get(node["shortcut"])
            rec["shortcut"] = {"target_id": node["shortcut"], "target_type": target["type"] if target else None}
        if node["trashed_at"] is not None:
            rec["trashed_at"] = node["trashed_at"]
        return rec

    # -- changes --------------------------------------------------------
    def create_folder(self, parent, name, user_id, on_conflict=None):
        name, existing = self.place_name(parent["id"], name, on_conflict)
        if existing is not None:
            if existing["type"] == "folder":
                return existing  # asking for a folder that is there gives it back
            raise ApiError(409, "name_conflict", "имя занято файлом: %s" % name, existing_id=existing["id"])
        node = self._new_node("folder", name, parent["id"], parent["storage_id"], user_id)
        self.touch(parent)
        self.model.feed.append("created", node)
        return node

    def create_file(self, parent, name, user_id, blob, on_conflict=None, modified_at=None):
        name, existing = self.place_name(parent["id"], name, on_conflict)
        if existing is not None:
            if existing["type"] != "file" or existing["shortcut"]:
                raise ApiError(409, "name_conflict", "имя занято папкой: %s" % name, existing_id=existing["id"])
            return self.add_version(existing, blob, user_id, modified_at)
        node = self._new_node("file", name, parent["id"], parent["storage_id"], user_id)
        self._append_version(node, blob, user_id)
        if modified_at:
            node["modified_at"] = modified_at
        self.touch(parent)
        self.model.feed.append("created", node)
        return node

    def _append_version(self, node, blob, user_id):
        version = dict(blob)
        version.update({"version_id": self.model.new_id("ver"), "number": len(node["versions"]) + 1,
                        "created_at": self.model.now_text(), "author": user_id, "title": None})
        node["versions"].append(version)
        return version

    def add_version(self, node, blob, user_id, modified_at=None):
        self._append_version(node, blob, user_id)
        self.touch(node)
        if modified_at:
            node["modified_at"] = modified_at
        self.model.feed.append("updated", node)
        return node

    def version_record(self, node, version):
        author = self.model.auth.users.get(version["author"])
        return {"version_id": version["version_id"], "number": version["number"], "size": version["size"],
                "created_at": version["created_at"], "author": version["author"],
                "author_name": author["display_name"] if author else None, "title": version["title"],
                "sha256": version["sha256"], "is_current": version is node["versions"][-1]}

    def find_version(self, node, version_id):
        for version in node["versions"]:
            if version["version_id"] == version_id:
                return version
        raise ApiError(404, "not_found", "версия не найдена: %s" % version_id)

    def update(self, node, user_id, name=None, parent=None, on_conflict=None):
        """Rename and/or move; a name taken with new_version makes this
        file a new version of the file that has the name."""
        if node["parent_id"] is None:
            raise ApiError(400, "bad_request", "корень хранилища не переименовать и не переместить")
        target = parent if parent is not None else self.nodes[node["parent_id"]]
        if parent is not None:
            if parent["type"] != "folder":
                raise ApiError(400, "not_a_folder", "цель перемещения не папка")
            if parent["storage_id"] != node["storage_id"]:
                raise ApiError(400, "cross_storage", "перемещение между хранилищами не поддерживается")
            if any(a is node for a in self.ancestors(parent)):
                raise ApiError(400, "bad_request", "папку нельзя переместить в саму себя")
        new_name, existing = self.place_name(target["id"], name if name is not None else node["name"],
                                             on_conflict, moving=node)
        if existing is not None:
            if existing["type"] != "file" or node["type"] != "file":
                raise ApiError(409, "name_conflict", "имя уже занято: %s" % new_name, existing_id=existing["id"])
            blob = {k: node["versions"][-1][k] for k in ("blob", "size", "sha256", "crc32")}
            self.add_version(existing, blob, user_id)
            self.trash(node)
            return existing
        old_parent = node["parent_id"]
        renamed = new_name != node["name"]
        moved = target["id"] != old_parent
        if moved:
            self.children[old_parent].remove(node["id"])
            self.children[target["id"]].append(node["id"])
            node["parent_id"] = target["id"]
            self.touch(self.nodes[old_parent])
            self.touch(target)
        node["name"] = new_name
        if renamed or moved:
            self._file_name(node)
            self.touch(node)
        if moved:
            self.model.feed.append("moved", node, old_parent_id=old_parent)
        elif renamed:
            self.model.feed.append("renamed", node)
        return node

    def trash(self, node):
        if node["parent_id"] is None:
            raise ApiError(400, "bad_request", "корень хранилища не удалить")
        self._trash_seq += 1
        node["trashed_at"] = self.model.now_text()
        node["trash_seq"] = self._trash_seq
        self.touch(node)
        self.touch(self.nodes[node["parent_id"]])
        self.model.feed.append("deleted", node)

    def restore(self, node, user_id):
        """Back to its folder; to the storage's root when that folder is gone,
        under a new name when its name was taken meanwhile."""
        parent = self.nodes.get(node["parent_id"])
        node["trashed_at"] = None
        if parent is None or self.in_trash(parent):
            root = self.nodes[self.storages[node["storage_id"]]["root_id"]]
            siblings = self.children.get(node["parent_id"])
            if siblings and node["id"] in siblings:
                siblings.remove(node["id"])
            self.children[root["id"]].append(node["id"])
            node["parent_id"] = root["id"]
            parent = root
            self._file_name(node)
        if self.find_child(parent["id"], node["name"], exclude=node) is not None:
            node["name"] = self.unique_name(parent["id"], node["name"])
            self._file_name(node)
        self.touch(node)
        self.touch(parent)
        self.model.feed.append("restored", node)
        return node

    def delete_forever(self, node):
        for item in self.subtree(node):
            self.nodes.pop(item["id"], None)
            self.children.pop(item["id"], None)
        siblings = self.children.get(node["parent_id"])
        if siblings is not None and node["id"] in siblings:
            siblings.remove(node["id"])

    def trash_items(self, user_id):
        items = [n for n in self.nodes.values()
                 if n["trashed_at"] is not None and self.role(user_id, n) in WRITE_ROLES]
        items.sort(key=lambda n: -n["trash_seq"])
        return items

    def copy(self, node, parent, user_id, name=None, on_conflict=None):
        new_name, existing = self.place_name(parent["id"], name if name is not None else node["name"],
                                             on_conflict)
        if any(a is node for a in self.ancestors(parent)):
            raise ApiError(400, "bad_request", "папку нельзя скопировать в саму себя")
        if existing is not None:
            if existing["type"] != "file" or node["type"] != "file":
                raise ApiError(409, "name_conflict", "имя уже занято: %s" % new_name, existing_id=existing["id"])
            blob = {k: node["versions"][-1][k] for k in ("blob", "size", "sha256", "crc32")}
            return self.add_version(existing, blob, user_id)
        return self._copy_into(node, parent, new_name, user_id)

    def _copy_into(self, node, parent, name, user_id):
        if node["type"] == "folder":
            copy = self._new_node("folder", name, parent["id"], parent["storage_id"], user_id)
            self.model.feed.append("created", copy)
            for child in self.live_children(node["id"]):
                self._copy_into(child, copy, child["name"], user_id)
        else:
            copy = self._new_node("file", name, parent["id"], parent["storage_id"], user_id)
            copy["shortcut"] = node["shortcut"]
            if node["versions"]:
                self._append_version(copy, {k: node["versions"][-1][k] for k in ("blob", "size", "sha256", "crc32")},
                                     user_id)
            self.model.feed.append("created", copy)
        self.touch(parent)
        return copy

    def shortcut(self, target, parent, user_id, name=None, on_conflict=None):
        new_name, existing = self.place_name(parent["id"], name if name is not None else target["name"],
                                             on_conflict)
        if existing is not None:
            raise ApiError(409, "name_conflict", "имя уже занято: %s" % new_name, existing_id=existing["id"])
        node = self._new_node("file", new_name, parent["id"], parent["storage_id"], user_id)
        node["type"] = target["type"]
        node["shortcut"] = target["id"]
        self.children[node["id"]] = None
        self.touch(parent)
        self.model.feed.append("created", node)
        return node
