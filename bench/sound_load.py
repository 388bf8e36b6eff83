#!/usr/bin/env python3
"""Sounds under CPU load: plays lasers through the program's own player into a
private sound server (PulseAudio, or PipeWire with its session manager and
PulseAudio stand-in, set up as tests/sound/real_audio.py does), records the
null sink and counts, for every call, whether the laser was heard whole and
how late it started. Figures, not a test: nothing is asserted.

Usage: bench/sound_load.py [--server pulseaudio|pipewire] [--loops N]
                           [--cpus LIST] [--plays N] [--spacing MS] PLAYWAV SOUNDS_DIR
       bench/sound_load.py --before OLD_PLAYWAV [--rounds N] [--server ...]
                           [--loops N] [--cpus LIST] PLAYWAV SOUNDS_DIR

With --before, two players are set side by side on one server, in turns
(OLD, NEW, NEW, OLD, ... for N rounds, so that the machine's other load falls
on both alike), and each turn reports: the first sound, 1 s after the player
starts (as the click that starts play comes after the window); 20 lasers
300 ms apart; two bursts of 50 sounds 10 ms apart, the game's streams on the
server 0.5 s and 2 s after them, and whether the 8 lasers of the next 2.4 s
are heard (on a recording of their own); a laser after 10 s without any; the
latest onset heard. Then, with
a music client playing and no recorder, the server's wakeups a second
(voluntary and involuntary context switches of all its threads, from /proc)
without the game and with each player idle after one sound.

--loops starts N busy loops (nice 0, like a desktop's other work) pinned with
--cpus (taskset list, e.g. 0-3); the server, the recorder and the player are
pinned to the same CPUs, so that a few CPUs stand for a whole loaded machine
(150 loops on 15 CPUs is 40 on 4) without loading the rest of it.

The recorder and the watch of its file run under real-time scheduling where
allowed (as root; --plain-recorder leaves them as they are): a loaded recorder
drops and delays pieces of the recording itself (onsets that come out earlier
than their calls), which would be counted against the player. The first call
connects to the server and makes the first stream; it is reported apart.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sound"))
import real_audio as ra  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    parser.add_argument("--loops", type=int, default=0)
    parser.add_argument("--cpus", default=None)
    parser.add_argument("--plays", type=int, default=40)
    parser.add_argument("--spacing", type=int, default=300)
    parser.add_argument("--plain-recorder", action="store_true")
    parser.add_argument("--before", default=None)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("playwav")
    parser.add_argument("sounds")
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, ra_cpus(args.cpus))  # inherited by every child
    if args.before:
        return compare(args)
    work = tempfile.mkdtemp(prefix="quorvia-soundload.")
    os.chmod(work, 0o700)
    os.mkdir(os.path.join(work, "runtime"), 0o700)
    os.mkdir(os.path.join(work, "home"), 0o700)
    for name in ("PULSE_SERVER", "PULSE_SINK", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"):
        os.environ.pop(name, None)
    os.environ.update(XDG_RUNTIME_DIR=os.path.join(work, "runtime"), HOME=os.path.join(work, "home"))
    server = (ra.PipeWireServer if args.server == "pipewire" else ra.Server)(work)
    loops, recorder, player = [], None, None
    try:
        server.start()
        laser = os.path.join(args.sounds, "laser.wav")
        ref = ra.read_wave(laser)
        recorder = server.recorder()
        player = ra.Player(args.playwav, work)
        recorder.wait_for_data()
        realtime = not args.plain_recorder and recorder.make_realtime()
        for _ in range(args.loops):
            loops.append(subprocess.Popen(["sh", "-c", "while :; do :; done"]))
        calls = player.cue([(0, laser)] + [(args.spacing, laser)] * (args.plays - 1))
        recorder.wait_for(calls[-1] + 800 * 1000000)
        rec = recorder.stop()
        places = [(c - recorder.origin) * ra.RATE // 1000000000 for c in calls]
        recorder = None
        whole = late = lost = 0
        onsets = []
        first = "lost"
        for i, place in enumerate(places):
            end = places[i + 1] if i + 1 < len(places) else len(rec)
            found, residual = ra.locate(rec, ref, place - ra.EARLY, min(end, place + ra.RATE // 2))
            heard = ra.heard_span(rec, place, end)
            if found is None or heard == 0:
                lost += i > 0
                continue
            onset = ra.ms(found - place)
            if i == 0:
                first = "%.0f ms" % onset
                continue
            onsets.append(onset)
            if onset > ra.ONSET_MS:
                late += 1
            # Whole: the file's sound, up to the next call when that comes first.
            span = min(len(ref), end - found)
            err = sum((rec[found + k] - ref[k]) ** 2 for k in range(span)) / max(1, sum(s * s for s in ref[:span]))
            if err <= 0.1 and onset <= ra.ONSET_MS:
                whole += 1
        onsets.sort()
        print("%s, %d loops%s, %s recorder, %d plays %d ms apart: first onset %s; of the other %d: %d whole and "
              "on time, %d late (> %d ms), %d lost; onset median %.0f ms, max %.0f ms" % (
                  args.server, args.loops, " on CPUs " + args.cpus if args.cpus else "",
                  "real-time" if realtime else "plain", args.plays, args.spacing, first, args.plays - 1,
                  whole, late, ra.ONSET_MS, lost, onsets[len(onsets) // 2] if onsets else float("nan"),
                  onsets[-1] if onsets else float("nan")))
        player.finish()
        player = None
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        for proc in ((recorder.process if recorder else None), (player.process if player else None)):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


class Session:
    """A private server with its folders, the recorder real-time where allowed,
    and the busy loops; ended on close."""

    def __init__(self, args):
        self.work = tempfile.mkdtemp(prefix="quorvia-soundload.")
        os.chmod(self.work, 0o700)
        os.mkdir(os.path.join(self.work, "runtime"), 0o700)
        os.mkdir(os.path.join(self.work, "home"), 0o700)
        for name in ("PULSE_SERVER", "PULSE_SINK", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ.pop(name, None)
        os.environ.update(XDG_RUNTIME_DIR=os.path.join(self.work, "runtime"), HOME=os.path.join(self.work, "home"))
        self.server = (ra.PipeWireServer if args.server == "pipewire" else ra.Server)(self.work)
        self.loops = []
        self.count = args.loops
        self.plain = args.plain_recorder

    def server_pids(self):
        if isinstance(self.server, ra.PipeWireServer):
            return [self.server.processes[0].pid, self.server.pulse.pid]
        return [self.server.process.pid]

    def wakeups(self):
        total = 0
        for pid in self.server_pids():
            for tid in os.listdir("/proc/%d/task" % pid):
                try:
                    with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                        for line in f:
                            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                                total += int(line.split()[1])
                except OSError:
                    pass
        return total

    def wakeups_per_second(self, seconds=5.0):
        before = self.wakeups()
        time.sleep(seconds)
        return (self.wakeups() - before) / seconds

    def load(self):
        for _ in range(self.count):
            self.loops.append(subprocess.Popen(["sh", "-c", "while :; do :; done"]))

    def unload(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()
        self.loops = []

    def recorder(self):
        recorder = self.server.recorder()
        recorder.wait_for_data()
        if not self.plain:
            recorder.make_realtime()
        return recorder

    def close(self):
        self.unload()
        self.server.close()
        shutil.rmtree(self.work, ignore_errors=True)


def game_streams():
    """The streams on the server other than the recorder's (a source output)."""
    listing = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True)
    return len([line for line in listing.stdout.splitlines() if line.strip()])


