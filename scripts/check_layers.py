#!/usr/bin/env python3
"""Fails when a file of the core or of the app includes a folder that stands above its own.

Each layered tree keeps its order in a layers.txt beside its folders, bottom
first: core/src/layers.txt and app/src/layers.txt. A file in <tree>/<folder>/
may include "<other>/..." only when <other> is <folder> or comes before it in
that list. Every folder of the tree must be listed. Files directly in the
tree's root (the app's main.cpp) may include any of its folders; ffi/ and the
tests may include anything. Prints one line per fault and exits 1 when there
is any.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.MULTILINE)
TREES = ("core/src", "app/src")


def read_order(layers: pathlib.Path) -> list:
    return [
        line.strip()
        for line in layers.read_text().splitlines()
        if line.strip() and not line.lstrip().startswith("#")
    ]


def check_tree(root: pathlib.Path, tree: str) -> tuple:
    src = root / tree
    layers = src / "layers.txt"
    if not src.is_dir():
        return [], 0
    if not layers.is_file():
        return [f"{tree}/layers.txt: missing"], 0
    order = read_order(layers)
    rank = {name: i for i, name in enumerate(order)}
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            faults.append(f"{tree}/{folder.name}/: not listed in {tree}/layers.txt")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        own = parts[0] if len(parts) > 1 else None
        if own is not None and own not in rank:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root)}:{line}"
            if target not in rank:
                faults.append(f"{where}: includes {target}/, which is not a folder of {tree}")
            elif own is not None and rank[target] > rank[own]:
                faults.append(f"{where}: {own}/ includes {target}/, which stands above it")
    return faults, len(order)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    counts = []
    for tree in TREES:
        tree_faults, folders = check_tree(root, tree)
        faults += tree_faults
        counts.append(f"{tree} {folders} folders")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check_layers: {', '.join(counts)}, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
