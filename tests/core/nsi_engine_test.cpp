// Near Set Index: the segment test, the index over the objects wholly inside,
// the erode and dilate views, the highlighted class, size refusal, progress
// and cancelling.
#include "core/engines/nsi_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/progress.h"
#include "capturing_log.h"
#include "test_images.h"

using namespace rarure;

namespace {

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

// A W x H segmentation painted `inside` where inSegment(x, y) holds, black elsewhere.
Image Segmentation(int W, int H, const std::function<bool(int x, int y)>& inSegment, Rgb inside = kWhite)
{
    // Writes through one pointer that moves 3 bytes per pixel, row by row, so the loops must visit
    // x inside y, and the layout must have no padding between rows. Pixel computes its offsets
    // from the same layout.
    Image image(W, H);
    unsigned char* rgb = image.Rgb();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x, rgb += 3) {
            const Rgb colour = inSegment(x, y) ? inside : kBlack;
            std::copy(colour.begin(), colour.end(), rgb);
        }
    return image;
}

// Reads the colour bytes without a range check: x and y must lie inside the image. Callers that
// read two images at the same point need them to be of equal size.
Rgb Pixel(const Image& image, int x, int y)
{
    // The cast comes before the multiplication, so the offset is computed in size_t and not in
    // int. In a 15 wide image, pixel (9, 9) begins at byte 3 * (9 * 15 + 9) = 432.
    const unsigned char* p = image.Rgb() + 3 * (static_cast<size_t>(y) * image.Width() + x);
    return {p[0], p[1], p[2]};
}

// Two invalid images do not count as the same. The sizes are compared before the bytes, so
// std::equal never reads past the end of b. Alpha takes no part, which lets an opaque copy equal a
// transparent original.
bool SameImage(const Image& a, const Image& b)
{
    return a.IsValid() && b.IsValid() && a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Rgb(), a.Rgb() + 3 * static_cast<size_t>(a.Width()) * a.Height(), b.Rgb());
}

// The 15 x 11 image cut at size 4: a grid of 4 columns and 3 rows whose last
// column is 3 pixels wide and last row 3 pixels tall, each object one grey level.
constexpr int kW = 15;
constexpr int kH = 11;
// 15 / 4 and 11 / 4 rounded up give the 4 columns and 3 rows, so a list of levels for this image
// needs 12 entries.
constexpr int kS = 4;

// Object k, numbered row by row from the top left, is painted levels[k]. The index is not checked,
// so a shorter list would be read past its end.
Image Levels(const std::vector<unsigned char>& levels)
{
    return ObjectsImage(kW, kH, kS, [&](int k) { return levels[k]; });
}

// Objects 0, 1, 4 and 5: pixels (0..7, 0..7).
bool TopLeftFour(int x, int y)
{
    // 8 is twice kS, so the edge of the segment falls on object borders and no object is cut. With
    // 4 objects to a row, the second row starts at number 4.
    return x < 8 && y < 8;
}

