// Reading text with the Tesseract engine, in process: the frame is turned
// gray and binarised with Otsu's method, read as one uniform block of text
// (page segmentation 6), and the words the engine is confident about are kept.
#pragma once

#include "vision/bgr_frame.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace hmi::vision {

struct WordReading {
    QString text;  // trimmed, never empty
    double confidence = 0.0;
    PixelBox box;  // in the pixels of the image read (a crop's own)
};

struct TextReading {
    QString text;             // the kept words joined by one space
    double confidence = 0.0;  // their mean; 0.0 for none
    std::vector<WordReading> words;
};

// The words of the engine's word-level table (its TSV rows: level, page,
// block, paragraph, line, word, left, top, width, height, conf, text): rows
// whose trimmed text is empty or whose confidence is below min_confidence are
// dropped.
TextReading words_from_tsv(QStringView tsv, double min_confidence);

// The Debian package that holds a Tesseract language's data ("chi_sim" is in
// tesseract-ocr-chi-sim).
QString tesseract_language_package(const QString& lang);

// Throws EngineError unless `lang` is one or more language codes (ASCII
// letters, digits and "_") joined by "+", as in "eng+deu". The engine makes
// a file name of each code, so anything else could reach another folder.
void check_tesseract_language(const QString& lang);

// One engine per caller and language, initialised once and used for every
// frame that caller reads; not for two threads at once. Construction throws
// MissingDependency "Tesseract" in a build without the engine, and
// EngineError when the language is no language code or has no data
// installed.
class TextReader {
public:
    // tesseract_cmd is the program path a camera names for the engine. The
    // engine runs in this process, so the path is kept to be shown but never
    // run: a project file cannot make the system start a program.
    explicit TextReader(const QString& lang = QStringLiteral("eng"), const QString& tesseract_cmd = {});
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    const QString& lang() const { return lang_; }
    const QString& tesseract_cmd() const { return tesseract_cmd_; }

    // whitelist: the only characters the engine may recognise; empty for
    // all. Needs OpenCV for the gray and Otsu steps.
    TextReading read_text(const BgrFrame& frame, const QString& whitelist = {}, double min_confidence = 60.0);

    struct Engine;

private:
    QString lang_;
    QString tesseract_cmd_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace hmi::vision
