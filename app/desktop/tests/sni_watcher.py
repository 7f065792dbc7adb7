#!/usr/bin/python3
"""A StatusNotifierWatcher and tray host stand-in on the session bus (a private
one from dbus-run-session in the tests), driven over standard input, one
command a line; it answers each with one JSON line {"reply": ...} or
{"error": ...}, and reports {"event": ...} lines of its own:

  ready                   the watcher's name is ours (event)
  registered <service>    an item registered (event)
  props                   every property of the registered item
  layout                  the item's menu (GetLayout of its Menu object)
  activate <x> <y>        calls Activate on the item, as a left click
  click <label>           sends Event(id, "clicked") for the menu entry with that label
  drop                    gives up the watcher's name, as a panel that quits
  take                    takes the name again, as a panel that comes back
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
INTERFACE = """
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
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []  # (bus name, object path)
name_id = 0


def say(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        if item not in items:
            items.append(item)
        invocation.return_value(None)
        say({"event": "registered", "service": service, "sender": sender})
        return
    invocation.return_value(None)


def on_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [f"{b}{p}" for b, p in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_property, None)


def take():
    global name_id
    name_id = Gio.bus_own_name_on_connection(
        bus, WATCHER, Gio.BusNameOwnerFlags.NONE, lambda *a: say({"event": "ready"}), None
    )


def item_call(interface, method, params, reply_type=None, path=None):
    bus_name, item_path = items[-1]
    return bus.call_sync(
        bus_name, path or item_path, interface, method, params,
        GLib.VariantType(reply_type) if reply_type else None, Gio.DBusCallFlags.NONE, 5000, None
    )


def props():
    (values,) = item_call("org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})").unpack()
    out = {}
    for key, value in values.items():
        if key.endswith("Pixmap"):
            out[key] = [{"width": w, "height": h, "bytes": len(data)} for (w, h, data) in value]
        elif key == "ToolTip":
            out[key] = {"icon": value[0], "title": value[2], "text": value[3]}
        else:
            out[key] = value
    return out


def menu_path():
    (value,) = item_call("org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)").unpack()
    return value


def layout():
    reply = item_call("com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))",
                      path=menu_path())
    _revision, (_root, _props, children) = reply.unpack()
    return [{"id": c[0], "label": c[1].get("label"), "type": c[1].get("type", "standard")} for c in children]


def handle(line):
    words = line.split(None, 1)
    if not words:
        return
    command, rest = words[0], (words[1] if len(words) > 1 else "")
    try:
        if command == "props":
            say({"reply": props()})
        elif command == "layout":
            say({"reply": layout()})
        elif command == "activate":
            x, y = (int(v) for v in rest.split())
            item_call("org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (x, y)))
            say({"reply": None})
        elif command == "click":
            entry = next(e for e in layout() if e["label"] == rest)
            item_call("com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (entry["id"], "clicked", GLib.Variant("i", 0), 0)), path=menu_path())
            say({"reply": entry["id"]})
        elif command == "drop":
            global name_id
            Gio.bus_unown_name(name_id)
            items.clear()
            say({"reply": None})
        elif command == "take":
            take()
            say({"reply": None})
        else:
            say({"error": f"unknown command {command}"})
    except Exception as e:  # the test reads the failure
        say({"error": str(e)})


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    handle(line.strip())
    return True


take()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
loop = GLib.MainLoop()
loop.run()
