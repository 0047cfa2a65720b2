"""Comments, tags, subscriptions, notifications and office sessions at the
devserver, and its external storage."""

import urllib.parse

from servercase import SCENARIO, ServerCase

WITH_VERA = dict(SCENARIO, users=SCENARIO["users"] + [{"login": "vera", "password": "vera-pw"}],
                 tags=[{"name": "важное", "color": "#ff0000"}],
                 external=[{"title": "Архив", "files": {"/old/report.txt": "отчёт"}}])


class SocialTest(ServerCase):
    scenario = WITH_VERA

    def share_with_vera(self, anna, role="editor"):
        anna.call("POST", "/nodes/%s/shares" % self.node("docs"),
                  {"recipient_id": self.ids["users"]["vera"], "role": role})
        return self.client("vera", "vera-pw")

    def test_comments_notify_the_owner_and_subscribers(self):
        anna = self.anna()
        vera = self.share_with_vera(anna)
        a = self.node("docs/a.txt")
        anna.call("PUT", "/nodes/%s/subscription" % a, {"events": ["comment"], "channels": ["push"]})
        self.assertEqual(anna.call("GET", "/nodes/%s/subscription" % a)[2],
                         {"node_id": a, "events": ["comment"], "channels": ["push"]})
        status, _, comment = vera.call("POST", "/nodes/%s/comments" % a, {"text": "посмотри"})
        self.assertEqual((status, comment["author"]["login"], comment["mine"]), (201, "vera", True))
        notes = anna.call("GET", "/notifications")[2]
        self.assertEqual(([n["kind"] for n in notes["items"]], notes["unread"]), (["comment"], 1))
        self.assertEqual(anna.call("GET", "/nodes/" + a)[2]["comments_count"], 1)
        # Only the author edits or deletes.
        self.assert_error(anna.call("PATCH", "/comments/" + comment["id"], {"text": "x"}), 403, "forbidden")
        self.assertEqual(vera.call("PATCH", "/comments/" + comment["id"], {"text": "ещё"})[2]["text"], "ещё")
        page = anna.call("GET", "/nodes/%s/comments" % a)[2]
        self.assertEqual(([c["text"] for c in page["items"]], page["next_cursor"]), (["ещё"], None))
        # Another reader's comment is not theirs.
        self.assertEqual([c["mine"] for c in page["items"]], [False])
        self.assertEqual(vera.call("DELETE", "/comments/" + comment["id"])[0], 204)
        self.assertEqual(anna.call("GET", "/nodes/%s/comments" % a)[2]["items"], [])
        self.assert_error(vera.call("DELETE", "/comments/" + comment["id"]), 404, "not_found")

    def test_comment_pages(self):
        anna = self.anna()
        a = self.node("docs/a.txt")
        for i in range(5):
            anna.call("POST", "/nodes/%s/comments" % a, {"text": str(i)})
        self.server.control("POST", "/settings", {"force_page_size": 2})
        texts, cursor = [], None
        while True:
            page = anna.call("GET", "/nodes/%s/comments%s" % (a, "?cursor=" + cursor if cursor else ""))[2]
            texts += [c["text"] for c in page["items"]]
            cursor = page["next_cursor"]
            if not cursor:
                break
        self.assertEqual(texts, ["0", "1", "2", "3", "4"])

    def test_notifications_read(self):
        anna = self.anna()
        for text in ("a", "b", "c"):
            self.server.control("POST", "/notify", {"user": "anna", "text": text})
        items = anna.call("GET", "/notifications")[2]["items"]
        self.assertEqual([n["text"] for n in items], ["c", "b", "a"])
        self.assertEqual(anna.call("POST", "/notifications/read", {"ids": [items[0]["id"]]})[2],
                         {"updated": 1, "unread": 2})
        self.assertEqual(anna.call("POST", "/notifications/read", {"all": True})[2], {"updated": 2, "unread": 0})
        self.assert_error(anna.call("POST", "/notifications/read", {"ids": "x"}), 400, "bad_request")

    def test_notifications_read_as_the_client_shows_them(self):
        anna = self.anna()
        a = self.node("docs/a.txt")
        self.server.control("POST", "/notify", {"user": "anna", "kind": "comment", "text": "x", "node_id": a,
                                                "title": "Новый комментарий"})
        self.server.control("POST", "/notify", {"user": "anna", "kind": "link_approval", "text": "y"})
        self.server.control("POST", "/notify", {"user": "anna", "kind": "other", "title": "Своё",
                                                "action_required": True})
        other, approval, comment = anna.call("GET", "/notifications")[2]["items"]
        self.assertEqual((comment["title"], comment["action_required"], comment["at"]),
                         ("Новый комментарий", False, comment["created_at"]))
        self.assertEqual(comment["node"], {"id": a, "name": "a.txt", "type": "file"})
        self.assertEqual((approval["action_required"], "node" in approval, "title" in approval),
                         (True, False, False))
        self.assertEqual((other["title"], other["action_required"]), ("Своё", True))

    def test_tags(self):
        anna = self.anna()
        existing = self.ids["tags"]["важное"]
        status, _, tag = anna.call("POST", "/tags", {"name": "черновик"})
        self.assertEqual((status, tag["color"]), (201, None))
        self.assert_error(anna.call("POST", "/tags", {"name": "черновик"}), 409, "tag_exists")
        self.assertEqual([t["name"] for t in anna.call("GET", "/tags")[2]["items"]], ["важное", "черновик"])
        for path in ("b.bin", "v.txt"):
            answer = anna.call("PUT", "/nodes/%s/tags" % self.node(path), {"tag_ids": [existing, tag["id"]]})[2]
            self.assertEqual([t["id"] for t in answer["items"]], [existing, tag["id"]])
        self.assertEqual([t["name"] for t in anna.call("GET", "/nodes/%s/tags" % self.node("b.bin"))[2]["items"]],
                         ["важное", "черновик"])
        self.assertEqual(anna.call("GET", "/nodes/" + self.node("b.bin"))[2]["tags"][0]["color"], "#ff0000")
        nodes = anna.call("GET", "/tags/%s/nodes" % existing)[2]
        self.assertEqual([n["name"] for n in nodes["items"]], ["b.bin", "v.txt"])
        anna.call("PUT", "/nodes/%s/tags" % self.node("v.txt"), {"tag_ids": []})
        self.assertEqual(len(anna.call("GET", "/tags/%s/nodes" % existing)[2]["items"]), 1)
        self.assert_error(anna.call("PUT", "/nodes/%s/tags" % self.node("v.txt"), {"tag_ids": ["tag-x"]}),
                          404, "not_found")

    def test_office_session(self):
        anna = self.anna()
        vera = self.share_with_vera(anna, "viewer")
        a = self.node("docs/a.txt")
        status, _, session = anna.call("POST", "/nodes/%s/office-session" % a, {"mode": "edit"})
        self.assertEqual(status, 200)
        self.assertTrue(session["url"].startswith(self.server.http_url + "/office/"))
        self.assertEqual(session["expires_at"], "2026-01-15T10:00:00Z")
        self.assertEqual(vera.call("POST", "/nodes/%s/office-session" % a, {"mode": "view"})[0], 200)
        self.assert_error(vera.call("POST", "/nodes/%s/office-session" % a, {"mode": "edit"}), 403, "forbidden")
        self.assert_error(anna.call("POST", "/nodes/%s/office-session" % a, {"mode": "print"}), 400, "bad_request")

    def test_views_and_events(self):
        anna = self.anna()
        b = self.node("b.bin")
        anna.call("GET", "/files/%s/content" % b)
        views = anna.call("GET", "/nodes/%s/views" % b)[2]
        self.assertEqual([v["login"] for v in views["items"]], ["anna"])
        anna.call("PATCH", "/nodes/" + b, {"name": "c.bin"})
        events = anna.call("GET", "/nodes/%s/events?limit=100" % b)[2]
        self.assertEqual([e["op"] for e in events["items"]], ["renamed"])


