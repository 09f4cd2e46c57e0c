/*
 * Supplies what the subcommands share: it declares options on a CLI::App, turns the parsed text
 * into the core's parameter structs, checks paths, reads and writes images, and prints results and
 * errors. Validators refuse bad text while CLI11 parses, so later conversions such as SelectedMask
 * rely on that and ignore the parsers' return values. Options store into variables passed by
 * reference, which must outlive the parsing. Results go to std::cout and messages to standard
 * error; the writers of results clear errno before they write, and FlushOutput reads it at the end
 * to explain a failure.
 */
#include "cli/command_options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "core/probes/edge_map.h"
#include "core/image/image_files.h"
#include "core/search/search_parameters.h"
#include "core/util/number_parsing.h"
#include "core/util/run_limits.h"

namespace rarure::cli {

namespace {

// Parses a mask such as "401" or "0x401"; an empty text is invalid.
bool ParseMask(const std::string& text, FeatureMask& mask)
{
    // from_chars takes no "0x", so the prefix is removed first. A bare "0x" has only two
    // characters and keeps its prefix; parsing then stops at the x, and the text is refused.
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty())
        return false;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // All of the text must be used up and the value may not exceed the full mask: "401" gives bits
    // 0 and 10, while "4g" is refused for its g. The mask is left untouched on failure.
    if (error != std::errc() || end != digits.data() + digits.size() || value > kAllFeatures)
        return false;
    mask = static_cast<FeatureMask>(value);
    return true;
}

constexpr char kEmptyValue[] = "the value is empty";

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// "" when `text` is a whole number in plain decimal from `low` to `high`,
// which `value` then receives; otherwise why not.
std::string WholeNumberProblem(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty())
        return kEmptyValue;
    if (!IsPlainDecimal(text, false))
        return Quoted(text) + " is not a whole number in decimal digits";
    // The shape is already checked, so a number that cannot be read in full is reported like one
    // outside the bounds. With bounds 0 and 27, "28" gives "28 is out of range: it must be from 0
    // to 27".
    const ParsedLong parsed = ParseLong(text);
    if (!parsed.complete || parsed.value < low || parsed.value > high)
        return text + " is out of range: it must be from " + std::to_string(low) + " to " + std::to_string(high);
    value = parsed.value;
    return "";
}

// The same for a number with a fraction: finite, from `low` to `high`.
std::string DecimalNumberProblem(const std::string& text, double low, double high, double& value)
{
    if (text.empty())
        return kEmptyValue;
    if (!IsPlainDecimal(text, true))
        return Quoted(text) + " is not a number in decimal (such as 0.25 or 1e-3)";
    const ParsedDouble parsed = ParseDouble(text);
    // The isfinite test is needed beside the bounds: a NaN compares false with both, and infinity
    // is not above an infinite high. Such an open upper bound is worded "at least 0" instead of
    // naming infinity.
    if (!parsed.complete || !std::isfinite(parsed.value) || parsed.value < low || parsed.value > high) {
        const std::string range = std::isinf(high) ? "at least " + ShortestText(low)
                                                   : "from " + ShortestText(low) + " to " + ShortestText(high);
        return text + " is out of range: it must be " + range;
    }
    value = parsed.value;
    return "";
}

// The numbers of a comma-separated list, each checked as WholeNumberProblem
// checks it; "" or why not.
std::string WholeNumberListProblem(const std::string& text, int low, int high, std::vector<int>* values)
{
    if (text.empty())
        return kEmptyValue;
    // A comma at either end, or two in a row, leaves an empty item and is refused: in "1,2," the
    // last search starts at the end of the text and yields "". Items are stored as they pass, so
    // after a refusal values holds the ones before it; with a null values the list is only
    // checked.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty())
            return Quoted(text) + " has an empty item";
        long long value = 0;
        const std::string problem = WholeNumberProblem(item, low, high, value);
        if (!problem.empty())
            return problem;
        if (values)
            values->push_back(static_cast<int>(value));
        if (comma == std::string::npos)
            return "";
        start = comma + 1;
    }
}

template <typename Json>
bool WriteJsonLine(const char* command, const Json& json)
{
    EndProgressLine();
    errno = 0;  // for FlushOutput to name why a write failed
    // A path that is not UTF-8 is written with replacement characters rather than failing.
    std::cout << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    return FlushOutput(command);
}

