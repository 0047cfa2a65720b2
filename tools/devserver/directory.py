"""The organisation's directory: people, groups, departments,
counterparties with their representatives, directory (LDAP) groups, and the
shares of nodes with directory groups."""

from wire import ApiError, json_response, no_content


class DirectoryState:
    def __init__(self, model):
        self.model = model
        self.groups = {}  # group id -> {id, name, members}
        self.ldap_groups = {}  # group id -> {id, name, dn, members}
        self.departments = {}  # path -> {path, title}
        self.counterparties = {}  # id -> {id, name, inn, representatives: [person]}

    def add_group(self, name, members=(), ldap=False, dn=None):
        group_id = self.model.new_id("lgrp" if ldap else "grp")
        group = {"id": group_id, "name": name, "members": list(members)}
        if ldap:
            group["dn"] = dn or "cn=%s,ou=groups,dc=example,dc=test" % name
            self.ldap_groups[group_id] = group
        else:
            self.groups[group_id] = group
        return group

    def add_department(self, path, title=None):
        self.departments[path] = {"path": path, "title": title or path.rstrip("/").rpartition("/")[2] or path}

    def add_counterparty(self, name, inn=None, representatives=()):
        cp_id = self.model.new_id("cp")
        reps = [{"id": self.model.new_id("rep"), "display_name": r.get("display_name"), "email": r.get("email")}
                for r in representatives]
        self.counterparties[cp_id] = {"id": cp_id, "name": name, "inn": inn, "representatives": reps}
        return self.counterparties[cp_id]

    def members_of(self, group_id):
        group = self.groups.get(group_id) or self.ldap_groups.get(group_id)
        return group["members"] if group else []

    def users_behind(self, recipient_id):
        if recipient_id in self.model.auth.users:
            return [recipient_id]
        return list(self.members_of(recipient_id))

    def user_entry(self, user):
        return {"kind": "user", "id": user["user_id"], "login": user["login"],
                "display_name": user["display_name"], "name": user["display_name"], "email": user["email"],
                "department": user["department"]}

    def group_entry(self, group, kind="group"):
        entry = {"kind": kind, "id": group["id"], "name": group["name"], "members_count": len(group["members"])}
        if "dn" in group:
            entry["dn"] = group["dn"]
        return entry

    def describe(self, recipient_id):
        """The recipient record of a share, or None for an unknown id."""
        user = self.model.auth.users.get(recipient_id)
        if user is not None:
            return self.user_entry(user)
        if recipient_id in self.groups:
            return self.group_entry(self.groups[recipient_id])
        if recipient_id in self.ldap_groups:
            return self.group_entry(self.ldap_groups[recipient_id], "ldap_group")
        if recipient_id in self.counterparties:
            cp = self.counterparties[recipient_id]
            return {"kind": "counterparty", "id": cp["id"], "name": cp["name"]}
        return None


def _matches(q, *texts):
    if not q:
        return True
    needle = q.casefold()
    return any(needle in (t or "").casefold() for t in texts)


def _limit(req, default):
    text = req.arg("limit")
    return int(text) if text is not None and text.isdigit() else default


def directory_search(req, model):
    state = model.directory
    q, kind = req.arg("q"), req.arg("kind")
    items = []
    if kind in (None, "user"):
        items += [state.user_entry(u) for u in model.auth.users.values()
                  if _matches(q, u["login"], u["display_name"], u["email"])]
    if kind in (None, "group"):
        items += [state.group_entry(g) for g in state.groups.values() if _matches(q, g["name"])]
    return json_response({"items": items})


def departments(req, model):
    users = model.auth.users.values()
    items = [dict(d, members_count=len([u for u in users if u["department"] == d["path"]]))
             for d in sorted(model.directory.departments.values(), key=lambda d: d["path"])]
    return json_response({"items": items})


def department_members(req, model):
    path = req.arg("path")
    if path is None:
        raise ApiError(400, "bad_request", "нужен параметр path")
    if path not in model.directory.departments:
        raise ApiError(404, "not_found", "нет такого отдела: %s" % path)
    members = [model.directory.user_entry(u) for u in model.auth.users.values() if u["department"] == path]
    items, cursor = model.page(req, members, fixed=50)
    return json_response({"items": items, "next_cursor": cursor})


def counterparties(req, model):
    q = req.arg("q") or ""
    offset = req.arg("offset") or "0"
    if not offset.isdigit():
        raise ApiError(400, "bad_request", "offset: целое число")
    found = [{"id": c["id"], "name": c["name"], "inn": c["inn"], "representatives_count": len(c["representatives"])}
             for c in model.directory.counterparties.values() if _matches(q, c["name"], c["inn"])]
    start = int(offset)
    items = found[start:start + _limit(req, 50)]
    return json_response({"items": items, "total": len(found), "offset": start})


def representatives(req, model, group_id):
    cp = model.directory.counterparties.get(group_id)
    if cp is None:
        raise ApiError(404, "not_found", "контрагент не найден: %s" % group_id)
    return json_response({"items": cp["representatives"]})


def ldap_groups(req, model):
    q = req.arg("q") or ""
    found = [model.directory.group_entry(g, "ldap_group") for g in model.directory.ldap_groups.values()
             if _matches(q, g["name"], g["dn"])]
    return json_response({"items": found[:_limit(req, 30)]})


def ldap_group_members(req, model):
    group = model.directory.ldap_groups.get(req.arg("id") or "")
    if group is None:
        raise ApiError(404, "not_found", "группа не найдена: %s" % req.arg("id"))
    users = model.auth.users
    return json_response({"items": [model.directory.user_entry(users[u]) for u in group["members"] if u in users]})


def node_ldap_shares(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    sharing = model.sharing
    items = [sharing.ldap_record(s) for s in sharing.ldap_shares.values() if s["node_id"] == node["id"]]
    return json_response({"items": items})


def _ldap_share(req, model, share_id):
    share = model.sharing.ldap_shares.get(share_id)
    if share is None or share["node_id"] not in model.drive.nodes:
        raise ApiError(404, "not_found", "доступ группы не найден: %s" % share_id)
    model.drive.node_for(req.user, share["node_id"], write=True)
    return share


def sync_ldap_share(req, model, share_id):
    share = _ldap_share(req, model, share_id)
    share["synced_at"] = model.now_text()
    return json_response(model.sharing.ldap_record(share))


def delete_ldap_share(req, model, share_id):
    share = _ldap_share(req, model, share_id)
    del model.sharing.ldap_shares[share["id"]]
    model.feed.append("permissions_changed", model.drive.nodes[share["node_id"]])
    return no_content()