def turn(session, playwav, sounds):
    """One player through the whole scenario; its figures."""
    laser, shot, blast = (os.path.join(sounds, n) for n in ("laser.wav", "sparo.wav", "esplosi.wav"))
    refs = {p: ra.read_wave(p) for p in (laser, shot, blast)}
    recorder = session.recorder()
    player = ra.Player(playwav, session.work)
    result = {}
    try:
        first = player.cue([(1000, laser)])
        steady = player.cue([(300, laser)] * 20)
        burst = player.cue([(300, laser)] + [(10, (shot, blast, laser)[i % 3]) for i in range(49)])
        burst += player.cue([(300, laser)] + [(10, (shot, blast, laser)[i % 3]) for i in range(49)])
        end = burst[-1]
        recorder.wait_for(end + 300 * 1000000)
        rec = recorder.stop()
        origin = recorder.origin
        # The lasers after the bursts on a recording of their own: under
        # PipeWire the capture loses a few tens of milliseconds while the
        # bursts' streams come and go, so that the first recording's clock
        # reads early after them (every laser found whole, 10-30 ms before
        # its call, where the window looked for it no earlier than 15 ms).
        recorder = session.recorder()
        time.sleep(max(0, (end + 500000000 - time.monotonic_ns()) / 1e9))
        result["streams 0.5 s"] = game_streams()
        after = player.cue([(0, laser)] + [(300, laser)] * 7)
        result["streams 2 s"] = game_streams()
        recorder.wait_for(after[-1] + 800 * 1000000)
        rec_after = recorder.stop()
        origin_after = recorder.origin
        # The laser after 10 s without any sound, on a recording of its own:
        # under PipeWire the sink's capture stops while the sink is
        # suspended, which would shift the rest of one long recording.
        recorder = None
        time.sleep(max(0, (after[-1] + 9000000000 - time.monotonic_ns()) / 1e9))
        recorder = session.recorder()
        time.sleep(max(0, (after[-1] + 10000000000 - time.monotonic_ns()) / 1e9))
        pause = player.cue([(0, laser)])
        recorder.wait_for(pause[-1] + 800 * 1000000)
        rec_pause = recorder.stop()
        origin_pause = recorder.origin
        recorder = None
        player.finish()
        player = None
    finally:
        for proc in ((recorder.process if recorder else None), (player.process if player else None)):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()

    def onsets(calls, ref, rec=rec, origin=origin, timeline=sorted(first + steady + burst + after)):
        out = []
        for call in calls:
            place = (call - origin) * ra.RATE // 1000000000
            later = [c for c in timeline if c > call]
            end = (later[0] - origin) * ra.RATE // 1000000000 if later else len(rec)
            found, _ = ra.locate(rec, ref, place - ra.EARLY, min(end, place + ra.RATE // 2))
            if found is None or not ra.heard_span(rec, place, end):
                out.append(None)
                continue
            # The file's sound, up to the next call when that comes first; at
            # least 50 ms of it, or what was found is the next call's sound.
            span = min(len(ref), end - found)
            if span < ra.RATE // 20:
                out.append(None)
                continue
            err = sum((rec[found + k] - ref[k]) ** 2 for k in range(span)) / max(1, sum(v * v for v in ref[:span]))
            out.append(ra.ms(found - place) if err <= 0.25 else None)
        return out

    result["first"] = onsets(first, refs[laser])[0]
    result["steady"] = onsets(steady, refs[laser])
    result["after bursts"] = onsets(after, refs[laser], rec_after, origin_after)
    result["after 10 s"] = onsets(pause, refs[laser], rec_pause, origin_pause)[0]
    heard = [o for o in result["steady"] + result["after bursts"] + [result["first"], result["after 10 s"]]
             if o is not None]
    result["latest"] = max(heard) if heard else None
    return result


def idle_wakeups(session, playwav, sounds):
    """The server's wakeups a second with the player idle after one sound."""
    player = ra.Player(playwav, session.work)
    try:
        player.cue([(300, os.path.join(sounds, "laser.wav"))])
        time.sleep(2.0)
        return session.wakeups_per_second()
    finally:
        player.finish()


def fmt(value):
    return "lost" if value is None else "%.0f" % value


def compare(args):
    session = Session(args)
    players = [("before", args.before), ("after", args.playwav)]
    music = None
    try:
        session.server.start()
        session.load()
        print("# %s, %d loops%s, load average %s" % (args.server, args.loops,
              " on CPUs " + args.cpus if args.cpus else "", " ".join(open("/proc/loadavg").read().split()[:3])))
        print("| player | first | 20 at 300 ms: on time (<= 50 ms) / heard, median, max | streams 0.5 s / 2.7 s after "
              "bursts | 8 after bursts (. heard, x lost), max | after 10 s | latest onset |")
        print("|---|---|---|---|---|---|---|")
        for r in range(args.rounds):
            for name, playwav in (players if r % 2 == 0 else players[::-1]):
                res = turn(session, playwav, args.sounds)
                steady = [o for o in res["steady"] if o is not None]
                steady.sort()
                after = [o for o in res["after bursts"] if o is not None]
                print("| %s | %s ms | %d / %d, %s, %s ms | %d / %d | %s, %s ms | %s ms | %s ms |" % (
                    name, fmt(res["first"]), sum(o <= ra.ONSET_MS for o in steady), len(steady),
                    fmt(steady[len(steady) // 2] if steady else None), fmt(steady[-1] if steady else None),
                    res["streams 0.5 s"], res["streams 2 s"],
                    "".join("x" if o is None else "." for o in res["after bursts"]), fmt(max(after) if after else None),
                    fmt(res["after 10 s"]), fmt(res["latest"])), flush=True)
        # Wakeups: another client plays; nothing records (a recorder would
        # hold the sink at its own low latency).
        music = subprocess.Popen(["pacat", "--format=s16le", "--rate=44100", "--channels=2"],
                                 stdin=open("/dev/urandom", "rb"), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(2.0)
        figures = {"no game": []}
        for r in range(args.rounds):
            figures["no game"].append(session.wakeups_per_second())
            for name, playwav in (players if r % 2 == 0 else players[::-1]):
                figures.setdefault(name, []).append(idle_wakeups(session, playwav, args.sounds))
        print("server wakeups a second, music playing: " + "; ".join(
            "%s %s" % (name, ", ".join("%.0f" % v for v in values)) for name, values in figures.items()))
    finally:
        if music:
            music.kill()
            music.wait()
        session.close()


def ra_cpus(text):
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


if __name__ == "__main__":
    main()
