#pragma once

// A fixture for command tests that write images: an empty directory per
// test for the outputs, and image reading and comparison.

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/image/image.h"
#include "core/image/image_files.h"

using namespace rarure;

class ImageOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("rarure_cli_outputs_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A path in the test's directory.
    std::string Output(const std::string& name) const { return (dir_ / name).string(); }

    static Image Read(const std::string& path)
    {
        Image image;
        EXPECT_TRUE(ReadImageFile(path, image)) << path;
        return image;
    }

    static void ExpectSameImage(const Image& written, const Image& expected, const std::string& what)
    {
        ASSERT_TRUE(written.IsValid()) << what;
        ASSERT_EQ(written.Width(), expected.Width()) << what;
        ASSERT_EQ(written.Height(), expected.Height()) << what;
        const size_t bytes = static_cast<size_t>(expected.Width()) * expected.Height() * 3;
        EXPECT_TRUE(std::equal(written.Rgb(), written.Rgb() + bytes, expected.Rgb())) << what;
    }

    std::filesystem::path dir_;
};
