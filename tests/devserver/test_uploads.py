"""Passing trouble of block uploads at the devserver: 409 to the first block
PUTs and 503 with retry_after_s to the first completions of an upload."""

import hashlib
import zlib

from servercase import ServerCase


def crc(data):
    return "%08x" % zlib.crc32(data)


class UploadTroubleTest(ServerCase):
    def setUp(self):
        super().setUp()
        self.data = b"0123456789"
        self.api = self.anna()

    def upload(self, key):
        return self.api.call("POST", "/uploads", {"client_upload_key": key, "size": len(self.data),
                                                  "parent_id": self.node("docs"), "name": key + ".txt"})[2]

    def put(self, upload, offset):
        piece = self.data[offset:offset + 4]
        return self.api.call("PUT", "/uploads/%s/blocks/%d" % (upload["upload_id"], offset), piece,
                             {"x-bm-crc32": crc(piece), "Content-Type": "application/octet-stream"})

    def complete(self, upload):
        return self.api.call("POST", "/uploads/%s/complete" % upload["upload_id"],
                             {"sha256": hashlib.sha256(self.data).hexdigest()})

    def test_block_conflicts_list_what_is_held(self):
        self.server.control("POST", "/settings", {"upload_block_size": 4})
        upload = self.upload("plain")
        self.put(upload, 0)
        self.server.control("POST", "/settings", {"upload_block_conflicts": 2})
        conflicted = self.upload("later")
        self.put(conflicted, 0)  # answered 409, not stored
        status, _, body = self.put(conflicted, 4)
        self.assertEqual(status, 409)
        self.assertEqual(body["error"]["code"], "block_conflict")
        self.assertEqual(body["error"]["received"], [])
        self.assertEqual(self.put(conflicted, 4)[2], {"received": [{"start": 4, "end": 8}]})
        # The first upload had its conflicts to come as well.
        self.assert_error(self.put(upload, 4), 409, "block_conflict")

    def test_busy_completions_then_the_node(self):
        self.server.control("POST", "/settings", {"upload_block_size": 4, "upload_busy_completions": 2,
                                                  "upload_busy_retry_after_s": 7})
        upload = self.upload("busy")
        for offset in (0, 4, 8):
            self.put(upload, offset)
        for _ in range(2):
            status, _, body = self.complete(upload)
            self.assertEqual(status, 503)
            self.assertEqual((body["error"]["code"], body["error"]["retry_after_s"]), ("upload_storing", 7))
        status, _, node = self.complete(upload)
        self.assertEqual((status, node["name"], node["size"]), (200, "busy.txt", 10))

    def test_the_same_key_resumes_until_the_upload_is_done(self):
        self.server.control("POST", "/settings", {"upload_block_size": 4})
        first = self.upload("again")
        self.put(first, 0)
        resumed = self.upload("again")
        self.assertEqual((resumed["upload_id"], resumed["received"]), (first["upload_id"], [{"start": 0, "end": 4}]))
        other_size = self.api.call("POST", "/uploads", {"client_upload_key": "again", "size": 3,
                                                        "parent_id": self.node("docs"), "name": "again3.txt"})[2]
        self.assertNotEqual(other_size["upload_id"], first["upload_id"])
        self.assertNotEqual(self.upload("another")["upload_id"], first["upload_id"])
        for offset in (4, 8):
            self.put(first, offset)
        self.assertEqual(self.complete(first)[0], 200)
        after = self.api.call("POST", "/uploads", {"client_upload_key": "again", "size": len(self.data),
                                                   "parent_id": self.node("docs"), "name": "again-2.txt"})[2]
        self.assertNotEqual(after["upload_id"], first["upload_id"])
