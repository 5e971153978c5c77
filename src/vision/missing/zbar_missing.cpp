// A build without ZBar: code reading says so.
#include "vision/code_reading.h"
#include "vision/vision_errors.h"

namespace hmi::vision {

std::vector<CodeReading> read_codes(const BgrFrame&)
{
    throw MissingDependency(QStringLiteral("ZBar"));
}

}  // namespace hmi::vision
