"""The module gives exactly the numbers and images the rarure program gives,
on the same files with the same parameters."""

import numpy as np
import pytest

import rarure
from conftest import FIXTURES, cli_json, cli_json_lines, write_pnm


def class_lists(classes):
    return [c.tolist() for c in classes]


@pytest.mark.parametrize(
    "options, kwargs",
    [
        ([], {}),
        (["--size", "5"], dict(size=5)),
        (["--size", "7", "--features", "0,9,16,20", "--normalise"], dict(size=7, features=[0, 9, 16, 20], normalise=True)),
        (["--size", "6", "--mask", "F0E00", "--scale", "2", "--threshold", "40"],
         dict(size=6, mask=0xF0E00, scale=2, threshold=40)),
    ],
)
def test_describe(scene_file, options, kwargs):
    _, path = scene_file
    expected = cli_json("describe", path, *options)
    got = rarure.describe(path, **kwargs)
    assert got.values.dtype == np.float32 and got.bounds.dtype == np.int32
    np.testing.assert_array_equal(got.values, np.array(expected["descriptions"], dtype=np.float32))
    np.testing.assert_array_equal(got.bounds, np.array(expected["bounds"]))
    assert got.names == expected["names"]
    assert got.features == expected["features"]
    assert (got.width, got.height, got.size, got.columns, got.rows, got.normalised) == (
        expected["width"], expected["height"], expected["size"], expected["columns"], expected["rows"],
        expected["normalised"])


def test_eq_classes_and_their_images(scene_file, tmp_path):
    _, path = scene_file
    quotient, out = tmp_path / "quotient.png", tmp_path / "highlight.png"
    expected = cli_json("eqclasses", path, "--size", "4", "--features", "0,1,2,3", "--seed", "5",
                        "--quotient", quotient, "--highlight", "3,2", "--out", out)
    got = rarure.eq_classes(path, size=4, features=[0, 1, 2, 3], seed=5, highlight=(3, 2))
    assert got.objects == expected["objects"]
    assert class_lists(got.classes) == expected["classes"]
    np.testing.assert_array_equal(got.quotient, rarure.read_image(quotient))
    np.testing.assert_array_equal(got.highlighted, rarure.read_image(out))


@pytest.mark.parametrize(
    "options, kwargs",
    [
        (["--size", "4", "--features", "0,1,2,3", "--epsilon", "0.05"], dict(size=4, features=[0, 1, 2, 3], epsilon=0.05)),
        (["--size", "6", "--epsilon", "0.1", "--algorithm", "kdtree", "--trees", "1", "--threads", "2"],
         dict(size=6, epsilon=0.1, algorithm="kdtree", trees=1, threads=2)),
        (["--size", "5", "--features", "7,12,17", "--epsilon", "0.02", "--autotune"],
         dict(size=5, features=[7, 12, 17], epsilon=0.02, autotune=True)),
        (["--size", "4", "--features", "0", "--epsilon", "0"], dict(size=4, features=[0], epsilon=0)),
    ],
)
def test_tol_classes(scene_file, options, kwargs):
    _, path = scene_file
    expected = cli_json("tolclasses", path, *options)
    got = rarure.tol_classes(path, **kwargs)
    assert got.objects == expected["objects"]
    assert class_lists(got.classes) == expected["classes"]
    # The flat form holds the same classes.
    assert got.offsets[-1] == got.members.size and len(got.offsets) == len(got) + 1
    assert [got.members[a:b].tolist() for a, b in zip(got.offsets[:-1], got.offsets[1:])] == expected["classes"]


def test_tol_classes_drawn_class(scene_file, tmp_path):
    _, path = scene_file
    out = tmp_path / "drawn.png"
    cli_json("tolclasses", path, "--size", "4", "--epsilon", "0.05", "--draw", "10,9,2", "--colour", "black",
             "--out", out)
    got = rarure.tol_classes(path, size=4, epsilon=0.05, draw=(10, 9, 2), colour="black")
    np.testing.assert_array_equal(got.drawn, rarure.read_image(out))


def test_nearness(scene_file, second_scene_file):
    (_, a), (_, b) = scene_file, second_scene_file
    expected = cli_json("nearness", a, b, "--size", "6", "--features", "0,7,12,17", "--epsilon", "0.08")
    got = rarure.nearness(a, b, size=6, features=[0, 7, 12, 17], epsilon=0.08)
    for key in ("tNM", "tHD", "tHM", "objects_a", "objects_b"):
        assert got[key] == expected[key], key
    assert class_lists(got["classes"]) == expected["classes"]


