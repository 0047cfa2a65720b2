#!/usr/bin/python3
"""A fake org.freedesktop.Notifications on the session bus named by
DBUS_SESSION_BUS_ADDRESS. Each Notify call is appended to the file given as
the first argument as one JSON line of its arguments, and answered with ids
1, 2, ...; a summary of "fail" answers with an error instead."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.next_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire):
        if summary == "fail":
            raise dbus.exceptions.DBusException("refused", name=NAME + ".Error.Refused")
        self.next_id += 1
        line = {"app_name": str(app_name), "replaces_id": int(replaces_id),
                "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                "actions": [str(a) for a in actions],
                "hints": {str(k): str(v) for k, v in hints.items()},
                "expire_timeout": int(expire)}
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(line, ensure_ascii=False) + "\n")
        return self.next_id

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "brimsel-tests", "1", "1.2")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Notifications(bus, sys.argv[1])
    # Owning the name last tells the test the service is ready.
    _name = dbus.service.BusName(NAME, bus)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
