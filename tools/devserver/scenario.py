"""Seeding a scenario: users, storages with folder trees and files, groups,
departments, counterparties, tags and an external storage.

    {"users": [{"login", "password", "display_name", "email", "tenant", "mfa",
                "mfa_code", "department"}],            default: one user "user"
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


def content(spec):
    if isinstance(spec, str):
        return spec.encode("utf-8")
    if isinstance(spec, dict) and "base64" in spec:
        return base64.b64decode(spec["base64"])
    if isinstance(spec, dict) and "size" in spec:
        # A fixed pattern, so a test can compute any byte of it.
        size = spec["size"]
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


def _tree(model, storage, spec, owner_id, made, prefix):
    drive = model.drive
    for path in spec.get("folders", []):
        made[prefix + path] = _folder(model, storage, path, owner_id)["id"]
    for path, body in spec.get("files", {}).items():
        folder_path, _, name = path.rpartition("/")
        folder = _folder(model, storage, folder_path, owner_id)
        versions = body["versions"] if isinstance(body, dict) and "versions" in body else [body]
        node = None
        for version in versions:
            blob = drive.blob_from_bytes(content(version))
            node = drive.create_file(folder, name, owner_id, blob, "new_version")
        made[prefix + path] = node["id"]
    many = spec.get("children")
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
    for spec in scenario.get("users") or [DEFAULT_USER]:
        user = auth.add_user(spec["login"], spec.get("password", "password"), spec.get("display_name"),
                             spec.get("email"), spec.get("tenant"), spec.get("mfa", False),
                             spec.get("mfa_code", "123456"), spec.get("department"), spec.get("avatar_url"))
        answer["users"][user["login"]] = user["user_id"]
        if user["department"]:
            directory.add_department(user["department"])
    ids = answer["users"]
    storages = scenario.get("storages")
    if storages is None:
        storages = [{"owner": login} for login in ids]
    top = {k: scenario[k] for k in ("folders", "files", "children") if k in scenario}
    for n, spec in enumerate(storages):
        owner = ids.get(spec.get("owner")) or next(iter(ids.values()))
        storage = drive.add_storage(owner, spec.get("kind", "personal"), spec.get("title", "Мои файлы"),
                                    [ids[m] for m in spec.get("members", [])], spec.get("quota_limit"))
        answer["storages"].append({"id": storage["id"], "title": storage["title"], "owner": owner,
                                   "root_id": storage["root_id"]})
        tree = dict(spec)
        if n == 0:
            tree.update(top)
            answer["nodes"]["/"] = storage["root_id"]
            _tree(model, storage, tree, owner, answer["nodes"], "")
        else:
            _tree(model, storage, tree, owner, answer["nodes"], storage["title"] + ":")
    for key, ldap in (("groups", False), ("ldap_groups", True)):
        for spec in scenario.get(key, []):
            group = directory.add_group(spec["name"], [ids[m] for m in spec.get("members", [])], ldap, spec.get("dn"))
            answer["groups"][spec["name"]] = group["id"]
    for spec in scenario.get("departments", []):
        directory.add_department(spec["path"], spec.get("title"))
    for spec in scenario.get("counterparties", []):
        cp = directory.add_counterparty(spec["name"], spec.get("inn"), spec.get("representatives", []))
        answer["groups"][spec["name"]] = cp["id"]
    for spec in scenario.get("tags", []):
        answer["tags"][spec["name"]] = model.social.add_tag(spec["name"], spec.get("color"))["id"]
    for spec in scenario.get("external") or [{"title": "Внешнее хранилище"}]:
        conn = model.external.add_connection(spec.get("title", "Внешнее хранилище"), spec.get("kind", "webdav"))
        answer["external"][conn["title"]] = conn["id"]
        for path, body in spec.get("files", {}).items():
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
