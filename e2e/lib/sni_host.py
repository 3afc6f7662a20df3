#!/usr/bin/env python3
"""A minimal tray host for the tests: owns org.kde.StatusNotifierWatcher on the
session bus, records the items that register, and answers one command per line on
standard input with one JSON line on standard output:

  item          the registered item's properties (waits for the first item)
  menu          the item's menu entries [{id, label}] (com.canonical.dbusmenu)
  click LABEL   activates the entry with that label, as a tray host does on a click
  activate      the item's Activate (a left click on the icon)
  secondary     the item's SecondaryActivate (a middle click on the icon)
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []  # [(bus name, object path)]
waiting = []  # commands that arrived before any item
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def reply(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item names either its object path (its bus name is the caller) or its bus name.
        entry = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append(entry)
        invocation.return_value(None)
        connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                               "StatusNotifierItemRegistered", GLib.Variant("(s)", (entry[0] + entry[1],)))
        pending = list(waiting)
        waiting.clear()
        for line in pending:
            handle(line)
    else:
        invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [b + p for b, p in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def item_properties():
    name, path = items[-1]
    result = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                           GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)
    props = result.unpack()[0]
    return {k: props[k] for k in ("Id", "Title", "Status", "IconName", "IconThemePath", "Menu") if k in props}


def menu_entries():
    name, _ = items[-1]
    menu_path = item_properties()["Menu"]
    result = bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _, (root_id, _, children) = result.unpack()
    entries = []
    for child in children:
        child_id, props, _ = child
        if props.get("visible", True) and props.get("type", "standard") != "separator":
            entries.append({"id": child_id, "label": props.get("label", "")})
    return name, menu_path, entries


def handle(line):
    command, _, argument = line.partition(" ")
    if not items:
        waiting.append(line)
        return
    try:
        if command == "item":
            reply({"item": item_properties(), "count": len(items)})
        elif command == "menu":
            reply({"menu": menu_entries()[2]})
        elif command == "click":
            name, menu_path, entries = menu_entries()
            match = [e for e in entries if e["label"].replace("_", "") == argument]
            if not match:
                reply({"error": "no menu entry " + argument})
                return
            bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (match[0]["id"], "clicked", GLib.Variant("i", 0), 0)),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
            reply({"clicked": argument})
        elif command in ("activate", "secondary"):
            name, path = items[-1]
            method = "Activate" if command == "activate" else "SecondaryActivate"
            bus.call_sync(name, path, "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (0, 0)),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
            reply({"activated": method})
        else:
            reply({"error": "unknown command " + command})
    except GLib.Error as error:
        reply({"error": error.message})


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    if line.strip():
        handle(line.strip())
    return True


node = Gio.DBusNodeInfo.new_for_xml(WATCHER)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
loop = GLib.MainLoop()


def on_name(connection, name):
    reply({"ready": name})


Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               on_name, lambda *a: (reply({"error": "name lost"}), loop.quit()))
channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
loop.run()
