"""Sign-in at the devserver: the grants of the token endpoint, refresh
rotation, PKCE, device codes, the bearer check and the device record."""

import base64
import hashlib
import urllib.parse

from devserver.fixture import Client
from servercase import ServerCase


def challenge_of(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).decode().rstrip("=")


VERIFIER = "v" * 43


class PasswordTest(ServerCase):
    def test_password_without_second_step_gives_tokens_with_cache_key(self):
        api = self.client()
        status, _, tokens = api.token_request(grant_type="password", login="anna", password="anna-pw",
                                              device_name="стол", device_kind="desktop")
        self.assertEqual(status, 200)
        self.assertEqual(set(tokens), {"access_token", "refresh_token", "token_type", "expires_in", "cache_key"})
        self.assertEqual((tokens["token_type"], tokens["expires_in"]), ("Bearer", 3600))
        self.assertRegex(tokens["cache_key"], r"^[A-Za-z0-9_-]{43}$")
        api.use(tokens)
        self.assertEqual(api.call("GET", "/me")[2]["login"], "anna")

    def test_sign_in_over_tls(self):
        api = Client(self.server, tls=True)
        self.clients.append(api)
        api.sign_in("anna", "anna-pw")
        self.assertEqual(api.call("GET", "/me")[2]["login"], "anna")

    def test_refused_credentials(self):
        api = self.client()
        for login, password in (("anna", "wrong"), ("nobody", "anna-pw"), ("anna", "")):
            with self.subTest(login=login, password=password):
                self.assert_error(api.token_request(grant_type="password", login=login, password=password),
                                  401, "invalid_credentials")

    def test_second_step_gives_a_challenge_then_tokens(self):
        api = self.client()
        status, _, step = api.token_request(grant_type="password", login="boris", password="boris-pw")
        self.assertEqual(status, 200)
        self.assertEqual(step["step"], "mfa")
        self.assertNotIn("access_token", step)
        self.assert_error(api.token_request(grant_type="mfa", challenge=step["challenge"], code="000000"),
                          401, "invalid_code")
        # A wrong code leaves the challenge usable; the right one spends it.
        status, _, tokens = api.token_request(grant_type="mfa", challenge=step["challenge"], code="246810")
        self.assertEqual(status, 200)
        self.assertIn("access_token", tokens)
        self.assert_error(api.token_request(grant_type="mfa", challenge=step["challenge"], code="246810"),
                          400, "invalid_challenge")

    def test_challenge_expires_by_the_server_clock(self):
        api = self.client()
        step = api.token_request(grant_type="password", login="boris", password="boris-pw")[2]
        self.server.control("POST", "/clock", {"advance_s": 301})
        self.assert_error(api.token_request(grant_type="mfa", challenge=step["challenge"], code="246810"),
                          400, "challenge_expired")

    def test_bad_requests_to_the_token_endpoint(self):
        api = self.client()
        cases = [
            ({"grant_type": "password", "login": "anna", "password": "anna-pw", "client_id": "other"},
             401, "invalid_client"),
            ({"grant_type": "implicit"}, 400, "unsupported_grant_type"),
            ({"grant_type": "password", "password": "x"}, 400, "bad_request"),
        ]
        for fields, status, code in cases:
            with self.subTest(fields=fields):
                self.assert_error(api.token_request(**fields), status, code)


class RefreshTest(ServerCase):
    def test_refresh_rotates_and_a_reused_token_ends_the_session(self):
        api = self.client()
        first = api.sign_in("anna", "anna-pw")
        status, _, second = api.token_request(grant_type="refresh_token", refresh_token=first["refresh_token"])
        self.assertEqual(status, 200)
        self.assertNotEqual(second["refresh_token"], first["refresh_token"])
        self.assertNotEqual(second["access_token"], first["access_token"])
        error = self.assert_error(api.token_request(grant_type="refresh_token", refresh_token=first["refresh_token"]),
                                  401, "refresh_reused")
        self.assertEqual(error["action"], "relogin")
        # The whole session is gone: the newer pair is refused as well.
        api.use(second)
        self.assert_error(api.call("GET", "/me"), 401, "unauthorized")
        self.assert_error(api.token_request(grant_type="refresh_token", refresh_token=second["refresh_token"]),
                          401, "invalid_grant")
        counters = self.server.control("GET", "/auth")["counters"]
        self.assertEqual(counters["grants"]["refresh_token"], 3)
        self.assertEqual(counters["issued"]["refresh_token"], 1)
        self.assertEqual(counters["refresh_reused"], 1)

    def test_unknown_refresh_token(self):
        self.assert_error(self.client().token_request(grant_type="refresh_token", refresh_token="rt-nope"),
                          401, "invalid_grant")

    def test_cache_key_rotates_on_request_and_comes_with_the_next_tokens(self):
        api = self.client()
        first = api.sign_in("anna", "anna-pw")
        same = api.token_request(grant_type="refresh_token", refresh_token=first["refresh_token"])[2]
        self.assertEqual(same["cache_key"], first["cache_key"])
        self.server.control("POST", "/auth", {"rotate_cache_key": "anna"})
        rotated = api.token_request(grant_type="refresh_token", refresh_token=same["refresh_token"])[2]
        self.assertNotEqual(rotated["cache_key"], first["cache_key"])
        self.assertEqual(self.server.control("GET", "/auth")["cache_keys"]["anna"], rotated["cache_key"])


