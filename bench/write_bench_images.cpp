// Writes the benchmarks' generated images as PNG files, so that the
// command-line workloads can be timed on them as a user would run them:
//   write_bench_images DIR
// writes DIR/portrait.png (512 x 512), DIR/grass.png (512 x 512),
// DIR/photograph.png (1024 x 768), DIR/large.png (2000 x 2000),
// DIR/flat.png (640 x 480, one colour) and DIR/tiny.png (16 x 16).
#include <cstdio>
#include <string>

#include "core/image/image.h"
#include "core/image/image_files.h"

#include "photograph_like_image.h"

using namespace rarure;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_bench_images DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    Image flat(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            flat.SetPixel(x, y, 120, 140, 90);
    const struct {
        const char* name;
        Image image;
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
        if (const Status written = WriteImageFile(path, i.image, ImageFormat::kPng); !written) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.Reason().c_str());
            return 1;
        }
    }
    return 0;
}
