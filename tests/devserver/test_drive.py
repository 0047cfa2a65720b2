"""The devserver's drive: listings with cursors, node operations with
If-Match, the trash, versions, copies, shortcuts, favourites and search."""

import json
import urllib.error

from servercase import SCENARIO, ServerCase

NODE_KEYS = {"id", "type", "name", "parent_id", "storage_id", "etag", "size", "modified_at", "created_at",
             "version_id", "sha256", "crc32", "mime", "owner", "locked_by", "labels", "can", "web_url"}


class ListingTest(ServerCase):
    scenario = dict(SCENARIO, children={"path": "big", "count": 1250})

    def list_all(self, api, folder, query=""):
        items, pages, cursor = [], [], None
        while True:
            sep = "&" if query else ""
            q = query + (sep + "cursor=" + cursor if cursor else "")
            status, _, page = api.call("GET", "/nodes/%s/children?%s" % (folder, q))
            self.assertEqual(status, 200, page)
            self.assertEqual(set(page), {"items", "next_cursor"})
            items += page["items"]
            pages.append(len(page["items"]))
            cursor = page["next_cursor"]
            if cursor is None:
                return items, pages

    def test_1250_children_come_back_across_pages(self):
        api = self.anna()
        cases = [("", [500, 500, 250]), ("limit=400", [400, 400, 400, 50]), ("limit=5000", [1000, 250])]
        for query, pages in cases:
            with self.subTest(query=query):
                items, got = self.list_all(api, self.node("big"), query)
                self.assertEqual(got, pages)
                names = [n["name"] for n in items]
                self.assertEqual(len(set(names)), 1250)
                self.assertEqual(names, sorted(names))
                self.assertTrue(NODE_KEYS <= set(items[0]))

    def test_forced_page_size_wins(self):
        self.server.control("POST", "/settings", {"force_page_size": 2})
        items, pages = self.list_all(self.anna(), self.node("/"), "limit=100")
        self.assertEqual(pages, [2, 2])
        self.assertEqual([n["name"] for n in items], ["big", "docs", "b.bin", "v.txt"])

    def test_hidden_children_count_without_showing(self):
        api = self.anna()
        docs = self.node("docs")

        def counted():
            status, _, node = api.call("GET", "/nodes/" + docs)
            self.assertEqual(status, 200, node)
            listed, _ = self.list_all(api, docs)
            return node["children_count"], len(listed)

        shown = counted()
        self.server.control("POST", "/hidden", {"node_id": docs, "count": 3})
        self.assertEqual(counted(), (shown[0] + 3, shown[1]))
        # The parent's listing carries the same count.
        status, _, page = api.call("GET", "/nodes/%s/children" % self.node("/"))
        self.assertEqual([n["children_count"] for n in page["items"] if n["id"] == docs], [shown[0] + 3])
        self.server.control("POST", "/hidden", {"node_id": docs, "count": 0})
        self.assertEqual(counted(), shown)
        for body in ({"node_id": self.node("b.bin"), "count": 1}, {"node_id": docs, "count": -1},
                     {"node_id": docs, "count": True}, {"node_id": "nope", "count": 1}):
            with self.subTest(body=body):
                with self.assertRaises(urllib.error.HTTPError) as raised:
                    self.server.control("POST", "/hidden", body)
                self.assertEqual(raised.exception.code, 400)

    def test_bad_cursor_and_not_a_folder(self):
        api = self.anna()
        self.assert_error(api.call("GET", "/nodes/%s/children?cursor=zz" % self.node("/")), 400, "bad_cursor")
        self.assert_error(api.call("GET", "/nodes/%s/children" % self.node("b.bin")), 400, "not_a_folder")


