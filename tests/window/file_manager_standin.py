#!/usr/bin/python3
# A stand-in for the desktop's file manager on a private session bus: it owns
# org.freedesktop.FileManager1 and writes each ShowItems call's URIs, one call a line, to the
# file named on its command line. Ready once that file exists.
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startupId" direction="in"/>
    </method>
  </interface>
</node>
"""
log = sys.argv[1]


def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
    if method != "ShowItems":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    uris, _startup = parameters.unpack()
    with open(log, "a") as out:
        out.write(" ".join(uris) + "\n")
    invocation.return_value(None)


def on_bus(connection, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call)


def on_name(_connection, _name):
    open(log, "a").close()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
