import os
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Literal, Optional, Tuple, Union

import numpy
import numpy.typing

__version__: str

PathLike = Union[str, os.PathLike[str]]
Length = Union[int, float, None]
Progress = Callable[[str, int, int], Any]
_Samples = numpy.typing.NDArray[Union[numpy.float32, numpy.int16, numpy.int32]]

class Error(Exception):
    path: str
    def __init__(self, message: str, path: str = ...) -> None: ...

class FileMissingError(Error, FileNotFoundError): ...
class UnsupportedFormatError(Error): ...
class DamagedFileError(Error): ...
class OutputRefusedError(Error): ...

@dataclass(frozen=True)
class Format:
    format_tag: int
    channels: int
    sample_rate: int
    bits_per_sample: int
    frames: int
    seconds: float

@dataclass(frozen=True)
class Parameters:
    start_db: float
    end_db: float
    start_length: int
    end_length: int
    min_sound: int
    per_sound_thresholds: bool = ...
    start_db_range: Optional[Tuple[float, float]] = ...
    end_db_range: Optional[Tuple[float, float]] = ...
    pad_before: int = ...
    pad_after: int = ...
    min_length: int = ...
    digits: int = ...

@dataclass(frozen=True)
class Levels:
    peak_db: float
    quiet_db: float
    sound_db: float

@dataclass(frozen=True)
class Piece:
    number: int
    name: str
    path: str
    start: int
    frames: int
    start_seconds: float
    seconds: float
    bytes: int = ...
    written: bool = ...
    @property
    def end(self) -> int: ...

@dataclass(frozen=True)
class Message:
    level: Literal["note", "warning", "problem"]
    kind: str
    subject: str
    text: str
    def __str__(self) -> str: ...

@dataclass(frozen=True)
class Result:
    input: str
    format: Format
    parameters: Parameters
    pieces: List[Piece]
    regions: List[Tuple[int, int]] = ...
    levels: Optional[Levels] = ...
    folder: str = ...
    messages: List[Message] = ...
    _json: str = ...
    @property
    def warnings(self) -> List[Message]: ...
    @property
    def notes(self) -> List[Message]: ...
    def to_json(self) -> str: ...
    def to_dict(self) -> Dict[str, Any]: ...

def analyze(path: PathLike, *, progress: Optional[Progress] = ...) -> Result: ...
def find(
    source: Union[PathLike, _Samples],
    sample_rate: Optional[int] = ...,
    *,
    progress: Optional[Progress] = ...,
    start_db: Optional[float] = ...,
    end_db: Optional[float] = ...,
    start_length: Length = ...,
    end_length: Length = ...,
    min_sound: Length = ...,
    auto: bool = ...,
    min_length: Length = ...,
    pad_before: Length = ...,
    pad_after: Length = ...,
    digits: Union[int, Literal["auto"], None] = ...,
) -> Result: ...
def split(
    path: PathLike,
    out: Optional[PathLike] = ...,
    *,
    progress: Optional[Progress] = ...,
    clean: bool = ...,
    name: Optional[str] = ...,
    start_db: Optional[float] = ...,
    end_db: Optional[float] = ...,
    start_length: Length = ...,
    end_length: Length = ...,
    min_sound: Length = ...,
    auto: bool = ...,
    min_length: Length = ...,
    pad_before: Length = ...,
    pad_after: Length = ...,
    digits: Union[int, Literal["auto"], None] = ...,
) -> Result: ...
def recorded(path: PathLike, out: Optional[PathLike] = ...) -> Optional[Result]: ...