class NodeTest(ServerCase):
    def test_node_record(self):
        api = self.anna()
        status, _, node = api.call("GET", "/nodes/" + self.node("docs/a.txt"))
        self.assertEqual(status, 200)
        self.assertTrue(NODE_KEYS <= set(node))
        self.assertEqual((node["type"], node["size"], node["parent_id"], node["path"]),
                         ("file", 5, self.node("docs"), "/docs/a.txt"))
        self.assertEqual(node["sha256"], "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824")
        self.assertEqual(node["crc32"], "3610a686")
        self.assertEqual(node["mime"], "text/plain")
        self.assertTrue(all(node["can"].values()) is False)  # a file cannot take children
        self.assertTrue(node["can"]["write"] and node["can"]["download"])

    def test_unknown_node_and_other_users_node(self):
        api = self.anna()
        self.assert_error(api.call("GET", "/nodes/node-999999"), 404, "not_found")
        boris_root = self.ids["storages"][1]["root_id"]
        self.assert_error(api.call("GET", "/nodes/" + boris_root), 404, "not_found")

    def test_create_folder_on_conflict(self):
        api = self.anna()
        root = self.node("/")
        cases = [
            (None, 409, "docs"),
            ("fail", 409, "docs"),
            ("rename", 201, "docs (1)"),
            ("new_version", 201, "docs"),  # the folder that is there comes back
        ]
        for on_conflict, status, name in cases:
            with self.subTest(on_conflict=on_conflict):
                body = {"parent_id": root, "name": "docs"}
                if on_conflict:
                    body["on_conflict"] = on_conflict
                got_status, _, answer = api.call("POST", "/nodes", body)
                self.assertEqual(got_status, status, answer)
                if status == 409:
                    self.assertEqual(answer["error"]["code"], "name_conflict")
                else:
                    self.assertEqual(answer["name"], name)
        self.assertEqual(api.call("POST", "/nodes", {"parent_id": root, "name": "docs", "on_conflict": "new_version"})
                         [2]["id"], self.node("docs"))

    def test_invalid_names(self):
        api = self.anna()
        for name in ("", ".", "..", "a/b", "x" * 256):
            with self.subTest(name=name):
                self.assert_error(api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": name}),
                                  400, "invalid_name")

    def test_rename_move_and_if_match(self):
        api = self.anna()
        a = self.node("docs/a.txt")
        etag = api.call("GET", "/nodes/" + a)[2]["etag"]
        self.assert_error(api.call("PATCH", "/nodes/" + a, {"name": "x.txt"}, {"If-Match": '"stale"'}),
                          412, "precondition_failed")
        status, _, renamed = api.call("PATCH", "/nodes/" + a, {"name": "x.txt"}, {"If-Match": etag})
        self.assertEqual((status, renamed["name"]), (200, "x.txt"))
        self.assertNotEqual(renamed["etag"], etag)
        # The old etag is stale now, for a change and for a delete alike.
        self.assert_error(api.call("DELETE", "/nodes/" + a, headers={"If-Match": etag}), 412, "precondition_failed")
        status, _, moved = api.call("PATCH", "/nodes/" + a, {"parent_id": self.node("/")})
        self.assertEqual((moved["parent_id"], moved["path"]), (self.node("/"), "/x.txt"))
        self.assert_error(api.call("PATCH", "/nodes/" + a, {"name": "b.bin"}), 409, "name_conflict")
        self.assertEqual(api.call("PATCH", "/nodes/" + a, {"name": "b.bin", "on_conflict": "rename"})[2]["name"],
                         "b (1).bin")
        self.assert_error(api.call("PATCH", "/nodes/" + self.node("docs"), {"parent_id": self.node("docs/deep")}),
                          400, "bad_request")

    def test_rename_onto_a_file_with_new_version(self):
        api = self.anna()
        status, _, node = api.call("PATCH", "/nodes/" + self.node("docs/a.txt"),
                                   {"name": "v.txt", "parent_id": self.node("/"), "on_conflict": "new_version"})
        self.assertEqual((status, node["id"], node["versions_count"], node["size"]), (200, self.node("v.txt"), 3, 5))
        self.assert_error(api.call("GET", "/nodes/" + self.node("docs/a.txt")), 404, "not_found")

    def test_copy_and_shortcut(self):
        api = self.anna()
        status, _, copy = api.call("POST", "/nodes/%s/copy" % self.node("docs"), {"parent_id": self.node("/"),
                                                                                 "name": "docs2"})
        self.assertEqual((status, copy["name"], copy["children_count"]), (201, "docs2", 2))
        children = api.call("GET", "/nodes/%s/children" % copy["id"])[2]["items"]
        self.assertEqual([c["name"] for c in children], ["deep", "a.txt"])
        self.assertEqual(children[1]["sha256"], api.call("GET", "/nodes/" + self.node("docs/a.txt"))[2]["sha256"])
        self.assert_error(api.call("POST", "/nodes/%s/copy" % self.node("docs"), {"parent_id": self.node("docs/deep")}),
                          400, "bad_request")
        status, _, shortcut = api.call("POST", "/nodes/%s/shortcuts" % self.node("b.bin"),
                                       {"parent_id": self.node("docs")})
        self.assertEqual((status, shortcut["name"], shortcut["shortcut"]["target_id"]),
                         (201, "b.bin", self.node("b.bin")))

    def test_versions_and_restore(self):
        api = self.anna()
        v = self.node("v.txt")
        page = api.call("GET", "/nodes/%s/versions" % v)[2]
        self.assertIsNone(page["next_cursor"])
        self.assertEqual([(x["number"], x["size"], x["is_current"]) for x in page["items"]],
                         [(2, 3, True), (1, 3, False)])
        oldest = page["items"][1]["version_id"]
        self.assert_error(api.call("POST", "/nodes/%s/versions/%s/restore" % (v, oldest), {},
                                   {"If-Match": '"stale"'}), 412, "precondition_failed")
        status, _, node = api.call("POST", "/nodes/%s/versions/%s/restore" % (v, oldest), {})
        self.assertEqual((status, node["versions_count"]), (200, 3))
        self.assertEqual(api.call("GET", "/files/%s/content" % v)[2], b"one")
        self.assert_error(api.call("POST", "/nodes/%s/versions/ver-nope/restore" % v, {}), 404, "not_found")


