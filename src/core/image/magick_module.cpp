// The imaging-library module: everything the program asks of the library,
// behind the table of functions magick_module.h describes. Built as a module
// of its own and loaded by magick_image.cpp when first needed.

#include "core/image/magick_module.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include <Magick++.h>

namespace rarure {
namespace {

using MagickCore::ExceptionInfo;

// Set once by Initialise.
MagickModuleLimits gLimits;

// Lists longer than this are refused; the program reads one image of a file.
constexpr std::uint64_t kListLength = 4096;

void QuietHandler(const MagickCore::ExceptionType, const char*, const char*) {}

// The library takes the host's policy file values as upper bounds of any
// limit set in a program; a policy file found first on its configuration
// path takes precedence over the host's. This one is offered, holding the
// program's own limits, while the library initialises (it reads policies
// then, once) and removed again afterwards, with the path as it was.
class ProgramPolicy {
public:
    ProgramPolicy(const MagickModuleLimits& limits)
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "rarure-policy-XXXXXX").string();
        if (error || !mkdtemp(pattern.data()))
            return;
        directory_ = pattern;
        std::ofstream file(directory_ / "policy.xml");
        file << "<policymap>\n";
        Resource(file, "width", limits.width);
        Resource(file, "height", limits.height);
        // The library's versions count the area in pixels or in bytes; the
        // memory budget bounds either, and the program's own check of the
        // pixel count comes first.
        Resource(file, "area", limits.memory);
        Resource(file, "memory", limits.memory);
        Resource(file, "map", limits.memory);
        Resource(file, "disk", limits.memory);
        Resource(file, "list-length", kListLength);
        file << "</policymap>\n";
        file.close();
        if (const char* previous = std::getenv("MAGICK_CONFIGURE_PATH"))
            previous_ = previous;
        const std::string path = directory_.string() + (previous_ ? ":" + *previous_ : std::string());
        setenv("MAGICK_CONFIGURE_PATH", path.c_str(), 1);
    }

    ~ProgramPolicy()
    {
        if (directory_.empty())
            return;
        if (previous_)
            setenv("MAGICK_CONFIGURE_PATH", previous_->c_str(), 1);
        else
            unsetenv("MAGICK_CONFIGURE_PATH");
        std::error_code error;
        std::filesystem::remove_all(directory_, error);
    }

    ProgramPolicy(const ProgramPolicy&) = delete;
    ProgramPolicy& operator=(const ProgramPolicy&) = delete;

private:
    static void Resource(std::ostream& out, const char* name, std::uint64_t value)
    {
        out << "  <policy domain=\"resource\" name=\"" << name << "\" value=\"" << value << "\"/>\n";
    }

    std::filesystem::path directory_;
    std::optional<std::string> previous_;
};

void SetLimit(MagickCore::ResourceType type, std::uint64_t value)
{
    MagickCore::SetMagickResourceLimit(type, static_cast<MagickCore::MagickSizeType>(value));
}

std::uint64_t EffectiveLimit(MagickCore::ResourceType type)
{
    return static_cast<std::uint64_t>(MagickCore::GetMagickResourceLimit(type));
}

// The library's exception information, released with its scope.
struct Exception {
    ExceptionInfo* info = MagickCore::AcquireExceptionInfo();
    ~Exception() { MagickCore::DestroyExceptionInfo(info); }
    Exception() = default;
    Exception(const Exception&) = delete;
    Exception& operator=(const Exception&) = delete;

    std::string Reason() const;
};

// The library's reason, without the file name and source place it may
// append; "the imaging library gave no reason" when it has none.
std::string ReasonOf(const ExceptionInfo* exception)
{
    std::string reason = exception->reason ? exception->reason : "";
    reason = reason.substr(0, std::min(reason.find(" `"), reason.find(" @ ")));
    if (reason.empty())
        return "the imaging library gave no reason";
    return reason;
}

std::string Exception::Reason() const
{
    return ReasonOf(info);
}

