"""The Python module catforge: the message file, messages by number, routine
names, messages as warnings, stops as exceptions, threads and bad inputs."""

import ast
import ctypes
import os
import pathlib
import pydoc
import subprocess
import sys
import threading
import warnings

import pytest

import catforge

USER_LINE = "\r\n *** WARNING  ERROR {code} from {routine}.  {text}\r\n"


def recorded(action):
    """The CatforgeWarnings that action() gives, in order."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        action()
    return [w.message for w in caught if issubclass(w.category, catforge.CatforgeWarning)]


# --- the message file ---------------------------------------------------------


def test_message_file_reads_messages_without_their_padding(daf):
    with catforge.MessageFile(daf) as f:
        assert len(f) == 4
        assert list(f) == [1, 2, 3, 4]
        assert f[1] == catforge.Message(1, "The order N = %(I1) is not positive.", 1, 0)
        assert f[2].int_keys == 2 and f[2].float_keys == 2
        # The gap holds the message before it, as the compiler fills it.
        assert f[3].text == f[1].text
        assert f[4].text == "Padded."
        assert 4 in f and 5 not in f and "4" not in f
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        f[1]


@pytest.mark.parametrize("number", [0, -1, 5, 2**31, 2**70])
def test_message_file_numbers_outside_the_catalogue_are_key_errors(daf, number):
    with catforge.MessageFile(daf) as f:
        with pytest.raises(KeyError):
            f[number]
        assert number not in f


def test_message_file_records_past_the_end_hold_no_message(scratch_daf):
    # A file cut after message 2: the header still counts 4 numbers.
    os.truncate(scratch_daf, 3 * 1024)
    with catforge.MessageFile(scratch_daf) as f:
        assert len(f) == 4
        assert f[2].number == 2
        for number in (3, 4):
            assert number not in f
            with pytest.raises(KeyError):
                f[number]
        assert list(f) == [1, 2]


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda tmp, daf: tmp / "absent.daf", FileNotFoundError),
        (lambda tmp, daf: tmp, IsADirectoryError),
        (lambda tmp, daf: (tmp / "empty.daf").write_bytes(b"") and None or tmp / "empty.daf",
         catforge.NotAMessageFile),
        (lambda tmp, daf: (tmp / "text.daf").write_text("message_number = 1\n" * 80) and None
         or tmp / "text.daf", catforge.NotAMessageFile),
        (lambda tmp, daf: os.mkfifo(tmp / "fifo") or tmp / "fifo", catforge.NotAMessageFile),
    ],
    ids=["absent", "directory", "empty", "text", "fifo"],
)
def test_message_file_open_errors(tmp_path, daf, make, error):
    path = make(tmp_path, daf)
    with pytest.raises(error) as raised:
        catforge.MessageFile(path)
    assert issubclass(catforge.NotAMessageFile, ValueError)
    if issubclass(error, OSError):
        assert raised.value.filename == path
    with pytest.raises(error):
        catforge.set_message_file(path)


def test_message_file_open_permission_error(daf):
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        # Open to all but the file itself, so that the file's mode is what refuses.
        os.chmod(folder, 0o755)
        path = pathlib.Path(folder) / "unreadable.daf"
        path.write_bytes(pathlib.Path(daf).read_bytes())
        path.chmod(0)
        code = (
            "import sys\n"
            "try:\n"
            "    import catforge\n"
            "except ImportError:\n"
            "    sys.exit(77)\n"
            "try:\n"
            f"    catforge.MessageFile({str(path)!r})\n"
            "except PermissionError as error:\n"
            f"    sys.exit(0 if error.filename == {str(path)!r} else 2)\n"
            "sys.exit(1)\n"
        )
        # root reads any file: the open is tried as nobody.
        user = {"user": 65534, "group": 65534, "extra_groups": []} if os.geteuid() == 0 else {}
        status = subprocess.run([sys.executable, "-c", code], **user).returncode
    if status == 77:
        pytest.skip("the build tree cannot be read by nobody")
    assert status == 0


# --- messages by number and E1MES ----------------------------------------------


def test_types_are_an_int_enum():
    assert [(t.name, int(t)) for t in catforge.Type] == [
        ("NOTE", 1), ("ALERT", 2), ("WARNING", 3), ("FATAL", 4), ("TERMINAL", 5),
        ("WARNING_IMMEDIATE", 6), ("FATAL_IMMEDIATE", 7),
    ]


@pytest.mark.parametrize(
    "number, fallback, result, text",
    [
        (1, None, catforge.IssueResult.FOUND, "The order N = -3 is not positive."),
        (1, "ignored", catforge.IssueResult.FOUND, "The order N = -3 is not positive."),
        (99, "Order %(I1) lost.", catforge.IssueResult.NOT_IN_CATALOGUE, "Order -3 lost."),
    ],
)
def test_issue_takes_the_file_or_the_fallback(number, fallback, result, text):
    got = []
    messages = recorded(
        lambda: got.append(
            catforge.issue(catforge.Type.WARNING_IMMEDIATE, number, fallback, ints=[-3]))
    )
    assert got == [result]
    (w,) = messages
    assert (w.type, w.code, w.routine, w.text) == (catforge.Type.WARNING_IMMEDIATE, number,
                                                   "USER", text)


def test_issue_without_a_message_file_issues_the_fallback(tmp_path):
    with pytest.raises(FileNotFoundError):
        catforge.set_message_file(tmp_path / "absent.daf")
    messages = recorded(lambda: catforge.issue(catforge.Type.WARNING_IMMEDIATE, 1, "No file."))
    assert [m.text for m in messages] == ["No file."]
    assert catforge.issue(catforge.Type.NOTE, 1) == catforge.IssueResult.NO_MESSAGE_FILE


def test_values_are_attached_in_order():
    values = dict(ints=[3, -4], reals=[0.5], doubles=[0.25], texts=["abc"])
    expected = "Values 3 -4, real 5.000000E-01, double 2.500000000000000D-01, text abc."
    by_issue = recorded(lambda: catforge.issue(catforge.Type.WARNING_IMMEDIATE, 2, **values))
    by_e1mes = recorded(
        lambda: catforge.e1mes(
            6, 7, "Values %(I1) %(I2), real %(R1), double %(D1), text %(L1).", **values)
    )
    assert [m.text for m in by_issue + by_e1mes] == [expected, expected]


def test_warning_carries_the_lines_as_printed():
    (w,) = recorded(lambda: catforge.issue(catforge.Type.WARNING_IMMEDIATE, 1, ints=[-3]))
    # The printed line keeps the blank that filled out the stored text; .text does not.
    assert w.lines == USER_LINE.format(code=1, routine="USER",
                                       text="The order N = -3 is not positive. ")
    assert w.traceback == () and w.language == ""
    assert str(w) == "USER: The order N = -3 is not positive."


def test_traceback_rows_of_a_message_three_levels_deep():
    def deep():
        # The user level keeps the last message issued there: its row shows it.
        catforge.e1mes(catforge.Type.WARNING_IMMEDIATE, 4, "Before.")
        with catforge.routine("A"), catforge.routine("B"), catforge.routine("C"):
            catforge.e1mes(catforge.Type.WARNING_IMMEDIATE, 9, "Deep.")

    before, w = recorded(deep)
    assert w.routine == "C"
    assert w.traceback == (
        ("C", 6, 9, True), ("B", 0, 0, True), ("A", 0, 0, False), ("USER", 6, 4, False))
    assert w.lines.startswith(USER_LINE.format(code=9, routine="C", text="Deep."))
    assert w.lines.count("\r\n") == 9


@pytest.mark.parametrize(
    "languages, text",
    [
        ("de", "Die Ordnung N = 2 ist nicht positiv."),
        (["xx", "de"], "Die Ordnung N = 2 ist nicht positiv."),
        ("", "The order N = 2 is not positive."),
        ([], "The order N = 2 is not positive."),
    ],
)
def test_languages_choose_the_translation(daf, languages, text):
    catforge.set_message_files(daf.parent, "messages.daf")
    catforge.set_language(languages)
    (w,) = recorded(lambda: catforge.issue(catforge.Type.WARNING_IMMEDIATE, 1, ints=[2]))
    assert w.text == text
    assert w.language == ("de" if "Die" in text else "")


def test_each_thread_keeps_its_language(daf):
    catforge.set_message_files(daf.parent, "messages.daf")
    catforge.set_language("")
    texts = {}

    def german():
        catforge.set_language("de")
        texts["thread"] = recorded(lambda: catforge.issue(6, 1, ints=[2]))[0].text

    thread = threading.Thread(target=german)
    thread.start()
    thread.join()
    texts["main"] = recorded(lambda: catforge.issue(6, 1, ints=[2]))[0].text
    assert texts == {"thread": "Die Ordnung N = 2 ist nicht positiv.",
                     "main": "The order N = 2 is not positive."}


def test_set_message_files_without_the_base_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        catforge.set_message_files(tmp_path, "messages.daf")


# --- routine names ---------------------------------------------------------------


def test_routine_pops_on_the_way_out_of_an_exception():
    with pytest.raises(ZeroDivisionError):
        with catforge.routine("DGESV"):
            1 / 0
    (w,) = recorded(lambda: catforge.e1mes(catforge.Type.WARNING_IMMEDIATE, 5, "Back."))
    assert w.routine == "USER"


def test_warning_is_given_when_the_routine_returns():
    def solve():
        with catforge.routine("DGESV"):
            catforge.issue(catforge.Type.WARNING, 1, ints=[0])
            assert recorded(lambda: None) == []

    (w,) = recorded(solve)
    assert (w.type, w.code, w.routine) == (catforge.Type.WARNING, 1, "DGESV")


# --- warning filters and printing ------------------------------------------------


def test_a_warning_filter_makes_a_message_an_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error", catforge.CatforgeWarning)
        with pytest.raises(catforge.CatforgeWarning) as raised:
            catforge.issue(catforge.Type.WARNING_IMMEDIATE, 1, ints=[-3])
    assert raised.value.code == 1


def test_the_command_line_filter_makes_a_message_an_error():
    code = "import catforge\ncatforge.e1mes(catforge.Type.WARNING_IMMEDIATE, 3, 'Filtered.')\n"
    run = subprocess.run([sys.executable, "-W", "error::catforge.CatforgeWarning", "-c", code],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert "catforge.CatforgeWarning: USER: Filtered." in run.stderr
    assert run.stdout == ""


def test_messages_reach_logging(caplog):
    import logging

    logging.captureWarnings(True)
    try:
        with caplog.at_level(logging.WARNING, logger="py.warnings"):
            catforge.e1mes(catforge.Type.WARNING_IMMEDIATE, 3, "Logged.")
    finally:
        logging.captureWarnings(False)
    assert "CatforgeWarning: USER: Logged." in caplog.text


def test_print_messages_prints_as_the_library_does(capfd):
    catforge.print_messages(True)
    assert recorded(lambda: catforge.e1mes(catforge.Type.WARNING_IMMEDIATE, 3, "Printed.")) == []
    assert capfd.readouterr().out == USER_LINE.format(code=3, routine="USER", text="Printed.")
    catforge.print_messages(False)
    assert len(recorded(lambda: catforge.e1mes(6, 3, "Warned."))) == 1
    assert capfd.readouterr().out == ""


# --- stops -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "type_, warned",
    [(catforge.Type.FATAL, 0), (catforge.Type.TERMINAL, 0), (catforge.Type.FATAL_IMMEDIATE, 1)],
)
def test_a_stop_raises_stop_error_and_the_interpreter_goes_on(type_, warned):
    def solve():
        with catforge.routine("DGESV"):
            catforge.issue(type_, 1, ints=[-3])

    with pytest.raises(catforge.StopError) as raised:
        # An immediate message is printed at once: a warning; the stop comes at the pop.
        assert len(recorded(solve)) == warned
    stop = raised.value
    assert isinstance(stop, RuntimeError)
    assert (stop.status, stop.type, stop.code, stop.routine, stop.text) == (
        1, type_, 1, "DGESV", "The order N = -3 is not positive.")
    # The stop is forgotten; the processor works on at the user level.
    (w,) = recorded(lambda: catforge.e1mes(6, 2, "After."))
    assert w.routine == "USER"


def test_a_stop_inside_a_c_routine_is_raised_by_guard():
    lib = ctypes.CDLL(os.environ["CATFORGE_DEEP_STOP"])
    with pytest.raises(catforge.StopError) as raised:
        with catforge.guard():
            assert lib.deep_solve(0) == 1  # the call returned
    assert (raised.value.status, raised.value.code, raised.value.routine, raised.value.text) == (
        1, 41, "FACTOR", "The order N = 0 is not positive.")

    @catforge.guard()
    def solve(n):
        return lib.deep_solve(n)

    assert solve(4) == 5
    with pytest.raises(catforge.StopError):
        solve(-1)
    assert solve(4) == 5


def test_a_stop_outlives_a_warning_made_an_error():
    def solve():
        with catforge.routine("DGESV"):
            catforge.e1mes(catforge.Type.WARNING, 2, "First.")
            with catforge.routine("INNER"):
                catforge.e1mes(catforge.Type.FATAL, 3, "Then.")

    with warnings.catch_warnings():
        warnings.simplefilter("error", catforge.CatforgeWarning)
        with pytest.raises(catforge.StopError) as raised:
            solve()
    assert raised.value.code == 3


# --- threads ---------------------------------------------------------------------


def test_two_threads_get_their_own_warnings_and_stops(monkeypatch):
    rounds = 200
    barrier = threading.Barrier(2)
    seen = []
    stops = {}

    def show(message, *args, **kwargs):
        seen.append((threading.current_thread().name, message))

    def work(code):
        name = threading.current_thread().name
        barrier.wait()
        got = []
        for i in range(rounds):
            catforge.e1mes(catforge.Type.WARNING_IMMEDIATE, code, name + " %(I1)", ints=[i])
            try:
                with catforge.routine(name):
                    catforge.e1mes(catforge.Type.FATAL, code, "Stop %(I1).", ints=[i])
            except catforge.StopError as stop:
                got.append((stop.code, stop.routine, stop.text))
        stops[name] = got

    monkeypatch.setattr(warnings, "showwarning", show)
    threads = [threading.Thread(target=work, args=(c,), name=f"T{c}") for c in (11, 12)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for code, name in ((11, "T11"), (12, "T12")):
        assert stops[name] == [(code, name, f"Stop {i}.") for i in range(rounds)]
        mine = [m for thread, m in seen if thread == name]
        assert [m.text for m in mine] == [f"{name} {i}" for i in range(rounds)]
        assert all(m.code == code for m in mine)


GIL_CHILD = r"""
import fcntl, os, sys, threading, time
import catforge
catforge.print_messages(True)
flags = fcntl.fcntl(1, fcntl.F_GETFL)
fcntl.fcntl(1, fcntl.F_SETFL, flags | os.O_NONBLOCK)
try:
    while True:
        os.write(1, b"x" * 4096)