// Holds an engine and a captured log for one test; gtest builds a new fixture for every test, so
// no engine state passes from one to the next. Run configures and starts the engine, while Places
// and ExpectView work out from raw pixels what its views should show.
class NsiEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The progress value is shared by the whole process and outlives the fixture, so what an
        // earlier test left must be reset.
        SetSharedProgress(0);
        // Class colours are drawn from a seed. Runs whose images are compared must start from the
        // same seed, so some tests seed again before a run.
        engine_.SeedColours(5);
    }

    // Configures the engine as the window does and runs it.
    double Run(const Image& image, const Image& segmentation, bool erode, double& nsi, FeatureMask mask = 0x1,
               int size = kS)
    {
        engine_.SetSubimageSize(size);
        engine_.SetFeatures(mask, FeatureSelection(mask).Count());
        engine_.SetEdgeParameters(1, 100);
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function
        // returns one. After a refusal the run below therefore still goes ahead.
        EXPECT_TRUE(engine_.SetImages(image, segmentation));
        return engine_.Run(erode, nsi);
    }

    // The place of every object with respect to `segmentation`, counted by hand:
    // 2 wholly inside (every red byte 255), 1 touching, 0 outside.
    std::vector<int> Places(const Image& segmentation) const
    {
        // The grid comes from the engine, so a run at the wanted size must come first, and the
        // segmentation must cover the whole grid.
        const SubimageGrid& grid = engine_.Grid();
        std::vector<int> places(grid.Count());
        for (int k = 0; k < grid.Count(); ++k) {
            const ObjectBounds b = grid.Bounds(k);
            int in = 0;
            for (int r = b.r0; r < b.r1; ++r)
                for (int c = b.c0; c < b.c1; ++c)
                    in += Pixel(segmentation, c, r)[0] == 255;
            // Compared with the object's own area, not kS * kS, so the smaller objects at the
            // right and bottom can be wholly inside too: object 11 needs 3 * 3 = 9 pixels. An
            // object of 16 pixels with 15 inside gets 1.
            places[k] = in == b.Rows() * b.Columns() ? 2 : in > 0 ? 1 : 0;
        }
        return places;
    }

    // Checks that every object of the view shows either the quotient image or black.
    void ExpectView(const Image& view, const std::function<bool(int k)>& coloured, const char* what) const
    {
        // Taken from the engine's latest run, so the view must belong to that run as well. A
        // failing ASSERT below leaves this helper but not the test that called it.
        const Image quotient = engine_.QuotientImage();
        ASSERT_EQ(view.Width(), quotient.Width());
        ASSERT_EQ(view.Height(), quotient.Height());
        const SubimageGrid& grid = engine_.Grid();
        for (int k = 0; k < grid.Count(); ++k) {
            const ObjectBounds b = grid.Bounds(k);
            for (int r = b.r0; r < b.r1; ++r)
                for (int c = b.c0; c < b.c1; ++c)
                    ASSERT_EQ(Pixel(view, c, r), coloured(k) ? Pixel(quotient, c, r) : kBlack)
                        << what << ": object " << k << " at " << c << "," << r;
        }
    }

    // Declared before engine_, so it is built first and destroyed last, and is in place for the
    // engine's whole life.
    ScopedCapturingLog log_;
    NsiEngine engine_;
};

TEST_F(NsiEngineTest, TheIndexIsTheEntropyOfTheClassesWhollyInside)
{
    // In TopLeftFour, objects 0 and 1 share level 50 and objects 4 and 5 share level 150: two
    // classes with half of the four objects each, hence 1 bit. The other eight levels are all
    // different.
    const std::vector<unsigned char> twoAndTwo = {50, 50, 7, 8, 150, 150, 9, 10, 11, 12, 13, 14};
    // The index weighs each class by its share of the objects inside. In "eight of eight" the last
    // row repeats levels 1 to 4 but lies outside, so eight classes of one object give log2(8) = 3.
    // The dark pixel (6, 5) belongs to object 5; without it the shares are 2/3 and 1/3, and the
    // entropy is log2(3) - 2/3, about 0.918.
    const struct {
        const char* name;
        std::vector<unsigned char> levels;
        std::function<bool(int, int)> segment;
        Rgb colour;
        double nsi;
        int objectsInside, classesInside;
    } cases[] = {
        {"one class", std::vector<unsigned char>(12, 100), TopLeftFour, kWhite, 0, 4, 1},
        {"two and two", twoAndTwo, TopLeftFour, kWhite, 1, 4, 2},
        {"eight of eight, with partial objects", {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4},
         [](int, int y) { return y < 8; }, kWhite, 3, 8, 8},
        {"a thin line covers no object", twoAndTwo, [](int x, int) { return x == 1; }, kWhite, 0, 0, 0},
        {"one dark pixel excludes its object", twoAndTwo,
         [](int x, int y) { return TopLeftFour(x, y) && !(x == 6 && y == 5); }, kWhite, std::log2(3.0) - 2.0 / 3, 3, 2},
        {"pure red counts", twoAndTwo, TopLeftFour, Rgb{255, 0, 0}, 1, 4, 2},
        {"cyan does not", twoAndTwo, TopLeftFour, Rgb{0, 255, 255}, 0, 0, 0},
        {"red 254 does not", twoAndTwo, TopLeftFour, Rgb{254, 255, 255}, 0, 0, 0},
        {"the whole image", twoAndTwo, [](int, int) { return true; }, kWhite,
         // 2 of 12 in each of two classes, 1 in each of eight.
         2 * (2.0 / 12) * std::log2(6.0) + 8 * (1.0 / 12) * std::log2(12.0), 12, 10},
    };
    for (const auto& test : cases) {
        // The view chosen must not affect the index or the counts, so both settings are held to
        // the same expected values.
        for (bool erode : {true, false}) {
            // An entropy is never negative, so -1 shows up a run that leaves nsi unset, even where
            // 0 is expected.
            double nsi = -1;
            ASSERT_EQ(Run(Levels(test.levels), Segmentation(kW, kH, test.segment, test.colour), erode, nsi),
                      NsiEngine::kCompleted)
                << test.name;
            EXPECT_NEAR(nsi, test.nsi, 1e-12) << test.name << (erode ? " erode" : " dilate");
            EXPECT_EQ(engine_.ObjectsInside(), test.objectsInside) << test.name;
            EXPECT_EQ(engine_.ClassesInside(), test.classesInside) << test.name;
        }
    }
}