// What a read reported: some coders (the JPEG coder's warnings and its
// giving up on a bad table among them) report in the image's own exception
// rather than in the one the read was given; the more severe of the two.
const ExceptionInfo* ReadReport(const ExceptionInfo* given, const MagickCore::Image* image)
{
    if (image && image->exception.severity > given->severity)
        return &image->exception;
    return given;
}

struct ImageDeleter {
    void operator()(MagickCore::Image* image) const { MagickCore::DestroyImageList(image); }
};
using ImagePointer = std::unique_ptr<MagickCore::Image, ImageDeleter>;

struct ImageInfoDeleter {
    void operator()(MagickCore::ImageInfo* info) const { MagickCore::DestroyImageInfo(info); }
};
using ImageInfoPointer = std::unique_ptr<MagickCore::ImageInfo, ImageInfoDeleter>;

// Read settings naming the coder outright: the library then never looks at
// the bytes to choose another. Only the first image is wanted.
ImageInfoPointer ReadInfo(const char* coder)
{
    ImageInfoPointer info(MagickCore::AcquireImageInfo());
    MagickCore::CopyMagickString(info->magick, coder, MaxTextExtent);
    info->affirm = MagickCore::MagickTrue;
    info->scene = 0;
    info->number_scenes = 1;
    return info;
}

// True when a read ended well enough to use its image: no error, and no
// warning that the data is corrupt or cut short (the rest of the image would
// be made up).
bool ReadSucceeded(const ExceptionInfo* exception)
{
    if (exception->severity == MagickCore::CorruptImageWarning) {
        // Stray bytes between two JPEG markers (common in cameras' files) are
        // skipped and every pixel is still decoded; any other corruption
        // (data ending early among them) leaves pixels the file never held.
        const char* reason = exception->reason ? exception->reason : "";
        return std::strstr(reason, "extraneous bytes before marker") != nullptr;
    }
    return exception->severity < MagickCore::ErrorException;
}

std::string InvalidFile(const char* coder, const std::string& why)
{
    return std::string("It is not a valid ") + coder + " file (" + why + ")";
}


// What the library functions here throw when they refuse an image.
class ImageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "The image is W x H pixels; ..." when the image is over the limits the
// library took; "" otherwise.
std::string SizeRefusal(std::uint64_t width, std::uint64_t height)
{
    if (width > gLimits.width)
        return "The image is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; the imaging library reads images at most " + std::to_string(gLimits.width) + " pixels wide";
    if (height > gLimits.height)
        return "The image is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; the imaging library reads images at most " + std::to_string(gLimits.height) + " pixels high";
    return "";
}

// A true-colour library image holding the image's red, green and blue bytes
// (alpha is ignored). Throws ImageRefused when the library cannot hold it.
Magick::Image ColourImageFrom(const Image& image)
{
    const std::string refusal = SizeRefusal(static_cast<std::uint64_t>(image.Width()),
                                            static_cast<std::uint64_t>(image.Height()));
    if (!refusal.empty())
        throw ImageRefused(refusal);
    // Built by the library's C interface, which reports a failure, where the
    // C++ one would go on with no image.
    const Exception exception;
    MagickCore::Image* built = MagickCore::ConstituteImage(static_cast<size_t>(image.Width()),
                                                           static_cast<size_t>(image.Height()), "RGB",
                                                           MagickCore::CharPixel, image.Rgb(), exception.info);
    if (!built)
        throw ImageRefused("The imaging library could not hold the image: " + exception.Reason());
    Magick::Image colour(built);
    colour.type(Magick::TrueColorType);
    return colour;
}

// The image's pixels exported by the library as 8-bit values, `map` naming
// the channels of each pixel ("RGB", "R", ...), row-major.
std::vector<std::uint8_t> ExportBytes(Magick::Image image, const char* map)
{
    const size_t width = image.columns();
    const size_t height = image.rows();
    std::vector<std::uint8_t> bytes(width * height * std::strlen(map));
    if (!bytes.empty())
        image.write(0, 0, width, height, map, Magick::CharPixel, bytes.data());
    return bytes;
}

