// Writes the benchmarks' generated images as PNG files, so that the
// command-line workloads can be timed on them as a user would run them:
//   write_bench_images DIR
// writes DIR/portrait.png (512 x 512), DIR/grass.png (512 x 512),
// DIR/photograph.png (1024 x 768), DIR/large.png (2000 x 2000),
// DIR/flat.png (640 x 480, one colour) and DIR/tiny.png (16 x 16).
#include <cstdio>
#include <string>

#include <wx/image.h>
#include <wx/init.h>

#include "photograph_like_image.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_bench_images DIR\n", stderr);
        return 2;
    }
    wxInitializer initializer;
    wxImage::AddHandler(new wxPNGHandler);
    const std::string dir = argv[1];
    wxImage flat(640, 480, false);
    flat.SetRGB(wxRect(0, 0, 640, 480), 120, 140, 90);
    const struct {
        const char* name;
        wxImage image;
    } images[] = {
        {"portrait.png", PortraitLikeImage()},
        {"grass.png", GrassLikeImage()},
        {"photograph.png", PhotographLikeImage()},
        {"large.png", PhotographLikeImage(2000, 2000)},
        {"flat.png", flat},
        {"tiny.png", PhotographLikeImage(16, 16)},
    };
    for (const auto& i : images) {
        const std::string path = dir + "/" + i.name;
        if (!i.image.SaveFile(path, wxBITMAP_TYPE_PNG)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
