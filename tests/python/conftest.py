"""What the module's tests share: the rarure program of the same build, run as
a user runs it, the fixture images, and small generated images written as
files the program reads."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

CLI = os.environ.get("RARURE_CLI", "rarure")
FIXTURES = Path(os.environ.get("RARURE_FIXTURES", Path(__file__).resolve().parent.parent / "fixtures"))


def run_cli(*args):
    """Runs `rarure ARGS` and returns (status, stdout, stderr)."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def cli_json(*args):
    """The JSON document of a successful run."""
    status, out, err = run_cli(*args)
    assert status == 0, err
    return json.loads(out)


def cli_json_lines(*args):
    status, out, err = run_cli(*args)
    assert status == 0, err
    return [json.loads(line) for line in out.splitlines()]


def cli_error(*args):
    """The message of a failed run (its last line, after the calculation's log
    lines), without the "rarure COMMAND: " before it."""
    status, out, err = run_cli(*args)
    assert status != 0 and out == ""
    line = err.strip().splitlines()[-1]
    assert line.startswith("rarure"), err
    return line.split(": ", 1)[1]


def write_pnm(path, pixels):
    """Writes an H x W x 3 (PPM) or H x W (PGM) uint8 array as a binary PNM file."""
    pixels = np.ascontiguousarray(pixels, dtype=np.uint8)
    kind = b"P6" if pixels.ndim == 3 else b"P5"
    height, width = pixels.shape[:2]
    Path(path).write_bytes(kind + b"\n%d %d\n255\n" % (width, height) + pixels.tobytes())
    return str(path)


def scene(height=48, width=64, seed=1):
    """A photograph-like image: smooth gradients and soft blobs with mild noise, so
    that subimages have equal, near and distant descriptions."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    image = np.empty((height, width, 3))
    image[..., 0] = 120 + 80 * np.sin(x / 11.0) * np.cos(y / 13.0)
    image[..., 1] = 90 + 60 * np.cos((x + y) / 17.0)
    image[..., 2] = 60 + 0.9 * x + 0.7 * y
    for _ in range(5):
        cy, cx, r = rng.uniform(0, height), rng.uniform(0, width), rng.uniform(4, 12)
        blob = np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * r * r))
        image += blob[..., None] * rng.uniform(-90, 90, 3)
    image += rng.normal(0, 3, image.shape)
    # Flat patches: equal descriptions for the equivalence classes.
    image[0:16, 0:24] = (200, 40, 40)
    image[32:48, 40:64] = (30, 160, 90)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


@pytest.fixture(scope="session")
def scene_file(tmp_path_factory):
    """The scene as an array and as a PPM file."""
    pixels = scene()
    return pixels, write_pnm(tmp_path_factory.mktemp("scene") / "scene.ppm", pixels)


@pytest.fixture(scope="session")
def second_scene_file(tmp_path_factory):
    """Another photograph of the same kind."""
    pixels = scene(seed=7)
    return pixels, write_pnm(tmp_path_factory.mktemp("scene") / "second.ppm", pixels)
