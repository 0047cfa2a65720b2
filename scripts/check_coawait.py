#!/usr/bin/env python3
"""Fails on a lambda or a braced temporary written inside a co_await expression.

g++ 12 miscompiles (double-frees) a lambda (`[x] {...}`) or a braced
temporary (`T{...}`, `f({...})`) inside a `co_await` expression; bind it to a
named local first and pass `std::move(local)`. The expression is read from
the `co_await` to the `;`, `,` or closing bracket that ends it, after
comments and literals are blanked. Looks at the C++ of core/src, ffi/src,
app/src, tests, bench and tools, or at the files given after the root. Prints one line per fault and
exits 1 when there is any.
"""
import pathlib
import re
import sys

FOLDERS = ("core/src", "ffi/src", "app/src", "tests", "bench", "tools")
CO_AWAIT = re.compile(r"\bco_await\b")
IDENT = re.compile(r"[A-Za-z_]\w*")
CLOSE = {")": "(", "]": "[", "}": "{"}
# Words before a brace that do not make a braced temporary.
NOT_TYPES = {"return", "else", "do", "try", "co_return", "co_yield", "co_await", "mutable",
             "noexcept", "const"}


def blank(text):
    """The text with comments and string and character literals as spaces,
    newlines kept, so positions and line numbers stay."""
    out = list(text)
    i, n = 0, len(text)

    def wipe(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            wipe(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            wipe(i, j)
            i = j
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (
                text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            wipe(i + 1, end)
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator: 1'000
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            wipe(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def expression_end(code, start):
    """Where the expression that starts at `start` ends."""
    depth = 0
    i = start
    while i < len(code):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c in ";," and depth == 0:
            return i
        i += 1
    return i


def previous_token(code, i):
    """The last non-blank character before i and the word that ends there."""
    j = i - 1
    while j >= 0 and code[j].isspace():
        j -= 1
    if j < 0:
        return "", ""
    k = j
    while k >= 0 and (code[k].isalnum() or code[k] == "_"):
        k -= 1
    return code[j], code[k + 1:j + 1]


def matching(code, i):
    """The index of the bracket that closes the one at i."""
    depth = 0
    for k in range(i, len(code)):
        if code[k] in "([{":
            depth += 1
        elif code[k] in ")]}":
            depth -= 1
            if depth == 0:
                return k
    return len(code)


def fault_in(code, start, end):
    """What breaks the rule between start and end, or None."""
    i = start
    while i < end:
        c = code[i]
        if c == "[":
            before, _ = previous_token(code, i)
            close = matching(code, i)
            if before and (before.isalnum() or before in "_)]>"):
                i += 1  # a subscript
                continue
            after = code[close + 1:end].lstrip()
            if after.startswith(("(", "{", "mutable", "->", "<")):
                return "a lambda"
            i += 1
        elif c == "{":
            before, word = previous_token(code, i)
            if word and word not in NOT_TYPES:
                return "a braced temporary"
            if before in "(,>=":
                return "a braced temporary"
            i += 1
        else:
            i += 1
    return None


def faults_of(text):
    """(line, what) for each co_await expression that breaks the rule."""
    code = blank(text)
    found = []
    for m in CO_AWAIT.finditer(code):
        end = expression_end(code, m.end())
        what = fault_in(code, m.end(), end)
        if what:
            found.append((code.count("\n", 0, m.start()) + 1, what))
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    if len(sys.argv) > 2:
        files = [pathlib.Path(p).resolve() for p in sys.argv[2:]]
    else:
        files = sorted(p for folder in FOLDERS for p in (root / folder).rglob("*")
                       if p.suffix in (".h", ".cpp") and p.is_file())
    faults = []
    for path in files:
        text = path.read_text(encoding="utf-8", errors="replace")
        for line, what in faults_of(text):
            try:
                name = path.relative_to(root)
            except ValueError:
                name = path
            faults.append(f"{name}:{line}: {what} inside a co_await expression "
                          "(bind it to a named local and pass std::move(local))")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_coawait: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check_coawait: {len(files)} files, no lambda or braced temporary inside co_await")
    return 0


if __name__ == "__main__":
    sys.exit(main())
