"""The route lookup: the rows filed for a path give what a scan of the
whole table gives, for every route under every method."""

import os
import sys
import unittest

from devserver import fixture

sys.path.insert(0, fixture.SOURCE)
import routes  # noqa: E402

METHODS = ("GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "PROPFIND")


def sample_paths():
    for _, pattern, _, _, _ in routes._TABLE:
        filled = "/".join("id%2F1" if s.startswith("{") else s for s in pattern.split("/"))
        yield filled
        yield filled + "/extra"
        yield filled.rstrip("/") + "//"
    yield from ("/", "", "/api/client/v1", "/api/client/v1/", "/api/client/v1/nowhere", "/s", "/s/")


class RouteLookupTest(unittest.TestCase):
    def test_lookup_agrees_with_a_scan_of_the_whole_table(self):
        for path in sample_paths():
            for method in METHODS:
                with self.subTest(method=method, path=path):
                    self.assertEqual(routes._scan(routes._TABLE, method, path), routes.match(method, path))

    def test_a_route_is_found_with_its_decoded_parameters(self):
        pattern, handler, params, authed = routes.match("PUT", "/api/client/v1/uploads/u%201/blocks/0")
        self.assertEqual((pattern, params, authed),
                         ("/api/client/v1/uploads/{upload_id}/blocks/{offset}",
                          {"upload_id": "u 1", "offset": "0"}, True))
        self.assertIsNotNone(handler)


if __name__ == "__main__":
    unittest.main()
