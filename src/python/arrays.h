#pragma once

// Between Python and the core's values: image arguments (a file path or a
// numpy array) into Images, and the core's vectors, images and classes into
// numpy arrays that own them, without a copy where the vector can be handed over.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/image/image.h"
#include "core/util/status.h"

namespace rarure::python {

namespace py = pybind11;

// An image given to a function: a file, read by the program's one reader
// when the calculation starts, or a numpy array copied at once.
class ImageArgument {
public:
    // Takes a path (str, bytes or os.PathLike) or a uint8 array of shape
    // H x W x 3, H x W (grey) or H x W x 4 (alpha ignored), any strides.
    // Throws KindError for another kind of object or dtype and ParameterError
    // for another shape or an image over the program's limits, naming what
    // was given and `name`, the parameter. GIL held.
    ImageArgument(const py::handle& object, const char* name);

    // The image: the array's, or the file's read now. Throws FileError
    // "cannot read image \"PATH\": REASON" as the command-line program says
    // it. Any thread.
    const Image& Load();
    // The image, handed over for a calculation that needs it only once:
    // the argument keeps no pixels afterwards. Any thread.
    Image Take();
    // The image as a run reads one of its items: a file by the program's
    // reader (refused with the reason, as the command line reports it), an
    // array as given. Any thread.
    Status Read(Image& image);
    // Forgets the pixels of a file, to be read again by the next Load; an
    // array's stay.
    void Release();

    bool IsFile() const { return !path_.empty(); }
    // The path as given; empty for an array.
    const std::string& Path() const { return path_; }
    // The path for a file, None for an array. GIL held.
    py::object PathObject() const;
    // How messages name it: "\"PATH\"" for a file, the parameter for an array.
    std::string Label() const;

private:
    std::string name_;
    std::string path_;
    Image image_;
    bool loaded_ = false;
};

// A path argument (str, bytes or os.PathLike) as the bytes the system takes;
// KindError naming `name` for anything else. GIL held.
std::string PathArgument(const py::handle& object, const char* name);
// Whether `object` is a path (str, bytes or os.PathLike).
bool IsPath(const py::handle& object);

// A C-ordered array of `shape` that owns `values` (moved into the array's
// base object, never copied). GIL held.
template <typename T>
py::array_t<T> OwningArray(std::vector<T>&& values, std::vector<py::ssize_t> shape)
{
    if (values.empty())
        return py::array_t<T>(shape);
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, owned->data(), base);
}

// The image as an H x W x 3 uint8 array that owns its RGB bytes (H x W x 4
// with the alpha when `withAlpha` and the image has one); None for an invalid image.
py::object ImageToArray(Image image, bool withAlpha = false);

// Classes of object indices as Python gets them: `members`, every class's
// indices one after another (int32), `offsets`, where each class begins in
// it and, last, the total (int64, one more than there are classes), and
// `list`, the classes in their order as int32 arrays that are views of `members`.
struct ClassArrays {
    py::array members;
    py::array offsets;
    py::list list;
};

// Flattens classes held as any range of ranges of int (vectors, ClassViews). Any thread.
struct FlatClasses {
    std::vector<std::int32_t> members;
    std::vector<std::int64_t> offsets{0};

    template <typename Classes>
    static FlatClasses Of(const Classes& classes)
    {
        FlatClasses flat;
        std::size_t total = 0;
        for (const auto& c : classes)
            total += c.size();
        flat.members.reserve(total);
        flat.offsets.reserve(classes.size() + 1);
        for (const auto& c : classes) {
            flat.members.insert(flat.members.end(), c.begin(), c.end());
            flat.offsets.push_back(static_cast<std::int64_t>(flat.members.size()));
        }
        return flat;
    }
};

// The arrays and the list of views of flattened classes. GIL held.
ClassArrays ClassArraysOf(FlatClasses&& flat);

}  // namespace rarure::python
