#!/usr/bin/env python3
"""The installed game's window as each desktop sizes it: its border, and
the form made to fit screens too small for the design.

    window_size.py --border=openbox|xfwm4|metacity BUILD_DIR OUTPUT_DIR
    window_size.py --border=weston|mutter|kwin BUILD_DIR OUTPUT_DIR
    window_size.py --fit BUILD_DIR OUTPUT_DIR

--border on an X11 window manager: the window offers resizing and, where
the manager follows the window's hints (xfwm4, metacity), no maximising;
where it offers maximising anyway (openbox), a request for it leaves the
window at its size. Dragging the border's bottom-right corner resizes the
window and moves no control: the design's faces stay where they were, and
the new strip is painted in the window's background colour.

--border on a Wayland compositor: the smallest and largest sizes the
window asks for (read from its Wayland requests): the design's size for
both under KWin, which offers maximising to any window that can grow; no
largest size under weston and mutter, which draw no title bar of their own.

--fit: Xvfb screens of 1366 x 768 at 100 %, 1920 x 1080 at 125, 150 and
200 % (the last through Xft.dpi, the others through QT_SCALE_FACTOR) and
2560 x 1600 at 200 %, each with a panel of 40 pixels along its bottom
(openbox's margins, which it announces in _NET_WORKAREA as a panel's strut
would be): the window and its frame lie inside the work area; where the
design does not fit there, the window fills it in one direction but for
the room kept for a title bar; where it does, the window is at the
design's size and place.

The game is installed from its Debian package, as for desktop_play.py,
whose desktops and helpers this uses. Exit status 0 when every check
holds, 1 when one fails, 77 when the desktop cannot run here.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_play as dp  # noqa: E402

DESIGN_W, DESIGN_H = 608, 672       # the client area at the design's scale
DESIGN_CLIENT = (57, 68)            # its top-left corner on the screen
MENU_H = dp.MENU_H
FRAME_ROOM = (8, 40, 8, 8)          # the frame the game leaves room for


class X11Manager(dp.X11Desktop):
    """An X display managed by one of X11's window managers; the window
    list leaves out the manager's own windows."""

    COMMANDS = {"openbox": ["openbox"],
                "xfwm4": ["dbus-run-session", "xfwm4", "--compositor=off", "--sm-client-disable"],
                "metacity": ["dbus-run-session", "metacity"]}

    def __init__(self, work, manager, screen=(1280, 1024), openbox_config=None):
        self.screen = screen
        self.park = (screen[0] - 10, screen[1] - 10)
        self.manager = manager
        dp.Display.__init__(self, work)
        argv = list(self.COMMANDS[manager])
        if openbox_config:
            argv += ["--config-file", openbox_config]
        self.wm = self.spawn(argv, manager + ".log")
        dp.poll(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", check=False),
                15, manager + " to manage the display")

    def windows(self):
        return {wid: v for wid, v in dp.X11Desktop.windows(self).items()
                if v[0].lower() not in ("metacity", "xfwm4")}

    def prop(self, wid, name):
        return self.run("xprop", "-id", wid, name)

    def frame_extents(self, wid):
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.prop(wid, "_NET_FRAME_EXTENTS"))
        if not m:
            raise dp.Failure("no _NET_FRAME_EXTENTS on the window")
        return tuple(int(v) for v in m.groups())   # left, right, top, bottom

    def work_area(self):
        m = dp.poll(lambda: re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                                      self.run("xprop", "-root", "_NET_WORKAREA", check=False)),
                    10, "the work area")
        return tuple(int(v) for v in m.groups())


def start_game(desk, data, label, env=None):
    """The game past its name prompt and greeting; returns it and its window
    (id, x, y, w, h: the menu bar and client area, in screen pixels)."""
    if env:
        base = desk.program_env
        desk.program_env = lambda: dict(base(), **env)
    game = dp.Game(desk, PROGRAM, data, desk.work, label, wayland_debug=desk.platform == "wayland")
    game.enter_name("Ugo")

    def main():
        ws = [(wid,) + v[1:] for wid, v in desk.windows().items() if v[0] in ("Quorvia", None)]
        return ws[0] if len(ws) == 1 else None
    game.main = dp.poll(main, 15, "the game window")
    return game


