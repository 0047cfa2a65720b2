"""The control commands that change the drive itself (under /_control/):

  POST /_control/seed        resets to a scenario (see scenario.py); answers the ids made
  GET  /_control/settings    the server's knobs; POST merges {"page_size": 2, ...}
  GET  /_control/auth        counters, sessions, devices and the users' cache keys
  POST /_control/auth        sign-in steering, each key optional, applied in this order:
                             "token_lifetime_s", "refresh_lifetime_s", "expire_tokens": true,
                             "revoke_device": id, "device_status": {"device_id", "status"},
                             "rotate_cache_key": true or a login, "authorize_login": login,
                             "authorize_error": code, "approve_device_code" / "deny_device_code":
                             user code (with "login"), "pair_code": login, "login_request":
                             {"login", "ip", "user_agent"}, "disable_user": login,
                             "end_sessions": login
  GET  /_control/policy      the policy GET policy answers; POST replaces it (and appends a
                             "policy_changed" change unless "announce" is false)
  POST /_control/server-info merges keys into what GET server-info answers
  GET  /_control/changes     the change feed as kept; POST appends {"op", "node_id",
                             "old_parent_id", "storage_id", "user": login, "at"}, or
                             {"new_epoch": true} (every cursor stale) or {"trim": true}
  POST /_control/notify      {"user": login, "kind", "text", "node_id", "title", "action_required"}
                             adds a notification
  POST /_control/sharing     merges "share_policy" and "link_policy"; {"approval": {"id", "status"}};
                             {"share": {"node_id", "recipient_id", "role", "by": login, "recipient"}}
                             adds a share as it stands (a second one of the same node and recipient
                             too) and answers its "share_id"; "recipient" replaces keys of the
                             recipient record the lists show (null drops one)
  GET  /_control/outbox      the mails the server would have sent
  POST /_control/transform   {"node_id", "content" (as in a scenario; null drops it), "label"}: the
                             file's current version downloads as that content with x-bm-transformed
  GET  /_control/reports     the telemetry events kept (by event_id), the batches of POST events
                             with their counts, and the diagnostics and wipe reports as sent
  POST /_control/images      {"icon_base64"} replaces the organisation's icon, {"photo":
                             {"login", "base64"}} sets a user's photo
  POST /_control/updates     {"files": {name: base64}} replaces the files of the update
                             folder /updates/ (its index page lists them as links); GET
                             answers their names and sizes
  POST /_control/hidden     {"node_id", "count"}: the folder counts that many more children
                             in its children_count than its listing shows (items the user
                             cannot see); 0 drops it
  GET  /_control/nodes       every node as kept, the trashed ones included: id, type, name,
                             path, parent_id, trashed (itself or a folder above), favorite_of
                             (logins), and for files the current version's size, sha256 and
                             its text when it is UTF-8 of at most 64 KiB
"""

import base64

import auth
import reports
import scenario
import updates
from model import DEFAULT_SETTINGS
from wire import ApiError, json_response


def _user(model, login):
    user = model.auth.by_login(login) if login else model.auth.first_user()
    if user is None:
        raise ApiError(400, "bad_request", "нет пользователя %s" % login)
    return user


def seed(model, body):
    return json_response(scenario.seed(model, body))


def settings(model, body, method):
    if method == "POST":
        unknown = sorted(set(body) - set(DEFAULT_SETTINGS))
        if unknown:
            raise ApiError(400, "bad_request", "неизвестные настройки: %s" % ", ".join(unknown))
        model.settings.update(body)
    return json_response({"settings": model.settings})