except BlockingIOError:
    pass
fcntl.fcntl(1, fcntl.F_SETFL, flags)
# The pipe is full: the library's write blocks until the parent reads.
writer = threading.Thread(target=catforge.e1mes, args=(6, 8, "Through a full pipe."))
writer.start()
time.sleep(0.3)
os.write(2, b"main thread ran\n")
writer.join()
"""


def test_the_interpreter_lock_is_released_while_the_library_writes():
    import select

    with subprocess.Popen([sys.executable, "-c", GIL_CHILD], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as child:
        ready, _, _ = select.select([child.stderr], [], [], 20)
        if not ready:
            child.kill()
        assert ready, "the main thread never ran while the library was writing"
        assert child.stderr.readline() == b"main thread ran\n"
        out = child.stdout.read()
    assert child.returncode == 0
    assert out.rstrip(b"x").endswith(b" *** WARNING  ERROR 8 from USER.  Through a full pipe.\r\n")


# --- bad inputs --------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: catforge.issue("3", 1), TypeError),
        (lambda: catforge.issue(3.0, 1), TypeError),
        (lambda: catforge.issue(99, 1), ValueError),
        (lambda: catforge.issue(-2, 1), ValueError),
        (lambda: catforge.issue(3, -1), ValueError),
        (lambda: catforge.issue(3, 0), ValueError),
        (lambda: catforge.issue(3, "1"), TypeError),
        (lambda: catforge.issue(3, 1, b"fallback"), TypeError),
        (lambda: catforge.issue(3, 1, "a\0b"), ValueError),
        (lambda: catforge.issue(3, 1, ints=5), TypeError),
        (lambda: catforge.issue(3, 1, ints="12"), TypeError),
        (lambda: catforge.issue(3, 1, ints=["1"]), TypeError),
        (lambda: catforge.issue(3, 1, ints=[2**40]), ValueError),
        (lambda: catforge.issue(3, 1, ints=[2**70]), ValueError),
        (lambda: catforge.issue(3, 1, ints=[-(2**31) - 1]), ValueError),
        (lambda: catforge.issue(3, 1, doubles=[2**2000]), OverflowError),
        (lambda: catforge.issue(3, 2**31), ValueError),
        (lambda: catforge.e1mes(3, 2**70, "x"), ValueError),
        (lambda: catforge.issue(3, 1, ints=range(10)), ValueError),
        (lambda: catforge.issue(3, 1, reals=["x"]), TypeError),
        (lambda: catforge.issue(3, 1, doubles=[None]), TypeError),
        (lambda: catforge.issue(3, 1, texts=[1]), TypeError),
        (lambda: catforge.issue(3, 1, texts=["a\0b"]), ValueError),
        (lambda: catforge.e1mes(3, -1, "x"), ValueError),
        (lambda: catforge.e1mes(3, 1, "a\0b"), ValueError),
        (lambda: catforge.e1mes(3, 1, None), TypeError),
        (lambda: catforge.routine("A\0B").__enter__(), ValueError),
        (lambda: catforge.routine(5).__enter__(), TypeError),
        (lambda: catforge.set_message_file("a\0b"), ValueError),
        (lambda: catforge.set_message_file(""), ValueError),
        (lambda: catforge.set_message_file(3), TypeError),
        (lambda: catforge.set_message_files("/tmp", None), TypeError),
        (lambda: catforge.set_language(5), TypeError),
        (lambda: catforge.set_language("de\0"), ValueError),
        (lambda: catforge.set_language(["de", 5]), TypeError),
        (lambda: catforge.MessageFile(None), TypeError),
        (lambda: catforge.MessageFile("a\0b"), ValueError),
    ],
)
def test_bad_inputs_raise(call, error):
    with pytest.raises(error):
        call()
    # Nothing was left behind: the processor works on.
    (w,) = recorded(lambda: catforge.e1mes(6, 1, "Fine."))
    assert w.routine == "USER"


@pytest.mark.parametrize("key, error", [("1", TypeError), (1.0, TypeError), (None, TypeError)])
def test_bad_message_numbers_raise(daf, key, error):
    with catforge.MessageFile(daf) as f:
        with pytest.raises(error):
            f[key]


def test_a_stack_too_deep_is_a_stop():
    import contextlib

    depth = 0
    with pytest.raises(catforge.StopError) as raised:
        with contextlib.ExitStack() as stack:
            for depth in range(1, 100):
                stack.enter_context(catforge.routine(f"R{depth}"))
    # The stack holds 50 levels, USER's among them: the 50th push fails.
    assert depth == 50
    assert raised.value.routine == "R49"
    (w,) = recorded(lambda: catforge.e1mes(6, 1, "Fine."))
    assert w.routine == "USER"


def test_a_wrong_pop_is_a_stop():
    with pytest.raises(catforge.StopError):
        with catforge.routine("A"):
            from catforge import _catforge

            _catforge.push("B")  # left on the stack: the pop of A does not match
    (w,) = recorded(lambda: catforge.e1mes(6, 1, "Fine."))
    assert w.routine == "USER"


# --- documentation -----------------------------------------------------------------


def test_help_and_the_stubs_name_every_name():
    page = pydoc.render_doc(catforge, renderer=pydoc.plaintext)
    stubs = ast.parse(
        (pathlib.Path(catforge.__file__).parent / "__init__.pyi").read_text())
    stubbed = {n.name for n in stubs.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    for name in catforge.__all__:
        assert getattr(catforge, name).__doc__, name
        assert name in page, name
        assert name in stubbed, name


def test_a_close_while_another_thread_reads(daf):
    f = catforge.MessageFile(daf)
    errors = []
    started = threading.Event()

    def read():
        started.set()
        try:
            while True:
                assert f[2].number == 2
        except ValueError as error:
            errors.append(error)

    reader = threading.Thread(target=read)
    reader.start()
    started.wait()
    f.close()
    reader.join()
    assert "closed" in str(errors[0])
