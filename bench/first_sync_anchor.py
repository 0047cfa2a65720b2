#!/usr/bin/env python3
"""The devserver's own pace for many small uploads: one signed-in client on
one keep-alive connection opens, sends and completes an upload per file into
one folder, as fast as the devserver answers. This is the bound of a first
sync that uploads the same files.

    bench/first_sync_anchor.py [--feed] [FILES] [BYTES]    (10000 files of 100 bytes)

With --feed a second connection follows the change feed as a client's feed
loop does (a long poll from the last cursor, the next one at once after a
page with changes), so the devserver answers a poll per upload beside the
uploads: its pace then, the bound of a first sync with the feed running.

Prints one JSON line: files, seconds, files_per_s, the devserver's CPU
seconds in that time, the connections it accepted in that time and, with
--feed, the polls answered. BM_ANCHOR_REQUEST_LOG=FILE writes the requests
as the devserver received them there, one line a request (as pairs_bench
does with BM_PAIRS_REQUEST_LOG).
"""

import hashlib
import json
import os
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from devserver.fixture import Client, DevServer  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class FeedReader:
    """Long polls on its own connection until stopped; counts the pages."""

    def __init__(self, server, api):
        self.api = Client(server)
        self.api.use(api.tokens)
        self.api.device_id = api.device_id
        self.pages = 0
        self.stopped = False
        status, _, page = self.api.call("GET", "/changes?wait=0")  # positions the cursor
        if status != 200:
            raise SystemExit("feed: %s %s" % (status, page))
        self.cursor = page["cursor"]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while not self.stopped:
                status, _, page = self.api.call("GET", "/changes?cursor=%s&wait=30" % self.cursor)
                if status != 200:
                    raise SystemExit("feed: %s %s" % (status, page))
                self.pages += 1
                if page["changes"] or page["reset"]:
                    self.cursor = page["cursor"]
        except Exception:
            if not self.stopped:
                raise

    def stop(self):
        self.stopped = True
        self.api.close()


def write_request_log(path, requests):
    with open(path, "w") as out:
        for r in requests:
            header_bytes = sum(len(k) + len(v) + 4 for k, v in r["headers"])
            names = "".join(" " + k for k, _ in r["headers"])
            out.write("%s %s headers %d body %d%s\n" % (r["method"], r["target"], header_bytes,
                                                       r["body_size"], names))


def main():
    args = sys.argv[1:]
    feed = "--feed" in args
    args = [a for a in args if a != "--feed"]
    files = int(args[0]) if len(args) > 0 else 10000
    size = int(args[1]) if len(args) > 1 else 100
    with DevServer() as server:
        ids = server.control("POST", "/seed", {"folders": ["up"]})
        folder = ids["nodes"]["up"]
        api = Client(server)
        api.sign_in()
        reader = FeedReader(server, api) if feed else None
        pid = server.process.pid
        server.requests(clear=True)
        connections0 = server.control("GET", "/connections")["accepted"]
        cpu0 = cpu_seconds(pid)
        start = time.monotonic()
        for i in range(files):
            data = (b"%08d" % i) * (size // 8 + 1)
            data = data[:size]
            status, _, upload = api.call("POST", "/uploads", {
                "client_upload_key": "loop-%d" % i, "size": size, "parent_id": folder,
                "name": "f%05d.txt" % i})
            if status not in (200, 201):
                raise SystemExit("open: %s %s" % (status, upload))
            status, _, body = api.call("PUT", "/uploads/%s/blocks/0" % upload["upload_id"], data, {
                "x-bm-crc32": "%08x" % zlib.crc32(data), "Content-Type": "application/octet-stream"})
            if status != 200:
                raise SystemExit("block: %s %s" % (status, body))
            status, _, node = api.call("POST", "/uploads/%s/complete" % upload["upload_id"],
                                       {"sha256": hashlib.sha256(data).hexdigest()})
            if status != 200:
                raise SystemExit("complete: %s %s" % (status, node))
        seconds = time.monotonic() - start
        server_cpu = cpu_seconds(pid) - cpu0
        # Less the control call that asks.
        connections = server.control("GET", "/connections")["accepted"] - connections0 - 1
        result = {"files": files, "seconds": round(seconds, 3), "files_per_s": round(files / seconds, 1),
                  "server_cpu_s": round(server_cpu, 2), "connections": connections}
        if reader is not None:
            reader.stop()
            result["feed_pages"] = reader.pages
        api.close()
        if os.environ.get("BM_ANCHOR_REQUEST_LOG"):
            write_request_log(os.environ["BM_ANCHOR_REQUEST_LOG"], server.requests())
    print(json.dumps(result))


if __name__ == "__main__":
    main()
