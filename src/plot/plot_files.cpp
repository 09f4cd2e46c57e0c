/*
 * Draws charts through a module loaded on first need and hands them back as a picture, as the
 * bytes of a file, or written to a path. WritePlotFile gets its bytes from DrawPlotFile, which
 * asks the module for a finished SVG or PDF document, or for a picture that it then encodes as
 * PNG, JPEG or BMP. The module table is shared by all callers in the process.
 */
#include "plot/plot_files.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/image/image_files.h"
#include "core/util/file_output.h"
#include "core/util/module_loader.h"
#include "plot/chart_module.h"

namespace rarure::plot {
namespace {

// The chart module, loaded at the first call; null, with the cause in
// `error`, when it cannot be.
const ChartModule* Chart(std::string& error)
{
    static const ChartModule* module = nullptr;
    static std::string cause;
    static std::once_flag once;
    // A failed load is remembered as well: module stays null and later calls report the same cause
    // without a second attempt. Concurrent first callers wait here, so the reads below need no
    // lock.
    std::call_once(once, [] {
        module = static_cast<const ChartModule*>(LoadModuleTable(RARURE_CHART_MODULE_PATH, RARURE_CHART_MODULE_NAME,
                                                                 RARURE_CHART_MODULE_ENTRY, cause));
        // Compared before any function of the table is called; a mismatch counts as a failed load.
        if (module && module->version != kChartModuleVersion) {
            module = nullptr;
            cause = "the chart module does not belong to this program";
        }
    });
    error = cause;
    return module;
}

std::string WriteFailure(const Status& status)
{
    return "The file could not be written: " + status.Reason() + ".";
}

}  // namespace

Image RenderPlotImage(const PlotModel& model, int width, int height)
{
    std::string error;
    const ChartModule* chart = Chart(error);
    return chart ? chart->drawImage(model, width, height) : Image();
}

bool DrawPlotFile(const PlotModel& model, int width, int height, PlotFileFormat format, std::string& bytes,
                  std::string* reason)
{
    std::string why;
    std::string error;
    const ChartModule* chart = Chart(error);
    bytes.clear();
    // Tested before the module, so a bad size is reported as such even when the module cannot be
    // loaded. 16000 is accepted, 16001 is not.
    if (width < 1 || height < 1 || width > kMaxPlotSide || height > kMaxPlotSide) {
        why = "The plot is " + std::to_string(width) + " by " + std::to_string(height) +
              " pixels; it can be drawn from 1 to " + std::to_string(kMaxPlotSide) + " pixels a side.";
    } else if (!chart) {
        why = "The plot could not be drawn: " + error + ".";
    } else if (format == PlotFileFormat::Svg || format == PlotFileFormat::Pdf) {
        bytes = chart->drawDocument(model, width, height, format);
        if (bytes.empty())
            why = "The plot could not be drawn.";
    } else {
        // Any format not named here or above is encoded as BMP, so a new PlotFileFormat value
        // needs its own case.
        const ImageFormat type = format == PlotFileFormat::Png    ? ImageFormat::kPng
                                 : format == PlotFileFormat::Jpeg ? ImageFormat::kJpeg
                                                                  : ImageFormat::kBmp;
        const Image picture = chart->drawImage(model, width, height);
        std::vector<std::uint8_t> encoded;
        if (!picture.IsValid())
            why = "The plot could not be drawn.";
        else if (const Status made = EncodeImage(picture, type, encoded); !made)
            why = "The plot could not be drawn: " + made.Reason() + ".";
        else
            bytes.assign(encoded.begin(), encoded.end());
    }
    if (reason)
        *reason = why;
    // An empty sentence is the only sign of success, so each failing branch has to set one.
    return why.empty();
}

bool WritePlotFile(const PlotModel& model, int width, int height, const std::string& path, PlotFileFormat format,
                   std::string* reason)
{
    std::string bytes;
    if (!DrawPlotFile(model, width, height, format, bytes, reason))
        return false;
    if (const Status written = WriteFileWhole(path, bytes); !written) {
        if (reason)
            *reason = WriteFailure(written);
        return false;
    }
    return true;
}

}  // namespace rarure::plot
