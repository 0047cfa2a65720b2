"""The core library driven from outside, through its four C functions, as
a front end would: ctypes in a fresh child process per scenario, and the
bmcall front end."""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

LIB = os.path.abspath(os.environ["BM_FFI_LIB"]) if os.environ.get("BM_FFI_LIB") else ""
BMCALL = os.environ.get("BM_BMCALL", "")
CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ffi_child.py")

KEY = base64.b64encode(bytes(range(32))).decode()

STARTED = '{"ok":true,"result":{"already":false,"started":true}}'
ALREADY = '{"ok":true,"result":{"already":true,"started":false}}'
PONG = '{"ok":true,"result":{"pong":true,"version":"0.1.95"}}'
NOT_STARTED = '{"ok":false,"error":"ядро не запущено: сначала bm_start"}'
NEED_ARGS = '{"ok":false,"error":"bm_start: нужны root, instance и master_key"}'
BAD_KEY = '{"ok":false,"error":"bm_start: мастер-ключ должен быть 32 байта в base64"}'
EMPTY_CALL = '{"ok":false,"error":"bm_call: пустой запрос"}'


def error(text):
    return json.dumps({"ok": False, "error": text}, ensure_ascii=False, separators=(",", ":"))


def unreadable(text):
    return error("запрос не разобрался: " + text)


def not_started(name):
    return error("ядро инстанса %s не запущено: сначала bm_start" % name)


def unknown(name):
    return error("неизвестная команда " + name)


def start(root, instance="default", key=KEY, light=False):
    return {"op": "start_light" if light else "start", "args": [root, instance, key]}


def call(req):
    if isinstance(req, bytes):
        req = {"hex": req.hex()}
    elif isinstance(req, dict):
        req = json.dumps(req, ensure_ascii=False)
    return {"op": "call", "req": req}


ANSI = re.compile(r"\x1b\[[0-9;]*m")
# Time in RFC 3339 UTC with microseconds and Z, level, target and ":",
# message, then the fields as name=value.
LOG_LINE = re.compile(
    r"^(?P<time>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z) +(?P<level>TRACE|DEBUG|INFO|WARN|ERROR)"
    r" (?P<target>[\w:]+): (?P<message>.*?)(?P<fields>(?: \w+=\S*)*)$")


class Run:
    """What one child process did."""

    def __init__(self, replies, times, stdout, returncode, ended):
        self.replies = replies
        self.times = times
        self.stdout = stdout
        self.returncode = returncode
        self.ended = ended

    def log_lines(self):
        return [line for line in self.stdout.splitlines() if line and not line.startswith("{")]


