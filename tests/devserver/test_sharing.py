"""Sharing at the devserver: shares and the access they give, public links,
reshare requests, mail, the directory and directory-group shares."""

import json
import urllib.error
import urllib.parse
import urllib.request

from servercase import SCENARIO, ServerCase

DIRECTORY = dict(
    SCENARIO,
    users=SCENARIO["users"] + [{"login": "vera", "password": "vera-pw", "display_name": "Вера Смирнова",
                                "department": "/Продажи"}],
    groups=[{"name": "Бухгалтерия", "members": ["vera"]}],
    ldap_groups=[{"name": "sales", "members": ["vera", "boris"]}],
    counterparties=[{"name": "ООО Ромашка", "inn": "7701", "representatives": [{"display_name": "Пётр"}]}],
)


class ShareTest(ServerCase):
    scenario = DIRECTORY

    def test_a_share_gives_access_below_the_node_until_removed(self):
        anna, vera = self.anna(), self.client("vera", "vera-pw")
        a = self.node("docs/a.txt")
        self.assert_error(vera.call("GET", "/nodes/" + a), 404, "not_found")
        status, _, share = anna.call("POST", "/nodes/%s/shares" % self.node("docs"),
                                     {"recipient_id": self.ids["users"]["vera"], "role": "viewer"})
        self.assertEqual((status, share["role"], share["recipient"]["display_name"]), (201, "viewer", "Вера Смирнова"))
        node = vera.call("GET", "/nodes/" + a)[2]
        self.assertFalse(node["can"]["write"])
        self.assert_error(vera.call("PATCH", "/nodes/" + a, {"name": "x"}), 403, "forbidden")
        self.assertEqual([n["id"] for n in vera.call("GET", "/places/shared")[2]["items"]], [self.node("docs")])
        self.assertEqual(vera.call("GET", "/notifications")[2]["items"][0]["kind"], "share")
        # Another role, then the share is withdrawn.
        anna.call("PATCH", "/shares/" + share["id"], {"role": "editor"})
        self.assertEqual(vera.call("PATCH", "/nodes/" + a, {"name": "x.txt"})[0], 200)
        self.assertEqual([s["id"] for s in anna.call("GET", "/shares/outgoing")[2]["items"]], [share["id"]])
        self.assertEqual(anna.call("DELETE", "/shares/" + share["id"])[0], 204)
        self.assert_error(vera.call("GET", "/nodes/" + a), 404, "not_found")

    def test_shared_with_me_storage_lists_what_others_shared(self):
        anna, vera = self.anna(), self.client("vera", "vera-pw")
        self.assertEqual([s["kind"] for s in vera.call("GET", "/storages")[2]["items"]], ["personal"])
        for path in ("docs", "v.txt"):
            anna.call("POST", "/nodes/%s/shares" % self.node(path),
                      {"recipient_id": self.ids["users"]["vera"], "role": "viewer"})
        shared = vera.call("GET", "/storages")[2]["items"][1]
        self.assertEqual((shared["kind"], shared["title"]), ("shared_with_me", "Доступные мне"))
        root = vera.call("GET", "/nodes/" + shared["root_id"])[2]
        self.assertEqual((root["type"], root["children_count"], root["can"]["write"]), ("folder", 2, False))
        children = vera.call("GET", "/nodes/%s/children" % shared["root_id"])[2]["items"]
        self.assertEqual([c["id"] for c in children], [self.node("docs"), self.node("v.txt")])
        self.assert_error(anna.call("GET", "/nodes/" + shared["root_id"]), 404, "not_found")

    def test_group_share_and_decline(self):
        anna, vera = self.anna(), self.client("vera", "vera-pw")
        group = self.ids["groups"]["Бухгалтерия"]
        share = anna.call("POST", "/nodes/%s/shares" % self.node("v.txt"), {"recipient_id": group, "role": "viewer"})[2]
        self.assertEqual(vera.call("GET", "/nodes/" + self.node("v.txt"))[0], 200)
        self.assert_error(anna.call("POST", "/shares/%s/decline" % share["id"], {}), 403, "forbidden")
        self.assertEqual(vera.call("POST", "/shares/%s/decline" % share["id"], {})[0], 204)
        self.assert_error(vera.call("GET", "/nodes/" + self.node("v.txt")), 404, "not_found")
        self.assertTrue(anna.call("GET", "/nodes/%s/shares" % self.node("v.txt"))[2]["items"][0]["declined"])

    def test_control_puts_shares_as_they_stand(self):
        anna, vera = self.anna(), self.client("vera", "vera-pw")
        vera_id, v = self.ids["users"]["vera"], self.node("v.txt")
        put = [{"node_id": v, "recipient_id": vera_id, "recipient": {"id": "u:" + vera_id, "kind": None}},
               {"node_id": v, "recipient_id": vera_id, "role": "editor"}]
        ids = [self.server.control("POST", "/sharing", {"share": entry})["share_id"] for entry in put]
        items = vera.call("GET", "/nodes/%s/shares" % v)[2]["items"]
        self.assertEqual([s["id"] for s in items], ids)
        self.assertEqual(items[0]["recipient"]["id"], "u:" + vera_id)
        self.assertNotIn("kind", items[0]["recipient"])
        self.assertEqual((items[1]["recipient"]["kind"], items[1]["role"]), ("user", "editor"))
        self.assertEqual(items[0]["created_by"]["user_id"], self.ids["users"]["anna"])
        # Access follows the recipient id, whatever the list shows.
        self.assertEqual(vera.call("POST", "/shares/%s/decline" % ids[0], {})[0], 204)
        self.assertEqual(vera.call("PATCH", "/nodes/" + v, {"name": "w.txt"})[0], 200)
        self.assert_error(anna.call("POST", "/shares/%s/decline" % ids[1], {}), 403, "forbidden")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.server.control("POST", "/sharing", {"share": {"node_id": v, "recipient_id": "user-none"}})
        self.assertEqual(refused.exception.code, 400)

    def test_share_refusals(self):
        anna = self.anna()
        cases = [
            ({"recipient_id": "user-none", "role": "viewer"}, 404, "not_found"),
            ({"recipient_id": self.ids["users"]["vera"], "role": "god"}, 400, "bad_request"),
            ({"role": "viewer"}, 400, "bad_request"),
        ]
        for body, status, code in cases:
            with self.subTest(body=body):
                self.assert_error(anna.call("POST", "/nodes/%s/shares" % self.node("docs"), body), status, code)
        self.assert_error(anna.call("PATCH", "/shares/share-none", {"role": "viewer"}), 404, "not_found")

    def test_reshare_request_reaches_the_owner(self):
        anna, vera = self.anna(), self.client("vera", "vera-pw")
        anna.call("POST", "/nodes/%s/shares" % self.node("docs"),
                  {"recipient_id": self.ids["users"]["vera"], "role": "viewer"})
        status, _, request = vera.call("POST", "/reshare-requests",
                                       {"node_id": self.node("docs"), "recipient_email": "x@example.test",
                                        "role": "viewer", "message": "нужно"})
        self.assertEqual((status, request["status"]), (201, "pending"))
        self.assertEqual(anna.call("GET", "/notifications")[2]["items"][0]["kind"], "reshare_request")
        self.assertIn("roles", anna.call("GET", "/share-policy")[2])