TEST_F(NsiEngineTest, ErodeShowsTheObjectsInsideAndDilateEveryTouchedClass)
{
    // Objects 0 and 10 share a class; so do 5 and 11.
    const std::vector<unsigned char> levels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 10, 60};
    // Both segments cut through objects, which is where the two views differ. For the blob, erode
    // shows objects 0, 1 and 4; object 5 misses one pixel, yet dilate shows it together with 11,
    // the other member of its class.
    const struct {
        const char* name;
        std::function<bool(int, int)> segment;
    } segments[] = {
        // Crosses objects 0, 4 and 8 without covering any.
        {"thin line", [](int x, int) { return x == 1; }},
        // Covers 0, 1, 4 and 5 but for one pixel of 5, and touches 2, 6, 8 and 9.
        {"blob", [](int x, int y) { return x < 9 && y < 9 && !(x == 6 && y == 5); }},
    };
    for (const auto& test : segments) {
        const Image segmentation = Segmentation(kW, kH, test.segment);
        double erodeNsi = -1, dilateNsi = -1;
        // Seeded before this run and again before the dilate run, so that both draw the same
        // colours; otherwise the quotient images could differ although the classes agree.
        engine_.SeedColours(5);
        ASSERT_EQ(Run(Levels(levels), segmentation, true, erodeNsi), NsiEngine::kCompleted);
        // Classes, quotient image and places are kept in locals here because the dilate run below
        // replaces the engine's results.
        const std::vector<EquivalenceClass> classes = engine_.Classes();
        const Image quotient = engine_.QuotientImage();
        const std::vector<int> places = Places(segmentation);
        ExpectView(engine_.SegmentView(), [&](int k) { return places[k] == 2; }, test.name);

        engine_.SeedColours(5);
        ASSERT_EQ(Run(Levels(levels), segmentation, false, dilateNsi), NsiEngine::kCompleted);
        EXPECT_EQ(engine_.Classes(), classes) << test.name;
        EXPECT_TRUE(SameImage(engine_.QuotientImage(), quotient)) << test.name;
        EXPECT_EQ(dilateNsi, erodeNsi) << test.name;
        // A class is touched as soon as one member has a pixel inside, so places 1 and 2 both
        // count.
        std::set<int> touchedClasses;
        for (size_t i = 0; i < classes.size(); ++i)
            for (int k : classes[i])
                if (places[k] > 0)
                    touchedClasses.insert(static_cast<int>(i));
        // Turns the list of classes round, from object to class number. It relies on every object
        // being in exactly one class; an object left out would pass for a member of class 0.
        std::vector<int> classOf(engine_.Grid().Count());
        for (size_t i = 0; i < classes.size(); ++i)
            for (int k : classes[i])
                classOf[k] = static_cast<int>(i);
        ExpectView(engine_.SegmentView(), [&](int k) { return touchedClasses.count(classOf[k]) > 0; }, test.name);
    }

    // The thin line: an entirely black erode view, and a dilate view with the
    // crossed objects' classes, object 10 among them though the line misses it.
    double nsi = -1;
    ASSERT_EQ(Run(Levels(levels), Segmentation(kW, kH, segments[0].segment), true, nsi), NsiEngine::kCompleted);
    const Image erodeView = engine_.SegmentView();
    EXPECT_TRUE(std::all_of(erodeView.Rgb(), erodeView.Rgb() + kW * kH * 3, [](unsigned char b) { return b == 0; }));
    ASSERT_EQ(Run(Levels(levels), Segmentation(kW, kH, segments[0].segment), false, nsi), NsiEngine::kCompleted);
    // Pixel (9, 9) is in column 2, row 2, so object 2 * 4 + 2 = 10, shown because it shares level
    // 10 with the crossed object 0. Pixel (13, 1) is in object 3, alone in its class and not
    // crossed, so it stays black.
    EXPECT_EQ(Pixel(engine_.SegmentView(), 9, 9), Pixel(engine_.QuotientImage(), 9, 9));
    EXPECT_EQ(Pixel(engine_.SegmentView(), 13, 1), kBlack);
}

