"""The recipes of docs/cluster.md: the Dask example on a LocalCluster of worker processes, and
GNU parallel over the command line, run on this machine."""

from __future__ import annotations

import csv
import io
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest

sys.path.insert(0, str(Path(__file__).parent))
import takes  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "cluster_split.py"
SPLIT = os.environ.get("PELVERIN_SPLIT", "pelverin-split")


def folder_of_takes(folder: Path) -> List[Path]:
    folder.mkdir()
    made = [takes.write_wav(folder / f"take{i}.wav", takes.synthesize(4.0 + i, 44100, 2, takes.SPEECH_LIKE, seed=i),
                            44100, 16) for i in range(3)]
    (folder / "notes.wav").write_text("not a recording")
    return made


def run_example(*args: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True, timeout=300)


def stamps(folder: Path) -> Dict[str, int]:
    return {str(p.relative_to(folder)): p.stat().st_mtime_ns for p in folder.rglob("*") if p.is_file()}


def test_dask_example_splits_a_folder_and_a_rerun_skips_what_is_complete(tmp_path: Path) -> None:
    made = folder_of_takes(tmp_path / "takes")
    out = tmp_path / "pieces"
    manifest = tmp_path / "manifest.json"
    first = run_example(str(tmp_path / "takes"), "--workers", "2", "--out", str(out), "--manifest", str(manifest),
                        "--", "min_length=0.1")
    # The file that is no recording fails alone, as an entry with its reason.
    assert first.returncode == 1, first.stderr
    rows = list(csv.DictReader(io.StringIO(first.stdout)))
    failed = [r for r in rows if r["error"]]
    assert len(failed) == 1 and failed[0]["input"].endswith("notes.wav")
    assert "not a RIFF/WAVE file" in failed[0]["error"]
    for take in made:
        own = [r for r in rows if r["input"] == str(take)]
        pieces = sorted(p.name for p in (out / take.stem).glob("*.wav"))
        assert [r["piece"] for r in own] == pieces and pieces
        assert all(r["skipped"] == "False" for r in own)
        assert sum(int(r["bytes"]) for r in own) == sum(p.stat().st_size for p in (out / take.stem).glob("*.wav"))
    document = json.loads(manifest.read_text())
    assert document["kind"] == "pelverin-split manifest" and len(document["inputs"]) == 4
    for entry in document["inputs"]:
        if not entry["error"]:
            assert entry["parameters"]["min_length"] == 4410
            assert [p["name"] for p in entry["pieces"]] == sorted(p.name for p in Path(entry["folder"]).glob("*.wav"))
    before = stamps(out)

    # Everything was complete: nothing is written again, and the table is the same.
    again = run_example(str(tmp_path / "takes"), "--workers", "2", "--out", str(out), "--", "min_length=0.1")
    rows_again = list(csv.DictReader(io.StringIO(again.stdout)))
    assert stamps(out) == before
    assert all(r["skipped"] == "True" for r in rows_again if not r["error"])
    strip = [{k: v for k, v in r.items() if k != "skipped"} for r in rows]
    assert strip == [{k: v for k, v in r.items() if k != "skipped"} for r in rows_again]

    # A take whose pieces are no longer complete is split again, and only that one.
    victim = sorted((out / "take1").glob("*.wav"))[0]
    victim.unlink()
    third = run_example(str(made[1]), str(made[2]), "--workers", "2", "--out", str(out), "--", "min_length=0.1")
    rows_third = list(csv.DictReader(io.StringIO(third.stdout)))
    assert {r["input"]: r["skipped"] for r in rows_third} == {str(made[1]): "False", str(made[2]): "True"}
    assert victim.exists()


@pytest.mark.skipif(shutil.which("parallel") is None, reason="GNU parallel is not installed")
def test_gnu_parallel_runs_the_command_line_as_the_page_shows(tmp_path: Path) -> None:
    made = folder_of_takes(tmp_path / "takes")[:3]
    (tmp_path / "takes" / "notes.wav").unlink()
    # The page's line, with ":" (this machine, no ssh) for the hosts.
    run = subprocess.run(
        ["parallel", "--will-cite", "-S", ":", "--halt", "never", "--joblog", str(tmp_path / "jobs.log"),
         SPLIT, "-q", "{}", ":::", *map(str, made)],
        capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    by_parallel = files_in(tmp_path / "takes" / "wav")
    (tmp_path / "direct").mkdir()
    subprocess.run([SPLIT, "-q", "-o", str(tmp_path / "direct" / "wav"), *map(str, made)], check=True)
    assert by_parallel == files_in(tmp_path / "direct" / "wav")
    assert len([n for n in by_parallel if n.endswith(".wav")]) > 3


def files_in(folder: Path) -> Dict[str, bytes]:
    return {p.name: p.read_bytes() for p in folder.iterdir() if not p.name.endswith(".pelverin.json")}


def test_dask_example_takes_a_scheduler_address(tmp_path: Path) -> None:
    from dask.distributed import LocalCluster

    made = folder_of_takes(tmp_path / "takes")
    (tmp_path / "takes" / "notes.wav").unlink()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        run = run_example(*map(str, made), "--scheduler", cluster.scheduler_address)
    assert run.returncode == 0, run.stderr
    rows = list(csv.DictReader(io.StringIO(run.stdout)))
    for take in made:
        assert sorted(r["piece"] for r in rows if r["input"] == str(take)) == sorted(
            p.name for p in (take.parent / "wav").glob(f"{take.stem}_*.wav"))