class TrashTest(ServerCase):
    def test_delete_list_restore_and_forget(self):
        api = self.anna()
        a, docs = self.node("docs/a.txt"), self.node("docs")
        self.assertEqual(api.call("DELETE", "/nodes/" + a)[0], 204)
        self.assertEqual(api.call("DELETE", "/nodes/" + docs)[0], 204)
        self.assert_error(api.call("GET", "/nodes/" + a), 404, "not_found")
        trash = api.call("GET", "/trash")[2]
        self.assertEqual([n["id"] for n in trash["items"]], [docs, a])  # the latest first
        self.assertIn("trashed_at", trash["items"][0])
        # Its folder is in the trash too, so the file comes back to the root.
        status, _, node = api.call("POST", "/trash/%s/restore" % a, {})
        self.assertEqual((status, node["parent_id"]), (200, self.node("/")))
        self.assertEqual(api.call("DELETE", "/trash/" + docs)[0], 204)
        self.assert_error(api.call("POST", "/trash/%s/restore" % docs, {}), 404, "not_found")
        self.assertEqual(api.call("GET", "/trash")[2]["items"], [])

    def test_a_name_is_taken_where_its_node_lives_now(self):
        api = self.anna()
        root, docs = self.node("/"), self.node("docs")

        def taken(folder, name):
            status, _, probe = api.call("POST", "/nodes", {"parent_id": folder, "name": name})
            if status == 201:  # free: the probe goes again, for good
                api.call("DELETE", "/nodes/" + probe["id"])
                api.call("DELETE", "/trash/" + probe["id"])
            return status == 409

        f = api.call("POST", "/nodes", {"parent_id": root, "name": "f"})[2]["id"]
        steps = [
            ("made", None, {(root, "f")}),
            ("renamed", lambda: api.call("PATCH", "/nodes/" + f, {"name": "g"}), {(root, "g")}),
            ("moved", lambda: api.call("PATCH", "/nodes/" + f, {"parent_id": docs}), {(docs, "g")}),
            ("moved back under its old name", lambda: api.call("PATCH", "/nodes/" + f,
                                                               {"parent_id": root, "name": "f"}), {(root, "f")}),
            ("trashed", lambda: api.call("DELETE", "/nodes/" + f), set()),
            ("restored", lambda: api.call("POST", "/trash/%s/restore" % f, {}), {(root, "f")}),
        ]
        for step, act, held in steps:
            if act:
                act()
            for place in ((root, "f"), (root, "g"), (docs, "f"), (docs, "g")):
                with self.subTest(step=step, place=place):
                    self.assertEqual(taken(*place), place in held)
        # A node made under a name that a trashed one still has, then both
        # back: the one restored later steps aside.
        api.call("DELETE", "/nodes/" + f)
        other = api.call("POST", "/nodes", {"parent_id": root, "name": "f"})[2]["id"]
        api.call("PATCH", "/nodes/" + other, {"parent_id": docs})
        self.assertEqual(api.call("POST", "/trash/%s/restore" % f, {})[2]["name"], "f")
        api.call("PATCH", "/nodes/" + other, {"parent_id": root, "on_conflict": "rename"})
        self.assertEqual(api.call("GET", "/nodes/" + other)[2]["name"], "f (1)")
        self.assertTrue(taken(root, "f (1)"))

    def test_restore_under_a_new_name_when_taken(self):
        api = self.anna()
        b = self.node("b.bin")
        api.call("DELETE", "/nodes/" + b)
        api.call("POST", "/nodes", {"parent_id": self.node("/"), "name": "b.bin"})
        self.assertEqual(api.call("POST", "/trash/%s/restore" % b, {})[2]["name"], "b (1).bin")

    def test_empty_trash(self):
        api = self.anna()
        for path in ("b.bin", "v.txt"):
            api.call("DELETE", "/nodes/" + self.node(path))
        status, _, answer = api.call("DELETE", "/trash")
        self.assertEqual((status, answer), (200, {"deleted": 2}))
        self.assertEqual(api.call("GET", "/trash")[2]["items"], [])

    def test_control_nodes_show_the_drive_as_kept(self):
        api = self.anna()
        a, b = self.node("docs/a.txt"), self.node("b.bin")
        api.call("PUT", "/nodes/%s/favorite" % b, {"on": True})
        api.call("DELETE", "/nodes/" + self.node("docs"))
        kept = {n["id"]: n for n in self.server.control("GET", "/nodes")["nodes"]}
        # The file under a trashed folder counts as trashed; a big file has no text.
        self.assertEqual({k: kept[a][k] for k in ("name", "path", "trashed", "text", "size")},
                         {"name": "a.txt", "path": "/docs/a.txt", "trashed": True, "text": "hello", "size": 5})
        self.assertEqual((kept[b]["trashed"], kept[b]["favorite_of"], kept[b]["size"]), (False, ["anna"], 1000))
        self.assertEqual(kept[self.node("v.txt")]["text"], "two")
        self.assertNotIn("size", kept[self.node("/")])

    def test_root_cannot_be_deleted(self):
        self.assert_error(self.anna().call("DELETE", "/nodes/" + self.node("/")), 400, "bad_request")


