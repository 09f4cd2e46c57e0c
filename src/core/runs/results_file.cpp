/*
 * Keeps a run's progress as one JSON object per line and reads it back after an interruption.
 * ReadResultsFile yields the complete lines and completeBytes, the count Continue needs to cut the
 * same file before Append adds more; Create starts afresh instead. The writer holds one
 * descriptor, -1 while closed, and both Create and Append write through WriteLine. The remaining
 * functions turn names, file contents and parameters into values fit for such a line, and word how
 * two recorded runs differ.
 */
#include "core/runs/results_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/probes/feature_catalogue.h"
#include "core/util/file_output.h"

namespace rarure {

namespace {

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// Indent -1 puts the whole value on one line, and line ends inside strings come out escaped, so
// one value is one line of the file. Invalid UTF-8 is replaced where the default handler would
// throw.
std::string Dump(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Reads a regular file whole; a folder or anything else in its place is
// refused. Opening does not wait for a writer (a named pipe).
Status ReadWhole(const std::string& path, std::string& bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Status::Refused(SystemReason(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(fd);
        return Status::Refused(SystemReason(error));
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return Status::Refused(S_ISDIR(status.st_mode) ? "It is a folder" : "It is not a regular file");
    }
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return Status::Refused(SystemReason(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return Status();
}

const char kHex[] = "0123456789abcdef";

} // namespace

// On a refusal `file` still holds the lines before the bad one, with completeBytes at their end.
Status ReadResultsFile(const std::string& path, ResultsFileLines& file)
{
    file = ResultsFileLines();
    std::string bytes;
    if (Status read = ReadWhole(path, bytes); !read)
        return read;
    std::size_t start = 0;
    int number = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break;  // a line cut short, or nothing
        ++number;
        // Parsing without exceptions: bad JSON gives a discarded value, tested below. An empty
        // line is bad JSON too, and "[1]" parses but is no object, so both are refused.
        nlohmann::ordered_json line = nlohmann::ordered_json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                                                    bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                                                    nullptr, false);
        if (line.is_discarded() || !line.is_object())
            return Status::Refused(Format("Line %d is not a line of a results file", number));
        file.lines.push_back(std::move(line));
        start = end + 1;
        file.completeBytes = start;
    }
    return Status();
}

ResultsFileWriter::~ResultsFileWriter()
{
    if (fd_ >= 0)
        close(fd_);
}

Status ResultsFileWriter::Create(const std::string& path, const nlohmann::ordered_json& first)
{
    // The new file is opened before the old descriptor is closed, so a failed open leaves the
    // writer on its earlier file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return Status::Refused(SystemReason(errno));
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return WriteLine(first);
}

Status ResultsFileWriter::Continue(const std::string& path, std::uint64_t completeBytes)
{
    // Without O_CREAT a missing file is refused, not started without its first line.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return Status::Refused(SystemReason(errno));
    // The count must come from reading this same file: one beyond its end would lengthen it with
    // zero bytes. O_APPEND then puts the next line at the new end.
    if (ftruncate(fd, static_cast<off_t>(completeBytes)) != 0) {
        const int error = errno;
        close(fd);
        return Status::Refused(SystemReason(error));
    }
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return Status();
}

Status ResultsFileWriter::Append(const nlohmann::ordered_json& line)
{
    if (fd_ < 0)
        return Status::Refused("The results file is not open");
    return WriteLine(line);
}

Status ResultsFileWriter::WriteLine(const nlohmann::ordered_json& json)
{
    const std::string line = Dump(json) + "\n";
    // One write for the whole line where the system takes it, so that a
    // killed run leaves complete lines; a short write is finished. A line
    // that a failure (a full disk) cut is cut from the file again where it
    // can be; reading passes over it where it cannot.
    struct stat before {};
    // The size before the write is the point to cut back to, which holds only while no one else
    // appends to the file.
    const bool sized = fstat(fd_, &before) == 0;
    if (const int error = WriteAll(fd_, line.data(), line.size()); error != 0) {
        if (sized)
            (void)!ftruncate(fd_, before.st_size);
        return Status::Refused(SystemReason(error));
    }
    return Status();
}

Status ResultsFileWriter::Close()
{
    if (fd_ < 0)
        return Status();
    int error = 0;
    // EINVAL means that the descriptor does not support fsync, which is no loss of data.
    if (fsync(fd_) != 0 && errno != EINVAL)
        error = errno;
    if (close(fd_) != 0 && error == 0)
        error = errno;
    // Set even after an error, so that the destructor does not close the same number again. The
    // first error is the one reported.
    fd_ = -1;
    return error == 0 ? Status() : Status::Refused(SystemReason(error));
}

void PutText(nlohmann::ordered_json& json, const std::string& key, const std::string& text)
{
    json[key] = text;
    // A trial dump with the strict default handler throws on invalid UTF-8, and that is the whole
    // test.
    try {
        (void)json[key].dump();
    } catch (const nlohmann::ordered_json::type_error&) {
        // Not UTF-8: shown replaced, kept whole as bytes.
        json[key] = nlohmann::ordered_json::parse(Dump(nlohmann::ordered_json(text)));
        std::string hex;
        // Unsigned, so that the shift gives an index from 0 to 15: byte 0xE9 becomes "e9".
        for (unsigned char c : text) {
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
        }
        json[key + "_bytes"] = hex;
    }
}

// The "_bytes" entry wins over the plain one, whose bad bytes were replaced. When a digit is
// wrong, false is returned with `text` already holding the bytes decoded so far.
bool GetText(const nlohmann::ordered_json& json, const std::string& key, std::string& text)
{
    const auto bytes = json.find(key + "_bytes");
    if (bytes != json.end() && bytes->is_string()) {
        const std::string& hex = bytes->get_ref<const std::string&>();
        if (hex.size() % 2 != 0)
            return false;
        text.clear();
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            // strchr also finds the terminating zero of kHex, so a zero character in the text
            // passes the null test and is caught by the *high and *low tests. Upper-case digits
            // are refused, as PutText writes none.
            const char* high = std::strchr(kHex, hex[i]);
            const char* low = std::strchr(kHex, hex[i + 1]);
            if (!high || !low || *high == '\0' || *low == '\0')
                return false;
            text += static_cast<char>(((high - kHex) << 4) | (low - kHex));
        }
        return true;
    }
    const auto plain = json.find(key);
    if (plain == json.end() || !plain->is_string())
        return false;
    text = plain->get<std::string>();
    return true;
}

// The multiplication wraps modulo 2^64, which unsigned arithmetic defines. Digests are compared
// with recorded ones, so changing a constant or the order of the two steps would make unchanged
// inputs look changed.
std::string ContentDigest(const void* data, std::size_t size)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    std::string text(16, '0');
    // Filled from the last digit back, four bits at a time, so leading zeros stay and the length
    // is 16 for every hash.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<size_t>(i)] = kHex[hash & 15];
    return text;
}

Status FileDigest(const std::string& path, std::string& digest)
{
    std::string bytes;
    if (Status read = ReadWhole(path, bytes); !read)
        return read;
    digest = ContentDigest(bytes);
    return Status();
}

std::string NamesDigest(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& name : names) {
        all += name;
        // The zero byte ends each name, so that {"ab", "c"} and {"a", "bc"} give different
        // digests.
        all += '\0';
    }
    return ContentDigest(all);
}

