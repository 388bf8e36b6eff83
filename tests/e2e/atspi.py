"""The accessibility bus of a test desktop, read as a screen reader reads it.

A private D-Bus session gets at-spi2-core's accessibility bus, told that a
screen reader is on (org.a11y.Status IsEnabled, as a screen reader sets it),
so that the programs started from then on with that session's address put
their windows on the bus. pyatspi reads them: each window's role, name and
texts, under X11 and Wayland alike (under Wayland the places it gives are
not the screen's; names and roles are right).

pyatspi and its GObject bindings are Debian packages, installed for Debian's
own interpreter: require() runs the script again under it when another one
came first on the PATH, so call it before anything else is started.
"""

import os
import sys

pyatspi = None


def require():
    """Imports pyatspi, running the script again under /usr/bin/python3
    where the running interpreter lacks it; returns the module."""
    global pyatspi
    if pyatspi is None:
        try:
            import pyatspi as module
        except ImportError:
            if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3" \
                    and not os.environ.get("QUORVIA_REEXEC"):
                os.environ["QUORVIA_REEXEC"] = "1"
                os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
            raise
        pyatspi = module
    return pyatspi


class Bus:
    """The accessibility bus on the desktop's D-Bus session: the desktop's
    own where it has one (DBUS_SESSION_BUS_ADDRESS in desk.env), else a
    private one started here. The programs the desktop starts get its
    address through desk.env, as does this process, for pyatspi."""

    def __init__(self, desk, poll):
        require()
        self.desk = desk
        address = desk.env.get("DBUS_SESSION_BUS_ADDRESS")
        if not address:
            address = "unix:path=" + os.path.join(desk.work, "session-bus")
            desk.spawn(["dbus-daemon", "--session", "--nofork", "--address=" + address], "dbus.log")
            desk.env["DBUS_SESSION_BUS_ADDRESS"] = address
        poll(lambda: self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetId"), 10, "the session bus")
        desk.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi.log")
        poll(lambda: "true" in self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"),
             10, "the accessibility bus")
        # What a screen reader does as it starts: applications started from
        # now on put their windows on the bus.
        self.call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                  "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = desk.display

    def call(self, dest, path, method, *args):
        return self.desk.run("dbus-send", "--session", "--print-reply", "--dest=" + dest, path, method, *args,
                             check=False)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def applications(pid):
    """The bus nodes of the program with this process id: a Qt program may
    show as two, the first without windows."""
    desktop = pyatspi.Registry.getDesktop(0)
    apps = (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
    return [app for app in apps if app is not None and app.get_process_id() == pid]


def windows(pid):
    """The program's top-level windows on the bus that show. A window that
    closes while it is read is left out."""
    found = []
    for app in applications(pid):
        for i in range(app.childCount):
            try:
                window = app.getChildAtIndex(i)
                if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                    found.append(window)
            except Exception:   # GLib.GError: the window's object is gone
                pass
    return found


BOX_ROLES = ("dialog", "alert")


def boxes(pid):
    """The program's boxes that show, as Box values."""
    found = []
    for window in windows(pid):
        try:
            if window.getRoleName() in BOX_ROLES:
                found.append(Box(window))
        except Exception:   # closed while it was read
            pass
    return found


def buttons(pid):
    """The texts of the push buttons that show in the program's frames."""
    return [node.name for window in windows(pid) if window.getRoleName() == "frame"
            for node in walk(window)
            if node.getRoleName() == "push button" and node.getState().contains(pyatspi.STATE_SHOWING)]


class Box:
    """One box as the bus tells it: role, title, what it says (its labels'
    texts, in order) and its size (the place is not read: under Wayland it
    is not the screen's)."""

    def __init__(self, node):
        self.node = node
        self.role = node.getRoleName()
        self.title = node.name
        self.texts = [n.name for n in walk(node) if n.getRoleName() == "label" and n.name]
        try:
            extents = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            self.size = (extents.width, extents.height)
        except NotImplementedError:
            self.size = None

    def says(self, text):
        """Whether one of its labels reads text (a str), or matches it (a
        compiled pattern, from its start to its end)."""
        return any(t == text if isinstance(text, str) else text.fullmatch(t) for t in self.texts)

    def gone(self):
        """Whether the box no longer shows: its node is gone from the bus
        or no longer showing."""
        try:
            return not self.node.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return True

    def __repr__(self):
        return "%s %r saying %r" % (self.role, self.title, self.texts)
