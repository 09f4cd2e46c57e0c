/*
 * Turns the record and the result lines of a Near Set Index run into JSON and reads them back from
 * a results file. The first line of the file holds the record, which tells what the run was made
 * from, and each later line the result of one segmentation. Reading checks the record before the
 * lines, because its segmentation count bounds their indices. Two records can also be compared,
 * which gives the first difference in words, or an empty string when they agree.
 */
#include "core/runs/nsi_results.h"

#include <set>
#include <utility>

#include "core/probes/feature_catalogue.h"
#include "core/runs/results_file.h"

namespace rarure {

namespace {

// Written under "rarure" in the record and required there on reading, so a changed value makes
// files already written unreadable.
constexpr char kKind[] = "nsi results";

using Json = nlohmann::ordered_json;

// The mode is no option of its own ("--erode"): it is worded by its name.
std::string WordedParameter(const std::string& key, const std::string& value)
{
    return key == "mode" ? "the " + value + " mode" : "--" + key + " " + value;
}

// The types are checked before anything is taken out, since get<std::string>() throws on a value
// that is not a string. On false the record may be partly filled.
bool ParseRecord(const Json& json, NsiRecord& record)
{
    const auto kind = json.find("rarure");
    if (kind == json.end() || *kind != kKind)
        return false;
    const auto parameters = json.find("parameters");
    const auto imageDigest = json.find("image_digest");
    const auto digest = json.find("segmentations_digest");
    if (parameters == json.end() || !parameters->is_object() || imageDigest == json.end() ||
        !imageDigest->is_string() || digest == json.end() || !digest->is_string())
        return false;
    record.parameters = *parameters;
    record.imageDigest = imageDigest->get<std::string>();
    record.segmentationsDigest = digest->get<std::string>();
    return GetText(json, "image", record.image) && ReadNumber(json, "segmentations", record.segmentations) &&
           ReadNumber(json, "seed", record.seed);
}

bool ParseLine(const Json& json, NsiLine& line)
{
    // Indices count from 1. The upper bound needs the record, so ReadNsiResults checks it.
    return ReadNumber(json, "index", line.index) && line.index >= 1 && ReadNumber(json, "nsi", line.nsi) &&
           ReadNumber(json, "objects", line.objects) && ReadNumber(json, "objects_inside", line.objectsInside) &&
           ReadNumber(json, "classes", line.classes) && ReadNumber(json, "classes_inside", line.classesInside);
}

} // namespace

Json NsiParametersRecord(const DescribeParameters& parameters, bool dilate)
{
    Json json = DescribeParametersRecord(parameters);
    // The mode is stored among the parameters, so ParametersDifference compares it with them and
    // WordedParameter words it.
    json["mode"] = dilate ? "dilate" : "erode";
    return json;
}

std::string NsiRecordDifference(const NsiRecord& a, const NsiRecord& b, bool sameSeed)
{
    if (std::string differs = InputImageDifference("the image", a.image, a.imageDigest, b.image, b.imageDigest);
        !differs.empty())
        return differs;
    // The digest catches other segmentations, or another order, under an equal count. Counts 5 and
    // 7 give "5 segmentations, not 7"; equal counts with unlike digests give "5 segmentations, not
    // the same 5 in the same order".
    if (a.segmentations != b.segmentations || a.segmentationsDigest != b.segmentationsDigest)
        return std::to_string(a.segmentations) + " segmentations, not " + (a.segmentations == b.segmentations
                                                                             ? "the same " + std::to_string(b.segmentations) + " in the same order"
                                                                             : std::to_string(b.segmentations));
    if (std::string differs = ParametersDifference(a.parameters, b.parameters, WordedParameter); !differs.empty())
        return differs;
    // The seed counts only when the caller asks for it; otherwise records that differ in nothing
    // else are taken as equal.
    if (sameSeed && a.seed != b.seed)
        return "--seed " + std::to_string(a.seed) + ", not " + std::to_string(b.seed);
    return "";
}

Json NsiRecordJson(const NsiRecord& record)
{
    // The keys must stay those ParseRecord looks up. The ordered JSON type keeps them in the order
    // they are set here.
    Json json;
    json["rarure"] = kKind;
    PutText(json, "image", record.image);
    json["image_digest"] = record.imageDigest;
    json["segmentations"] = record.segmentations;
    json["segmentations_digest"] = record.segmentationsDigest;
    json["parameters"] = record.parameters;
    json["seed"] = record.seed;
    return json;
}

Json NsiLineJson(const NsiLine& line)
{
    Json json;
    json["index"] = line.index;
    json["nsi"] = line.nsi;
    json["objects"] = line.objects;
    json["objects_inside"] = line.objectsInside;
    json["classes"] = line.classes;
    json["classes_inside"] = line.classesInside;
    return json;
}

Status ReadNsiResults(const std::string& path, NsiResultsFile& file)
{
    file = NsiResultsFile();
    ResultsFileLines lines;
    if (Status read = ReadResultsFile(path, lines); !read)
        return read;
    // Set before the empty case returns, so the caller has it even without a record. An empty file
    // is no error: it gives success with hasRecord false.
    file.completeBytes = lines.completeBytes;
    if (lines.lines.empty())
        return Status();
    if (!ParseRecord(lines.lines.front(), file.record))
        return Status::Refused("It is not the results file of a Near Set Index run: its first line does not "
                               "record one");
    file.hasRecord = true;
    std::set<std::size_t> seen;
    for (std::size_t i = 1; i < lines.lines.size(); ++i) {
        NsiLine line;
        if (!ParseLine(lines.lines[i], line) || line.index > file.record.segmentations)
            return Status::Refused(Format("Line %zu is not the result of one of its segmentations", i + 1));
        if (!seen.insert(line.index).second)
            return Status::Refused(Format("It holds segmentation %zu twice", line.index));
        file.lines.push_back(line);
    }
    return Status();
}

}  // namespace rarure