def auth_state(model, body, method):
    state = model.auth
    answer = {"ok": True}
    if method == "GET":
        return json_response({
            "counters": state.counters,
            "sessions": [dict(s) for s in state.sessions.values()],
            "devices": [auth.device_record(d) for d in state.devices.values()],
            "cache_keys": {u["login"]: state.cache_key(u["user_id"]) for u in state.users.values()},
        })
    for key in ("token_lifetime_s", "refresh_lifetime_s"):
        if key in body:
            model.settings[key] = int(body[key])
    if body.get("expire_tokens"):
        state.expire_all()
    if "revoke_device" in body:
        body = dict(body, device_status={"device_id": body["revoke_device"], "status": "revoked"})
    if "device_status" in body:
        change = body["device_status"]
        device = state.devices.get(change.get("device_id"))
        if device is None or change.get("status") not in auth.DEVICE_STATUSES:
            raise ApiError(400, "bad_request", "нет такого устройства или состояния")
        device["status"] = change["status"]
        if change["status"] == "wipe_pending":
            model.feed.append("wipe", user_id=device["user_id"], node_id=None)
    if "rotate_cache_key" in body:
        value = body["rotate_cache_key"]
        state.rotate_cache_key(_user(model, value)["user_id"] if isinstance(value, str) else None)
    for key in ("authorize_login", "authorize_error"):
        if key in body:
            setattr(state, key, body[key])
    for key, approve in (("approve_device_code", True), ("deny_device_code", False)):
        if key in body:
            if not auth.decide_device_code(state, body[key], _user(model, body.get("login")), approve):
                raise ApiError(400, "bad_request", "нет ожидающего кода %s" % body[key])
    if "pair_code" in body:
        answer["pair_code"] = auth.new_pair_code(state, _user(model, body["pair_code"]))
    if "login_request" in body:
        entry = body["login_request"]
        record = auth.new_login_request(state, _user(model, entry.get("login")), entry.get("ip"), entry.get("user_agent"))
        answer["login_request_id"] = record["id"]
    if "disable_user" in body:
        _user(model, body["disable_user"])["disabled"] = True
    if "end_sessions" in body:
        user_id = _user(model, body["end_sessions"])["user_id"]
        for session in state.sessions.values():
            if session["user_id"] == user_id:
                session["revoked"] = True
    return json_response(answer)


def policy(model, body, method):
    if method == "POST":
        announce = body.pop("announce", True) if "policy" in body else True
        model.policy = body["policy"] if "policy" in body else body
        if announce:
            model.feed.append("policy_changed")
    return json_response(model.policy)


def server_info(model, body, method):
    if method == "POST":
        model.server_info.update(body)
    return json_response(model.server_info)


def changes(model, body, method):
    feed = model.feed
    if method == "GET":
        return json_response({"head": feed.cursor(feed.head), "changes": [e["change"] for e in feed.entries]})
    if body.get("new_epoch"):
        feed.new_epoch()
        return json_response({"cursor": feed.cursor(feed.head)})
    if body.get("trim"):
        feed.trim()
        return json_response({"cursor": feed.cursor(feed.head)})
    op = body.get("op")
    if not isinstance(op, str):
        raise ApiError(400, "bad_request", "нужен op")
    node = model.drive.nodes.get(body.get("node_id") or "")
    user_id = _user(model, body["user"])["user_id"] if body.get("user") else None
    change = feed.append(op, node=node, node_id=body.get("node_id"), old_parent_id=body.get("old_parent_id"),
                         storage_id=body.get("storage_id"), user_id=user_id, at=body.get("at"))
    return json_response(change)


def notify(model, body, method):
    note = model.social.notify(_user(model, body.get("user"))["user_id"], body.get("kind", "info"),
                               body.get("text", ""), body.get("node_id"), body.get("title"),
                               body.get("action_required"))
    return json_response(note)


def sharing_state(model, body, method):
    state = model.sharing
    for key in ("share_policy", "link_policy"):
        if key in body:
            getattr(state, key).update(body[key])
    if "approval" in body:
        approval = state.approvals.get(body["approval"].get("id"))
        if approval is None:
            raise ApiError(400, "bad_request", "нет такого согласования")
        approval["status"] = body["approval"].get("status", approval["status"])
    answer = {"share_policy": state.share_policy, "link_policy": state.link_policy}
    if "share" in body:
        entry = body["share"]
        node = model.drive.nodes.get(entry.get("node_id") or "")
        if node is None:
            raise ApiError(400, "bad_request", "нет такого узла")
        by = _user(model, entry["by"])["user_id"] if entry.get("by") else node["owner"]
        share = state.put_share(node, entry.get("recipient_id"), entry.get("role", "viewer"), by,
                                entry.get("recipient"))
        answer["share_id"] = share["id"]
    return json_response(answer)


