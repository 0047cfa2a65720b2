#!/usr/bin/env python3
"""Fails when a file under app/qml/ reaches the core itself.

Screens call the core only through their C++ controllers, so a QML or
JavaScript file of app/qml/ may not call anything's `.call(` (AppState's
core call, or JavaScript's Function.call, which reads the same and is never
needed there), name a `.channel`, or name the C functions `bm_call` and
`bm_start`. Line comments are skipped. Prints one line per fault and exits 1
when there is any.
"""
import pathlib
import re
import sys

FORBIDDEN = (
    (re.compile(r"\.\s*call\s*\("), "calls .call( (screens reach the core through their controller)"),
    (re.compile(r"\.\s*channel\b"), "names .channel (the core channel stays in C++)"),
    (re.compile(r"\bbm_(call|start)\w*\b"), "names a C function of the core"),
)
COMMENT = re.compile(r"(^|\s)//.*$")


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    qml = root / "app" / "qml"
    faults = []
    files = sorted(p for p in qml.rglob("*") if p.suffix in (".qml", ".js") and p.is_file())
    for path in files:
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            code = COMMENT.sub("", line)
            for pattern, why in FORBIDDEN:
                if pattern.search(code):
                    faults.append(f"{path.relative_to(root)}:{number}: {why}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_qml_calls: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check_qml_calls: {len(files)} files, none reaches the core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
