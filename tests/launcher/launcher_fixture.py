"""What the launcher's tests share: a bundle laid out like the device in a
temporary folder, private session buses with a fake runtime manager, and
runs of the launcher binary."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

LAUNCHER = os.environ.get("BM_LAUNCHER", "")
TEST_EMBEDDER = os.environ.get("BM_TEST_EMBEDDER", "")
NOENTRY_EMBEDDER = os.environ.get("BM_NOENTRY_EMBEDDER", "")
CHILD = os.environ.get("BM_WEBVIEW_CHILD", "")
SUBPROCESS_PATH = "/usr/libexec/ru.hesparo.brimsel/ru.hesparo.brimsel.webview-subprocess"
HERE = os.path.dirname(os.path.abspath(__file__))


class Bundle:
    """tmp/bin/<name> (a copy of the launcher), tmp/data/lib/ with the chosen
    embedder, tmp/device standing for the device's root, tmp/home."""

    def __init__(self, embedder=TEST_EMBEDDER, name="ru.hesparo.brimsel", with_data=True):
        self.root = tempfile.mkdtemp(prefix="bm-launcher-")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        self.launcher = os.path.join(self.bin, name)
        shutil.copy2(LAUNCHER, self.launcher)
        self.lib = os.path.join(self.root, "data", "lib")
        if with_data:
            os.makedirs(self.lib)
            if embedder:
                shutil.copy2(embedder, os.path.join(self.lib, "libaurora_embedder.so"))
        self.device = os.path.join(self.root, "device")
        child = self.device + SUBPROCESS_PATH
        os.makedirs(os.path.dirname(child))
        with open(child, "w"):
            pass
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.log = os.path.join(self.root, "embedder.log")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "BM_EMBEDDER", "QT_", "DBUS_"))}
        env.update({
            "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "BM_DEVICE_ROOT": self.device,
            "BM_EMBEDDER_LOG": self.log, "QT_QPA_PLATFORM": "offscreen",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def run(self, argv0=None, args=(), timeout=60, **extra):
        argv = [argv0 or self.launcher, *args]
        return subprocess.run(argv, executable=self.launcher, env=self.env(**extra),
                              capture_output=True, timeout=timeout)

    def records(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class PrivateBus:
    """A session bus of our own with a fake ru.omp.RuntimeManager that records
    every InvokeIntent as one JSON line."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="bm-bus-")
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], env=env, capture_output=True, text=True,
                             timeout=20, check=True).stdout.split("\n")
        self.address = out[0].strip()
        self.pid = int(out[1].strip())
        self.intents = os.path.join(self.dir, "intents.jsonl")
        self.manager = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "fake_runtime_manager.py"), self.intents],
            env=self.env())
        self.wait_for_name("ru.omp.RuntimeManager")

    def env(self, base=None):
        env = dict(base or os.environ)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        env["XDG_RUNTIME_DIR"] = self.runtime
        return env

    def has_name(self, name):
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
            env=self.env(), capture_output=True, text=True, timeout=20)
        return "true" in out.stdout

    def wait_for_name(self, name, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.has_name(name):
                return
            time.sleep(0.05)
        raise AssertionError(f"{name} never appeared on the private bus")

    def invoked(self, count=0):
        """The InvokeIntent calls recorded, once `count` have arrived (10 s at
        most); with 0, what arrived within half a second. The launcher sends
        them without waiting, after its reply."""
        deadline = time.monotonic() + (10 if count else 0.5)
        calls = []
        while time.monotonic() < deadline:
            if os.path.exists(self.intents):
                with open(self.intents, encoding="utf-8") as f:
                    calls = [json.loads(line) for line in f if line.strip()]
            if count and len(calls) >= count:
                break
            time.sleep(0.05)
        return calls

    def close(self):
        self.manager.terminate()
        self.manager.wait(10)
        os.kill(self.pid, signal.SIGTERM)
        shutil.rmtree(self.dir, ignore_errors=True)


class RunningLauncher:
    """The launcher on the test embedder, serving shares on a private bus
    until stopped."""

    def __init__(self, bundle, bus, **extra):
        self.bundle = bundle
        env = bus.env(bundle.env(BM_EMBEDDER_RUN_MS=-1, **extra))
        self.process = subprocess.Popen([bundle.launcher], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        bus.wait_for_name("ru.hesparo.brimsel")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        out, err = self.process.communicate(timeout=30)
        return self.process.returncode, out.decode(), err.decode()


def gdbus_share(bus, configuration, dest="ru.hesparo.brimsel", path="/share/files",
                method="org.sailfishos.share.share", timeout=30):
    """Calls share with a GVariant text of the configuration map."""
    argv = ["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
            "--method", method]
    if configuration is not None:
        argv.append(configuration)
    return subprocess.run(argv, env=bus.env(), capture_output=True, text=True, timeout=timeout)


def inbox(home):
    return os.path.join(home, ".cache", "ru.hesparo", "brimsel", "share-in")


def batches(home):
    """Every batch folder: name -> {file name: bytes}."""
    folder = inbox(home)
    found = {}
    if not os.path.isdir(folder):
        return found
    for batch in sorted(os.listdir(folder)):
        files = {}
        for name in sorted(os.listdir(os.path.join(folder, batch))):
            with open(os.path.join(folder, batch, name), "rb") as f:
                files[name] = f.read()
        found[batch] = files
    return found


def require_binaries(test):
    if not LAUNCHER or not os.path.exists(LAUNCHER):
        test.skipTest("BM_LAUNCHER is not built")
