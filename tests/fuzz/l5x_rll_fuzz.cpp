// Feeds arbitrary input to the RLL import: as one rung's text (first byte
// even) through the parser and the conversion, or (first byte odd) as a whole
// L5X file through the routine listing and the import of every listed routine.
#include "logic/export/studio5000/l5x_import.h"
#include "logic/export/studio5000/rll_convert.h"
#include "logic/export/studio5000/rung_text.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace hmi::logic::studio5000;

namespace {

void fuzz_rung_text(const QString& text)
{
    const std::vector<ParsedRung> all{parse_rung(text)};
    QStringList warnings;
    const hmi::Value rung = convert_rung(1, sanitize_comment(text), text, instance_map(all), {}, warnings);
    // The conversion parses the same text again and must agree with the
    // first pass about whether it parses.
    const bool placeholder = !warnings.isEmpty() && warnings.front().startsWith(u"Rung 1: could not parse");
    if (all.front().ok == placeholder)
        __builtin_trap();
    if (!rung.is_dict())
        __builtin_trap();
}

void fuzz_file(const QByteArray& bytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.L5X"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(bytes);
    }
    QStringList names;
    try {
        names = list_rll_routines(path);
    } catch (const L5XImportError&) {
        return;
    }
    int imported = 0;
    for (const QString& name : names) {
        if (++imported > 4)
            break;
        // Every listed name is found again.
        try {
            (void)import_rll_routine(path, name);
        } catch (const L5XImportError&) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0)
        fuzz_rung_text(QString::fromUtf8(bytes));
    else
        fuzz_file(bytes);
    return 0;
}
