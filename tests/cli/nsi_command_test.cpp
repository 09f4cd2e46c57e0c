// rarure nsi: one JSON line per segmentation, the same numbers and images as
// separate runs and as the engine, segmentations in any pixel format, and the
// refusal of a segmentation of another size.
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "core/image/image.h"
#include "core/image/image_files.h"
#include "core/util/log.h"
#include "../core/library_image_files.h"
#include "core/engines/nsi_engine.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

// Checks the nsi command by running the program on a small generated image and on segmentations
// drawn from simple shapes. The same numbers and images must come from one run over several
// segmentations, from a run on each alone, and from NsiEngine called directly. Other tests vary
// the pixel format, the thread count and the mode, and resume from a shortened results file.
// Inputs and outputs share the fixture's directory, so SetUp must create it before the image is
// written.
constexpr int kW = 24;
// Both sides are multiples of 3, so the 3 x 3 subimages used by the tests fit without a remainder,
// 8 across and 6 down.
constexpr int kH = 18;

class NsiCommandTest : public ImageOutputTest {
protected:
    // The base class runs first because Input needs the directory it creates.
    void SetUp() override
    {
        ImageOutputTest::SetUp();
        // Colours quantised to three levels, so that 3 x 3 subimages share classes.
        std::mt19937 random(8);
        image_ = Image(kW, kH);
        // The generator has a fixed seed and its sequence is laid down by the C++ standard, so
        // every platform gets the same image, with channel values 0, 100 and 200.
        for (int i = 0; i < kW * kH * 3; ++i)
            image_.Rgb()[i] = static_cast<unsigned char>((random() % 3) * 100);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its image.
        ASSERT_TRUE(WriteImageFile(Input("image.png"), image_, ImageFormat::kPng));
    }

    // The input files live beside the outputs, in the test's own directory.
    std::string Input(const std::string& name) const { return Output(name); }