def check_border_x11(desk, out):
    game = start_game(desk, os.path.join(desk.work, "data"), "border")
    wid, x, y, w, h = game.main
    allowed = desk.prop(wid, "_NET_WM_ALLOWED_ACTIONS")
    hints = desk.prop(wid, "WM_NORMAL_HINTS")
    print("  %s: %s" % (desk.manager, allowed.strip()))
    if "ACTION_RESIZE" not in allowed or "maximum size" in hints:
        raise game.fail("the window is not sizable here: %s %s" % (allowed.strip(), hints.strip()))
    offers_maximise = "MAXIMIZE" in allowed
    if offers_maximise != (desk.manager == "openbox"):
        raise game.fail("%s %s maximising" % (desk.manager, "offers" if offers_maximise else "does not offer"))
    if offers_maximise:
        desk.run("wmctrl", "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz")
        dp.poll(lambda: "MAXIMIZED" not in desk.prop(wid, "_NET_WM_STATE")
                and desk.windows().get(wid, (None,))[1:] == (x, y, w, h), 5,
                "the window to come back at its size after maximising")
        print("  %s: maximising is given back, the window at its size" % desk.manager)

    # The border's bottom-right corner, dragged 80 x 60 pixels out: inside
    # the frame, or just outside it where the frame has no visible border
    # (metacity's borders are invisible and lie outside the frame).
    left, right, top, bottom = desk.frame_extents(wid)
    client = (x, y + MENU_H)
    before = desk.shot()
    corner = (x + w + (right // 2 if right else 3), y + h + (bottom // 2 if bottom else 3))
    desk.run("xdotool", "mousemove", *map(str, corner), "mousedown", "1", "sleep", "0.1",
             "mousemove", str(corner[0] + 40), str(corner[1] + 30), "sleep", "0.1",
             "mousemove", str(corner[0] + 80), str(corner[1] + 60), "sleep", "0.1",
             "mouseup", "1", "mousemove", *map(str, desk.park))
    grown = dp.poll(lambda: (lambda v: v and v[3:] != (w, h) and v)(desk.windows().get(wid)), 5,
                    "the window to be resized by its border")
    if abs(grown[3] - (w + 80)) > 4 or abs(grown[4] - (h + 60)) > 4 or grown[1:3] != (x, y):
        raise game.fail("dragged 80 x 60 out, the window went from %s to %s" % ((x, y, w, h), grown[1:]))
    after = dp.poll(lambda: (lambda s: s.pixel(client[0] + DESIGN_W + 40, client[1] + 100) == dp.GREY
                             and s)(desk.shot()), 5, "the new strip to be painted in the background colour")
    after.save_png(os.path.join(out, "border-%s.png" % desk.manager))
    # The faces as they were, where they were (the exit button's right end,
    # which lies past the design's client area, now shows too).
    game.client = client
    for rect, colour, what in dp.DESIGN_FACES:
        rx, ry, rw, rh = game.screen(rect)
        if before.mask((rx, ry, rw, rh), colour) != after.mask((rx, ry, rw, rh), colour):
            raise game.fail("%s moved or changed when the window was resized" % what)
    print("  %s: resized by its border to %dx%d, no control moved" % (desk.manager, grown[3], grown[4]))
    game.proc.terminate()
    game.proc.wait(10)


def check_border_wayland(desk, out):
    game = start_game(desk, os.path.join(desk.work, "data"), "border")
    dp.poll(lambda: "set_max_size" in open(game.log, errors="replace").read(), 10,
            "the window's largest size")
    log = open(game.log, errors="replace").read()
    sizes = {}
    for call, args in re.findall(r"xdg_toplevel@\d+\.(set_(?:min|max)_size)\((\d+, \d+)\)", log):
        sizes[call] = tuple(int(v) for v in args.split(", "))
    print("  %s: the window asks for %s" % (type(desk).__name__, sizes))
    smallest, largest = sizes.get("set_min_size"), sizes.get("set_max_size", (0, 0))
    if isinstance(desk, dp.KWinDesktop):
        if largest != smallest or largest[0] < DESIGN_W or largest[1] < DESIGN_H:
            raise game.fail("under KWin the window is not of fixed size: %s" % sizes)
    elif largest != (0, 0):
        raise game.fail("the window is of fixed size here: %s" % sizes)
    game.proc.terminate()
    game.proc.wait(10)


# Screens: (width, height, scale, how the scale is given).
SCREENS = [(1366, 768, 1.0, None), (1920, 1080, 1.25, "QT_SCALE_FACTOR"),
           (1920, 1080, 1.5, "QT_SCALE_FACTOR"), (1920, 1080, 2.0, "Xft.dpi"),
           (2560, 1600, 2.0, "QT_SCALE_FACTOR")]
PANEL = 40


def check_fit(work, out):
    config = os.path.join(work, "openbox-rc.xml")
    with open(config, "w") as f:
        f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                "<margins><top>0</top><bottom>%d</bottom><left>0</left><right>0</right></margins>"
                "</openbox_config>\n" % PANEL)
    for width, height, scale, how in SCREENS:
        label = "%dx%d-%d" % (width, height, round(scale * 100))
        folder = os.path.join(work, label)
        os.mkdir(folder)
        desk = X11Manager(folder, "openbox", (width, height), openbox_config=config)
        try:
            env = {}
            if how == "QT_SCALE_FACTOR":
                env["QT_SCALE_FACTOR"] = str(scale)
            elif how == "Xft.dpi":
                subprocess.run(["xrdb", "-merge"], input="Xft.dpi: %d\n" % round(96 * scale), text=True,
                               env=desk.env, check=True)
            area = desk.work_area()
            if area != (0, 0, width, height - PANEL):
                raise dp.Failure("the work area is %s, not the screen less the panel" % (area,))
            game = start_game(desk, os.path.join(folder, "data"), label, env)
            wid, x, y, w, h = game.main
            left, right, top, bottom = desk.frame_extents(wid)
            frame = (x - left, y - top, w + left + right, h + top + bottom)
            desk.shot().save_png(os.path.join(out, "fit-%s.png" % label))
            inside = frame[0] >= area[0] and frame[1] >= area[1] and \
                frame[0] + frame[2] <= area[0] + area[2] and frame[1] + frame[3] <= area[1] + area[3]
            print("  %s: window %dx%d at (%d, %d), frame %s, work area %s"
                  % (label, w, h, x, y, frame, area))
            if not inside:
                raise game.fail("the window's frame %s runs off the work area %s" % (frame, area))
            menu = round(MENU_H * scale)
            design = (round(DESIGN_W * scale), round(DESIGN_H * scale) + menu)
            room = FRAME_ROOM
            design_fits = DESIGN_CLIENT[1] * scale + DESIGN_H * scale + room[3] <= area[3] \
                and (DESIGN_CLIENT[1] * scale - menu) - room[1] >= area[1]
            if design_fits:
                if abs(w - design[0]) > 2 or abs(h - design[1]) > 2 \
                        or abs(x - DESIGN_CLIENT[0] * scale) > 2 or abs(y + menu - DESIGN_CLIENT[1] * scale) > 2:
                    raise game.fail("the design fits here, but the window is %dx%d at (%d, %d)" % (w, h, x, y))
            else:
                if w >= design[0] or h >= design[1]:
                    raise game.fail("the window is %dx%d, not smaller than the design's %s" % (w, h, design))
                spare = (area[2] - frame[2], area[3] - frame[3])
                # The room kept for a title bar of up to 40 pixels and borders
                # of up to 8, less the frame openbox draws.
                if spare[0] > 16 and spare[1] > 48:
                    raise game.fail("the window could be larger: %s spare in the work area" % (spare,))
            game.proc.terminate()
            game.proc.wait(10)
        finally:
            desk.close()


PROGRAM = None


def main(argv):
    global PROGRAM
    opts = [a for a in argv[1:] if a.startswith("--")]
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(opts) != 1 or len(args) != 2:
        print(__doc__)
        return 2
    build, out = args[0], os.path.abspath(args[1])
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    work = tempfile.mkdtemp(prefix="quorvia-size-")
    desk = None
    try:
        PROGRAM = dp.install_package(build, work)
        kind, _, which = opts[0].partition("=")
        if kind == "--fit":
            check_fit(work, out)
            print("ok: the window fits the work area of every screen")
        elif kind == "--border" and which in X11Manager.COMMANDS:
            if not shutil.which(which):
                print("missing tool: %s (see tools/packages.sh)" % which)
                return 1
            desk = X11Manager(work, which)
            check_border_x11(desk, out)
            print("ok: %s: a sizable border, no control moved by it" % which)
        elif kind == "--border" and which in ("weston", "mutter", "kwin"):
            desk = {"weston": dp.WestonDesktop, "mutter": dp.MutterDesktop, "kwin": dp.KWinDesktop}[which](work)
            check_border_wayland(desk, out)
            print("ok: %s: the window's sizes as the compositor needs them" % which)
        else:
            print(__doc__)
            return 2
        return 0
    except dp.Skip as e:
        print("SKIP: %s" % e)
        return dp.SKIPPED
    except dp.Failure as e:
        print("FAIL: %s" % e)
        dp.save_failure_shot(desk, out)
        return 1
    finally:
        if desk:
            desk.close()
        for root, _, files in os.walk(work):
            for log in files:
                if log.endswith(".log"):
                    shutil.copy(os.path.join(root, log), os.path.join(out, os.path.relpath(
                        os.path.join(root, log), work).replace(os.sep, "-")))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
