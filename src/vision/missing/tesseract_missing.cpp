// A build without Tesseract: a reader cannot be made.
#include "vision/text_reading.h"
#include "vision/vision_errors.h"

namespace hmi::vision {

struct TextReader::Engine {};

TextReader::TextReader(const QString& lang, const QString& tesseract_cmd) : lang_(lang), tesseract_cmd_(tesseract_cmd)
{
    throw MissingDependency(QStringLiteral("Tesseract"));
}

TextReader::~TextReader() = default;

TextReading TextReader::read_text(const BgrFrame&, const QString&, double)
{
    throw MissingDependency(QStringLiteral("Tesseract"));
}

}  // namespace hmi::vision
