"""Images given as arrays: every accepted layout gives what the same image
read from a file gives, and the results' arrays own their memory."""

import gc

import numpy as np
import pytest

import rarure
from conftest import write_pnm

# Subimages of 4 pixels with all 28 probe functions: every pixel and channel counts.
SIZE = 4


def layouts(pixels):
    """The same RGB image in every layout the module takes."""
    height, width, _ = pixels.shape
    padded = np.zeros((2 * height + 1, 3 * width + 2, 5), np.uint8)
    padded[1::2, 2::3, 1:4] = pixels
    flipped = np.ascontiguousarray(pixels[::-1, ::-1])
    rgba = np.dstack([pixels, np.arange(height * width, dtype=np.uint8).reshape(height, width)])
    return {
        "C order": np.ascontiguousarray(pixels),
        "Fortran order": np.asfortranarray(pixels),
        "strided view": padded[1::2, 2::3, 1:4],
        "negative strides": flipped[::-1, ::-1],
        "channels first, moved": np.moveaxis(np.ascontiguousarray(np.moveaxis(pixels, 2, 0)), 0, 2),
        "RGBA, alpha ignored": rgba,
        "RGBA, strided": np.asfortranarray(rgba)[:, :, :],
        "read-only": np.frombuffer(pixels.tobytes(), np.uint8).reshape(pixels.shape),
    }


def test_every_rgb_layout_equals_the_file(scene_file):
    pixels, path = scene_file
    np.testing.assert_array_equal(rarure.read_image(path), pixels)
    expected = rarure.describe(path, size=SIZE).values
    for name, array in layouts(pixels).items():
        np.testing.assert_array_equal(rarure.describe(array, size=SIZE).values, expected, err_msg=name)


def test_grey_arrays_equal_the_grey_file(scene_file, tmp_path):
    pixels, _ = scene_file
    grey = np.ascontiguousarray(pixels[..., 1])
    path = write_pnm(tmp_path / "grey.pgm", grey)
    expected = rarure.describe(path, size=SIZE)
    for array in (grey, pixels[..., 1], np.asfortranarray(grey), np.dstack([grey] * 3)):
        np.testing.assert_array_equal(rarure.describe(array, size=SIZE).values, expected.values)
    # The classes too, through an engine.
    classes = rarure.eq_classes(path, size=SIZE, features=[0, 7]).classes
    assert [c.tolist() for c in rarure.eq_classes(pixels[..., 1], size=SIZE, features=[0, 7]).classes] == \
        [c.tolist() for c in classes]


def test_pairs_and_runs_take_arrays(scene_file, second_scene_file):
    (a_pixels, a), (b_pixels, b) = scene_file, second_scene_file
    options = dict(size=6, features=[0, 7, 12, 17], epsilon=0.08)
    from_files = rarure.nearness(a, b, **options)
    from_arrays = rarure.nearness(np.asfortranarray(a_pixels), b_pixels[:, :, ::-1][:, :, ::-1], **options)
    assert {k: v for k, v in from_arrays.items() if k != "classes"} == \
        {k: v for k, v in from_files.items() if k != "classes"}
    roi = dict(roi_q=(8, 8, 23, 23), roi_t=(20, 12, 31, 27), size=4, iterations=2)
    assert {k: v for k, v in rarure.cech(a_pixels, b_pixels, **roi).items() if k not in ("query", "test")} == \
        {k: v for k, v in rarure.cech(a, b, **roi).items() if k not in ("query", "test")}


def test_results_own_their_memory(scene_file):
    pixels, _ = scene_file
    values = rarure.describe(pixels, size=SIZE).values
    classes = rarure.tol_classes(pixels, size=SIZE, epsilon=0.05).classes
    quotient = rarure.eq_classes(pixels, size=SIZE).quotient
    gc.collect()
    # Still readable once the results that made them are gone, and writable.
    assert values.shape == (12 * 16, 28) and values.flags.c_contiguous and values.flags.writeable
    assert sorted(int(m) for c in classes for m in c)[0] == 0
    assert quotient.shape == pixels.shape and quotient.dtype == np.uint8
    # The classes are views of one buffer of members.
    assert all(c.base is classes[0].base for c in classes)
