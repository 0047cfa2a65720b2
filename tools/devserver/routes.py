"""The client API, /api/client/v1/..., as one table.

Each row is (method, path pattern, handler, authenticated).  A pattern
segment written {name} matches one raw path segment, which reaches the
handler percent-decoded as a keyword argument.  Handlers take the Request
and the Model and return a Response or raise ApiError; an authenticated
route first checks the bearer token and gives the handler `req.user` and
`req.session`.  Every handler runs under the model's lock.
"""

import re
import urllib.parse

import account
import auth
import content
import directory
import external
import feed
import nodes
import reports
import sharing
import social
import updates
import uploads
from wire import ApiError, error_response

API = "/api/client/v1"
OPEN, AUTH = False, True

ROUTES = [
    # server, sign-in, user and device
    ("GET", "/server-info", account.server_info, OPEN),
    ("POST", "/auth/token", auth.token, OPEN),
    ("POST", "/auth/device", auth.device_authorization, OPEN),
    ("GET", "/auth/authorize", auth.authorize, OPEN),
    ("DELETE", "/auth/session", auth.end_session, AUTH),
    ("GET", "/login-requests", auth.login_requests, AUTH),
    ("POST", "/login-requests/{request_id}/approve", auth.approve_login_request, AUTH),
    ("POST", "/login-requests/{request_id}/deny", auth.deny_login_request, AUTH),
    ("GET", "/me", auth.me, AUTH),
    ("GET", "/me/usage", account.usage, AUTH),
    ("POST", "/devices", auth.register_device, AUTH),
    ("GET", "/devices/self", auth.own_device, AUTH),
    ("GET", "/storages", account.storages, AUTH),
    ("GET", "/policy", account.policy, AUTH),
    # what devices report
    ("POST", "/events", reports.events, AUTH),
    ("POST", "/diagnostics", reports.diagnostics, AUTH),
    ("POST", "/devices/self/wiped", reports.wiped, AUTH),
    # nodes and folders
    ("POST", "/nodes", nodes.create_folder, AUTH),
    ("GET", "/nodes/{node_id}", nodes.get_node, AUTH),
    ("PATCH", "/nodes/{node_id}", nodes.update_node, AUTH),
    ("DELETE", "/nodes/{node_id}", nodes.delete_node, AUTH),
    ("GET", "/nodes/{node_id}/children", nodes.list_children, AUTH),
    ("POST", "/nodes/{node_id}/shortcuts", nodes.create_shortcut, AUTH),
    ("POST", "/nodes/{node_id}/copy", nodes.copy_node, AUTH),
    ("GET", "/nodes/{node_id}/versions", nodes.versions, AUTH),
    ("POST", "/nodes/{node_id}/versions/{version_id}/restore", nodes.restore_version, AUTH),
    ("PUT", "/nodes/{node_id}/favorite", nodes.set_favorite, AUTH),
    ("DELETE", "/nodes/{node_id}/favorite", nodes.set_favorite, AUTH),
    ("GET", "/nodes/{node_id}/views", nodes.node_views, AUTH),
    ("GET", "/nodes/{node_id}/events", nodes.node_events, AUTH),
    ("GET", "/nodes/{node_id}/access-summary", nodes.access_summary, AUTH),
    ("GET", "/trash", nodes.trash, AUTH),
    ("DELETE", "/trash", nodes.empty_trash, AUTH),
    ("DELETE", "/trash/{node_id}", nodes.delete_forever, AUTH),
    ("POST", "/trash/{node_id}/restore", nodes.restore_from_trash, AUTH),
    ("GET", "/places", nodes.places, AUTH),
    ("GET", "/places/{place_id}", nodes.place_items, AUTH),
    ("GET", "/search", nodes.search, AUTH),
    # contents
    ("GET", "/files/{node_id}/content", content.download, AUTH),
    ("GET", "/blobs/{token}", content.redirected_blob, OPEN),
    ("POST", "/uploads", content.open_upload, AUTH),
    ("PUT", "/uploads/{upload_id}/blocks/{offset}", uploads.put_block, AUTH),
    ("POST", "/uploads/{upload_id}/complete", uploads.complete_upload, AUTH),
    # change feed
    ("GET", "/changes", feed.changes, AUTH),
    # sharing and links
    ("GET", "/nodes/{node_id}/shares", sharing.node_shares, AUTH),
    ("POST", "/nodes/{node_id}/shares", sharing.add_share, AUTH),
    ("GET", "/shares/outgoing", sharing.outgoing_shares, AUTH),
    ("PATCH", "/shares/{share_id}", sharing.update_share, AUTH),
    ("DELETE", "/shares/{share_id}", sharing.delete_share, AUTH),
    ("POST", "/shares/{share_id}/decline", sharing.decline_share, AUTH),
    ("POST", "/reshare-requests", sharing.request_reshare, AUTH),
    ("GET", "/share-policy", sharing.share_policy, AUTH),
    ("GET", "/nodes/{node_id}/links", sharing.node_links, AUTH),
    ("POST", "/nodes/{node_id}/links", sharing.create_link, AUTH),
    ("PATCH", "/links/{link_id}", sharing.update_link, AUTH),
    ("DELETE", "/links/{link_id}", sharing.delete_link, AUTH),
    ("POST", "/links/{link_id}/email", sharing.link_send_email, AUTH),
    ("PUT", "/links/{link_id}/email-code", sharing.enable_email_code, AUTH),
    ("DELETE", "/links/{link_id}/email-code", sharing.disable_email_code, AUTH),
    ("GET", "/link-policy", sharing.link_policy, AUTH),
    ("GET", "/link-offers", sharing.link_offers, AUTH),
    ("GET", "/link-approvals/{approval_id}", sharing.link_approval, AUTH),
    ("POST", "/nodes/{node_id}/send-by-mail", sharing.send_by_mail, AUTH),
    # directory
    ("GET", "/directory", directory.directory_search, AUTH),
    ("GET", "/directory/departments", directory.departments, AUTH),
    ("GET", "/directory/members", directory.department_members, AUTH),
    ("GET", "/counterparties", directory.counterparties, AUTH),
    ("GET", "/counterparties/{group_id}/representatives", directory.representatives, AUTH),
    ("GET", "/ldap-groups", directory.ldap_groups, AUTH),
    ("GET", "/ldap-groups/members", directory.ldap_group_members, AUTH),
    ("GET", "/nodes/{node_id}/ldap-shares", directory.node_ldap_shares, AUTH),
    ("POST", "/ldap-shares/{share_id}/sync", directory.sync_ldap_share, AUTH),
    ("DELETE", "/ldap-shares/{share_id}", directory.delete_ldap_share, AUTH),
    # comments, tags, subscriptions, notifications, office
    ("GET", "/tags", social.tags, AUTH),
    ("POST", "/tags", social.create_tag, AUTH),
    ("GET", "/tags/{tag_id}/nodes", social.tag_nodes, AUTH),
    ("GET", "/nodes/{node_id}/tags", social.node_tags, AUTH),
    ("PUT", "/nodes/{node_id}/tags", social.set_node_tags, AUTH),
    ("GET", "/nodes/{node_id}/subscription", social.subscription, AUTH),
    ("PUT", "/nodes/{node_id}/subscription", social.set_subscription, AUTH),
    ("GET", "/nodes/{node_id}/comments", social.comments, AUTH),
    ("POST", "/nodes/{node_id}/comments", social.add_comment, AUTH),
    ("PATCH", "/comments/{comment_id}", social.edit_comment, AUTH),
    ("DELETE", "/comments/{comment_id}", social.delete_comment, AUTH),
    ("GET", "/notifications", social.notifications, AUTH),
    ("POST", "/notifications/read", social.mark_read, AUTH),
    ("POST", "/nodes/{node_id}/office-session", social.office_session, AUTH),
    # external storages
    ("GET", "/external", external.connections, AUTH),
    ("GET", "/external/{conn_id}/items", external.items, AUTH),
    ("DELETE", "/external/{conn_id}/items", external.delete, AUTH),
    ("GET", "/external/{conn_id}/content", external.download, AUTH),
    ("PUT", "/external/{conn_id}/content", external.upload, AUTH),
    ("POST", "/external/{conn_id}/folders", external.mkdir, AUTH),
    ("POST", "/external/{conn_id}/rename", external.rename, AUTH),
    ("POST", "/external/{conn_id}/copy-to-drive", external.copy_to_drive, AUTH),
]

