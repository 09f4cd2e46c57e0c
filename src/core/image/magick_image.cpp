// Loads the imaging-library module when first needed and hands each request
// to it.

#include "core/image/magick_image.h"

#include <mutex>
#include <string>

#include "core/image/magick_module.h"
#include "core/util/module_loader.h"
#include "core/util/run_limits.h"

namespace rarure {
namespace {

// Each public function here gets its table of module functions from Module(), which keeps the
// outcome of the one load in a shared Loaded. `module` stays null unless the table was found, its
// version matched and its initialise call returned; on a refusal `status` holds the reason, which
// callers pass on. Decoding adds size checks before and after the module's work.
struct Loaded {
    const MagickModule* module = nullptr;
    Status status;
};

const Loaded& Module()
{
    static Loaded loaded;
    static std::once_flag once;
    // Threads arriving during the first load wait here until it ends. A refusal returns normally,
    // so it counts as done and later calls get the same refusal without a new attempt.
    std::call_once(once, [] {
        std::string error;
        const auto* module = static_cast<const MagickModule*>(LoadModuleTable(
            RARURE_MAGICK_MODULE_PATH, RARURE_MAGICK_MODULE_NAME, RARURE_MAGICK_MODULE_ENTRY, error));
        if (!module) {
            loaded.status = Status::Refused("The imaging library cannot be loaded: " + error);
            return;
        }
        // Must come before any call through the table, whose function pointers may differ in
        // another version.
        if (module->version != kMagickModuleVersion) {
            loaded.status = Status::Refused("The imaging library module does not belong to this program");
            return;
        }
        const ImageLimits& limits = ProgramImageLimits();
        module->initialise(MagickModuleLimits{limits.width, limits.height, RunMemoryBudget()});
        // Set last, so a non-null module is also an initialised one.
        loaded.module = module;
    });
    return loaded;
}

}  // namespace

Status LoadImagingLibrary()
{
    return Module().status;
}

Status DecodeWithLibrary(const char* coder, const void* bytes, std::size_t size, Image& image)
{
    const Loaded& loaded = Module();
    if (!loaded.module)
        return loaded.status;
    // The header alone first: an image over the limits is refused before its
    // pixels take any memory.
    std::uint64_t width = 0, height = 0;
    Status status = loaded.module->ping(coder, bytes, size, width, height);
    if (!status)
        return status;
    std::string refusal = ImageSizeRefusal(width, height, ProgramImageLimits());
    if (!refusal.empty())
        return Status::Refused(refusal);
    // A local image, so that a refusal by the second size check leaves the caller's `image`
    // untouched although decoding succeeded.
    Image decoded;
    status = loaded.module->decode(coder, bytes, size, decoded);
    if (!status)
        return status;
    // The header may understate what the coder then made of the pixels.
    refusal = ImageSizeRefusal(static_cast<std::uint64_t>(decoded.Width()),
                               static_cast<std::uint64_t>(decoded.Height()), ProgramImageLimits());
    if (!refusal.empty())
        return Status::Refused(refusal);
    image = std::move(decoded);
    return Status();
}

Status EncodeWithLibrary(const Image& image, const char* coder, int quality, std::vector<std::uint8_t>& bytes)
{
    const Loaded& loaded = Module();
    if (!loaded.module)
        return loaded.status;
    return loaded.module->encode(image, coder, quality, bytes);
}

Status CompositeSolidOver(Image& image, int x, int y, int width, int height, std::uint8_t red,
                          std::uint8_t green, std::uint8_t blue, std::uint8_t opacity)
{
    const Loaded& loaded = Module();
    if (!loaded.module)
        return loaded.status;
    // The module clips the layer first: x = -5 with width 12 on an image 10 pixels wide covers
    // columns 0 to 6. With no overlap the pixels are still rewritten, without alpha.
    return loaded.module->compositeSolidOver(image, x, y, width, height, red, green, blue, opacity);
}

Status LibraryGreyPlane(const Image& image, std::vector<std::uint8_t>& grey)
{
    const Loaded& loaded = Module();
    if (!loaded.module)
        return loaded.status;
    // On success `grey` is replaced by width times height bytes, row by row.
    return loaded.module->greyPlane(image, grey);
}

}  // namespace rarure