def run_child(steps, env=None, cwd=None, timeout=60):
    """Runs the steps in a fresh process; the library's log is its stdout."""
    folder = tempfile.mkdtemp(prefix="bm-ffi-")
    results = os.path.join(folder, "results.jsonl")
    child_env = dict(os.environ)
    child_env.pop("NO_COLOR", None)
    child_env.update(env if env is not None else {"NO_COLOR": "1"})
    try:
        proc = subprocess.Popen([sys.executable, CHILD, LIB, results, json.dumps(steps)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env, cwd=cwd)
        out, err = proc.communicate(timeout=timeout)
        ended = time.monotonic()
        if err:
            sys.stderr.write(err.decode("utf-8", "replace"))
        replies, times = [], []
        if os.path.exists(results):
            with open(results, encoding="utf-8") as f:
                for line in f:
                    entry = json.loads(line)
                    replies.append(entry["reply"])
                    times.append(entry["t"])
        return Run(replies, times, out.decode("utf-8", "replace"), proc.returncode, ended)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@unittest.skipUnless(LIB and os.path.exists(LIB), "BM_FFI_LIB names no library")
class FfiTestCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bm-root-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def run_ok(self, steps, **kw):
        run = run_child(steps, **kw)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(len(run.replies), len([s for s in steps if s["op"] != "sleep"]))
        return run

    def replies_after_start(self, *requests, **kw):
        run = self.run_ok([start(self.root)] + [call(r) for r in requests], **kw)
        self.assertEqual(run.replies[0], STARTED)
        return run.replies[1:]


class ExportsTest(FfiTestCase):
    def test_exports_exactly_the_four_functions(self):
        out = subprocess.run(["nm", "-D", "--defined-only", LIB], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
        names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
        self.assertEqual(names, ["bm_call", "bm_free", "bm_start", "bm_start_light"])


class NotStartedTest(FfiTestCase):
    def test_call_before_any_start(self):
        cases = [
            ({"cmd": "ping"}, NOT_STARTED),
            ({"cmd": "ping", "instance": "default"}, not_started("default")),
            ({"cmd": "ping", "instance": 3}, NOT_STARTED),
            (None, EMPTY_CALL),
            ({}, unreadable("missing field `cmd` at line 1 column 2")),
        ]
        run = self.run_ok([call(req) for req, _ in cases] + [{"op": "free_null"}])
        for (req, expected), reply in zip(cases, run.replies):
            with self.subTest(req=req):
                self.assertEqual(reply, expected)
        self.assertIsNone(run.replies[-1])  # bm_free(NULL) did nothing and the process lives
        self.assertEqual(run.log_lines(), [])  # nothing is logged before a start


class StartTest(FfiTestCase):
    def test_first_start_then_repeated_starts(self):
        other_root = os.path.join(self.root, "other")
        steps = [
            start(self.root),
            start(self.root),
            start(other_root),
            start(self.root, key="not a key"),
            start(self.root, key=base64.b64encode(bytes(31)).decode()),
            start(self.root, light=True),
        ]
        run = self.run_ok(steps)
        self.assertEqual(run.replies, [STARTED] + [ALREADY] * 5)
        self.assertTrue(os.path.isdir(os.path.join(self.root, "default")))
        self.assertFalse(os.path.exists(other_root))

    def test_light_start(self):
        run = self.run_ok([start(self.root, light=True), call({"cmd": "ping"}), start(self.root)])
        self.assertEqual(run.replies, [STARTED, PONG, ALREADY])

    def test_argument_errors(self):
        zero_key = base64.b64encode(bytes(32)).decode()
        cases = [
            ("root NULL", [None, "default", KEY], NEED_ARGS),
            ("instance NULL", ["ROOT", None, KEY], NEED_ARGS),
            ("key NULL", ["ROOT", "default", None], NEED_ARGS),
            ("all NULL", [None, None, None], NEED_ARGS),
            ("root not UTF-8", [{"hex": "ff2f"}, "default", KEY], NEED_ARGS),
            ("instance not UTF-8", ["ROOT", {"hex": "64c3"}, KEY], NEED_ARGS),
            ("key of 31 bytes", ["ROOT", "default", base64.b64encode(bytes(31)).decode()], BAD_KEY),
            ("key of 33 bytes", ["ROOT", "default", base64.b64encode(bytes(33)).decode()], BAD_KEY),
            ("key without padding", ["ROOT", "default", KEY.rstrip("=")], BAD_KEY),
            ("key with extra padding", ["ROOT", "default", KEY + "="], BAD_KEY),
            ("key with url-safe letters", ["ROOT", "default", zero_key[:10] + "-_" + zero_key[12:]], BAD_KEY),
            ("key with a blank", ["ROOT", "default", zero_key[:10] + " " + zero_key[11:]], BAD_KEY),
            ("key with trailing bits", ["ROOT", "default", zero_key[:-2] + "B="], BAD_KEY),
            ("empty key", ["ROOT", "default", ""], BAD_KEY),
            ("empty name", ["ROOT", "", KEY], error("bm_start: недопустимое имя инстанса ")),
            ("slash", ["ROOT", "a/b", KEY], error("bm_start: недопустимое имя инстанса a/b")),
            ("backslash", ["ROOT", "a\\b", KEY], error("bm_start: недопустимое имя инстанса a\\b")),
            ("leading dot", ["ROOT", ".x", KEY], error("bm_start: недопустимое имя инстанса .x")),
            ("two dots", ["ROOT", "a..b", KEY], error("bm_start: недопустимое имя инстанса a..b")),
            ("dot dot", ["ROOT", "..", KEY], error("bm_start: недопустимое имя инстанса ..")),
            # The key is checked before the name.
            ("bad key and bad name", ["ROOT", "a/b", "x"], BAD_KEY),
        ]
        for label, args, expected in cases:
            with self.subTest(label):
                args = [self.root if a == "ROOT" else a for a in args]
                # A refused start leaves nothing behind, so the next start works.
                run = self.run_ok([{"op": "start", "args": args}, start(self.root)])
                self.assertEqual(run.replies, [expected, STARTED])
                self.assertEqual(sorted(os.listdir(self.root)), ["default"])
                shutil.rmtree(os.path.join(self.root, "default"))

    def test_accepted_names(self):
        for name in ("default", "a.b", "имя с пробелом", "x.", "-"):
            with self.subTest(name=name):
                run = self.run_ok([start(self.root, instance=name),
                                   call({"cmd": "ping", "instance": name})])
                self.assertEqual(run.replies, [STARTED, PONG])
                self.assertTrue(os.path.isdir(os.path.join(self.root, name)))

    def test_empty_root_is_the_working_directory(self):
        run = self.run_ok([start(""), call({"cmd": "ping"})], cwd=self.root)
        self.assertEqual(run.replies, [STARTED, PONG])
        self.assertTrue(os.path.isdir(os.path.join(self.root, "default")))


class CallTest(FfiTestCase):
    def test_request_reading(self):
        cases = [
            ("ping", '{"cmd":"ping"}', PONG),
            ("blanks around", ' \t\r\n{"cmd" : "ping"}\n\t \r', PONG),
            ("repeated argument", '{"cmd":"ping","name":1,"name":2}', PONG),
            ("unknown arguments", '{"cmd":"ping","x":[1,{"y":null}]}', PONG),
            ("empty object", "{}", unreadable("missing field `cmd` at line 1 column 2")),
            ("array", "[]", unreadable("invalid type: sequence, expected struct Request at line 1 column 0")),
            ("cmd a number", '{"cmd":7}', unreadable("invalid type: integer `7`, expected a string at line 1 column 8")),
            ("two cmd keys", '{"cmd":"ping","cmd":"ping"}', unreadable("duplicate field `cmd` at line 1 column 19")),
            ("trailing characters", '{"cmd":"ping"} x', unreadable("trailing characters at line 1 column 16")),
            ("two objects", '{"cmd":"ping"}{}', unreadable("trailing characters at line 1 column 15")),
            ("empty text", "", unreadable("EOF while parsing a value at line 1 column 0")),
            ("blanks only", "   ", unreadable("EOF while parsing a value at line 1 column 3")),
            ("null", "null", unreadable("invalid type: null, expected struct Request at line 1 column 4")),
            ("string", '"x"', unreadable('invalid type: string "x", expected struct Request at line 1 column 3')),
            ("number", "5", unreadable("invalid type: integer `5`, expected struct Request at line 1 column 1")),
            ("second line", '{\n"cmd":7}', unreadable("invalid type: integer `7`, expected a string at line 2 column 7")),
            ("NULL", None, EMPTY_CALL),
            ("not UTF-8", b"\xff\xfe", EMPTY_CALL),
            ("not UTF-8 inside", b'{"cmd":"ping\xc3"}', EMPTY_CALL),
            ("PING", '{"cmd":"PING"}', unknown("PING")),
            ("leading blank", '{"cmd":" ping"}', unknown(" ping")),
            ("trailing blank", '{"cmd":"ping "}', unknown("ping ")),
            ("empty name", '{"cmd":""}', unknown("")),
            ("unknown with any arguments", '{"cmd":"nope","storage_key":5,"path":null}', unknown("nope")),
        ]
        replies = self.replies_after_start(*[req for _, req, _ in cases])
        for (label, req, expected), reply in zip(cases, replies):
            with self.subTest(label):
                self.assertEqual(reply, expected)

    def test_russian_texts_arrive_as_utf8(self):
        (reply,) = self.replies_after_start('{"cmd":"ping","instance":"нет"}')
        self.assertEqual(reply, not_started("нет"))
        self.assertNotIn("\\u", reply)

    def test_instance_argument(self):
        cases = [
            ("number", 5, PONG),
            ("boolean", True, PONG),
            ("null", None, PONG),
            ("array", ["default"], PONG),
            ("object", {"name": "default"}, PONG),
            ("the name", "default", PONG),
            ("empty text", "", not_started("")),
            ("other case", "Default", not_started("Default")),
            ("blank after", "default ", not_started("default ")),
        ]
        replies = self.replies_after_start(*[{"cmd": "ping", "instance": v} for _, v, _ in cases])
        for (label, _, expected), reply in zip(cases, replies):
            with self.subTest(label):
                self.assertEqual(reply, expected)

    def test_two_instances(self):
        run = self.run_ok([
            start(self.root, "second"), start(self.root, "first"),
            call({"cmd": "ping"}), call({"cmd": "ping", "instance": "first"}),
            call({"cmd": "ping", "instance": "second"}), call({"cmd": "ping", "instance": "third"}),
        ])
        self.assertEqual(run.replies, [STARTED, STARTED, PONG, PONG, PONG, not_started("third")])


class QuitTest(FfiTestCase):
    def test_quit_answers_and_ends_the_process_about_200_ms_later(self):
        # The child would sleep for 20 s after quit; the library must end it first.
        run = run_child([start(self.root), call({"cmd": "quit"}), {"op": "sleep", "ms": 20000}])
        self.assertEqual(run.replies, [STARTED, '{"ok":true,"result":{"ok":true}}'])
        self.assertEqual(run.returncode, 0)
        elapsed = run.ended - run.times[1]
        sys.stderr.write("quit: process ended %.0f ms after the reply\n" % (elapsed * 1000))
        self.assertGreater(elapsed, 0.15)
        self.assertLess(elapsed, 5.0)


class LogTest(FfiTestCase):
    def check_line(self, line, level, message, cmd):
        m = LOG_LINE.match(line)
        self.assertIsNotNone(m, line)
        self.assertEqual(m["level"], level)
        self.assertEqual(m["target"], "bm_core_ffi")
        self.assertEqual(m["message"], message)
        self.assertRegex(m["fields"], r"^ cmd=%s ms=\d+$" % re.escape(cmd))

    def test_lines_without_colour(self):
        run = self.run_ok([start(self.root), call({"cmd": "ping"}), call({"cmd": "x"}), call("{}")])
        lines = run.log_lines()
        self.assertNotIn("\x1b", run.stdout)
        self.assertEqual(len(lines), 2, lines)  # an unreadable request logs nothing
        self.check_line(lines[0], "INFO", "команда выполнена", "ping")
        self.check_line(lines[1], "WARN", "команда с ошибкой: неизвестная команда x", "x")

    def test_colour_unless_no_color_is_set_non_empty(self):
        for label, env in (("unset", {}), ("empty", {"NO_COLOR": ""})):
            with self.subTest(label):
                run = self.run_ok([start(self.root), call({"cmd": "ping"})], env=env)
                lines = run.log_lines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], "\x1b\\[[0-9;]*m")
                self.check_line(ANSI.sub("", lines[0]), "INFO", "команда выполнена", "ping")
                shutil.rmtree(os.path.join(self.root, "default"))


