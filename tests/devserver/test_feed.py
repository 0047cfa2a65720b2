"""The devserver's change feed: cursors, limits, stale cursors, the long
poll, and which entries each user sees."""

import sys
import threading
import time

from servercase import ServerCase
from devserver.fixture import SOURCE

sys.path.insert(0, SOURCE)
from wire import dumps, fill_addresses  # noqa: E402


class FeedTest(ServerCase):
    def changes(self, api, query=""):
        status, _, page = api.call("GET", "/changes" + query)
        self.assertEqual(status, 200, page)
        self.assertEqual(set(page), {"changes", "cursor", "reset", "has_more"})
        return page

    def test_seeded_tree_is_no_news_and_changes_follow(self):
        api = self.anna()
        first = self.changes(api)
        self.assertEqual((first["changes"], first["reset"]), ([], False))
        folder = api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "new"})[2]
        api.call("PATCH", "/nodes/" + folder["id"], {"name": "renamed"})
        api.call("PATCH", "/nodes/" + folder["id"], {"parent_id": self.node("docs")})
        api.call("DELETE", "/nodes/" + folder["id"])
        api.call("POST", "/trash/%s/restore" % folder["id"], {})
        page = self.changes(api, "?cursor=" + first["cursor"])
        self.assertEqual([c["op"] for c in page["changes"]], ["created", "renamed", "moved", "deleted", "restored"])
        for change in page["changes"]:
            self.assertEqual(set(change), {"cursor", "op", "node", "node_id", "old_parent_id", "at"})
            self.assertEqual(change["node_id"], folder["id"])
            self.assertIn("can", change["node"])  # a node the client reads strictly
        self.assertEqual(page["changes"][2]["old_parent_id"], self.node("/"))
        self.assertEqual(page["changes"][1]["node"]["name"], "renamed")  # as it was after that change
        self.assertEqual(page["cursor"], page["changes"][-1]["cursor"])
        self.assertEqual(self.changes(api, "?cursor=" + page["cursor"])["changes"], [])

    def test_page_bytes_are_the_changes_with_the_listener_address(self):
        api = self.anna()
        start = self.changes(api)["cursor"]
        for name in ('кав"ычки\\ {base}', "b"):
            api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": name})
        # A new epoch rewrites every kept change; the old place in it reads on.
        epoch = self.server.control("POST", "/changes", {"new_epoch": True})["cursor"].split(".")[0]
        start = epoch + "." + start.split(".")[1]
        api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "c"})
        kept = self.server.control("GET", "/changes")["changes"]
        base = "http://127.0.0.1:%d" % self.server.http_port
        for query, shown, more in (("", kept[-3:], False), ("&limit=2", kept[-3:-1], True)):
            with self.subTest(query=query):
                status, _, body = api.raw("GET", "/api/client/v1/changes?cursor=%s%s" % (start, query),
                                          headers={"Authorization": "Bearer " + api.token,
                                                   "x-bm-device": api.device_id})
                self.assertEqual(status, 200)
                expected = {"changes": [fill_addresses(c, base) for c in shown], "cursor": shown[-1]["cursor"],
                            "reset": False, "has_more": more}
                self.assertEqual(body.decode("utf-8"), dumps(expected))
                self.assertIn(base + "/web/nodes/", body.decode("utf-8"))

    def test_limit_and_has_more(self):
        api = self.anna()
        start = self.changes(api)["cursor"]
        for name in ("a", "b", "c"):
            api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": name})
        page = self.changes(api, "?cursor=%s&limit=2" % start)
        self.assertEqual((len(page["changes"]), page["has_more"]), (2, True))
        rest = self.changes(api, "?cursor=%s&limit=2" % page["cursor"])
        self.assertEqual((len(rest["changes"]), rest["has_more"]), (1, False))
        self.assertEqual(rest["changes"][0]["node"]["name"], "c")

    def test_a_cursor_reads_from_its_place_after_a_trim(self):
        api = self.anna()
        api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "before"})
        self.server.control("POST", "/changes", {"trim": True})
        start = self.changes(api)  # a reset that hands out the end as its cursor
        cursors = []
        for name in ("a", "b", "c", "d"):
            api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": name})
            cursors.append(self.changes(api, "?cursor=" + start["cursor"])["cursor"])
        for i, cursor in enumerate(cursors):
            with self.subTest(after=i):
                page = self.changes(api, "?cursor=" + cursor)
                self.assertEqual([c["node"]["name"] for c in page["changes"]], ["a", "b", "c", "d"][i + 1:])

    def test_stale_cursors_answer_reset(self):
        api = self.anna()
        cursor = self.changes(api)["cursor"]
        api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "a"})
        for name, steer, query in (
                ("garbage", None, "?cursor=nonsense"),
                ("beyond the end", None, "?cursor=1.999999"),
                ("new epoch", {"new_epoch": True}, "?cursor=" + cursor),
                ("trimmed", {"trim": True}, "?cursor=" + cursor)):
            with self.subTest(name):
                if steer:
                    self.server.control("POST", "/changes", steer)
                page = self.changes(api, query)
                self.assertEqual((page["reset"], page["changes"]), (True, []))
                # The cursor of a reset answer reads on from now.
                self.assertFalse(self.changes(api, "?cursor=" + page["cursor"])["reset"])

    def test_long_poll_wakes_on_a_change(self):
        api = self.anna()
        cursor = self.changes(api)["cursor"]
        other = self.anna()

        def later():
            time.sleep(0.3)
            other.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "late"})

        thread = threading.Thread(target=later)
        started = time.monotonic()
        thread.start()
        page = self.changes(api, "?cursor=%s&wait=20" % cursor)
        thread.join()
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual([c["node"]["name"] for c in page["changes"]], ["late"])

    def test_long_poll_ends_after_the_wait(self):
        api = self.anna()
        cursor = self.changes(api)["cursor"]
        started = time.monotonic()
        page = self.changes(api, "?cursor=%s&wait=1" % cursor)
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        self.assertEqual((page["changes"], page["cursor"]), ([], cursor))

    def test_each_user_sees_their_own_storages_and_shares(self):
        anna, boris = self.anna(), self.client()
        step = boris.token_request(grant_type="password", login="boris", password="boris-pw")[2]
        boris.use(boris.token_request(grant_type="mfa", challenge=step["challenge"], code="246810")[2])
        start = self.changes(boris)["cursor"]
        anna.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "private"})
        self.assertEqual(self.changes(boris, "?cursor=" + start)["changes"], [])
        boris_id = self.ids["users"]["boris"]
        anna.call("POST", "/nodes/%s/shares" % self.node("docs"), {"recipient_id": boris_id, "role": "viewer"})
        page = self.changes(boris, "?cursor=" + start)
        self.assertEqual([(c["op"], c["node_id"]) for c in page["changes"]],
                         [("permissions_changed", self.node("docs"))])

    def test_control_appends_policy_and_wipe_entries(self):
        api = self.anna()
        start = self.changes(api)["cursor"]
        self.server.control("POST", "/policy", {"policy": {"wipe": False}})
        self.server.control("POST", "/changes", {"op": "wipe", "user": "anna"})
        self.server.control("POST", "/changes", {"op": "wipe", "user": "boris"})
        page = self.changes(api, "?cursor=" + start)
        self.assertEqual([(c["op"], c["node"]) for c in page["changes"]], [("policy_changed", None), ("wipe", None)])
