// Feeds arbitrary bytes to the XLSX reader as a workbook file. It either
// reads a sheet or refuses with its one error; a read sheet also goes
// through the tag list rows and the sequence import, which may refuse it
// with their own errors.
#include "logic/spreadsheets/sequence_excel.h"
#include "logic/spreadsheets/tags_excel.h"
#include "logic/spreadsheets/xlsx_reader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// The reader takes a path: one file per process, rewritten for each input
// and removed at exit.
struct InputFile {
    QString path = QDir::temp().filePath(QStringLiteral("xlsx_reader_fuzz_%1.xlsx").arg(qint64(::getpid())));
    ~InputFile() { QFile::remove(path); }
};

const QString& input_path()
{
    static const InputFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile f(input_path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    hmi::logic::XlsxLimits limits;
    limits.max_part_bytes = 8 << 20;
    limits.max_total_bytes = 16 << 20;
    limits.max_cells = 1'000'000;
    try {
        hmi::logic::read_xlsx_sheet(input_path(), QString(), limits);
    } catch (const hmi::logic::XlsxError&) {
        return 0;
    }
    try {
        hmi::logic::import_tags_and_udts_from_excel(input_path(), hmi::List());
    } catch (const hmi::logic::SpreadsheetError&) {
    }
    try {
        hmi::logic::import_sequence_from_excel(input_path());
    } catch (const hmi::logic::SequenceImportError&) {
    }
    return 0;
}
