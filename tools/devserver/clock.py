"""The server's settable clock and its time texts."""

import datetime
import email.utils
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


def _last(function):
    """Keeps the text of the last instant: the clock mostly stands still,
    and every answer names its time several times.  (Equal instants give
    equal texts, whatever their zones: both forms are written in UTC.)"""
    last = [(None, None)]

    def wrapper(instant):
        kept_instant, kept_text = last[0]
        if kept_instant is not None and kept_instant == instant:
            return kept_text
        text = function(instant)
        last[0] = (instant, text)
        return text
    wrapper.__doc__ = function.__doc__
    return wrapper


@_last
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


@_last
def http_date(instant):
    """The RFC 2822 form of the HTTP Date header."""
    return email.utils.format_datetime(instant.astimezone(datetime.timezone.utc), usegmt=True)
