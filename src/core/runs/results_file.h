#pragma once

// A results file: what a long run (a query over a directory, the index of
// many segmentations) has finished, kept as it goes, so that a run that is
// stopped or killed loses nothing finished and can go on where it was. One
// JSON object per line: the first records the run (its inputs and every
// parameter), each following one the result of one item. Every line is
// written whole with one write and flushed, so a run killed at any moment
// leaves only complete lines and at most one line cut short at the end, which
// reading ignores.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/probes/describe_parameters.h"
#include "core/util/status.h"

namespace rarure {

// The complete lines of a results file.
struct ResultsFileLines {
    std::vector<nlohmann::ordered_json> lines;  // parsed, in file order
    // The bytes up to the end of the last complete line: where a run that
    // goes on writes its next line.
    std::uint64_t completeBytes = 0;
};

// Reads the file at `path`. A last line without its line end (cut short)
// is left out. Refuses, with a sentence for the user, a file that cannot be
// read (a folder in its place, say) and a complete line that is not a JSON
// object, naming its number.
Status ReadResultsFile(const std::string& path, ResultsFileLines& file);

// Appends lines to a results file.
class ResultsFileWriter {
public:
    ResultsFileWriter() = default;
    ~ResultsFileWriter();
    ResultsFileWriter(const ResultsFileWriter&) = delete;
    ResultsFileWriter& operator=(const ResultsFileWriter&) = delete;

    // Creates the file, or empties an earlier one, and writes `first`.
    Status Create(const std::string& path, const nlohmann::ordered_json& first);
    // Goes on with an earlier file: cuts it to `completeBytes` (dropping a
    // line cut short) and appends from there.
    Status Continue(const std::string& path, std::uint64_t completeBytes);
    // Writes one line whole and hands it to the system at once.
    Status Append(const nlohmann::ordered_json& line);
    // Flushes the file to the disk and closes it.
    Status Close();

private:
    Status WriteLine(const nlohmann::ordered_json& line);
    int fd_ = -1;
};

// Sets `json[key]` to `text`. Text that is not valid UTF-8 (a file name is
// any bytes) is stored with its bad bytes replaced, as the JSON output shows
// it, and in full, as hexadecimal bytes, under key + "_bytes".
void PutText(nlohmann::ordered_json& json, const std::string& key, const std::string& text);
// The text PutText stored under `key`; false when there is none.
bool GetText(const nlohmann::ordered_json& json, const std::string& key, std::string& text);

// The number under `key`: any number for a floating-point T, a whole number
// of at least 0 for an integral one; false when there is none such.
template <typename T>
bool ReadNumber(const nlohmann::ordered_json& json, const char* key, T& value)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return false;
    if constexpr (std::is_integral_v<T>) {
        if (!it->is_number_integer() || it->get<long long>() < 0)
            return false;
    }
    value = it->get<T>();
    return true;
}

// A digest of bytes, 16 hexadecimal digits (64-bit FNV-1a): tells whether
// two runs read the same inputs, not a protection against tampering.
std::string ContentDigest(const void* data, std::size_t size);
inline std::string ContentDigest(const std::string& bytes)
{
    return ContentDigest(bytes.data(), bytes.size());
}
// The digest of a file's bytes.
Status FileDigest(const std::string& path, std::string& digest);
// The digest of a list of names in their order (a directory's listing, the
// segmentations given).
std::string NamesDigest(const std::vector<std::string>& names);

// The parameters of a description as a results file records them: the
// subimage size, the probe functions' bit numbers, and the edge map's scale
// and threshold when a probe function needs it.
nlohmann::ordered_json DescribeParametersRecord(const DescribeParameters& parameters);

// How the recorded input image (`role`: "the image", "the query image") of
// one run differs from another's: its name, or its bytes as its digest
// tells; empty when the same.
std::string InputImageDifference(const std::string& role, const std::string& a, const std::string& aDigest,
                                 const std::string& b, const std::string& bDigest);

// How the recorded parameters `a` differ from `b`, as the end of a sentence
// ("--epsilon 0.1, not 0.2", "no --trees, where the other has 4"); empty when
// they are the same. `named` words a parameter with its value, by default as
// its option ("--key value").
using ParameterWording = std::string (*)(const std::string& key, const std::string& value);
std::string ParametersDifference(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b,
                                 ParameterWording named = nullptr);

}  // namespace rarure
