/*
 * Converts between wx images and plain byte planes, taking the colour and grey bytes from the
 * imaging library and turning its exceptions into a logged error and empty planes.
 */
#include "core/pixel_planes.h"

#include <algorithm>

#include <wx/image.h>

#include "core/log.h"
#include "core/magick_image.h"

PixelPlanes BuildPixelPlanes(const wxImage& image)
{
    PixelPlanes planes;
    if (!image.IsOk())
        return planes;
    try {
        const Magick::Image colour = ColourImageFrom(image);
        planes.colour = ExportBytes(colour, "RGB");
        // A greyscale image carries its value in all three colour channels; the red one is read.
        planes.grey = ExportBytes(GreyImageFrom(colour), "R");
        planes.width = image.GetWidth();
        planes.height = image.GetHeight();
    } catch (const ImageRefused& e) {
        LogErrorPrintf("%s.\n", e.what());
        return PixelPlanes{};
    } catch (const std::exception& e) {
        LogErrorPrintf("The imaging library could not convert the image: %s.\n", e.what());
        return PixelPlanes{};
    }
    return planes;
}

wxImage RgbImage(int width, int height, const std::vector<std::uint8_t>& rgb)
{
    // The pixels start uninitialised because the copy fills them; `rgb` must hold exactly 3 *
    // width * height bytes, as more would run past the buffer.
    wxImage image(width, height, false);
    std::copy(rgb.begin(), rgb.end(), image.GetData());
    return image;
}
