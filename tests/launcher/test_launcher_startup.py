"""The launcher's start-up on the test embedder: its failure lines, the
bundle rules, the records it hands the engine and its exit status."""
import os
import shutil
import unittest
import uuid

from launcher_fixture import NOENTRY_EMBEDDER, TEST_EMBEDDER, Bundle, require_binaries

WARN = "[warn] Appdir did not provide bundle directory, using fallback"
PLUGINS = ["app_links", "window_manager", "camera", "connectivity", "file_selector",
           "secure_storage", "file_opener", "package_info", "app_directories", "pdf_render",
           "url_launcher", "webview"]


class FailureTable(unittest.TestCase):
    # (case, embedder file, environment, stdout lines, exit status or None for Exec's 5)
    ROWS = [
        ("no bundle at the appdir path nor the fallback", None, {},
         [WARN, "[crit] Couldn't find application bundle directory"], 1),
        ("embedder does not load", "garbage", {}, ["[crit] Could not load embedder library."], 1),
        ("no embedder file", "", {}, ["[crit] Could not load embedder library."], 1),
        ("entry point missing", NOENTRY_EMBEDDER, {},
         ["[crit] couldn't load engine method: GetProcAddresses"], 1),
        ("entry point fails though it filled the table", TEST_EMBEDDER,
         {"BM_EMBEDDER_TABLE_STATUS": 3}, ["[crit] Cannot load api table"], 1),
        ("Initialize null", TEST_EMBEDDER, {"BM_EMBEDDER_NULL": "Initialize"},
         ["[crit] Function Initialize() is not exists."], 1),
        ("Release null", TEST_EMBEDDER, {"BM_EMBEDDER_NULL": "Release"},
         ["[crit] Function Release() is not exists."], 1),
        ("Initialize and Release null", TEST_EMBEDDER,
         {"BM_EMBEDDER_NULL": "Release,Initialize"},
         ["[crit] Function Initialize() is not exists."], 1),
        ("Initialize gives no engine", TEST_EMBEDDER, {"BM_EMBEDDER_INIT_NULL": 1},
         ["[crit] Application is not created."], 1),
        ("Exec null", TEST_EMBEDDER, {"BM_EMBEDDER_NULL": "Exec"},
         ["[crit] Function Exec() is not exists."], 1),
        ("ExecOptionsInitDefault null", TEST_EMBEDDER,
         {"BM_EMBEDDER_NULL": "ExecOptionsInitDefault"},
         ["[crit] Function ExecOptionsInitDefault() is not exists."], 1),
        ("Exec and ExecOptionsInitDefault null", TEST_EMBEDDER,
         {"BM_EMBEDDER_NULL": "ExecOptionsInitDefault,Exec"},
         ["[crit] Function Exec() is not exists."], 1),
        ("AddEventLoopHook null goes on", TEST_EMBEDDER, {"BM_EMBEDDER_NULL": "AddEventLoopHook"},
         ["[error] Cannot init Qt event loop."], None),
        ("RemoveEventLoopHook null is skipped", TEST_EMBEDDER,
         {"BM_EMBEDDER_NULL": "RemoveEventLoopHook"}, [], None),
    ]

    def setUp(self):
        require_binaries(self)

    def test_rows(self):
        for case, embedder, env, lines, status in self.ROWS:
            with self.subTest(case):
                bundle = Bundle(embedder=None, with_data=embedder is not None)
                try:
                    if embedder == "garbage":
                        with open(os.path.join(bundle.lib, "libaurora_embedder.so"), "w") as f:
                            f.write("not a library")
                    elif embedder:
                        shutil.copy2(embedder, os.path.join(bundle.lib, "libaurora_embedder.so"))
                    run = bundle.run(BM_EMBEDDER_EXEC_STATUS=5, **env)
                    self.assertEqual(run.stdout.decode().splitlines(), lines)
                    self.assertEqual(run.returncode, 5 if status is None else status)
                    records = bundle.records()
                    if status == 1:
                        # A "[crit]" line ends the process at once: nothing is released.
                        self.assertFalse([r for r in records if r.startswith(("Exec ", "Release"))])
                    else:
                        self.assertIn("registered", records)
                finally:
                    bundle.close()

    def test_without_loop_hook_no_qt_application_but_the_receiver_and_the_app_run(self):
        bundle = Bundle()
        try:
            run = bundle.run(BM_EMBEDDER_NULL="AddEventLoopHook", BM_EMBEDDER_RUN_MS=50)
            records = bundle.records()
            self.assertIn("Exec engine=set qt=none qt-args=0:[] org= app=", records)
            self.assertIn("loop hook-calls=none", records)
            self.assertFalse([r for r in records if r.startswith("AddEventLoopHook")])
            # The receiver started and reported the bus it could not reach.
            self.assertIn("share: объект /share/files не зарегистрирован: ", run.stderr.decode())
            self.assertEqual(run.returncode, 0)
        finally:
            bundle.close()

    def test_refused_subprocess_path_stops_before_the_embedder(self):
        bundle = Bundle()
        try:
            os.remove(bundle.device + "/usr/libexec/ru.hesparo.brimsel/"
                      "ru.hesparo.brimsel.webview-subprocess")
            run = bundle.run()
            self.assertIn("Invalid subprocess path", run.stderr.decode())
            self.assertNotEqual(run.returncode, 0)
            self.assertEqual(bundle.records(), [])
        finally:
            bundle.close()


