#pragma once

// The results file (results_file.h) of the Near Set Index of many
// segmentations of one image, so that a run that was stopped goes on where it
// was and gives what one run gives.
//
// The first line records the run:
//   {"rarure":"nsi results","image":I,"image_digest":D,"segmentations":N,
//    "segmentations_digest":S,"parameters":{...},"seed":C}
// each following line one segmentation, by its place in the list (from 1):
//   {"index":i,"nsi":..,"objects":..,"objects_inside":..,"classes":..,"classes_inside":..}

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/probes/describe_parameters.h"
#include "core/util/status.h"

namespace rarure {

struct NsiRecord {
    std::string image;  // as given
    std::string imageDigest;
    std::size_t segmentations = 0;  // how many were given
    std::string segmentationsDigest;  // of their paths, in order
    nlohmann::ordered_json parameters;  // NsiParametersRecord
    // The seed of the class colours the views and the quotient image were
    // painted with, so that a run that goes on paints the same.
    std::uint32_t seed = 0;
};

// The parameters the index and the views depend on: "size", "features",
// the edge parameters when an edge probe function is selected, and "mode"
// ("erode" or "dilate").
nlohmann::ordered_json NsiParametersRecord(const DescribeParameters& parameters, bool dilate);

// "" when the records are of the same run (image, segmentations, parameters;
// the seed only with `sameSeed`), else what differs, the value of `a` first.
std::string NsiRecordDifference(const NsiRecord& a, const NsiRecord& b, bool sameSeed);

// One segmentation's result.
struct NsiLine {
    std::size_t index = 0;  // from 1, in the list given
    double nsi = 0;
    int objects = 0;
    int objectsInside = 0;
    std::size_t classes = 0;
    int classesInside = 0;
};

nlohmann::ordered_json NsiRecordJson(const NsiRecord& record);
nlohmann::ordered_json NsiLineJson(const NsiLine& line);

struct NsiResultsFile {
    bool hasRecord = false;  // false for an empty file, or one whose first line was cut short
    NsiRecord record;
    std::vector<NsiLine> lines;
    std::uint64_t completeBytes = 0;
};

// Reads a results file; refuses one that cannot be read, whose first line
// does not record an index run, with a line that is not a segmentation's
// result or names one outside the record's list, or holding one twice.
Status ReadNsiResults(const std::string& path, NsiResultsFile& file);

}  // namespace rarure