class LinkTest(ServerCase):
    def test_link_life(self):
        anna = self.anna()
        status, _, link = anna.call("POST", "/nodes/%s/links" % self.node("b.bin"),
                                    {"access": "download", "password": "secret", "expires_in_days": 7, "offer_id": 1})
        self.assertEqual((status, link["access"], link["has_password"]), (201, "download", True))
        self.assertNotIn("secret", str(link))
        self.assertTrue(link["url"].startswith(self.server.http_url + "/s/"))
        self.assertEqual(anna.call("GET", "/nodes/%s/links" % self.node("b.bin"))[2]["items"][0]["id"], link["id"])
        self.assertEqual(anna.call("PATCH", "/links/" + link["id"], {"name": "для всех"})[2]["name"], "для всех")
        self.assertEqual(anna.call("POST", "/links/%s/email" % link["id"], {"to": "x@example.test"})[2],
                         {"sent": ["x@example.test"]})
        on = anna.call("PUT", "/links/%s/email-code" % link["id"], {"allowed": ["example.test"]})[2]
        self.assertEqual(on["email_code"], {"enabled": True, "allowed": ["example.test"]})
        self.assertFalse(anna.call("DELETE", "/links/%s/email-code" % link["id"])[2]["email_code"]["enabled"])
        # The address opens without signing in, until the link is deleted.
        page = json.loads(urllib.request.urlopen(link["url"]).read())
        self.assertEqual((page["name"], page["access"], page["password_required"]), ("b.bin", "download", True))
        self.assertEqual(anna.call("DELETE", "/links/" + link["id"])[0], 204)
        self.assert_error(anna.call("PATCH", "/links/" + link["id"], {}), 404, "not_found")
        with self.assertRaises(urllib.error.HTTPError) as gone:
            urllib.request.urlopen(link["url"])
        self.assertEqual(gone.exception.code, 404)
        mails = self.server.control("GET", "/outbox")["mails"]
        self.assertEqual([m["to"] for m in mails], [["x@example.test"]])

    def test_link_approval_and_policy(self):
        self.server.control("POST", "/sharing", {"link_policy": {"approval_required": True}})
        anna = self.anna()
        self.assertTrue(anna.call("GET", "/link-policy")[2]["approval_required"])
        self.assertEqual(len(anna.call("GET", "/link-offers")[2]["items"]), 2)
        link = anna.call("POST", "/nodes/%s/links" % self.node("b.bin"), {})[2]
        self.assertEqual(link["access"], "view")
        approval = anna.call("GET", "/link-approvals/" + link["approval_id"])[2]
        self.assertEqual(approval["status"], "pending")
        self.server.control("POST", "/sharing", {"approval": {"id": link["approval_id"], "status": "approved"}})
        self.assertEqual(anna.call("GET", "/link-approvals/" + link["approval_id"])[2]["status"], "approved")
        self.assert_error(anna.call("GET", "/link-approvals/appr-none"), 404, "not_found")

    def test_send_by_mail(self):
        anna = self.anna()
        answer = anna.call("POST", "/nodes/%s/send-by-mail" % self.node("b.bin"),
                           {"to": ["a@example.test", "b@example.test"], "mode": "attachment"})[2]
        self.assertEqual(answer, {"sent": ["a@example.test", "b@example.test"], "mode": "attachment"})
        self.assert_error(anna.call("POST", "/nodes/%s/send-by-mail" % self.node("b.bin"), {"to": 5}),
                          400, "bad_request")


