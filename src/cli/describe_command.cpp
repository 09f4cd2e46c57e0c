#include "cli/describe_command.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <wx/image.h>

#include "core/edge_map.h"
#include "core/image_description.h"
#include "core/image_files.h"

namespace {

// JSON whose numbers are single-precision floats, written with the fewest
// digits that read back to the same float; keys in the order they are set.
using FloatJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                       std::uint64_t, float>;

// Parses a mask such as "401" or "0x401"; an empty optional text is invalid.
bool ParseMask(const std::string& text, FeatureMask& mask)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty())
        return false;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size() || value > kAllFeatures)
        return false;
    mask = static_cast<FeatureMask>(value);
    return true;
}

std::string FloatText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A CSV field, quoted when it holds a comma or a quote ("Zernike 1,1").
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char ch : text) {
        if (ch == '"')
            quoted += '"';
        quoted += ch;
    }
    return quoted + '"';
}

int BadArgument(const std::string& message)
{
    std::fprintf(stderr, "rarure describe: %s\n", message.c_str());
    return 2;
}

struct Result {
    SubimageGrid grid;
    FeatureSelection selection;
    std::vector<float> rows;
};

void WriteJson(std::ostream& out, const DescribeOptions& options, const Result& result)
{
    FloatJson json;
    json["image"] = options.image;
    json["width"] = result.grid.Width();
    json["height"] = result.grid.Height();
    json["size"] = result.grid.Size();
    json["columns"] = result.grid.Columns();
    json["rows"] = result.grid.Rows();
    json["features"] = result.selection.Bits();
    FloatJson names = FloatJson::array();
    for (int bit : result.selection.Bits())
        names.push_back(FeatureNames[bit + 1]);
    json["names"] = std::move(names);
    json["normalised"] = options.normalise;
    FloatJson bounds = FloatJson::array();
    FloatJson descriptions = FloatJson::array();
    const int F = result.selection.Count();
    for (int k = 0; k < result.grid.Count(); ++k) {
        const ObjectBounds b = result.grid.Bounds(k);
        bounds.push_back({b.r0, b.r1, b.c0, b.c1});
        descriptions.push_back(std::vector<float>(result.rows.begin() + k * F, result.rows.begin() + (k + 1) * F));
    }
    json["bounds"] = std::move(bounds);
    json["descriptions"] = std::move(descriptions);
    // A path that is not UTF-8 is written with replacement characters rather than failing.
    out << json.dump(-1, ' ', false, FloatJson::error_handler_t::replace) << '\n';
}

void WriteCsv(std::ostream& out, const Result& result)
{
    out << "object,r0,r1,c0,c1";
    for (int bit : result.selection.Bits())
        out << ',' << CsvField(FeatureNames[bit + 1]);
    out << '\n';
    const int F = result.selection.Count();
    for (int k = 0; k < result.grid.Count(); ++k) {
        const ObjectBounds b = result.grid.Bounds(k);
        out << k << ',' << b.r0 << ',' << b.r1 << ',' << b.c0 << ',' << b.c1;
        for (int j = 0; j < F; ++j)
            out << ',' << FloatText(result.rows[static_cast<size_t>(k) * F + j]);
        out << '\n';
    }
}

} // namespace

CLI::App* AddDescribeCommand(CLI::App& app, DescribeOptions& options)
{
    CLI::App* command = app.add_subcommand("describe", "Describe every subimage object of an image (JSON or CSV)");
    command->add_option("IMAGE", options.image, "Image file (PNG, JPEG, GIF, PCX, PNM, TIFF, TGA, XPM, ICO, CUR, ANI, BMP)")
        ->required();
    command->add_option("--size", options.size, "Subimage side in pixels")
        ->default_val(20)
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    CLI::Option* features = command->add_option("--features", options.features,
                                                "Probe functions as comma-separated bit numbers 0 to 27 (default: all)")
                                ->delimiter(',')
                                ->check(CLI::Range(0, kProbeFunctionCount - 1));
    CLI::Option* mask = command->add_option("--mask", options.mask, "Probe functions as a hexadecimal bit mask")
                            ->check(CLI::Validator(
                                [](std::string& text) {
                                    FeatureMask value;
                                    return ParseMask(text, value) ? std::string()
                                                                  : "not a hexadecimal mask of bits 0 to 27: " + text;
                                },
                                "HEX"));
    features->excludes(mask);
    command->add_option("--scale", options.scale, "Wavelet scale of the edge map")
        ->default_val(1)
        ->check(CLI::Range(0, kMaxEdgeScale));
    command->add_option("--threshold", options.threshold, "Edge threshold")->default_val(100);
    command->add_flag("--normalise", options.normalise, "Divide every column by its largest value");
    command->add_option("--format", options.format, "Output format")->default_val("json")->check(CLI::IsMember({"json", "csv"}));
    return command;
}

int RunDescribeCommand(const DescribeOptions& options)
{
    FeatureMask mask = kAllFeatures;
    if (!options.mask.empty()) {
        if (!ParseMask(options.mask, mask))
            return BadArgument("not a hexadecimal mask of bits 0 to 27: " + options.mask);
    } else if (!options.features.empty()) {
        mask = 0;
        for (int bit : options.features)
            mask |= FeatureMask{1} << bit;
    }
    if (mask == 0)
        return BadArgument("no probe function selected");

    RegisterImageHandlers();
    wxImage image;
    if (!ReadImageFile(options.image, image)) {
        std::fprintf(stderr, "rarure describe: cannot read image \"%s\"\n", options.image.c_str());
        return 1;
    }
    const PixelPlanes planes = BuildPixelPlanes(image);
    if (planes.grey.empty()) {
        std::fprintf(stderr, "rarure describe: cannot convert image \"%s\"\n", options.image.c_str());
        return 1;
    }

    Result result{SubimageGrid(planes.width, planes.height, options.size), FeatureSelection(mask), {}};
    const int F = result.selection.Count();
    result.rows.resize(static_cast<size_t>(result.grid.Count()) * F);
    std::vector<float> maxima(F, kMaximaStart);
    FeatureEvaluator evaluator;
    DescribeImage(evaluator, planes, result.grid, result.selection, EdgeParameters{options.scale, options.threshold},
                  result.rows.data(), maxima.data());
    if (options.normalise)
        NormaliseDescriptions(result.rows.data(), result.grid.Count(), F, maxima.data());

    if (options.format == "csv")
        WriteCsv(std::cout, result);
    else
        WriteJson(std::cout, options, result);
    if (!std::cout.flush()) {
        std::fprintf(stderr, "rarure describe: cannot write the output\n");
        return 1;
    }
    return 0;
}
