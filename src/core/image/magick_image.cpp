#include "core/image/magick_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include <wx/image.h>

namespace {

using MagickCore::ExceptionInfo;

// Set once by InitialiseMagick.
ImageLimits gLimits;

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
    ProgramPolicy(const ImageLimits& limits, std::uint64_t memory)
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
        Resource(file, "area", memory);
        Resource(file, "memory", memory);
        Resource(file, "map", memory);
        Resource(file, "disk", memory);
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

} // namespace

void InitialiseMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::uint64_t memory = RunMemoryBudget();
        ImageLimits limits = ImageLimitsFor(memory);
        {
            const ProgramPolicy policy(limits, memory);
            Magick::InitializeMagick(nullptr);
        }
        SetLimit(MagickCore::WidthResource, limits.width);
        SetLimit(MagickCore::HeightResource, limits.height);
        SetLimit(MagickCore::AreaResource, memory);
        SetLimit(MagickCore::MemoryResource, memory);
        SetLimit(MagickCore::MapResource, memory);
        SetLimit(MagickCore::DiskResource, memory);
        SetLimit(MagickCore::ListLengthResource, kListLength);
        // Had the host's policy still bounded them, images the library would
        // refuse are refused up front instead.
        limits.width = std::min(limits.width, EffectiveLimit(MagickCore::WidthResource));
        limits.height = std::min(limits.height, EffectiveLimit(MagickCore::HeightResource));
        gLimits = limits;
        MagickCore::SetWarningHandler(QuietHandler);
        MagickCore::SetErrorHandler(QuietHandler);
        Magick::ResourceLimits::thread(1);
    });
}

const ImageLimits& ProgramImageLimits()
{
    InitialiseMagick();
    return gLimits;
}

Magick::Image ColourImageFrom(const wxImage& image)
{
    InitialiseMagick();
    const size_t width = static_cast<size_t>(image.GetWidth());
    const size_t height = static_cast<size_t>(image.GetHeight());
    if (width == 0 || height == 0 || !image.GetData())
        return Magick::Image();
    const std::string refusal = ImageSizeRefusal(width, height, ProgramImageLimits());
    if (!refusal.empty())
        throw ImageRefused(refusal);
    // Built by the library's C interface, which reports a failure, where the
    // C++ one would go on with no image.
    const Exception exception;
    MagickCore::Image* built =
        MagickCore::ConstituteImage(width, height, "RGB", MagickCore::CharPixel, image.GetData(), exception.info);
    if (!built)
        throw ImageRefused("The imaging library could not hold the image: " + exception.Reason());
    Magick::Image colour(built);
    colour.type(Magick::TrueColorType);
    return colour;
}

Magick::Image GreyImageFrom(const Magick::Image& colour)
{
    Magick::Image grey(colour);
    grey.type(Magick::GrayscaleType);
    return grey;
}

namespace {

// An 8-bit value on the library's quantum scale (times 257 with 16-bit quanta).
Magick::Quantum QuantumFromByte(std::uint8_t value)
{
    using MagickCore::Quantum;  // named by the library's QuantumRange
    return static_cast<Quantum>(value * (QuantumRange / 255.0));
}

} // namespace

void CompositeSolidOver(Magick::Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t opacity)
{
    CompositeSolidOver(image, 0, 0, static_cast<int>(image.columns()), static_cast<int>(image.rows()), red, green,
                       blue, opacity);
}

void CompositeSolidOver(Magick::Image& image, int x, int y, int width, int height, std::uint8_t red,
                        std::uint8_t green, std::uint8_t blue, std::uint8_t opacity)
{
    InitialiseMagick();
    image.type(Magick::TrueColorType);
    // Only the part over the image is built, so a layer reaching far outside
    // costs no memory.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, image.columns());
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, image.rows());
    if (right <= left || bottom <= top)
        return;  // the library reads a size of 0 as "unset", not as empty
    Magick::Image layer(Magick::Geometry(static_cast<size_t>(right - left), static_cast<size_t>(bottom - top)),
                        Magick::Color(QuantumFromByte(red), QuantumFromByte(green),
                                      QuantumFromByte(blue)));
    // Every pixel of the layer gets this opacity, and the layer its matte channel.
    layer.opacity(QuantumFromByte(opacity));
    image.composite(layer, static_cast<ssize_t>(left), static_cast<ssize_t>(top), Magick::OverCompositeOp);
}

