"""The web-view child program hands its command line, unchanged, to the web
engine's own child program and ends with that program's status."""
import json
import os
import subprocess
import tempfile
import unittest

from launcher_fixture import CHILD

RECORDER = """
import json, os, sys
with open(os.environ["BM_CHILD_RECORD"], "w") as f:
    json.dump({"argv": sys.orig_argv, "sandbox": os.environ.get("QTWEBENGINE_DISABLE_SANDBOX")}, f)
sys.exit(int(os.environ.get("BM_CHILD_STATUS", "0")))
"""


class WebViewChild(unittest.TestCase):
    def setUp(self):
        if not CHILD or not os.path.exists(CHILD):
            self.skipTest("BM_WEBVIEW_CHILD is not built")
        self.dir = tempfile.TemporaryDirectory()
        self.script = os.path.join(self.dir.name, "recorder.py")
        with open(self.script, "w") as f:
            f.write(RECORDER)
        self.record = os.path.join(self.dir.name, "record.json")

    def tearDown(self):
        self.dir.cleanup()

    def run_child(self, argv, status):
        # The engine's child program is python here: its first argument is
        # the recorder, and sys.orig_argv shows the whole vector it was given.
        env = dict(os.environ, BM_WEBENGINE_PROCESS="/usr/bin/python3",
                   BM_CHILD_RECORD=self.record, BM_CHILD_STATUS=str(status))
        env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
        run = subprocess.run(argv, executable=CHILD, env=env, timeout=60)
        with open(self.record, encoding="utf-8") as f:
            return run.returncode, json.load(f)

    def test_command_line_and_status_pass_unchanged(self):
        rows = [
            (["ru.hesparo.brimsel.webview-subprocess", self.script, "--type=renderer",
              "--lang=ru", "два слова", ""], 0),
            (["/any/name", self.script], 3),
            (["zygote", self.script, "--type=zygote", "--no-sandbox"], 255),
        ]
        for argv, status in rows:
            with self.subTest(argv=argv):
                code, record = self.run_child(argv, status)
                self.assertEqual(record["argv"], argv)
                self.assertEqual(code, status)
                expected = "1" if os.geteuid() == 0 else None
                self.assertEqual(record["sandbox"], expected)

    def test_a_missing_engine_program_fails(self):
        env = dict(os.environ, BM_WEBENGINE_PROCESS=os.path.join(self.dir.name, "none"))
        run = subprocess.run([CHILD, "--type=renderer"], env=env, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 127)


if __name__ == "__main__":
    unittest.main()