// With the effective user's rights, as the writing will be done.
bool Writable(const std::string& path, int mode = W_OK)
{
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// "" when a file can be written at `path`, else why not.
std::string FileNotWritable(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return "it is a directory";
        if (!Writable(path))
            return std::string("it is not writable (") + std::strerror(errno) + ")";
        return "";
    }
    // When the file is missing or the path runs through a non-directory, the parent decides, which
    // gives a clearer reason. For "a.txt/out.png", where a.txt is a plain file, the answer is that
    // "a.txt" is not a directory. Other errors, such as denied access, are reported as they are.
    if (errno != ENOENT && errno != ENOTDIR)
        return std::strerror(errno);
    // A bare name such as "out.png" has no parent part and is created in the current directory.
    std::string directory = std::filesystem::path(path).parent_path().string();
    if (directory.empty())
        directory = ".";
    if (stat(directory.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return "the directory \"" + directory + "\" does not exist";
        return "the directory \"" + directory + "\" cannot be examined (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(status.st_mode))
        return "\"" + directory + "\" is not a directory";
    if (!Writable(directory, W_OK | X_OK))
        return "the directory \"" + directory + "\" is not writable";
    return "";
}

// "" when `directory` exists or could be created, and is writable; else why not.
std::string DirectoryNotUsable(const std::string& directory)
{
    std::error_code error;
    // Creates the directory and its missing parents as a side effect of the check. The error is
    // only kept for the message; whether a directory is there afterwards decides.
    std::filesystem::create_directories(directory, error);
    if (!std::filesystem::is_directory(directory)) {
        if (std::filesystem::exists(directory))
            return "it exists and is not a directory";
        return error ? error.message() : "it could not be made";
    }
    if (!Writable(directory, W_OK | X_OK))
        return "it is not writable";
    return "";
}

} // namespace

CLI::Validator WholeNumber(long long low, long long high)
{
    return CLI::Validator(
        [low, high](std::string& text) {
            // The checked number is written back in to_string's form, so CLI11 converts exactly
            // the value that was compared with the bounds. The options attach this with transform,
            // which lets a validator change the text.
            long long value = 0;
            std::string problem = WholeNumberProblem(text, low, high, value);
            if (problem.empty())
                text = std::to_string(value);
            return problem;
        },
        "");
}

CLI::Validator DecimalNumber(double low, double high)
{
    return CLI::Validator(
        [low, high](std::string& text) {
            double value = 0;
            return DecimalNumberProblem(text, low, high, value);
        },
        "");
}

// Each argument is a whole list: the check tests it during parsing, and the callback then splits
// it into values, replacing any preset. With count 0 the option may be repeated, so "--features
// 1,2 --features 3" collects 1, 2 and 3. Otherwise the total must match count: "--roi-q 1,2,3" is
// refused because it gives 3 numbers where 4 are needed.
CLI::Option* AddWholeNumberListOption(CLI::App& command, const std::string& name, std::vector<int>& values,
                                      const std::string& help, int low, int high, int count)
{
    CLI::Option* option = command.add_option_function<std::vector<std::string>>(
        name,
        [&values, name, low, high, count](const std::vector<std::string>& lists) {
            values.clear();
            for (const std::string& list : lists)
                WholeNumberListProblem(list, low, high, &values);  // checked while parsing
            if (count > 0 && static_cast<int>(values.size()) != count)
                throw CLI::ValidationError(name, Format("%zu numbers given where it takes %d, separated by commas",
                                                        values.size(), count));
        },
        help);
    option->check(CLI::Validator(
        [low, high](std::string& text) { return WholeNumberListProblem(text, low, high, nullptr); }, ""));
    // An option bound to a vector would take further arguments; held to one, "--roi-q 0,0,9,9
    // a.png b.png" leaves the two names to the positionals.
    if (count > 0)
        option->expected(1);
    return option;
}

void RefuseEmptyValues(CLI::App& command)
{
    // Covers the options that exist at this moment, so it belongs after the last one has been
    // added.
    for (CLI::Option* option : command.get_options()) {
        if (option->get_type_size_max() == 0)
            continue;  // a flag
        // First of the option's checks, so every empty value gets the same words.
        option->transform(CLI::Validator([](std::string& text) { return text.empty() ? kEmptyValue : ""; }, ""));
    }
}

void AddImageArgument(CLI::App& command, std::string& image)
{
    command.add_option("IMAGE", image, "Image file (PNG, JPEG, GIF, PCX, PNM, TIFF, TGA, XPM, ICO, CUR, ANI, BMP)")
        ->required();
}

void AddSizeOption(CLI::App& command, int& size, int defaultSize)
{
    command.add_option("--size", size, "Subimage side in pixels")
        ->default_val(defaultSize)
        ->transform(WholeNumber(1, std::numeric_limits<int>::max()));
}

void AddSelectionOptions(CLI::App& command, SelectionOptions& selection)
{
    CLI::Option* features =
        AddWholeNumberListOption(command, "--features", selection.features,
                                 "Probe functions as comma-separated bit numbers 0 to 27 (default: all)", 0,
                                 kProbeFunctionCount - 1);
    CLI::Option* mask =
        command.add_option("--mask", selection.mask, "Probe functions as a hexadecimal bit mask")
            ->check(CLI::Validator(
                [](std::string& text) {
                    // The parsed mask is dropped; only the verdict counts. A mask of 0 is readable
                    // but selects no function, so it has a message of its own. The list option
                    // needs no such test, because an empty list is already refused.
                    FeatureMask value;
                    if (!ParseMask(text, value))
                        return "not a hexadecimal mask of bits 0 to 27: " + text;
                    return value == 0 ? std::string(kNoProbeFunctionMessage) : std::string();
                },
                "HEX"));
    // CLI11 records an exclusion on both options, so one call covers either order.
    features->excludes(mask);
}

void AddEdgeOptions(CLI::App& command, EdgeParameters& edges)
{
    command.add_option("--scale", edges.scale, "Wavelet scale of the edge map")
        ->default_val(1)
        ->transform(WholeNumber(0, kMaxEdgeScale));
    command.add_option("--threshold", edges.threshold, "Edge threshold")
        ->default_val(100)
        ->transform(WholeNumber(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void AddDescribingOptions(CLI::App& command, DescribingOptions& describing)
{
    // The size passed in also serves as the default, so a caller's preset survives. AddEdgeOptions
    // by contrast sets its own defaults, 1 and 100.
    AddSizeOption(command, describing.size, describing.size);
    AddSelectionOptions(command, describing.selection);
    AddEdgeOptions(command, describing.edges);
}

DescribeParameters DescribingOptions::Parameters() const
{
    DescribeParameters parameters;
    parameters.subimageSize = size;
    parameters.features = SelectedMask(selection);
    parameters.edges = edges;
    return parameters;
}

ToleranceParameters ToleranceParametersOf(const DescribingOptions& describing, const SearchOptions& search)
{
    ToleranceParameters parameters;
    parameters.describe = describing.Parameters();
    parameters.epsilon = search.epsilon;
    parameters.autoTune = search.autoTune;
    parameters.search = search.parameters;
    parameters.searchThreads = search.threads;
    return parameters;
}

// Returns the status so that a command can report and leave in one statement. 1 stands for an
// operation that did not work, while BadArgument returns 2 for a wrong command line.
int Failed(const char* command, const std::string& message)
{
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: %s\n", command, message.c_str());
    return 1;
}

int Refused(const char* command, const Status& refusal)
{
    return Failed(command, refusal.Reason());
}

void AddEpsilonOption(CLI::App& command, double& epsilon, const std::string& help)
{
    // The help says the range in words: the validator's own name would run
    // into the default ("FLOAT:NUMBER >= 0=0.01").
    command.add_option("--epsilon", epsilon, help + " (a finite number of at least 0)")
        ->capture_default_str()
        ->type_name("FLOAT")
        ->transform(DecimalNumber(0, std::numeric_limits<double>::infinity()));
}

void AddColourSeedOption(CLI::App& command, std::int64_t& seed, const std::string& help)
{
    // No default is set, so the variable keeps the caller's value, -1 in CechOptions, when the
    // option is absent. The upper bound is that of unsigned because RunCechCommand casts the seed
    // to it.
    command.add_option("--seed", seed, help)
        ->transform(WholeNumber(0, std::numeric_limits<unsigned>::max()));
}

void AddSearchOptions(CLI::App& command, SearchOptions& search)
{
    // capture_default_str reads each variable as its option is added, so presets in search must be
    // in place before this call.
    SearchParameters& p = search.parameters;
    AddEpsilonOption(command, search.epsilon);
    command.add_option("--threads", search.threads, "Search threads")
        ->capture_default_str()
        ->transform(WholeNumber(1, kMaxSearchThreads));
    command.add_flag("--autotune", search.autoTune,
                     "Let the automatic parameter selection choose the search method (overrides --algorithm)");
    // Both calls must refer to the same container, since the two iterators form one range. The
    // transformer swaps a name for its number, in any letter case; its own description is blanked
    // and type_name lists the names in the help.
    const std::map<std::string, int> algorithms(SearchAlgorithmChoices().begin(), SearchAlgorithmChoices().end());
    command.add_option("--algorithm", p.algorithm, "Search index (default kmeans; every choice gives the same classes)")
        ->transform(CLI::CheckedTransformer(algorithms, CLI::ignore_case).description(""))
        ->type_name("linear|kdtree|kmeans|composite");
    // Every choice of index gives the same classes, but a setting the index
    // could not take is refused all the same, as a mistake of the caller.
    constexpr int kMost = std::numeric_limits<int>::max();
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    command.add_option("--checks", p.checks, "Checks")->capture_default_str()->transform(WholeNumber(kMinChecks, kMost));
    command.add_option("--cb-index", p.cbIndex, "Cluster boundary index")
        ->capture_default_str()
        ->transform(DecimalNumber(0, kUnbounded));
    command.add_option("--trees", p.trees, "kd-trees (more than 1 is searched with a single one)")
        ->capture_default_str()
        ->transform(WholeNumber(kMinTrees, kMost));
    command.add_option("--branching", p.branching, "k-means branching")
        ->capture_default_str()
        ->transform(WholeNumber(kMinBranching, kMost));
    command.add_option("--iterations", p.iterations, "k-means iterations")
        ->capture_default_str()
        ->transform(WholeNumber(kMinKMeansIterations, kMost));
    const std::map<std::string, int> centres(CentresInitChoices().begin(), CentresInitChoices().end());
    command.add_option("--centers", p.centresInit, "k-means centre initialisation (default random)")
        ->transform(CLI::CheckedTransformer(centres, CLI::ignore_case).description(""))
        ->type_name("random|gonzales|kmeans++");
    command.add_option("--target-precision", p.targetPrecision, "Target precision")
        ->capture_default_str()
        ->transform(DecimalNumber(0, kMaxTargetPrecision));
    command.add_option("--build-weight", p.buildWeight, "Build weight")
        ->capture_default_str()
        ->transform(DecimalNumber(0, kUnbounded));
    command.add_option("--memory-weight", p.memoryWeight, "Memory weight")
        ->capture_default_str()
        ->transform(DecimalNumber(0, kUnbounded));
}

// The callback runs only when the option is given, so bytes otherwise keeps what the caller put
// there. It ignores ParseMemorySize's result because the check has already accepted the same text.
void AddMaxMemoryOption(CLI::App& command, std::uint64_t& bytes)
{
    command
        .add_option_function<std::string>(
            "--max-memory",
            [&bytes](const std::string& text) { ParseMemorySize(text, bytes); },
            "Memory the calculation may use, as bytes or with K, M, G or T (default: half of what the system "
            "leaves the program: physical memory, container limit, ulimit -v)")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::uint64_t value = 0;
                if (text.empty())
                    return std::string(kEmptyValue);
                return ParseMemorySize(text, value) ? std::string()
                                                    : Quoted(text) + " is not a memory size such as 512M or 2G";
            },
            "SIZE"));
}

CLI::Option* AddOutputImageOption(CLI::App& command, const std::string& name, std::string& path,
                                  const std::string& what)
{
    return command.add_option(name, path, what + " (format from the extension: " + ResultImageExtensions() + ")")
        ->check(CLI::Validator(
            [](std::string& text) {
                if (text.empty())
                    return std::string(kEmptyValue);
                // Refusing an unknown extension during parsing keeps a run from working to its end
                // before the result turns out not to be savable. WriteOutputImage derives the
                // format from the path again.
                return ResultImageFormat(text) != ImageFormat::kNone
                           ? std::string()
                           : "cannot tell the image format of " + text + "; use one of " + ResultImageExtensions();
            },
            "FILE"));
}

FeatureMask SelectedMask(const SelectionOptions& selection)
{
    // With neither option given, all functions are chosen; a mask is looked at before a list. The
    // list 0,10 gives 1 | 0x400 = 0x401, and a number given twice changes nothing.
    FeatureMask mask = kAllFeatures;
    if (!selection.mask.empty()) {
        ParseMask(selection.mask, mask);  // validated while parsing
    } else if (!selection.features.empty()) {
        mask = 0;
        for (int bit : selection.features)
            mask |= FeatureMask{1} << bit;
    }
    return mask;
}

int BadArgument(const char* command, const std::string& message)
{
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: %s\n", command, message.c_str());
    return 2;
}

bool ReadInputImage(const char* command, const std::string& path, Image& image)
{
    const Status read = ReadImageFile(path, image);
    if (read)
        return true;
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: cannot read image \"%s\": %s\n", command, path.c_str(), read.Reason().c_str());
    return false;
}

