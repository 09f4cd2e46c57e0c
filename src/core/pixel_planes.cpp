#include "core/pixel_planes.h"

#include <wx/image.h>

#include "core/magick_image.h"

PixelPlanes BuildPixelPlanes(const wxImage& image)
{
    PixelPlanes planes;
    if (!image.IsOk())
        return planes;
    planes.width = image.GetWidth();
    planes.height = image.GetHeight();
    const Magick::Image colour = ColourImageFrom(image);
    planes.colour = ExportBytes(colour, "RGB");
    // A greyscale image carries its value in all three colour channels; the red one is read.
    planes.grey = ExportBytes(GreyImageFrom(colour), "R");
    return planes;
}
