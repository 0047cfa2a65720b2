"""Comments, tags, subscriptions, notifications and office sessions.

A comment notifies the node's owner (unless they wrote it) and everyone
subscribed to the node's "comment" events.
"""

import urllib.parse

from wire import ApiError, body_object, json_response, no_content, text_field, text_list

OFFICE_MODES = ("view", "edit")
OFFICE_SESSION_S = 3600


# The kinds of notification that ask for a decision only the web version takes.
DECISION_KINDS = {"link_approval", "access_request", "reshare_request"}


class SocialState:
    def __init__(self, model):
        self.model = model
        self.tags = {}  # tag id -> {id, name, color}
        self.comments = {}  # comment id -> comment, in creation order
        self.subscriptions = {}  # (user id, node id) -> {events, channels}
        self.notifications = {}  # id -> notification, in creation order

    def tag_record(self, tag_id):
        tag = self.tags[tag_id]
        return {"id": tag["id"], "name": tag["name"], "color": tag["color"]}

    def add_tag(self, name, color=None):
        for tag in self.tags.values():
            if tag["name"] == name:
                raise ApiError(409, "tag_exists", "метка уже есть: %s" % name, tag_id=tag["id"])
        tag_id = self.model.new_id("tag")
        self.tags[tag_id] = {"id": tag_id, "name": name, "color": color}
        return self.tags[tag_id]

    def comments_count(self, node_id):
        return sum(1 for c in self.comments.values() if c["node_id"] == node_id)

    def comment_record(self, comment, viewer_id):
        """`mine` tells the asking user which comments are their own."""
        return {"id": comment["id"], "node_id": comment["node_id"], "text": comment["text"],
                "author": self.model.auth.person(comment["author"]), "mine": comment["author"] == viewer_id,
                "created_at": comment["created_at"], "edited_at": comment["edited_at"]}

    def notify(self, user_id, kind, text, node_id=None, title=None, action_required=None):
        if user_id not in self.model.auth.users:
            return None
        note_id = self.model.new_id("ntf")
        self.notifications[note_id] = {"id": note_id, "user_id": user_id, "kind": kind, "text": text,
                                       "node_id": node_id, "created_at": self.model.now_text(), "read": False,
                                       "action_required": (kind in DECISION_KINDS if action_required is None
                                                           else bool(action_required))}
        if title is not None:
            self.notifications[note_id]["title"] = title
        return self.notifications[note_id]

    def notification_record(self, note):
        """As the client reads it: `at` the creation time, and the node it is
        about as a small node map while that node exists."""
        record = {k: v for k, v in note.items() if k != "user_id"}
        record["at"] = note["created_at"]
        node = self.model.drive.nodes.get(note["node_id"]) if note["node_id"] else None
        if node is not None:
            record["node"] = {"id": node["id"], "name": node["name"], "type": node["type"]}
        return record


# -- tags ------------------------------------------------------------------

def tags(req, model):
    return json_response({"items": [model.social.tag_record(t) for t in model.social.tags]})


def create_tag(req, model):
    body = body_object(req)
    name = text_field(body, "name")
    color = text_field(body, "color", required=False)
    tag = model.social.add_tag(name, color)
    return json_response(model.social.tag_record(tag["id"]), 201)


