"""catforge: compiled message files and the error-message processor, from Python.

Messages the processor would print come as warnings (CatforgeWarning), so
that Python's warning filters and logging apply; its stops come as
exceptions (StopError), raised in the thread that stopped, when the call
returns to Python. Importing the module puts the process in the library's
return mode: a stop never ends the interpreter.

    >>> import catforge
    >>> catforge.set_message_file("messages.daf")
    >>> with catforge.routine("LINSOL"):
    ...     catforge.issue(catforge.Type.WARNING, 1, ints=[-3])
    <IssueResult.FOUND: 0>

logging.captureWarnings(True) sends the messages to the logger
"py.warnings". A C, C++ or Fortran extension that calls catforge itself
shares this module's processor when it links the shared libraries
(libcatforge0); guard() around its call brings its messages and its stop
to Python.

Names: MessageFile, Message, NotAMessageFile, set_message_file,
set_message_files, set_language, Type, IssueResult, issue, e1mes, routine,
CatforgeWarning, TracebackRow, print_messages, StopError, guard.
"""

from __future__ import annotations

import contextlib
import enum
import os
import warnings
from typing import Iterable, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

from . import _catforge

__all__ = [
    "CatforgeWarning",
    "IssueResult",
    "Message",
    "MessageFile",
    "NotAMessageFile",
    "StopError",
    "TracebackRow",
    "Type",
    "e1mes",
    "guard",
    "issue",
    "print_messages",
    "routine",
    "set_language",
    "set_message_file",
    "set_message_files",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Type(enum.IntEnum):
    """The error types of the processor, numbered as its calls take them."""

    NOTE = 1
    ALERT = 2
    WARNING = 3
    FATAL = 4
    TERMINAL = 5
    WARNING_IMMEDIATE = 6
    FATAL_IMMEDIATE = 7


class IssueResult(enum.IntEnum):
    """Where issue() took its text from: the file (FOUND), or why it took the fallback."""

    FOUND = 0
    NO_MESSAGE = 1
    NOT_IN_CATALOGUE = 2
    READ_FAILED = 3
    NO_MESSAGE_FILE = 4


def _type_of(value: int) -> Union[Type, int]:
    try:
        return Type(value)
    except ValueError:
        return value


class NotAMessageFile(ValueError):
    """A file that opened but is not a message file; the text says what shows it."""


class Message(NamedTuple):
    """A stored message: its number, its text (without the blanks that fill out
    its record) and the counts of its integer and floating-point drop-in keys."""

    number: int
    text: str
    int_keys: int
    float_keys: int


_NOT_IN_CATALOGUE = 2


class MessageFile:
    """A compiled message file, opened read-only.

    len(f) is the count of numbers the header gives (the last number);
    f[n] is the Message under number n, KeyError for a number outside the
    catalogue or without a message; `n in f` tells whether n holds one;
    iterating gives the numbers that hold a message, in order. Opening raises
    FileNotFoundError, PermissionError, IsADirectoryError, ... as open() does,
    and NotAMessageFile for a file that is not one. A context manager: the
    file is closed on the way out.
    """

    def __init__(self, path: PathLike) -> None:
        self._file = _catforge.MessageFile(path, NotAMessageFile)

    def __len__(self) -> int:
        return self._file.count()

    def _read(self, number: object) -> Optional[Message]:
        if isinstance(number, bool) or not isinstance(number, int):
            raise TypeError(f"message numbers are int, not {type(number).__name__}")
        if not 1 <= number < 2**31:
            return None
        found = self._file.read(number)
        if found[0] != 0:
            if found[0] not in (1, _NOT_IN_CATALOGUE):
                raise OSError(f"message {number} could not be read")
            return None
        return Message(number, found[1], found[2], found[3])

    def __getitem__(self, number: int) -> Message:
        message = self._read(number)
        if message is None:
            raise KeyError(number)
        return message

    def __contains__(self, number: object) -> bool:
        if isinstance(number, bool) or not isinstance(number, int):
            return False
        return self._read(number) is not None

    def __iter__(self) -> Iterator[int]:
        number = self._file.next_message(1)
        while number < len(self) + 1:
            yield number
            number = self._file.next_message(number + 1)

    def close(self) -> None:
        """Closes the file; further reads raise ValueError."""
        self._file.close()

    @property
    def closed(self) -> bool:
        """True once the file is closed."""
        return self._file.closed

    def __enter__(self) -> "MessageFile":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


class TracebackRow(NamedTuple):
    """One level of the routine-name stack in a message's traceback, the top first."""

    routine: str
    type: int
    code: int
    internal: bool


class CatforgeWarning(UserWarning):
    """A message of the processor that would have been printed.

    str(w) is "ROUTINE: text"; .type, .code, .routine and .text as the heading shows
    them, .lines every line as it would print (CR LF ended), .traceback the
    traceback's rows (empty when none prints), .language the language whose
    file gave the text ("" for the base file's or the fallback).
    """

    def __init__(
        self,
        type: int,
        code: int,
        routine: str,
        text: str,
        lines: str = "",
        traceback: Tuple[TracebackRow, ...] = (),
        language: str = "",
    ) -> None:
        super().__init__(text)
        self.type = _type_of(type)
        self.code = code
        self.routine = routine
        self.text = text
        self.lines = lines
        self.traceback = traceback
        self.language = language

    def __str__(self) -> str:
        return f"{self.routine}: {self.text}"


class StopError(RuntimeError):
    """A stop of the processor, not carried out: raised in the thread that stopped.

    .status is the exit status the program would have ended with, .type,
    .code and .routine those of the last message, .text its text ("" when
    the message was printed rather than handed to Python).
    """

    def __init__(self, status: int, type: int, code: int, routine: str, text: str) -> None:
        super().__init__(f"catforge: stop with status {status} from {routine}: {text}")
        self.status = status
        self.type = _type_of(type)
        self.code = code
        self.routine = routine
        self.text = text


def _deliver(stacklevel: int = 3) -> None:
    """Warns the messages the library left on this thread and raises its stop."""
    messages, stop = _catforge.take()
    error = None if stop is None else StopError(*stop)
    try:
        for type_, code, _level, routine_, text, lines, language, rows in messages:
            warning = CatforgeWarning(
                type_, code, routine_, text, lines, tuple(TracebackRow(*r) for r in rows), language
            )
            warnings.warn(warning, stacklevel=stacklevel)
    except BaseException as exc:
        if error is None:
            raise
        raise error from exc
    if error is not None:
        raise error


def _values(name: str, values: Iterable[object]) -> Sequence[object]:
    if isinstance(values, (str, bytes)):
        raise TypeError(f"{name} must be a sequence of values, not {type(values).__name__}")
    return tuple(values)


def _int_type(type: int) -> int:
    if isinstance(type, bool) or not isinstance(type, int):
        raise TypeError(f"the type must be a catforge.Type or int, not {type.__class__.__name__}")
    return int(type)


def _whole(value: int, name: str, low: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be int, not {value.__class__.__name__}")
    if not low <= value < 2**31:
        raise ValueError(f"{name} must be {low} to {2**31 - 1}")
    return int(value)


def print_messages(on: bool = True) -> None:
    """True: the library prints its messages as it always does; False (the
    module's default): they come as CatforgeWarning. For the whole process."""
    _catforge.print_messages(bool(on))


def set_message_file(path: PathLike) -> None:
    """Names the process's message file (opened now, read-only).

    Raises OSError or NotAMessageFile when it cannot be opened; issue() then
    takes the fallback."""
    _catforge.set_message_file(path, NotAMessageFile)
    _deliver()


def set_message_files(directory: PathLike, name: PathLike) -> None:
    """Names a message file and its translations: directory/name is the base
    file, directory/L/name the file of language L (see set_language).

    Raises OSError or NotAMessageFile when the base file cannot be opened."""
    base = os.path.join(os.fsdecode(directory), os.fsdecode(name))
    _catforge.set_message_files(directory, name, base, NotAMessageFile)
    _deliver()


def set_language(languages: Union[str, Sequence[str], None]) -> None:
    """The calling thread's languages, tried in order: "de:fr" or ["de", "fr"]
    ("" or []: the base file only; None: the environment's again)."""
    if languages is not None and not isinstance(languages, str):
        languages = ":".join(_values("languages", languages))  # type: ignore[arg-type]
    _catforge.set_language(languages)
    _deliver()


def issue(
    type: int,
    number: int,
    fallback: Optional[str] = None,
    *,
    ints: Iterable[int] = (),
    reals: Iterable[float] = (),
    doubles: Iterable[float] = (),
    texts: Iterable[str] = (),
) -> IssueResult:
    """Issues message `number` of the message file with the drop-in values
    given (ints[0] is %(I1), reals[0] %(R1), doubles[0] %(D1), texts[0]
    %(L1), ...), as the C interface does; without the file or the message,
    the fallback text. Returns where the text came from."""
    result = _catforge.issue(
        _int_type(type),
        _whole(number, "the number", 1),
        fallback,
        _values("ints", ints),
        _values("reals", reals),
        _values("doubles", doubles),
        _values("texts", texts),
    )
    _deliver()
    return IssueResult(result)


def e1mes(
    type: int,
    code: int,
    text: str,
    *,
    ints: Iterable[int] = (),
    reals: Iterable[float] = (),
    doubles: Iterable[float] = (),
    texts: Iterable[str] = (),
) -> None:
    """Issues a message of `type` with `code` and `text`, with the drop-in
    values given as issue() takes them (E1MES)."""
    _catforge.e1mes(
        _int_type(type),
        _whole(code, "the code", 0),
        text,
        _values("ints", ints),
        _values("reals", reals),
        _values("doubles", doubles),
        _values("texts", texts),
    )
    _deliver()


@contextlib.contextmanager
def routine(name: str) -> Iterator[None]:
    """Pushes the routine name `name` for the block (E1PSH) and pops it on the
    way out (E1POP), also when the block raises."""
    _catforge.push(name)
    _deliver(stacklevel=4)
    try:
        yield
    finally:
        _catforge.pop(name)
        _deliver(stacklevel=4)


class guard(contextlib.ContextDecorator):
    """Around a call of a C, C++ or Fortran extension that uses catforge
    itself: on the way out, the messages the call left come as warnings and
    the stop it left pending as StopError. A context manager and a decorator:

        with catforge.guard():
            solver.solve(a)

        @catforge.guard()
        def solve(a): return solver.solve(a)
    """

    def __enter__(self) -> "guard":
        return self

    def __exit__(self, *exc: object) -> None:
        _deliver()