// An 8-bit value on the library's quantum scale (times 257 with 16-bit quanta).
Magick::Quantum QuantumFromByte(std::uint8_t value)
{
    using MagickCore::Quantum;  // named by the library's QuantumRange
    return static_cast<Quantum>(value * (QuantumRange / 255.0));
}

// Runs `work`, turning what the library throws into a refusal.
template <typename Work>
Status Guarded(const char* doing, Work&& work)
{
    try {
        return work();
    } catch (const ImageRefused& e) {
        return Status::Refused(e.what());
    } catch (const std::bad_alloc&) {
        return Status::Refused(std::string("There is not enough memory to ") + doing);
    } catch (const std::exception& e) {
        std::string what = e.what();
        // Magick++ puts the library's own name of the failure first.
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos)
            what = what.substr(colon + 2);
        return Status::Refused(std::string("The imaging library could not ") + doing + ": " + what);
    }
}

MagickModuleLimits Initialise(const MagickModuleLimits& limits)
{
    static std::once_flag once;
    std::call_once(once, [&limits] {
        {
            const ProgramPolicy policy(limits);
            Magick::InitializeMagick(nullptr);
        }
        SetLimit(MagickCore::WidthResource, limits.width);
        SetLimit(MagickCore::HeightResource, limits.height);
        SetLimit(MagickCore::AreaResource, limits.memory);
        SetLimit(MagickCore::MemoryResource, limits.memory);
        SetLimit(MagickCore::MapResource, limits.memory);
        SetLimit(MagickCore::DiskResource, limits.memory);
        SetLimit(MagickCore::ListLengthResource, kListLength);
        gLimits = limits;
        // Had the host's policy still bounded them, images the library would
        // refuse are refused up front instead.
        gLimits.width = std::min(limits.width, EffectiveLimit(MagickCore::WidthResource));
        gLimits.height = std::min(limits.height, EffectiveLimit(MagickCore::HeightResource));
        MagickCore::SetWarningHandler(QuietHandler);
        MagickCore::SetErrorHandler(QuietHandler);
        MagickCore::SetFatalErrorHandler(QuietHandler);
        // The conversions are per pixel; the engines run their own threads
        // over whole images, so results do not depend on this.
        Magick::ResourceLimits::thread(1);
    });
    return gLimits;
}

Status Ping(const char* coder, const void* bytes, std::size_t size, std::uint64_t& width, std::uint64_t& height)
{
    const ImageInfoPointer info = ReadInfo(coder);
    const Exception exception;
    const ImagePointer header(MagickCore::PingBlob(info.get(), bytes, size, exception.info));
    const ExceptionInfo* report = ReadReport(exception.info, header.get());
    if (!header || report->severity >= MagickCore::ErrorException)
        return Status::Refused(InvalidFile(coder, ReasonOf(report)));
    width = header->columns;
    height = header->rows;
    const std::string refusal = SizeRefusal(width, height);
    if (!refusal.empty())
        return Status::Refused(refusal);
    return Status();
}

