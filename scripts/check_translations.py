#!/usr/bin/env python3
"""Checks that every text of the app layer has its translations.

The app's texts are found by lupdate in app/src and app/qml. Each must have a
finished translation in app/i18n/brimsel_ru.ts, and each text with plural
forms also in app/i18n/brimsel_en.ts (English keeps its other texts as
written). A translation must keep the placeholders (%1, %2, ..., %n) of its
source. The catalogues are updated on copies, so the check never changes the
repository; with --update it brings the catalogues themselves up to date
(new texts then stand there unfinished, waiting for their translation).

Exit status 0 when complete, 1 with a list of what is missing otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CATALOGUES = [
    # (file, lupdate options beyond the common ones)
    ("brimsel_ru.ts", []),
    ("brimsel_en.ts", ["-pluralonly"]),
]
PLACEHOLDER = re.compile(r"%(?:n|[1-9][0-9]?)")


def run_lupdate(lupdate, root, ts_path, extra):
    command = [lupdate, os.path.join(root, "app", "src"), os.path.join(root, "app", "qml"),
               "-locations", "none", "-no-obsolete", "-silent", *extra, "-ts", ts_path]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"lupdate failed: {done.stderr.strip()}")


def problems(ts_path, name):
    found = []
    for context in ET.parse(ts_path).getroot().iter("context"):
        context_name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            where = f"{name}: [{context_name}] {source!r}"
            translation = message.find("translation")
            forms = ([f.text or "" for f in translation.iter("numerusform")]
                     if message.get("numerus") == "yes" else [translation.text or ""])
            if translation.get("type") == "unfinished" or any(not f.strip() for f in forms):
                found.append(f"{where} has no translation")
                continue
            wanted = sorted(set(PLACEHOLDER.findall(source)))
            for form in forms:
                if sorted(set(PLACEHOLDER.findall(form))) != wanted:
                    found.append(f"{where}: {form!r} does not keep the placeholders {wanted}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--update", action="store_true",
                        help="update the catalogues in place instead of checking copies")
    parser.add_argument("--lupdate", default=os.environ.get("LUPDATE") or shutil.which("lupdate"))
    args = parser.parse_args()
    if not args.lupdate:
        sys.exit("lupdate not found (package qttools5-dev-tools)")
    root = os.path.abspath(args.root)
    missing = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, extra in CATALOGUES:
            committed = os.path.join(root, "app", "i18n", name)
            target = committed if args.update else os.path.join(scratch, name)
            if not args.update:
                shutil.copyfile(committed, target)
            run_lupdate(args.lupdate, root, target, extra)
            missing += problems(target, name)
    for line in missing:
        print(line)
    if missing:
        print(f"{len(missing)} text(s) lack a translation: run scripts/check_translations.py "
              "--update and fill in app/i18n/*.ts", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
