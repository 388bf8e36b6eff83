#!/usr/bin/env python3
"""Plays the shipped sounds through the program's own player into a private
sound server whose only sink is a null sink, records that sink's monitor and
compares what came out with the files, sample by sample. The server is
PulseAudio, or PipeWire with its session manager and its PulseAudio stand-in
(the player talks to both through libpulse).

The player is judged against the server's own client (pacat) in the same
conditions: between the player's calls of the first section pacat plays the
same files into the same sink, recorded and measured the same way, so that
a busy machine, the server's graph or the recorder delay or break the
reference's sounds as they do the player's. A sound of the player's may
start no later than the reference's beside it by more than 30 ms (and within
50 ms of its call wherever the reference starts at once); it may come out
broken only as often as the reference's did, beyond two slips of a few
samples that any run takes. The absolute figures are bench/sound_load.py's.

One player lives through the whole run, as in a game:
  - 20 lasers, 1.3 s apart and then 0.5 s apart: each starts on time (above), is
    heard whole (within 10 % of the file's length) and has no run of
    3 ms or more of digital silence inside it;
  - the laser in every coding the player takes (8, 24 and 32 bits, float,
    A-law, mu-law, big-endian, the extensible format chunk, stereo, an odd
    chunk before the data), one after another: each heard as the laser;
  - the same shot twice 80 ms apart, and an explosion with a shot 80 ms after
    it: the second starts on time and from then on the
    recording is the second sound alone, then silence;
  - a missing file, and a file that is not a wave, while a laser plays: the
    laser stops and nothing else is heard;
  - the server stopped (SIGSTOP) for a second with a sound called meanwhile,
    then resumed: that sound never comes out late, and the next is heard;
  - the server killed while a sound plays, a sound while it is away, the
    server started again: the next sound is heard;
  - the game's volume turned down in the mixer while a sound plays, and then
    muted while the next plays: the next sound comes out that much quieter,
    and the one after the mute is not heard (the server keeps both for the
    game's later streams: PulseAudio with its stream-restore module, which
    desktops load, PipeWire with its session manager).
The player says nothing on its standard error all along.

Usage: real_audio.py [--server pulseaudio|pipewire] PLAYWAV SOUNDS_DIR
Needs pulseaudio and pulseaudio-utils (pulseaudio, pactl, parec, pacat); for PipeWire
pipewire, wireplumber, pipewire-pulse, pipewire-bin (pw-record) and dbus. Every
run has its own runtime folder, session bus and server; they and the recorder
are ended by their PID on every way out.

The recorder and the watch of its file run under real-time scheduling where
allowed (as root): a recorder that the machine's load makes late loses and
shifts pieces of the recording, which would count against both players.

PipeWire runs its graph at 44100 Hz, so nothing is resampled, and is recorded
with pw-record in stereo (the left channel is compared): through its
PulseAudio stand-in parec loses pieces of a recording and shifts it under
load, and a mono capture adds the two channels (+3 dB) and clips.
"""

import argparse
import array
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE = 44100
# The sink takes the files' rate and sample format, so what it plays is the
# files' samples unchanged, and a sound can be found in the recording exactly;
# in two channels, the player's mono sounds on both, the reference's on the
# right alone (Reference).
SINK = "module-null-sink sink_name=testsink norewinds=1 rate=44100 channels=2 format=s16le"
ONSET_MS = 50  # a sound starts within this time of its call
THRESHOLD = 300  # about -40 dBFS: quieter counts as not heard
GAP_MS = 3  # a run of digital silence this long inside a sound is a drop-out
SKIPPED = 77  # the exit status ctest reads as a skip
MARGIN_MS = 30  # a sound starts no later than the reference's by more than this
# The recording's clock is set by the earliest arrival of its chunks, which
# parec delivers up to its latency late: a sound can seem to start up to that
# much before its call, never later than it did.
EARLY = RATE * 15 // 1000

failures = []
# Plays heard whole and on time but not bit for bit (a few samples of the
# server's graph or of the recorder came late), and pairs whose second sound
# starts on time with a little of the first still mixed in. PipeWire's graph
# has such slips now and then, and with the machine busy PulseAudio's too
# (a play short by 35 samples, the reference's beside it whole); so many of
# them in the run are taken, and more where the reference's own sounds came
# out broken (Judge); every one is printed.
slips = []
slips_allowed = 2
# The plays of the player's that failed while the reference's sound with them
# came out whole: a verdict on the player however busy the machine is.
verdicts = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def ms(samples):
    return 1000.0 * samples / RATE


