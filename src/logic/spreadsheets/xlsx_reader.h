// Reading one sheet of an XLSX workbook: the cell values a spreadsheet
// program shows, with the stored results of formula cells.
//
// A workbook is outside input: the container is read with libzip and its
// parts with QXmlStreamReader, a document type declaration is refused (so no
// entity can be declared), entity expansion is bounded, the number of
// entries and the bytes actually inflated are capped (the sizes the archive
// states are not trusted; parts are streamed to the XML reader, never held
// whole), <dimension> is ignored and cell references beyond
// the format's grid end the read. Every failure is one XlsxError.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace hmi::logic {

class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a cell holds. Date and time cells keep their text form in `value`
// ("2024-05-01 13:45:00", "13:45:00"); error cells their code ("#N/A") as
// text. A formula without a stored result is empty.
enum class CellKind : std::uint8_t { Empty, Bool, Int, Float, Text, DateTime, Time };

struct XlsxCell {
    CellKind kind = CellKind::Empty;
    Value value;
};

// A row holds the cells up to its last cell present in the file; the cells
// its references skip are empty.
using XlsxRow = std::vector<XlsxCell>;

struct XlsxSheet {
    QString title;
    QStringList sheet_titles;  // every sheet, in workbook order
    qsizetype active_index = 0;
    // Sheet row 1 is rows[0]; rows the file skips are empty.
    std::vector<XlsxRow> rows;
};

struct XlsxLimits {
    qsizetype max_entries = 10000;
    std::int64_t max_part_bytes = std::int64_t(256) << 20;
    std::int64_t max_total_bytes = std::int64_t(512) << 20;
    // Cells held in memory, those the references skip included (a cell
    // takes about 32 bytes); the shared strings count against it apart.
    std::int64_t max_cells = 10'000'000;
};

// The grid of the format.
inline constexpr std::int64_t XLSX_MAX_ROWS = 1048576;
inline constexpr std::int64_t XLSX_MAX_COLUMNS = 16384;

// "_xHHHH_" (exactly four ASCII hex digits) is how a text keeps a character
// XML cannot carry; "_x005F_" is the underscore itself.
bool is_ooxml_escape_at(QStringView s, qsizetype i);
// The text with every such escape replaced by its character.
QString unescape_ooxml_text(const QString& s);

// Reads the sheet titled `title` when the workbook has one of exactly that
// title, else the active sheet (the one selected when it was saved).
XlsxSheet read_xlsx_sheet(const QString& path, const QString& title = QString(), const XlsxLimits& limits = {});

}  // namespace hmi::logic
