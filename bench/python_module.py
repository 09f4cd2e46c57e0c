#!/usr/bin/python3
"""Times the Python module against the way Python reached the engines before
it: running `rarure` and parsing its JSON.

    PYTHONPATH=BUILD/src/python python3 bench/python_module.py BUILD [--repeat N]

Workloads, on the images `BUILD/bench/write_bench_images` writes (made here
when missing):
  - describe of the 1024 x 768 photograph-like image from an array, size 20,
    all 28 probe functions: the module given the array, against the program
    given the PNG file (and against writing the array as a PNG first, which
    the program needs when the image is an array);
  - tol_classes on the dense case, the 512 x 512 portrait-like image at size
    5 with features 0 to 3 and epsilon 0.1 and 0.4 (two search threads): the
    module given the array, against the program given the file.
Both sides' results are compared, so the figures are for the same numbers.
Prints the best and the median elapsed time of N runs of each (default 5), the
median processor time (the program's with the parsing's) and the JSON's size."""

import argparse
import json
import resource
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import rarure


def processor_seconds():
    """Processor time of this process and its ended children, user and system."""
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def timed(function, repeat):
    """The result of the last call, and the elapsed and the processor seconds of every call."""
    seconds = []
    result = None
    for _ in range(repeat):
        result = None
        start, start_processor = time.perf_counter(), processor_seconds()
        result = function()
        seconds.append((time.perf_counter() - start, processor_seconds() - start_processor))
    return result, seconds


def cli(program, *args):
    """Runs the program and parses the JSON it prints, as a user's script would."""
    done = subprocess.run([program, *map(str, args)], capture_output=True, check=True)
    return json.loads(done.stdout), len(done.stdout)


def median(seconds):
    return statistics.median(elapsed for elapsed, _ in seconds)


def report(name, seconds, extra=""):
    elapsed = [e for e, _ in seconds]
    processor = [p for _, p in seconds]
    print(f"  {name:42s} best {min(elapsed):7.3f} s, median {statistics.median(elapsed):7.3f} s, "
          f"processor {statistics.median(processor):7.3f} s{extra}")


def bench_describe(program, photograph, repeat):
    pixels = rarure.read_image(photograph)
    print(f"describe, 1024 x 768 from an array, size 20, all 28 probe functions ({repeat} runs)")
    module, module_seconds = timed(lambda: rarure.describe(pixels), repeat)
    report("module, from the array", module_seconds)
    (expected, size), cli_seconds = timed(lambda: cli(program, "describe", photograph), repeat)
    report("rarure + json.loads, from the PNG file", cli_seconds, f" ({size / 1e6:.1f} MB of JSON)")
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "array.png")

        def from_array():
            from skimage import io
            io.imsave(path, pixels, check_contrast=False)
            return cli(program, "describe", path)

        _, array_seconds = timed(from_array, repeat)
    report("array saved as PNG + rarure + json.loads", array_seconds)
    assert np.array_equal(module.values, np.array(expected["descriptions"], dtype=np.float32))
    print(f"  same values; rarure + JSON takes {median(cli_seconds) / median(module_seconds):.1f}"
          " times as long as the module (medians)")


def bench_tol_classes(program, portrait, epsilon, repeat):
    pixels = rarure.read_image(portrait)
    options = dict(size=5, features=[0, 1, 2, 3], epsilon=epsilon, threads=2)
    print(f"tol_classes, 512 x 512 portrait, size 5, features 0-3, epsilon {epsilon}, 2 threads ({repeat} runs)")
    module, module_seconds = timed(lambda: rarure.tol_classes(pixels, **options), repeat)
    report("module, from the array", module_seconds,
           f" ({len(module)} classes, {module.members.size} members)")
    (expected, size), cli_seconds = timed(
        lambda: cli(program, "tolclasses", portrait, "--size", 5, "--features", "0,1,2,3", "--epsilon", epsilon,
                    "--threads", 2), repeat)
    report("rarure + json.loads, from the PNG file", cli_seconds,
           f" ({size / 1e6:.1f} MB of JSON)")
    assert len(module.classes) == len(expected["classes"])
    assert all(np.array_equal(c, e) for c, e in zip(module.classes, expected["classes"]))
    print(f"  same classes; rarure + JSON takes {median(cli_seconds) / median(module_seconds):.1f}"
          " times as long as the module (medians)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the build directory")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    program = args.build / "src" / "cli" / "rarure"
    images = args.build / "bench" / "images"
    if not (images / "portrait.png").exists():
        images.mkdir(parents=True, exist_ok=True)
        subprocess.run([args.build / "bench" / "write_bench_images", images], check=True)
    print(f"module {rarure.__file__}\nprogram {program}\n")
    bench_describe(program, str(images / "photograph.png"), args.repeat)
    print()
    for epsilon in (0.1, 0.4):
        bench_tol_classes(program, str(images / "portrait.png"), epsilon, args.repeat)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
