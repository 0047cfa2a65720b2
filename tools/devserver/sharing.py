"""Shares of nodes with users, groups and directory groups, public links,
reshare requests, and sending by e-mail.

A share gives its recipient the role on the node and everything below it;
the best role along the node's folders counts.  Mails are not sent: they go
into an outbox that /_control/outbox shows.
"""

import hashlib

from drive import WRITE_ROLES
from wire import ApiError, body_object, json_response, no_content, text_field

ROLES = ("viewer", "commenter", "editor", "co_owner")
_RANK = {"viewer": 1, "commenter": 2, "editor": 3, "co_owner": 4, "owner": 5}
LINK_KEYS = ("access", "expires_in_days", "expires_at", "password", "name", "require_identity",
             "downloads_limit", "offer_id", "emails")


class SharingState:
    def __init__(self, model):
        self.model = model
        self.shares = {}  # share id -> share
        self.links = {}  # link id -> link
        self.ldap_shares = {}  # share id -> directory-group share
        self.reshare_requests = {}
        self.approvals = {}  # approval id -> approval
        self.outbox = []
        self.share_policy = {"roles": list(ROLES), "external_allowed": True, "counterparties_allowed": True,
                             "max_role": "co_owner"}
        self.link_policy = {"allowed": True, "accesses": ["view", "download", "edit"], "max_expires_in_days": 365,
                            "password_required": False, "approval_required": False}
        self.link_offers = [{"id": 1, "title": "Просмотр на неделю", "access": "view", "expires_in_days": 7},
                            {"id": 2, "title": "Скачивание на месяц", "access": "download", "expires_in_days": 30}]

    # -- roles ------------------------------------------------------------
    def _holds(self, user_id, recipient_id):
        if recipient_id == user_id:
            return True
        return user_id in self.model.directory.members_of(recipient_id)

    def role_for(self, user_id, chain):
        best = None
        ids = {n["id"] for n in chain}
        for share in self.shares.values():
            if share["node_id"] in ids and not share["declined"] and self._holds(user_id, share["recipient_id"]):
                if best is None or _RANK.get(share["role"], 0) > _RANK.get(best, 0):
                    best = share["role"]
        for share in self.ldap_shares.values():
            if share["node_id"] in ids and user_id in self.model.directory.members_of(share["group_id"]):
                if best is None or _RANK.get(share["role"], 0) > _RANK.get(best, 0):
                    best = share["role"]
        return best

    def shares_on(self, chain):
        ids = {n["id"] for n in chain}
        return [s for s in self.shares.values() if s["node_id"] in ids]

    def shares_for(self, user_id):
        return [s for s in self.shares.values() if not s["declined"] and self._holds(user_id, s["recipient_id"])]

    def share_record(self, share, base=None):
        recipient = self.model.directory.describe(share["recipient_id"])
        if recipient is not None and share.get("recipient_view"):
            recipient = dict(recipient)
            for key, value in share["recipient_view"].items():
                if value is None:
                    recipient.pop(key, None)
                else:
                    recipient[key] = value
        return {"id": share["id"], "node_id": share["node_id"], "recipient_id": share["recipient_id"],
                "recipient": recipient, "role": share["role"],
                "created_at": share["created_at"], "created_by": self.model.auth.person(share["created_by"]),
                "declined": share["declined"]}

    def ldap_record(self, share):
        group = self.model.directory.ldap_groups.get(share["group_id"], {})
        return {"id": share["id"], "node_id": share["node_id"], "role": share["role"],
                "group": {"id": share["group_id"], "name": group.get("name")}, "synced_at": share["synced_at"],
                "members_count": len(group.get("members", []))}

    def add_share(self, node, recipient_id, role, by_user_id):
        directory = self.model.directory
        if directory.describe(recipient_id) is None:
            raise ApiError(404, "not_found", "получатель не найден: %s" % recipient_id)
        if recipient_id in directory.ldap_groups:
            for share in self.ldap_shares.values():
                if share["node_id"] == node["id"] and share["group_id"] == recipient_id:
                    share["role"] = role
                    return share, self.ldap_record(share)
            share = {"id": self.model.new_id("lshare"), "node_id": node["id"], "group_id": recipient_id,
                     "role": role, "synced_at": self.model.now_text()}
            self.ldap_shares[share["id"]] = share
            self.model.feed.append("permissions_changed", node)
            return share, self.ldap_record(share)
        for share in self.shares.values():
            if share["node_id"] == node["id"] and share["recipient_id"] == recipient_id:
                share.update(role=role, declined=False)
                break
        else:
            share = {"id": self.model.new_id("share"), "node_id": node["id"], "recipient_id": recipient_id,
                     "role": role, "created_at": self.model.now_text(), "created_by": by_user_id, "declined": False}
            self.shares[share["id"]] = share
        self.model.feed.append("permissions_changed", node)
        for user_id in directory.users_behind(recipient_id):
            self.model.social.notify(user_id, "share", "Вам открыт доступ: %s" % node["name"], node["id"])
        return share, self.share_record(share)


    def put_share(self, node, recipient_id, role, by_user_id, recipient_view=None):
        """A share as it stands, for tests: also a second one of the same node and
        recipient.  `recipient_view` replaces keys of the recipient record that the
        lists show (a None drops the key); access follows `recipient_id` alone."""
        if self.model.directory.describe(recipient_id) is None:
            raise ApiError(400, "bad_request", "получатель не найден: %s" % recipient_id)
        if recipient_view is not None and not isinstance(recipient_view, dict):
            raise ApiError(400, "bad_request", "recipient: объект")
        share = {"id": self.model.new_id("share"), "node_id": node["id"], "recipient_id": recipient_id,
                 "role": role, "created_at": self.model.now_text(), "created_by": by_user_id, "declined": False,
                 "recipient_view": recipient_view}
        self.shares[share["id"]] = share
        return share


