/*
 * Turns unusable describing parameters into refusals; the subimage size is tested first, so its
 * message wins when the feature mask is unusable too.
 */
#include "core/probes/describe_parameters.h"

namespace rarure {

Status CheckSubimageSize(int size)
{
    if (size >= 1)
        return Status();
    return Status::Refused("Subimage size must be at least 1 (it is " + std::to_string(size) + ")");
}

Status CheckDescribeParameters(const DescribeParameters& parameters)
{
    if (Status size = CheckSubimageSize(parameters.subimageSize); !size)
        return size;
    // A mask with only bits 28 to 31 set counts as empty.
    if ((parameters.features & kAllFeatures) == 0)
        return Status::Refused(kNoProbeFunctionMessage);
    return Status();
}

}  // namespace rarure
