"""Bad input raises the right exception with the words the rarure program
prints (its option names written as the module's parameter names)."""

import re

import numpy as np
import pytest

import rarure
from conftest import FIXTURES, cli_error

SQUARE = str(FIXTURES / "square_16x12.png")


def cli_words(*args):
    """What the program says to these arguments, with "--name-x" as "name_x"."""
    return re.sub(r"--([a-z]+)-?([a-z]*)", lambda m: m[1] + ("_" + m[2] if m[2] else ""), cli_error(*args))


# (call, exception, the program's arguments that give the same words)
AS_THE_PROGRAM_SAYS = [
    (lambda: rarure.describe(SQUARE, size=0), ValueError, ["describe", SQUARE, "--size", "0"]),
    (lambda: rarure.describe(SQUARE, features=[30]), ValueError, ["describe", SQUARE, "--features", "30"]),
    (lambda: rarure.describe(SQUARE, mask=0), ValueError, ["describe", SQUARE, "--mask", "0"]),
    (lambda: rarure.describe(SQUARE, features=[1], mask=3), ValueError,
     ["describe", SQUARE, "--features", "1", "--mask", "3"]),
    (lambda: rarure.describe(SQUARE, scale=31), ValueError, ["describe", SQUARE, "--scale", "31"]),
    (lambda: rarure.tol_classes(SQUARE, epsilon=-1), ValueError, ["tolclasses", SQUARE, "--epsilon", "-1"]),
    (lambda: rarure.tol_classes(SQUARE, threads=0), ValueError, ["tolclasses", SQUARE, "--threads", "0"]),
    (lambda: rarure.tol_classes(SQUARE, draw=(1, 1, 0)), ValueError,
     ["tolclasses", SQUARE, "--draw", "1,1,0", "--out", "/tmp/unused.png"]),
    (lambda: rarure.tol_classes(SQUARE, draw=(16, 1, 1)), ValueError,
     ["tolclasses", SQUARE, "--draw", "16,1,1", "--out", "/tmp/unused.png"]),
    (lambda: rarure.eq_classes(SQUARE, highlight=(3, 12)), ValueError,
     ["eqclasses", SQUARE, "--highlight", "3,12", "--out", "/tmp/unused.png"]),
    (lambda: rarure.eq_classes(SQUARE, seed=-1), ValueError, ["eqclasses", SQUARE, "--seed", "-1"]),
    (lambda: rarure.cech(SQUARE, SQUARE, (0, 0, 3, 3), (5, 5, 2, 2)), ValueError,
     ["cech", SQUARE, SQUARE, "--roi-q", "0,0,3,3", "--roi-t", "5,5,2,2"]),
    (lambda: rarure.cech(SQUARE, SQUARE, (0, 0, 3, 12), (5, 5, 6, 6)), ValueError,
     ["cech", SQUARE, SQUARE, "--roi-q", "0,0,3,12", "--roi-t", "5,5,6,6"]),
    (lambda: rarure.cech(SQUARE, SQUARE, (0, 0, 3, 3), (5, 5, 6, 6), dilation=-1), ValueError,
     ["cech", SQUARE, SQUARE, "--roi-q", "0,0,3,3", "--roi-t", "5,5,6,6", "--dilation", "-1"]),
    (lambda: rarure.tol_classes(SQUARE, max_memory="lots"), ValueError,
     ["tolclasses", SQUARE, "--max-memory", "lots"]),
    (lambda: rarure.tol_classes(SQUARE, size=1, max_memory=16000), ValueError,
     ["tolclasses", SQUARE, "--size", "1", "--max-memory", "16000"]),
    (lambda: rarure.tol_classes(SQUARE, size=1, features=[0], epsilon=1, max_memory="16000"), MemoryError,
     ["tolclasses", SQUARE, "--size", "1", "--features", "0", "--epsilon", "1", "--max-memory", "16000"]),
    (lambda: rarure.describe("/nonexistent/image.png"), OSError, ["describe", "/nonexistent/image.png"]),
    (lambda: rarure.describe(str(FIXTURES / "not_an_image.png")), OSError,
     ["describe", str(FIXTURES / "not_an_image.png")]),
    (lambda: rarure.describe(str(FIXTURES)), OSError, ["describe", str(FIXTURES)]),
    (lambda: rarure.nearness(SQUARE, "/nonexistent/b.png"), OSError, ["nearness", SQUARE, "/nonexistent/b.png"]),
    (lambda: rarure.nsi(SQUARE, [SQUARE, str(FIXTURES / "colours_10x7.ppm")]), ValueError,
     ["nsi", SQUARE, SQUARE, str(FIXTURES / "colours_10x7.ppm")]),
    (lambda: rarure.query(SQUARE, "/nonexistent"), OSError, ["query", SQUARE, "/nonexistent", "--out-dir", "/tmp"]),
]


