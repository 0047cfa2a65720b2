"""A test case on one devserver for the whole test process, seeded afresh
for every test (starting a server costs a second for its certificates)."""

import atexit
import unittest

from devserver.fixture import Client, DevServer

# Two users: "anna" owns the first storage with a small tree, "boris" has a
# second step at sign-in and a storage of his own.
SCENARIO = {
    "users": [
        {"login": "anna", "password": "anna-pw", "display_name": "Анна", "department": "/Продажи"},
        {"login": "boris", "password": "boris-pw", "display_name": "Борис", "mfa": True, "mfa_code": "246810"},
    ],
    "folders": ["docs", "docs/deep"],
    "files": {"docs/a.txt": "hello", "b.bin": {"size": 1000}, "v.txt": {"versions": ["one", "two"]}},
}


class ServerCase(unittest.TestCase):
    scenario = SCENARIO

    _shared = None

    @classmethod
    def setUpClass(cls):
        if ServerCase._shared is None:
            ServerCase._shared = DevServer().start()
            atexit.register(ServerCase._shared.stop)
        cls.server = ServerCase._shared

    def setUp(self):
        self.server.reset()
        self.ids = self.seed(self.scenario)
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()

    def seed(self, scenario):
        self.ids = self.server.control("POST", "/seed", scenario)
        return self.ids

    def client(self, login=None, password=None):
        """A client, signed in (with a device) when a login is given."""
        api = Client(self.server)
        self.clients.append(api)
        if login:
            api.sign_in(login, password)
        return api

    def anna(self):
        return self.client("anna", "anna-pw")

    def node(self, path):
        return self.ids["nodes"][path]

    def assert_error(self, answer, status, code):
        got_status, _, body = answer
        self.assertEqual(got_status, status, body)
        self.assertEqual(body["error"]["code"], code, body)
        self.assertIsInstance(body["error"]["message"], str)
        return body["error"]
