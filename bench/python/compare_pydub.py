#!/usr/bin/env python3
"""pelverin.find against pydub's detect_nonsilent: time, peak memory and boundary F1 on the
detection corpus and on an hour-long take made of its takes (bench/README.md).

    compare_pydub.py CORPUS [--hour FILE] [--skip-pydub-hour] [--only TEXT] [--pydub-grid]

CORPUS is the folder bench/detection/run makes (NAME.wav and NAME.truth.json). Each method runs
in a process of its own per take, so that its peak memory is its own: the figure is the peak
resident size of that process (VmHWM) minus its size before it read the take. F1 is that of starts and
ends within 50 ms of the truth, summed over the takes, as bench/detection scores them.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Any, Dict, List, Sequence, Tuple

TOLERANCE_SECONDS = 0.05

# What each method runs in its process: reads `path`, finds the pieces, prints them as frame
# ranges with its time and memory.
WORKER = r"""
import json, sys, time
path, method, args = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
import numpy, soundfile
if method.startswith("pydub"):
    from pydub import AudioSegment
    from pydub.silence import detect_nonsilent
else:
    import pelverin
def rss():
    # The peak resident size of this process since it started (getrusage's would carry the
    # parent's over the exec).
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0
base = rss()
t0 = time.perf_counter()
if method == "pelverin-file":
    result = pelverin.find(path, **args)
    rate = result.format.sample_rate
    spans = [(p.start, p.end) for p in result.pieces]
    t_find = time.perf_counter() - t0
elif method == "pelverin-array":
    info = soundfile.info(path)
    dtype = "float32" if info.subtype == "FLOAT" else "int32" if info.subtype in ("PCM_24", "PCM_32") else "int16"
    samples, rate = soundfile.read(path, dtype=dtype, always_2d=True)
    t1 = time.perf_counter()
    result = pelverin.find(samples, rate, **args)
    t_find = time.perf_counter() - t1
    spans = [(p.start, p.end) for p in result.pieces]
else:
    segment = AudioSegment.from_wav(path)
    rate = segment.frame_rate
    t1 = time.perf_counter()
    thresh = args.get("silence_thresh", -16)
    if args.get("relative"):
        thresh = segment.dBFS + args["relative"]
    ranges = detect_nonsilent(segment, min_silence_len=args.get("min_silence_len", 1000),
                              silence_thresh=thresh, seek_step=args.get("seek_step", 1))
    t_find = time.perf_counter() - t1
    spans = [(round(a * rate / 1000), round(b * rate / 1000)) for a, b in ranges]
total = time.perf_counter() - t0
print(json.dumps({"spans": spans, "rate": rate, "seconds": total, "find_seconds": t_find,
                  "peak_bytes": rss() - base}))