class DirectoryTest(ServerCase):
    scenario = DIRECTORY

    def test_people_groups_and_departments(self):
        api = self.anna()
        cases = [("", 4), ("?q=" + urllib.parse.quote("смирн"), 1), ("?kind=group", 1), ("?q=&kind=user", 3)]
        for query, count in cases:
            with self.subTest(query=query):
                self.assertEqual(len(api.call("GET", "/directory" + query)[2]["items"]), count)
        departments = api.call("GET", "/directory/departments")[2]["items"]
        self.assertEqual([(d["path"], d["members_count"]) for d in departments], [("/Продажи", 2)])
        members = api.call("GET", "/directory/members?path=%2F%D0%9F%D1%80%D0%BE%D0%B4%D0%B0%D0%B6%D0%B8&limit=1")[2]
        self.assertEqual(len(members["items"]), 1)
        self.assertIsNotNone(members["next_cursor"])
        self.assert_error(api.call("GET", "/directory/members?path=%2Fnone&limit=50"), 404, "not_found")

    def test_counterparties_and_ldap_groups(self):
        api = self.anna()
        page = api.call("GET", "/counterparties?q=%D1%80%D0%BE%D0%BC&limit=50&offset=0")[2]
        self.assertEqual((page["total"], page["items"][0]["name"]), (1, "ООО Ромашка"))
        self.assertEqual(api.call("GET", "/counterparties?q=&limit=50&offset=1")[2]["items"], [])
        reps = api.call("GET", "/counterparties/%s/representatives" % page["items"][0]["id"])[2]["items"]
        self.assertEqual([r["display_name"] for r in reps], ["Пётр"])
        groups = api.call("GET", "/ldap-groups?q=&limit=30")[2]["items"]
        self.assertEqual(groups[0]["name"], "sales")
        members = api.call("GET", "/ldap-groups/members?id=" + groups[0]["id"])[2]["items"]
        self.assertEqual(sorted(m["login"] for m in members), ["boris", "vera"])

    def test_directory_group_share_sync_and_remove(self):
        anna, vera = self.anna(), self.client("vera", "vera-pw")
        group = self.ids["groups"]["sales"]
        anna.call("POST", "/nodes/%s/shares" % self.node("docs"), {"recipient_id": group, "role": "viewer"})
        shares = anna.call("GET", "/nodes/%s/ldap-shares" % self.node("docs"))[2]["items"]
        self.assertEqual((shares[0]["group"]["name"], shares[0]["members_count"]), ("sales", 2))
        self.assertEqual(vera.call("GET", "/nodes/" + self.node("docs/a.txt"))[0], 200)
        self.assertEqual(anna.call("POST", "/ldap-shares/%s/sync" % shares[0]["id"])[0], 200)
        self.assertEqual(anna.call("DELETE", "/ldap-shares/" + shares[0]["id"])[0], 204)
        self.assert_error(vera.call("GET", "/nodes/" + self.node("docs/a.txt")), 404, "not_found")
        summary = anna.call("GET", "/nodes/%s/access-summary" % self.node("docs"))[2]
        self.assertEqual(summary["owner"]["login"], "anna")
