# Type stubs of the Python module catforge.
import contextlib
import enum
import os
from typing import Iterable, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

PathLike = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__all__: list[str]

class Type(enum.IntEnum):
    NOTE = 1
    ALERT = 2
    WARNING = 3
    FATAL = 4
    TERMINAL = 5
    WARNING_IMMEDIATE = 6
    FATAL_IMMEDIATE = 7

class IssueResult(enum.IntEnum):
    FOUND = 0
    NO_MESSAGE = 1
    NOT_IN_CATALOGUE = 2
    READ_FAILED = 3
    NO_MESSAGE_FILE = 4

class NotAMessageFile(ValueError): ...

class Message(NamedTuple):
    number: int
    text: str
    int_keys: int
    float_keys: int

class MessageFile:
    def __init__(self, path: PathLike) -> None: ...
    def __len__(self) -> int: ...
    def __getitem__(self, number: int) -> Message: ...
    def __contains__(self, number: object) -> bool: ...
    def __iter__(self) -> Iterator[int]: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> MessageFile: ...
    def __exit__(self, *exc: object) -> None: ...

class TracebackRow(NamedTuple):
    routine: str
    type: int
    code: int
    internal: bool

class CatforgeWarning(UserWarning):
    type: Union[Type, int]
    code: int
    routine: str
    text: str
    lines: str
    traceback: Tuple[TracebackRow, ...]
    language: str
    def __init__(
        self,
        type: int,
        code: int,
        routine: str,
        text: str,
        lines: str = ...,
        traceback: Tuple[TracebackRow, ...] = ...,
        language: str = ...,
    ) -> None: ...

class StopError(RuntimeError):
    status: int
    type: Union[Type, int]
    code: int
    routine: str
    text: str
    def __init__(self, status: int, type: int, code: int, routine: str, text: str) -> None: ...

def print_messages(on: bool = ...) -> None: ...
def set_message_file(path: PathLike) -> None: ...
def set_message_files(directory: PathLike, name: PathLike) -> None: ...
def set_language(languages: Union[str, Sequence[str], None]) -> None: ...
def issue(
    type: int,
    number: int,
    fallback: Optional[str] = ...,
    *,
    ints: Iterable[int] = ...,
    reals: Iterable[float] = ...,
    doubles: Iterable[float] = ...,
    texts: Iterable[str] = ...,
) -> IssueResult: ...
def e1mes(
    type: int,
    code: int,
    text: str,
    *,
    ints: Iterable[int] = ...,
    reals: Iterable[float] = ...,
    doubles: Iterable[float] = ...,
    texts: Iterable[str] = ...,
) -> None: ...
def routine(name: str) -> contextlib.AbstractContextManager[None]: ...

class guard(contextlib.ContextDecorator):
    def __enter__(self) -> guard: ...
    def __exit__(self, *exc: object) -> None: ...
