"""Seeding a scenario: users, storages with folder trees and files, groups,
departments, counterparties, tags and an external storage.

    {"users": [{"login", "password", "display_name", "email", "tenant", "mfa",
                "mfa_code", "department", "photo": file contents}],            default: one user "user"
     "storages": [{"owner": login, "kind", "title", "members": [login],
                   "quota_limit", "folders": ["a", "a/b"],
                   "files": {"a/x.txt": "text" | {"base64": ...} | {"size": N}
                             | {"versions": ["old", "new"]}},
                   "children": {"path": "big", "count": 1250, "kind": "file"}}],
                                                        default: one personal storage per user
     "folders", "files", "children": the same keys for the first storage,
     "groups": [{"name", "members": [login]}], "ldap_groups": [...],
     "departments": [{"path", "title"}],
     "counterparties": [{"name", "inn", "representatives": [{"display_name", "email"}]}],
     "tags": [{"name", "color"}], "external": [{"title", "files": {"/a.txt": "text"}}]}

The answer names what was made: users by login, storages in order (id,
title, owner, root_id), nodes by path ("/" the root) for the first storage
and by "<storage title>:<path>" for the others.
"""

import base64

from wire import ApiError

DEFAULT_USER = {"login": "user", "password": "password", "display_name": "Тестовый пользователь"}


def content(entry):
    if isinstance(entry, str):
        return entry.encode("utf-8")
    if isinstance(entry, dict) and "base64" in entry:
        return base64.b64decode(entry["base64"])
    if isinstance(entry, dict) and "size" in entry:
        # A fixed pattern, so a test can compute any byte of it.
        size = entry["size"]
        pattern = bytes(range(251))
        return (pattern * (size // 251 + 1))[:size]
    raise ApiError(400, "bad_request", "содержимое файла: текст, {base64} или {size}")


def _folder(model, storage, path, owner_id):
    drive = model.drive
    node = drive.nodes[storage["root_id"]]
    for part in [p for p in path.split("/") if p]:
        child = drive.find_child(node["id"], part)
        node = child if child is not None else drive.create_folder(node, part, owner_id)
    return node


def _tree(model, storage, entry, owner_id, made, prefix):
    drive = model.drive
    for path in entry.get("folders", []):
        made[prefix + path] = _folder(model, storage, path, owner_id)["id"]
    for path, body in entry.get("files", {}).items():
        folder_path, _, name = path.rpartition("/")
        folder = _folder(model, storage, folder_path, owner_id)
        versions = body["versions"] if isinstance(body, dict) and "versions" in body else [body]
        node = None
        for version in versions:
            blob = drive.blob_from_bytes(content(version))
            node = drive.create_file(folder, name, owner_id, blob, "new_version")
        made[prefix + path] = node["id"]
    many = entry.get("children")
    if many:
        folder = _folder(model, storage, many.get("path", ""), owner_id)
        made[prefix + many.get("path", "")] = folder["id"]
        width = len(str(many["count"]))
        for i in range(many["count"]):
            name = "%s%0*d" % (many.get("prefix", "item-"), width, i + 1)
            if many.get("kind", "file") == "folder":
                drive.create_folder(folder, name, owner_id)
            else:
                drive.create_file(folder, name + ".txt", owner_id, drive.blob_from_bytes(name.encode()))


def seed(model, scenario):
    """Resets the model to the scenario; answers the ids of what it made."""
    if not isinstance(scenario, dict):
        raise ApiError(400, "bad_request", "сценарий: объект")
    model.reset(seed_default=False)
    auth, drive, directory = model.auth, model.drive, model.directory
    answer = {"users": {}, "storages": [], "nodes": {}, "groups": {}, "tags": {}, "external": {}}
    for entry in scenario.get("users") or [DEFAULT_USER]:
        user = auth.add_user(entry["login"], entry.get("password", "password"), entry.get("display_name"),
                             entry.get("email"), entry.get("tenant"), entry.get("mfa", False),
                             entry.get("mfa_code", "123456"), entry.get("department"))
        if entry.get("photo"):
            model.images["avatars"][user["user_id"]] = content(entry["photo"])
        answer["users"][user["login"]] = user["user_id"]
        if user["department"]:
            directory.add_department(user["department"])
    ids = answer["users"]
    storages = scenario.get("storages")
    if storages is None:
        storages = [{"owner": login} for login in ids]
    top = {k: scenario[k] for k in ("folders", "files", "children") if k in scenario}
    for n, entry in enumerate(storages):
        owner = ids.get(entry.get("owner")) or next(iter(ids.values()))
        storage = drive.add_storage(owner, entry.get("kind", "personal"), entry.get("title", "Мои файлы"),
                                    [ids[m] for m in entry.get("members", [])], entry.get("quota_limit"))
        answer["storages"].append({"id": storage["id"], "title": storage["title"], "owner": owner,
                                   "root_id": storage["root_id"]})
        tree = dict(entry)
        if n == 0:
            tree.update(top)
            answer["nodes"]["/"] = storage["root_id"]
            _tree(model, storage, tree, owner, answer["nodes"], "")
        else:
            _tree(model, storage, tree, owner, answer["nodes"], storage["title"] + ":")
    for key, ldap in (("groups", False), ("ldap_groups", True)):
        for entry in scenario.get(key, []):
            group = directory.add_group(entry["name"], [ids[m] for m in entry.get("members", [])], ldap, entry.get("dn"))
            answer["groups"][entry["name"]] = group["id"]
    for entry in scenario.get("departments", []):
        directory.add_department(entry["path"], entry.get("title"))
    for entry in scenario.get("counterparties", []):
        cp = directory.add_counterparty(entry["name"], entry.get("inn"), entry.get("representatives", []))
        answer["groups"][entry["name"]] = cp["id"]
    for entry in scenario.get("tags", []):
        answer["tags"][entry["name"]] = model.social.add_tag(entry["name"], entry.get("color"))["id"]
    for entry in scenario.get("external") or [{"title": "Внешнее хранилище"}]:
        conn = model.external.add_connection(entry.get("title", "Внешнее хранилище"), entry.get("kind", "webdav"))
        answer["external"][conn["title"]] = conn["id"]
        for path, body in entry.get("files", {}).items():
            path = "/" + path.strip("/")
            parts = path.split("/")[1:-1]
            for i in range(len(parts)):
                conn["items"].setdefault("/" + "/".join(parts[:i + 1]),
                                         {"type": "folder", "modified_at": model.now_text()})
            model.external.put_file(conn, path, content(body))
    # What seeding wrote is the starting point, not news for the client.
    model.feed.trim()
    model.feed.trimmed = 0
    return answer
