#!/usr/bin/env python3
"""Plays the installed game on a private desktop, as a child would.

The program is installed from its Debian package: cpack builds the package
from the build tree, and dpkg-deb unpacks it into a scratch root, from where
/usr/games/quorvia is started as installed, on a desktop of its own, on its
own Xvfb display: an X11 session (openbox as window manager) or, with
--wayland=KIND, a Wayland session with its own socket and runtime folder,
the game on Qt's Wayland platform: weston (KIND weston, or plain --wayland),
GNOME's compositor (mutter, nested; KIND mutter) or KDE's (kwin_wayland;
KIND kwin), the last two with a D-Bus session of their own.  It is driven
only with real input events (xdotool: pointer clicks and key presses, which
the compositors pass on); what it does is read back from screenshots, from
the window list and from the record files it leaves behind.  Under mutter,
KWin and sway each box is known by what it says: the game runs with an
accessibility bus (at-spi2-core; read through pyatspi, see atspi.py), which
names each box's title and text, and the screen tells only where it stands.

    desktop_play.py [--wayland[=weston|mutter|kwin|sway]] BUILD_DIR OUTPUT_DIR

KIND sway runs sway (the wlroots desktop; as nobody when run as root, since
sway refuses root), whose IPC gives the window list.

OUTPUT_DIR receives the screenshots (first-show.png, play.png,
record-shown.png; failure.png when a check fails) and the logs.  Exit
status 0 when every check holds, 1 when one fails, 77 when the desktop
cannot run on this machine (KWin in some containers, sway where it does
not start).

On Wayland the compositor, not the game, places the windows, and it does not
tell a client that its window is minimised: there the first game is played
and its record checked (the boxes over the game window under mutter and
KWin), the window is found where the compositor put it, checked to offer no
maximising (KWin) or giving it back (weston, mutter), minimised, brought back and closed through its
title bar. Weston's window list names each window's app id, which must be
the desktop entry's; mutter and KWin tell no one where their windows are,
and there the list is read from screenshots.

Waits for the game have fixed lengths, but one that runs out fails only if
the machine was fast enough for it: a bare Qt program from the build tree
(bench/barewindow.cpp) is then launched on the same desktop and timed to its
first box, and where that takes more than a quarter of the wait the wait is
given again (Pace). Desktops may run side by side: the package is made under
a lock of the build tree's.

The game, as seen from here:
  * the client area is 608 x 672 pixels below the menu bar;
  * a target is an 81 x 81 button with a 2-pixel bevel around a cyan face
    (RGB 0,255,255), a colour the background gradient never takes;
  * a click on a multiple of 3 opens nothing and raises the score by one;
    a click on any other number opens a warning box and, once it is closed,
    lowers the score by four;
  * the target at Left 104 is the one that never moves sideways, and it
    always carries a multiple of 3; a target at Left 336 or 456 is, but for
    a rare chance, a non-multiple still at its place in the design.
"""

import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import atspi

CLIENT_W, CLIENT_H = 608, 672
TARGET = 81                    # a target's outer size
FACE = TARGET - 4              # the cyan face inside the bevel
CYAN = (0, 255, 255)
BLACK = (0, 0, 0)
BLUE = (0, 0, 255)
PURPLE = (192, 0, 192)
YELLOW = (255, 255, 0)
GREEN = (0, 192, 0)

# Places in client pixels (the design's twips / 15).
SURE_HIT_LEFT = 104            # the multiple-of-3 target that keeps its Left
SURE_MISS_LEFTS = (336, 456)   # non-multiples at their design places
START_BUTTON = (200, 0, 214, 49)      # "Clicca per iniziare", disabled
EXIT_BUTTON = (408, 0, 200, 49)
SCORE_ZONE = (60, 68, 84, 50)         # where the score's digits are drawn
SCORE_FRAME_RIGHT = 120               # the frame's right side crosses the zone
CLOCK_BOX = (8, 160, 105, 33)
RECORD_SCORE_BOX = (553, 515, 55, 60)
RECORD_NAME_BOX = (176, 523, 300, 50)
# Faces of the design's fixed controls along the client area's top edge,
# inside their borders and bevels: "Punti complessivi" (blue, from the
# client's left edge on), the start button (green) and the exit button
# (purple, up to the client's right edge).
DESIGN_FACES = (((0, 4, 196, 40), BLUE, "the score title"),
                ((216, 4, 180, 40), GREEN, "the start button"),
                ((420, 4, 188, 40), PURPLE, "the exit button"))

TICK = 1.3                     # shuffle period
CLICK_MARGIN = 0.45            # a click must land this long before the next tick

NAME = "Niccolò"               # typed through an Italian keyboard layout

# What each box says.
PROMPT = "Come ti chiami?"
GOODBYE = "              Ciao a presto."
CONGRATULATION = 'Ok ho registrato il tuo record, C A M P I O N E"'
QUESTION = "INIZIAMO UNA NUOVA GARA  ?"
# The warning, in either of its two forms, names the number clicked.
WARNING = re.compile(r"Attenzione!(?:  (\d+) | Hai sbagliato:  (\d+)  )non è  un numero divisibile per 3")


def greeting(name):
    return " %s vediamo se sei un vero campione  " % name


class Failure(Exception):
    pass


class Skip(Exception):
    """The desktop cannot run on this machine: the test is skipped."""


SKIPPED = 77                   # the exit status ctest reads as a skip


def poll(check, timeout, what, interval=0.03):
    """Returns the first true value of check(), or fails after timeout s,
    unless the machine is measured slower than that wait allows for (PACE):
    then the wait is given again, up to PACE.TIMES times."""
    deadline = time.monotonic() + timeout
    given = 0
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            if PACE and given < PACE.TIMES and PACE.too_slow_for(timeout, what):
                given += 1
                deadline = time.monotonic() + timeout
                continue
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Pace:
    """How fast this desktop is now, measured with a reference: a bare Qt
    Widgets program (bench/barewindow.cpp, which opens a name box first, as
    the game does) launched on the same desktop, with the game's
    environment, timed from its launch until its box is in the window list,
    read the same way as the game's windows. A wait for the game that runs
    out is a fault of the game's only if the machine was fast enough for
    it: where the reference takes more than a quarter of that wait to put
    a whole new program's box on screen (launch, Qt's start, fonts, the
    first paint; the game's steps waited for are each less: a box, a
    window, the end), the machine is that slow, and the wait is given
    again. On a machine that is not busy the reference takes well under a
    second and no wait is lengthened."""

    TIMES = 3          # a wait is given again at most so many times
    SHARE = 4          # the reference may take up to this share of a wait

    def __init__(self, desk, program):
        self.desk, self.program = desk, program
        self.figures = []

    def show_time(self):
        """Seconds from the reference's launch to its box in the window
        list; its window gone again before this returns."""
        desk = self.desk
        before = set(desk.windows())
        app_ids = set(getattr(desk, "app_ids", ()))
        env = desk.program_env()
        env.update(XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="runtime-", dir=desk.work),
                   PULSE_SERVER="unix:/nonexistent")
        started = time.monotonic()
        proc = desk.spawn([self.program], "reference.log", env=env)
        try:
            while not set(desk.windows()) - before:
                if proc.poll() is not None:
                    raise Failure("the reference program ended (status %s, see reference.log)"
                                  % proc.returncode)
                if time.monotonic() - started > 120:
                    break
                time.sleep(0.03)
            return time.monotonic() - started
        finally:
            proc.kill()
            proc.wait()
            gone = time.monotonic()
            while set(desk.windows()) - before and time.monotonic() - gone < 30:
                time.sleep(0.03)
            if hasattr(desk, "app_ids"):
                desk.app_ids = app_ids      # the reference's own are not the game's

    def too_slow_for(self, timeout, what):
        took = self.show_time()
        self.figures.append(took)
        slow = took * self.SHARE > timeout
        print("  waiting %.1f s for %s: the reference showed its box in %.2f s%s"
              % (timeout, what, took, ", the machine is that slow: waiting again" if slow else ""))
        return slow


PACE = None                    # set once the desktop runs, where the reference is built


def die_with_parent():
    # Children must not outlive this script, even when it is killed outright.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


