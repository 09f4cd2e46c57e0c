/*
 * Turns raw bytes into one run of the image pipeline or of the tolerance class search and puts the
 * first thing found wrong into words. Both entries call PrepareFuzzEntries first, so the memory
 * budget is set before any image is decoded. The image entry checks that each stage finishes and
 * that sizes agree. The class entry checks classes and measures against the brute force in
 * namespace reference. An empty result also covers input that was properly refused or is too large
 * to describe.
 */
#include "fuzz_entries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/image/image.h"

#include "core/classes/class_search.h"
#include "core/probes/edge_map.h"
#include "core/probes/image_description.h"
#include "core/image/image_files.h"
#include "core/image/magick_image.h"
#include "core/classes/nearness_measures.h"
#include "core/util/run_limits.h"
#include "core/search/search_tuning.h"
#include "reference_classes.h"

using namespace rarure;

namespace {

// Decoding an image near this budget's limits (4 million pixels) takes a
// fraction of a second; much more would slow the fuzzing without reaching
// other code.
constexpr std::uint64_t kFuzzMemoryBudget = std::uint64_t{256} << 20;

std::string Text(double value)
{
    // 17 significant digits tell any two different doubles apart, so a mismatch in the last bits
    // still shows in the message. The longest finite text, such as -1.7976931348623157e+308, takes
    // 24 characters and fits.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string ClassText(const std::vector<int>& members)
{
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
        text += (i ? ", " : "") + std::to_string(members[i]);
    return text + "}";
}

// Equal, or both NaN; the measures are sums over the same classes in the
// same order, so nothing but the last bits of a long sum may differ.
bool SameMeasure(double found, double expected)
{
    // NaN compares unequal even to itself, so it is settled before the subtraction; NaN on one
    // side only is a mismatch.
    if (std::isnan(found) || std::isnan(expected))
        return std::isnan(found) && std::isnan(expected);
    // The margin is absolute up to a magnitude of 1 and relative above it: 1e-12 for an expected
    // 0.5, 5e-11 for an expected 50.
    return std::fabs(found - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

bool ClassIsFinite(const std::vector<int>& members, const float* rows, int F)
{
    // Member m owns the F floats from rows[m * F] on, so every index must be below the table's row
    // count.
    for (int m : members)
        for (int f = 0; f < F; ++f)
            if (!std::isfinite(rows[static_cast<std::size_t>(m) * F + f]))
                return false;
    return true;
}

} // namespace

void PrepareFuzzEntries()
{
    static std::once_flag once;
    // Each entry calls this for every input, so the setup must cost nothing after the first call.
    std::call_once(once, [] {
        SetRequestedMemoryBudget(kFuzzMemoryBudget);
        (void)LoadImagingLibrary();
    });
}

std::string FuzzDescribeImage(const std::uint8_t* data, std::size_t size)
{
    PrepareFuzzEntries();
    // The header bytes 0 to 6 are read without further checks below, so a shorter input has to
    // stop here.
    if (size < kFuzzDescribeHeader)
        return "";
    // The top byte is cast before its shift, because a byte promoted to int would reach the sign
    // bit from 0x80 up. Bytes 05 01 00 00 give the mask 0x105.
    FeatureMask mask = (data[0] | data[1] << 8 | data[2] << 16 | static_cast<FeatureMask>(data[3]) << 24) &
                       kAllFeatures;
    if (mask == 0)
        mask = 1;
    // Gives 1 to 256, so a subimage size of 0 cannot occur.
    const int subimageSize = 1 + data[4];
    EdgeParameters edges;
    edges.scale = data[5] % (kMaxEdgeScale + 1);
    edges.threshold = data[6];

    Image image;
    const Status read = DecodeImageFile(std::vector<unsigned char>(data + kFuzzDescribeHeader, data + size), image);
    // Most byte strings are no image, so a refusal is normal; only one without a reason counts as
    // a finding.
    if (!read) {
        if (read.Reason().empty())
            return "the reader refused an image without saying why";
        return "";
    }
    if (!image.IsValid() || image.Width() < 1 || image.Height() < 1)
        return "the reader accepted an image without pixels";
    // Widened before multiplying so that large dimensions cannot overflow int. 64 by 64 is still
    // described, 65 by 64 is not.
    if (static_cast<long long>(image.Width()) * image.Height() > kFuzzDescribePixels)
        return "";

    const PixelPlanes planes = BuildPixelPlanes(image);
    if (planes.grey.empty())
        return "";  // refused by the imaging library, with a log line
    if (planes.width != image.Width() || planes.height != image.Height())
        return "the pixel planes are not the image's size";
    const SubimageGrid grid(planes.width, planes.height, subimageSize);
    const FeatureSelection selection(mask);
    const int F = selection.Count();
    // One row of F floats per subimage, and one maximum per feature. The same maxima pass from
    // DescribeImage to NormaliseDescriptions, so those two calls must keep their order.
    std::vector<float> rows(static_cast<std::size_t>(grid.Count()) * F);
    std::vector<float> maxima(F, kMaximaStart);
    FeatureEvaluator evaluator;
    if (!DescribeImage(evaluator, planes, grid, selection, edges, rows.data(), maxima.data()))
        return "describing stopped though nothing cancelled it";
    if (!NormaliseDescriptions(rows.data(), grid.Count(), F, maxima.data()))
        return "normalising stopped though nothing cancelled it";
    return "";
}

std::string FuzzToleranceClasses(const std::uint8_t* data, std::size_t size)
{
    PrepareFuzzEntries();
    // Reading past the end gives 0, so any length works: an empty input means one object, one
    // feature and epsilon 0.
    const auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    const int N = 1 + byte(0) % 32;
    const int F = 1 + byte(1) % 4;
    // Division by 64 is exact in binary, so byte 0 gives exactly 0 and byte 32 gives 0.5 with a
    // square of 0.25.
    const double epsilon = byte(2) / 64.0;
    const double epsilon2 = epsilon * epsilon;
    // Example for byte 3: 0x16 gives 3 threads (bits 0-1 are 2), algorithm 1 (bits 2-3) and tuning
    // on (bit 4).
    const int threads = 1 + (byte(3) & 3);
    SearchParameters parameters;
    parameters.algorithm = (byte(3) >> 2) & 3;
    const bool tune = (byte(3) & 0x10) != 0;
    const ProgressShare progress = (byte(3) & 0x20) != 0 ? WholeOf() : ProgressShare();
    const bool raw = (byte(3) & 0x40) != 0;
    // Runs from 0 to N inclusive, so either image may have no objects at all.
    const int NA = byte(4) % (N + 1);

    std::vector<float> rows(static_cast<std::size_t>(N) * F);
    std::size_t at = 5;
    for (float& value : rows) {
        if (raw) {
            std::uint8_t bits[4] = {byte(at), byte(at + 1), byte(at + 2), byte(at + 3)};
            // Copying the bytes keeps the bit pattern as it is, including those of NaN and the
            // infinities.
            std::memcpy(&value, bits, sizeof value);
            at += 4;
        } else {
            const std::uint8_t b = byte(at++);
            // 0xC0 becomes -2.0. 0x80 becomes -0.0, which must count as equal to the 0.0 of byte
            // 0x00.
            value = static_cast<float>(b & 0x7F) / 32.0f * ((b & 0x80) ? -1.0f : 1.0f);
        }
    }

    // Algorithm, thread count and tuning may change how the search runs but not its classes: the
    // expected list below takes none of them.
    if (tune)
        TuneSearchParameters(parameters, rows.data(), N, F, epsilon2);
    ClassSearch search;
    ClassCollection collection;
    if (!search.BuildClasses(rows.data(), N, F, epsilon2, parameters, threads, progress, collection))
        return "the class search stopped though nothing cancelled it: " + search.MemoryStop();

    const std::vector<reference::Class> expected = reference::ToleranceClasses(rows.data(), N, F, epsilon2);
    const std::vector<ToleranceClass> found = ClassesInOrder(collection);
    // Goes to the longer list's end, so surplus classes on either side are seen. A class lost in
    // the middle shows as a difference at its place, since the later ones move up.
    for (std::size_t i = 0; i < std::max(found.size(), expected.size()); ++i) {
        if (i >= found.size())
            return "class " + std::to_string(i + 1) + " " + ClassText(expected[i]) + " is missing";
        if (i >= expected.size())
            return "class " + std::to_string(i + 1) + " " + ClassText(found[i]) + " is not a tolerance class";
        if (found[i] != expected[i])
            return "class " + std::to_string(i + 1) + " is " + ClassText(found[i]) + " instead of " +
                   ClassText(expected[i]);
    }

    // All three are computed before any comparison, so the program's measures also run on rows
    // that are not finite.
    const double tNM = ToleranceNearnessMeasure(collection, NA);
    const double tHD = ToleranceHausdorffMeasure(collection, rows.data(), F, NA, threads);
    const double tHM = ToleranceHammingMeasure(collection, rows.data(), F, NA, epsilon2);
    const double expectedNM = reference::NearnessMeasure(expected, NA);
    // This measure depends on class sizes alone, so it can be compared even when rows hold NaN.
    if (!SameMeasure(tNM, expectedNM))
        return "tNM is " + Text(tNM) + " instead of " + Text(expectedNM);
    // At epsilon 0 rows holding NaN or an infinity form classes too, and
    // their distances are not numbers; what tHD and tHM make of those is
    // not defined, so only classes of finite rows are compared.
    for (const auto& c : expected)
        if (c.size() >= 2 && !ClassIsFinite(c, rows.data(), F))
            return "";
    const double expectedHD = reference::HausdorffMeasure(expected, rows.data(), F, NA);
    if (!SameMeasure(tHD, expectedHD))
        return "tHD is " + Text(tHD) + " instead of " + Text(expectedHD);
    const double expectedHM = reference::HammingMeasure(expected, rows.data(), F, NA, epsilon2);
    if (!SameMeasure(tHM, expectedHM))
        return "tHM is " + Text(tHM) + " instead of " + Text(expectedHM);
    return "";
}
