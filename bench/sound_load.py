#!/usr/bin/env python3
"""Sounds under CPU load: plays lasers through the program's own player into a
private sound server (PulseAudio, or PipeWire with its session manager and
PulseAudio stand-in, set up as tests/sound/real_audio.py does), records the
null sink and counts, for every call, whether the laser was heard whole and
how late it started. Figures, not a test: nothing is asserted.

Usage: bench/sound_load.py [--server pulseaudio|pipewire] [--loops N]
                           [--cpus LIST] [--plays N] [--spacing MS] PLAYWAV SOUNDS_DIR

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
    parser.add_argument("playwav")
    parser.add_argument("sounds")
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, ra_cpus(args.cpus))  # inherited by every child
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


def ra_cpus(text):
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


if __name__ == "__main__":
    main()
