"""Small WAV takes for the module's tests, written byte by byte so that every chunk is known."""

from __future__ import annotations

import struct
from pathlib import Path
from typing import Dict, List, Sequence, Tuple

import numpy as np

# Sounds as (start s, length s, level dBFS, kind); kind "tone" or "noise".
Sounds = Sequence[Tuple[float, float, float, str]]


def synthesize(seconds: float, rate: int, channels: int, sounds: Sounds, floor_db: float = -70.0,
               seed: int = 1) -> np.ndarray:
    """Float samples in [-1, 1] of shape (frames, channels): a noise floor and the sounds."""
    rng = np.random.default_rng(seed)
    frames = int(seconds * rate)
    signal = rng.standard_normal(frames) * 10 ** (floor_db / 20) if floor_db > -200 else np.zeros(frames)
    for start, length, level, kind in sounds:
        a, b = int(start * rate), min(frames, int((start + length) * rate))
        if b <= a:
            continue
        t = np.arange(b - a) / rate
        if kind == "tone":
            part = np.sin(2 * np.pi * 440 * t)
        else:
            part = rng.uniform(-1, 1, b - a)
        fade = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.005)
        signal[a:b] += part * fade * 10 ** (level / 20)
    out = np.repeat(signal[:, None], channels, axis=1)
    if channels > 1:
        out[:, 1] *= 0.8
    return np.clip(out, -1.0, 1.0)


def encode(samples: np.ndarray, bits: int, floating: bool = False) -> Tuple[bytes, int]:
    """The data chunk's bytes and the format tag."""
    if floating:
        return samples.astype("<f4").tobytes(), 3
    scale = 2 ** (bits - 1) - 1
    ints = np.round(samples * scale).astype(np.int64)
    if bits == 16:
        return ints.astype("<i2").tobytes(), 1
    if bits == 32:
        return ints.astype("<i4").tobytes(), 1
    if bits == 24:
        raw = ints.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3]
        return raw.tobytes(), 1
    raise ValueError(bits)


def chunk(tag: bytes, body: bytes) -> bytes:
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def write_wav(path: Path, samples: np.ndarray, rate: int, bits: int = 16, floating: bool = False,
              extra: Sequence[Tuple[bytes, bytes]] = ()) -> Path:
    """A WAV of `samples` (frames, channels), with `extra` chunks before the data."""
    data, tag = encode(samples, bits, floating)
    channels = samples.shape[1]
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    body = b"WAVE" + chunk(b"fmt ", fmt) + b"".join(chunk(t, b) for t, b in extra) + chunk(b"data", data)
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    return path


def read_wav(path: Path) -> Tuple[np.ndarray, int]:
    """The samples of a WAV written by write_wav, as the array a reader gives (int16, int32 or
    float32), and its sample rate."""
    raw = path.read_bytes()
    at, fields, data = 12, None, b""
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        if tag == b"fmt ":
            fields = struct.unpack("<HHIIHH", raw[at + 8:at + 24])
        elif tag == b"data":
            data = raw[at + 8:at + 8 + size]
        at += 8 + size + size % 2
    assert fields is not None
    tag, channels, rate, _, _, bits = fields
    dtype = {(3, 32): "<f4", (1, 16): "<i2", (1, 32): "<i4"}[(tag, bits)]
    return np.frombuffer(data, dtype=dtype).reshape(-1, channels), rate


# The corpus: names and how each is made. Sounds of several levels and kinds over a floor.
SPEECH_LIKE: Sounds = [(0.4, 0.9, -12, "tone"), (1.9, 0.3, -30, "noise"), (2.8, 1.2, -20, "tone"),
                       (4.6, 0.05, -18, "noise"), (5.3, 0.8, -40, "tone")]


def corpus(folder: Path) -> Dict[str, Path]:
    """A few takes in the widths and layouts the engine reads, one with chunks beyond fmt and
    data, one in digital silence with sounds, one with no sound at all."""
    folder.mkdir(parents=True, exist_ok=True)
    takes: Dict[str, Path] = {}
    stereo = synthesize(6.5, 44100, 2, SPEECH_LIKE)
    takes["stereo16"] = write_wav(folder / "stereo16.wav", stereo, 44100, 16,
                                  extra=[(b"LIST", b"INFOINAM\x05\0\0\0take\0\0")])
    mono = synthesize(6.5, 48000, 1, SPEECH_LIKE, floor_db=-60, seed=2)
    takes["mono24"] = write_wav(folder / "mono24.wav", mono, 48000, 24)
    takes["float32"] = write_wav(folder / "float32.wav", mono, 48000, 32, floating=True)
    takes["int32"] = write_wav(folder / "int32.wav", stereo, 44100, 32)
    silent = synthesize(6.5, 22050, 1, SPEECH_LIKE[:3], floor_db=-300)
    takes["digital_silence"] = write_wav(folder / "digital_silence.wav", silent, 22050, 16)
    takes["floor_only"] = write_wav(folder / "floor_only.wav", synthesize(2.0, 8000, 1, []), 8000, 16)
    return takes


def many_pieces(path: Path, pieces: int, rate: int = 8000) -> Path:
    """A long mono take of `pieces` short beeps, 0.1 s of sound in every 0.4 s."""
    sounds: List[Tuple[float, float, float, str]] = [(0.1 + 0.4 * i, 0.1, -10, "tone") for i in range(pieces)]
    return write_wav(path, synthesize(0.4 * pieces + 0.2, rate, 1, sounds, floor_db=-300), rate, 16)
