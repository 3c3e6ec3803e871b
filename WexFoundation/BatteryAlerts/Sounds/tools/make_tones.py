#!/usr/bin/python3
"""Makes the product's alert sounds: short synthesised tones, written as WAV
and encoded to Ogg Vorbis with oggenc (Debian's vorbis-tools).

    tools/make_tones.py <output folder>

The .ogg files beside this folder were made with it; run it again only to
change a sound."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050


def note(frequency, seconds, volume=0.5, decay=6.0):
    """One sine note with a short attack and an exponential decay."""
    count = int(RATE * seconds)
    attack = int(RATE * 0.005)
    samples = []
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, i / attack) * math.exp(-decay * t)
        value = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
        samples.append(volume * envelope * value / 1.3)
    return samples


def sweep(start, end, seconds, volume=0.4):
    count = int(RATE * seconds)
    samples = []
    phase = 0.0
    for i in range(count):
        frequency = start + (end - start) * i / count
        phase += 2 * math.pi * frequency / RATE
        envelope = math.sin(math.pi * i / count)
        samples.append(volume * envelope * math.sin(phase))
    return samples


SOUNDS = {
    # Three falling notes: the default low-battery sound.
    "DefaultBatteryAlertSound": note(880, 0.16) + note(660, 0.16) + note(440, 0.4, decay=4.0),
    "Rise": note(523.25, 0.14) + note(659.25, 0.14) + note(783.99, 0.4, decay=4.0),
    "PingTone": note(1318.5, 0.6, decay=7.0),
    "Chirp": sweep(600, 2400, 0.25) + sweep(2400, 900, 0.2),
}


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main():
    folder = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        for name, samples in SOUNDS.items():
            wav = os.path.join(scratch, name + ".wav")
            write_wav(wav, samples)
            subprocess.run(["oggenc", "--quiet", "-q", "2", "-o", os.path.join(folder, name + ".ogg"), wav],
                           check=True)


if __name__ == "__main__":
    main()