"""

METHODS: List[Tuple[str, str, Dict[str, Any]]] = [
    ("pelverin.find(path)", "pelverin-file", {}),
    ("pelverin.find(array from soundfile)", "pelverin-array", {}),
    ("pydub detect_nonsilent, defaults (1000 ms, -16 dBFS)", "pydub", {}),
    # The recipe most often given: 300 ms of silence, 16 dB below the take's average level.
    ("pydub detect_nonsilent, recipe (300 ms, take's dBFS - 16)", "pydub", {"min_silence_len": 300, "relative": -16}),
    # The best of --pydub-grid on the corpus.
    ("pydub detect_nonsilent, tuned (250 ms, take's dBFS - 20)", "pydub", {"min_silence_len": 250, "relative": -20}),
]


def run(path: Path, method: str, args: Dict[str, Any]) -> Dict[str, Any]:
    done = subprocess.run([sys.executable, "-c", WORKER, str(path), method, json.dumps(args)],
                          capture_output=True, text=True, check=True)
    value: Dict[str, Any] = json.loads(done.stdout)
    return value


def match(found: Sequence[int], truth: Sequence[int], tolerance: int) -> int:
    """True positives: found and true positions paired one to one within the tolerance, the
    closest pairs first."""
    pairs = sorted((abs(f - t), i, j) for i, f in enumerate(found) for j, t in enumerate(truth)
                   if abs(f - t) <= tolerance)
    used_f, used_t, hits = set(), set(), 0
    for _, i, j in pairs:
        if i not in used_f and j not in used_t:
            used_f.add(i)
            used_t.add(j)
            hits += 1
    return hits


def counts(spans: Sequence[Tuple[int, int]], truth: Sequence[Tuple[int, int]], rate: int) -> Tuple[int, int, int]:
    tolerance = round(TOLERANCE_SECONDS * rate)
    tp = match([s for s, _ in spans], [s for s, _ in truth], tolerance)
    tp += match([e for _, e in spans], [e for _, e in truth], tolerance)
    return tp, 2 * len(spans) - tp, 2 * len(truth) - tp


def f1(tp: int, fp: int, fn: int) -> float:
    return 1.0 if 2 * tp + fp + fn == 0 else 2 * tp / (2 * tp + fp + fn)


def truth_of(path: Path) -> List[Tuple[int, int]]:
    truth = json.loads(path.with_suffix(".truth.json").read_text())
    return [(s["start"], s["end"]) for s in truth["sounds"]]


def make_hour(corpus: Path, out: Path) -> None:
    """An hour of 16-bit stereo 44.1 kHz: the corpus takes of that format one after another,
    again and again, with the truth beside it."""
    import numpy
    import soundfile

    parts, truth, at = [], [], 0
    names = [p for p in sorted(corpus.glob("*.wav"))
             if soundfile.info(str(p)).subtype == "PCM_16" and soundfile.info(str(p)).samplerate == 44100
             and soundfile.info(str(p)).channels == 2]
    while at < 3600 * 44100:
        for name in names:
            samples, _ = soundfile.read(str(name), dtype="int16", always_2d=True)
            parts.append(samples)
            truth.extend((at + s, at + e) for s, e in truth_of(name))
            at += len(samples)
            if at >= 3600 * 44100:
                break
    soundfile.write(str(out), numpy.concatenate(parts), 44100, subtype="PCM_16")
    out.with_suffix(".truth.json").write_text(json.dumps(
        {"sounds": [{"start": s, "end": e} for s, e in truth]}))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus", type=Path)
    parser.add_argument("--hour", type=Path, help="the hour-long take (made when missing)")
    parser.add_argument("--skip-pydub-hour", action="store_true")
    parser.add_argument("--only", help="run only the methods whose label holds this text")
    parser.add_argument("--pydub-grid", action="store_true",
                        help="score a grid of pydub settings on the corpus (seek_step 10 ms) and stop")
    args = parser.parse_args()
    methods = [m for m in METHODS if not args.only or args.only in m[0]]

    takes = sorted(args.corpus.glob("*.wav"))
    # pydub reads integer PCM only; the float takes are left out of every method's score.
    import soundfile
    takes = [t for t in takes if soundfile.info(str(t)).subtype != "FLOAT"]
    print(f"corpus: {len(takes)} takes (integer PCM), "
          f"{sum(soundfile.info(str(t)).duration for t in takes) / 60:.1f} min")
    if args.pydub_grid:
        grid = [{"min_silence_len": m, key: t, "seek_step": 10}
                for m in (150, 250, 400, 700) for key, t in
                [("relative", r) for r in (-8, -12, -16, -20, -26)] + [("silence_thresh", a) for a in (-40, -50, -60)]]
        for settings in grid:
            tp = fp = fn = 0
            for take in takes:
                got = run(take, "pydub", settings)
                c = counts(got["spans"], truth_of(take), got["rate"])
                tp, fp, fn = tp + c[0], fp + c[1], fn + c[2]
            print(f"{json.dumps(settings):70} F1 {f1(tp, fp, fn):.3f}", flush=True)
        return 0
    print(f"{'method':58} {'F1':>6} {'time s':>8} {'find s':>8} {'peak MiB':>9}")
    for label, method, margs in methods:
        tp = fp = fn = 0
        seconds = find_seconds = 0.0
        peak = 0
        for take in takes:
            got = run(take, method, margs)
            c = counts(got["spans"], truth_of(take), got["rate"])
            tp, fp, fn = tp + c[0], fp + c[1], fn + c[2]
            seconds += got["seconds"]
            find_seconds += got["find_seconds"]
            peak = max(peak, got["peak_bytes"])
        print(f"{label:58} {f1(tp, fp, fn):6.3f} {seconds:8.2f} {find_seconds:8.2f} {peak / 2**20:9.1f}", flush=True)

    if args.hour:
        if not args.hour.exists():
            make_hour(args.corpus, args.hour)
        print(f"\nhour-long take: {soundfile.info(str(args.hour)).duration / 60:.1f} min, 16-bit stereo 44.1 kHz")
        print(f"{'method':58} {'F1':>6} {'time s':>8} {'find s':>8} {'peak MiB':>9}")
        truth = truth_of(args.hour)
        for label, method, margs in methods:
            if method == "pydub" and args.skip_pydub_hour:
                continue
            got = run(args.hour, method, margs)
            score = f1(*counts(got["spans"], truth, got["rate"]))
            print(f"{label:58} {score:6.3f} {got['seconds']:8.2f} {got['find_seconds']:8.2f} "
                  f"{got['peak_bytes'] / 2**20:9.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