class BearerTest(ServerCase):
    def test_bearer_errors(self):
        api = self.anna()
        good = api.token

        def expire():
            self.server.control("POST", "/clock", {"advance_s": 3600})

        def revoke():
            self.server.control("POST", "/auth", {"revoke_device": api.device_id})

        def wipe():
            self.server.control("POST", "/auth", {"device_status": {"device_id": api.device_id, "status": "wiped"}})

        def disable():
            self.server.control("POST", "/auth", {"disable_user": "anna"})

        def sign_out():
            self.assertEqual(api.call("DELETE", "/auth/session")[0], 204)

        cases = [
            ("no header", None, None, 401, "unauthorized"),
            ("unknown token", "at-unknown", None, 401, "unauthorized"),
            ("not bearer", "Basic abc", None, 401, "unauthorized"),
            ("expired", good, expire, 401, "token_expired"),
            ("device revoked", good, revoke, 401, "device_revoked"),
            ("signed out", good, sign_out, 401, "unauthorized"),
            ("device wiped", good, wipe, 403, "device_wiped"),
            ("account disabled", good, disable, 401, "account_disabled"),
        ]
        for name, token, before, status, code in cases:
            with self.subTest(name):
                self.seed(self.scenario)
                api = self.anna()
                if before:
                    before()
                headers = {}
                if token is not None:
                    headers["Authorization"] = token if " " in token else "Bearer " + (
                        api.token if token == good else token)
                status_got, _, body = api.raw("GET", "/api/client/v1/me", headers=headers)
                self.assertEqual(status_got, status, body)
                self.assertIn(('"code":"%s"' % code).encode(), body)

    def test_token_lifetime_is_configurable(self):
        self.server.control("POST", "/auth", {"token_lifetime_s": 60})
        api = self.anna()
        self.assertEqual(api.tokens["expires_in"], 60)
        self.server.control("POST", "/clock", {"advance_s": 59})
        self.assertEqual(api.call("GET", "/me")[0], 200)
        self.server.control("POST", "/clock", {"advance_s": 1})
        self.assert_error(api.call("GET", "/me"), 401, "token_expired")

    def test_server_info_needs_no_token(self):
        self.assertEqual(self.client().call("GET", "/server-info", auth=False)[0], 200)