class Shot:
    """One screenshot of the root window, read from a binary PPM."""

    def __init__(self, ppm):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not m or m.group(3) != b"255":
            raise Failure("unexpected screenshot header %r" % ppm[:20])
        self.ppm = ppm
        self.w, self.h = int(m.group(1)), int(m.group(2))
        self.data = memoryview(ppm)[m.end():]

    def pixel(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def row(self, y, x0, x1):
        return bytes(self.data[(y * self.w + x0) * 3:(y * self.w + x1) * 3])

    def mask(self, rect, colour):
        """The set of pixels of exactly this colour inside rect (screen)."""
        x, y, w, h = rect
        want = bytes(colour)
        found = set()
        for yy in range(y, y + h):
            row = self.row(yy, x, x + w)
            for i in range(0, len(row), 3):
                if row[i:i + 3] == want:
                    found.add((x + i // 3, yy))
        return frozenset(found)

    def targets(self, client):
        """Fully visible targets, as outer rectangles in client pixels."""
        cx, cy = client
        face = bytes(CYAN) * FACE
        run = re.compile(rb"(?:\x00\xff\xff)+")
        found = []
        for y in range(cy, cy + CLIENT_H - FACE + 1):
            row = self.row(y, cx, cx + CLIENT_W)
            for m in run.finditer(row):
                if m.start() % 3 or m.end() - m.start() != len(face):
                    continue
                x = cx + m.start() // 3
                # The face's top row: the row above it is bevel.
                if self.pixel(x, y - 1) == CYAN:
                    continue
                if self.row(y + FACE - 1, x, x + FACE) != face or self.pixel(x, y + FACE) == CYAN:
                    continue
                if all(self.pixel(x, yy) == CYAN and self.pixel(x + FACE - 1, yy) == CYAN
                       for yy in range(y, y + FACE, 4)):
                    found.append((x - 2 - cx, y - 2 - cy))
        return sorted(found)

    def save_png(self, path):
        with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
            f.write(self.ppm)
            f.flush()
            subprocess.run(["convert", f.name, path], check=True)


class Display:
    """A private X display (Xvfb) and the tools to use it: real input events
    through XTEST, screenshots of the root window. A session on it (below)
    adds what manages the windows and how the game is told to use it."""

    screen = (1024, 800)
    park = (1010, 790)         # the pointer rests here, off the game window
    # Where the window list tells boxes apart by their place and size alone
    # (screenshots), or by a container number (sway), the accessibility bus
    # tells which box is which by what it says: box_frame is then what the
    # desktop adds to a box's size on the bus (a title bar Qt draws), and
    # a11y the bus; None: the window list is read alone.
    box_frame = None
    a11y = None

    def __init__(self, work):
        self.work = work
        self.procs = []
        read_fd, write_fd = os.pipe()
        self.xvfb = self.spawn(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.screen,
             "-nolisten", "tcp", "-noreset"],
            "xvfb.log", pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise Failure("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                    "LANG": "C.UTF-8", "HOME": work,
                    "XDG_CONFIG_HOME": os.path.join(work, "config"),
                    "XDG_CACHE_HOME": os.path.join(work, "cache")}
        # An Italian layout has ò, à, è, ì, ù on keys of their own, so typing
        # them needs no remapping of keys behind the program's back.
        self.run("setxkbmap", "it")

    def spawn(self, argv, log, env=None, **kw):
        with open(os.path.join(self.work, log), "ab") as out:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                    env=env if env is not None else getattr(self, "env", None),
                                    preexec_fn=die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def run(self, *argv, check=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), r.stderr.strip()))
        return r.stdout

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    # Input: real pointer and key events through the XTEST extension.
    def click(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1", "mousemove", *map(str, self.park))

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "60", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "60", text)

    # Output.
    def shot(self):
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                           env=self.env, capture_output=True, timeout=30)
        if r.returncode != 0:
            raise Failure("screenshot failed: %s" % r.stderr.decode(errors="replace"))
        return Shot(r.stdout)

    # What a session provides.
    def program_env(self):
        """The environment through which the game reaches this desktop."""
        raise NotImplementedError

    def windows(self):
        """Visible top-level windows as {id: (title, x, y, w, h)}: screen
        places of their contents (menu bar and client area), without the
        frames and title bars drawn around them."""
        raise NotImplementedError


class X11Desktop(Display):
    """An X11 session: openbox manages the windows, the game is an X client."""

    platform = "x11"

    def __init__(self, work):
        super().__init__(work)
        self.openbox = self.spawn(["openbox"], "openbox.log")
        poll(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", check=False),
             15, "openbox to manage the display")

    def program_env(self):
        return dict(self.env)

    def windows(self):
        ids = self.run("xdotool", "search", "--onlyvisible", "--name", ".", check=False).split()
        found = {}
        for wid in ids:
            info = self.run("xwininfo", "-id", wid, check=False)
            m = re.search(r'xwininfo: Window id: \S+ "(.*)"\n', info)
            geo = [re.search(r"%s:\s+(-?\d+)" % k, info)
                   for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            if m and all(geo):
                found[wid] = (m.group(1),) + tuple(int(g.group(1)) for g in geo)
        return found

    def window_state(self, wid):
        out = self.run("xprop", "-id", wid, "WM_STATE", check=False)
        m = re.search(r"window state: (\w+)", out)
        return m.group(1) if m else None


class WaylandSession(Display):
    """A Wayland session: a compositor on its own Xvfb display shows its
    output in a window that fills the X display's top-left part, and passes
    the input that X delivers to that window on to its clients. The game is
    a Wayland client with no X display at all; every window it shows is
    placed by the compositor, in compositor coordinates: the same as the X
    display's, the output being at its origin. The pointer is parked off the
    output, and a compositor keeps drawing its pointer where it left the
    output.

    Qt draws the title bars where the compositor draws none (weston,
    mutter): its buttons at the right end, 15 pixels above the window's
    contents, minimise, maximise and close, TITLE_BUTTONS from the contents'
    left edge."""

    platform = "wayland"
    screen = (1280, 1000)
    output = (1200, 950)
    park = (1250, 980)         # off the output
    # Where boxes open: "centre" of the window they belong to, "over" it
    # (inside it, centred across), or None: not checked.
    box_placement = None
    TITLE_BUTTONS = {"minimise": 548, "maximise": 571, "close": 594}
    TITLE_Y = -15
    desktop_name = None        # XDG_CURRENT_DESKTOP, as the desktop's session sets it
    # Whether the game's window can be maximised here: it is sizable but
    # under KWin, which would offer maximising to any window that can grow.
    maximisable = True

    def __init__(self, work):
        super().__init__(work)
        self.runtime = tempfile.mkdtemp(prefix="wayland-runtime-", dir=work)   # mode 0700
        self.socket = os.path.join(self.runtime, "quorvia-test")
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.env["WAYLAND_DISPLAY"] = self.socket
        self.app_ids = set()   # of every window the game showed, where known

    def focus_output(self, title):
        """With no X window manager the keys go to the window under the
        pointer, which rests off the output: gives the compositor's window
        the X keyboard focus for good."""
        output = poll(lambda: re.search(r'^\s+(0x[0-9a-f]+) "%s' % title,
                                        self.run("xwininfo", "-root", "-children"), re.M),
                      10, "the compositor's output window")
        self.run("xdotool", "windowfocus", "--sync", output.group(1))

    def start_bus(self):
        """A D-Bus session bus of the desktop's own, which the compositor
        needs and the game is given too."""
        path = os.path.join(self.runtime, "bus")
        self.bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:path=" + path], "dbus.log")
        poll(lambda: os.path.exists(path), 10, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path

    def wait_socket(self, proc, what):
        def up():
            if proc.poll() is not None:
                raise Failure("%s ended (status %s, see its log)" % (what, proc.returncode))
            return os.path.exists(self.socket)
        poll(up, 20, what + " to open its socket")

    def click(self, x, y):
        # Weston keeps drawing its pointer where the pointer left the output:
        # it leaves through a corner of the output that no window covers, so
        # that no screenshot shows it over the game.
        rects = [v[1:] for v in self.windows().values()]
        w, h = self.output
        corner = next((c for c in ((w - 2, h - 2), (1, h - 2), (w - 2, 1), (1, 1))
                       if not any(rx - 40 <= c[0] < rx + rw + 40 and ry - 60 <= c[1] < ry + rh + 40
                                  for rx, ry, rw, rh in rects)), None)
        if corner is None:
            raise Failure("no corner of weston's output is free of windows: %s" % rects)
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1",
                 "mousemove", *map(str, corner), "mousemove", *map(str, self.park))

    def program_env(self):
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "XDG_RUNTIME_DIR")}
        env["QT_QPA_PLATFORM"] = "wayland"
        if self.desktop_name:
            env["XDG_CURRENT_DESKTOP"] = self.desktop_name
        return env

    def title_button(self, content, name):
        """Screen place of a title bar button of the window whose contents
        lie at content (x, y), or None where the title bar has none."""
        if name not in self.TITLE_BUTTONS:
            return None
        return content[0] + self.TITLE_BUTTONS[name], content[1] + self.TITLE_Y

    def restore(self):
        self.key("super+Tab")   # weston's window switcher


