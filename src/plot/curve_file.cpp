/*
 * Reads a curve of one or two columns from text, line by line, and refuses the whole text at the
 * first line that does not fit. ReadCurveFile checks and opens the path, then hands the stream to
 * ReadCurve, which takes lines from NextLine and numbers from LeadingNumbers. Points gather in a
 * local list that reaches the caller only once everything was accepted, so a refusal leaves
 * `points` empty and a sentence in `error`.
 */
#include "plot/curve_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "core/util/number_parsing.h"

namespace rarure::plot {

namespace {

bool IsSeparator(char ch)
{
    return ch == ' ' || ch == '\t' || ch == ',' || ch == '\v' || ch == '\f';
}

// The line as it may be shown in a message: cut when long.
std::string Quoted(const std::string& line)
{
    constexpr size_t kShown = 60;
    return "\"" + (line.size() > kShown ? line.substr(0, kShown) + "..." : line) + "\"";
}

// Reads the numbers at the start of `line` into `numbers`, at most `limit`
// of them; stops at the first token that is not a number.
void LeadingNumbers(const std::string& line, size_t limit, std::vector<double>& numbers)
{
    numbers.clear();
    size_t pos = 0;
    while (numbers.size() < limit) {
        // Runs of separators count as one, so "1,,2" holds the numbers 1 and 2.
        while (pos < line.size() && IsSeparator(line[pos]))
            ++pos;
        if (pos == line.size())
            return;
        size_t end = pos;
        while (end < line.size() && !IsSeparator(line[end]))
            ++end;
        const ParsedDouble parsed = ParseDouble(line.substr(pos, end - pos));
        if (!parsed.anyForm)
            return;
        numbers.push_back(parsed.value);
        pos = end;
    }
}

enum class LineRead { Line, TooLong, End };

// The next line without its end (LF, CR LF or CR). A line longer than
// kMaxCurveLineLength is not kept in memory: the rest of it is skipped.
LineRead NextLine(std::streambuf& buffer, std::string& line)
{
    line.clear();
    bool tooLong = false;
    for (;;) {
        const int ch = buffer.sbumpc();
        // A last line without a line end is still returned. End comes only when nothing was
        // gathered, so a final newline adds no extra line.
        if (ch == std::char_traits<char>::eof())
            return tooLong ? LineRead::TooLong : line.empty() ? LineRead::End : LineRead::Line;
        if (ch == '\n')
            return tooLong ? LineRead::TooLong : LineRead::Line;
        if (ch == '\r') {
            // CR LF must count as one end, or the line numbers in the messages would run ahead.
            if (buffer.sgetc() == '\n')
                buffer.sbumpc();
            return tooLong ? LineRead::TooLong : LineRead::Line;
        }
        // A line of exactly kMaxCurveLineLength characters is still accepted.
        if (line.size() < kMaxCurveLineLength)
            line.push_back(static_cast<char>(ch));
        else
            tooLong = true;
    }
}

} // namespace

bool ReadCurve(std::istream& in, std::vector<PlotPoint>& points, std::string& error)
{
    points.clear();
    error.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) {
        error = "The file cannot be read.";
        return false;
    }

    std::vector<PlotPoint> read;
    std::vector<double> numbers;
    size_t columns = 0;
    std::string line;
    for (size_t lineNumber = 1;; ++lineNumber) {
        const LineRead result = NextLine(*buffer, line);
        if (result == LineRead::End)
            break;
        if (result == LineRead::TooLong) {
            error = "Line " + std::to_string(lineNumber) + " is longer than " + std::to_string(kMaxCurveLineLength) +
                    " characters.";
            return false;
        }
        // Left in place, the mark would be part of the first token and hide a number or "#" there.
        if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);  // the byte order mark some editors write
        // These are the characters of IsSeparator; the two sets must stay the same, or a line of
        // separators alone would be taken for data.
        const size_t first = line.find_first_not_of(" \t,\v\f");
        if (first == std::string::npos || line[first] == '#')
            continue;

        // 0 means not decided yet. "0.5 a.png" as first data line sets one column, "3 0.7" sets
        // two.
        if (columns == 0) {
            LeadingNumbers(line, 2, numbers);
            if (numbers.empty()) {
                error = "Line " + std::to_string(lineNumber) + " does not begin with a number: " + Quoted(line) + ".";
                return false;
            }
            columns = numbers.size();
        } else {
            // Asking for no more than `columns` ignores a number that follows in a one-column
            // file.
            LeadingNumbers(line, columns, numbers);
            if (numbers.size() < columns) {
                error = "Line " + std::to_string(lineNumber) + " does not begin with " +
                        (columns == 1 ? std::string("a number") : std::to_string(columns) + " numbers") +
                        " as the lines before it do: " + Quoted(line) + ".";
                return false;
            }
        }
        // Tested before adding, so a file of exactly kMaxCurvePoints points is accepted.
        if (read.size() == kMaxCurvePoints) {
            error = "The file holds more than " + std::to_string(kMaxCurvePoints) + " points.";
            return false;
        }
        // x is the count of points read so far, so skipped lines leave no gap.
        if (columns == 1)
            read.push_back({static_cast<double>(read.size()), numbers[0]});
        else
            read.push_back({numbers[0], numbers[1]});
    }
    if (read.empty()) {
        error = "The file holds no numbers.";
        return false;
    }
    points = std::move(read);
    return true;
}

bool ReadCurveFile(const std::string& path, std::vector<PlotPoint>& points, std::string& error)
{
    points.clear();
    // Checked before opening, because opening a named pipe could block. stat follows symbolic
    // links, so a link to a regular file is accepted.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::string("The file cannot be opened: ") + std::strerror(errno) + ".";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "It is not a regular file.";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "The file cannot be opened.";
        return false;
    }
    return ReadCurve(file, points, error);
}

}  // namespace rarure::plot
