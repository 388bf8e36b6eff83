#!/usr/bin/env python3
"""Synthesises the three sound effects of the game into this folder.

Regenerate with:   python3 suoni/make-sounds.py        (from the repository root)
or:                python3 make-sounds.py [OUTPUT_DIR] (from suoni/)

Only the standard library is used, and the noise comes from a fixed seed, so
every run writes the same bytes. Each file is 16-bit PCM, mono, 44100 Hz.

The three are levelled by loudness, not by peak: each is brought to the same
loudness (LEVEL; see loudness()), low enough that no peak passes the ceiling
(CEILING), as it is or through a small speaker's filter, so none clips. Loudness is taken as a child
hears a short sound on a laptop: the loudest stretch of 100 to 400 ms
through a 200 Hz high-pass (small speakers give little below it), so the
explosion carries a crackle well above its rumble, the shot's crack
outweighs its thump and rings on, and the laser fades; the three stay
within 1.5 dB of one another over every such stretch.

    esplosi.wav  an explosion (a miss): low rumbling noise, decaying, 0.7 s
    sparo.wav    a shot (a hit): a sharp crack with a fast decay, ringing on, 0.55 s
    laser.wav    a laser (the start of play): a falling pitch sweep, fading, 0.4 s
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 44100
PEAK = 0.8  # of full scale, leaving headroom
LEVEL = 10 ** (-16.5 / 20)  # loudness of every sound, of full scale
CEILING = 10 ** (-1.0 / 20)  # highest peak, of full scale


def seconds(n):
    return int(round(n * RATE))


def fade(samples, fade_in, fade_out):
    """Short linear ramps at both ends, so the sound starts and ends without a click."""
    n = len(samples)
    a, b = seconds(fade_in), seconds(fade_out)
    for i in range(min(a, n)):
        samples[i] *= i / a
    for i in range(min(b, n)):
        samples[n - 1 - i] *= i / b
    return samples


def normalise(samples):
    top = max(abs(s) for s in samples)
    return [s * PEAK / top for s in samples]


def lowpass(samples, cutoff):
    """One-pole low-pass filter."""
    k = 1.0 - math.exp(-2.0 * math.pi * cutoff / RATE)
    out, y = [], 0.0
    for s in samples:
        y += k * (s - y)
        out.append(y)
    return out


def explosion(rng):
    n = seconds(0.7)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    # Two passes make the noise dark; the cut-off falls as the blast dies away.
    rumble = []
    y1 = y2 = 0.0
    for i, s in enumerate(noise):
        t = i / RATE
        cutoff = 80.0 + 900.0 * math.exp(-t / 0.08)
        k = 1.0 - math.exp(-2.0 * math.pi * cutoff / RATE)
        y1 += k * (s - y1)
        y2 += k * (y1 - y2)
        rumble.append(y2)
    rumble = normalise(rumble)
    # The crackle: noise between about 400 Hz and 3 kHz, dying away a little
    # faster than the rumble.
    crackle = lowpass([rng.uniform(-1.0, 1.0) for _ in range(n)], 3000.0)
    crackle = normalise([a - b for a, b in zip(crackle, lowpass(crackle, 400.0))])
    out, phase = [], 0.0
    for i, s in enumerate(rumble):
        t = i / RATE
        freq = 55.0 + 40.0 * math.exp(-t / 0.1)  # a thump that sinks
        phase += 2.0 * math.pi * freq / RATE
        envelope = math.exp(-t / 0.25)
        out.append(envelope * (0.5 * s + 0.25 * math.sin(phase)) + 1.7 * math.exp(-t / 0.16) * crackle[i])
    return fade(normalise(out), 0.003, 0.05)


def shot(rng):
    n = seconds(0.55)
    crack = lowpass([rng.uniform(-1.0, 1.0) for _ in range(n)], 6000.0)
    crack = normalise(crack)
    # The ring after the crack: noise between about 300 Hz and 2.5 kHz, dying
    # away over a fifth of a second, so that the shot is heard for as long
    # as the other two and not only as a click.
    ring = lowpass([rng.uniform(-1.0, 1.0) for _ in range(n)], 2500.0)
    ring = normalise([a - b for a, b in zip(ring, lowpass(ring, 300.0))])
    out, phase = [], 0.0
    for i, s in enumerate(crack):
        t = i / RATE
        freq = 200.0 * math.exp(-t / 0.05) + 90.0
        phase += 2.0 * math.pi * freq / RATE
        out.append(s * math.exp(-t / 0.024) + 0.4 * math.sin(phase) * math.exp(-t / 0.05)
                   + 1.5 * ring[i] * math.exp(-t / 0.2))
    return fade(normalise(out), 0.0005, 0.03)


def laser():
    n = seconds(0.4)
    out, phase = [], 0.0
    duration = n / RATE
    for i in range(n):
        t = i / RATE
        # An exponential glide from 2400 Hz down to 260 Hz.
        freq = 2400.0 * (260.0 / 2400.0) ** (t / duration)
        phase += 2.0 * math.pi * freq / RATE
        tone = math.sin(phase) + 0.35 * math.sin(2.0 * phase) + 0.2 * math.sin(3.0 * phase)
        wobble = 1.0 + 0.25 * math.sin(2.0 * math.pi * 30.0 * t)
        out.append(tone * wobble * math.exp(-t / 0.3))
    return fade(normalise(out), 0.004, 0.04)


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def highpass(samples, cutoff):
    """Second-order Butterworth high-pass, as a small speaker plays a sound."""
    w = 2.0 * math.pi * cutoff / RATE
    alpha, c = math.sin(w) / math.sqrt(2.0), math.cos(w)
    a0 = 1.0 + alpha
    b0, b1, a1, a2 = (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, -2.0 * c / a0, (1.0 - alpha) / a0
    out, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    for x in samples:
        y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


WINDOWS = (0.1, 0.2, 0.3, 0.4)  # the stretches a short sound is heard over, in seconds


def loudest(samples, window):
    """The RMS of the loudest stretch of the given length (the sound padded
    with silence when shorter)."""
    n = seconds(window)
    power = [s * s for s in samples] + [0.0] * n
    total = best = sum(power[:n])
    for i in range(n, len(power)):
        total += power[i] - power[i - n]
        best = max(best, total)
    return math.sqrt(best / n)


def loudness(samples):
    """The level a sound is matched by: through a 200 Hz high-pass, as a
    laptop's small speakers play it, the loudest stretch of each length in
    WINDOWS, averaged in dB."""
    filtered = highpass(samples, 200.0)
    return math.exp(sum(math.log(loudest(filtered, w)) for w in WINDOWS) / len(WINDOWS))


def peak(samples):
    """The highest peak as played and as a small speaker's filter plays it."""
    return max(max(abs(s) for s in samples), max(abs(s) for s in highpass(samples, 200.0)))


def level(samples):
    """Brings the sound to LEVEL loudness by scaling alone. Its peak, as it is
    and through the high-pass, must then be at most CEILING: LEVEL is set
    low enough for the sharpest of the three. (A soft-saturating curve was
    tried for the peaks: the squarer waves it makes overshoot more through
    the high-pass, 2-5 dB above full scale.)"""
    samples = normalise(samples)
    gain = LEVEL / loudness(samples)
    scaled = [s * gain for s in samples]
    if peak(scaled) > CEILING:
        raise SystemExit("a sound's peak passes CEILING at LEVEL: lower LEVEL")
    return scaled


def write(path, samples):
    samples = level(samples)
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(20240603)
    write(os.path.join(folder, "esplosi.wav"), explosion(rng))
    write(os.path.join(folder, "sparo.wav"), shot(rng))
    write(os.path.join(folder, "laser.wav"), laser())


if __name__ == "__main__":
    main()