def images(model, body, method):
    if "icon_base64" in body:
        model.images["icon"] = base64.b64decode(body["icon_base64"])
    if "photo" in body:
        model.images["avatars"][_user(model, body["photo"].get("login"))["user_id"]] = \
            base64.b64decode(body["photo"]["base64"])
    return json_response({"icon_bytes": len(model.images["icon"]), "photos": len(model.images["avatars"])})


def transform(model, body, method):
    node = model.drive.nodes.get(body.get("node_id") or "")
    if node is None or node["type"] != "file":
        raise ApiError(400, "bad_request", "нет такого файла")
    if body.get("content") is None:
        node.pop("transformed", None)
        return json_response({"ok": True})
    blob = model.drive.blob_from_bytes(scenario.content(body["content"]))
    node["transformed"] = (body.get("label", "watermark"), blob)
    return json_response({"sha256": blob["sha256"], "size": blob["size"]})


def hidden(model, body, method):
    node = model.drive.nodes.get(body.get("node_id") or "")
    count = body.get("count")
    if node is None or node["type"] != "folder":
        raise ApiError(400, "bad_request", "нет такой папки")
    if not isinstance(count, int) or isinstance(count, bool) or count < 0:
        raise ApiError(400, "bad_request", "count: неотрицательное целое")
    if count:
        node["hidden_children"] = count
    else:
        node.pop("hidden_children", None)
    return json_response({"ok": True})


def _node_view(model, node):
    drive = model.drive
    view = {"id": node["id"], "type": node["type"], "name": node["name"], "path": drive.path_of(node),
            "parent_id": node["parent_id"], "trashed": drive.in_trash(node),
            "favorite_of": sorted(model.auth.users[u]["login"] for u in node["favorites"]
                                  if u in model.auth.users)}
    if node["versions"]:
        current = node["versions"][-1]
        view.update({"size": current["size"], "sha256": current["sha256"]})
        if current["size"] <= 64 * 1024:
            with open(current["blob"], "rb") as f:
                data = f.read()
            try:
                view["text"] = data.decode("utf-8")
            except UnicodeDecodeError:
                pass
    return view


def nodes(model, body, method):
    return json_response({"nodes": [_node_view(model, n) for n in model.drive.nodes.values()]})


def outbox(model, body, method):
    return json_response({"mails": model.sharing.outbox})


# path -> (handler, methods); seed takes the body only.
COMMANDS = {
    "/seed": (lambda model, body, method: seed(model, body), ("POST",)),
    "/settings": (settings, ("GET", "POST")),
    "/auth": (auth_state, ("GET", "POST")),
    "/policy": (policy, ("GET", "POST")),
    "/server-info": (server_info, ("GET", "POST")),
    "/changes": (changes, ("GET", "POST")),
    "/notify": (notify, ("POST",)),
    "/sharing": (sharing_state, ("GET", "POST")),
    "/outbox": (outbox, ("GET",)),
    "/nodes": (nodes, ("GET",)),
    "/images": (images, ("POST",)),
    "/transform": (transform, ("POST",)),
    "/hidden": (hidden, ("POST",)),
    "/reports": (reports.control, ("GET",)),
    "/updates": (updates.control, ("GET", "POST")),
}


def handle(path, method, body, model):
    """The answer of a drive command, or None when the path is not one."""
    command = COMMANDS.get(path)
    if command is None or method not in command[1]:
        return None
    if not isinstance(body, dict):
        return ApiError(400, "bad_request", "тело: объект JSON").response()
    with model.lock:
        try:
            return command[0](model, body, method)
        except ApiError as e:
            return e.response()
        except (KeyError, TypeError, ValueError) as e:
            return ApiError(400, "bad_request", "команда не разобрана: %s" % e).response()