TEST_F(NsiEngineTest, HighlightTintsTheClickedClassOnTheSegmentView)
{
    const std::vector<unsigned char> levels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 10, 60};
    double nsi = -1;
    ASSERT_EQ(Run(Levels(levels), Segmentation(kW, kH, [](int x, int y) { return x < 9 && y < 9; }), true, nsi),
              NsiEngine::kCompleted);
    const Image view = engine_.SegmentView();
    const Image quotient = engine_.QuotientImage();

    // The first pixel row or column and points outside give the plain view.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{0, 6}, std::pair{6, 0}, std::pair{kW, 5}, std::pair{5, kH}})
        EXPECT_TRUE(SameImage(engine_.HighlightClassAt(x, y), view)) << x << "," << y;

    // Object 5's class {5, 11}: 11 lies outside, black in the erode view, and is tinted as well.
    const Image shown = engine_.HighlightClassAt(6, 6);
    // The click at (6, 6) falls in column 1, row 1, which is object 5. Every pixel is checked, so
    // a tint that spills into a neighbouring object is found as well.
    for (int k = 0; k < engine_.Grid().Count(); ++k) {
        const ObjectBounds b = engine_.Grid().Bounds(k);
        for (int r = b.r0; r < b.r1; ++r)
            for (int c = b.c0; c < b.c1; ++c) {
                const Rgb got = Pixel(shown, c, r);
                if (k != 5 && k != 11) {
                    ASSERT_EQ(got, Pixel(view, c, r)) << "object " << k;
                    continue;
                }
                const Rgb colour = Pixel(quotient, c, r);
                const Rgb under = Pixel(view, c, r);
                // The weights 180 and 75 add up to 255. Over object 11, black in the view, a
                // channel of 255 becomes 180; over object 5 the view already holds the class
                // colour, so the mix gives that colour back. The tolerance of 1 leaves room for
                // rounding to a byte.
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_NEAR(got[channel], (180.0 * colour[channel] + 75.0 * under[channel]) / 255, 1.0)
                        << "object " << k << " channel " << channel;
            }
    }
}

