/*
 * Parses the engine's tab-separated table into words with boxes and a mean confidence, and checks
 * or translates language codes. The functions keep no state; the reader calls the language check
 * before it starts the engine and the parser after each recognition.
 */
#include "vision/text_reading.h"
#include "vision/vision_errors.h"

#include <QStringList>

#include <algorithm>

namespace hmi::vision {

namespace {

enum TsvColumn { Left = 6, Top = 7, Width = 8, Height = 9, Conf = 10, Text = 11 };

}  // namespace

TextReading words_from_tsv(QStringView tsv, double min_confidence)
{
    TextReading reading;
    double sum = 0.0;
    for (QStringView line : tsv.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QList<QStringView> cols = line.split(u'\t');
        // Column 11 must exist, so a row needs at least 12 fields; this also drops the empty piece
        // after the final line break.
        if (cols.size() <= Text)
            continue;
        // Words carry their text in the last column, which may hold a tab of its own.
        const QString text = line.mid(cols[Text].data() - line.data()).trimmed().toString();
        bool conf_ok = false;
        // A heading or damaged field does not parse as a number, and its row is dropped.
        const double conf = cols[Conf].toDouble(&conf_ok);
        if (text.isEmpty() || !conf_ok || conf < min_confidence)
            continue;
        reading.words.push_back({text, conf,
                                 {cols[Left].toInt(), cols[Top].toInt(), cols[Width].toInt(), cols[Height].toInt()}});
        sum += conf;
    }
    QStringList texts;
    for (const WordReading& w : reading.words)
        texts << w.text;
    reading.text = texts.join(u' ');
    // Words at 90 and 70 give 80; the empty case avoids dividing by zero.
    reading.confidence = reading.words.empty() ? 0.0 : sum / static_cast<double>(reading.words.size());
    return reading;
}

void check_tesseract_language(const QString& lang)
{
    bool ok = !lang.isEmpty();
    // Empty parts are kept here so that "eng+" or "+deu" is rejected.
    for (const QString& code : lang.split(u'+')) {
        // The limit of 128 is needed because isLetterOrNumber also accepts letters outside ASCII.
        ok = ok && !code.isEmpty() && std::all_of(code.begin(), code.end(), [](QChar c) {
                 return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_');
             });
    }
    if (!ok)
        throw EngineError(QStringLiteral("Tesseract language \"%1\" is not a language code: use letters, digits and "
                                         "_ only, several joined by + (for example \"eng+deu\")")
                              .arg(lang));
}

QString tesseract_language_package(const QString& lang)
{
    return QStringLiteral("tesseract-ocr-") + lang.toLower().replace(u'_', u'-');
}

}  // namespace hmi::vision
