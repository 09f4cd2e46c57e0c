/*
 * Builds the whole text of a values file in memory and hands it to WriteFileWhole in one piece, so
 * formatting is finished before writing starts.
 */
#include "core/runs/values_file.h"

#include <charconv>
#include <system_error>

#include "core/util/file_output.h"

namespace rarure {

std::string FormatFourDecimals(double value)
{
    // The largest double has 309 digits before the point.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (error != std::errc())
        return "nan";  // not reached: the buffer holds any double
    return std::string(buffer, end);
}

std::string ValuesFileText(const ValuesFileEntries& entries)
{
    static const std::string kLineEnd = "\r\n";
    std::string text;
    for (const auto& [value, fields] : entries) {
        const std::string number = FormatFourDecimals(value);
        size_t start = 0;
        // Runs at least once, so an entry with empty text still gives a line. The entry 0.5 with
        // "a", CR LF, "b" becomes "0.5000 a" and "0.5000 b".
        while (true) {
            const size_t next = fields.find(kLineEnd, start);
            text += number;
            text += ' ';
            text.append(fields, start, next == std::string::npos ? std::string::npos : next - start);
            text += kLineEnd;
            if (next == std::string::npos)
                break;
            start = next + kLineEnd.size();
        }
    }
    return text;
}

bool WriteValuesFile(const std::string& path, const ValuesFileEntries& entries, std::string* reason)
{
    const Status written = WriteFileWhole(path, ValuesFileText(entries));
    // `reason` is left untouched on success, so callers should go by the return value.
    if (!written && reason)
        *reason = written.Reason();
    return written.Ok();
}

}  // namespace rarure
