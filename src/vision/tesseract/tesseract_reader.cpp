// Text reading with Tesseract linked in: one engine per reader, initialised
// with its language once.
#include "vision/engine_steps.h"
#include "vision/text_reading.h"
#include "vision/vision_errors.h"

#include <tesseract/baseapi.h>

#include <QStringList>

#include <memory>

namespace hmi::vision {

// Defined here so that text_reading.h needs no Tesseract header.
struct TextReader::Engine {
    tesseract::TessBaseAPI api;
};

TextReader::TextReader(const QString& lang, const QString& tesseract_cmd)
    : lang_(lang), tesseract_cmd_(tesseract_cmd), engine_(std::make_unique<Engine>())
{
    // Has to precede Init, which builds file names from the codes.
    check_tesseract_language(lang);
    if (engine_->api.Init(nullptr, lang.toUtf8().constData()) != 0) {
        // One package per code: "eng+chi_sim" lists tesseract-ocr-eng and tesseract-ocr-chi-sim.
        QStringList packages;
        for (const QString& part : lang.split(u'+', Qt::SkipEmptyParts))
            packages << tesseract_language_package(part);
        throw EngineError(QStringLiteral("Tesseract has no language data for \"%1\" (%2)")
                              .arg(lang, packages.join(QStringLiteral(", "))));
    }
    // The image is one uniform block of text.
    engine_->api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
}

TextReader::~TextReader()
{
    if (engine_)
        engine_->api.End();
}

TextReading TextReader::read_text(const BgrFrame& frame, const QString& whitelist, double min_confidence)
{
    // The binarised image has one byte per pixel, matching the 1 passed to SetImage; its stride is
    // passed separately because rows may be padded.
    const GrayFrame binary = detail::otsu_binarized(frame);
    tesseract::TessBaseAPI& api = engine_->api;
    // An empty whitelist clears the previous call's.
    api.SetVariable("tessedit_char_whitelist", whitelist.toUtf8().constData());
    api.SetImage(binary.data(), binary.width(), binary.height(), 1, static_cast<int>(binary.stride()));
    if (api.Recognize(nullptr) != 0)
        throw EngineError(QStringLiteral("Tesseract could not read the image"));
    // GetTSVText returns an array allocated with new[] that the caller owns, hence the array form
    // of unique_ptr.
    const std::unique_ptr<char[]> tsv(api.GetTSVText(0));
    // Drops the image and the recognition results but keeps the loaded language. It must follow
    // GetTSVText, which reads those results.
    api.Clear();
    if (!tsv)
        return {};
    return words_from_tsv(QString::fromUtf8(tsv.get()), min_confidence);
}

}  // namespace hmi::vision