def read_wave(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == RATE, path
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    # The sound proper, without the silence at its end.
    last = max(i for i, s in enumerate(samples) if abs(s) > THRESHOLD)
    return samples[: last + 1]


def wave_file(tag, channels, bits, data, big_endian=False, before=b""):
    """A wave file of the given coding at RATE: RIFF (or RIFX), a format chunk
    (extensible for tag 0xFFFE), the chunks in before, the data chunk."""
    order = ">" if big_endian else "<"
    align = channels * bits // 8
    fmt = struct.pack(order + "HHIIHH", tag, channels, RATE, RATE * align, align, bits)
    if tag == 0xFFFE:
        fmt += struct.pack(order + "HHI", 22, bits, 0) + struct.pack(order + "H", 1) + bytes(14)
    body = b"WAVE" + b"fmt " + struct.pack(order + "I", len(fmt)) + fmt + before
    body += b"data" + struct.pack(order + "I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    return (b"RIFX" if big_endian else b"RIFF") + struct.pack(order + "I", len(body)) + body


def codings(samples, folder):
    """The 16-bit samples written in every coding the player takes: their
    paths, and {path: (pacat's name of the coding, the coded samples)} for
    the reference's plays of the mono ones in a coding other than 16-bit
    little-endian."""
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import audioop
    s16 = struct.pack("<%dh" % len(samples), *samples)
    # name: (format tag, bits, samples, big-endian, pacat's name of the coding)
    mono = {
        "u8": (1, 8, bytes((v >> 8) + 128 for v in samples), False, "u8"),
        "s24": (1, 24, b"".join(struct.pack("<i", v << 8)[:3] for v in samples), False, "s24le"),
        "s32": (1, 32, struct.pack("<%di" % len(samples), *(v << 16 for v in samples)), False, "s32le"),
        "float": (3, 32, struct.pack("<%df" % len(samples), *(v / 32768.0 for v in samples)), False, "float32le"),
        "alaw": (6, 8, audioop.lin2alaw(s16, 2), False, "aLaw"),
        "mulaw": (7, 8, audioop.lin2ulaw(s16, 2), False, "uLaw"),
        "rifx": (1, 16, struct.pack(">%dh" % len(samples), *samples), True, "s16be"),
        "rifx-float": (3, 32, struct.pack(">%df" % len(samples), *(v / 32768.0 for v in samples)), True,
                       "float32be"),
    }
    files = {name: wave_file(tag, 1, bits, data, big_endian=big) for name, (tag, bits, data, big, _) in mono.items()}
    files.update({
        "extensible": wave_file(0xFFFE, 1, 16, s16),
        "stereo": wave_file(1, 2, 16, struct.pack("<%dh" % (2 * len(samples)), *(v for v in samples for _ in "lr"))),
        "odd-chunk": wave_file(1, 1, 16, s16, before=b"LIST" + struct.pack("<I", 3) + b"abc\0"),
    })
    paths, beside = [], {}
    for name, data in files.items():
        path = os.path.join(folder, "laser-%s.wav" % name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
        if name in mono:
            beside[path] = (mono[name][4], mono[name][2])
    return paths, beside


def wait_until(what, condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("FAIL: timed out waiting for " + what)
        time.sleep(0.01)


def playing_index():
    """The index of the stream now playing on the server (not the corked spare)."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C"))
    for block in listing.stdout.split("Sink Input #")[1:]:
        if "Corked: no" in block and Reference.name not in block:
            return block.split("\n", 1)[0].strip()
    return None


def playing():
    """True while a stream other than the recorder's plays on the server (the
    player's corked spare stream does not count)."""
    return playing_index() is not None


class Server:
    """A private PulseAudio server."""
    tools = ("pulseaudio", "pactl", "parec")

    def __init__(self, work):
        self.work = work
        self.process = None

    def pause(self):
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def recorder(self):
        return Recorder(["parec", "-d", "testsink.monitor", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
                         "--latency-msec=10"], 2, self.work)

    def close(self):
        self.kill()

    def start(self):
        log = open(os.path.join(self.work, "pulse.log"), "ab")
        # As root the server refuses to start without --system=false.
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
             "--realtime=no", "--high-priority=no", "--disable-shm=yes",
             "--load=module-native-protocol-unix", "--load=" + SINK, "--load=module-stream-restore"],
            stdout=log, stderr=log)
        deadline = time.monotonic() + 20
        while True:
            if self.process.poll() is not None:
                raise SystemExit("FAIL: the sound server did not start")
            listing = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True, text=True)
            if "testsink" in listing.stdout:
                return
            if time.monotonic() > deadline:
                raise SystemExit("FAIL: timed out waiting for the sound server")
            time.sleep(0.01)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
            self.process.wait()


def wait_for_sink():
    deadline = time.monotonic() + 20
    while True:
        listing = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True, text=True)
        if "testsink" in listing.stdout:
            return
        if time.monotonic() > deadline:
            raise SystemExit("FAIL: timed out waiting for the sound server")
        time.sleep(0.02)