class WestonDesktop(WaylandSession):
    """Weston on its x11 backend (which gives it a seat; weston's headless
    backend has none, on which Qt 6.4 crashes). The window list comes from
    its scene graph (weston-debug, which needs weston started with --debug).
    It runs as if started from a terminal of a GNOME session, whose desktop
    name it inherits: the game must know weston all the same."""

    desktop_name = "GNOME"

    VIEW = re.compile(r"View \d+ \(role xdg_toplevel, PID \d+, surface ID (\d+), "
                      r"top-level window '(.*)' of (\S*), 0x[0-9a-f]+\):\n"
                      r"\s+position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\n"
                      r"(?:\s+\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\]\n)?")

    def __init__(self, work):
        super().__init__(work)
        config = os.path.join(work, "weston.ini")
        with open(config, "w") as f:
            # A plain background and no panel, no screen blanking; no zoom or
            # fade while a window opens or closes (its colours would not be
            # its own); no on-screen keyboard popping up over the window
            # whenever a text field has the focus; the same keyboard layout
            # as the X display's.
            f.write("[core]\nidle-time=0\n"
                    "[shell]\nbackground-color=0xff204060\npanel-position=none\n"
                    "animation=none\nclose-animation=none\nstartup-animation=none\n"
                    "focus-animation=none\n"
                    "[input-method]\npath=\n"
                    "[keyboard]\nkeymap_layout=it\n")
        self.weston = self.spawn(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--debug", "--config=" + config,
             "--socket=" + os.path.basename(self.socket),
             "--width=%d" % self.output[0], "--height=%d" % self.output[1]], "weston.log")
        poll(lambda: os.path.exists(self.socket) and "Output 0" in self.scene_graph(), 15,
             "weston to show its output")
        self.focus_output("Weston Compositor")

    def scene_graph(self):
        if self.weston.poll() is not None:
            raise Failure("weston ended (status %s, see weston.log)" % self.weston.returncode)
        r = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True,
                           text=True, timeout=10)
        return r.stdout

    def windows(self):
        found = {}
        for m in self.VIEW.finditer(self.scene_graph()):
            surface, title, app_id = m.group(1), m.group(2), m.group(3)
            if m.group(8) is None:
                continue      # nothing drawn yet
            x0, y0, x1, y1 = (int(g) for g in m.group(8, 9, 10, 11))
            self.app_ids.add(app_id)
            # Qt frees a closed window's surface and gives its number to the
            # next one, often at once (the greeting follows the name prompt):
            # the place tells them apart, as weston places each window anew.
            found["%s@%d,%d,%dx%d" % (surface, x0, y0, x1 - x0, y1 - y0)] = (
                title, x0, y0, x1 - x0, y1 - y0)
        return found


GREY = (239, 239, 239)          # the face of every box (Qt's palette)
MENU_H = 22                    # the menu bar's height above the client area


