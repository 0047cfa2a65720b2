#!/usr/bin/env python3
"""Fails when a file of the core includes a folder that stands above its own.

The order is core/src/layers.txt, bottom first. A file in core/src/<folder>/
may include "<other>/..." only when <other> is <folder> or comes before it
in that list. Every folder of core/src must be listed. ffi/ and the tests may
include anything. Prints one line per fault and exits 1 when there is any.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.MULTILINE)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "core" / "src"
    order = [
        line.strip()
        for line in (src / "layers.txt").read_text().splitlines()
        if line.strip() and not line.lstrip().startswith("#")
    ]
    rank = {name: i for i, name in enumerate(order)}
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            faults.append(f"core/src/{folder.name}/: not listed in core/src/layers.txt")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        own = path.relative_to(src).parts[0]
        if own not in rank:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root)}:{line}"
            if target not in rank:
                faults.append(f"{where}: includes {target}/, which is not a folder of the core")
            elif rank[target] > rank[own]:
                faults.append(f"{where}: {own}/ includes {target}/, which stands above it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check_layers: {len(order)} folders, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