class ExternalTest(ServerCase):
    scenario = WITH_VERA

    def test_external_storage_operations(self):
        anna = self.anna()
        (conn,) = anna.call("GET", "/external")[2]["items"]
        base = "/external/%s" % urllib.parse.quote(conn["id"], safe="")
        listing = anna.call("GET", base + "/items?path=")[2]
        self.assertEqual([(i["name"], i["type"]) for i in listing["items"]], [("old", "folder")])
        self.assertEqual(anna.call("GET", base + "/content?path=%2Fold%2Freport.txt")[2], "отчёт".encode())
        self.assertEqual(anna.call("POST", base + "/folders", {"path": "/new"})[0], 201)
        self.assert_error(anna.call("POST", base + "/folders", {"path": "/new"}), 409, "name_conflict")
        status, _, item = anna.call("PUT", base + "/content?path=%2Fnew%2Fdata.bin", b"\x00\x01\x02",
                                    {"Content-Type": "application/octet-stream"})
        self.assertEqual((status, item["size"]), (201, 3))
        self.assertEqual(anna.call("POST", base + "/rename", {"from": "/new", "to": "/moved"})[2]["path"], "/moved")
        self.assertEqual(anna.call("GET", base + "/content?path=%2Fmoved%2Fdata.bin")[2], b"\x00\x01\x02")
        status, _, node = anna.call("POST", base + "/copy-to-drive", {"path": "/moved/data.bin"})
        self.assertEqual((status, node["name"], node["parent_id"], node["size"]), (201, "data.bin", self.node("/"), 3))
        self.assert_error(anna.call("DELETE", base + "/items?path=%2Fmoved"), 409, "folder_not_empty")
        self.assertEqual(anna.call("DELETE", base + "/items?path=%2Fmoved&recursive=true")[0], 204)
        self.assert_error(anna.call("GET", base + "/items?path=%2Fmoved"), 404, "not_found")
        self.assert_error(anna.call("GET", "/external/ext-none/items?path="), 404, "not_found")


class ImageTest(ServerCase):
    scenario = dict(SCENARIO, users=[{"login": "anna", "password": "anna-pw", "photo": {"base64": "/9j/4AAQ"}}])

    def test_icon_and_photo_with_etags(self):
        anna = self.anna()
        icon_url = anna.call("GET", "/server-info", auth=False)[2]["branding"]["icon_url"]
        path = urllib.parse.urlsplit(icon_url).path
        status, headers, body = anna.raw("GET", path)
        self.assertEqual((status, body[:8], headers["content-type"]), (200, b"\x89PNG\r\n\x1a\n", "image/png"))
        self.assertEqual(anna.raw("GET", path, headers={"If-None-Match": headers["etag"]})[0], 304)
        photo = urllib.parse.urlsplit(anna.call("GET", "/me")[2]["avatar_url"]).path
        self.assertEqual(anna.raw("GET", photo)[0], 401)  # the photo needs the bearer token
        status, _, body = anna.raw("GET", photo, headers={"Authorization": "Bearer " + anna.token})
        self.assertEqual((status, body[:3]), (200, b"\xff\xd8\xff"))
        self.server.control("POST", "/images", {"icon_base64": "bm90IGFuIGltYWdl"})
        self.assertEqual(anna.raw("GET", path)[2], b"not an image")
