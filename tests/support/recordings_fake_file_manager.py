#!/usr/bin/python3
"""A stand-in desktop file manager for tests: owns
org.freedesktop.FileManager1 on the session bus, answers ShowItems and
appends each call as one JSON line to OUTPUT. Creates READY once the name is
owned. Runs until it is terminated.

usage: recordings_fake_file_manager.py OUTPUT READY
"""
import json
import sys

from gi.repository import Gio, GLib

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

output_path, ready_path = sys.argv[1], sys.argv[2]
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    uris, startup_id = parameters.unpack()
    with open(output_path, "a", encoding="utf-8") as out:
        out.write(json.dumps({"method": method, "uris": uris, "startup_id": startup_id}, ensure_ascii=False) + "\n")
    invocation.return_value(None)


def on_bus(connection, name):
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)


def on_name(connection, name):
    open(ready_path, "w").close()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, None)
GLib.MainLoop().run()