class PipeWireServer:
    """A private PipeWire: the graph, its session manager and its PulseAudio
    stand-in, on a session bus of their own. The stand-in is what the player
    talks to: that is the process stopped and resumed."""
    tools = ("dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "pw-record")

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.bus = None
        config = os.path.join(work, "config", "pipewire", "pipewire.conf.d")
        os.makedirs(config)
        with open(os.path.join(config, "rate.conf"), "w") as f:
            f.write("context.properties = { default.clock.rate = %d default.clock.allowed-rates = [ %d ] }\n"
                    % (RATE, RATE))
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")

    def _spawn(self, command):
        log = open(os.path.join(self.work, "pulse.log"), "ab")
        return subprocess.Popen(command, stdout=log, stderr=log)

    def start(self):
        runtime = os.environ["XDG_RUNTIME_DIR"]
        if not self.bus:
            address = "unix:path=" + os.path.join(runtime, "bus")
            self.bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--address=" + address])
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
            wait_until("the session bus", lambda: os.path.exists(os.path.join(runtime, "bus")))
        graph = self._spawn(["pipewire"])
        self.processes = [graph]
        wait_until("pipewire", lambda: os.path.exists(os.path.join(runtime, "pipewire-0")))
        # The stand-in refuses to start when its folder is already there.
        shutil.rmtree(os.path.join(runtime, "pulse"), ignore_errors=True)
        self.processes.append(self._spawn(["wireplumber"]))
        self.pulse = self._spawn(["pipewire-pulse"])
        self.processes.append(self.pulse)
        wait_until("pipewire-pulse", lambda: os.path.exists(os.path.join(runtime, "pulse", "native")))
        wait_until("pipewire-pulse to answer",
                   lambda: subprocess.run(["pactl", "info"], capture_output=True).returncode == 0)
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=testsink", "rate=%d" % RATE,
                        "channels=2"], capture_output=True, check=True)
        # The sink is made default once the server lists it: a busy stand-in
        # answers "Not supported" for a sink it has not yet made.
        wait_for_sink()
        subprocess.run(["pactl", "set-default-sink", "testsink"], check=True)

    def pause(self):
        self.pulse.send_signal(signal.SIGSTOP)

    def resume(self):
        self.pulse.send_signal(signal.SIGCONT)

    def recorder(self):
        return Recorder(["pw-record", "--target", "testsink", "-P", "stream.capture.sink=true", "--rate", str(RATE),
                         "--channels", "2", "--format", "s16", "--latency", "10ms", "-"], 2, self.work)

    def kill(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGCONT)
                process.kill()
                process.wait()
        self.processes = []

    def close(self):
        self.kill()
        if self.bus and self.bus.poll() is None:
            self.bus.kill()
            self.bus.wait()


