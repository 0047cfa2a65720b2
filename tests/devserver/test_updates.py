"""The devserver's update folder: the index page links each file the test
set, each file comes by its name, and a reset empties the folder."""

import base64
import re

from servercase import ServerCase


def b64(data):
    return base64.b64encode(data).decode("ascii")


class UpdatesTest(ServerCase):
    def test_the_index_links_each_file_and_each_file_comes_by_its_name(self):
        files = {"Brimsel-1.2.apk": b"\x00package\xff", "Brimsel-1.2.apk.sig": b"c2ln\n",
                 "Brimsel 2+.dmg": b"x"}
        kept = self.server.control("POST", "/updates", {"files": {k: b64(v) for k, v in files.items()}})
        self.assertEqual(kept["files"], {k: len(v) for k, v in files.items()})
        api = self.client()
        status, headers, page = api.raw("GET", "/updates/")
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        self.assertEqual(re.findall(r'href="([^"]*)"', page.decode("utf-8")),
                         ["Brimsel-1.2.apk", "Brimsel-1.2.apk.sig", "Brimsel%202%2B.dmg"])
        for name, data in files.items():
            status, _, body = api.raw("GET", "/updates/" + name.replace(" ", "%20").replace("+", "%2B"))
            self.assertEqual((status, body), (200, data), name)
        status, _, _ = api.raw("GET", "/updates/Brimsel-9.apk")
        self.assertEqual(status, 404)
        status, _, _ = api.raw("GET", "/updates")
        self.assertEqual(status, 404, "the folder is named with its slash")

    def test_a_reset_empties_the_folder(self):
        self.server.control("POST", "/updates", {"files": {"a": b64(b"1")}})
        self.server.reset()
        self.assertEqual(self.server.control("GET", "/updates")["files"], {})
        status, _, page = self.client().raw("GET", "/updates/")
        self.assertEqual(status, 200)
        self.assertNotIn(b"href=", page)
