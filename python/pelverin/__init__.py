"""Cuts WAV recordings into pieces at their silences, losslessly.

Every piece keeps all chunks of its input byte for byte; only the data chunk is cut to the
piece. The thresholds are chosen from each take's own levels unless they are given::

    import pelverin
    result = pelverin.split("take.wav")           # wav/take_01.wav, ... beside the take
    for piece in result.pieces:
        print(piece.name, piece.start, piece.seconds)

Durations are keyword arguments in seconds (a float) or in sample frames (an int); thresholds
are in dB of full scale. What is not given is chosen from the levels (``auto=True``), or with
``auto=False`` is the window program's default (-84 dB, 22050 frames).
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, Union

__all__ = [
    "Error",
    "FileMissingError",
    "UnsupportedFormatError",
    "DamagedFileError",
    "OutputRefusedError",
    "Parameters",
    "Piece",
    "Levels",
    "Format",
    "Message",
    "Result",
    "analyze",
    "find",
    "split",
    "recorded",
]

__version__ = "0.3"


class Error(Exception):
    """A take that could not be read or split; ``str(error)`` is the engine's reason and
    ``error.path`` the file it is about."""

    def __init__(self, message: str, path: str = "") -> None:
        super().__init__(message)
        self.path = path


class FileMissingError(Error, FileNotFoundError):
    """The input is not there, is a folder or cannot be opened."""


class UnsupportedFormatError(Error):
    """Not a WAV file, or a format, width or sub-format the engine does not decode."""


class DamagedFileError(Error):
    """The file does not hold what its header says (a stream that ended early, a file that
    changed or cannot be read to the end of its data)."""


class OutputRefusedError(Error):
    """The pieces cannot be written: the folder cannot be made, a piece would replace an input,
    a piece failed to write."""


from . import _pelverin  # noqa: E402  (the classes above are handed to it)

_pelverin._set_errors(Error, FileMissingError, UnsupportedFormatError, DamagedFileError, OutputRefusedError)

PathLike = Union[str, "os.PathLike[str]"]
Length = Union[int, float, None]
Progress = Callable[[str, int, int], Any]


@dataclass(frozen=True)
class Format:
    """The input's format and the length of its data."""

    format_tag: int
    channels: int
    sample_rate: int
    bits_per_sample: int
    frames: int
    seconds: float


@dataclass(frozen=True)
class Parameters:
    """The detection values a take was cut with, durations in frames. With
    ``per_sound_thresholds`` the thresholds are set for each sound (``start_db_range`` and
    ``end_db_range`` give their spread) and ``start_db``/``end_db`` are one pair for the whole."""

    start_db: float
    end_db: float
    start_length: int
    end_length: int
    min_sound: int
    per_sound_thresholds: bool = False
    start_db_range: Optional[Tuple[float, float]] = None
    end_db_range: Optional[Tuple[float, float]] = None
    pad_before: int = 0
    pad_after: int = 0
    min_length: int = 0
    digits: int = 2


@dataclass(frozen=True)
class Levels:
    """What the levels say, in dB of full scale: the loudest frame, the quiet parts and the
    typical sound (NaN when unknown)."""

    peak_db: float
    quiet_db: float
    sound_db: float


@dataclass(frozen=True)
class Piece:
    """One piece: its file name and path (empty when nothing is to be written), its first frame
    and frame count in the data, start and length in seconds, and the size of its file once
    written (0 before)."""

    number: int
    name: str
    path: str
    start: int
    frames: int
    start_seconds: float
    seconds: float
    bytes: int = 0
    written: bool = False

    @property
    def end(self) -> int:
        """The frame after the piece."""
        return self.start + self.frames


@dataclass(frozen=True)
class Message:
    """A warning or note on the take, in the command line's words."""

    level: str  # "note", "warning" or "problem"
    kind: str
    subject: str
    text: str

    def __str__(self) -> str:
        return self.text


