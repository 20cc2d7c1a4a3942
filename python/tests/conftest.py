"""Fixtures of the Python module's tests: a small catalogue compiled by the
build's own program, and the module's process settings put back after each test."""

import os
import shutil
import subprocess
import warnings

import pytest

import catforge
from catforge import _catforge

# Number 3 is left out: the compiler fills a gap with the message before it.
CATALOGUE = """message_number = 1
message = 'The order N = %(I1) is not positive.'

message_number = 2
message = 'Values %(I1) %(I2), real %(R1), double %(D1), text %(L1).'

message_number = 4
message = 'Padded.'
"""

GERMAN = """message_number = 1
message = 'Die Ordnung N = %(I1) ist nicht positiv.'
"""


def compile_catalogue(folder, text):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "messages.gls").write_text(text)
    subprocess.run(
        [os.environ["CATFORGE_PROGRAM"]],
        cwd=folder,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        check=True,
    )
    return folder / "messages.daf"


@pytest.fixture(scope="session")
def daf(tmp_path_factory):
    """messages.daf of CATALOGUE, with a German translation in de/."""
    folder = tmp_path_factory.mktemp("catalogue")
    path = compile_catalogue(folder, CATALOGUE)
    compile_catalogue(folder / "de", GERMAN)
    return path


@pytest.fixture
def scratch_daf(daf, tmp_path):
    copy = tmp_path / "messages.daf"
    shutil.copy(daf, copy)
    return copy


@pytest.fixture(autouse=True)
def module_settings(daf):
    """Every test starts with the catalogue's file, warnings on and always shown."""
    catforge.set_message_file(daf)
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        yield
    catforge.print_messages(False)
    catforge.set_language(None)
    _catforge.take()