bool TableFits(const char* command, std::int64_t objects, int F)
{
    // The count must not be negative, as the cast would turn -1 into the largest 64-bit number.
    const std::string refusal = DescriptionTableRefusal(static_cast<std::uint64_t>(objects), F);
    if (refusal.empty())
        return true;
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: %s\n", command, refusal.c_str());
    return false;
}

std::string ProbeFunctionList()
{
    std::string text = "Probe functions by bit number (--features and --feature take the numbers, --mask sets bit "
                       "n as hexadecimal 1 << n; values always appear in bit order):\n";
    // Two columns, read downwards, with the row count rounded up: bits 0 to 27 make 14 rows, the
    // first pairing bits 0 and 14. With an odd count the last row has no right half. FeatureNames
    // holds the name of bit n at n + 1.
    constexpr int kRows = (kProbeFunctionCount + 1) / 2;
    for (int row = 0; row < kRows; ++row) {
        char line[96];
        const int right = row + kRows;
        if (right < kProbeFunctionCount)
            std::snprintf(line, sizeof line, "  %2d  %-22s %2d  %s\n", row, FeatureNames[row + 1], right,
                          FeatureNames[right + 1]);
        else
            std::snprintf(line, sizeof line, "  %2d  %s\n", row, FeatureNames[row + 1]);
        text += line;
    }
    return text;
}