class ShotWindows:
    """A window list read from a screenshot, for compositors that tell no
    one where their windows are. The game window is found by the blue face
    of its score title, whose first column is the client area's left edge
    and whose first row lies one pixel (the border) below its top edge;
    a box is a rectangle of Qt's box face outside the game window's title
    and menu bars. Titles are not known here (None): the bus tells them."""

    # Where each face of DESIGN_FACES begins: its colour, then the client
    # place of its first row's first pixel.
    FACE_STARTS = ((BLUE, 0, 1), (GREEN, 202, 2), (PURPLE, 410, 2))

    def find_game(self, shot):
        """The client area's top-left corner: where it was, while a face
        shows there (targets may cover one or two), else where a face begins."""
        last = getattr(self, "last_client", None)
        if last:
            for (x, y, w, h), colour, _ in DESIGN_FACES:
                if len(shot.mask((last[0] + x, last[1] + y, w, h), colour)) > 0.3 * w * h:
                    return last
        for colour, fx, fy in self.FACE_STARTS:
            run = bytes(colour) * 100
            for y in range(1, shot.h):
                row = shot.row(y, 0, shot.w)
                i = row.find(run)
                while i >= 0 and i % 3:
                    i = row.find(run, i + 1)
                if i >= 0 and shot.pixel(i // 3, y - 1) != colour:
                    self.last_client = (i // 3 - fx, y - fy)
                    return self.last_client
        return None

    def windows(self):
        shot = self.shot()
        found = {}
        game = None
        client = self.find_game(shot)
        if client:
            game = (client[0], client[1] - MENU_H, CLIENT_W, CLIENT_H + MENU_H)
            found["game"] = ("Quorvia",) + game
        grey_run = re.compile(rb"(?:\xef\xef\xef){120,}")
        rects = []             # [x0, y0, x1, y1] growing downwards
        for y in range(shot.h):
            row = shot.row(y, 0, shot.w)
            for m in grey_run.finditer(row):
                if m.start() % 3:
                    continue
                x0, x1 = m.start() // 3, m.end() // 3
                if game and game[0] - 8 <= x0 and x1 <= game[0] + game[2] + 8 \
                        and (game[1] - 40 <= y < game[1] + MENU_H
                             or game[1] + game[3] <= y < game[1] + game[3] + 8):
                    continue   # the game window's own title and menu bars, its frame
                for r in rects:
                    # Rows of text and fields break the face: bridge them.
                    if r[3] >= y - 30 and x0 < r[2] and x1 > r[0]:
                        r[0], r[2], r[3] = min(r[0], x0), max(r[2], x1), y
                        break
                else:
                    rects.append([x0, y, x1, y])
        for x0, y0, x1, y1 in rects:
            if y1 - y0 >= 50 and x1 - x0 >= 120:
                found["box@%d,%d,%dx%d" % (x0, y0, x1 - x0, y1 - y0)] = (
                    None, x0, y0, x1 - x0, y1 + 1 - y0)
        return found

    def window_title_known(self):
        return False


class MutterDesktop(ShotWindows, WaylandSession):
    """GNOME's compositor, nested on the X display (mutter --wayland
    --nested), inside a D-Bus session of its own, as GNOME runs it. Qt draws
    the title bars (mutter offers no server-side decorations); Alt+Tab
    brings a minimised window back."""

    box_placement = "over"
    desktop_name = "GNOME"
    box_frame = (6, 33)        # Qt's title bar and border around the box

    def __init__(self, work):
        super().__init__(work)
        self.start_bus()
        env = dict(self.env)
        # The output's size; mutter's nested window opens at it.
        env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = "%dx%d" % self.output
        self.mutter = self.spawn(
            ["mutter", "--wayland", "--nested", "--no-x11",
             "--wayland-display=" + os.path.basename(self.socket)], "mutter.log", env=env)
        self.wait_socket(self.mutter, "mutter")
        self.focus_output("mutter")

    def restore(self):
        self.key("alt+Tab")


class KWinDesktop(ShotWindows, WaylandSession):
    """KDE's compositor on the X display (kwin_wayland --x11-display), inside
    a D-Bus session of its own. Installed, it carries a file capability that
    a container refuses ("Operation not permitted"); a copy of it, which
    drops the capability, runs only under its own name, so it is copied
    into a folder of its own. KWin draws the title bars (Breeze: minimise,
    maximise where a window can grow, close); Alt+Tab brings a minimised
    window back."""

    box_placement = "centre"
    desktop_name = "KDE"
    maximisable = False
    box_frame = (0, 0)
    TITLE_BUTTONS = {"minimise": 559, "close": 589}
    TITLE_Y = -19

    def __init__(self, work):
        super().__init__(work)
        self.start_bus()
        folder = os.path.join(work, "kwin")
        os.mkdir(folder)
        binary = os.path.join(folder, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        # KWin keeps a keyboard layout of its own: the X display's.
        config = self.env["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "kxkbrc"), "w") as f:
            f.write("[Layout]\nLayoutList=it\nUse=true\n")
        # No animations: a window that grows into place from another size
        # would be read from the screen where it is not.
        with open(os.path.join(config, "kdeglobals"), "w") as f:
            f.write("[KDE]\nAnimationDurationFactor=0\n")
        with open(os.path.join(config, "kwinrc"), "w") as f:
            f.write("[Plugins]\nscaleEnabled=false\nfadeEnabled=false\nslidingpopupsEnabled=false\n")
        self.kwin = self.spawn(
            [binary, "--x11-display", self.display, "--socket", os.path.basename(self.socket),
             "--width", str(self.output[0]), "--height", str(self.output[1])], "kwin.log")
        try:
            self.wait_socket(self.kwin, "kwin_wayland")
        except Failure as e:
            with open(os.path.join(work, "kwin.log"), errors="replace") as f:
                said = [line.strip() for line in f if line.strip()]
            raise Skip("kwin_wayland does not run here (%s): %s"
                       % (e, said[-1] if said else "nothing in its log"))
        self.focus_output("KDE Wayland Compositor")

    def restore(self):
        self.key("alt+Tab")

class SwayDesktop(WaylandSession):
    """Sway, the wlroots desktop, on its X11 backend (headless sway has no
    pointer), with its own config: no bar, the keyboard layout of the X
    display, thin borders. It names its socket itself, in the session's
    runtime folder. It draws the title bars (title only, no buttons) and
    tells where every window is through its IPC (swaymsg -t get_tree): the
    window list comes from there, with each window's content place and its
    container's id, through which a window is asked to close (kill)."""

    box_placement = "centre"
    maximisable = False
    TITLE_BUTTONS = {}
    box_frame = (0, 0)

    def __init__(self, work):
        super().__init__(work)
        config = os.path.join(work, "sway.config")
        with open(config, "w") as f:
            f.write("xwayland disable\n"
                    'input * xkb_layout "it"\n'
                    "output * bg #204060 solid_color\n"
                    "output * resolution %dx%d\n"
                    "default_border normal 1\n"
                    "default_floating_border normal 1\n" % self.output)
        env = dict(self.env)
        del env["WAYLAND_DISPLAY"]   # sway would take it for its backend
        env.update({"WLR_BACKENDS": "x11", "WLR_X11_OUTPUTS": "1", "WLR_RENDERER": "pixman",
                    "WLR_NO_HARDWARE_CURSORS": "1"})
        argv = ["sway", "-c", config]
        if os.geteuid() == 0:
            # Sway refuses to run as root: as root, it runs as nobody, in a
            # runtime folder of that user's (the work folder only passable).
            # The game, root's, can still reach its socket.
            os.chmod(work, 0o711)
            os.chmod(config, 0o644)
            os.chown(self.runtime, 65534, 65534)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
        self.sway = self.spawn(argv, "sway.log", env=env)

        def named():
            names = [f for f in os.listdir(self.runtime) if re.fullmatch(r"wayland-\d+", f)]
            return names and os.path.join(self.runtime, names[0])
        try:
            self.socket = poll(named, 20, "sway to name its socket")
        except Failure as e:
            with open(os.path.join(work, "sway.log"), errors="replace") as f:
                said = [line.strip() for line in f if "[ERROR]" in line]
            raise Skip("sway does not run here (%s): %s" % (e, said[-1] if said else "nothing in its log"))
        self.env["WAYLAND_DISPLAY"] = self.socket
        self.wait_socket(self.sway, "sway")
        poll(lambda: self.ipc_socket(), 10, "sway's IPC socket")
        # Its output window on the X display has no name: it is the one of
        # the output's size.
        output = poll(lambda: re.search(r"^\s+(0x[0-9a-f]+) .*\s%dx%d\+0\+0" % self.output,
                                        self.run("xwininfo", "-root", "-children"), re.M),
                      10, "sway's output window")
        self.run("xdotool", "windowfocus", "--sync", output.group(1))

    def ipc_socket(self):
        found = [f for f in os.listdir(self.runtime) if f.startswith("sway-ipc.")]
        if found:
            self.env["SWAYSOCK"] = os.path.join(self.runtime, found[0])
        return bool(found)

    def swaymsg(self, *args):
        if self.sway.poll() is not None:
            raise Failure("sway ended (status %s, see sway.log)" % self.sway.returncode)
        return self.run("swaymsg", *args)

    def tree(self):
        import json
        return json.loads(self.swaymsg("-t", "get_tree", "-r"))

    def views(self):
        """Every window sway shows, in its stacking order, as dicts with
        id, name, app_id, pid, focused and the content's screen rect."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid") \
                    and node.get("visible"):
                r, w = node["rect"], node["window_rect"]
                found.append({"id": node["id"], "name": node.get("name"),
                              "app_id": node.get("app_id"), "focused": node.get("focused"),
                              "rect": (r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.tree())
        return found

    def windows(self):
        found = {}
        for v in self.views():
            if v["rect"][2] <= 0 or v["rect"][3] <= 0:
                continue
            self.app_ids.add(v["app_id"])
            found[str(v["id"])] = (v["name"],) + v["rect"]
        return found

    def close_window(self, wid):
        """What sway's kill sends: xdg_toplevel.close."""
        self.swaymsg("[con_id=%s]" % wid, "kill")

    def restore(self):
        raise Failure("sway has no minimising")


def caption(score, last):
    """The score as the game shows it: a blank in front after a hit."""
    return (" " if last == "hit" else "") + str(score)


def record_files(data):
    folder = os.path.join(data, "quorvia")
    return os.path.join(folder, "avelmor.txt"), os.path.join(folder, "velmor.txt")


def snapshot(paths):
    """Contents and modification times, to tell that nothing was written."""
    out = []
    for p in paths:
        with open(p, "rb") as f:
            out.append((f.read(), os.stat(p).st_mtime_ns))
    return out


class Game:
    """One run of the installed program on the desktop."""

    def __init__(self, desk, program, data, out, label, wayland_debug=False):
        self.desk, self.out, self.label = desk, out, label
        self.data = data
        env = desk.program_env()
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=desk.work)
        # A sanitizer build's options go through to the program.
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        env.update({"XDG_DATA_HOME": data, "XDG_RUNTIME_DIR": runtime,
                    "PULSE_SERVER": "unix:" + os.path.join(runtime, "no-sound-server")})
        # The Wayland requests and events into the log, to read what the
        # compositor asked of the window.
        if wayland_debug:
            env["WAYLAND_DEBUG"] = "1"
        self.log = os.path.join(desk.work, "quorvia-%s.log" % label)
        self.proc = desk.spawn([program], "quorvia-%s.log" % label, env=env)
        self.main = None       # (id, x, y, w, h) of the game window
        self.client = None     # screen place of the client area's top-left corner
        self.score, self.last = 0, None
        self.score_mask = None       # the score shown, None until read again
        self.mask_before_miss = None
        self.last_shot = None
        self.bus = desk.a11y
        self.shown_at_click = []
        self.box = None        # the box last taken from the bus, till it leaves it

    def fail(self, message):
        return Failure("%s: %s" % (self.label, message))

    def alive(self):
        return self.proc.poll() is None

    def shot(self):
        self.last_shot = self.desk.shot()
        return self.last_shot

    def dialogs(self):
        ws = self.desk.windows()
        return {wid: v for wid, v in ws.items() if not self.main or wid != self.main[0]}

    def wait_dialog(self, title, what, text, timeout=15):
        """The box that opens next, as (id, (x, y, w, h)): titled title and
        saying text (a str, or a pattern its whole text matches), where the
        bus tells what a box says."""
        if self.bus:
            return self.wait_dialog_on_bus(title, what, text, timeout)

        def one():
            self.check_alive(what)
            ds = self.dialogs()
            if len(ds) > 1:
                raise self.fail("several boxes at once while waiting for %s: %s" % (what, ds))
            return next(iter(ds.items()), None)
        wid, (name, x, y, w, h) = poll(one, timeout, what)
        if name is not None and name != title:   # None: the desktop does not tell
            raise self.fail("%s is titled %r, not %r" % (what, name, title))
        return wid, (x, y, w, h)

    def check_alive(self, what):
        if not self.alive():
            raise self.fail("the program ended (status %s) while waiting for %s"
                            % (self.proc.returncode, what))

    def boxes_on_bus(self):
        return atspi.boxes(self.proc.pid)

    def wait_dialog_on_bus(self, title, what, text, timeout):
        """The one box on the bus must be the one waited for, by its title
        and text; a box that says anything else fails at once. It is then
        taken from the window list once that shows one box, of the size the
        bus gives (plus the desktop's frame): not a box still closing, nor
        one still settling at a first size."""
        seen = {}

        def one():
            self.check_alive(what)
            on_bus = self.boxes_on_bus()
            if len(on_bus) > 1:
                raise self.fail("several boxes on the accessibility bus while waiting for %s: %s"
                                % (what, on_bus))
            seen["bus"] = on_bus
            if not on_bus:
                return None
            box = on_bus[0]
            if box.title != title or not box.says(text):
                raise self.fail("waiting for %s, the box open is a %s, not one titled %r saying %r"
                                % (what, box, title, text if isinstance(text, str) else text.pattern))
            ds = self.dialogs()
            seen["screen"] = ds
            if len(ds) != 1 or box.size is None:
                return None
            wid, (_, x, y, w, h) = next(iter(ds.items()))
            if (w - box.size[0], h - box.size[1]) != self.desk.box_frame:
                return None
            return box, (wid, (x, y, w, h))
        try:
            self.box, dialog = poll(one, timeout, what)
        except Failure as e:
            raise self.fail("%s; the bus showed %s, the screen %s"
                            % (e, seen.get("bus"), seen.get("screen", "no box looked for")))
        print("  %s: %s says %r on the bus, at %s" % (self.label, what, self.box.texts, dialog[1]))
        return dialog

    def left_bus(self):
        """Whether the box last taken from the bus has left it (always, with
        no bus)."""
        if self.box is not None and not self.box.gone():
            return False
        self.box = None
        return True

    def wait_gone(self, wid, what, timeout=10):
        # The next box is taken only once this one has left the bus.
        poll(self.left_bus, timeout, what + " to leave the accessibility bus")
        poll(lambda: wid not in self.desk.windows(), timeout, what + " to close")

    def answer(self, dialog, keys=("Return",)):
        """Focuses a box with a click on its margin, then presses keys."""
        wid, (x, y, w, h) = dialog
        self.desk.click(x + 6, y + 6)
        self.desk.key(*keys)
        self.wait_gone(wid, "the box")

    def enter_name(self, name):
        box = self.wait_dialog("Quorvia", "the name prompt", PROMPT)
        if self.main and self.main[0] in self.desk.windows():
            raise self.fail("the game window is still shown behind the name prompt")
        self.desk.click(box[1][0] + 6, box[1][1] + 6)
        self.desk.type(name)
        self.desk.key("Return")
        self.wait_gone(box[0], "the name prompt")
        self.answer(self.wait_dialog("Quorvia", "the greeting", greeting(name)))

    def wait_window(self):
        """Waits for the game window and its first paint; returns the shot."""
        def find():
            for wid, (name, x, y, w, h) in self.desk.windows().items():
                if name == "Quorvia" and w == CLIENT_W and h > CLIENT_H:
                    return wid, x, y, w, h
            return None
        self.main = poll(find, 15, "the game window")
        _, x, y, w, h = self.main
        self.client = (x, y + h - CLIENT_H)
        # Painted once the score box shows the score.
        self.score_mask = poll(self.read_score, 10, "the first paint")
        self.score, self.last = 0, None
        return self.last_shot

    def screen(self, rect):
        x, y, w, h = rect
        return (self.client[0] + x, self.client[1] + y, w, h)

    def score_in(self, shot):
        """The score's black pixels in a shot, or None while a target covers
        them. Scores compare by these pixels: the digits' fully covered
        pixels are pure black whatever the background behind them."""
        zone = self.screen(SCORE_ZONE)
        if shot.mask(zone, CYAN):
            return None
        frame = self.client[0] + SCORE_FRAME_RIGHT
        mask = frozenset(p for p in shot.mask(zone, BLACK) if p[0] != frame)
        return mask if len(mask) >= 20 else None

    def read_score(self):
        return self.score_in(self.shot())

    def click_client(self, x, y):
        self.desk.click(self.client[0] + x, self.client[1] + y)

    def start_play(self):
        """Clicks the disabled start button; the shuffle then shows targets."""
        x, y, w, h = START_BUTTON
        self.click_client(x + w // 2, y + h // 2)
        poll(lambda: self.shot().targets(self.client), 10, "a target to appear")

    def outcome(self):
        """What the last click did: 'hit', 'miss' or None (nothing scored)."""
        clicked = time.monotonic()

        def settle():
            if self.boxes_on_bus() if self.bus else self.dialogs():
                return "miss", None
            mask = self.read_score()
            if mask is None:
                return None
            if len(mask ^ self.score_mask) >= 20:
                again = self.read_score()
                if again is not None and len(again ^ mask) < 20:
                    return "hit", mask
            elif time.monotonic() - clicked > 3.0:
                # Nothing after three seconds, with the score in view: the click
                # found the background or a label, not a target.
                return "none", None
            return None
        # A target the shuffle shows over the score hides it, for several
        # ticks at times, and a slow machine stretches that: wait it out.
        kind, detail = poll(settle, 45, "the click's effect")
        if kind == "hit":
            self.score, self.last, self.score_mask = self.score + 1, "hit", detail
            return "hit"
        if kind == "miss":
            warning = self.wait_dialog("Quorvia", "the warning", WARNING)
            if self.box:
                self.check_number_named()
            self.answer(check_on_window(self, warning, "the warning"))
            # The score falls once the warning is closed; it is read again
            # before the next click.
            self.mask_before_miss, self.score_mask = self.score_mask, None
            self.score, self.last = self.score - 4, "miss"
            return "miss"
        return None

    def check_number_named(self):
        """The warning on the bus names a number that is no multiple of 3,
        the one a target of the game window shows."""
        said = next(m for m in map(WARNING.fullmatch, self.box.texts) if m)
        number = said.group(1) or said.group(2)
        # The shuffle goes on behind the warning and may deal the target a
        # new number before the box is read: the targets as the click found
        # them count too.
        shown = atspi.buttons(self.proc.pid)
        if int(number) % 3 == 0 or (number not in shown and number not in self.shown_at_click):
            raise self.fail("the warning names %s, the targets show %s" % (number, shown))

    def covers_score(self, shot, target):
        """Whether all of the cyan over the score is this target's."""
        x, y = self.screen(target + (0, 0))[:2]
        return all(x <= px < x + TARGET and y <= py < y + TARGET
                   for px, py in shot.mask(self.screen(SCORE_ZONE), CYAN))

    def pick(self, targets, want):
        def clear_of_exit(t):
            x, y, w, h = EXIT_BUTTON
            return not (t[0] < x + w + 10 and t[0] + TARGET > x - 10 and t[1] < y + h + 10)
        targets = [t for t in targets if clear_of_exit(t)]
        if want == "hit":
            return next((t for t in targets if t[0] == SURE_HIT_LEFT), None)
        # paricmd1 never goes right of 299, and disparicmd2 stays left of 50
        # once it has moved: the odds are on a miss there.
        sure = [t for t in targets if t[0] in SURE_MISS_LEFTS]
        likely = [t for t in targets if t[0] >= 300 or t[0] < 50]
        other = [t for t in targets if t[0] != SURE_HIT_LEFT]
        return (sure or likely or other or [None])[0]

    def click_target(self, want, on_shot=None):
        """Clicks a target of the kind wanted, right after a shuffle tick, and
        returns what the click did."""
        before, before_at, deadline = None, None, 0.0
        give_up = time.monotonic() + 60
        while time.monotonic() < give_up:
            if not self.alive():
                raise self.fail("the program ended during play (status %s)" % self.proc.returncode)
            if self.dialogs():
                raise self.fail("a box opened with no click: %s" % self.dialogs())
            taken = time.monotonic()
            shot = self.shot()
            targets = shot.targets(self.client)
            if on_shot:
                on_shot(shot, targets)
            if before is not None and targets != before:
                deadline = before_at + TICK - CLICK_MARGIN   # a tick came after before_at
            before, before_at = targets, taken
            score = self.score_in(shot)
            if self.score_mask is None and score is not None \
                    and len(score ^ self.mask_before_miss) >= 20:
                self.score_mask = score
            choice = self.pick(targets, want)
            # The click's effect shows in the score: click only when it can be
            # read at once, or when the target clicked is what covers it.
            readable = score is not None or (choice and self.covers_score(shot, choice))
            if choice and readable and self.score_mask is not None \
                    and time.monotonic() < deadline:
                self.click_client(choice[0] + TARGET // 2, choice[1] + TARGET // 2)
                self.shown_at_click = atspi.buttons(self.proc.pid) if self.bus else []
                left = before_at + TICK - time.monotonic()
                result = self.outcome()
                print("  %s: wanted a %s, clicked the target at %s (%.2f s before the next tick at the earliest)"
                      " -> %s, score %r" % (self.label, want, choice, left, result,
                                            caption(self.score, self.last)))
                return result
        if self.score_mask is None:
            raise self.fail("the score did not fall after a warning")
        raise self.fail("no %s target to click for a minute" % want)

    def play_until(self, done, want, on_shot=None):
        log = []
        while not done():
            log.append(self.click_target(want(), on_shot))
            if len(log) > 40:
                raise self.fail("no way to the score wanted: %s" % log)
        return log

    def focus_window(self):
        _, x, y, w, h = self.main
        self.desk.click(x + w // 2, y - 10)   # the title bar

    def leave(self):
        """Alt+X, then the goodbye; returns the box that follows, if any."""
        self.focus_window()
        self.desk.key("alt+x")
        self.answer(self.wait_dialog("Quorvia", "the goodbye", GOODBYE))

    def wait_end(self, what, timeout=10):
        try:
            poll(lambda: self.proc.poll() is not None, timeout, "the end after " + what, interval=0.05)
        except Failure:
            raise self.fail("the program still runs %d s after %s" % (timeout, what))
        if self.proc.returncode != 0:
            raise self.fail("exit status %s after %s" % (self.proc.returncode, what))

    def wait_end_or_box(self, what, text, timeout=10):
        """After the goodbye: the program's end, or a box that comes first
        (which must say text, where the bus tells)."""
        def one():
            if self.bus and self.boxes_on_bus():
                return ("box", self.wait_dialog("Quorvia", what, text) if text else None)
            ds = {} if self.bus else self.dialogs()
            if ds:
                wid, (name, x, y, w, h) = next(iter(ds.items()))
                return ("box", (wid, (x, y, w, h)))
            if not self.alive():
                return ("end", None)
            return None
        return poll(one, timeout, what)


def check_equal(what, got, want):
    if got != want:
        raise Failure("%s: got %r, want %r" % (what, got, want))


def check_design_faces(game, shot):
    """The fixed controls' colours where the design puts them: a good share
    of each place in its face colour, and the two at the sides end exactly at the client area's
    edges (so the window is found where it is, to the pixel)."""
    for rect, colour, what in DESIGN_FACES:
        x, y, w, h = game.screen(rect)
        share = len(shot.mask((x, y, w, h), colour)) / (w * h)
        if share < 0.3:      # the rest is text and pictures
            raise game.fail("%s's colour %s covers %.0f%% of its place" % (what, colour, 100 * share))
    x, y, w, h = game.screen((0, 4, CLIENT_W, 40))
    for column, colour, inside in ((x, BLUE, True), (x - 1, BLUE, False),
                                   (x + CLIENT_W - 1, PURPLE, True), (x + CLIENT_W, PURPLE, False)):
        # The text on the score title may cross its first column.
        share = len(shot.mask((column, y, 1, h), colour)) / h
        if (share > 0.2) != inside or (not inside and share):
            raise game.fail("column %d of the screen is %.0f%% %s" % (
                column, 100 * share, "blue" if colour == BLUE else "purple"))


def check_first_show(game, shot, record_shown):
    if shot.targets(game.client):
        raise game.fail("targets are shown before play begins")
    check_design_faces(game, shot)
    for box, colour, what in ((RECORD_SCORE_BOX, PURPLE, "record score"),
                              (RECORD_NAME_BOX, BLUE, "record holder")):
        shown = bool(shot.mask(game.screen(box), colour))
        if shown != record_shown:
            raise game.fail("the %s is %s" % (what, "shown" if shown else "not shown"))
    clock = game.screen(CLOCK_BOX)
    first = shot.mask(clock, YELLOW)
    poll(lambda: game.shot().mask(clock, YELLOW) != first, 5, "the clock to count down")


def check_on_window(game, box, what):
    """A box opens on the game window, where the child looks: in its middle
    (give or take the window manager's frame), or, where the compositor
    puts dialogs a third of the way down their windows (mutter), inside it
    and centred across. Weston's placing is not checked."""
    placement = getattr(game.desk, "box_placement", "centre")
    _, wx, wy, ww, wh = game.main

    def offset(geometry):
        x, y, w, h = geometry
        return (x + w // 2 - (wx + ww // 2), y + h // 2 - (wy + wh // 2))

    def over(geometry):
        x, y, w, h = geometry
        return (abs(offset(geometry)[0]) <= 40 and x >= wx and y >= wy and x + w <= wx + ww
                and y + h <= wy + wh)

    off = offset(box[1])
    print("  %s: %s at %s, %s off the middle of the window at %s"
          % (game.label, what, box[1], off, game.main[1:]))
    if placement == "centre" and max(map(abs, off)) > 40:
        raise game.fail("%s at %s is %s off the middle of the window at %s"
                        % (what, box[1], off, game.main[1:]))
    if placement == "over" and not over(box[1]):
        # mutter places a box twice: first as any new window, then, once the
        # box has told it that it is modal, over its window. A client slow
        # enough (a sanitizer build) shows the first place for a moment;
        # the box must still come over the window, and stay there.
        seen = time.monotonic()

        def moved():
            ds = game.dialogs()
            if len(ds) == 1:
                wid, value = next(iter(ds.items()))
                if over(value[1:]):
                    return wid, tuple(value[1:])
            return None
        try:
            box = poll(moved, 5, "the box to come over the window")
        except Failure:
            raise game.fail("%s at %s is not over the window at %s" % (what, box[1], game.main[1:]))
        print("  %s: %s came over the window at %s after %.2f s"
              % (game.label, what, box[1], time.monotonic() - seen))
    return box


def leave_with_record(game, files, name):
    """Alt+X after a record: goodbye, congratulation, and both files kept."""
    game.leave()
    record_kept(game, files, name)


def record_kept(game, files, name):
    """After the goodbye's answer: the congratulation, and both files kept."""
    kind, box = game.wait_end_or_box("the congratulation", CONGRATULATION)
    if kind != "box":
        raise game.fail("no congratulation for a record of %d" % game.score)
    box = check_on_window(game, box, "the congratulation")
    game.answer(box)
    game.wait_end("the congratulation")
    check_equal("score file", open(files[0], "rb").read(),
                caption(game.score, game.last).encode("cp1252") + b"\r\n")
    check_equal("name file", open(files[1], "rb").read(), name.encode("cp1252") + b"\r\n")


def scenario_record(desk, program, data, out):
    """A first game on an empty record: hits and a miss, a record kept."""
    game = Game(desk, program, data, out, "record", wayland_debug=desk.platform == "wayland")
    files = record_files(data)
    game.enter_name(NAME)
    shot = game.wait_window()
    shot.save_png(os.path.join(out, "first-show.png"))
    check_equal("record files created empty at load", [open(p, "rb").read() for p in files],
                [b"", b""])
    check_first_show(game, shot, record_shown=False)

    saved = []

    def keep_play_shot(s, targets):
        if not saved and len(targets) >= 2:
            s.save_png(os.path.join(out, "play.png"))
            saved.append(True)

    game.start_play()
    # Up to 5 with hits, then a miss: the record ends on a miss, no blank.
    log = game.play_until(lambda: game.last == "miss" and game.score > 0,
                          lambda: "hit" if game.score < 5 else "miss", keep_play_shot)
    print("record game: %s -> %r" % (log, caption(game.score, game.last)))
    if not saved:
        game.shot().save_png(os.path.join(out, "play.png"))
    leave_with_record(game, files, NAME)
    if desk.platform == "wayland":
        # The boxes leave the game window one surface: its own widgets made
        # native would each be a subsurface of it.
        with open(game.log, errors="replace") as f:
            if "get_subsurface" in f.read():
                raise Failure("the game window's widgets became subsurfaces (see %s)"
                              % os.path.basename(game.log))
    return game.score


def scenario_equal(desk, program, data, out, record):
    """The record shows at load, and the same score again writes nothing."""
    files = record_files(data)
    before = snapshot(files)
    game = Game(desk, program, data, out, "equal")
    game.enter_name("Giulia")
    shot = game.wait_window()
    shot.save_png(os.path.join(out, "record-shown.png"))
    check_equal("record files after a load", snapshot(files), before)
    check_first_show(game, shot, record_shown=True)
    game.start_play()
    log = game.play_until(lambda: game.score == record, lambda: "hit")
    print("equal game: %s -> %r" % (log, caption(game.score, game.last)))
    game.leave()
    kind, box = game.wait_end_or_box("the end after the goodbye", None)
    if kind == "box":
        raise game.fail("a box after the goodbye for a score equal to the record")
    game.wait_end("the goodbye")
    check_equal("record files after an equal score", snapshot(files), before)


def scenario_new_game(desk, program, data, out):
    """Yes to "Nuovo gioco": the name again, the score from 0, nothing written."""
    files = record_files(data)
    game = Game(desk, program, data, out, "new-game")
    game.enter_name("Primo")
    game.wait_window()
    zero = game.score_mask
    game.start_play()
    game.play_until(lambda: game.score > 0, lambda: "hit")
    first_window = game.main[0]

    # The menu bar's entries, told apart by the gaps between their texts.
    shot = game.shot()
    _, x, y, w, h = game.main
    bar_top, bar_bottom = y + 1, game.client[1] - 2
    dark = [any(max(shot.pixel(xx, yy)) < 128 for yy in range(bar_top, bar_bottom))
            for xx in range(x, x + w)]
    entries, start, gap = [], None, 0
    for i, d in enumerate(dark + [False] * 12):
        if d:
            if start is None:
                start = i
            gap, end = 0, i
        elif start is not None:
            gap += 1
            if gap >= 10:
                entries.append((start, end))
                start = None
    if len(entries) != 4:
        raise game.fail("the menu bar shows %d entries, not 4" % len(entries))
    left, right = entries[2]
    desk.click(x + (left + right) // 2, (bar_top + bar_bottom) // 2)
    question = game.wait_dialog("INIZIARE NUOVA GARA", "the new-game question", QUESTION)
    game.answer(question, keys=("s",))   # "Sì"
    game.enter_name("Secondo")
    check_equal("record files after a new game", [open(p, "rb").read() for p in files],
                [b"", b""])
    shot = game.wait_window()
    if game.main[0] == first_window:
        raise game.fail("the game window was not made anew")
    if len(game.score_mask ^ zero) >= 20:
        raise game.fail("the score does not show 0 after a new game")
    check_first_show(game, shot, record_shown=False)
    game.start_play()
    game.play_until(lambda: game.score > 0, lambda: "hit")
    leave_with_record(game, files, "Secondo")


def game_with_a_record_to_lose(desk, program, data, out, label):
    """A game on an empty record played to its first hit, which would be a
    record were it kept; returns the record files and the game."""
    files = record_files(data)
    game = Game(desk, program, data, out, label, wayland_debug=desk.platform == "wayland")
    game.enter_name("Terzo")
    game.wait_window()
    game.start_play()
    game.play_until(lambda: game.score > 0, lambda: "hit")
    return files, game


def scenario_minimise_close(desk, program, data, out):
    """Minimising keeps the game; the close button ends it, nothing written."""
    files, game = game_with_a_record_to_lose(desk, program, data, out, "close")
    wid = game.main[0]
    check_maximise_given_back_x11(desk, wid)
    desk.run("xdotool", "windowminimize", wid)
    poll(lambda: desk.window_state(wid) == "Iconic", 10, "the window to be minimised")
    check_equal("caption when minimised", desk.run("xdotool", "getwindowname", wid).strip(),
                "Quorvia")
    if not game.alive() or game.dialogs():
        raise game.fail("minimising ended the game or opened a box")
    desk.run("wmctrl", "-i", "-a", wid)
    poll(lambda: desk.window_state(wid) == "Normal", 10, "the window to be restored")
    check_equal("caption after restoring", desk.run("xdotool", "getwindowname", wid).strip(),
                "Quorvia")
    desk.run("wmctrl", "-i", "-c", wid)   # what the close button asks for
    game.wait_end("the close request", timeout=5)
    check_equal("record files after closing", [open(p, "rb").read() for p in files], [b"", b""])


def scenario_keypad_enter(desk, program, data, out):
    """The keypad's Enter, as the keyboard sends it: it closes the greeting,
    and at the first show it presses Exit, which carries the focus mark."""
    game = Game(desk, program, data, out, "keypad")
    box = game.wait_dialog("Quorvia", "the name prompt", PROMPT)
    desk.click(box[1][0] + 6, box[1][1] + 6)
    desk.type("Quarto")
    desk.key("KP_Enter")
    game.wait_gone(box[0], "the name prompt")
    game.answer(game.wait_dialog("Quorvia", "the greeting", greeting("Quarto")), keys=("KP_Enter",))
    game.wait_window()
    game.focus_window()
    # The mark: a white ring on the purple face, two pixels wide, three in
    # from the button's edges; its right side lies past the client area.
    x, y, w, h = EXIT_BUTTON

    def marked():
        shot = game.shot()
        top = [shot.pixel(game.client[0] + xx, game.client[1] + yy)
               for xx in range(x + 12, x + w - 12) for yy in (y + 3, y + 4)]
        left = [shot.pixel(game.client[0] + xx, game.client[1] + yy)
                for xx in (x + 3, x + 4) for yy in range(y + 8, y + h - 8)]
        return all(p == (255, 255, 255) for p in top + left)
    poll(marked, 5, "the focus mark on Exit")
    desk.key("KP_Enter")
    game.answer(game.wait_dialog("Quorvia", "the goodbye after the keypad's Enter", GOODBYE))
    game.wait_end("the goodbye")


def check_maximise_given_back_x11(desk, wid):
    """Openbox offers maximising to the sizable window whatever its hints
    ask; a request for it (what its title bar button or a double click
    sends) is given back at once: the window is soon at its size again and
    no longer maximised."""
    before = desk.windows()[wid][1:]
    asked = time.monotonic()
    desk.run("wmctrl", "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz")
    poll(lambda: "MAXIMIZED" not in desk.run("xprop", "-id", wid, "_NET_WM_STATE")
         and desk.windows().get(wid, (None,))[1:] == before, 5,
         "the window to come back at its size after maximising")
    print("  close: maximising given back within %.2f s" % (time.monotonic() - asked))


def check_no_maximise_wayland(game):
    """Where the compositor draws the title bar (KWin), it shows no maximise
    button: just two buttons at its right end. Qt's own title bar (weston,
    mutter) draws one on every window in Qt 6.4; a click on it must leave
    the window at its size and place: screenshots right after the click
    find it there, the window keeps its size whatever the compositor asks,
    and a maximised state the compositor grants is given back within 50 ms
    (read from the window's Wayland requests and events)."""
    desk = game.desk
    main = game.main
    _, x, y = main[:3]
    place = desk.title_button((x, y), "maximise")
    if place is None:
        shot = game.shot()
        dark = [any(max(shot.pixel(xx, yy)) < 100 for yy in range(y + desk.TITLE_Y - 6,
                                                                 y + desk.TITLE_Y + 7))
                for xx in range(x + 400, x + CLIENT_W - 4)]
        groups = sum(1 for i, d in enumerate(dark) if d and (i == 0 or not dark[i - 1]))
        check_equal("buttons at the right end of the title bar", groups, 2)
        return
    before = os.path.getsize(game.log)
    desk.click(*place)
    for _ in range(3):
        seen = desk.windows().get(main[0], (None,))[1:]
        if seen != main[1:]:
            raise game.fail("after the maximise button the window is at %s, not %s"
                            % (seen, main[1:]))
    time.sleep(0.3)
    with open(game.log, "rb") as f:
        f.seek(before)
        events = f.read().decode(errors="replace")
    if "set_maximized" not in events:
        raise game.fail("the click at %s did not reach a maximise button" % (place,))
    line = re.compile(r"^\[\s*(\d+\.\d+)\]\s+(?:-> )?(\S+?)\((.*)\)$", re.M)
    granted = None
    for m in line.finditer(events):
        at, call, args = float(m.group(1)), m.group(2), m.group(3)
        if call.endswith(".set_window_geometry"):
            w, h = (int(v) for v in args.split(", ")[2:])
            if w > CLIENT_W + 20 or h > CLIENT_H + 100:
                raise game.fail("the window grew to %dx%d" % (w, h))
        elif call.startswith("xdg_toplevel@") and call.endswith(".configure"):
            w, h = (int(v) for v in args.split(", ")[:2])
            if (w > CLIENT_W + 20 or h > CLIENT_H + 100) and granted is None:
                granted = at
        elif call.endswith(".unset_maximized") and granted is not None:
            print("  %s: maximised by the compositor, given back after %.1f ms"
                  % (game.label, at - granted))
            if at - granted > 50:
                raise game.fail("the maximised state lasted %.0f ms" % (at - granted))
            granted = None
    if granted is not None:
        raise game.fail("the window stayed maximised")


def check_maximise_given_back(game):
    """Where the window stays sizable (weston, mutter), its maximise button
    maximises it for a moment: the compositor must not end the game for
    the size it then draws, and the window comes back at its size."""
    desk = game.desk
    main = game.main
    desk.click(*desk.title_button(main[1:3], "maximise"))
    time.sleep(0.5)
    if not game.alive():
        raise game.fail("the compositor ended the game after its maximise button (see %s)"
                        % os.path.basename(game.log))
    poll(lambda: main[1:] in [v[1:] for v in desk.windows().values()], 10,
         "the window to come back at its size")


def scenario_wayland_minimise_close(desk, program, data, out):
    """Minimised through the title bar, the game goes on unseen (it is not
    told); brought back with the desktop's window switcher, it shows as
    before; it offers no maximising; its close button ends it, nothing
    written."""
    files, game = game_with_a_record_to_lose(desk, program, data, out, "wayland-close")
    wid, x, y = game.main[:3]
    if not desk.maximisable:
        check_no_maximise_wayland(game)
    else:
        check_maximise_given_back(game)
    desk.click(*desk.title_button((x, y), "minimise"))
    poll(lambda: wid not in desk.windows(), 10, "the window to be minimised")
    if not game.alive() or game.dialogs():
        raise game.fail("minimising ended the game or opened a box")
    desk.restore()
    poll(lambda: wid in desk.windows(), 10, "the window to come back")

    def painted():
        # The design's faces, not the score: a target may cover the score
        # for many ticks.
        try:
            check_design_faces(game, game.shot())
            return True
        except Failure:
            return False
    poll(painted, 10, "the window to be painted again")
    if not game.alive() or game.dialogs():
        raise game.fail("restoring ended the game or opened a box")
    desk.click(*desk.title_button((x, y), "close"))
    game.wait_end("the close button", timeout=5)
    check_equal("record files after closing", [open(p, "rb").read() for p in files], [b"", b""])


def scenario_boxes_alone_centred(desk, program, data, out):
    """The boxes before the game window shows (the name prompt, the
    greeting), which have no window to stand over, open in the middle of the
    output. Mutter places such a box at the corner until its modal mark
    arrives, then moves it: it must come to the middle and stay there."""
    game = Game(desk, program, data, out, "alone")
    middle = (desk.output[0] // 2, desk.output[1] // 2)

    def centred(what, text):
        game.wait_dialog("Quorvia", what, text)

        def find():
            ds = game.dialogs()
            if len(ds) == 1:
                wid, (_, x, y, w, h) = next(iter(ds.items()))
                if max(abs(x + w // 2 - middle[0]), abs(y + h // 2 - middle[1])) <= 10:
                    return wid, (x, y, w, h)
            return None
        try:
            return poll(find, 5, what + " in the middle of the output")
        except Failure:
            raise game.fail("%s is at %s, not in the middle of the %dx%d output"
                            % (what, game.dialogs(), desk.output[0], desk.output[1]))
    box = centred("the name prompt", PROMPT)
    desk.click(box[1][0] + 6, box[1][1] + 6)
    desk.type("Ugo")
    desk.key("Return")
    game.wait_gone(box[0], "the name prompt")
    game.answer(centred("the greeting", greeting("Ugo")))
    game.wait_window()
    game.proc.terminate()
    game.proc.wait(10)


def close_while_box_open(game, what):
    """Asks the compositor to close the game window (KWin's title bar
    button, sway's kill), as a child may while a box is open: the request
    must reach the game (its Wayland log shows xdg_toplevel.close) and be
    refused, the game still running."""
    desk = game.desk
    before = os.path.getsize(game.log)
    if isinstance(desk, SwayDesktop):
        desk.close_window(game.main[0])
    else:
        desk.click(*desk.title_button(game.main[1:3], "close"))

    def asked():
        with open(game.log, "rb") as f:
            f.seek(before)
            return re.search(rb"xdg_toplevel@\d+\.close\(\)", f.read())
    poll(asked, 10, "the close request to reach the game")
    if not game.alive():
        raise game.fail("the close request ended the game (status %s) while %s was open"
                        % (game.proc.returncode, what))
    print("  %s: close request while %s was open: refused" % (game.label, what))


def answer_after_click_behind(game, dialog, what):
    """A click on the game window behind an open box, then Return alone:
    the box must come back in front with the keyboard (sway raises the
    window over it, KWin gives the window the keyboard), and Return
    answers it."""
    desk = game.desk
    wid = dialog[0]
    game.click_client(20, CLIENT_H - 20)
    if isinstance(desk, SwayDesktop):
        # Sway tells the stacking: the box, put up anew, on top, focused.
        def in_front():
            views = desk.views()
            top = views[-1] if views else None
            return top and str(top["id"]) != game.main[0] and top["focused"] and top["rect"][2] < CLIENT_W
        poll(in_front, 10, "%s to come back in front of the window" % what)
    poll(lambda: game.dialogs(), 10, "%s to show after the click behind it" % what)
    desk.key("Return")
    poll(lambda: game.left_bus() and not game.dialogs(), 10,
         "%s to close on Return after a click behind it" % what)
    print("  %s: %s came back in front after a click on the window, Return answered it"
          % (game.label, what))


def scenario_box_holds_window(desk, program, data, out):
    """While a box is open the game window is blocked: a click on it brings
    the box back in front, where Return answers it (the warning); a close
    request for it is refused, and the goodbye's answer then goes on to the
    congratulation and the record."""
    files = record_files(data)
    game = Game(desk, program, data, out, "box-holds", wayland_debug=True)
    game.enter_name("Quinto")
    game.wait_window()
    game.start_play()
    plain_answer = game.answer
    game.answer = lambda dialog, keys=("Return",): answer_after_click_behind(game, dialog, "the warning")
    try:
        game.play_until(lambda: game.last == "miss", lambda: "miss")
    finally:
        game.answer = plain_answer
    game.play_until(lambda: game.score > 0, lambda: "hit")
    game.focus_window()
    desk.key("alt+x")
    game.wait_dialog("Quorvia", "the goodbye", GOODBYE)
    close_while_box_open(game, "the goodbye")
    game.answer(game.wait_dialog("Quorvia", "the goodbye, after the close request", GOODBYE))
    record_kept(game, files, "Quinto")


def play_sway(desk, program, work, out):
    """The first game; the boxes hold the window; sway's kill of the
    window, with no box open, ends the game and writes nothing."""
    record = scenario_record(desk, program, os.path.join(work, "data-1"), out)
    print("ok: first game kept the record %d" % record)
    scenario_box_holds_window(desk, program, os.path.join(work, "data-2"), out)
    print("ok: a box comes back in front after a click behind it; a close while it is open is refused")
    files, game = game_with_a_record_to_lose(desk, program, os.path.join(work, "data-3"), out, "kill")
    desk.close_window(game.main[0])
    game.wait_end("sway's kill", timeout=5)
    check_equal("record files after closing", [open(p, "rb").read() for p in files], [b"", b""])
    print("ok: closing ends the game without a record")


def play_wayland(desk, program, work, out):
    """The first game, minimising and closing, and, where the compositor
    tells, the app id of the game's windows."""
    record = scenario_record(desk, program, os.path.join(work, "data-1"), out)
    print("ok: first game kept the record %d" % record)
    scenario_wayland_minimise_close(desk, program, os.path.join(work, "data-3"), out)
    print("ok: minimising keeps the game, closing ends it without a record, no maximising")
    if isinstance(desk, MutterDesktop):
        scenario_boxes_alone_centred(desk, program, os.path.join(work, "data-alone"), out)
        print("ok: the name prompt and the greeting open in the middle of the output")
    if isinstance(desk, KWinDesktop):
        scenario_box_holds_window(desk, program, os.path.join(work, "data-4"), out)
        print("ok: a box comes back in front after a click behind it; a close while it is open is refused")
    if isinstance(desk, WestonDesktop):
        check_equal("app ids of the game's windows", desk.app_ids, {APP_ID})
        print("ok: every window of the game has the app id %s" % APP_ID)


def locked_in(build, argv):
    """Runs argv under a lock of the build tree's, so that runs of this
    script side by side (one per desktop) do not make the package at once:
    cpack installs into the build tree and writes its manifest there."""
    with open(os.path.join(build, "e2e-package.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return subprocess.run(argv, capture_output=True, text=True)


def install_package(build, work):
    """Builds the Debian package and unpacks it; returns the program's path."""
    packages = os.path.join(work, "packages")
    r = locked_in(build, ["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages])
    if r.returncode != 0:
        raise Failure("cpack failed:\n" + r.stdout + r.stderr)
    debs = [f for f in os.listdir(packages) if f.endswith(".deb")]
    if len(debs) != 1:
        raise Failure("cpack made no single package: %s" % debs)
    root = os.path.join(work, "root")
    r = subprocess.run(["dpkg-deb", "-x", os.path.join(packages, debs[0]), root],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Failure("dpkg-deb -x failed:\n" + r.stderr)
    return os.path.join(root, "usr", "games", "quorvia")


APP_ID = "org.quorvia.Quorvia"   # the desktop entry's name


def prepare(tools, out, prefix):
    """Checks that the tools are installed (those of every desktop and these),
    empties the output folder and makes a scratch folder; returns its path,
    or None when a tool is missing."""
    for tool in ("cpack", "dpkg-deb", "Xvfb", "xdotool", "import", "convert") + tuple(tools):
        if not shutil.which(tool):
            print("missing tool: %s (see tools/packages.sh)" % tool)
            return None
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    return tempfile.mkdtemp(prefix=prefix)


def save_failure_shot(desk, out):
    """The screen as a check failed, into OUTPUT_DIR/failure.png."""
    if desk:
        try:
            desk.shot().save_png(os.path.join(out, "failure.png"))
            print("screenshot: %s" % os.path.join(out, "failure.png"))
        except Exception as shot_error:  # the display may be gone
            print("no failure screenshot: %s" % shot_error)


def report_failure(desk, out, error):
    """Prints a failed check and keeps a screenshot of the desktop."""
    print("FAIL: %s" % error)
    save_failure_shot(desk, out)


def close_desktop(desk, work, out):
    """Ends the desktop and its programs, keeps their logs in out and
    removes the scratch folder."""
    if desk:
        desk.close()
        for log in os.listdir(work):
            if log.endswith(".log"):
                shutil.copy(os.path.join(work, log), out)
    shutil.rmtree(work, ignore_errors=True)


def start_pace(desk, build):
    """The reference for waits that run out (Pace), from the build tree's
    bench/; without it every wait is as long as it says."""
    global PACE
    program = os.path.join(build, "bench", "quorvia_barewindow")
    if not os.access(program, os.X_OK):
        print("no reference program (%s): waits are not lengthened on a slow machine" % program)
        return
    PACE = Pace(desk, program)
    print("the reference showed its box in %.2f s" % PACE.show_time())


def main(argv):
    kinds = [a for a in argv[1:] if a == "--wayland" or a.startswith("--wayland=")]
    argv = [a for a in argv if a not in kinds]
    kind = kinds[-1].partition("=")[2] or "weston" if kinds else None
    sessions = {None: (X11Desktop, ("openbox", "xwininfo", "xprop", "wmctrl")),
                "weston": (WestonDesktop, ("weston", "weston-debug")),
                "mutter": (MutterDesktop, ("mutter", "dbus-daemon", "xwininfo")),
                "kwin": (KWinDesktop, ("kwin_wayland", "dbus-daemon", "xwininfo")),
                "sway": (SwayDesktop, ("sway", "swaymsg", "xwininfo"))}
    if len(argv) != 3 or kind not in sessions:
        print(__doc__)
        return 2
    wayland = kind is not None
    build, out = argv[1], os.path.abspath(argv[2])
    session, tools = sessions[kind]
    if session.box_frame is not None:
        atspi.require()
        tools += ("dbus-daemon", "dbus-send", "/usr/libexec/at-spi-bus-launcher")
    work = prepare(("setxkbmap",) + tools, out, "quorvia-e2e-")
    if not work:
        return 1

    def on_signal(number, frame):
        raise Failure("stopped by signal %d" % number)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    desk = None
    try:
        program = install_package(build, work)
        desk = session(work)
        print("%s session on display %s" % (desk.platform, desk.display))
        start_pace(desk, build)
        if desk.box_frame is not None:
            desk.a11y = atspi.Bus(desk, poll)
        if kind == "sway":
            play_sway(desk, program, work, out)
            return 0
        if wayland:
            play_wayland(desk, program, work, out)
            return 0
        data = os.path.join(work, "data-1")
        record = scenario_record(desk, program, data, out)
        print("ok: first game kept the record %d" % record)
        scenario_equal(desk, program, data, out, record)
        print("ok: the record shows, an equal score writes nothing")
        scenario_new_game(desk, program, os.path.join(work, "data-2"), out)
        print("ok: a new game asks the name again and starts from 0")
        scenario_minimise_close(desk, program, os.path.join(work, "data-3"), out)
        print("ok: minimising keeps the game, closing ends it without a record, no maximising")
        scenario_keypad_enter(desk, program, os.path.join(work, "data-4"), out)
        print("ok: the keypad's Enter presses Exit, which shows the focus")
        return 0
    except Skip as e:
        print("SKIP: %s" % e)
        return SKIPPED
    except Failure as e:
        report_failure(desk, out, e)
        return 1
    finally:
        close_desktop(desk, work, out)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
