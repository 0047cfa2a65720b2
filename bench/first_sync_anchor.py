#!/usr/bin/env python3
"""The devserver's own pace for many small uploads: one signed-in client on
one keep-alive connection opens, sends and completes an upload per file into
one folder, as fast as the devserver answers. This is the bound of a first
sync that uploads the same files.

    bench/first_sync_anchor.py [FILES] [BYTES]    (10000 files of 100 bytes)

Prints one JSON line: files, seconds, files_per_s, and the devserver's CPU
seconds in that time.
"""

import hashlib
import json
import os
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from devserver.fixture import Client, DevServer  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    with DevServer() as server:
        ids = server.control("POST", "/seed", {"folders": ["up"]})
        folder = ids["nodes"]["up"]
        api = Client(server)
        api.sign_in()
        pid = server.process.pid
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
        api.close()
    print(json.dumps({"files": files, "seconds": round(seconds, 3),
                      "files_per_s": round(files / seconds, 1), "server_cpu_s": round(server_cpu, 2)}))


if __name__ == "__main__":
    main()