int ImageNotConverted(const char* command, const std::string& path)
{
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: cannot convert image \"%s\"\n", command, path.c_str());
    return 1;
}

bool CheckOutputPaths(const char* command, const std::vector<std::string>& files,
                      const std::vector<std::string>& directories)
{
    // Directories come first because a file may lie in one that is created here, and
    // FileNotWritable wants its parent to exist. Empty names are skipped, so an option left out
    // needs no test by the caller. The first problem ends the check, and directories made by then
    // stay.
    for (const std::string& directory : directories) {
        if (directory.empty())
            continue;
        const std::string reason = DirectoryNotUsable(directory);
        if (!reason.empty()) {
            std::fprintf(stderr, "rarure %s: cannot create directory \"%s\": %s\n", command, directory.c_str(),
                         reason.c_str());
            return false;
        }
    }
    // This only looks at permissions and creates nothing, so the writing itself can still fail and
    // has to report it.
    for (const std::string& file : files) {
        if (file.empty())
            continue;
        const std::string reason = FileNotWritable(file);
        if (!reason.empty()) {
            std::fprintf(stderr, "rarure %s: cannot write \"%s\": %s\n", command, file.c_str(), reason.c_str());
            return false;
        }
    }
    return true;
}

bool WriteOutputImage(const char* command, const std::string& path, const Image& image)
{
    const Status written = WriteImageFile(path, image, ResultImageFormat(path));
    if (written)
        return true;
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: cannot write image \"%s\": %s\n", command, path.c_str(),
                 written.Reason().c_str());
    return false;
}

