#!/usr/bin/env python3
"""Writes the licences page's list: the open-source components the app is
built from, each with the licence text its Debian package ships.

usage: collect_licences.py OUTPUT.json NAME=PACKAGE...

A component whose package has no /usr/share/doc/PACKAGE/copyright on the
build machine is left out, so the page lists only what the build could see.
"""
import json
import os
import sys

DOC_ROOT = os.environ.get("BM_LICENCE_DOC_ROOT", "/usr/share/doc")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    components = []
    for pair in argv[2:]:
        name, _, package = pair.partition("=")
        path = os.path.join(DOC_ROOT, package, "copyright")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        components.append({"name": name, "licence": text})
    text = json.dumps(components, ensure_ascii=False, indent=1)
    # Rewritten only on a change, so the resources are not rebuilt each time.
    try:
        with open(argv[1], encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
