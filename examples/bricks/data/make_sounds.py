#!/usr/bin/python3
"""Makes the sound files of bricks once: four effects, synthesised as 8-bit
mono at 11 025 Hz (two as Creative Voice Files, two as WAV files), and the
title's music as a four-channel ProTracker module written note by note.

    python3 make_sounds.py [FOLDER]     (default: this script's folder)

The files are committed beside the pictures; the build copies them beside
the program. Run it again only to change the sounds. Needs nothing beyond
Python's standard library.
"""
import math
import os
import struct
import sys
import wave

RATE = 11025


def tone(ms, start_hz, end_hz, volume, shape="square", noise=0.0, decay=True):
    """Samples (-1 to 1) of a tone gliding from start_hz to end_hz."""
    n = RATE * ms // 1000
    out, phase, seed = [], 0.0, 12345
    for i in range(n):
        t = i / n
        hz = start_hz + (end_hz - start_hz) * t
        phase += hz / RATE
        if shape == "square":
            v = 1.0 if (phase % 1.0) < 0.5 else -1.0
        else:
            v = math.sin(2 * math.pi * phase)
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        v = v * (1 - noise) + noise * ((seed >> 16) / 32768.0 - 1.0)
        envelope = (1 - t) ** 2 if decay else 1.0
        out.append(v * volume * envelope * min(1.0, i / 40))  # a soft start: no click
    return out


def unsigned8(samples):
    return bytes(max(0, min(255, int(round(128 + 127 * v)))) for v in samples)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(unsigned8(samples))


def write_voc(path, samples, new_block):
    """A Creative Voice File: block 9 (new sound data, the exact rate) or
    block 1 (sound data, the rate as a time constant)."""
    data = unsigned8(samples)
    head = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, (~0x010A + 0x1234) & 0xFFFF)
    if new_block:
        body = struct.pack("<IBBHI", RATE, 8, 1, 0, 0) + data
        block = bytes([9]) + struct.pack("<I", len(body))[:3] + body
    else:
        body = bytes([256 - 1000000 // RATE, 0]) + data
        block = bytes([1]) + struct.pack("<I", len(body))[:3] + body
    with open(path, "wb") as f:
        f.write(head + block + b"\x00")


# ProTracker periods of the notes C-1 to B-3.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NOTE = {n: i for i, n in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}


def period(name):
    """'C-2' and the like: C-1 is the lowest note."""
    return PERIODS[NOTE[name[:-2].rstrip("-")] + 12 * (int(name[-1]) - 1)]


def write_module(path):
    """A short loop for the title: a melody, a bass line and a beat."""
    samples = []
    # 1: a soft square lead (looped), 2: a sine bass (looped), 3: a noise hit.
    lead = [int(90 if (i // 16) % 2 else -90) for i in range(32)]
    bass = [int(110 * math.sin(2 * math.pi * i / 64)) for i in range(64)]
    seed, hit = 99, []
    for i in range(1200):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        hit.append(int(((seed >> 16) % 200 - 100) * (1 - i / 1200) ** 3))
    samples = [("lead", lead, 40, True), ("bass", bass, 64, True), ("hit", hit, 48, False)]
    head = b"bricks title".ljust(20, b"\0")
    for k in range(31):
        if k < len(samples):
            name, data, volume, loop = samples[k]
            words = len(data) // 2
            head += name.encode().ljust(22, b"\0") + struct.pack(">HBBHH", words, 0, volume, 0, words if loop else 1)
        else:
            head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    melody = [["E-2", "G-2", "A-2", "G-2", "E-2", "D-2", "C-2", "D-2"],
              ["E-2", "G-2", "C-3", "B-2", "A-2", "G-2", "A-2", "-"]]
    bassline = [["C-1", "C-1", "A-1", "A-1"], ["F-1", "F-1", "G-1", "G-1"]]
    patterns = []
    for p in range(2):
        rows = []
        for r in range(64):
            cells = []
            # channel 1: the melody, a note every 8 rows
            n = melody[p][r // 8] if r % 8 == 0 else "-"
            cells.append((1, period(n)) if n != "-" else (0, 0))
            # channel 2: the bass, a note every 16 rows
            n = bassline[p][r // 16] if r % 16 == 0 else "-"
            cells.append((2, period(n)) if n != "-" else (0, 0))
            # channel 3: the beat, every 8 rows, off the melody
            cells.append((3, period("C-3")) if r % 8 == 4 else (0, 0))
            cells.append((0, 0))
            row = b""
            for ch, (s, per) in enumerate(cells):
                effect, param = (0xF, 5) if (r == 0 and ch == 3) else (0, 0)  # speed 5
                row += bytes([(s & 0xF0) | (per >> 8), per & 0xFF, ((s & 0x0F) << 4) | effect, param])
            rows.append(row)
        patterns.append(b"".join(rows))
    order = bytes([0, 1, 0, 1]) + bytes(124)
    body = head + bytes([4, 127]) + order + b"M.K." + b"".join(patterns)
    for _, data, _, _ in samples:
        body += bytes((v & 0xFF) for v in data)
    with open(path, "wb") as f:
        f.write(body)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_voc(os.path.join(folder, "paddle.voc"), tone(70, 520, 480, 0.8), new_block=True)
    write_voc(os.path.join(folder, "wall.voc"), tone(45, 260, 240, 0.6), new_block=False)
    write_wav(os.path.join(folder, "brick.wav"), tone(110, 900, 1500, 0.7, noise=0.25))
    write_wav(os.path.join(folder, "lost.wav"), tone(600, 420, 90, 0.8, shape="sine", decay=False))
    write_module(os.path.join(folder, "title.mod"))


if __name__ == "__main__":
    main()
