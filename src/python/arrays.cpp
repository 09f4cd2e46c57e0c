/*
 * Carries images and classes across the Python boundary in both directions. An incoming argument
 * becomes either a stored path, whose file is read on demand, or an RGB copy of a numpy array made
 * in the constructor, while the interpreter lock is held. From then on an empty path marks an
 * array, and a loaded flag tells whether the pixels are present, so loading, taking and releasing
 * have to keep the two in step. Outgoing vectors are moved into arrays that own them, except that
 * RGB and alpha must first be interleaved.
 */
#include "python/arrays.h"

#include <cstring>

#include "core/image/image_files.h"
#include "core/util/run_limits.h"
#include "python/errors.h"

namespace rarure::python {

namespace {

std::string TypeName(const py::handle& object)
{
    return py::str(py::type::handle_of(object).attr("__name__"));
}

std::string ShapeText(const py::array& array)
{
    return py::str(array.attr("shape"));
}

// The pixels of a checked uint8 array of `channels` (1, 3 or 4) per pixel,
// any strides (negative ones too), as RGB bytes.
std::vector<std::uint8_t> RgbOf(const py::array& array, int height, int width, int channels)
{
    // The cast comes first so that the product is computed in size_t, not in int.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const auto* data = static_cast<const std::uint8_t*>(array.data());
    const py::ssize_t rowStride = array.strides(0);
    const py::ssize_t columnStride = array.strides(1);
    // A stride of 0 makes the three reads below hit the same byte, so a grey value of 7 becomes 7,
    // 7, 7. With four channels the loop stops at offset 2 and the alpha is never read.
    const py::ssize_t channelStride = channels == 1 ? 0 : array.strides(2);
    // One copy is right only when the bytes are already packed as RGB: at width 640 the rows must
    // lie exactly 1920 bytes apart. Slices, flipped arrays and swapped axes go through the loop.
    if (channels == 3 && columnStride == 3 && channelStride == 1 && rowStride == 3 * width) {
        std::memcpy(rgb.data(), data, rgb.size());
        return rgb;
    }
    std::uint8_t* out = rgb.data();
    for (int r = 0; r < height; ++r) {
        // The data pointer is at element [0, 0], so a negative stride walks back from it: in a
        // packed RGB image of width 10 flipped vertically, row 2 starts 60 bytes before it.
        const std::uint8_t* row = data + r * rowStride;
        for (int c = 0; c < width; ++c) {
            const std::uint8_t* pixel = row + c * columnStride;
            out[0] = pixel[0];
            out[1] = pixel[channelStride];
            out[2] = pixel[2 * channelStride];
            out += 3;
        }
    }
    return rgb;
}

} // namespace

bool IsPath(const py::handle& object)
{
    return py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object) ||
           py::hasattr(object, "__fspath__");
}

std::string PathArgument(const py::handle& object, const char* name)
{
    if (!IsPath(object))
        throw KindError(std::string(name) + ": a file path is wanted, not " + TypeName(object));
    // os.fsencode leaves bytes as they are, encodes str with the file system's encoding and asks
    // other objects for their __fspath__.
    const py::object path = py::module_::import("os").attr("fsencode")(object);
    return path.cast<std::string>();
}