@dataclass(frozen=True)
class Result:
    """What a take came to: its format, the parameters used, the pieces and the messages.
    ``to_json()`` is the take's entry in the manifest of ``pelverin-split --json``."""

    input: str
    format: Format
    parameters: Parameters
    pieces: List[Piece]
    regions: List[Tuple[int, int]] = field(default_factory=list)
    levels: Optional[Levels] = None
    folder: str = ""
    messages: List[Message] = field(default_factory=list)
    _json: str = field(default="", repr=False, compare=False)

    @property
    def warnings(self) -> List[Message]:
        return [m for m in self.messages if m.level == "warning"]

    @property
    def notes(self) -> List[Message]:
        return [m for m in self.messages if m.level == "note"]

    def to_json(self) -> str:
        """The manifest's entry for this take, as a JSON text."""
        return self._json

    def to_dict(self) -> Dict[str, Any]:
        """The manifest's entry as Python values."""
        value: Dict[str, Any] = json.loads(self._json)
        return value

    def __str__(self) -> str:
        where = f" in {self.folder}" if self.folder else ""
        count = len(self.pieces)
        lines = [f"{self.input}: {count} {'piece' if count == 1 else 'pieces'}{where}"]
        for p in self.pieces:
            lines.append(f"  {p.name or p.number}  {p.start_seconds:.3f} s  {p.seconds:.3f} s")
        return "\n".join(lines)


def _options(kwargs: Dict[str, Any]) -> Dict[str, Any]:
    """The keyword arguments checked: durations int (frames) or float (seconds)."""
    known = {
        "start_db", "end_db", "start_length", "end_length", "min_sound", "auto",
        "pad_before", "pad_after", "min_length", "digits",
    }
    for key, value in kwargs.items():
        if key not in known:
            raise TypeError(f"unexpected keyword argument {key!r}")
        if key in ("start_db", "end_db") and value is not None:
            kwargs[key] = float(value)
        elif key not in ("auto", "digits") and value is not None:
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise TypeError(f"{key} must be seconds (float) or frames (int), not {value!r}")
    digits = kwargs.get("digits")
    if digits is not None and digits != "auto" and not (isinstance(digits, int) and 1 <= digits <= 9):
        raise ValueError("digits must be 1 to 9 or 'auto'")
    return kwargs


def _result(text: str, regions: Sequence[Tuple[int, int]] = (), path: Optional[str] = None) -> Result:
    """The result of a take from its manifest entry (the JSON that ``to_json`` gives back), or
    from the record's entry of it, which has the same fields but those of the run."""
    entry = json.loads(text)
    f, p = entry["format"], entry["parameters"]
    rate = f["sample_rate"] or 1
    folder = entry.get("folder", "")
    ranges = {"start_db_range": None, "end_db_range": None}
    for key in ranges:
        if p.get(key):
            ranges[key] = (p[key][0], p[key][1])
    parameters = Parameters(
        start_db=p["start_db"], end_db=p["end_db"], start_length=p["start_length"],
        end_length=p["end_length"], min_sound=p["min_sound"],
        per_sound_thresholds=p["per_sound_thresholds"], start_db_range=ranges["start_db_range"],
        end_db_range=ranges["end_db_range"], pad_before=p["pad_before"], pad_after=p["pad_after"],
        min_length=p["min_length"], digits=p["digits"],
    )
    fmt = Format(f["format_tag"], f["channels"], f["sample_rate"], f["bits_per_sample"], f["data_frames"],
                 f["data_frames"] / rate)
    pieces = [
        Piece(number=number, name=piece["name"],
              path=piece.get("path", os.path.join(folder, piece["name"]) if folder else ""),
              start=piece["first_frame"], frames=piece["frames"],
              start_seconds=piece.get("start_s", piece["first_frame"] / rate),
              seconds=piece.get("seconds", piece["frames"] / rate),
              bytes=piece["bytes"], written=piece.get("written", True))
        for number, piece in enumerate(entry["pieces"], 1)
    ]
    levels = None
    if entry.get("levels", {}).get("measured"):
        nan = float("nan")
        lv = entry["levels"]
        levels = Levels(*(nan if lv[k] is None else lv[k] for k in ("peak_db", "quiet_db", "sound_db")))
    messages = [Message(level, m["kind"], m["file"], m["text"])
                for key, level in (("warnings", "warning"), ("notes", "note"), ("problems", "problem"))
                for m in entry.get(key, [])]
    return Result(path if path is not None else entry.get("file", ""), fmt, parameters, pieces,
                  [(a, b) for a, b in regions], levels, folder, messages, text)


