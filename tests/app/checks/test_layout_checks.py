"""The app's layout checks over small trees of their own: the layering of
app/src (scripts/check_layers.py) and the rule that QML reaches no core
command (scripts/check_qml_calls.py)."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = pathlib.Path(__file__).resolve().parents[3] / "scripts"


def run(script: str, root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPTS / script), str(root)],
                          capture_output=True, text=True, check=False)


def write(root: pathlib.Path, path: str, text: str) -> None:
    target = root / path
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(text, encoding="utf-8")


class AppLayersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        write(self.root, "app/src/layers.txt", "# bottom first\nbase\nstate\n")
        write(self.root, "app/src/base/result.h", "#pragma once\n")
        write(self.root, "app/src/state/app_state.h", '#include "base/result.h"\n')
        write(self.root, "app/src/main.cpp", '#include "state/app_state.h"\n')

    def tearDown(self):
        self.dir.cleanup()

    def test_includes_pointing_down_pass(self):
        done = run("check_layers.py", self.root)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_faults(self):
        cases = [
            ("an upward include", "app/src/base/clock.h", '#include "state/app_state.h"\n',
             "app/src/base/clock.h:1: base/ includes state/, which stands above it"),
            ("an unlisted folder", "app/src/screens/page.h", '#include "base/result.h"\n',
             "app/src/screens/: not listed in app/src/layers.txt"),
            ("an unknown folder", "app/src/state/poll.cpp", '#include "nowhere/x.h"\n',
             "app/src/state/poll.cpp:1: includes nowhere/, which is not a folder of app/src"),
        ]
        for name, path, text, fault in cases:
            with self.subTest(name):
                write(self.root, path, text)
                done = run("check_layers.py", self.root)
                self.assertEqual(done.returncode, 1)
                self.assertIn(fault, done.stdout)
                (self.root / path).unlink()


class QmlCallsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def check(self, text: str) -> subprocess.CompletedProcess:
        write(self.root, "app/qml/login/LoginPage.qml", text)
        return run("check_qml_calls.py", self.root)

    def test_bindings_and_controller_calls_pass(self):
        done = self.check('Page {\n    // never appState.call(...) here\n'
                          '    onClicked: controller.signIn(a.text)\n'
                          '    text: "see http://x.org/call(1)"\n}\n')
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_ways_to_the_core_fail(self):
        cases = [
            ('appState.call("add_storage", {})', "calls .call("),
            ("appState . call ('status')", "calls .call("),
            ("var c = appState.channel", "names .channel"),
            ("lib.bm_call(x)", "names a C function of the core"),
        ]
        for line, why in cases:
            with self.subTest(line):
                done = self.check(f"Item {{\n    function go() {{ {line} }}\n}}\n")
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"app/qml/login/LoginPage.qml:2: {why}", done.stdout)


if __name__ == "__main__":
    unittest.main()
