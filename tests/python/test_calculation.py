"""How a calculation runs: quiet unless asked, its log lines to a callable,
the interpreter free for other threads meanwhile, and Ctrl-C stopping it
through the engine's cancel with KeyboardInterrupt."""

import os
import signal
import threading

import numpy as np
import pytest

import rarure
from conftest import cli_json, scene


@pytest.fixture(scope="module")
def dense():
    """An image whose tolerance classes take seconds: 10,404 subimages, each
    tolerant of hundreds of others."""
    return dict(image=scene(512, 512, 3), size=5, features=[0, 1, 2, 3], epsilon=0.1, threads=2)


def test_quiet_unless_asked(scene_file, capfd):
    pixels, _ = scene_file
    rarure.tol_classes(pixels, size=4)
    assert capfd.readouterr() == ("", "")
    rarure.tol_classes(pixels, size=4, verbose=True)
    out, err = capfd.readouterr()
    assert out == "" and err.startswith("Creating objects from subimages ... \n") and err.endswith("Done.\n")
    lines = []
    rarure.tol_classes(pixels, size=4, log=lines.append)
    assert lines[0] == "Creating objects from subimages ... " and lines[-1] == "Done."
    assert capfd.readouterr() == ("", "")


def test_other_threads_run_while_it_works(dense):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)

    seen = {}

    def log(line):
        # Called on the calling thread while the engine works.
        seen[line.split(" ")[0]] = len(ticks)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        rarure.tol_classes(**dict(dense, epsilon=0.05), log=log)
    finally:
        stop.set()
        counter.join()
    assert seen["Done."] > seen["Constructing"]


def test_ctrl_c_cancels_and_leaves_the_module_usable(dense, scene_file):
    lines = []

    def log(line):
        lines.append(line)
        if line.startswith("Constructing tolerance classes"):
            # Ctrl-C a moment after the class search has started.
            threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()

    with pytest.raises(KeyboardInterrupt):
        rarure.tol_classes(**dense, log=log)
    # The engine stopped: it never logged the line of a completed run.
    assert "Constructing tolerance classes ... " in lines and "Done." not in lines

    _, path = scene_file
    expected = cli_json("tolclasses", path, "--size", "4", "--epsilon", "0.05")
    assert [c.tolist() for c in rarure.tol_classes(path, size=4, epsilon=0.05).classes] == expected["classes"]


def test_an_exception_of_the_log_callable_stops_the_calculation(dense):
    def log(line):
        if line.startswith("Constructing"):
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        rarure.tol_classes(**dense, log=log)


def test_no_calculation_from_inside_another(scene_file):
    pixels, _ = scene_file
    errors = []

    def log(line):
        try:
            rarure.describe(pixels)
        except RuntimeError as error:
            errors.append(str(error))

    rarure.eq_classes(pixels, size=8, log=log)
    assert errors and errors[0] == "a calculation cannot be started from the log callable of another"