def test_query(scene_file, second_scene_file, tmp_path):
    (pixels, a), (second, _) = scene_file, second_scene_file
    directory = tmp_path / "images"
    directory.mkdir()
    write_pnm(directory / "b_second.ppm", second)
    write_pnm(directory / "a_flipped.ppm", pixels[:, ::-1])
    write_pnm(directory / "c_same.ppm", pixels)
    (directory / "d_broken.png").write_bytes(b"not an image")
    options = ["--size", "8", "--features", "0,1,2,3", "--epsilon", "0.05"]
    expected = cli_json("query", a, directory, *options, "--out-dir", tmp_path / "values")
    got = rarure.query(a, str(directory), size=8, features=[0, 1, 2, 3], epsilon=0.05)
    assert got == {key: expected[key] for key in ("query", "directory", "images", "ranking", "skipped")}
    # A list and a dict of images give the same measures under their own names.
    listed = rarure.query(pixels, [str(directory / "b_second.ppm"), pixels[:, ::-1]], size=8,
                          features=[0, 1, 2, 3], epsilon=0.05)
    named = {image["name"]: image for image in expected["images"]}
    assert listed["images"][0] == named["b_second.ppm"] | {"name": str(directory / "b_second.ppm")}
    assert listed["images"][1] == named["a_flipped.ppm"] | {"name": "[1]"}
    by_name = rarure.query(pixels, {"same": pixels}, size=8, features=[0, 1, 2, 3], epsilon=0.05)
    assert by_name["images"] == [named["c_same.ppm"] | {"name": "same"}]


@pytest.fixture
def segmentations(scene_file, tmp_path):
    pixels, _ = scene_file
    paths = []
    for top, left, bottom, right in [(0, 0, 32, 40), (10, 20, 48, 64)]:
        segment = np.zeros(pixels.shape[:2], np.uint8)
        segment[top:bottom, left:right] = 255
        paths.append(write_pnm(tmp_path / f"segment_{len(paths) + 1}.pgm", segment))
    return paths


def test_nsi(scene_file, segmentations, tmp_path):
    _, path = scene_file
    view = tmp_path / "view.png"
    expected = cli_json_lines("nsi", path, *segmentations, "--size", "4", "--features", "0,4,5,6", "--dilate",
                              "--seed", "2", "--segment-view", view, "--quotient", tmp_path / "quotient.png")
    got = rarure.nsi(path, segmentations, size=4, features=[0, 4, 5, 6], dilate=True, seed=2, segment_view=True,
                     quotient=True)
    assert [{k: v for k, v in g.items() if k not in ("segment_view", "quotient")} for g in got] == expected
    for i, result in enumerate(got, start=1):
        np.testing.assert_array_equal(result["segment_view"], rarure.read_image(tmp_path / f"view_{i}.png"))
        np.testing.assert_array_equal(result["quotient"], rarure.read_image(tmp_path / "quotient.png"))
    # One segmentation alone gives one result.
    assert rarure.nsi(path, segmentations[1], size=4, features=[0, 4, 5, 6], dilate=True) == expected[1]


def test_cech(scene_file, second_scene_file, tmp_path):
    (_, a), (_, b) = scene_file, second_scene_file
    options = ["--roi-q", "8,8,23,23", "--roi-t", "20,12,31,27", "--size", "4", "--features", "0,7,12",
               "--epsilon", "0.3", "--dilation", "3", "--iterations", "4", "--seed", "9"]
    expected = cli_json("cech", a, b, *options, "--out-dir", tmp_path)
    got = rarure.cech(a, b, (8, 8, 23, 23), (20, 12, 31, 27), size=4, features=[0, 7, 12], epsilon=0.3, dilation=3,
                      iterations=4, seed=9, images=True)
    steps = got.pop("iterations")
    assert [{k: v for k, v in s.items() if not k.startswith("marked_")} for s in steps] == expected.pop("iterations")
    assert got == expected
    # The marked images the program writes for every step.
    for step in steps:
        i = step["iteration"]
        np.testing.assert_array_equal(step["marked_query"], rarure.read_image(tmp_path / f"ROIq_i{i}.bmp"))
        np.testing.assert_array_equal(step["marked_test"], rarure.read_image(tmp_path / f"ROIt_i{i}.bmp"))
    weak = rarure.cech(a, b, (8, 8, 23, 23), (20, 12, 31, 27), size=4, features=[0, 7, 12], epsilon=0.3,
                       iterations=2, weak=True)
    assert weak == cli_json("cech", a, b, *options[:-6], "--iterations", "2", "--weak")


def test_fixture_files(tmp_path):
    """The program's own fixtures, a PNG and a PPM (read through the imaging library)."""
    for name in ("square_16x12.png", "colours_10x7.ppm"):
        path = str(FIXTURES / name)
        expected = cli_json("describe", path, "--size", "3")
        np.testing.assert_array_equal(rarure.describe(path, size=3).values,
                                      np.array(expected["descriptions"], dtype=np.float32))
