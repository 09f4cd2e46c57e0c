#pragma once

// What the subcommands share: the image argument, the subimage size, the
// probe-function selection, the edge parameters, reading the image, writing
// result images, error messages and JSON with single-precision numbers.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/progress_line.h"
#include "core/engines/engine_parameters.h"
#include "core/probes/describe_parameters.h"
#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/image/image.h"
#include "core/search/search_parameters.h"

namespace CLI {
class App;
class Option;
class Validator;
}

namespace rarure::cli {

// JSON whose numbers are single-precision floats, written with the fewest
// digits that read back to the same float; keys in the order they are set.
using FloatJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                       std::uint64_t, float>;

// The probe functions chosen with --features or --mask (at most one of them).
struct SelectionOptions {
    std::vector<int> features;  // bit numbers
    std::string mask;           // hexadecimal
};

// The subimage size, the probe functions and the edge parameters: what every
// command that describes objects takes.
struct DescribingOptions {
    int size = 20;
    SelectionOptions selection;  // all 28 probe functions when empty
    EdgeParameters edges;

    // The describing parameters they give.
    DescribeParameters Parameters() const;
};

// Epsilon, the search threads and the search page's fields, for the
// tolerance class and nearness commands.
struct SearchOptions {
    double epsilon = 0.01;
    int threads = 4;
    bool autoTune = false;
    SearchParameters parameters;  // the search page's defaults
};

// Numbers on the command line are written plainly in decimal, as the
// dialogs take them (IsPlainDecimal): "0x10", " 7", "+3", "1,5" or "inf" are
// refused with one line naming the option, never read as something else.

// A validator for an integer option: a whole number in plain decimal from
// `low` to `high`. It hands the option the number's own digits ("010" becomes
// "10"), so the option's conversion cannot read it in another base.
CLI::Validator WholeNumber(long long low, long long high);
// A validator for a floating-point option: a number in plain decimal from
// `low` to `high` (both included).
CLI::Validator DecimalNumber(double low, double high);
// An option that takes whole numbers from `low` to `high` as comma-separated
// lists ("0,3,7"). With `count` 0 it takes any number of them, in one or more
// arguments ("0,3 7"); otherwise exactly `count`, in one argument ("5,7").
// An empty item ("0,,7", "7,") is refused.
CLI::Option* AddWholeNumberListOption(CLI::App& command, const std::string& name, std::vector<int>& values,
                                      const std::string& help, int low, int high, int count = 0);
// Refuses an empty value ('') for every option and argument of `command` that
// takes one: no file name, folder, number or choice is empty.
void RefuseEmptyValues(CLI::App& command);

// The required IMAGE argument.
void AddImageArgument(CLI::App& command, std::string& image);
// --size S: the subimage side in pixels, at least 1 (default: the parameter
// dialog's preset, 20 in every window but the neighbourhood window).
void AddSizeOption(CLI::App& command, int& size, int defaultSize = 20);
// --features LIST and --mask HEX, which exclude each other; a mask of no
// probe function is a bad argument.
void AddSelectionOptions(CLI::App& command, SelectionOptions& selection);
// --scale and --threshold of the edge map.
void AddEdgeOptions(CLI::App& command, EdgeParameters& edges);
// --size (default: `describing.size` as it is), the selection options and the
// edge options.
void AddDescribingOptions(CLI::App& command, DescribingOptions& describing);
// --epsilon E: a finite number of at least 0 (default: the value `epsilon`
// holds); `help` says what it bounds.
void AddEpsilonOption(CLI::App& command, double& epsilon,
                      const std::string& help = "Largest distance between normalised descriptions of tolerant subimages");
// --seed N: the seed of the colours a command paints with, 0 to 4294967295;
// `seed` keeps -1 (colours from the time) when the option is not given.
// `help` says what is painted.
void AddColourSeedOption(CLI::App& command, std::int64_t& seed,
                         const std::string& help = "Seed of the class colours (default: the current time)");
// --epsilon, --threads, --autotune and an option for every other field of
// the search page (--algorithm, --checks, --cb-index, --trees, --branching,
// --iterations, --centers, --target-precision, --build-weight, --memory-weight).
void AddSearchOptions(CLI::App& command, SearchOptions& search);
// --max-memory SIZE: the memory the calculation may use ("512M", "2G"), at
// most what the system leaves this process; stored in bytes in `bytes`.
void AddMaxMemoryOption(CLI::App& command, std::uint64_t& bytes);
// An output image file whose format comes from its extension; `what` names it in the help.
CLI::Option* AddOutputImageOption(CLI::App& command, const std::string& name, std::string& path,
                                  const std::string& what);

// The mask the selection options give, or all 28 probe functions when neither was given.
FeatureMask SelectedMask(const SelectionOptions& selection);

// The tolerance class and nearness parameters the options give.
ToleranceParameters ToleranceParametersOf(const DescribingOptions& describing, const SearchOptions& search);

// Prints "rarure COMMAND: message" on standard error (after clearing the
// progress line) and returns 1, the status of a command that failed.
int Failed(const char* command, const std::string& message);
// Prints "rarure COMMAND: " and the reason a calculation refused, and
// returns 1.
int Refused(const char* command, const Status& refusal);

// Prints "rarure COMMAND: message" on standard error and returns 2, the
// status of bad arguments.
int BadArgument(const char* command, const std::string& message);

// Reads the image file, or prints "rarure COMMAND: cannot read image" naming
// it, with the reason, and returns false.
bool ReadInputImage(const char* command, const std::string& path, Image& image);

// True when a description table of `objects` rows of F values fits in the
// memory a calculation may use; otherwise prints "rarure COMMAND: " and the
// reason and returns false.
bool TableFits(const char* command, std::int64_t objects, int F);

// The probe functions by bit number and name, two columns, for the help of
// every command that selects them.
std::string ProbeFunctionList();

// Prints "rarure COMMAND: cannot convert image" naming it (an image the
// imaging library refuses) and returns 1, the status of unreadable images.
int ImageNotConverted(const char* command, const std::string& path);

// Checks, before anything is read or calculated, that the results can be
// written: each directory of `directories` is created when missing and must
// be writable; each file of `files` must lie in an existing, writable
// directory and, when it exists, be a writable file. Empty paths stand for
// outputs not asked for. At the first that fails, prints one line, "rarure
// COMMAND: cannot write \"FILE\": REASON" or "rarure COMMAND: cannot create
// directory \"DIR\": REASON", and returns false (status 1).
bool CheckOutputPaths(const char* command, const std::vector<std::string>& files,
                      const std::vector<std::string>& directories = {});

// Writes a result image in the format of the file's extension, or prints
// "rarure COMMAND: cannot write image" naming it and returns false.
bool WriteOutputImage(const char* command, const std::string& path, const Image& image);

// Writes the JSON as one line on standard output; false (with a message) when that fails.
bool PrintJson(const char* command, const FloatJson& json);
// The same for JSON whose numbers are doubles (measures shown with more
// digits than a float holds).
bool PrintJson(const char* command, const nlohmann::ordered_json& json);
// The same for a document that ends with a list of classes of object
// indices: `head` is written, then "classes" with the classes written one
// by one as they are read, so that the output never has to be built whole.
// Classes is a range of ranges of int (each class iterable, as are
// EquivalenceClass and ClassView).
template <typename Json, typename Classes>
bool PrintJsonWithClasses(const char* command, const Json& head, const Classes& classes);
// Flushes standard output; false (with a message) when that fails.
bool FlushOutput(const char* command);

// Writes text to standard output in large pieces.
class OutputBuffer {
public:
    OutputBuffer() { text_.reserve(kSize + 64); }
    ~OutputBuffer() { Flush(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    void Put(char ch)
    {
        text_.push_back(ch);
        if (text_.size() >= kSize)
            Flush();
    }
    void Put(const std::string& text)
    {
        text_ += text;
        if (text_.size() >= kSize)
            Flush();
    }
    void Put(int value);
    void Flush();

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    std::string text_;
};

// "{...}" less its closing brace, as the JSON functions write it.
std::string OpenJsonObject(const FloatJson& json);
std::string OpenJsonObject(const nlohmann::ordered_json& json);

template <typename Json, typename Classes>
bool PrintJsonWithClasses(const char* command, const Json& head, const Classes& classes)
{
    {
        OutputBuffer out;
        out.Put(OpenJsonObject(head));
        out.Put(head.empty() ? "\"classes\":[" : ",\"classes\":[");
        bool firstClass = true;
        for (const auto& members : classes) {
            out.Put(firstClass ? '[' : ',');
            if (!firstClass)
                out.Put('[');
            firstClass = false;
            bool first = true;
            for (int m : members) {
                if (!first)
                    out.Put(',');
                first = false;
                out.Put(m);
            }
            out.Put(']');
        }
        out.Put("]}\n");
    }
    return FlushOutput(command);
}

}  // namespace rarure::cli
