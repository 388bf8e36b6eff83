#!/usr/bin/env python3
"""Starts play without a pointer, and reads the values in view as a screen
reader does: the installed game on a real X display with an accessibility
bus.

The game is installed from its Debian package as desktop_play.py installs
it, and runs on a private Xvfb display under openbox, with a D-Bus session of
its own and the accessibility bus of at-spi2-core on it, told that a screen
reader is on (org.a11y.Status IsEnabled, as a screen reader sets it). What
the game offers there is read through pyatspi, what it shows from
screenshots:

  * each value in view names its titles as its labels, and each title the
    value as labelled by it: the score "Punti complessivi", the clock "Tempo
    restante", the record's holder and score "Il record  è di " (the score
    also "con punti"), the player's name "Sfidante";
  * the disabled "Clicca per iniziare" offers a press, with Alt+C as its key;
    the press starts play (targets show) and the focus stays on Exit;
  * with the keyboard alone, Alt+C at the first show starts play.

Each game first checks the first show as desktop_play.py does (no target,
the fixed controls' faces to the pixel, the record line, the clock running).

    accessible_start.py BUILD_DIR OUTPUT_DIR

Exit status 0 when every check holds, 1 when one fails.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import desktop_play as dp  # noqa: E402

pyatspi = atspi.require()
walk = atspi.walk

NAME = "Niccolò"
RECORD = ("12", "Carla")   # the record the games start with: score, holder

# Each title and the values it names, in the order a value reads its titles.
TITLES = {
    "Punti complessivi": ["0"],
    "Tempo restante": ["<clock>"],
    "Il record  è di ": [RECORD[1], RECORD[0]],
    "con punti": [RECORD[0]],
    "Sfidante": [NAME],
}
CLOCK = re.compile(r"^00:1[45]:\d\d$")


def game_window(game):
    """The game window's node on the bus: the frame of the game's program."""
    def find():
        return next((w for w in atspi.windows(game.proc.pid)
                     if w.getRole() == pyatspi.ROLE_FRAME and w.name == "Quorvia"), None)
    return dp.poll(find, 10, "the game window on the accessibility bus", interval=0.2)


def node_named(frame, role, name):
    for node in walk(frame):
        if node.getRole() == role and node.name == name:
            return node
    raise dp.Failure("no %s named %r on the accessibility bus" % (pyatspi.Accessible.getRoleName(node), name))


def related(node, kind):
    """The targets of every relation of this kind, in order (Qt gives each
    target a relation of its own)."""
    return [relation.getTarget(i) for relation in node.getRelationSet() if relation.getRelationType() == kind
            for i in range(relation.getNTargets())]


def shown(node):
    # The record's holder and score show as read, their line end a break.
    return node.name.rstrip("\n")


def start_game(desk, program, work, out, label):
    data = os.path.join(work, "data-" + label)
    holder = os.path.join(data, "quorvia")
    os.makedirs(holder)
    for file, text in zip(("avelmor.txt", "velmor.txt"), RECORD):
        with open(os.path.join(holder, file), "wb") as f:
            f.write(text.encode("cp1252") + b"\r\n")
    game = dp.Game(desk, program, data, out, label)
    game.enter_name(NAME)
    shot = game.wait_window()
    dp.check_first_show(game, shot, record_shown=True)
    return game


def close(game):
    game.desk.run("wmctrl", "-i", "-c", game.main[0])
    game.wait_end("the close request", timeout=5)


def check_titles(frame):
    """Every title names its values, and every value its titles, both ways."""
    for title, values in TITLES.items():
        node = node_named(frame, pyatspi.ROLE_LABEL, title)
        named = [shown(v) for v in related(node, pyatspi.RELATION_LABEL_FOR)]
        if len(named) != len(values) or any(
                not (CLOCK.match(n) if v == "<clock>" else n == v) for n, v in zip(named, values)):
            raise dp.Failure("%r is the label of %r, not of %r" % (title, named, values))
        for value in related(node, pyatspi.RELATION_LABEL_FOR):
            titles = [t.name for t in related(value, pyatspi.RELATION_LABELLED_BY)]
            want = [t for t, vs in TITLES.items() if shown(value) in vs or (CLOCK.match(value.name) and "<clock>" in vs)]
            if titles != want:
                raise dp.Failure("the value %r is labelled by %r, not by %r" % (shown(value), titles, want))
    print("ok: each value in view reads its titles: %s" % ", ".join("%r" % t for t in TITLES))


def scenario_press_over_the_bus(desk, program, work, out):
    game = start_game(desk, program, work, out, "bus")
    frame = game_window(game)
    check_titles(frame)
    start = node_named(frame, pyatspi.ROLE_PUSH_BUTTON, "Clicca per iniziare")
    action = start.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise game.fail("\"Clicca per iniziare\" offers %r, no press" % names)
    press = names.index("Press")
    key = action.getKeyBinding(press)
    if key.replace("<", "").replace(">", "+").lower() not in ("alt+c",):
        raise game.fail("the press of \"Clicca per iniziare\" has the key %r, not Alt+C" % key)
    if game.shot().targets(game.client):
        raise game.fail("targets shown before the press")
    action.doAction(press)
    dp.poll(lambda: game.shot().targets(game.client), 10, "a target after the press over the bus")
    exit_button = node_named(frame, pyatspi.ROLE_PUSH_BUTTON, "Exit")
    if not exit_button.getState().contains(pyatspi.STATE_FOCUSED):
        raise game.fail("Exit lost the focus to the press")
    print("ok: the press of \"Clicca per iniziare\" (key %s) over the bus starts play, Exit keeps the focus" % key)
    close(game)


def scenario_alt_c(desk, program, work, out):
    game = start_game(desk, program, work, out, "alt-c")
    game.focus_window()
    desk.key("alt+c")
    dp.poll(lambda: game.shot().targets(game.client), 10, "a target after Alt+C")
    print("ok: Alt+C at the first show starts play")
    close(game)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    build, out = argv[1], os.path.abspath(argv[2])
    work = dp.prepare(("setxkbmap", "openbox", "wmctrl", "xwininfo", "xprop", "dbus-daemon", "dbus-send",
                       "/usr/libexec/at-spi-bus-launcher"), out, "quorvia-a11y-")
    if not work:
        return 1
    desk = None
    try:
        program = dp.install_package(build, work)
        desk = dp.X11Desktop(work)
        atspi.Bus(desk, dp.poll)
        scenario_press_over_the_bus(desk, program, work, out)
        scenario_alt_c(desk, program, work, out)
        return 0
    except dp.Failure as e:
        dp.report_failure(desk, out, e)
        return 1
    finally:
        dp.close_desktop(desk, work, out)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
