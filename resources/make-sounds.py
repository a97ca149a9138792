#!/usr/bin/env python3
"""Synthesises the program's four sounds into resources/sounds/.

Run once after changing a tone; the generated files are kept in the source
tree. Only the standard library is used: every file is plain 16-bit mono PCM,
ChatSound as AIFF (big-endian) and the others as WAV (little-endian).
"""
import math
import os
import struct

RATE = 22050


def note(freq, length, volume=0.45, decay=9.0):
    """A soft bell-like note: a sine with a little second and third harmonic,
    a 6 ms attack and an exponential fade, so it never clicks."""
    n = int(RATE * length)
    attack = int(RATE * 0.006)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-decay * t)
        if i < attack:
            env *= i / attack
        tail = n - i
        if tail < attack:
            env *= tail / attack
        s = (math.sin(2 * math.pi * freq * t)
             + 0.25 * math.sin(4 * math.pi * freq * t)
             + 0.08 * math.sin(6 * math.pi * freq * t)) / 1.33
        out.append(volume * env * s)
    return out


def sequence(parts):
    """parts: (start seconds, samples); overlapping notes are mixed."""
    end = max(int(start * RATE) + len(s) for start, s in parts)
    mix = [0.0] * end
    for start, s in parts:
        o = int(start * RATE)
        for i, v in enumerate(s):
            mix[o + i] += v
    peak = max(1.0, max(abs(v) for v in mix))
    return [int(round(32767 * 0.9 * v / peak)) for v in mix]


def wav(path, samples):
    data = b"".join(struct.pack("<h", s) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def extended80(value):
    """IEEE 754 80-bit extended, as AIFF stores its sample rate."""
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value / (2 ** exponent) * (1 << 63))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def aiff(path, samples):
    data = b"".join(struct.pack(">h", s) for s in samples)
    comm = struct.pack(">hIh", 1, len(samples), 16) + extended80(RATE)
    ssnd = struct.pack(">II", 0, 0) + data
    body = (b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm
            + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd)
    if len(ssnd) % 2:
        body += b"\0"
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


C5, E5, G5, A5, C6, E6 = 523.25, 659.25, 783.99, 880.0, 1046.5, 1318.5

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "sounds")
os.makedirs(out, exist_ok=True)

# A quick, quiet double blip for every new chat line.
aiff(os.path.join(out, "ChatSound.aiff"),
     sequence([(0.0, note(E6, 0.09, 0.35, 30)), (0.07, note(C6 * 1.5, 0.12, 0.3, 28))]))
# Signed on: a rising major arpeggio.
wav(os.path.join(out, "LoggedIn.wav"),
    sequence([(0.0, note(C5, 0.45)), (0.12, note(E5, 0.45)), (0.24, note(G5, 0.45)), (0.36, note(C6, 0.55, 0.5, 6))]))
# Someone came in: two notes up.
wav(os.path.join(out, "userjoin.wav"),
    sequence([(0.0, note(G5, 0.18, 0.4, 14)), (0.09, note(C6, 0.28, 0.4, 12))]))
# Someone left: two notes down.
wav(os.path.join(out, "userleave.wav"),
    sequence([(0.0, note(C6, 0.18, 0.4, 14)), (0.09, note(G5 * 0.75, 0.28, 0.4, 12))]))