# Addresses outside the client API that its answers name.
SITE_ROUTES = [
    ("GET", "/branding/icon.png", account.branding_icon, OPEN),
    ("GET", "/avatars/{user_id}", account.avatar, AUTH),
    # the update server's folder: its index page and its files
    ("GET", "/updates/", updates.catalogue, OPEN),
    ("GET", "/updates/{name}", updates.file, OPEN),
    # what a public link's address opens, without signing in
    ("GET", "/s/{token}", sharing.public_link, OPEN),
]


def _compile(pattern):
    parts = []
    for segment in pattern.strip("/").split("/"):
        m = re.fullmatch(r"\{(\w+)\}", segment)
        parts.append("(?P<%s>[^/]+)" % m.group(1) if m else re.escape(segment))
    # A pattern that ends in "/" names a folder and matches only with it.
    folder = "/" if pattern.endswith("/") and pattern != "/" else ""
    return re.compile("/" + "/".join(parts) + folder)


_TABLE = [(method, API + pattern, _compile(API + pattern), handler, authed)
          for method, pattern, handler, authed in ROUTES] + \
         [(method, pattern, _compile(pattern), handler, authed) for method, pattern, handler, authed in SITE_ROUTES]


def _key(segments):
    """Where a path's rows are filed: its number of segments and its fifth
    segment (the resource of an API path), which no pattern there names
    by a placeholder."""
    return len(segments), segments[4] if len(segments) > 4 else None