def _run(raw: Dict[str, Any]) -> Result:
    return _result(raw["json"], raw["regions"])


def analyze(path: PathLike, *, progress: Optional[Progress] = None) -> Result:
    """Measures the take's levels and the parameters they suggest, and the pieces those cut;
    writes nothing. ``result.levels`` holds the levels."""
    return _run(_pelverin.analyze(os.fspath(path), {}, progress))


def find(source: Any, sample_rate: Optional[int] = None, *, progress: Optional[Progress] = None,
         **options: Any) -> Result:
    """The pieces a split would write, without writing anything.

    ``source`` is a path (``str`` or ``os.PathLike``), or a NumPy array of float32, int16 or
    int32 samples of shape ``(frames,)`` or ``(frames, channels)`` with its ``sample_rate``,
    as soundfile reads it (``soundfile.read(path, dtype="int16")``). An array is read in place,
    not copied: it must be C-contiguous (pass ``numpy.ascontiguousarray(a)``, which copies, for
    another) and in the system's byte order. The rule and the automatic choice are the same as
    for a file, so the same samples give the same pieces.

    Options: ``start_db``, ``end_db`` (dB), ``start_length``, ``end_length``, ``min_sound``
    (detection), ``min_length``, ``pad_before``, ``pad_after`` (the pieces), durations as float
    seconds or int frames; ``auto=False`` for the window program's defaults; ``digits``.
    ``progress(stage, done, total)`` is called now and then.
    """
    opts = _options(dict(options))
    if isinstance(source, (str, bytes, os.PathLike)):
        if sample_rate is not None:
            raise TypeError("sample_rate is for arrays; a file gives its own")
        return _run(_pelverin.find(os.fsdecode(source), opts, progress))
    import numpy

    array = source if isinstance(source, numpy.ndarray) else numpy.asarray(source)
    if sample_rate is None:
        raise TypeError("find on an array needs its sample_rate")
    return _run(_pelverin.find_array(array, int(sample_rate), opts, progress))


def split(path: PathLike, out: Optional[PathLike] = None, *, progress: Optional[Progress] = None,
          clean: bool = False, name: Optional[str] = None, **options: Any) -> Result:
    """Cuts the take into pieces, as ``pelverin-split`` does with the same options: into
    ``out``, by default the folder ``wav`` beside the input, with the record of the pieces
    (``.STEM.pelverin.json``) beside them. Returns the pieces written.

    Options are those of :func:`find`; ``clean=True`` removes the leftover pieces of an earlier
    run (as ``--clean``), ``name`` names the pieces ``NAME_01.wav``, ... Ctrl+C stops it at
    once, removes its temporary files and raises KeyboardInterrupt. Raises an
    :class:`Error` subclass when the take cannot be read or its pieces cannot be written.
    """
    opts = _options(dict(options))
    opts["clean"] = bool(clean)
    if name is not None:
        opts["name"] = str(name)
    folder = os.fspath(out) if out is not None else ""
    return _run(_pelverin.split(os.fspath(path), folder, opts, progress))


def recorded(path: PathLike, out: Optional[PathLike] = None) -> Optional[Result]:
    """What an earlier split of ``path`` into ``out`` (by default ``wav`` beside it) wrote, when
    all of it is still there: the record beside the pieces lists this input, unchanged since it
    was cut (size and time written), and every piece it lists is in place at its recorded size
    and CRC-32. None otherwise, so that a batch can skip what is done::

        if pelverin.recorded(take) is None:
            pelverin.split(take)
    """
    folder = os.fspath(out) if out is not None else ""
    found = _pelverin.recorded(os.fspath(path), os.path.abspath(path), folder)
    if found is None:
        return None
    text, where = found
    entry = json.loads(text)
    entry["folder"] = where
    return _result(json.dumps(entry, indent=2), path=os.fspath(path))