@unittest.skipUnless(BMCALL and os.path.exists(BMCALL), "BM_BMCALL names no program")
class BmcallTest(FfiTestCase):
    def bmcall(self, *args, stdin=""):
        env = dict(os.environ, NO_COLOR="1")
        return subprocess.run([BMCALL, LIB, self.root, "default", *args], input=stdin, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)

    @staticmethod
    def replies(out):
        return [line for line in out.splitlines() if line.startswith("{")]

    def test_session_prints_one_reply_per_line(self):
        done = self.bmcall(KEY, stdin='{"cmd":"ping"}\n\n{"cmd":"nope"}\n{"cmd":"ping","instance":"x"}\n')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.replies(done.stdout), [STARTED, PONG, unknown("nope"), not_started("x")])

    def test_light_start_and_bad_key(self):
        done = self.bmcall(KEY, "--light", stdin='{"cmd":"ping"}\n')
        self.assertEqual(self.replies(done.stdout), [STARTED, PONG])
        shutil.rmtree(os.path.join(self.root, "default"))
        done = self.bmcall("short", stdin='{"cmd":"ping"}\n')
        self.assertEqual(self.replies(done.stdout), [BAD_KEY, NOT_STARTED])

    def test_quit_ends_the_session(self):
        proc = subprocess.Popen([BMCALL, LIB, self.root, "default", KEY], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, env=dict(os.environ, NO_COLOR="1"))
        proc.stdin.write('{"cmd":"quit"}\n')
        proc.stdin.flush()  # stdin stays open: only quit can end the program
        try:
            self.assertEqual(proc.wait(timeout=10), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
        out = proc.stdout.read()
        proc.stdin.close()
        proc.stdout.close()
        self.assertEqual(self.replies(out), [STARTED, '{"ok":true,"result":{"ok":true}}'])


if __name__ == "__main__":
    unittest.main()