namespace {

// Strings appear without the quotes that dump would add.
std::string Shown(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string AsOption(const std::string& key, const std::string& value)
{
    return "--" + key + " " + value;
}

}  // namespace

// Reports the first difference only, in the key order of `a`, then keys that only `b` has. With a
// = {"epsilon": 0.1, "size": 5} and b = {"size": 7} the answer is "--epsilon 0.1, which the other
// does not have", and the sizes are never compared.
std::string ParametersDifference(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b,
                                 ParameterWording named)
{
    if (named == nullptr)
        named = AsOption;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end())
            return named(it.key(), Shown(it.value())) + ", which the other does not have";
        if (*other != it.value())
            return named(it.key(), Shown(it.value())) + ", not " + Shown(*other);
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!a.contains(it.key()))
            return "no --" + it.key() + ", where the other has " + Shown(it.value());
    }
    return "";
}

nlohmann::ordered_json DescribeParametersRecord(const DescribeParameters& parameters)
{
    nlohmann::ordered_json json;
    json["size"] = parameters.subimageSize;
    nlohmann::ordered_json features = nlohmann::ordered_json::array();
    // Bits are listed in ascending order, so equal masks give equal arrays: a mask of binary 1011
    // becomes [0, 1, 3].
    for (int bit = 0; bit < kProbeFunctionCount; ++bit) {
        if (parameters.features & (FeatureMask{1} << bit))
            features.push_back(bit);
    }
    json["features"] = std::move(features);
    // Recorded only where they affect the description, so that runs differing in unused edge
    // settings still compare as equal.
    if (FeatureSelection(parameters.features).NeedsEdgeMap()) {
        json["scale"] = parameters.edges.scale;
        json["threshold"] = parameters.edges.threshold;
    }
    return json;
}

std::string InputImageDifference(const std::string& role, const std::string& a, const std::string& aDigest,
                                 const std::string& b, const std::string& bDigest)
{
    // Names come first: the same bytes under another name still count as a different image.
    // Digests decide only between equal names.
    if (a != b)
        return role + " \"" + a + "\", not \"" + b + "\"";
    if (aDigest != bDigest)
        return role + " \"" + a + "\" as its file was then (it has changed since)";
    return "";
}

}  // namespace rarure