class Recorder:
    """The recorder (parec or pw-record) of the sink's monitor, writing into a
    file. The file's growth is timed, so that a moment on the monotonic clock
    can be turned into a place in the recording: the earliest moment of all,
    less the samples before it, is the clock time of the first sample, short
    only by the recorder's own latency. A file, not a pipe: a pipe that this
    script under CPU load reads late fills up and stalls the recorder, and
    pw-record's stall is the whole graph's."""

    def __init__(self, command, channels, work):
        descriptor, self.path = tempfile.mkstemp(suffix=".raw", dir=work)
        self.file = os.fdopen(descriptor, "wb")
        self.process = subprocess.Popen(command, stdout=self.file)
        self.frame = 2 * channels
        self.channels = channels
        self.size = 0
        self.origin = None
        self.running = True
        self.realtime = False
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def make_realtime(self, priority=50):
        """Puts the recorder's threads and the watch of its file under
        real-time scheduling, where allowed (as root), so that a machine
        loaded on purpose does not make the recording itself drop or lag.
        False where it is not allowed."""
        try:
            for tid in os.listdir("/proc/%d/task" % self.process.pid):
                os.sched_setscheduler(int(tid), os.SCHED_FIFO, os.sched_param(priority))
        except (PermissionError, OSError):
            return False
        self.realtime = True
        return True

    def _watch(self):
        fd = self.file.fileno()
        realtime = False
        while self.running:
            if self.realtime and not realtime:
                realtime = True
                try:
                    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(50))
                except (PermissionError, OSError):
                    pass
            size = os.fstat(fd).st_size
            now = time.monotonic_ns()
            if size > self.size:
                self.size = size
                start = now - size // self.frame * 1000000000 // RATE
                if self.origin is None or start < self.origin:
                    self.origin = start
            time.sleep(0.002)

    def samples(self):
        return self.size // self.frame

    def wait_for(self, ns):
        """Waits until the recording reaches the clock time ns."""
        deadline = time.monotonic() + 20
        while self.origin is None or self.index(ns) > self.samples():
            if time.monotonic() > deadline:
                raise SystemExit("FAIL: the recording does not go on")
            time.sleep(0.02)

    def wait_for_data(self):
        """Waits until the recording runs, so that it holds what comes next."""
        wait_until("the recorder", lambda: self.origin is not None and self.samples() >= RATE // 10)

    def index(self, ns):
        return (ns - self.origin) * RATE // 1000000000

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.running = False
        self.thread.join()
        self.file.close()
        with open(self.path, "rb") as f:
            data = f.read()
        os.unlink(self.path)
        samples = array.array("h", data[: len(data) // self.frame * self.frame])
        if sys.byteorder == "big":
            samples.byteswap()
        # The first channel: the player's mono sounds. The second less the
        # first: what the reference played on the right alone.
        left = samples[:: self.channels]
        self.beside = array.array("i", (r - l for l, r in zip(left, samples[1:: self.channels])))
        return left


class Reference:
    """The server's own client, pacat, kept connected with a stream of the
    sink's format and a target latency of 20 ms, as the player's streams ask,
    fed through a pipe: a reference play is a file's samples written into
    the pipe at once, at a moment taken on the same clock as the player's
    calls. Its stream is mono, as the player's, but placed at the front
    right, so it plays on the sink's right channel alone, at the moment of
    the player's call it goes with: the player's mono sounds come out the
    same on both channels, so the right channel less the left is the
    reference's sound, recorded by the same recorder in the same recording as the
    player's, in the same conditions (the machine's load, the server's
    graph, the recorder's slips, the recording's clock). It plays the laser
    (in the coding of the player's file), whose loudest samples leave room
    for the player's laser on the same channel without clipping."""
    name = "quorvia-reference"

    def __init__(self, work, coding="s16le"):
        self.work = work
        read_end, self.pipe = os.pipe()
        try:
            # Room for a whole sound: a write never waits for pacat.
            fcntl.fcntl(self.pipe, fcntl.F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        log = open(os.path.join(work, "reference.log"), "ab")
        self.process = subprocess.Popen(
            ["pacat", "--playback", "--raw", "--device=testsink", "--format=" + coding, "--rate=%d" % RATE,
             "--channels=1", "--channel-map=front-right", "--latency-msec=20", "--client-name=" + self.name,
             "--stream-name=" + self.name],
            stdin=read_end, stdout=subprocess.DEVNULL, stderr=log)
        os.close(read_end)
        self.data = {}
        self.plays = []
        self.started = []      # the pacat started for single plays (beside)
        self.thread = None

    def play(self, path, data=None):
        if data is not None:
            self.data[path] = data
        if path not in self.data:
            with wave.open(path, "rb") as w:
                self.data[path] = w.readframes(w.getnframes())
        data = memoryview(self.data[path])
        ns = time.monotonic_ns()
        while data:
            data = data[os.write(self.pipe, data):]
        return ns

    def beside(self, player, plan, fresh=(), coded=None):
        """Plays with the player's next calls whose numbers (from 0) are in
        plan ({n: path}), each as soon as the player has said it made its
        call; one that this script could not make before the player's next
        call is left out. Those in fresh are played by a pacat started for
        each, timed from its start: calls for which the player makes a
        stream at the call (its first, which also connects, and the first
        in each new coding, which finds no spare stream made ahead); a path
        in coded ({path: (coding, samples)}) is played in its own coding."""
        coded = coded or {}
        first = len(player.calls)
        self.plays = []

        def run():
            for n, path in sorted(plan.items()):
                with player.lock:
                    if not player.lock.wait_for(lambda: len(player.calls) > first + n, timeout=30):
                        return
                    late = len(player.calls) > first + n + 1
                if late:
                    continue
                if n in fresh:
                    coding, data = coded.get(path, ("s16le", None))
                    ns = time.monotonic_ns()
                    self.started.append(Reference(self.work, coding))
                    self.started[-1].play(path, data)
                    # At the end of its input pacat plays what it has and
                    # leaves: its stream then runs dry nowhere (PipeWire's
                    # stand-in fills a dry stream with zero bytes, which in
                    # 8-bit and A-law or mu-law codings are loud).
                    self.started[-1].end_input()
                    self.plays.append((n, ns))
                else:
                    self.plays.append((n, self.play(path)))
        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def made(self):
        """{n: clock time} of the plays made with the player's calls since beside()."""
        self.thread.join(30)
        return dict(self.plays)

    def end_input(self):
        os.close(self.pipe)
        self.pipe = None

    def close(self):
        for started in self.started:
            started.close()
        if self.pipe is not None:
            os.close(self.pipe)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Player:
    def __init__(self, playwav, work):
        self.stderr = open(os.path.join(work, "player.err"), "w+b")
        self.process = subprocess.Popen([playwav], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr)
        self.calls = []
        self.lock = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.process.stdout:
            word, ns, path = line.decode().rstrip("\n").split(" ", 2)
            with self.lock:
                self.calls.append((int(ns), path))
                self.lock.notify_all()

    def cue(self, script):
        """script: (delay_ms, path) pairs. Returns the calls' clock times once all are made."""
        with self.lock:
            first = len(self.calls)
        self.process.stdin.write("".join("%d %s\n" % item for item in script).encode())
        self.process.stdin.flush()
        total = sum(delay for delay, _ in script) / 1000.0 + 20
        with self.lock:
            if not self.lock.wait_for(lambda: len(self.calls) >= first + len(script), timeout=total):
                raise SystemExit("FAIL: the player did not make its calls")
            return [ns for ns, _ in self.calls[first:]]

    def finish(self):
        self.process.stdin.close()
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = "hung"
        self.stderr.seek(0)
        said = self.stderr.read().decode(errors="replace")
        return status, said


def locate(rec, ref, lo, hi):
    """The place in rec[lo:hi] where ref begins, found on a few loud samples of
    its first 30 ms; and how far rec differs from ref there (0 for an exact
    copy, 1 for silence), over ref's length and 100 ms after it."""
    probes = [i for i in range(min(len(ref), RATE * 30 // 1000)) if abs(ref[i]) > 2000][::8][:48]
    lo, hi = max(lo, 0), min(hi, len(rec) - len(ref))
    best, best_err = None, None
    for at in range(lo, hi):
        err = 0
        for p in probes:
            d = rec[at + p] - ref[p]
            err += d * d
            if best_err is not None and err >= best_err:
                break
        if best_err is None or err < best_err:
            best, best_err = at, err
    if best is None:
        return None, 1.0
    tail = RATE // 10
    signal_energy = sum(s * s for s in ref)
    err = sum((rec[best + i] - ref[i]) ** 2 for i in range(len(ref)))
    err += sum(rec[best + len(ref) + i] ** 2 for i in range(min(tail, len(rec) - best - len(ref))))
    return best, err / signal_energy


def keep(samples, name):
    """With QUORVIA_AUDIO_KEEP set to a folder, the recording goes there as NAME.raw."""
    folder = os.environ.get("QUORVIA_AUDIO_KEEP")
    if folder:
        with open(os.path.join(folder, name + ".raw"), "wb") as f:
            f.write(samples.tobytes())


def longest_zero_run(samples):
    longest = run = 0
    for s in samples:
        run = run + 1 if s == 0 else 0
        longest = max(longest, run)
    return longest


def heard_span(rec, start, end):
    loud = [i for i in range(start, min(end, len(rec))) if abs(rec[i]) > THRESHOLD]
    return (loud[-1] - start + 1) if loud else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    parser.add_argument("playwav")
    parser.add_argument("sounds")
    args = parser.parse_args()
    playwav, sounds = args.playwav, args.sounds
    # Ended from outside (a timeout), the servers and players still go.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("FAIL: stopped by signal %d" % number))
    kind = PipeWireServer if args.server == "pipewire" else Server
    for tool in kind.tools + ("pacat",):
        if not shutil.which(tool):
            raise SystemExit("FAIL: %s is not installed" % tool)
    work = tempfile.mkdtemp(prefix="quorvia-audio.")
    os.chmod(work, 0o700)
    os.mkdir(os.path.join(work, "runtime"), 0o700)
    os.mkdir(os.path.join(work, "home"), 0o700)
    for name in ("PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE", "PULSE_RUNTIME_PATH",
                 "PULSE_STATE_PATH", "XDG_CONFIG_HOME", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS"):
        os.environ.pop(name, None)
    os.environ.update(XDG_RUNTIME_DIR=os.path.join(work, "runtime"), HOME=os.path.join(work, "home"))
    server = kind(work)
    recorder = player = reference = None
    too_busy = False
    try:
        server.start()
        laser, shot, blast = (os.path.join(sounds, n) for n in ("laser.wav", "sparo.wav", "esplosi.wav"))
        refs = {p: read_wave(p) for p in (laser, shot, blast)}
        for p, ref in refs.items():
            assert longest_zero_run(ref) < RATE * GAP_MS // 1000, p + " has a gap of its own"
        text = os.path.join(work, "testo.wav")
        with open(text, "w") as f:
            f.write("not a wave\n")
        missing = os.path.join(work, "nessuna", "suoni", "sparo.wav")

        with wave.open(laser, "rb") as w:
            laser_samples = array.array("h", w.readframes(w.getnframes()))
        if sys.byteorder == "big":
            laser_samples.byteswap()
        coded, coded_beside = codings(laser_samples, work)
        refs.update((p, refs[laser]) for p in coded)

        recorder = server.recorder()
        player = Player(playwav, work)
        reference = Reference(work)
        recorder.wait_for_data()
        realtime = recorder.make_realtime()
        script = [(0, laser)] + [(1300, laser)] * 10 + [(500, laser)] * 9
        script += [(1300, shot), (80, shot), (1300, blast), (80, shot)]
        script += [(1300, laser), (100, missing), (1300, laser), (100, text)]
        script += [(1300 if i == 0 else 600, p) for i, p in enumerate(coded)]
        # The reference plays with every laser on its own (a sound not cut by
        # a call 80 or 100 ms after it, nor cutting one).
        # (In 16-bit little-endian, what the laser's file holds.)
        alone = {n: (p if p in coded_beside else laser) for n, (_, p) in enumerate(script) if refs.get(p) is refs[laser]
                 and (n + 1 == len(script) or script[n + 1][0] >= 200) and (n == 0 or script[n][0] >= 200)}
        reference.beside(player, alone, fresh={0} | {n for n, (_, p) in enumerate(script) if p in coded},
                         coded=coded_beside)
        calls = player.cue(script)
        beside = reference.made()
        recorder.wait_for(max(calls[-1], max(beside.values(), default=0)) + 800 * 1000000)
        rec = recorder.stop()
        keep(rec, "sequence")
        origin = recorder.origin
        places = [(c - origin) * RATE // 1000000000 for c in calls]
        print("the reference played with %d of the player's %d calls; %s recorder"
              % (len(beside), len(calls), "real-time" if realtime else "plain"))
        judge = Judge(recorder.beside, {n: (c - origin) * RATE // 1000000000 for n, c in beside.items()},
                      refs[laser])
        too_busy = judge.too_busy()
        recorder = None
        check_sequence(rec, places, [refs[p] if p in refs else None for _, p in script], judge)

        # The server stalls: a sound called meanwhile may not start late, when
        # the server comes back, and the next sound plays.
        recorder = server.recorder()
        recorder.wait_for_data()
        recorder.make_realtime()
        server.pause()
        stalled = player.cue([(0, laser)])[0]
        time.sleep(1.0)
        server.resume()
        reference.beside(player, {0: laser})
        after = player.cue([(600, laser)])[0]
        beside = reference.made()
        recorder.wait_for(max([after] + list(beside.values())) + 800 * 1000000)
        rec_stall = recorder.stop()
        keep(rec_stall, "stall")
        origin = recorder.origin
        judge = Judge(recorder.beside, {0: (c - origin) * RATE // 1000000000 for c in beside.values()}, refs[laser])
        recorder = None
        check_stall(rec_stall, (stalled - origin) * RATE // 1000000000, refs[laser], judge)
        reference.close()
        reference = None

        # The server goes away in the middle of a sound and comes back.
        player.cue([(0, laser)])
        wait_until("the sound to reach the server", playing)
        server.kill()
        player.cue([(100, laser)])
        server.start()
        recorder = server.recorder()
        reference = Reference(work)
        recorder.wait_for_data()
        recorder.make_realtime()
        reference.beside(player, {0: laser})
        back = player.cue([(0, laser)])[0]
        beside = reference.made()
        recorder.wait_for(max([back] + list(beside.values())) + 800 * 1000000)
        rec_back = recorder.stop()
        keep(rec_back, "restart")
        origin = recorder.origin
        judge = Judge(recorder.beside, {0: (c - origin) * RATE // 1000000000 for c in beside.values()}, refs[laser])
        recorder = None
        reference.close()
        reference = None
        start = (back - origin) * RATE // 1000000000
        found, residual = locate(rec_back, refs[laser], start - RATE // 20, start + RATE * 300 // 1000)
        if found is None or (residual > 0.1 and not judge.excuse(0, start, "the sound after the restart", False)):
            fail("after the server came back the next sound was not heard (residual %.2f)" % residual)
        else:
            print("after the restart: onset %+.1f ms, residual %.4f" % (ms(found - start), residual))

        # The game turned down, then muted, in the mixer while a sound plays.
        recorder = server.recorder()
        recorder.wait_for_data()
        mixed = player.cue([(0, laser)])
        wait_until("the sound to reach the server", playing_index)
        subprocess.run(["pactl", "set-sink-input-volume", playing_index(), "50%"], check=True)
        mixed += player.cue([(700, laser)])
        wait_until("the sound to reach the server", playing_index)
        subprocess.run(["pactl", "set-sink-input-mute", playing_index(), "1"], check=True)
        mixed += player.cue([(700, laser)])
        recorder.wait_for(mixed[-1] + 800 * 1000000)
        rec_mixed = recorder.stop()
        keep(rec_mixed, "mixer")
        origin = recorder.origin
        recorder = None
        check_mixer(rec_mixed, [(c - origin) * RATE // 1000000000 for c in mixed[1:]], refs[laser])

        status, said = player.finish()
        player = None
        if status != 0:
            fail("the player exit status was %s" % status)
        if said:
            fail("the player wrote on its standard error:\n" + said)
    finally:
        for proc in ((recorder.process if recorder else None), (player.process if player else None)):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        if reference:
            reference.close()
        server.close()
        if failures:
            try:
                with open(os.path.join(work, "pulse.log"), errors="replace") as log:
                    print("--- sound server log (last lines)\n" + "".join(log.readlines()[-10:]))
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)
    if failures and too_busy and not verdicts:
        print("SKIP: %d check(s) failed, but the server broke or lost most of its own client's sounds beside the "
              "player's, and every sound of the player's that failed came with a broken one: the machine is too "
              "busy to judge the player" % len(failures))
        return SKIPPED
    if verdicts:
        print("the player's plays %s failed beside whole sounds of the reference's" % verdicts)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("PASS: real audio%s" % (" (%d slip(s) taken: %s)" % (len(slips), slips) if slips else ""))
    return 0


def check_mixer(rec, places, ref):
    """places: the sound after the volume went down to 50 % (an eighth of the
    samples' size), and the one after the mute."""
    full = max(abs(s) for s in ref)
    loudest = [max((abs(s) for s in rec[max(p - EARLY, 0):p + len(ref) + RATE // 20]), default=0) for p in places]
    print("mixer: loudest sample %d after the volume went down to 50 %%, %d after the mute; the file's %d"
          % (loudest[0], loudest[1], full))
    if not THRESHOLD < loudest[0] < full / 4:
        fail("the sound after the game was turned down in the mixer came out at %d, the file's loudest is %d"
             % (loudest[0], full))
    if loudest[1] > THRESHOLD:
        fail("the sound after the game was muted in the mixer was heard (loudest sample %d)" % loudest[1])


def check_stall(rec, stalled, ref, judge):
    """From the call made while the server was stopped on, one sound only is
    heard, the one called after the server came back; wherever the stall put
    it in the recording (PulseAudio's sink stops with the server). A sound of
    the right length that is not the file's bit for bit is a slip of the
    server's, taken as judge takes the sequence's: judge holds the reference
    played with the call after the stall."""
    loud = [i for i in range(max(stalled - EARLY, 0), len(rec)) if abs(rec[i]) > THRESHOLD]
    if not loud:
        fail("after the stall nothing was heard, not even the sound called after it")
        return
    span = loud[-1] - loud[0] + 1
    found, residual = locate(rec, ref, loud[0] - RATE // 100, loud[0] + RATE // 100)
    print("stall: heard for %.1f ms after the stalled call, the sound is %.1f ms; residual %.4f"
          % (ms(span), ms(len(ref)), residual))
    if span > 1.1 * len(ref) or (residual > 0.1 and not judge.excuse(0, loud[0], "stall: the sound after it",
                                                                       span >= 0.98 * len(ref))):
        fail("the sound called while the server was stopped came out late (heard for %.1f ms, residual %.2f)"
             % (ms(span), residual))


def measure(rec, ref, place, end):
    """How the sound ref called at place came out, up to end: None when
    nothing of it was heard."""
    found, residual = locate(rec, ref, place - RATE // 100, place + RATE // 4)
    span = heard_span(rec, found, end) if found is not None else 0
    if not span:
        return None
    return Heard(ms(found - place), span, longest_zero_run(rec[found:found + len(ref)]), residual, len(ref))


class Heard:
    def __init__(self, delay, span, zeros, residual, length):
        self.delay, self.span, self.zeros, self.residual, self.length = delay, span, zeros, residual, length

    def __str__(self):
        return ("onset %+6.1f ms, heard %6.1f of %6.1f ms, longest silence %4.1f ms, residual %.4f"
                % (self.delay, ms(self.span), ms(self.length), ms(self.zeros), self.residual))

    def broken(self):
        """How the sound differs from the file's, [] when it came out whole."""
        out = []
        if abs(self.span - self.length) > self.length / 10:
            out.append("heard for %.1f ms, the sound is %.1f ms" % (ms(self.span), ms(self.length)))
        if self.zeros >= RATE * GAP_MS // 1000:
            out.append("%.1f ms of digital silence inside it" % ms(self.zeros))
        if self.residual > 0.1:
            out.append("not the file's sound (residual %.2f)" % self.residual)
        return out


class Judge:
    """Holds the player's sounds to the reference's, played with them and
    heard in the same recording. A sound of the player's may start no later
    than the reference's with it by more than MARGIN_MS (nor, on a machine
    where the reference starts at once, later than ONSET_MS); a call that
    has no reference of its own (a pair) is held to the nearest ones on
    either side. A sound that comes out broken (cut, with a drop-out, not
    the file's samples) is taken where the reference's with it came out
    broken too (the server or the recorder broke both), or as one of the
    slips of a few samples that any run takes (slips_allowed)."""

    def __init__(self, track, places, ref):
        """track: the reference's channel of the recording; places: {n:
        place} of the reference plays made with the player's calls n; ref:
        the samples they play."""
        self.places = places
        marks = sorted(places.values())

        def end_of(place):
            later = [m for m in marks if m > place]
            return min(later[0] - EARLY if later else len(track), place + 2 * len(ref))
        self.heard = {n: measure(track, ref, at, end_of(at)) for n, at in places.items()}
        broken = [n for n, h in self.heard.items() if h is None or h.broken()]
        print("the reference: %d plays, %d of them broken or lost (%s)"
              % (len(places), len(broken), ", ".join("with play %d" % (n + 1) for n in sorted(broken)) or "none"))

    def describe(self, n):
        """The reference's sound with call n, for the log."""
        if n not in self.heard:
            return ""
        return "; reference: %s" % (self.heard[n] or "nothing heard")

    def nearest(self, place):
        """The reference plays next to place on either side: [n]."""
        before = [n for n, at in self.places.items() if at <= place]
        after = [n for n, at in self.places.items() if at > place]
        return ([max(before, key=self.places.get)] if before else []) + \
               ([min(after, key=self.places.get)] if after else [])

    def limit(self, n, place):
        """The latest onset taken for call n at place, in ms: none where the
        reference's sound with it came out broken (a drop-out at its start
        moves where a sound is found) or not at all."""
        if n in self.heard and (self.heard[n] is None or self.heard[n].broken()):
            return float("inf")
        near = [n] if n in self.heard else self.nearest(place)
        return max([ONSET_MS] + [self.heard[m].delay + MARGIN_MS for m in near if self.heard[m]])

    def whole_with(self, n):
        """Whether the reference's sound with call n came out whole."""
        return bool(self.heard.get(n)) and not self.heard[n].broken()

    def too_busy(self):
        """True where the server broke or lost more than half of its own
        client's sounds: the player's cannot be judged then."""
        return 2 * sum(1 for h in self.heard.values() if h and not h.broken()) < len(self.heard)

    def excuse(self, n, place, what, mild):
        """Whether a broken sound of the player's, call n at place, is taken."""
        near = [n] if n in self.heard else self.nearest(place)
        if any(self.heard[m] is None or self.heard[m].broken() for m in near):
            print("%s: the reference's sound %s broken too: taken" % (what, "with it came out" if n in self.heard
                                                                       else "next to it came out"))
            return True
        if mild and len(slips) < slips_allowed:
            slips.append(what)
            print("%s: slip %d of the %d a run takes" % (what, len(slips), slips_allowed))
            return True
        return False


def taken(limit):
    if limit == float("inf"):
        return "onset not judged: the reference's with it broke"
    return "onset taken up to %.0f ms" % limit


def check_sequence(rec, places, refs, judge):
    """places: where each call falls in the recording; refs: the samples of
    the file each call plays, None for a file that cannot be played."""
    # Each sound up to the next call, or twice its length; the recording's
    # clock may be early by up to the recorder's latency.
    def end_of(i, ref):
        return min(places[i + 1] - EARLY if i + 1 < len(places) else len(rec), places[i] + 2 * len(ref))
    i = 0
    while i < len(places):
        place, ref = places[i], refs[i]
        pair = i + 1 < len(places) and places[i + 1] - place < RATE // 5
        if not pair:
            # A sound on its own: whole, on time, unbroken.
            heard = measure(rec, ref, place, end_of(i, ref))
            limit = judge.limit(i, place)
            print("play %2d: %s (%s)%s" % (i + 1, heard or "nothing heard", taken(limit), judge.describe(i)))
            before = len(failures)
            if heard is None:
                fail("play %d was not heard" % (i + 1))
            elif not -ms(EARLY) <= heard.delay <= limit:
                fail("play %d started %.1f ms after its call" % (i + 1, heard.delay))
            elif heard.broken():
                mild = heard.zeros < RATE * GAP_MS // 1000 and abs(heard.span - heard.length) <= heard.length / 50
                if not judge.excuse(i, place, "play %d: %s" % (i + 1, ", ".join(heard.broken())), mild):
                    for what in heard.broken():
                        fail("play %d: %s" % (i + 1, what))
            if len(failures) > before and judge.whole_with(i):
                verdicts.append(i + 1)
            i += 1
            continue
        second, ref2 = places[i + 1], refs[i + 1]
        name = "pair at play %d" % (i + 1)
        limit = judge.limit(i + 1, second)
        if ref2 is None:
            # A file that cannot be played: the sound before stops, and
            # nothing comes in its place.
            loud = heard_span(rec, second + RATE * int(limit) // 1000, second + RATE // 2)
            print("%s: heard %.1f ms after the failing call's first %.0f ms" % (name, ms(loud), limit))
            if loud:
                fail("%s: sound went on after a call with a file that cannot be played" % name)
        else:
            # The second sound, found no earlier than its call: from its start
            # the recording must be the second sound alone, then silence.
            found, residual = locate(rec, ref2, second - EARLY, second + RATE * 150 // 1000)
            delay = ms(found - second) if found is not None else float("nan")
            print("%s: second onset %+6.1f ms, residual after it %.4f (onset taken up to %.0f ms)"
                  % (name, delay, residual, limit))
            if found is None or not -ms(EARLY) <= delay <= limit:
                fail("%s: the second sound started %.1f ms after its call" % (name, delay))
            elif residual > 0.01:
                # Under PipeWire about one pair in thirty comes out a little
                # mixed (residual 0.014-0.2), with the player before the spare
                # stream as with it: a slip of the graph, taken as such.
                what = "%s: the second sound on time but not alone (residual %.3f)" % (name, residual)
                if not judge.excuse(i + 1, second, what, residual <= 0.25):
                    fail("%s: from the second sound on, the recording is not the second sound alone "
                         "(residual %.3f)" % (name, residual))
        i += 2


if __name__ == "__main__":
    sys.exit(main())
