"""The drive in memory.

Everything a test can observe is deterministic: ids come from one counter
that reset() rewinds, and times come from a clock that a test can freeze,
set and move.  File contents will live under the data folder, not here.
"""

import datetime
import threading
import time

# The instant the clock shows after a reset, until a test moves it.
DEFAULT_NOW = datetime.datetime(2026, 1, 15, 9, 0, 0, tzinfo=datetime.timezone.utc)


class Clock:
    """A clock that stands still unless a test asks it to run.

    Frozen (the default), it shows the instant it was set to; running, it
    shows that instant plus the real time that passed since it was set.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self._base = DEFAULT_NOW
            self._started = time.monotonic()
            self._running = False

    def now(self):
        with self._lock:
            if not self._running:
                return self._base
            return self._base + datetime.timedelta(seconds=time.monotonic() - self._started)

    def set(self, instant=None, advance_s=None, running=None):
        """Set the instant, move it by advance_s seconds, or start/stop it."""
        current = self.now()
        with self._lock:
            base = instant if instant is not None else current
            if advance_s is not None:
                base = base + datetime.timedelta(seconds=advance_s)
            self._base = base
            self._started = time.monotonic()
            if running is not None:
                self._running = bool(running)

    @property
    def running(self):
        with self._lock:
            return self._running


def format_time(instant):
    """RFC 3339 in UTC with a Z, the fraction only when it is not zero."""
    instant = instant.astimezone(datetime.timezone.utc)
    text = instant.strftime("%Y-%m-%dT%H:%M:%S")
    if instant.microsecond:
        text += (".%06d" % instant.microsecond).rstrip("0")
    return text + "Z"


def parse_time(text):
    """Reads an RFC 3339 time; raises ValueError for anything else."""
    if not isinstance(text, str):
        raise ValueError("time must be a string")
    value = datetime.datetime.fromisoformat(text.replace("Z", "+00:00").replace("z", "+00:00"))
    if value.tzinfo is None:
        raise ValueError("time needs an offset")
    return value.astimezone(datetime.timezone.utc)


class Model:
    """The server's state.  Handlers hold `lock` while they read or change it."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.clock = Clock()
        self.lock = threading.RLock()
        self.reset()

    def reset(self):
        with self.lock:
            self.clock.reset()
            self._next_id = 1
            self.server_info = default_server_info()

    def new_id(self, prefix):
        """The next id of the one counter, e.g. "node-000001"."""
        with self.lock:
            n = self._next_id
            self._next_id += 1
        return "%s-%06d" % (prefix, n)


def default_server_info():
    """What GET server-info answers.  Addresses are filled in per request,
    since they name the listener that was asked."""
    return {
        "product": "devserver",
        "server_version": "1.4.2",
        "api_versions": ["v1"],
        "min_app_version": "0.1.0",
        "tenants": [{"host": "main.example.test", "title": "Основной"}],
        "login": {
            "browser": True,
            "device_code": True,
            "authorize_url": "{base}/oauth/authorize",
            "tenant_required": False,
            "password": True,
            "device_code_for": [],
            "methods": [
                {"kind": "password", "id": None, "title": "Логин и пароль", "sources": [], "for": []},
                {"kind": "sso", "id": "corp", "title": "Корпоративный вход", "sources": ["ldap"], "for": []},
            ],
        },
        "branding": {
            "title": "Тестовая организация",
            "short_title": "Тест",
            "icon_url": "{base}/branding/icon.png",
            "color": "#1f6feb",
        },
        "client_update": {"manifest_url": "{base}/updates/manifest.json", "public_key_ids": ["k1"]},
        "tls": {"tofu_allowed": False},
        "contract_version": "1",
    }
