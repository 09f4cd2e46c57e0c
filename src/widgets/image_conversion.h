#pragma once

// The windows' edge: the core's images shown and taken by the toolkit.

#include <wx/image.h>

#include "core/image/image.h"

// The toolkit's image of the same pixels (and alpha, when there is any); an
// invalid one for no image.
wxImage ToWxImage(const rarure::Image& image);

// The core's image of a toolkit image's pixels and alpha; no image for an
// invalid one.
rarure::Image FromWxImage(const wxImage& image);
