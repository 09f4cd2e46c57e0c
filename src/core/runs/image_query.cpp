#include "core/runs/image_query.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "core/util/log.h"
#include "core/util/file_output.h"

namespace rarure {

namespace {

const char* const kImageExtensions[] = {".png", ".bmp", ".gif", ".tif", ".tiff", ".jpg",
                                        ".jpeg", ".pnm", ".pgm", ".ppm"};

const char kLineEnd[] = "\r\n";

std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The measure's name in the "written" line.
const char* WrittenName(QueryMeasure measure)
{
    switch (measure) {
    case QueryMeasure::kTNM:
        return "tNM";
    case QueryMeasure::kTHD:
        return "Hausdorff";
    case QueryMeasure::kTHM:
        return "Hamming";
    }
    return "";
}

} // namespace

bool IsQueryImageName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.find("..") != std::string::npos)
        return false;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = LowerCase(name.substr(dot));
    return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), extension) !=
           std::end(kImageExtensions);
}

std::string QueryImageExtensionList()
{
    std::string list;
    const size_t count = std::size(kImageExtensions);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            list += i + 1 == count ? " or " : ", ";
        list += kImageExtensions[i];
    }
    return list;
}

Status CheckQueryDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    std::string reason;
    if (!ListQueryImages(directory, names, &reason))
        return Status::Refused("Can't read the folder \"" + directory + "\": " + reason);
    if (names.empty())
        return Status::Refused("The folder \"" + directory +
                               "\" holds no image file to compare: a query takes the files whose names end in " +
                               QueryImageExtensionList() + " (in any case)");
    return Status();
}

bool ListQueryImages(const std::string& directory, std::vector<std::string>& names, std::string* reason)
{
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsQueryImageName(name))
            continue;
        // A link counts as what it points to; one that points nowhere is no file.
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            names.push_back(name);
    }
    if (error) {
        names.clear();
        if (reason)
            *reason = error.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::string QueryImagePath(const std::string& directory, const std::string& name)
{
    return (std::filesystem::path(directory) / name).string();
}

const char* QueryValuesFileName(QueryMeasure measure)
{
    switch (measure) {
    case QueryMeasure::kTNM:
        return "tNM_values.txt";
    case QueryMeasure::kTHD:
        return "tHD_values.txt";
    case QueryMeasure::kTHM:
        return "tHM_values.txt";
    }
    return "";
}

bool LargerIsNearer(QueryMeasure measure)
{
    return measure == QueryMeasure::kTHD;
}

void AddToRanking(RankingMap& map, double value, const std::string& name)
{
    const auto [entry, added] = map.emplace(value, name);
    if (!added) {
        entry->second += kLineEnd;
        entry->second += name;
    }
}

std::vector<std::string> RankedNames(const RankingMap& map, QueryMeasure measure)
{
    std::vector<std::string> ranked;
    const auto addNames = [&ranked](const std::string& names) {
        size_t start = 0;
        for (;;) {
            const size_t next = names.find(kLineEnd, start);
            ranked.push_back(names.substr(start, next == std::string::npos ? std::string::npos : next - start));
            if (next == std::string::npos)
                return;
            start = next + 2;
        }
    };
    if (LargerIsNearer(measure)) {
        for (auto entry = map.rbegin(); entry != map.rend(); ++entry)
            addNames(entry->second);
    } else {
        for (const auto& entry : map)
            addNames(entry.second);
    }
    return ranked;
}

void QueryRankings::Clear()
{
    for (RankingMap& map : maps_)
        map.clear();
    count_ = 0;
}

void QueryRankings::Add(const std::string& name, double tNM, double tHD, double tHM)
{
    AddToRanking(maps_[Index(QueryMeasure::kTNM)], tNM, name);
    AddToRanking(maps_[Index(QueryMeasure::kTHD)], tHD, name);
    AddToRanking(maps_[Index(QueryMeasure::kTHM)], tHM, name);
    ++count_;
}

std::string QueryRankings::NameAt(QueryMeasure measure, int rank) const
{
    if (rank < 1 || rank > count_)
        return "";
    return Ranked(measure)[static_cast<size_t>(rank - 1)];
}

double QueryRankings::ValueAt(QueryMeasure measure, int rank) const
{
    if (rank < 1 || rank > count_)
        return 0.0;
    // Each entry holds as many ranks as it holds names.
    int passed = 0;
    const auto holds = [&](const std::pair<const double, std::string>& entry) {
        int names = 1;
        for (size_t at = entry.second.find(kLineEnd); at != std::string::npos;
             at = entry.second.find(kLineEnd, at + 2))
            ++names;
        passed += names;
        return passed >= rank;
    };
    const RankingMap& map = Map(measure);
    if (LargerIsNearer(measure)) {
        for (auto entry = map.rbegin(); entry != map.rend(); ++entry)
            if (holds(*entry))
                return entry->first;
    } else {
        for (const auto& entry : map)
            if (holds(entry))
                return entry.first;
    }
    return 0.0;
}

std::string QueryValuesFilePath(const std::string& directory, QueryMeasure measure)
{
    return PathInDirectory(directory, QueryValuesFileName(measure));
}

std::array<bool, 3> WriteQueryValuesFiles(const std::string& directory, const QueryRankings& rankings,
                                          bool logWritten)
{
    std::array<bool, 3> written{};
    for (size_t i = 0; i < kQueryMeasures.size(); ++i) {
        const QueryMeasure measure = kQueryMeasures[i];
        const std::string path = QueryValuesFilePath(directory, measure);
        std::string reason;
        written[i] = WriteValuesFile(path, rankings.Map(measure), &reason);
        if (!written[i])
            LogErrorPrintf("%s values could not be written to file %s: %s.\n", WrittenName(measure), path.c_str(),
                           reason.c_str());
        else if (logWritten)
            LogPrintf("%s values written to file %s\n", WrittenName(measure), path.c_str());
    }
    return written;
}

}  // namespace rarure
