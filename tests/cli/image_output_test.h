#pragma once

// A fixture for command tests that write images: wx initialised for the
// suite, an empty directory per test for the outputs, and image reading and
// comparison.

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/init.h>

#include "core/image/image_files.h"

class ImageOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializer_ = new wxInitializer; }
    static void TearDownTestSuite() { delete initializer_; }

    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("rarure_cli_outputs_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        RegisterImageHandlers();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A path in the test's directory.
    std::string Output(const std::string& name) const { return (dir_ / name).string(); }

    static wxImage Read(const std::string& path)
    {
        wxImage image;
        EXPECT_TRUE(ReadImageFile(path, image)) << path;
        return image;
    }

    static void ExpectSameImage(const wxImage& written, const wxImage& expected, const std::string& what)
    {
        ASSERT_TRUE(written.IsOk()) << what;
        ASSERT_EQ(written.GetWidth(), expected.GetWidth()) << what;
        ASSERT_EQ(written.GetHeight(), expected.GetHeight()) << what;
        const size_t bytes = static_cast<size_t>(expected.GetWidth()) * expected.GetHeight() * 3;
        EXPECT_TRUE(std::equal(written.GetData(), written.GetData() + bytes, expected.GetData())) << what;
    }

    std::filesystem::path dir_;

private:
    static inline wxInitializer* initializer_ = nullptr;
};