TEST_F(NsiEngineTest, ASegmentationOfAnotherSizeIsRefusedAndTheEngineKeepsItsImages)
{
    const Image image = Levels(std::vector<unsigned char>(12, 100));
    const Image segmentation = Segmentation(kW, kH, TopLeftFour);
    double nsi = -1;
    ASSERT_EQ(Run(image, segmentation, true, nsi), NsiEngine::kCompleted);
    const Image view = engine_.SegmentView();

    // One column more, one row fewer, and the sides swapped. The last has the same 165 pixels as
    // the image, so comparing pixel counts alone would let it through.
    for (const auto& [w, h] : {std::pair{kW + 1, kH}, std::pair{kW, kH - 1}, std::pair{kH, kW}}) {
        const Image other = Segmentation(w, h, [](int, int) { return true; });
        const std::string sizes[] = {std::to_string(w) + " x " + std::to_string(h), "15 x 11"};
        const Status images = engine_.SetImages(image, other);
        EXPECT_FALSE(images);
        // The reason given by SetImages must be the very text of SizeMismatch, so a caller can ask
        // beforehand and show the same message. For equal sizes that text is empty, as checked
        // after the loop.
        EXPECT_EQ(NsiEngine::SizeMismatch(image, other), images.Reason());
        for (const std::string& size : sizes)
            EXPECT_NE(images.Reason().find(size), std::string::npos) << images.Reason();
        // This Status hides the outer image of the same name until the end of the loop body; the
        // checks after the loop use the image again.
        const Status segmentation = engine_.SetSegmentation(other);
        EXPECT_FALSE(segmentation);
        EXPECT_NE(segmentation.Reason().find(sizes[0]), std::string::npos) << segmentation.Reason();
    }
    EXPECT_EQ(NsiEngine::SizeMismatch(image, segmentation), "");
    EXPECT_FALSE(engine_.SetImages(Image(), segmentation).Reason().empty());
    EXPECT_FALSE(engine_.SetImages(image, Image()).Reason().empty());

    // Nothing of the refused images was taken.
    EXPECT_TRUE(SameImage(engine_.SegmentImage(), segmentation));
    EXPECT_TRUE(SameImage(engine_.SegmentView(), view));
    // Runs without setting images again, so it completes with 4 objects inside only if the first
    // pair is still held.
    EXPECT_EQ(engine_.Run(true, nsi), NsiEngine::kCompleted);
    EXPECT_EQ(engine_.ObjectsInside(), 4);
}

TEST_F(NsiEngineTest, SegmentImageIsTheSegmentationAsGivenAfterEveryRun)
{
    // Neither white nor grey, so a copy that was reduced to black and white or had its channels
    // swapped would not compare equal.
    const Image opaque = Segmentation(kW, kH, TopLeftFour, Rgb{255, 40, 200});
    // A transparent image still counts by its red bytes.
    const Image segmentation(kW, kH, opaque.RgbBytes(), std::vector<std::uint8_t>(kW * kH, 0));
    double nsi = -1;
    ASSERT_EQ(Run(Levels({50, 50, 7, 8, 150, 150, 9, 10, 11, 12, 13, 14}), segmentation, true, nsi),
              NsiEngine::kCompleted);
    // Two classes with half of the objects each make exactly one bit, so no tolerance is used.
    EXPECT_EQ(nsi, 1);
    const Image kept = engine_.SegmentImage();
    EXPECT_FALSE(kept.HasAlpha());
    EXPECT_TRUE(SameImage(kept, segmentation));

    // Running again on what SegmentImage gives, as the window reruns, gives the same index.
    ASSERT_EQ(Run(Levels({50, 50, 7, 8, 150, 150, 9, 10, 11, 12, 13, 14}), kept, false, nsi), NsiEngine::kCompleted);
    EXPECT_EQ(nsi, 1);
}

