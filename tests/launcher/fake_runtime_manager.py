"""A stand-in for ru.omp.RuntimeManager on a private session bus: records
every InvokeIntent call as one JSON line in the file given as argument."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.String):
        return str(value)
    return value


class Intents(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.log = log

    @dbus.service.method("ru.omp.RuntimeManager.Intents1", in_signature="sa{sv}a{sv}",
                         out_signature="a{sv}")
    def InvokeIntent(self, name, hints, params):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"name": str(name), "hints": plain(hints),
                                "params": plain(params)}, ensure_ascii=False) + "\n")
        return dbus.Dictionary({}, signature="sv")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("ru.omp.RuntimeManager", bus)
    Intents(bus, "/ru/omp/RuntimeManager/Intents1", sys.argv[1])
    loop = GLib.MainLoop()
    _ = name
    loop.run()


if __name__ == "__main__":
    main()
