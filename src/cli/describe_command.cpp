/*
 * Calculates the description table of one image and prints it on standard output as JSON or CSV.
 * Parsing fills a DescribeOptions; the run then reads the image, has the whole table calculated
 * and hands it to one of two writers. Both walk the objects in grid order and the columns in the
 * order of the selection's bits, so names, bounds and values match by position. Nothing is written
 * to standard output until the calculation has succeeded.
 */
#include "cli/describe_command.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "core/probes/image_description.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "describe";

std::string FloatText(float value)
{
    // to_chars without a precision gives the shortest digits that read back to the same float,
    // which fit in 32 characters. It adds no terminating zero, so the string must end at
    // result.ptr.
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
        // A quote inside a quoted field is doubled: a"b comes out as "a""b".
        if (ch == '"')
            quoted += '"';
        quoted += ch;
    }
    return quoted + '"';
}

using Result = ImageDescriptionTable;

// The bounds and descriptions are written object by object rather than
// built into one document first: at small subimage sizes they run to
// millions of values.
void WriteJson(std::ostream& out, const DescribeOptions& options, const Result& result)
{
    FloatJson head;
    head["image"] = options.image;
    head["width"] = result.grid.Width();
    head["height"] = result.grid.Height();
    head["size"] = result.grid.Size();
    head["columns"] = result.grid.Columns();
    head["rows"] = result.grid.Rows();
    head["features"] = result.selection.Bits();
    FloatJson names = FloatJson::array();
    // The name table is shifted by one against the bit numbers: bit 0 takes entry 1. WriteCsv uses
    // the same shift.
    for (int bit : result.selection.Bits())
        names.push_back(FeatureNames[bit + 1]);
    head["names"] = std::move(names);
    head["normalised"] = options.normalise;
    // A path that is not UTF-8 is written with replacement characters rather than failing.
    std::string text = head.dump(-1, ' ', false, FloatJson::error_handler_t::replace);
    text.pop_back();  // the closing brace: the two arrays follow
    out << text << ",\"bounds\":[";
    for (int k = 0; k < result.grid.Count(); ++k) {
        const ObjectBounds b = result.grid.Bounds(k);
        out << (k == 0 ? "[" : ",[") << b.r0 << ',' << b.r1 << ',' << b.c0 << ',' << b.c1 << ']';
    }
    out << "],\"descriptions\":[";
    const int F = result.selection.Count();
    for (int k = 0; k < result.grid.Count(); ++k) {
        // Rows lie one after another, F values each: with F = 3, object 2 starts at value 6. The
        // cast comes before the multiplication so that large tables do not overflow int.
        const float* row = result.rows.data() + static_cast<size_t>(k) * F;
        // The values formatted as in every other document of the program.
        out << (k == 0 ? "" : ",") << FloatJson(std::vector<float>(row, row + F)).dump();
    }
    out << "]}\n";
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
    CLI::App* command = app.add_subcommand(kCommand, "Describe every subimage object of an image (JSON or CSV)");
    AddImageArgument(*command, options.image);
    AddDescribingOptions(*command, options.describing);
    command->add_flag("--normalise", options.normalise, "Divide every column by its largest value");
    // Other values are refused while parsing, so the run can treat whatever is not "csv" as JSON.
    command->add_option("--format", options.format, "Output format")->default_val("json")->check(CLI::IsMember({"json", "csv"}));
    command->footer(ProbeFunctionList());
    return command;
}

int RunDescribeCommand(const DescribeOptions& options)
{
    Image image;
    if (!ReadInputImage(kCommand, options.image, image))
        return 1;
    Result result;
    // The image is moved into the calculation and must not be used after this call.
    if (const Status described =
            DescribeWholeImage(std::move(image), options.describing.Parameters(), options.normalise, result);
        !described)
        return Refused(kCommand, described);

    EndProgressLine();
    if (options.format == "csv")
        WriteCsv(std::cout, result);
    else
        WriteJson(std::cout, options, result);
    // The writers do not check the stream themselves; a failed flush is what turns into status 1.
    return FlushOutput(kCommand) ? 0 : 1;
}

}  // namespace rarure::cli
