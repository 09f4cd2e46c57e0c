// Writes the benchmarks' generated images as PNG files, so that the
// command-line workloads can be timed on them as a user would run them:
//   write_bench_images DIR
// writes DIR/portrait.png (512 x 512), DIR/grass.png (512 x 512),
// DIR/photograph.png (1024 x 768), DIR/large.png (2000 x 2000),
// DIR/flat.png (640 x 480, one colour) and DIR/tiny.png (16 x 16).
//   write_bench_images --views N W H DIR
// writes a directory query's images: DIR/query.png and DIR/views/view1000.png
// ... (N views of the photograph-like scene, W x H, each panned and with its
// own noise), as the query benchmark makes them.
//   write_bench_images --crops N W H DIR PHOTO...
// writes DIR/query.png and DIR/crops/crop1000.png ...: N windows of W x H cut
// from the photographs given, in turn, at offsets spread over each (a
// photograph smaller than W x H is passed over), for timing on real pictures.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image/image.h"
#include "core/image/image_files.h"

#include "photograph_like_image.h"

using namespace rarure;

namespace {

bool Write(const std::string& path, const Image& image)
{
    if (const Status written = WriteImageFile(path, image, ImageFormat::kPng); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.Reason().c_str());
        return false;
    }
    return true;
}

Image Window(const Image& photo, int x0, int y0, int width, int height)
{
    Image window(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = photo.Rgb() + 3 * (static_cast<size_t>(y0 + y) * photo.Width() + x0 + x);
            window.SetPixel(x, y, p[0], p[1], p[2]);
        }
    return window;
}

int Numbered(int argc, char** argv)
{
    const bool crops = std::string(argv[1]) == "--crops";
    if (argc < 6 || (crops && argc < 7)) {
        std::fputs("usage: write_bench_images --views N W H DIR | --crops N W H DIR PHOTO...\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const std::string dir = argv[5];
    const std::string sub = dir + (crops ? "/crops" : "/views");
    std::filesystem::create_directories(sub);
    if (!crops) {
        if (!Write(dir + "/query.png", PhotographLikeImage(width, height, 0.2, 99)))
            return 1;
        for (int i = 0; i < count; ++i)
            if (!Write(sub + "/view" + std::to_string(1000 + i) + ".png",
                       PhotographLikeImage(width, height, 0.01 * (i % 40), 1000 + i)))
                return 1;
        return 0;
    }
    std::vector<Image> photos;
    for (int a = 6; a < argc; ++a) {
        Image photo;
        if (!ReadImageFile(argv[a], photo)) {
            std::fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
        if (photo.Width() >= width && photo.Height() >= height)
            photos.push_back(std::move(photo));
    }
    if (photos.empty()) {
        std::fputs("no photograph is as large as the crops\n", stderr);
        return 1;
    }
    // Crop k of a photograph: offsets on a diagonal-ish walk over it.
    for (int i = 0; i <= count; ++i) {
        const Image& photo = photos[static_cast<size_t>(i) % photos.size()];
        const int k = i / static_cast<int>(photos.size());
        const int x = (k * 37) % (photo.Width() - width + 1);
        const int y = (k * 23) % (photo.Height() - height + 1);
        const std::string path = i == count ? dir + "/query.png" : sub + "/crop" + std::to_string(1000 + i) + ".png";
        if (!Write(path, Window(photo, x, y, width, height)))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::string(argv[1]) == "--views" || std::string(argv[1]) == "--crops"))
        return Numbered(argc, argv);
    if (argc != 2) {
        std::fputs("usage: write_bench_images DIR | --views N W H DIR | --crops N W H DIR PHOTO...\n", stderr);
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
