"""The devserver's telemetry, diagnostics and wipe uploads: counts, duplicates by
event_id, refused entries, scripted 404 and 501, kept diagnostics and wipe reports,
and tokens carrying the prefixes the client redacts."""

from servercase import ServerCase


def event(n, kind="print"):
    return {"event_id": "00000000-0000-4000-8000-%012d" % n, "ts": "2026-01-15T09:00:00.000Z", "type": kind}


class ReportsTest(ServerCase):
    def test_events_counted_duplicates_by_id_and_refusals(self):
        api = self.anna()
        status, _, answer = api.call("POST", "/events", {"events": [event(1), event(2)]})
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer, {"accepted": 2, "duplicates": 0, "rejected": []})
        batch = [event(2), event(3, "teleport"), {"ts": "x", "type": "print"}, 7, event(4, "conflict")]
        status, _, answer = api.call("POST", "/events", {"events": batch})
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["accepted"], 1)
        self.assertEqual(answer["duplicates"], 1)
        self.assertEqual([(r["index"], r.get("event_id")) for r in answer["rejected"]],
                         [(1, event(3)["event_id"]), (2, None), (3, None)])
        for entry in answer["rejected"]:
            self.assertIsInstance(entry["reason"], str)
        kept = self.server.control("GET", "/reports")
        self.assertEqual([e["event_id"] for e in kept["events"]],
                         [event(n)["event_id"] for n in (1, 2, 4)])
        self.assertEqual([b["size"] for b in kept["batches"]], [2, 5])

    def test_events_need_a_list_and_a_sign_in(self):
        api = self.anna()
        self.assert_error(api.call("POST", "/events", {"events": {}}), 400, "bad_request")
        self.assert_error(self.client().call("POST", "/events", {"events": []}, auth=False), 401, "unauthorized")

    def test_scripted_refusals_of_the_upload(self):
        api = self.anna()
        for status in (404, 501):
            self.server.control("POST", "/script", {"path": "/api/client/v1/events", "method": "POST",
                                                    "status": status, "body": {"error": {"code": "x", "message": "m"}}})
            got, _, _ = api.call("POST", "/events", {"events": [event(1)]})
            self.assertEqual(got, status)
        self.assertEqual(self.server.control("GET", "/reports")["events"], [])

    def test_diagnostics_reports_are_kept_as_sent(self):
        api = self.anna()
        report = {"app_version": "0.1.95", "platform": "aurora", "checks": [{"id": "network", "status": "ok"}]}
        status, _, _ = api.call("POST", "/diagnostics", report)
        self.assertEqual(status, 204)
        kept = self.server.control("GET", "/reports")["diagnostics"]
        self.assertEqual(len(kept), 1)
        self.assertEqual(kept[0]["report"], report)
        self.seed(self.scenario)
        self.assertEqual(self.server.control("GET", "/reports")["diagnostics"], [])

    def test_wipe_reports_are_kept_as_sent(self):
        api = self.anna()
        report = {"errors": [], "kept_unsent_files": 2, "removed_bytes": 10, "removed_files": 1}
        status, _, _ = api.call("POST", "/devices/self/wiped", report)
        self.assertEqual(status, 204)
        kept = self.server.control("GET", "/reports")["wipes"]
        self.assertEqual([w["report"] for w in kept], [report])
        self.assert_error(self.client().call("POST", "/devices/self/wiped", report, auth=False), 401,
                          "unauthorized")

    def test_tokens_carry_their_prefixes(self):
        api = self.client()
        status, _, tokens = api.call("POST", "/auth/token", {"grant_type": "password", "login": "anna",
                                                             "password": "anna-pw", "client_id": "izrrzbi-nts"},
                                     auth=False)
        self.assertEqual(status, 200, tokens)
        self.assertTrue(tokens["access_token"].startswith("bmat_"), tokens)
        self.assertTrue(tokens["refresh_token"].startswith("bmrt_"), tokens)
