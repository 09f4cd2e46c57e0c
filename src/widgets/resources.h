#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

// The program's named pictures (toolbar bitmaps, icons, About logos, the
// results placeholder) are PNG files embedded at build time; these functions
// are the one way to get them. Names are those of resources/pictures without
// ".png", for example "iconEQ". An unknown name is a programming error: it
// asserts and returns an invalid image, bitmap or icon.

// Returns the named picture as an image (with its alpha channel).
wxImage LoadImageResource(const char* name);

// Returns the named picture as a bitmap, for toolbars, panes and dialogs.
wxBitmap LoadBitmapResource(const char* name);

// Returns the named picture as an icon, for frame title bars.
wxIcon LoadIconResource(const char* name);