def _index(table):
    """The rows that may match a path, by _key, in table order.  A row
    whose fifth segment is a placeholder (or that has none) may match any
    path of its length, so it is filed under every key of that length."""
    open_rows, named = {}, {}
    for row in table:
        segments = row[1].split("/")
        length, resource = _key(segments)
        if resource is None or resource.startswith("{"):
            open_rows.setdefault(length, []).append(row)
        else:
            named.setdefault((length, resource), []).append(row)
    index = {length: {None: rows} for length, rows in open_rows.items()}
    for (length, resource), rows in named.items():
        shared = open_rows.get(length, [])
        index.setdefault(length, {None: []})[resource] = sorted(rows + shared, key=table.index)
    return index


_INDEX = _index(_TABLE)


def _scan(rows, method, path):
    known_pattern = None
    for row_method, pattern, regex, handler, authed in rows:
        m = regex.fullmatch(path)
        if not m:
            continue
        if row_method == method:
            params = {k: urllib.parse.unquote(v) for k, v in m.groupdict().items()}
            return pattern, handler, params, authed
        known_pattern = known_pattern or pattern
    return known_pattern, None, {}, False


def match(method, path):
    """(pattern, handler, params, authenticated) for the route of method and raw path.

    A path that some route knows under another method gives a None handler
    with the pattern, so the caller can answer 405; an unknown path gives
    (None, None, {}, False).
    """
    length, resource = _key(path.split("/"))
    by_resource = _INDEX.get(length)
    if by_resource is None:
        return None, None, {}, False
    rows = by_resource.get(resource)
    return _scan(by_resource[None] if rows is None else rows, method, path)


def dispatch(req, model, matched=None):
    """Runs the route's handler, or answers the error envelope.  `matched`
    is what match() gave for the request, when the caller has it."""
    pattern, handler, params, authed = matched or match(req.method, req.path)
    if handler is None:
        if pattern is not None:
            return error_response(405, "method_not_allowed",
                                  "метод %s не поддерживается для %s" % (req.method, req.path))
        return error_response(404, "not_found", "не найдено: %s %s" % (req.method, req.path))
    with model.lock:
        try:
            if authed:
                req.user, req.session = model.auth.authenticate(req)
            return handler(req, model, **params)
        except ApiError as e:
            return e.response()