class GrantTest(ServerCase):
    def authorize(self, api, challenge, redirect="http://127.0.0.1:5555/cb", state="st-1"):
        query = urllib.parse.urlencode({"client_id": "izrrzbi-nts", "redirect_uri": redirect,
                                        "code_challenge": challenge, "code_challenge_method": "S256",
                                        "state": state, "device_name": "стол"})
        status, headers, _ = api.raw("GET", "/api/client/v1/auth/authorize?" + query)
        self.assertEqual(status, 302)
        location = urllib.parse.urlsplit(headers["location"])
        self.assertEqual(location.scheme + "://" + location.netloc + location.path, redirect)
        return dict(urllib.parse.parse_qsl(location.query))

    def test_pkce_code_exchange(self):
        api = self.client()
        back = self.authorize(api, challenge_of(VERIFIER))
        self.assertEqual(back["state"], "st-1")
        cases = [
            ("wrong verifier", {"code_verifier": "w" * 43}, 400, "invalid_grant"),
            ("wrong redirect", {"redirect_uri": "http://127.0.0.1:1/other"}, 400, "invalid_grant"),
        ]
        for name, change, status, code in cases:
            with self.subTest(name):
                code_back = self.authorize(api, challenge_of(VERIFIER))["code"]
                fields = {"grant_type": "authorization_code", "code": code_back, "code_verifier": VERIFIER,
                          "redirect_uri": "http://127.0.0.1:5555/cb"}
                fields.update(change)
                self.assert_error(api.token_request(**fields), status, code)
                # A code is spent by its first exchange, also a failed one.
                fields.update(code_verifier=VERIFIER, redirect_uri="http://127.0.0.1:5555/cb")
                self.assert_error(api.token_request(**fields), 400, "invalid_grant")
        fields = {"grant_type": "authorization_code", "code": back["code"], "code_verifier": VERIFIER,
                  "redirect_uri": "http://127.0.0.1:5555/cb"}
        status, _, tokens = api.token_request(**fields)
        self.assertEqual(status, 200, tokens)
        api.use(tokens)
        self.assertEqual(api.call("GET", "/me")[2]["login"], "anna")
        self.assert_error(api.token_request(**fields), 400, "invalid_grant")

    def test_authorize_refusal_comes_back_in_the_redirect(self):
        self.server.control("POST", "/auth", {"authorize_error": "access_denied"})
        back = self.authorize(self.client(), challenge_of(VERIFIER), redirect="brimsel://auth")
        self.assertEqual((back["error"], back["state"]), ("access_denied", "st-1"))
        self.assertNotIn("code", back)

    def test_authorize_refuses_a_plain_challenge(self):
        status, _, _ = self.client().raw("GET", "/api/client/v1/auth/authorize?client_id=izrrzbi-nts&redirect_uri="
                                         "brimsel%3A%2F%2Fauth&code_challenge=abc&code_challenge_method=plain&state=s")
        self.assertEqual(status, 400)

    def test_device_code_pending_then_approved(self):
        api = self.client()
        status, _, started = api.call("POST", "/auth/device", {"client_id": "izrrzbi-nts", "tenant": None,
                                                              "device_name": "стол"}, auth=False)
        self.assertEqual(status, 200)
        self.assertEqual(set(started), {"device_code", "user_code", "verification_uri", "verification_uri_complete",
                                        "expires_in", "interval"})
        poll = {"grant_type": "device_code", "device_code": started["device_code"]}
        self.assert_error(api.token_request(**poll), 400, "authorization_pending")
        self.server.control("POST", "/auth", {"approve_device_code": started["user_code"], "login": "boris"})
        status, _, tokens = api.token_request(**poll)
        self.assertEqual(status, 200)
        api.use(tokens)
        self.assertEqual(api.call("GET", "/me")[2]["login"], "boris")
        self.assert_error(api.token_request(**poll), 400, "invalid_grant")

    def test_device_code_denied_and_expired(self):
        api = self.client()
        for ending, code in (("deny", "access_denied"), ("expire", "expired_token")):
            with self.subTest(ending):
                started = api.call("POST", "/auth/device", {"client_id": "izrrzbi-nts"}, auth=False)[2]
                if ending == "deny":
                    self.server.control("POST", "/auth", {"deny_device_code": started["user_code"]})
                else:
                    self.server.control("POST", "/clock", {"advance_s": started["expires_in"]})
                self.assert_error(api.token_request(grant_type="device_code", device_code=started["device_code"]),
                                  400, code)

    def test_pair_code_is_single_use(self):
        code = self.server.control("POST", "/auth", {"pair_code": "anna"})["pair_code"]
        self.assertTrue(code.startswith("bmpc") and len(code) >= 9)
        api = self.client()
        status, _, tokens = api.token_request(grant_type="pair_code", code=code, device_name="телефон",
                                              device_kind="mobile")
        self.assertEqual(status, 200)
        self.assert_error(api.token_request(grant_type="pair_code", code=code), 400, "invalid_grant")


class DeviceTest(ServerCase):
    def test_registration_and_own_device(self):
        api = self.client()
        api.sign_in("anna", "anna-pw", register=False)
        self.assert_error(api.call("GET", "/devices/self"), 404, "not_found")
        info = {"platform": "aurora", "name": "телефон", "app_version": "1.2", "os_version": "Aurora 5",
                "install_id": "inst-1"}
        status, _, device = api.call("POST", "/devices", info)
        self.assertEqual(status, 200)
        self.assertEqual(device["status"], "active")
        self.assertTrue(device["device_id"])
        for key, value in info.items():
            self.assertEqual(device[key], value)
        self.assertEqual(api.call("GET", "/devices/self")[2]["device_id"], device["device_id"])
        # The same installation signing in again keeps its id.
        again = self.client()
        again.sign_in("anna", "anna-pw", register=False)
        self.assertEqual(again.call("POST", "/devices", info)[2]["device_id"], device["device_id"])

    def test_registration_checks_the_platform(self):
        api = self.client()
        api.sign_in("anna", "anna-pw", register=False)
        for platform in ("Aurora", 5, None):
            with self.subTest(platform=platform):
                self.assert_error(api.call("POST", "/devices", {"platform": platform, "name": "n", "app_version": "1",
                                                                "os_version": "o"}), 400, "bad_request")

    def test_login_requests_approve_and_deny(self):
        api = self.anna()
        first = self.server.control("POST", "/auth", {"login_request": {"login": "anna", "ip": "10.0.0.1"}})
        second = self.server.control("POST", "/auth", {"login_request": {"login": "anna"}})
        items = api.call("GET", "/login-requests")[2]["items"]
        self.assertEqual([i["id"] for i in items], [first["login_request_id"], second["login_request_id"]])
        self.assertEqual(items[0]["ip"], "10.0.0.1")
        self.assertEqual(api.call("POST", "/login-requests/%s/approve" % first["login_request_id"])[0], 204)
        self.assertEqual(api.call("POST", "/login-requests/%s/deny" % second["login_request_id"])[0], 204)
        self.assertEqual(api.call("GET", "/login-requests")[2]["items"], [])
        self.assert_error(api.call("POST", "/login-requests/lr-none/approve"), 404, "not_found")