@pytest.mark.parametrize("call, exception, arguments", AS_THE_PROGRAM_SAYS,
                         ids=[" ".join(a for a in case[2] if not a.startswith("/")) for case in AS_THE_PROGRAM_SAYS])
def test_words_of_the_program(call, exception, arguments):
    with pytest.raises(exception) as raised:
        call()
    assert str(raised.value) == cli_words(*arguments)


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda: rarure.describe(np.zeros((4, 5, 3), np.float64)), TypeError,
         "image: an array of uint8 is wanted, not float64"),
        (lambda: rarure.describe(np.zeros((4, 5, 3), np.uint16)), TypeError,
         "image: an array of uint8 is wanted, not uint16"),
        (lambda: rarure.describe(np.zeros((4, 5, 2), np.uint8)), ValueError,
         "image: an array of shape H x W x 3, H x W or H x W x 4 is wanted, not (4, 5, 2)"),
        (lambda: rarure.describe(np.zeros((2, 4, 5, 3), np.uint8)), ValueError,
         "image: an array of shape H x W x 3, H x W or H x W x 4 is wanted, not (2, 4, 5, 3)"),
        (lambda: rarure.describe(np.zeros((0, 5, 3), np.uint8)), ValueError,
         "image: the array holds no pixel (shape (0, 5, 3))"),
        (lambda: rarure.describe([[1, 2], [3, 4]]), TypeError,
         "image: a file path or a numpy array is wanted, not list"),
        (lambda: rarure.nearness(SQUARE, np.zeros((3, 3), bool)), TypeError, "b: an array of uint8 is wanted, not bool"),
        (lambda: rarure.describe(SQUARE, size=2.5), TypeError, "size: an integer is wanted, not float"),
        (lambda: rarure.describe(SQUARE, features=7), TypeError,
         "features: a sequence of bit numbers or probe function names is wanted, not int"),
        (lambda: rarure.describe(SQUARE, features=["Average Gray"]), ValueError,
         "features: no probe function is called 'Average Gray'"),
        (lambda: rarure.describe(SQUARE, features=[]), ValueError,
         "features: No probe function is selected; select at least one"),
        (lambda: rarure.describe(SQUARE, mask=1 << 28), ValueError, "mask: not a mask of bits 0 to 27: 268435456"),
        (lambda: rarure.describe(SQUARE, normalise="yes"), TypeError, "normalise: True or False is wanted, not str"),
        (lambda: rarure.tol_classes(SQUARE, epsilon=float("nan")), ValueError,
         "epsilon: not a finite number of at least 0: nan"),
        (lambda: rarure.tol_classes(SQUARE, algorithm="flann"), ValueError,
         "algorithm: flann not in {linear, kdtree, kmeans, composite}"),
        (lambda: rarure.tol_classes(SQUARE, colour="red"), ValueError, "colour: red not in {white, black}"),
        (lambda: rarure.tol_classes(SQUARE, draw=(1, 2)), TypeError,
         "draw: a pixel and a class number (x, y, n) is wanted, not (1, 2)"),
        (lambda: rarure.describe(SQUARE, sizes=3), TypeError, "describe() got an unexpected keyword argument 'sizes'"),
        (lambda: rarure.describe(SQUARE, 3), TypeError, "describe() takes 1 positional argument but 2 were given"),
        (lambda: rarure.nearness(SQUARE), TypeError, "nearness() missing required argument 'b'"),
        (lambda: rarure.describe(SQUARE, log=3), TypeError, "log: a callable taking one message is wanted, not int"),
    ],
)
def test_bad_values(call, exception, message):
    with pytest.raises(exception) as raised:
        call()
    assert str(raised.value) == message


def test_image_over_the_limits_is_refused_before_it_is_copied():
    # 10^10 pixels that take no memory: every stride 0.
    huge = np.broadcast_to(np.uint8(0), (100000, 100000))
    with pytest.raises(ValueError, match=r"^image: The image is 100000 x 100000 pixels \(10000.0 megapixels\); "
                                         r"this program reads images of at most .* megapixels"):
        rarure.describe(huge)


def test_a_failed_call_leaves_the_module_usable():
    with pytest.raises(OSError):
        rarure.tol_classes("/nonexistent.png")
    assert len(rarure.tol_classes(SQUARE, size=4).classes) > 0
    # A budget asked for holds for its call only.
    with pytest.raises(MemoryError):
        rarure.tol_classes(SQUARE, size=1, features=[0], epsilon=1, max_memory=16000)
    assert rarure.tol_classes(SQUARE, size=1, features=[0], epsilon=1).objects == 192
