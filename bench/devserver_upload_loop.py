#!/usr/bin/env python3
"""The devserver's own loop of small uploads, the anchor of the drive's PUT
row in bench/compare_webdav.sh: the same three calls the drive makes for a
new file (open the upload, send its one block, complete it), one file after
another over one kept-alive connection, with nothing else in between.

Before the uploads it reads the parent's whole listing once, page after page,
as the drive does for its name check when its cached listing of the folder
is older than the listing rule allows (every round of the bench): the
devserver's cost of that listing grows with the folder.

Usage: devserver_upload_loop.py API_BASE TOKEN PARENT_ID NAME_PREFIX COUNT FILE
Prints two figures on one line, the seconds the listing took and the seconds
the uploads took; fails on the first answer that is not 2xx.
"""
import hashlib
import http.client
import json
import sys
import time
import urllib.parse
import uuid
import zlib


def main():
    base, token, parent_id, prefix, count, path = sys.argv[1:7]
    count = int(count)
    with open(path, "rb") as f:
        data = f.read()
    crc = "%08x" % zlib.crc32(data)
    sha = hashlib.sha256(data).hexdigest()
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}

    def call(method, target, body, extra=None):
        h = dict(headers)
        if extra:
            h.update(extra)
        conn.request(method, url.path + target, body=body, headers=h)
        answer = conn.getresponse()
        text = answer.read()
        if answer.status // 100 != 2:
            sys.exit("%s %s: %d %s" % (method, target, answer.status, text[:200]))
        return text

    t0 = time.monotonic()
    cursor = None
    while True:
        target = "/nodes/%s/children" % parent_id
        if cursor:
            target += "?cursor=" + urllib.parse.quote(cursor)
        cursor = json.loads(call("GET", target, None)).get("next_cursor")
        if not cursor:
            break
    listed = time.monotonic() - t0

    width = len(str(count - 1))
    t0 = time.monotonic()
    for i in range(count):
        body = json.dumps({"parent_id": parent_id, "name": "%s%0*d.bin" % (prefix, width, i),
                           "size": len(data), "client_upload_key": str(uuid.uuid4()),
                           "on_conflict": "new_version"})
        upload = json.loads(call("POST", "/uploads", body))
        upload_id = upload["upload_id"]
        call("PUT", "/uploads/%s/blocks/0" % upload_id, data,
             {"Content-Type": "application/octet-stream", "x-bm-crc32": crc})
        call("POST", "/uploads/%s/complete" % upload_id, json.dumps({"sha256": sha}))
    print("%.3f %.3f" % (listed, time.monotonic() - t0))


if __name__ == "__main__":
    main()
