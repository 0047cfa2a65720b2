"""The co_await check: which expressions it refuses and which it lets pass."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))

import check_coawait  # noqa: E402

REFUSED = [
    ("a lambda argument", "auto r = co_await f([&x] { return x; });", "a lambda"),
    ("a lambda with parameters", "Status s = co_await svc->change_settings([](Settings& s) {\n"
     "  s.on = true;\n});", "a lambda"),
    ("a mutable lambda", "co_await run([n]() mutable { ++n; });", "a lambda"),
    ("a lambda after other arguments", "co_await g(a, b, [] { return 1; });", "a lambda"),
    ("a named type's braced temporary", "co_await send(Request{url, body});", "a braced temporary"),
    ("a template's braced temporary", "co_await put(std::vector<int>{1, 2});",
     "a braced temporary"),
    ("an empty braced argument", "auto a = co_await c.send(m, *url, {});", "a braced temporary"),
    ("a braced list argument", "co_await c.send(m, {a, b});", "a braced temporary"),
    ("inside a condition", "if (co_await probe(Probe{1})) return;", "a braced temporary"),
]

ALLOWED = [
    ("a named lambda moved in", "auto fn = [&x] { return x; };\nco_await f(std::move(fn));"),
    ("plain calls", "auto r = co_await f(g(x), h(y[2]), std::move(z));"),
    ("a subscript", "co_await kick(map[id], list[0]);"),
    ("a lambda after the expression ends", "co_await f(x);\nauto fn = [] { return 1; };"),
    ("a braced temporary after the expression ends",
     "auto r = co_await f(x);\nreturn Status{};"),
    ("braces in a comment", "co_await f(x);  // not f([] {}) nor T{}"),
    ("braces in a string", 'co_await log("[x] {y} T{}");'),
    ("braces in a raw string", 'co_await send(R"({"a": [1]})");'),
    ("a statement block after a condition", "if (co_await f(x)) {\n  y();\n}"),
    ("a co_await in a lambda's body", "auto fn = [&]() -> awaitable<void> { co_await f(x); };"),
]


class CheckCoawait(unittest.TestCase):
    def test_refused(self):
        for name, code, what in REFUSED:
            with self.subTest(name):
                found = check_coawait.faults_of(code)
                self.assertEqual(len(found), 1, found)
                self.assertEqual(found[0][1], what)

    def test_allowed(self):
        for name, code in ALLOWED:
            with self.subTest(name):
                self.assertEqual(check_coawait.faults_of(code), [])

    def test_the_line_of_the_co_await_is_named(self):
        found = check_coawait.faults_of("int a;\n\nco_await f(\n  [] { return 1; });\n")
        self.assertEqual(found, [(3, "a lambda")])

    def test_a_file_with_a_fault_fails_the_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.cpp")
            good = os.path.join(tmp, "good.cpp")
            pathlib.Path(bad).write_text("co_await f([] { return 1; });\n")
            pathlib.Path(good).write_text("co_await f(x);\n")
            script = str(ROOT / "scripts" / "check_coawait.py")
            failed = subprocess.run([sys.executable, script, tmp, bad, good],
                                    capture_output=True, text=True)
            self.assertEqual(failed.returncode, 1)
            self.assertIn("bad.cpp:1: a lambda inside a co_await expression", failed.stderr)
            passed = subprocess.run([sys.executable, script, tmp, good],
                                    capture_output=True, text=True)
            self.assertEqual(passed.returncode, 0, passed.stderr)


if __name__ == "__main__":
    unittest.main()