class FindTest(ServerCase):
    def test_places_and_their_lists(self):
        api = self.anna()
        places = {p["kind"]: p for p in api.call("GET", "/places")[2]["items"]}
        self.assertEqual(places["personal"]["root_id"], self.node("/"))
        self.assertEqual(places["favorites"]["list"], "/api/client/v1/places/favorites")
        self.assertEqual(places["trash"]["list"], "/api/client/v1/trash")
        self.assertEqual(api.call("PUT", "/nodes/%s/favorite" % self.node("v.txt"))[0], 204)
        self.assertTrue(api.call("GET", "/nodes/" + self.node("v.txt"))[2]["favorite"])
        api.call("POST", "/nodes/%s/shortcuts" % self.node("b.bin"), {"parent_id": self.node("docs")})
        api.call("POST", "/nodes/%s/links" % self.node("docs/a.txt"), {})
        cases = [("favorites", ["v.txt"]), ("shortcuts", ["b.bin"]), ("public_links", ["a.txt"])]
        for kind, names in cases:
            with self.subTest(kind=kind):
                path = places[kind]["list"][len("/api/client/v1"):]
                page = api.call("GET", path + "?limit=500")[2]
                self.assertEqual([n["name"] for n in page["items"]], names)
        api.call("DELETE", "/nodes/%s/favorite" % self.node("v.txt"))
        self.assertEqual(api.call("GET", "/places/favorites?limit=500")[2]["items"], [])
        self.assert_error(api.call("GET", "/places/nowhere"), 404, "not_found")

    def test_search(self):
        api = self.anna()
        cases = [("a.t", ["a.txt"]), ("", ["a.txt", "b.bin", "deep", "docs", "v.txt"]), ("ZZZ", [])]
        for q, names in cases:
            with self.subTest(q=q):
                page = api.call("GET", "/search?q=" + q)[2]
                self.assertEqual([n["name"] for n in page["items"]], names)
        storage = self.ids["storages"][0]["id"]
        self.assertEqual(len(api.call("GET", "/search?q=&storage_id=" + storage)[2]["items"]), 5)
        self.assertEqual(api.call("GET", "/search?q=&storage_id=stor-x")[2]["items"], [])

    def test_storages_usage_and_policy(self):
        api = self.anna()
        page = api.call("GET", "/storages")[2]
        self.assertEqual([s["root_id"] for s in page["items"]], [self.node("/")])
        self.assertEqual(page["items"][0]["quota"]["used"], 5 + 1000 + 3)
        self.assertEqual(api.call("GET", "/me/usage")[2]["used"], 1008)
        self.server.control("POST", "/policy", {"sync_allowed": False})
        self.assertEqual(api.call("GET", "/policy")[2], {"sync_allowed": False})

    def test_request_log_keeps_the_raw_target_of_an_encoded_id(self):
        api = self.anna()
        self.server.requests(clear=True)
        status, _, body = api.call("GET", "/nodes/a%2Fb?x=%D0%B0+b")
        self.assertEqual(status, 404)
        self.assertIn("a/b", body["error"]["message"])  # one segment, decoded once
        (entry,) = self.server.requests()
        self.assertEqual(entry["target"], "/api/client/v1/nodes/a%2Fb?x=%D0%B0+b")
        self.assertEqual(json.loads(json.dumps(entry))["method"], "GET")
