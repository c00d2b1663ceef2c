#!/usr/bin/env python3
"""Splits a folder (or a list) of takes on a Dask cluster and gathers their manifests into one
table (docs/cluster.md).

    cluster_split.py TAKES... [--scheduler ADDRESS] [--workers N] [--out FOLDER] [--table FILE]
                     [-- OPTION=VALUE ...]

TAKES are WAV files or folders (every *.wav in them). Without --scheduler a LocalCluster of N
worker processes on this machine does the work; with it, the cluster at ADDRESS
(tcp://host:8786), whose workers must see the takes under the same paths and have pelverin
installed. The pieces of each take go where pelverin.split puts them (wav/ beside it, or
--out/STEM/). A take whose pieces are complete by the record beside them is skipped, so a run
that was stopped is finished by running it again. Options after "--" are split's keyword
arguments (end_length=0.3, min_length=0.5, auto=False); the table, CSV with one row per piece,
goes to --table or standard output.
"""

from __future__ import annotations

import argparse
import ast
import csv
import json
import os
import sys
from pathlib import Path
from typing import Any, Dict, Iterable, List, Optional


def takes_in(arguments: Iterable[str]) -> List[str]:
    found: List[str] = []
    for argument in arguments:
        path = Path(argument)
        if path.is_dir():
            found.extend(str(p.resolve()) for p in sorted(path.glob("*.wav")) + sorted(path.glob("*.WAV")))
        else:
            found.append(str(path.resolve()))
    return found


def output_folder(take: str, out: Optional[str]) -> Optional[str]:
    # One folder per take under --out, so that takes of one name in several folders never meet.
    return os.path.join(out, Path(take).stem) if out else None


def split_one(take: str, out: Optional[str], options: Dict[str, Any]) -> Dict[str, Any]:
    """On a worker: the take's manifest entry, from its record when its pieces are complete,
    else from a split. Failures come back as entries with an error, so that one bad take does
    not end the run."""
    import pelverin

    folder = output_folder(take, out)
    try:
        recorded = pelverin.recorded(take, folder)
        if recorded is not None:
            entry = recorded.to_dict()
            entry["skipped"] = True
            return entry
        entry = pelverin.split(take, folder, **options).to_dict()
        entry["skipped"] = False
        return entry
    except pelverin.Error as error:
        return {"file": take, "error": str(error), "error_kind": type(error).__name__, "pieces": [],
                "skipped": False}


def table_rows(entries: List[Dict[str, Any]]) -> List[Dict[str, Any]]:
    rows: List[Dict[str, Any]] = []
    for entry in entries:
        path = entry.get("file") or entry["input"]["path"]
        rate = entry.get("format", {}).get("sample_rate", 0)
        if not entry.get("pieces"):
            rows.append({"input": path, "piece": "", "first_frame": "", "frames": "", "seconds": "",
                         "bytes": "", "skipped": entry.get("skipped", False), "error": entry.get("error", "")})
        for piece in entry.get("pieces", []):
            rows.append({"input": path, "piece": piece["name"], "first_frame": piece["first_frame"],
                         "frames": piece["frames"], "seconds": round(piece["frames"] / rate, 6) if rate else "",
                         "bytes": piece["bytes"], "skipped": entry.get("skipped", False), "error": ""})
    return rows


def parse_options(pairs: List[str]) -> Dict[str, Any]:
    options: Dict[str, Any] = {}
    for pair in pairs:
        key, _, value = pair.partition("=")
        try:
            options[key] = ast.literal_eval(value)
        except (ValueError, SyntaxError):
            options[key] = value
    return options


def main(argv: List[str]) -> int:
    at = argv.index("--") if "--" in argv else len(argv)
    own, split_options = argv[:at], argv[at + 1:]
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("takes", nargs="+")
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="LocalCluster worker processes")
    parser.add_argument("--out", help="a folder for the pieces, one folder per take under it")
    parser.add_argument("--table", help="write the CSV table here instead of standard output")
    parser.add_argument("--manifest", help="also write the entries as one JSON document here")
    args = parser.parse_args(own)
    options = parse_options(split_options)

    from dask.distributed import Client, LocalCluster

    takes = takes_in(args.takes)
    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        out = os.path.abspath(args.out) if args.out else None
        if out:
            os.makedirs(out, exist_ok=True)
        futures = client.map(split_one, takes, out=out, options=options, pure=False)
        entries = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    if args.manifest:
        Path(args.manifest).write_text(json.dumps(
            {"kind": "pelverin-split manifest", "version": 1, "run": "split", "inputs": entries}, indent=2))
    rows = table_rows(entries)
    fields = ["input", "piece", "first_frame", "frames", "seconds", "bytes", "skipped", "error"]
    with open(args.table, "w", newline="") if args.table else sys.stdout as stream:
        writer = csv.DictWriter(stream, fieldnames=fields)
        writer.writeheader()
        writer.writerows(rows)
    return 1 if any(entry.get("error") for entry in entries) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