    // Writes a kW x kH segmentation, `inside` where inSegment holds and black elsewhere.
    std::string WriteSegmentation(const std::string& name, const std::function<bool(int x, int y)>& inSegment,
                                  unsigned char inside = 255)
    {
        Image segmentation(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (inSegment(x, y))
                    segmentation.SetPixel(x, y, inside, inside, inside);
        const std::string path = Input(name);
        // The function returns a value, so a fatal ASSERT cannot be used here. A failed write is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(WriteImageFile(path, segmentation, ImageFormat::kPng));
        return path;
    }

    // Each line has to be a complete JSON document: a blank or broken one makes parse throw and
    // fails the test. Key order is kept, so a line can be dumped again as it was printed.
    static std::vector<nlohmann::ordered_json> Lines(const std::string& out)
    {
        std::vector<nlohmann::ordered_json> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(nlohmann::ordered_json::parse(line));
        return lines;
    }

    // Kept in memory so that the engine can be given the very pixels the command reads from the
    // PNG file.
    Image image_;
};

// A disc around 11,9 with a radius just over 7: 18,9 is inside with 49 < 50, and 19,9 is outside
// with 64. Its edge cuts through subimages.
bool Disc(int x, int y)
{
    return (x - 11) * (x - 11) + (y - 9) * (y - 9) < 50;
}

// The edge at x = 9 falls between two 3 x 3 subimages, so none is cut: the three columns on the
// left are outside and the other five inside.
bool RightPart(int x, int)
{
    return x >= 9;
}

// Rows 0 to 3 of every six are inside. With subimages 3 pixels high, rows 0 to 2 fill one
// completely, while the next, rows 3 to 5, is only inside along its first row.
bool Stripes(int, int y)
{
    return y % 6 < 4;
}

// For both modes, takes one run over three segmentations and checks each of its lines and views
// twice, against a run on that segmentation alone and against the engine.
TEST_F(NsiCommandTest, SeveralSegmentationsGiveTheLinesOfSeparateRuns)
{
    const std::vector<std::string> segmentations = {WriteSegmentation("disc.png", Disc),
                                                    WriteSegmentation("right.png", RightPart),
                                                    WriteSegmentation("stripes.png", Stripes)};
    // The fixed seed makes the painted colours repeat, without which the images of separate runs
    // could not be compared.
    const std::string common = " --size 3 --features 0,1 --seed 4";
    for (const char* mode : {"erode", "dilate"}) {
        const std::string flag = std::string(mode) == "dilate" ? " --dilate" : "";
        const RunResult all = RunCli("nsi " + Input("image.png") + " " + segmentations[0] + " " + segmentations[1] +
                                     " " + segmentations[2] + common + flag + " --quotient " + Output("q.png") +
                                     " --segment-view " + Output("view.png"));
        ASSERT_EQ(all.status, 0) << all.err;
        const std::vector<nlohmann::ordered_json> lines = Lines(all.out);
        ASSERT_EQ(lines.size(), 3u) << all.out;

        for (size_t i = 0; i < segmentations.size(); ++i) {
            const nlohmann::ordered_json& line = lines[i];
            std::vector<std::string> keys;
            for (auto it = line.begin(); it != line.end(); ++it)
                keys.push_back(it.key());
            EXPECT_EQ(keys, (std::vector<std::string>{"image", "segmentation", "mode", "nsi", "objects",
                                                      "objects_inside", "classes", "classes_inside"}));
            EXPECT_EQ(line["image"], Input("image.png"));
            EXPECT_EQ(line["segmentation"], segmentations[i]);
            EXPECT_EQ(line["mode"], mode);

            // A run on this segmentation alone prints the same line and view.
            const std::string alone = Output("alone.bmp");
            // With a single segmentation the view is written under the name as given. With
            // several, a number counted from 1 goes before the extension, as in view_1.png.
            const RunResult single =
                RunCli("nsi " + Input("image.png") + " " + segmentations[i] + common + flag + " --segment-view " + alone);
            ASSERT_EQ(single.status, 0) << single.err;
            // Compares the text and not just the values: the line must be exactly what dump()
            // writes, without extra spaces, and must end in one newline.
            EXPECT_EQ(single.out, line.dump() + "\n") << segmentations[i];
            ExpectSameImage(Read(Output("view_" + std::to_string(i + 1) + ".png")), Read(alone), segmentations[i]);

            // And the engine gives the same numbers and images.
            const ScopedQuietLog quiet;  // the engine's progress lines
            NsiEngine engine;
            engine.SeedColours(4);
            engine.SetSubimageSize(3);
            engine.SetFeatures(0x3, 2);
            Image segmentation;
            ASSERT_TRUE(ReadImageFile(segmentations[i], segmentation));
            ASSERT_TRUE(engine.SetImages(image_, segmentation));
            // Starts at a value the check for a positive index below rejects, so a result the
            // engine never set would be noticed.
            double nsi = -1;
            // The flag is empty for erode, so the first argument is true for erode and false for
            // dilate.
            ASSERT_EQ(engine.Run(flag.empty(), nsi), NsiEngine::kCompleted);
            EXPECT_EQ(line["nsi"].get<double>(), nsi);
            EXPECT_GT(nsi, 0);
            EXPECT_EQ(line["objects"], engine.Grid().Count());
            EXPECT_EQ(line["objects_inside"], engine.ObjectsInside());
            EXPECT_EQ(line["classes"], engine.Classes().size());
            EXPECT_EQ(line["classes_inside"], engine.ClassesInside());
            ExpectSameImage(Read(alone), engine.SegmentView(), "segment view");
            // The run writes one quotient file however many segmentations it is given, so it is
            // compared only once.
            if (i == 0)
                ExpectSameImage(Read(Output("q.png")), engine.QuotientImage(), "quotient");
        }
    }

    // The index does not depend on the form of the view.
    const std::string one = "nsi " + Input("image.png") + " " + segmentations[0] + common;
    // Runs the same segmentation with and without --dilate and compares only the index, since the
    // mode in the line differs by design.
    const RunResult erode = RunCli(one);
    const RunResult dilate = RunCli(one + " --dilate");
    ASSERT_EQ(erode.status, 0) << erode.err;
    ASSERT_EQ(dilate.status, 0) << dilate.err;
    EXPECT_EQ(Lines(erode.out)[0]["nsi"], Lines(dilate.out)[0]["nsi"]);
}

// Stores one segmentation as RGB, grey, palette and with an alpha channel, and expects the same
// result from each.
TEST_F(NsiCommandTest, SegmentationsInAnyPixelFormatCountByTheirRed)
{
    Image rgb;
    ASSERT_TRUE(ReadImageFile(WriteSegmentation("rgb.png", Disc), rgb));

    // One opacity value per pixel, row by row, so the first kW entries are the top row.
    std::vector<std::uint8_t> opacity(static_cast<std::size_t>(kW) * kH, 255);
    std::fill_n(opacity.begin(), kW, 0);  // a transparent row changes nothing
    const Image alpha(kW, kH, rgb.RgbBytes(), opacity);
    ASSERT_TRUE(WriteWithLibrary(rgb, Input("grey.png"), "PNG", LibraryForm::kGrey));
    ASSERT_TRUE(WriteWithLibrary(rgb, Input("palette.png"), "PNG", LibraryForm::kPalette));
    ASSERT_TRUE(WriteWithLibrary(alpha, Input("alpha.png"), "PNG", LibraryForm::kAlpha));

    const std::string common = "nsi " + Input("image.png") + " --size 3 --features 0 ";
    const RunResult expected = RunCli(common + Input("rgb.png"));
    ASSERT_EQ(expected.status, 0) << expected.err;
    nlohmann::ordered_json line = Lines(expected.out)[0];
    // Without an object inside, all the formats could agree simply by finding nothing.
    ASSERT_GT(line["objects_inside"], 0);
    for (const std::string name : {"grey.png", "palette.png", "alpha.png"}) {
        const RunResult run = RunCli(common + Input(name));
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        // The path is the only part of the line that may differ, so it is replaced and the rest
        // must match as text.
        line["segmentation"] = Input(name);
        EXPECT_EQ(run.out, line.dump() + "\n") << name;
    }

    // A segment of grey 254 is no segment.
    const RunResult dim = RunCli(common + WriteSegmentation("dim.png", Disc, 254));
    ASSERT_EQ(dim.status, 0) << dim.err;
    // The default of WriteSegmentation, 255, gives objects inside and 254 gives none, so only full
    // red counts. With nothing inside, the index is 0 and the run still succeeds.
    EXPECT_EQ(Lines(dim.out)[0]["objects_inside"], 0);
    EXPECT_EQ(Lines(dim.out)[0]["nsi"], 0.0);
}

// The wrong segmentation comes second on purpose: the sizes of all must be checked before the
// first is worked on, or its line and images would already be out.
TEST_F(NsiCommandTest, ASegmentationOfAnotherSizeIsRefusedBeforeAnything)
{
    const std::string good = WriteSegmentation("good.png", Disc);
    const std::string small = Input("small.png");
    ASSERT_TRUE(WriteImageFile(small, Image(kW, kH - 2), ImageFormat::kPng));

    const RunResult run = RunCli("nsi " + Input("image.png") + " " + good + " " + small + " --quotient " +
                                 Output("q.png") + " --segment-view " + Output("v.png"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    for (const std::string& part : {small, std::string("24 x 16"), std::string("24 x 18")})
        EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // This text belongs to the progress lines of the computation. Its absence shows that the
    // refusal came before any work.
    EXPECT_EQ(run.err.find("Creating objects"), std::string::npos) << run.err;
    for (const char* name : {"q.png", "v_1.png", "v_2.png"})
        EXPECT_FALSE(std::filesystem::exists(Output(name))) << name;
}

TEST_F(NsiCommandTest, BadArgumentsAndUnreadableFiles)
{
    const std::string image = Input("image.png");
    const std::string segmentation = WriteSegmentation("seg.png", Disc);
    // With two segmentations, a view named seg.png would be written as seg_1.png and seg_2.png.
    // This file occupies the second name, so the last case below would overwrite an input.
    WriteSegmentation("seg_2.png", RightPart);
    const std::string cases[] = {
        "nsi " + image,
        "nsi " + image + " " + segmentation + " --size 0",
        "nsi " + image + " " + segmentation + " --segment-view " + Output("v.tif"),
        "nsi " + image + " " + segmentation + " --dilate --features 28",
        // An output may not replace an input, also under a number.
        "nsi " + image + " " + segmentation + " --quotient " + image,
        "nsi " + image + " " + segmentation + " " + Input("seg_2.png") + " --segment-view " + segmentation,
    };
    for (const std::string& arguments : cases)
        ExpectBadArguments(arguments);
    // After the refused runs the input must still be there.
    EXPECT_TRUE(std::filesystem::exists(Output("seg_2.png")));

    const std::string missing = Input("missing.png");
    // The missing file is tried in each role. In the second call a good segmentation precedes it,
    // and still no line may be printed for that one.
    for (const std::string& arguments : {"nsi " + missing + " " + segmentation, "nsi " + image + " " + segmentation + " " + missing}) {
        const RunResult run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments;
        EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    }
}

// The output may depend neither on the number of threads nor on a run having been interrupted.
// Lines are printed in the order of the arguments, even when the results were finished in another.
TEST_F(NsiCommandTest, SideBySideAndResumedRunsPrintWhatOneRunPrints)
{
    std::vector<std::string> segmentations;
    const std::function<bool(int, int)> shapes[] = {Disc, RightPart, Stripes};
    for (int i = 0; i < 6; ++i)
        segmentations.push_back(WriteSegmentation("seg" + std::to_string(i) + ".png", [&shapes, i](int x, int y) {
            // Adding i to x moves the shape i pixels to the left, so the disc of segmentation 3 is
            // centred at 8 and not at 11. Stripes ignores x, so segmentations 2 and 5 have the
            // same pixels under different names.
            return shapes[i % 3](x + i, y);
        }));
    std::string arguments = "nsi " + Input("image.png");
    for (const std::string& segmentation : segmentations)
        arguments += " " + segmentation;
    arguments += " --size 3 --features 0,1 --segment-view " + Output("view.png");
    // Reads the six views as they are at the moment of the call. Later runs write to the same
    // names, so a set must be taken before the next run starts.
    const auto views = [this] {
        std::vector<Image> images;
        for (int i = 1; i <= 6; ++i)
            images.push_back(Read(Output("view_" + std::to_string(i) + ".png")));
        return images;
    };
    const RunResult one = RunCli(arguments + " --seed 5 --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(Lines(one.out).size(), 6u);
    const std::vector<Image> oneViews = views();
    const RunResult three = RunCli(arguments + " --seed 5 --threads 3");
    EXPECT_EQ(three.out, one.out);
    for (size_t i = 0; i < oneViews.size(); ++i)
        ExpectSameImage(Read(Output("view_" + std::to_string(i + 1) + ".png")), oneViews[i], "3 threads");

    // Kept as they come; without --seed the seed chosen is kept too, so a
    // resumed run paints the views with the same colours.
    const std::string results = Output("nsi.jsonl");
    const RunResult kept = RunCli(arguments + " --threads 2 --results " + results);
    ASSERT_EQ(kept.status, 0) << kept.err;
    std::vector<std::string> lines;
    {
        std::ifstream in(results);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // One line that comes before the results, and one for each of the six segmentations.
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<Image> keptViews = views();
    {
        // The block closes the stream, so the shortened file is completely written before the
        // program opens it.
        std::ofstream cut(results, std::ios::trunc);
        // Imitates a run that was stopped: the first line, one finished result, and the first 9
        // characters of another without a newline. The broken line must not count as finished.
        cut << lines[0] << '\n' << lines[3] << '\n' << lines[5].substr(0, 9);
    }
    // All views are removed first, so any that exists afterwards was painted by the resumed run.
    for (int i = 1; i <= 6; ++i)
        std::filesystem::remove(Output("view_" + std::to_string(i) + ".png"));
    const RunResult resumed = RunCli(arguments + " --threads 2 --results " + results + " --resume");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // The printed output covers all six segmentations, including the one taken from the results
    // file.
    EXPECT_EQ(resumed.out, kept.out);
    EXPECT_NE(resumed.err.find("1 of 6 segmentations are there"), std::string::npos) << resumed.err;
    for (int i = 1; i <= 6; ++i) {
        // The view of the segmentation finished before is not painted again.
        if (i == nlohmann::json::parse(lines[3])["index"].get<int>()) {
            EXPECT_FALSE(std::filesystem::exists(Output("view_" + std::to_string(i) + ".png")));
            continue;
        }
        ExpectSameImage(Read(Output("view_" + std::to_string(i) + ".png")), keptViews[static_cast<size_t>(i - 1)],
                        "resumed view " + std::to_string(i));
    }

    // Another mode or another list of segmentations is refused, naming it.
    const RunResult dilate = RunCli(arguments + " --dilate --results " + results + " --resume");
    EXPECT_EQ(dilate.status, 1);
    EXPECT_NE(dilate.err.find("the dilate mode, not erode"), std::string::npos) << dilate.err;
    // Size and features stay as they were, and only one of the six segmentations is given, so the
    // message must name the two counts.
    const RunResult fewer =
        RunCli("nsi " + Input("image.png") + " " + segmentations[0] + " --size 3 --features 0,1 --results " +
               results + " --resume");
    EXPECT_EQ(fewer.status, 1);
    EXPECT_NE(fewer.err.find("1 segmentations, not 6"), std::string::npos) << fewer.err;
}

} // namespace