def _role(body):
    role = text_field(body, "role")
    if role not in ROLES:
        raise ApiError(400, "bad_request", "role: одна из %s" % ", ".join(ROLES))
    return role


def _share_for(req, model, share_id, write=True):
    share = model.sharing.shares.get(share_id)
    if share is None or share["node_id"] not in model.drive.nodes:
        raise ApiError(404, "not_found", "доступ не найден: %s" % share_id)
    node = model.drive.nodes[share["node_id"]]
    if write and model.drive.role(req.user["user_id"], node) not in WRITE_ROLES:
        raise ApiError(403, "forbidden", "нет прав на управление доступом")
    return share, node


def node_shares(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    return json_response({"items": [model.sharing.share_record(s) for s in model.sharing.shares_on([node])]})


def add_share(req, model, node_id):
    node = model.drive.node_for(req.user, node_id, write=True)
    body = body_object(req)
    _, record = model.sharing.add_share(node, text_field(body, "recipient_id"), _role(body), req.user["user_id"])
    return json_response(record, 201)


def update_share(req, model, share_id):
    share, node = _share_for(req, model, share_id)
    share["role"] = _role(body_object(req))
    model.feed.append("permissions_changed", node)
    return json_response(model.sharing.share_record(share))


def delete_share(req, model, share_id):
    share, node = _share_for(req, model, share_id)
    del model.sharing.shares[share_id]
    for user_id in model.directory.users_behind(share["recipient_id"]):
        model.feed.append("access_revoked", node_id=node["id"], user_id=user_id)
    model.feed.append("permissions_changed", node)
    return no_content()


def decline_share(req, model, share_id):
    share, node = _share_for(req, model, share_id, write=False)
    if not model.sharing._holds(req.user["user_id"], share["recipient_id"]):
        raise ApiError(403, "forbidden", "этот доступ выдан не вам")
    body_object(req, required=False)
    share["declined"] = True
    model.feed.append("access_revoked", node_id=node["id"], user_id=req.user["user_id"])
    return no_content()


def outgoing_shares(req, model):
    items = [model.sharing.share_record(s) for s in model.sharing.shares.values()
             if s["created_by"] == req.user["user_id"]]
    return json_response({"items": items})


def request_reshare(req, model):
    body = body_object(req)
    node = model.drive.node_for(req.user, text_field(body, "node_id"))
    record = {"id": model.new_id("rsr"), "node_id": node["id"], "status": "pending",
              "requested_by": model.auth.person(req.user["user_id"]), "created_at": model.now_text()}
    for key in ("recipient_id", "recipient_email", "role", "message"):
        if body.get(key) is not None:
            record[key] = body[key]
    model.sharing.reshare_requests[record["id"]] = record
    model.social.notify(node["owner"], "reshare_request", "Просят открыть доступ: %s" % node["name"], node["id"])
    return json_response(record, 201)


def share_policy(req, model):
    return json_response(model.sharing.share_policy)


# -- public links --------------------------------------------------------

def link_record(model, link, base):
    return {
        "id": link["id"], "node_id": link["node_id"], "url": "%s/s/%s" % (base, link["token"]),
        "access": link["access"], "name": link.get("name"), "expires_in_days": link.get("expires_in_days"),
        "expires_at": link.get("expires_at"), "downloads_limit": link.get("downloads_limit"), "downloads": 0,
        "require_identity": link.get("require_identity", False), "has_password": bool(link.get("password_sha256")),
        "offer_id": link.get("offer_id"), "emails": link.get("emails", []),
        "email_code": link["email_code"], "approval_id": link.get("approval_id"),
        "created_at": link["created_at"], "created_by": model.auth.person(link["created_by"]),
    }


def _apply_link(link, body, keys):
    for key in keys:
        if key not in body:
            continue
        if key == "password":
            # Only a digest is kept: nothing reads a link password back.
            value = body[key]
            if value is not None and not isinstance(value, str):
                raise ApiError(400, "bad_request", "password: строка")
            link["password_sha256"] = hashlib.sha256(value.encode("utf-8")).hexdigest() if value else None
        else:
            link[key] = body[key]


def _link_for(req, model, link_id):
    link = model.sharing.links.get(link_id)
    if link is None or link["node_id"] not in model.drive.nodes:
        raise ApiError(404, "not_found", "ссылка не найдена: %s" % link_id)
    model.drive.node_for(req.user, link["node_id"], write=True)
    return link


def node_links(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    items = [link_record(model, lk, req.base_url) for lk in model.sharing.links.values() if lk["node_id"] == node["id"]]
    return json_response({"items": items})


def create_link(req, model, node_id):
    node = model.drive.node_for(req.user, node_id, write=True)
    body = body_object(req, required=False)
    sharing = model.sharing
    if not sharing.link_policy.get("allowed", True):
        raise ApiError(403, "links_forbidden", "публичные ссылки запрещены политикой")
    link = {"id": model.new_id("link"), "node_id": node["id"], "access": "view", "created_at": model.now_text(),
            "created_by": req.user["user_id"], "email_code": {"enabled": False, "allowed": []}}
    link["token"] = link["id"].split("-")[1] + hashlib.sha256(link["id"].encode()).hexdigest()[:10]
    _apply_link(link, body, LINK_KEYS)
    if sharing.link_policy.get("approval_required"):
        approval_id = model.new_id("appr")
        sharing.approvals[approval_id] = {"id": approval_id, "link_id": link["id"], "status": "pending",
                                          "created_at": model.now_text()}
        link["approval_id"] = approval_id
    sharing.links[link["id"]] = link
    return json_response(link_record(model, link, req.base_url), 201)


def public_link(req, model, token):
    """What the address of a public link shows anyone: the item's name and
    kind and what the link allows; an unknown, expired or not yet approved
    link is not found."""
    sharing = model.sharing
    link = next((lk for lk in sharing.links.values() if lk["token"] == token), None)
    node = model.drive.nodes.get(link["node_id"]) if link else None
    approval = sharing.approvals.get(link.get("approval_id")) if link else None
    if node is None or (approval is not None and approval["status"] != "approved"):
        raise ApiError(404, "not_found", "ссылка не найдена")
    expires = link.get("expires_at")
    if expires and expires <= model.now_text():
        raise ApiError(404, "not_found", "срок действия ссылки истёк")
    return json_response({"name": node["name"], "type": node["type"], "access": link["access"],
                          "password_required": bool(link.get("password_sha256"))})


def update_link(req, model, link_id):
    link = _link_for(req, model, link_id)
    _apply_link(link, body_object(req, required=False),
                ("access", "expires_in_days", "expires_at", "password", "name", "require_identity"))
    return json_response(link_record(model, link, req.base_url))


def delete_link(req, model, link_id):
    link = _link_for(req, model, link_id)
    del model.sharing.links[link["id"]]
    return no_content()


def _addresses(value):
    if isinstance(value, str):
        return [value]
    if isinstance(value, list) and all(isinstance(v, str) for v in value):
        return value
    raise ApiError(400, "bad_request", "to: адрес или список адресов")


def link_send_email(req, model, link_id):
    link = _link_for(req, model, link_id)
    body = body_object(req)
    to = _addresses(body.get("to"))
    model.sharing.outbox.append({"kind": "link", "link_id": link["id"], "to": to, "message": body.get("message")})
    return json_response({"sent": to})


def enable_email_code(req, model, link_id):
    link = _link_for(req, model, link_id)
    body = body_object(req, required=False)
    link["email_code"] = {"enabled": True, "allowed": body.get("allowed") or []}
    if "password" in body:
        _apply_link(link, body, ("password",))
    return json_response(link_record(model, link, req.base_url))


def disable_email_code(req, model, link_id):
    link = _link_for(req, model, link_id)
    link["email_code"] = {"enabled": False, "allowed": []}
    return json_response(link_record(model, link, req.base_url))


def link_policy(req, model):
    return json_response(model.sharing.link_policy)


def link_offers(req, model):
    return json_response({"items": model.sharing.link_offers})


def link_approval(req, model, approval_id):
    approval = model.sharing.approvals.get(approval_id)
    if approval is None:
        raise ApiError(404, "not_found", "согласование не найдено: %s" % approval_id)
    return json_response(approval)


def send_by_mail(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    body = body_object(req)
    to = _addresses(body.get("to"))
    mode = body.get("mode") or "link"
    model.sharing.outbox.append({"kind": "file", "node_id": node["id"], "to": to, "mode": mode,
                                 "message": body.get("message")})
    return json_response({"sent": to, "mode": mode})
