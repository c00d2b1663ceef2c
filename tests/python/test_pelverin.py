"""The Python module against the command line, on arrays, on errors, stops and threads.

PELVERIN_SPLIT names the command line to compare with (scripts/test gives the native build's).
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Any, Dict, List

import numpy as np
import pytest

import pelverin

sys.path.insert(0, str(Path(__file__).parent))
import takes  # noqa: E402

HERE = Path(__file__).parent
SPLIT = os.environ.get("PELVERIN_SPLIT", "pelverin-split")


@pytest.fixture(scope="session")
def corpus(tmp_path_factory: pytest.TempPathFactory) -> Dict[str, Path]:
    return takes.corpus(tmp_path_factory.mktemp("corpus"))


def files_of(folder: Path) -> Dict[str, bytes]:
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())} if folder.exists() else {}


# Options as the command line takes them, and the same as keyword arguments.
OPTION_CASES = [
    ([], {}),
    (["--no-auto"], {"auto": False}),
    (["-s", "-40", "-e", "-45", "-S", "0.05s", "-E", "4410"],
     {"start_db": -40, "end_db": -45, "start_length": 0.05, "end_length": 4410}),
    (["-m", "0.2s", "-b", "20ms", "-a", "0.1s", "--digits", "auto"],
     {"min_length": 0.2, "pad_before": 0.02, "pad_after": 0.1, "digits": "auto"}),
    (["-E", "1s", "--min-sound", "100", "--digits", "3"], {"end_length": 1.0, "min_sound": 100, "digits": 3}),
]


@pytest.mark.parametrize("cli_args,kwargs", OPTION_CASES, ids=[" ".join(c[0]) or "auto" for c in OPTION_CASES])
def test_split_writes_what_the_command_line_writes(corpus: Dict[str, Path], tmp_path: Path,
                                                   cli_args: List[str], kwargs: Dict[str, Any]) -> None:
    for name, take in corpus.items():
        by_cli, by_module = tmp_path / name / "cli", tmp_path / name / "module"
        (tmp_path / name).mkdir()
        run = subprocess.run([SPLIT, "-q", "-o", str(by_cli), *cli_args, str(take)], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        result = pelverin.split(take, by_module, **kwargs)
        cli_files, module_files = files_of(by_cli), files_of(by_module)
        record = f".{take.stem}.pelverin.json"
        assert sorted(cli_files) == sorted(module_files), name
        for file_name in cli_files:
            if file_name == record:
                assert json.loads(cli_files[file_name]) == json.loads(module_files[file_name]), name
            else:
                assert cli_files[file_name] == module_files[file_name], (name, file_name)
        written = [p for p in result.pieces if p.written]
        assert [p.name for p in written] == sorted(n for n in module_files if n != record)
        for piece in written:
            assert Path(piece.path) == by_module / piece.name
            assert piece.bytes == len(module_files[piece.name])
        # The cut list of a dry run is the pieces find gives.
        listing = subprocess.run([SPLIT, "-q", "-n", *cli_args, str(take)], capture_output=True, text=True)
        rows = [line.split() for line in listing.stdout.splitlines()]
        found = pelverin.find(take, **kwargs)
        assert [(int(r[1]), int(r[2])) for r in rows] == [(p.start, p.frames) for p in found.pieces], name
        assert [(p.start, p.frames) for p in found.pieces] == [(p.start, p.frames) for p in result.pieces]


def test_result_values_and_manifest_entry(corpus: Dict[str, Path], tmp_path: Path) -> None:
    take = corpus["stereo16"]
    result = pelverin.split(str(take), tmp_path)
    assert result.format.sample_rate == 44100 and result.format.channels == 2
    assert result.parameters.per_sound_thresholds
    assert result.pieces and all(p.seconds == pytest.approx(p.frames / 44100) for p in result.pieces)
    entry = result.to_dict()
    assert [p["name"] for p in entry["pieces"]] == [p.name for p in result.pieces]
    assert json.loads(result.to_json()) == entry
    analysis = pelverin.analyze(take)
    assert analysis.levels is not None and analysis.levels.peak_db < 0
    assert not any(p.written for p in analysis.pieces)
    assert "stereo16_01.wav" in str(result)


def test_warnings_and_notes_are_values(tmp_path: Path, corpus: Dict[str, Path]) -> None:
    raw = corpus["stereo16"].read_bytes()
    trailing = tmp_path / "trailing.wav"
    trailing.write_bytes(raw + b"\0" * 100)
    short = tmp_path / "short.wav"
    short.write_bytes(raw[: len(raw) // 2])
    notes = pelverin.find(trailing).notes
    assert any(n.kind == "trailing_bytes" and "100 bytes after the last chunk ignored" in n.text for n in notes)
    warnings = pelverin.split(short, tmp_path / "out").warnings
    assert [w.kind for w in warnings] == ["data_cut_short"] and "cut short" in str(warnings[0])


@pytest.mark.parametrize("kwargs", [{}, {"auto": False}, {"start_db": -35.0, "end_length": 0.3, "pad_after": 0.05}])
def test_find_on_an_array_is_find_on_its_file(corpus: Dict[str, Path], kwargs: Dict[str, Any]) -> None:
    for name in ("stereo16", "float32", "int32", "digital_silence"):
        samples, rate = takes.read_wav(corpus[name])
        on_file = pelverin.find(corpus[name], **kwargs)
        on_array = pelverin.find(samples, rate, **kwargs)
        assert [(p.start, p.frames) for p in on_array.pieces] == [(p.start, p.frames) for p in on_file.pieces], name
        assert on_array.parameters.start_db == on_file.parameters.start_db
        assert on_array.parameters.end_length == on_file.parameters.end_length
        if samples.shape[1] == 1:
            flat = pelverin.find(samples[:, 0], rate, **kwargs)
            assert [(p.start, p.frames) for p in flat.pieces] == [(p.start, p.frames) for p in on_file.pieces]


def test_array_is_read_in_place_and_odd_arrays_are_refused() -> None:
    samples = takes.synthesize(3.0, 16000, 2, takes.SPEECH_LIKE[:2]).astype(np.float32)
    before = samples.copy()
    pelverin.find(samples, 16000)
    assert np.array_equal(samples, before)
    with pytest.raises(ValueError, match="contiguous"):
        pelverin.find(samples[::2], 16000)
    with pytest.raises(ValueError, match="contiguous"):
        pelverin.find(samples.T, 16000)
    with pytest.raises(TypeError, match="float32, int16 or int32"):
        pelverin.find(samples.astype(np.float64), 16000)
    with pytest.raises(ValueError, match="shape"):
        pelverin.find(samples.reshape(1, -1, 2), 16000)
    with pytest.raises(TypeError, match="sample_rate"):
        pelverin.find(samples)
    with pytest.raises(ValueError):
        pelverin.find(samples, 0)


def test_errors_are_exceptions_with_the_engines_reasons(tmp_path: Path, corpus: Dict[str, Path]) -> None:
    text = tmp_path / "notes.wav"
    text.write_text("not a recording\n" * 10)
    double = takes.write_wav(tmp_path / "double.wav", np.zeros((100, 1)), 8000, 16)
    raw = bytearray(double.read_bytes())
    raw[20:22] = (3).to_bytes(2, "little")
    raw[34:36] = (64).to_bytes(2, "little")
    double.write_bytes(bytes(raw))
    blocker = tmp_path / "blocker"
    blocker.write_text("a file where the folder would go")
    cases = [
        (lambda: pelverin.find(tmp_path / "missing.wav"), pelverin.FileMissingError, "no such file"),
        (lambda: pelverin.find(tmp_path), pelverin.FileMissingError, "folder"),
        (lambda: pelverin.find(text), pelverin.UnsupportedFormatError, "not a RIFF/WAVE file"),
        (lambda: pelverin.find(double), pelverin.UnsupportedFormatError, "64-bit float is not supported"),
        (lambda: pelverin.split(corpus["stereo16"], blocker / "wav"), pelverin.OutputRefusedError, ""),
        (lambda: pelverin.split(corpus["stereo16"], corpus["stereo16"]), pelverin.OutputRefusedError, ""),
    ]
    for call, error, words in cases:
        with pytest.raises(error, match=words) as caught:
            call()
        assert isinstance(caught.value, pelverin.Error)
    with pytest.raises(FileNotFoundError):
        pelverin.split(tmp_path / "missing.wav")
    with pytest.raises(TypeError):
        pelverin.find(corpus["stereo16"], start_lenght=0.1)
    with pytest.raises(TypeError):
        pelverin.find(corpus["stereo16"], start_length="0.1s")
    assert not (tmp_path / "wav").exists()


STOP_SCRIPT = r"""
import os, signal, sys, json, threading
import pelverin
take, out = sys.argv[1], sys.argv[2]
writing = threading.Event()
# Ctrl+C from outside the split, once it writes: the engine's stop poll must see it.
threading.Thread(target=lambda: writing.wait() and os.kill(os.getpid(), signal.SIGINT), daemon=True).start()
def progress(stage, done, total):
    if stage == "writing" and done >= 1:
        writing.set()