def node_tags(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    return json_response({"items": [model.social.tag_record(t) for t in node["tags"] if t in model.social.tags]})


def set_node_tags(req, model, node_id):
    node = model.drive.node_for(req.user, node_id, write=True)
    tag_ids = text_list(body_object(req), "tag_ids")
    for tag_id in tag_ids:
        if tag_id not in model.social.tags:
            raise ApiError(404, "not_found", "метка не найдена: %s" % tag_id)
    node["tags"] = list(dict.fromkeys(tag_ids))
    model.drive.touch(node)
    model.feed.append("updated", node)
    return json_response({"items": [model.social.tag_record(t) for t in node["tags"]]})


def tag_nodes(req, model, tag_id):
    if tag_id not in model.social.tags:
        raise ApiError(404, "not_found", "метка не найдена: %s" % tag_id)
    drive = model.drive
    user_id = req.user["user_id"]
    nodes = [n for n in drive.nodes.values() if tag_id in n["tags"] and not drive.in_trash(n)
             and drive.role(user_id, n) is not None]
    nodes.sort(key=lambda n: (n["name"].casefold(), n["id"]))
    items, cursor = model.page(req, nodes)
    return json_response({"items": [drive.record(n, user_id, req.base_url) for n in items], "next_cursor": cursor})


# -- subscriptions -----------------------------------------------------------

def subscription(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    sub = model.social.subscriptions.get((req.user["user_id"], node["id"]), {"events": [], "channels": []})
    return json_response({"node_id": node["id"], "events": sub["events"], "channels": sub["channels"]})


def set_subscription(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    body = body_object(req)
    sub = {"events": text_list(body, "events"), "channels": text_list(body, "channels")}
    model.social.subscriptions[(req.user["user_id"], node["id"])] = sub
    return json_response({"node_id": node["id"], "events": sub["events"], "channels": sub["channels"]})


# -- comments ----------------------------------------------------------------

def comments(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    social = model.social
    found = [social.comment_record(c, req.user["user_id"]) for c in social.comments.values() if c["node_id"] == node["id"]]
    items, cursor = model.page(req, found)
    return json_response({"items": items, "next_cursor": cursor})


def add_comment(req, model, node_id):
    node = model.drive.node_for(req.user, node_id)
    text = text_field(body_object(req), "text", allow_empty=True)
    social = model.social
    user_id = req.user["user_id"]
    comment_id = model.new_id("cmt")
    social.comments[comment_id] = {"id": comment_id, "node_id": node["id"], "text": text, "author": user_id,
                                   "created_at": model.now_text(), "edited_at": None}
    told = {user_id}
    if node["owner"] not in told:
        social.notify(node["owner"], "comment", "Новый комментарий: %s" % node["name"], node["id"])
        told.add(node["owner"])
    for (sub_user, sub_node), sub in social.subscriptions.items():
        if sub_node == node["id"] and "comment" in sub["events"] and sub_user not in told:
            social.notify(sub_user, "comment", "Новый комментарий: %s" % node["name"], node["id"])
            told.add(sub_user)
    return json_response(social.comment_record(social.comments[comment_id], user_id), 201)


def _own_comment(req, model, comment_id):
    comment = model.social.comments.get(comment_id)
    if comment is None:
        raise ApiError(404, "not_found", "комментарий не найден: %s" % comment_id)
    model.drive.node_for(req.user, comment["node_id"])
    if comment["author"] != req.user["user_id"]:
        raise ApiError(403, "forbidden", "чужой комментарий")
    return comment


def edit_comment(req, model, comment_id):
    comment = _own_comment(req, model, comment_id)
    comment["text"] = text_field(body_object(req), "text", allow_empty=True)
    comment["edited_at"] = model.now_text()
    return json_response(model.social.comment_record(comment, req.user["user_id"]))


def delete_comment(req, model, comment_id):
    comment = _own_comment(req, model, comment_id)
    del model.social.comments[comment["id"]]
    return no_content()


# -- notifications -----------------------------------------------------------

def _mine(req, model):
    return [n for n in model.social.notifications.values() if n["user_id"] == req.user["user_id"]]


def notifications(req, model):
    mine = list(reversed(_mine(req, model)))
    items = [model.social.notification_record(n) for n in mine]
    return json_response({"items": items, "unread": sum(1 for n in mine if not n["read"])})


def mark_read(req, model):
    body = body_object(req)
    mine = _mine(req, model)
    if body.get("all") is True:
        chosen = mine
    else:
        ids = set(text_list(body, "ids"))
        chosen = [n for n in mine if n["id"] in ids]
    changed = 0
    for note in chosen:
        if not note["read"]:
            note["read"] = True
            changed += 1
    return json_response({"updated": changed, "unread": sum(1 for n in mine if not n["read"])})


# -- office --------------------------------------------------------------------

def office_session(req, model, node_id):
    node = model.drive.node_for(req.user, node_id, kind="file")
    mode = text_field(body_object(req), "mode")
    if mode not in OFFICE_MODES:
        raise ApiError(400, "bad_request", "mode: view или edit")
    if mode == "edit" and model.drive.role(req.user["user_id"], node) not in ("owner", "co_owner", "editor"):
        raise ApiError(403, "forbidden", "нет прав на правку")
    session_id = model.new_id("office")
    url = "%s/office/%s?node=%s&mode=%s" % (req.base_url, session_id, urllib.parse.quote(node["id"], safe=""), mode)
    return json_response({"url": url, "expires_at": model.now_text(OFFICE_SESSION_S), "mode": mode})