bool PrintJson(const char* command, const FloatJson& json)
{
    return WriteJsonLine(command, json);
}

bool PrintJson(const char* command, const nlohmann::ordered_json& json)
{
    return WriteJsonLine(command, json);
}

void OutputBuffer::Put(int value)
{
    // to_chars writes no terminating null, so result.ptr marks the end. Sixteen characters hold
    // every 32-bit int; the longest, -2147483648, takes 11.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, result.ptr);
    if (text_.size() >= kSize)
        Flush();
}

void OutputBuffer::Flush()
{
    EndProgressLine();
    // Once a write has failed the stream is no longer good, and errno is not cleared again, so
    // that later flushes do not wipe the cause of the first failure.
    if (std::cout.good())
        errno = 0;  // for FlushOutput to name why a write failed
    std::cout.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
}

namespace {

template <typename Json>
std::string OpenObject(const Json& json)
{
    // An indent of -1 puts everything on one line with the brace as the last character. The value
    // must be an object: {"a":1} becomes {"a":1 and an empty one becomes {, after which a leading
    // comma would be wrong.
    std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.pop_back();  // the closing brace
    return text;
}

} // namespace

std::string OpenJsonObject(const FloatJson& json)
{
    return OpenObject(json);
}

std::string OpenJsonObject(const nlohmann::ordered_json& json)
{
    return OpenObject(json);
}

bool FlushOutput(const char* command)
{
    // The stream remembers an earlier failed write, so this also reports trouble from an
    // OutputBuffer::Flush before it, not just from the flush here.
    if (std::cout.flush())
        return true;
    // The writes since the output began set errno only when they failed.
    const int error = errno;
    // Called only after errno has been copied, as its own work could overwrite it. A copy of 0
    // means no cause is known, and the message then names none.
    ClearProgressLine();
    if (error != 0)
        std::fprintf(stderr, "rarure %s: cannot write the output: %s\n", command, std::strerror(error));
    else
        std::fprintf(stderr, "rarure %s: cannot write the output\n", command);
    return false;
}

}  // namespace rarure::cli
