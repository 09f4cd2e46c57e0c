#include "core/probes/feature_values.h"

#include <algorithm>

#include "core/probes/image_description.h"
#include "core/util/progress.h"

namespace rarure {

namespace {

bool IsOneProbeFunction(FeatureMask bit)
{
    return bit != 0 && (bit & kAllFeatures) == bit && (bit & (bit - 1)) == 0;
}

// The grey level of a value on the scale from `low` (black) to `high`
// (white); `factor` is 255 / (high - low). The scaled value is stored as a
// float before it is truncated, so the largest value gives exactly 255.
std::uint8_t GreyLevel(float value, double low, double factor)
{
    const float scaled = static_cast<float>((static_cast<double>(value) - low) * factor);
    if (!(scaled > 0))  // also not-a-number
        return 0;
    return static_cast<std::uint8_t>(std::min(static_cast<int>(scaled), 255));
}

void PaintRectangle(unsigned char* rgb, int W, const ObjectBounds& b, std::uint8_t level)
{
    for (int r = b.r0; r < b.r1; ++r)
        std::fill_n(rgb + 3 * (static_cast<size_t>(r) * W + b.c0), 3 * b.Columns(), level);
}

} // namespace

FeatureValueImage ComputeFeatureValueImage(const Image& image, FeatureMask bit, int size,
                                           const EdgeParameters& edges, bool reportProgress,
                                           const std::atomic<bool>* cancel)
{
    FeatureValueImage result;
    if (size < 1) {
        result.refusal = Status::Refused(Format("Subimage size %d is below 1 pixel; no feature values calculated", size));
        return result;
    }
    if ((bit & kAllFeatures) == 0) {
        result.refusal = Status::Refused(kNoProbeFunctionMessage);
        return result;
    }
    if (!IsOneProbeFunction(bit)) {
        result.refusal =
            Status::Refused(Format("The feature value image needs exactly one probe function (mask 0x%X)", bit));
        return result;
    }
    const PixelPlanes planes = BuildPixelPlanes(image);
    if (planes.grey.empty()) {
        result.refusal = planes.refusal;
        return result;
    }
    const int W = planes.width;
    const int H = planes.height;

    // Subimages not painted yet keep the image's colours.
    result.image = Image(W, H, planes.colour);
    unsigned char* rgb = result.image.Rgb();

    // The values, exactly as a one-column description. The maximum starts at
    // 0, so it stays 0 when no value is greater.
    const SubimageGrid grid(W, H, size);
    const int N = grid.Count();
    const FeatureSelection selection(bit);
    result.values.assign(static_cast<size_t>(N), 0.0f);
    FeatureEvaluator evaluator;
    DescribeControl control;
    control.threads = DefaultDescribeThreads();
    DescribeImage(evaluator, planes, grid, selection, edges, result.values.data(), &result.maximum, control);

    if (bit == (FeatureMask{1} << kEdgePresentBit)) {
        const std::vector<std::uint8_t>& edge = evaluator.CurrentEdgeMaps()->edge;
        for (size_t i = 0; i < edge.size(); ++i)
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = edge[i];
    } else {
        // Probe functions that can be negative ("Average U", "Average V") are
        // mapped from the smallest value instead of 0, so no level wraps around.
        const double low = std::min(0.0f, *std::min_element(result.values.begin(), result.values.end()));
        const double range = static_cast<double>(result.maximum) - low;
        const double factor = range > 0 ? 255.0 / range : 0.0;
        for (int k = 0; k < N; ++k) {
            PaintRectangle(rgb, W, grid.Bounds(k), GreyLevel(result.values[k], low, factor));
            if (reportProgress)
                SetSharedProgress(static_cast<int>(99.0 * (k + 1) / N));
            if (cancel && cancel->load(std::memory_order_relaxed))
                return result;
        }
    }
    result.completed = true;
    if (reportProgress)
        SetSharedProgress(100);
    return result;
}

}  // namespace rarure
