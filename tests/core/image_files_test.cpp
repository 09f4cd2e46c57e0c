// The one image reader and writer: what is written reads back, hostile files
// give a reason and nothing else.
#include "core/image/image_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include "core/image/image.h"
#include "hostile_image_files.h"

using namespace rarure;

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("rarure_image_files_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

Image Noise(int W, int H, unsigned seed)
{
    Image image(W, H);
    for (int i = 0; i < W * H * 3; ++i)
        image.Rgb()[i] = static_cast<unsigned char>((i * 7919u + seed * 104729u) % 251);
    return image;
}

// Every format the program saves in reads back as the pixels written: exactly,
// or for JPEG within its loss; and the same image always gives the same bytes.
TEST_F(ImageFilesTest, EveryWrittenFormatReadsBackAsWritten)
{
    struct Case {
        const char* name;
        ImageFormat format;
        int tolerance;  // largest difference of a byte
    };
    // Smooth enough for JPEG to keep it close, varied enough that a wrong
    // channel order or row order shows.
    Image image(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 6);
            p[1] = static_cast<std::uint8_t>(y * 10);
            p[2] = static_cast<std::uint8_t>(128 + (x - y));
        }
    const Case cases[] = {{"out.png", ImageFormat::kPng, 0}, {"out.bmp", ImageFormat::kBmp, 0},
                          {"out.pcx", ImageFormat::kPcx, 0}, {"out.ppm", ImageFormat::kPnm, 0},
                          {"out.jpg", ImageFormat::kJpeg, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(ResultImageFormat(c.name), c.format) << c.name;
        ASSERT_TRUE(WriteImageFile(Path(c.name), image, c.format)) << c.name;
        Image read;
        const Status status = ReadImageFile(Path(c.name), read);
        ASSERT_TRUE(status) << c.name << ": " << status.Reason();
        ASSERT_EQ(read.Width(), image.Width()) << c.name;
        ASSERT_EQ(read.Height(), image.Height()) << c.name;
        EXPECT_FALSE(read.HasAlpha()) << c.name;
        int worst = 0;
        for (std::size_t i = 0; i < image.RgbBytes().size(); ++i)
            worst = std::max(worst, std::abs(int{read.Rgb()[i]} - int{image.Rgb()[i]}));
        EXPECT_LE(worst, c.tolerance) << c.name;
        std::vector<std::uint8_t> once, again;
        ASSERT_TRUE(EncodeImage(image, c.format, once));
        ASSERT_TRUE(EncodeImage(image, c.format, again));
        EXPECT_EQ(once, again) << c.name << ": the bytes depend on the time of writing";
    }
}

// A write that fails keeps the earlier file whole and names the cause.
TEST_F(ImageFilesTest, FailedWriteKeepsTheEarlierFileAndSaysWhy)
{
    const Image image = Noise(8, 6, 1);
    ASSERT_TRUE(WriteImageFile(Path("kept.png"), image, ImageFormat::kPng));
    std::ifstream before(Path("kept.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    const Status noImage = WriteImageFile(Path("kept.png"), Image(), ImageFormat::kPng);
    EXPECT_FALSE(noImage);
    const Status missingFolder = WriteImageFile(Path("missing/out.png"), image, ImageFormat::kPng);
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.Reason(), "No such file or directory");
    const Status noFormat = WriteImageFile(Path("kept.png"), image, ImageFormat::kNone);
    EXPECT_FALSE(noFormat);

    std::ifstream after(Path("kept.png"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), bytes);
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(ImageFilesTest, HostileFilesGiveAReasonAndNothingElse)
{
    std::vector<HostileImageFile> files = MakeHostileImageFiles(dir_);
    for (HostileImageFile& file : MakeMemoryHostileImageFiles(dir_))
        files.push_back(std::move(file));
    for (const HostileImageFile& file : files) {
        Image image(3, 2);
        ::testing::internal::CaptureStderr();
        const Status status = ReadImageFile(file.path, image);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << file.name;
        const bool read = status.Ok();
        const std::string& reason = status.Reason();
        if (file.reason.empty()) {
            EXPECT_TRUE(read) << file.name << ": " << reason;
            EXPECT_EQ(reason, "") << file.name;
            continue;
        }
        EXPECT_FALSE(read) << file.name;
        EXPECT_EQ(reason.rfind(file.reason, 0), 0u) << file.name << ": " << reason;
        EXPECT_NE(reason.back(), '.') << file.name << ": " << reason;
        // What the caller had is kept.
        EXPECT_EQ(image.Width(), 3) << file.name;
        EXPECT_EQ(image.Height(), 2) << file.name;
    }
}

} // namespace