class Bundles(unittest.TestCase):
    """The program name picks the fallback bundle /opt/app/<name>/current/data."""

    def setUp(self):
        require_binaries(self)
        self.name = "bm-launcher-test-" + uuid.uuid4().hex[:12]
        self.opt = os.path.join("/opt/app", self.name)

    def tearDown(self):
        shutil.rmtree(self.opt, ignore_errors=True)

    def fallback(self):
        lib = os.path.join(self.opt, "current", "data", "lib")
        os.makedirs(lib)
        shutil.copy2(TEST_EMBEDDER, os.path.join(lib, "libaurora_embedder.so"))

    def test_fallback_by_program_name(self):
        for argv0 in (f"/some/where/{self.name}", self.name):
            with self.subTest(argv0):
                self.fallback()
                bundle = Bundle(with_data=False)
                try:
                    run = bundle.run(argv0=argv0, BM_EMBEDDER_EXEC_STATUS=3)
                    self.assertEqual(run.stdout.decode().splitlines(), [WARN])
                    self.assertEqual(run.returncode, 3)
                    self.assertIn("registered", bundle.records())
                finally:
                    bundle.close()
                    shutil.rmtree(self.opt, ignore_errors=True)

    def test_a_first_argument_ending_in_slash_has_no_program_name(self):
        self.fallback()
        bundle = Bundle(with_data=False)
        try:
            run = bundle.run(argv0=f"/some/where/{self.name}/")
            self.assertEqual(run.stdout.decode().splitlines(),
                             [WARN, "[crit] Couldn't find application bundle directory"])
            self.assertEqual(run.returncode, 1)
        finally:
            bundle.close()

    def test_the_bundle_beside_the_executable_comes_first(self):
        self.fallback()
        bundle = Bundle(name=self.name)
        try:
            run = bundle.run(BM_EMBEDDER_EXEC_STATUS=4)
            self.assertEqual(run.stdout.decode(), "")
            self.assertEqual(run.returncode, 4)
        finally:
            bundle.close()


class Engine(unittest.TestCase):
    def setUp(self):
        require_binaries(self)
        self.bundle = Bundle()

    def tearDown(self):
        self.bundle.close()

    def test_calls_and_records_in_order(self):
        run = self.bundle.run(args=["--flag", "two words"], BM_EMBEDDER_RUN_MS=30)
        self.assertEqual(run.returncode, 0)
        launcher = self.bundle.launcher
        child = self.bundle.device + "/usr/libexec/ru.hesparo.brimsel/" \
            "ru.hesparo.brimsel.webview-subprocess"
        self.assertEqual(self.bundle.records(), [
            "entry size=56",
            # The engine gets the launcher's own command line, after the web
            # view was pointed at its child program.
            f"Initialize argc=3 argv={launcher}|--flag|two words webview={child}",
            "AddEventLoopHook engine=set size=32 callback=set reserved=null app=qt",
            "ExecOptionsInitDefault size=64",
            # The Qt application saw one empty argument and the two names.
            "Exec engine=set qt=gui qt-args=1:[] org=ru.hesparo app=brimsel",
            "options reserved0=set entry=null gui=0 flags=0 register=set user=set "
            "entry-library=null cover='auroraCover' cover-library='package:brimsel/aurora_cover'",
            *[f"plugin {name}" for name in PLUGINS],
            "registered",
            "loop hook-calls=some",
            "RemoveEventLoopHook engine=set id=7",
            "Release engine=set",
        ])

    def test_exit_status_is_execs_result(self):
        for status in (0, 1, 7, 42, 255):
            with self.subTest(status):
                run = self.bundle.run(BM_EMBEDDER_EXEC_STATUS=status)
                self.assertEqual(run.returncode, status)
                self.assertEqual(run.stdout.decode(), "")


if __name__ == "__main__":
    unittest.main()