ImageArgument::ImageArgument(const py::handle& object, const char* name) : name_(name)
{
    if (IsPath(object)) {
        path_ = PathArgument(object, name);
        // Refused here because an empty path_ would make the argument pass for an array everywhere
        // else.
        if (path_.empty())
            throw FileError(std::string("cannot read image \"\": ") + "The path is empty");
        return;
    }
    if (!py::isinstance<py::array>(object))
        throw KindError(std::string(name) + ": a file path or a numpy array is wanted, not " + TypeName(object));
    const auto array = py::reinterpret_borrow<py::array>(object);
    const py::dtype dtype = array.dtype();
    // Bool and int8 arrays also have one byte per item, so the kind is tested as well as the size.
    if (dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw KindError(std::string(name) + ": an array of uint8 is wanted, not " +
                        std::string(py::str(static_cast<const py::handle&>(dtype))));
    const py::ssize_t dims = array.ndim();
    const bool layout = dims == 2 || (dims == 3 && (array.shape(2) == 3 || array.shape(2) == 4));
    if (!layout)
        throw ParameterError(std::string(name) + ": an array of shape H x W x 3, H x W or H x W x 4 is wanted, not " +
                             ShapeText(array));
    if (array.shape(0) < 1 || array.shape(1) < 1)
        throw ParameterError(std::string(name) + ": the array holds no pixel (shape " + ShapeText(array) + ")");
    // Judged on the 64-bit shape, before the sizes are narrowed to int and the RGB buffer is
    // allocated. The width is shape(1), the height shape(0).
    const std::string tooLarge =
        ImageSizeRefusal(static_cast<std::uint64_t>(array.shape(1)), static_cast<std::uint64_t>(array.shape(0)),
                         ProgramImageLimits());
    if (!tooLarge.empty())
        throw ParameterError(std::string(name) + ": " + tooLarge);
    const int height = static_cast<int>(array.shape(0));
    const int width = static_cast<int>(array.shape(1));
    image_ = Image(width, height, RgbOf(array, height, width, dims == 2 ? 1 : static_cast<int>(array.shape(2))));
    loaded_ = true;
}

Status ImageArgument::Read(Image& image)
{
    // A file goes straight into the caller's image, leaving image_ and loaded_ untouched, and a
    // failure comes back as a Status instead of an exception. An array is copied, so it can be
    // read again.
    if (IsFile())
        return ReadImageFile(path_, image);
    image = Load();
    return Status();
}

const Image& ImageArgument::Load()
{
    if (loaded_)
        return image_;
    // When the read fails loaded_ stays false, so a later Load tries the file again.
    if (const Status read = ReadImageFile(path_, image_); !read)
        throw FileError("cannot read image \"" + path_ + "\": " + read.Reason());
    loaded_ = true;
    return image_;
}

Image ImageArgument::Take()
{
    // Loading first covers a file not read yet. Afterwards a file can be loaded again from its
    // path, but an array has nothing to come back from, so this must be its last use.
    Load();
    loaded_ = false;
    return std::move(image_);
}

void ImageArgument::Release()
{
    if (IsFile()) {
        image_ = Image();
        loaded_ = false;
    }
}

py::object ImageArgument::PathObject() const
{
    if (path_.empty())
        return py::none();
    return py::module_::import("os").attr("fsdecode")(py::bytes(path_));
}

std::string ImageArgument::Label() const
{
    return path_.empty() ? name_ : "\"" + path_ + "\"";
}

py::object ImageToArray(Image image, bool withAlpha)
{
    if (!image.IsValid())
        return py::none();
    const py::ssize_t height = image.Height();
    const py::ssize_t width = image.Width();
    // Pixel i takes bytes 4i to 4i + 3: for pixel 2, RGB bytes 6 to 8 land at 8 to 10 and its
    // alpha at 11.
    if (withAlpha && image.HasAlpha()) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(height * width) * 4);
        const std::uint8_t* rgb = image.Rgb();
        const std::uint8_t* alpha = image.Alpha();
        for (std::size_t i = 0; i < image.PixelCount(); ++i) {
            std::memcpy(&rgba[4 * i], &rgb[3 * i], 3);
            rgba[4 * i + 3] = alpha[i];
        }
        return OwningArray(std::move(rgba), {height, width, 4});
    }
    return OwningArray(image.ReleaseRgb(), {height, width, 3});
}

ClassArrays ClassArraysOf(FlatClasses&& flat)
{
    // The offsets hold one entry more than there are classes, so they must never be empty; a lone
    // 0 means no classes. Both sizes are taken before the vectors are moved away.
    const auto count = static_cast<py::ssize_t>(flat.offsets.size() - 1);
    const auto total = static_cast<py::ssize_t>(flat.members.size());
    const auto members = OwningArray(std::move(flat.members), {total});
    const auto offsets = OwningArray(std::move(flat.offsets), {count + 1});
    ClassArrays arrays{members, offsets, py::list(count)};
    // Views of the members: the classes share their buffer.
    const std::int32_t* first = members.data();
    const std::int64_t* begin = offsets.data();
    for (py::ssize_t i = 0; i < count; ++i) {
        // With offsets 0, 2, 5, class 1 is the 3 values from first + 2. Passing members as the
        // base makes each view hold a reference to it, so the buffer outlives the other arrays if
        // a view is kept.
        py::array_t<std::int32_t> view({static_cast<py::ssize_t>(begin[i + 1] - begin[i])},
                                       {static_cast<py::ssize_t>(sizeof(std::int32_t))}, first + begin[i], members);
        // The macro steals the reference, hence release(), and drops no old item, which is right
        // only because the new list's slots are still null.
        PyList_SET_ITEM(arrays.list.ptr(), i, view.release().ptr());
    }
    return arrays;
}

}  // namespace rarure::python
