"""The change feed: every change of the drive appended with a cursor.

A cursor is "<epoch>.<position>".  Asking from no cursor reads from the
start; a cursor of another epoch, one beyond the end or one older than the
entries still kept answers `reset` with the current end, as a server does
whose history no longer reaches that far.  A long poll waits (in real time,
at most 60 seconds) until an entry the user may see arrives.
"""

import bisect
import time

from wire import ApiError, Response, dumps, json_response

OPS = ("created", "updated", "renamed", "moved", "deleted", "restored", "permissions_changed",
       "access_revoked", "policy_changed", "wipe")
MAX_WAIT_S = 60


class Feed:
    def __init__(self, model):
        self.model = model
        self.epoch = 1
        self.entries = []  # [{seq, storage_id, user_id, change}]
        self.head = 0
        self.trimmed = 0  # entries up to this position are no longer kept

    def cursor(self, seq):
        return "%d.%d" % (self.epoch, seq)

    def append(self, op, node=None, node_id=None, old_parent_id=None, storage_id=None, user_id=None, at=None):
        """Appends one entry; `user_id` limits it to one user, `storage_id` to
        the users of a storage (taken from the node when there is one)."""
        self.head += 1
        drive = self.model.drive
        snapshot = None
        if node is not None:
            node_id = node["id"]
            storage_id = node["storage_id"]
            owner = drive.storages[storage_id]["owner"]
            snapshot = drive.record(node, owner, "{base}")
            snapshot.pop("favorite", None)  # the owner's own mark is nobody else's news
        change = {"cursor": self.cursor(self.head), "op": op, "node": snapshot, "node_id": node_id,
                  "old_parent_id": old_parent_id, "at": at or self.model.now_text()}
        self.entries.append({"seq": self.head, "storage_id": storage_id, "user_id": user_id, "change": change,
                             "text": dumps(change)})
        self.model.changed.notify_all()
        return change

    def new_epoch(self):
        """Every cursor handed out so far becomes stale."""
        self.epoch += 1
        for entry in self.entries:
            entry["change"]["cursor"] = self.cursor(entry["seq"])
            entry["text"] = dumps(entry["change"])

    def trim(self):
        """Forgets the entries so far, so that older cursors answer reset."""
        self.trimmed = self.head
        self.entries = []

    def visible(self, entry, user_id):
        if entry["user_id"] is not None:
            return entry["user_id"] == user_id
        if entry["storage_id"] is None:
            return True
        drive = self.model.drive
        storage = drive.storages.get(entry["storage_id"])
        if storage is not None and (user_id == storage["owner"] or user_id in storage["members"]):
            return True
        node = drive.nodes.get(entry["change"]["node_id"] or "")
        return node is not None and drive.role(user_id, node) is not None

    def position(self, cursor):
        """The position a cursor names, or None when it is stale."""
        if cursor is None:
            return self.trimmed if self.trimmed == 0 else None
        epoch, dot, seq = cursor.partition(".")
        if not dot or not epoch.isdigit() or not seq.isdigit() or int(epoch) != self.epoch:
            return None
        seq = int(seq)
        if seq > self.head or seq < self.trimmed:
            return None
        return seq

    def page(self, user_id, position, limit, base):
        """The answer's fields: (texts of the changes, cursor, has_more).

        Each change is kept as its JSON text, written once when it is
        appended; the asked listener's address goes into the text's
        "{base}" places, as into the record's texts (no key holds one)."""
        texts = []
        last, more = self.head, False
        address = dumps(base)[1:-1]
        # The entries are kept in the order of their positions: a poll reads
        # from its cursor on, never the history before it.
        start = bisect.bisect_right(self.entries, position, key=lambda entry: entry["seq"])
        for index in range(start, len(self.entries)):
            entry = self.entries[index]
            if not self.visible(entry, user_id):
                continue
            if len(texts) == limit:
                more = True
                break
            texts.append(entry["text"].replace("{base}", address))
            last = entry["seq"]
        if not more:
            last = self.head  # the entries after the last shown one are not the user's
        return texts, self.cursor(last), more


def _page_response(texts, cursor, more):
    # The bytes json_response would give for the page as one object.
    body = '{"changes":[%s],"cursor":%s,"reset":false,"has_more":%s}' % (
        ",".join(texts), dumps(cursor), "true" if more else "false")
    return Response(200, body, None, "application/json")


def changes(req, model):
    feed = model.feed
    user_id = req.user["user_id"]
    wait = req.arg("wait")
    if wait is not None and not wait.isdigit():
        raise ApiError(400, "bad_request", "wait: целое число секунд")
    wait = min(int(wait or 0), MAX_WAIT_S)
    limit = model.page_limit(req)
    deadline = time.monotonic() + wait
    while True:
        position = feed.position(req.arg("cursor"))
        if position is None:
            return json_response({"changes": [], "cursor": feed.cursor(feed.head), "reset": True,
                                  "has_more": False})
        texts, cursor, more = feed.page(user_id, position, limit, req.base_url)
        left = deadline - time.monotonic()
        if texts or left <= 0:
            return _page_response(texts, cursor, more)
        model.changed.wait(left)
