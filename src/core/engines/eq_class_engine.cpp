#include "core/engines/eq_class_engine.h"

#include "core/util/log.h"
#include "core/util/progress.h"

namespace rarure {

void EqClassEngine::SetImage(const Image& image)
{
    // A cancel lasts until the next image, so one asked for after the image
    // was set and before Run started still stops that Run.
    ClearCancel();
    TakePlanes(BuildPixelPlanes(image));
}

bool EqClassEngine::Refused()
{
    if (size_ < 1)
        refusal_ = Status::Refused(Format("Subimage size %d is below 1 pixel; no equivalence classes calculated", size_));
    else if (!HasImage())
        refusal_ = ImagePlanesRefusal().Ok() ? Status::Refused("No image to calculate equivalence classes of")
                                             : ImagePlanesRefusal();
    else
        refusal_ = ImageRefusal();
    return !refusal_.Ok();
}

double EqClassEngine::Run()
{
    // A run always starts from an empty class list, so running twice on the
    // same image cannot put an object into two classes.
    ForgetClasses();
    if (Refused())
        return kRefused;

    if (!DescribeAndGroup())
        return kCancelled;

    LogPrintf("Colouring equivalence class ... \n");
    ColourClasses([](int coloured, int count) {
        SetSharedProgress(static_cast<int>(90 + 10.0 * coloured / count));
    });

    LogPrintf("Done.\n");
    SetSharedProgress(100);
    return kCompleted;
}

Image EqClassEngine::GreyImage() const
{
    if (!HasImage())
        return Image();
    const PixelPlanes& planes = Planes();
    Image image(planes.width, planes.height);
    unsigned char* rgb = image.Rgb();
    for (std::uint8_t grey : planes.grey) {
        *rgb++ = grey;
        *rgb++ = grey;
        *rgb++ = grey;
    }
    return image;
}

Image EqClassEngine::HighlightClassAt(int x, int y)
{
    return HighlightClassOver(GreyImage(), x, y);
}

}  // namespace rarure