try:
    pelverin.split(take, out, start_db=-40.0, end_db=-40.0, start_length=10, end_length=400,
                   progress=progress)
    print(json.dumps({"outcome": "finished"}))
except KeyboardInterrupt:
    print(json.dumps({"outcome": "KeyboardInterrupt"}))
"""


def test_ctrl_c_stops_a_split_at_once_and_leaves_no_temporary_file(tmp_path: Path) -> None:
    take = takes.many_pieces(tmp_path / "long.wav", 6000)
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, "-c", STOP_SCRIPT, str(take), str(out)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout)["outcome"] == "KeyboardInterrupt"
    left = sorted(p.name for p in out.iterdir()) if out.exists() else []
    assert not [n for n in left if n.endswith(".part")], left
    pieces = [n for n in left if n.endswith(".wav")]
    assert len(pieces) < 6000


def test_the_gil_is_released_while_takes_are_split(tmp_path: Path) -> None:
    # Two splits on two threads; the main thread counts meanwhile. With the GIL held through the
    # engine's work it could not count at all while a split runs.
    inputs = [takes.many_pieces(tmp_path / f"take{i}.wav", 1500) for i in range(2)]
    spans: List[List[float]] = [[], []]
    results: List[Any] = [None, None]

    def work(i: int) -> None:
        spans[i].append(time.monotonic())
        results[i] = pelverin.split(inputs[i], tmp_path / f"out{i}", start_db=-40.0, end_db=-40.0,
                                    start_length=10, end_length=400)
        spans[i].append(time.monotonic())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    beats: List[float] = []
    while any(t.is_alive() for t in threads):
        beats.append(time.monotonic())
    for t in threads:
        t.join()
    assert all(len(r.pieces) == 1500 for r in results)
    assert files_of(tmp_path / "out0").keys() - {".take0.pelverin.json"} == {
        n.replace("take1", "take0") for n in files_of(tmp_path / "out1")} - {".take0.pelverin.json"}
    start, end = max(s[0] for s in spans), min(s[1] for s in spans)
    during = [b for b in beats if start < b < end]
    if end - start > 0.05:
        # Both were at work here; the main thread went on all the while.
        assert len(during) > 1000, (len(during), end - start)


def test_progress_is_reported_and_its_exception_stops_the_split(tmp_path: Path) -> None:
    take = takes.many_pieces(tmp_path / "long.wav", 2000)
    stages: List[str] = []

    def progress(stage: str, done: int, total: int) -> None:
        stages.append(stage)
        assert 0 <= done <= total
        if stage == "writing":
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        pelverin.split(take, tmp_path / "out", start_db=-40.0, end_db=-40.0, start_length=10,
                       end_length=400, progress=progress)
    assert "writing" in stages
    out = tmp_path / "out"
    assert not (out.exists() and [p for p in out.iterdir() if p.name.endswith(".part")])


def test_the_stub_is_checked_by_mypy(tmp_path: Path) -> None:
    good = tmp_path / "good.py"
    good.write_text(
        "import numpy as np\nimport pelverin\n"
        "r: pelverin.Result = pelverin.split('take.wav', 'out', end_length=0.3, min_sound=88, digits='auto')\n"
        "names: list[str] = [p.name for p in r.pieces]\n"
        "seconds: float = r.pieces[0].seconds\n"
        "f = pelverin.find(np.zeros(10, dtype=np.int16), 44100, start_db=-50.0)\n"
        "a = pelverin.analyze('take.wav').levels\n"
        "try:\n    pelverin.find('x.wav')\nexcept pelverin.UnsupportedFormatError as e:\n    print(e.path)\n")
    bad = tmp_path / "bad.py"
    bad.write_text("import pelverin\npelverin.split('take.wav', end_length='1s')\nx: int = pelverin.find('t.wav').pieces[0].name\n")
    check = [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache")]
    ok = subprocess.run([*check, str(good)], capture_output=True, text=True, cwd=tmp_path)
    assert ok.returncode == 0, ok.stdout
    wrong = subprocess.run([*check, str(bad)], capture_output=True, text=True, cwd=tmp_path)
    assert wrong.returncode == 1 and wrong.stdout.count("error:") == 2, wrong.stdout
    # The stub says what the package has: every name, class and signature.
    stubtest = subprocess.run([sys.executable, "-m", "mypy.stubtest", "pelverin", "--mypy-config-file", "/dev/null"],
                              capture_output=True, text=True, cwd=tmp_path)
    assert stubtest.returncode == 0, stubtest.stdout


def test_cmake_install_puts_the_package_under_a_prefix(tmp_path: Path, corpus: Dict[str, Path]) -> None:
    # pip's build (setup.py) configures build/python; its install tree is the one cmake makes.
    build = Path(__file__).resolve().parents[2] / "build" / "python"
    if not (build / "CMakeCache.txt").exists():
        pytest.skip("the module was not built from this tree")
    subprocess.run(["cmake", "--install", str(build), "--component", "python", "--prefix", str(tmp_path)],
                   check=True, capture_output=True)
    site = next(tmp_path.glob("lib/python3*/site-packages"))
    assert {p.name for p in (site / "pelverin").iterdir()} >= {"__init__.py", "__init__.pyi", "py.typed"}
    run = subprocess.run([sys.executable, "-I", "-c", "import sys; sys.path.insert(0, sys.argv[1]); import pelverin; "
                          "print(pelverin.__file__, len(pelverin.find(sys.argv[2]).pieces))", str(site),
                          str(corpus["stereo16"])], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    path, count = run.stdout.split()
    assert path.startswith(str(site)) and int(count) == len(pelverin.find(corpus["stereo16"]).pieces)


def test_the_readme_line(tmp_path: Path, corpus: Dict[str, Path]) -> None:
    (tmp_path / "take.wav").write_bytes(corpus["stereo16"].read_bytes())
    run = subprocess.run([sys.executable, "-c", "import pelverin; print(pelverin.split('take.wav'))"],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("take.wav: 5 pieces in wav") and "take_05.wav" in run.stdout
    assert (tmp_path / "wav" / "take_05.wav").exists() and (tmp_path / "wav" / ".take.pelverin.json").exists()