std::vector<std::uint8_t> ExportBytes(Magick::Image image, const char* map)
{
    const size_t width = image.columns();
    const size_t height = image.rows();
    std::vector<std::uint8_t> bytes(width * height * std::strlen(map));
    if (!bytes.empty())
        image.write(0, 0, width, height, map, Magick::CharPixel, bytes.data());
    return bytes;
}

bool DecodeImageBytes(const char* coder, const void* bytes, std::size_t size, wxImage& image, std::string& reason)
{
    InitialiseMagick();
    const ImageInfoPointer info = ReadInfo(coder);
    {
        // The header alone first: an image over the limits is refused before
        // its pixels take any memory.
        const Exception exception;
        const ImagePointer header(MagickCore::PingBlob(info.get(), bytes, size, exception.info));
        const ExceptionInfo* report = ReadReport(exception.info, header.get());
        if (!header || report->severity >= MagickCore::ErrorException) {
            reason = InvalidFile(coder, ReasonOf(report));
            return false;
        }
        reason = ImageSizeRefusal(header->columns, header->rows, ProgramImageLimits());
        if (!reason.empty())
            return false;
    }
    const Exception exception;
    ImagePointer decoded(MagickCore::BlobToImage(info.get(), bytes, size, exception.info));
    const ExceptionInfo* report = ReadReport(exception.info, decoded.get());
    if (!decoded || !ReadSucceeded(report)) {
        reason = InvalidFile(coder, ReasonOf(report));
        return false;
    }
    MagickCore::Image* first = decoded.get();
    const size_t width = first->columns;
    const size_t height = first->rows;
    if (width == 0 || height == 0) {
        reason = InvalidFile(coder, report->reason ? ReasonOf(report) : "it holds no pixels");
        return false;
    }
    // The header may understate what the coder then made of the pixels.
    reason = ImageSizeRefusal(width, height, ProgramImageLimits());
    if (!reason.empty())
        return false;
    const MagickCore::ColorspaceType space = first->colorspace;
    if (space != MagickCore::sRGBColorspace && space != MagickCore::RGBColorspace &&
        space != MagickCore::GRAYColorspace &&
        !MagickCore::TransformImageColorspace(first, MagickCore::sRGBColorspace)) {
        reason = InvalidFile(coder, "its colours cannot be converted to RGB");
        return false;
    }

    // Exported straight into buffers the wx image then owns.
    const size_t pixels = width * height;
    std::unique_ptr<unsigned char, decltype(&std::free)> rgb(static_cast<unsigned char*>(std::malloc(3 * pixels)),
                                                             &std::free);
    std::unique_ptr<unsigned char, decltype(&std::free)> alpha(nullptr, &std::free);
    if (first->matte)
        alpha.reset(static_cast<unsigned char*>(std::malloc(pixels)));
    if (!rgb || (first->matte && !alpha)) {
        reason = "There is not enough memory for the image";
        return false;
    }
    const Exception exportException;
    if (!MagickCore::ExportImagePixels(first, 0, 0, width, height, "RGB", MagickCore::CharPixel, rgb.get(),
                                       exportException.info) ||
        (alpha && !MagickCore::ExportImagePixels(first, 0, 0, width, height, "A", MagickCore::CharPixel,
                                                 alpha.get(), exportException.info))) {
        reason = InvalidFile(coder, exportException.Reason());
        return false;
    }
    image = wxImage(static_cast<int>(width), static_cast<int>(height), rgb.release(), alpha.release());
    reason.clear();
    return true;
}