TEST_F(NsiEngineTest, EvaluatingAnotherSegmentationEqualsARunOnIt)
{
    // At size 3, neither 37 nor 29 divides evenly, so the last column and row hold partial objects
    // here too.
    const Image image = QuantisedNoise(37, 29, 3);
    const std::function<bool(int, int)> segments[] = {
        [](int x, int y) { return (x - 18) * (x - 18) + (y - 14) * (y - 14) < 120; },
        [](int x, int) { return x > 10; },
        [](int x, int y) { return (x / 3 + y / 5) % 2 == 0; },
    };
    // No run has been made yet, so there are no classes to evaluate a segmentation against. The
    // lambda only gives the output variable a scope of its own.
    EXPECT_EQ([&] { double nsi; return engine_.EvaluateSegmentation(true, nsi); }(), NsiEngine::kRefused);

    double first = -1;
    // The same seed as the separate engines below, without which their views could not be compared
    // pixel by pixel.
    engine_.SeedColours(9);
    ASSERT_EQ(Run(image, Segmentation(37, 29, segments[0]), true, first, 0x1 | 0x2, 3), NsiEngine::kCompleted);
    // The one run above serves all six passes: its classes depend on the image and not on the
    // segmentation, so only the segment part is evaluated anew.
    for (const auto& segment : segments) {
        for (bool erode : {true, false}) {
            const Image segmentation = Segmentation(37, 29, segment);
            ASSERT_TRUE(engine_.SetSegmentation(segmentation));
            double evaluated = -1;
            ASSERT_EQ(engine_.EvaluateSegmentation(erode, evaluated), NsiEngine::kCompleted);
            // View and counts are copied before EvaluateSegmentationOf, so that its separate
            // result can be held against what the engine itself reported.
            const Image view = engine_.SegmentView();
            const int inside = engine_.ObjectsInside();
            const int classesInside = engine_.ClassesInside();
            EXPECT_TRUE(SameImage(engine_.SegmentImage(), segmentation));
            // Evaluated without changing the engine (as side by side), the same.
            NsiEngine::SegmentEvaluation of;
            ASSERT_TRUE(engine_.EvaluateSegmentationOf(segmentation, erode, true, of));
            EXPECT_EQ(of.nsi, evaluated);
            EXPECT_EQ(of.objectsInside, inside);
            EXPECT_EQ(of.classesInside, classesInside);
            EXPECT_TRUE(SameImage(of.view, view));

            // A new engine for each pass carries nothing over from an earlier segmentation, which
            // makes its full run an independent reference.
            NsiEngine separate;
            separate.SeedColours(9);
            separate.SetSubimageSize(3);
            separate.SetFeatures(0x3, 2);
            ASSERT_TRUE(separate.SetImages(image, segmentation));
            double alone = -1;
            ASSERT_EQ(separate.Run(erode, alone), NsiEngine::kCompleted);
            EXPECT_EQ(evaluated, alone);
            // Without this, two indices of 0 would agree and prove nothing.
            EXPECT_GT(alone, 0);
            EXPECT_EQ(inside, separate.ObjectsInside());
            EXPECT_EQ(classesInside, separate.ClassesInside());
            EXPECT_TRUE(SameImage(view, separate.SegmentView()));
        }
    }
}

TEST_F(NsiEngineTest, CancelDuringAPhase)
{
    // The engine logs a line as it enters each phase. The test uses these lines as hooks, so the
    // strings must match the engine's output to the last space and newline.
    const char* const colouring = "Colouring equivalence class ... \n";
    const struct {
        const char* phaseLine;
        double result;
    } cases[] = {
        {"Creating objects from subimages ... \n", NsiEngine::kCancelled},
        {"Calculating equivalence classes ... \n", NsiEngine::kCancelled},
        {"Calculating Near Set Index (NSI) of given segment ... \n", NsiEngine::kCancelled},
        // A cancel while painting still completes, with black images.
        {colouring, NsiEngine::kCompleted},
    };
    const Image image = QuantisedNoise(40, 30, 5);
    const Image segmentation = Segmentation(40, 30, [](int x, int) { return x < 25; });
    for (const auto& test : cases) {
        // Emptied for each case, since Has below must not find lines of the run before.
        log_.messages.clear();
        // Called while the engine is logging, so the cancel lands at the start of the chosen phase
        // without any timing. It refers to the loop's `test`, so it must not stay installed after
        // the loop.
        log_.onMessage = [&](const std::string& line) {
            if (line == test.phaseLine)
                engine_.Cancel();
        };
        double nsi = -1;
        EXPECT_EQ(Run(image, segmentation, true, nsi, 0x1, 2), test.result) << test.phaseLine;
        // The index is kept once it was calculated.
        const bool completed = test.result == NsiEngine::kCompleted;
        // A run cancelled before the index is finished must leave nsi at 0 or below, while one
        // cancelled during colouring has already stored a positive value.
        EXPECT_EQ(nsi > 0, completed) << test.phaseLine;
        EXPECT_EQ(log_.Has(colouring), completed) << test.phaseLine;
        EXPECT_EQ(log_.Has("Done.\n"), completed) << test.phaseLine;
        // Both images must be black in every case, the completed one included: the cancel comes as
        // colouring begins, before anything is painted.
        for (const Image& painted : {engine_.QuotientImage(), engine_.SegmentView()})
            EXPECT_TRUE(std::all_of(painted.Rgb(), painted.Rgb() + 40 * 30 * 3,
                                    [](unsigned char b) { return b == 0; }))
                << test.phaseLine;
    }
    log_.onMessage = nullptr;

    // A cancel stays until new images come, so one that arrives between
    // setting the images and the run still stops it.
    double nsi = -1;
    // The cancel of the last case above is still in force, because no images have been set since.
    EXPECT_EQ(engine_.Run(true, nsi), NsiEngine::kCancelled);
    ASSERT_TRUE(engine_.SetImages(image, segmentation));
    engine_.Cancel();
    EXPECT_EQ(engine_.Run(true, nsi), NsiEngine::kCancelled);
    // Run sets the images again, which lifts the cancel, so this one goes through to the end.
    EXPECT_EQ(Run(image, segmentation, true, nsi, 0x1, 2), NsiEngine::kCompleted);
    EXPECT_GT(nsi, 0);
}