Status Decode(const char* coder, const void* bytes, std::size_t size, Image& image)
{
    const ImageInfoPointer info = ReadInfo(coder);
    const Exception exception;
    ImagePointer decoded(MagickCore::BlobToImage(info.get(), bytes, size, exception.info));
    const ExceptionInfo* report = ReadReport(exception.info, decoded.get());
    if (!decoded || !ReadSucceeded(report))
        return Status::Refused(InvalidFile(coder, ReasonOf(report)));
    MagickCore::Image* first = decoded.get();
    const size_t width = first->columns;
    const size_t height = first->rows;
    if (width == 0 || height == 0)
        return Status::Refused(InvalidFile(coder, report->reason ? ReasonOf(report) : "it holds no pixels"));
    // The header may understate what the coder then made of the pixels; the
    // caller checks the decoded size against the program's limits too.
    const std::string refusal = SizeRefusal(width, height);
    if (!refusal.empty())
        return Status::Refused(refusal);
    const MagickCore::ColorspaceType space = first->colorspace;
    if (space != MagickCore::sRGBColorspace && space != MagickCore::RGBColorspace &&
        space != MagickCore::GRAYColorspace &&
        !MagickCore::TransformImageColorspace(first, MagickCore::sRGBColorspace))
        return Status::Refused(InvalidFile(coder, "its colours cannot be converted to RGB"));

    const size_t pixels = width * height;
    std::vector<std::uint8_t> rgb, alpha;
    try {
        rgb.resize(3 * pixels);
        if (first->matte)
            alpha.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Status::Refused("There is not enough memory for the image");
    }
    const Exception exportException;
    if (!MagickCore::ExportImagePixels(first, 0, 0, width, height, "RGB", MagickCore::CharPixel, rgb.data(),
                                       exportException.info) ||
        (!alpha.empty() && !MagickCore::ExportImagePixels(first, 0, 0, width, height, "A", MagickCore::CharPixel,
                                                          alpha.data(), exportException.info)))
        return Status::Refused(InvalidFile(coder, exportException.Reason()));
    image = Image(static_cast<int>(width), static_cast<int>(height), std::move(rgb), std::move(alpha));
    return Status();
}

Status Encode(const Image& image, const char* coder, int quality, std::vector<std::uint8_t>& bytes)
{
    return Guarded("encode the image", [&] {
        Magick::Image encoded = ColourImageFrom(image);
        encoded.magick(coder);
        encoded.quality(static_cast<size_t>(quality));
        // No creation and change dates or other metadata: the same image
        // always gives the same bytes.
        encoded.strip();
        encoded.defineValue("png", "exclude-chunks", "date,time,tIME,tEXt,zTXt,iTXt");
        Magick::Blob blob;
        encoded.write(&blob);
        const auto* data = static_cast<const std::uint8_t*>(blob.data());
        bytes.assign(data, data + blob.length());
        return Status();
    });
}

Status Composite(Image& image, int x, int y, int width, int height, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue, std::uint8_t opacity)
{
    return Guarded("composite the image", [&] {
        Magick::Image layered = ColourImageFrom(image);
        // Only the part over the image is built, so a layer reaching far
        // outside costs no memory.
        const long long left = std::max<long long>(x, 0);
        const long long top = std::max<long long>(y, 0);
        const long long right = std::min<long long>(static_cast<long long>(x) + width, image.Width());
        const long long bottom = std::min<long long>(static_cast<long long>(y) + height, image.Height());
        if (right > left && bottom > top) {  // the library reads a size of 0 as "unset", not as empty
            Magick::Image layer(
                Magick::Geometry(static_cast<size_t>(right - left), static_cast<size_t>(bottom - top)),
                Magick::Color(QuantumFromByte(red), QuantumFromByte(green), QuantumFromByte(blue)));
            // Every pixel of the layer gets this opacity, and the layer its matte channel.
            layer.opacity(QuantumFromByte(opacity));
            layered.composite(layer, static_cast<ssize_t>(left), static_cast<ssize_t>(top),
                              Magick::OverCompositeOp);
        }
        image = Image(image.Width(), image.Height(), ExportBytes(layered, "RGB"));
        return Status();
    });
}

Status GreyPlane(const Image& image, std::vector<std::uint8_t>& grey)
{
    return Guarded("convert the image to grey", [&] {
        Magick::Image converted = ColourImageFrom(image);
        converted.type(Magick::GrayscaleType);
        // A greyscale image carries its value in all three colour channels; the red one is read.
        grey = ExportBytes(converted, "R");
        return Status();
    });
}

const MagickModule kModule = {kMagickModuleVersion, Initialise, Ping, Decode, Encode, Composite, GreyPlane};

}  // namespace
}  // namespace rarure

extern "C" __attribute__((visibility("default"))) const void* rarure_magick_module()
{
    return &rarure::kModule;
}
