#include "core/runs/values_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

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
    const std::string text = ValuesFileText(entries);
    auto fail = [&](int error) {
        if (reason)
            *reason = error != 0 ? std::strerror(error) : "the file could not be written completely";
        return false;
    };
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    // Closing flushes the last block, so a full disk may only show here.
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (!written)
        return fail(writeError);
    if (!closed)
        return fail(errno);
    return true;
}

}  // namespace rarure
