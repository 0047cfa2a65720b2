"""The drive in memory: one object that holds every part of the server's state.

Everything a test can observe is deterministic: ids come from one counter
that reset() rewinds, and times come from a clock that a test can freeze,
set and move.  File contents live in files under the data folder, never in
memory.  Handlers run under `lock`; a long poll waits on `changed`, which
every change of the drive notifies.
"""

import datetime
import os
import shutil
import threading

import account
import auth
import directory
import drive
import external
import feed
import reports
import sharing
import social
import updates
from wire import ApiError
from clock import DEFAULT_NOW, Clock, format_time, parse_time  # noqa: F401  (re-exported)

# The knobs a test may turn through /_control/settings, with their values
# after a reset.
DEFAULT_SETTINGS = {
    "page_size": 500,  # items of a listing page when the client names no limit
    "max_page_size": 1000,  # the most items of a page, whatever limit is asked
    "token_lifetime_s": 3600,  # life of an access token
    "refresh_lifetime_s": 30 * 86400,  # life of a refresh token
    "upload_block_size": 4 * 1024 * 1024,
    "upload_parallel": 4,
    "upload_lifetime_s": 86400,
    "upload_block_conflicts": 0,  # block PUTs of each upload answered 409 first (uploads.py)
    "upload_busy_completions": 0,  # completions of each upload answered 503 first (uploads.py)
    "upload_busy_retry_after_s": 1,
    "download_redirect": False,  # answer content downloads with a 307 to a blob address
    "device_code_interval_s": 5,
    "device_code_lifetime_s": 600,
    "mfa_challenge_lifetime_s": 300,
    "force_page_size": None,  # when set, every page holds at most this many items
}


class Model:
    """The server's state.  Handlers hold `lock` while they read or change it."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.clock = Clock()
        self.lock = threading.RLock()
        self.changed = threading.Condition(self.lock)
        self.reset()

    def reset(self, seed_default=True):
        with self.lock:
            self.clock.reset()
            self._next_id = 1
            self.settings = dict(DEFAULT_SETTINGS)
            self.server_info = default_server_info()
            self.policy = default_policy()
            self.images = {"icon": account.tiny_png((31, 111, 235)), "avatars": {}}
            for name in ("blobs", "uploads", "external"):
                folder = os.path.join(self.data_dir, name)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder, exist_ok=True)
            self.auth = auth.AuthState(self)
            self.drive = drive.Drive(self)
            self.uploads = {}  # upload id -> an upload in progress
            self.upload_keys = {}  # (user id, client upload key) -> its upload ids, oldest first
            self.feed = feed.Feed(self)
            self.sharing = sharing.SharingState(self)
            self.social = social.SocialState(self)
            self.directory = directory.DirectoryState(self)
            self.external = external.ExternalState(self)
            self.reports = reports.ReportsState()
            self.updates = updates.UpdatesFolder()
            if seed_default:
                import scenario  # a late import: scenario builds on this module
                scenario.seed(self, {})
            self.changed.notify_all()

    def new_id(self, prefix):
        """The next id of the one counter, e.g. "node-000001"."""
        with self.lock:
            n = self._next_id
            self._next_id += 1
        return "%s-%06d" % (prefix, n)

    def now(self):
        return self.clock.now()

    def now_text(self, after_s=0):
        return format_time(self.clock.now() + datetime.timedelta(seconds=after_s))

    def data_path(self, *parts):
        return os.path.join(self.data_dir, *parts)

    def page_limit(self, req, fixed=None):
        """How many items a page holds: the client's "limit", else the
        server's page size, capped by "max_page_size"; "force_page_size",
        when a test set it, caps every page."""
        size = self.settings["page_size"] if fixed is None else fixed
        asked = req.arg("limit")
        if asked is not None and asked.isdigit():
            size = int(asked)
        size = min(size, self.settings["max_page_size"])
        forced = self.settings.get("force_page_size")
        if forced:
            size = min(size, forced)
        return max(size, 1)


    def page(self, req, items, fixed=None):
        """One page of a list by the request's "cursor" (an offset the server
        handed out) and limit: (items of the page, next cursor or None)."""
        cursor = req.arg("cursor")
        start = 0
        if cursor:
            if not (cursor.startswith("o") and cursor[1:].isdigit()):
                raise ApiError(400, "bad_cursor", "курсор не от этого сервера: %s" % cursor)
            start = int(cursor[1:])
        end = start + self.page_limit(req, fixed)
        return items[start:end], ("o%d" % end if end < len(items) else None)


def default_server_info():
    """What GET server-info answers.  Addresses are filled in per request,
    since they name the listener that was asked."""
    return {
        "product": "Brimsel",
        "server_version": "1.4.2",
        "api_versions": ["1.0"],
        "min_app_version": "0.1.0",
        "tenants": [{"host": "main.example.test", "title": "Основной"}],
        "login": {
            "browser": True,
            "device_code": True,
            "authorize_url": "{base}/api/client/v1/auth/authorize",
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


def default_policy():
    """What GET policy answers until a test sets another."""
    return {
        "sync_allowed": True,
        "mount_allowed": True,
        "offline_allowed": True,
        "max_cache_mb": 2048,
        "mass_delete_threshold": 100,
        "report_interval_s": 3600,
        "sync_mode": "both",
        "upload": {
            "max_file_size": None,
            "forbidden_extensions": [],
            "forbidden_names": [],
            "block_size": DEFAULT_SETTINGS["upload_block_size"],
            "parallel": DEFAULT_SETTINGS["upload_parallel"],
        },
    }