TEST_F(NsiEngineTest, ProgressRisesThroughThePhasesAndStaysBelowAHundred)
{
    const Image image = QuantisedNoise(60, 45, 9);
    const Image segmentation = Segmentation(60, 45, [](int x, int y) { return x + y < 70; });
    for (bool erode : {true, false}) {
        // Progress does not fall back by itself, so the second pass would otherwise start from
        // where the first ended.
        SetSharedProgress(0);
        std::vector<int> atPhase;
        log_.onMessage = [&](const std::string&) { atPhase.push_back(GetSharedProgress()); };
        std::atomic<bool> running{true};
        // Written by the watcher alone and read here only after the join, so it needs no lock;
        // `running`, used by both threads at once, is atomic.
        std::vector<int> seen;
        // Samples at least once: the run may end before the watcher is scheduled.
        std::thread watcher([&] {
            do {
                const int value = GetSharedProgress();
                // Stores a value only when it differs from the last one, since the loop spins
                // without a pause and would otherwise fill the vector with repeats.
                if (seen.empty() || value != seen.back())
                    seen.push_back(value);
            } while (running.load());
        });
        double nsi = -1;
        const double result = Run(image, segmentation, erode, nsi, 0x1, 3);
        // Must be cleared before the join, or the watcher would never leave its loop. The ASSERT
        // on the result waits until after the join, because returning with the thread still
        // joinable would end the whole program.
        running = false;
        watcher.join();
        log_.onMessage = nullptr;

        ASSERT_EQ(result, NsiEngine::kCompleted);
        // Creating, classes, NSI, colouring, done: the quotient image fills 90
        // to 95, the erode view 95 to 99; the caller sets 100.
        EXPECT_EQ(atPhase, (std::vector<int>{0, 20, 90, 90, erode ? 99 : 95})) << erode;
        ASSERT_FALSE(seen.empty());
        // Sampling can miss values but keeps their order, so a single step backwards that was seen
        // breaks the sorting.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << erode;
        EXPECT_LT(seen.back(), 100) << erode;
    }
}

TEST_F(NsiEngineTest, RefusesASizeBelowOneAndMissingImages)
{
    double nsi = -1;
    // No images have been set. The refusal still writes the index, replacing the -1 with 0.
    EXPECT_EQ(engine_.Run(true, nsi), NsiEngine::kRefused);
    EXPECT_EQ(nsi, 0);
    EXPECT_FALSE(engine_.SegmentImage().IsValid());
    EXPECT_FALSE(engine_.HighlightClassAt(3, 3).IsValid());
    // A segmentation cannot be set on its own: there is no image yet whose size it could match.
    EXPECT_FALSE(engine_.SetSegmentation(Segmentation(kW, kH, TopLeftFour)));

    EXPECT_EQ(Run(Levels(std::vector<unsigned char>(12, 1)), Segmentation(kW, kH, TopLeftFour), true, nsi, 0x1, 0),
              NsiEngine::kRefused);
    // Size 0 is refused before the first phase begins, so not even its opening line is logged.
    EXPECT_FALSE(log_.Has("Creating objects from subimages ... \n"));
    // Before a run the view is black and a click shows it plain.
    EXPECT_TRUE(SameImage(engine_.HighlightClassAt(5, 5), Segmentation(kW, kH, [](int, int) { return false; })));
}

} // namespace
