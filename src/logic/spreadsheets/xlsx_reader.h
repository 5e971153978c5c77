// Reading one sheet of an XLSX workbook: the cell values a spreadsheet
// program shows, with the stored results of formula cells.
//
// A workbook is outside input: the container is read with libzip and its
// parts with QXmlStreamReader, a document type declaration is refused (so no
// entity can be declared), entity expansion is bounded, the number of
// entries and the bytes actually inflated are capped (the sizes the archive
// states are not trusted; parts are streamed to the XML reader, never held
// whole), <dimension> is ignored and cell references beyond
// the format's grid end the read; the nesting of elements, the cells held
// and the characters of all texts together are capped too. Every failure is
// one XlsxError.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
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

// A row: the cells of the file that hold a value, by column; the columns its
// references skip, and cells without a value, read as empty cells without
// being held, so a lone cell far to the right costs one cell and a row of
// empty ones none.
class XlsxRow {
public:
    // One past the last column the file gives a cell for, with a value or
    // not; 0 for a row without cells.
    std::size_t size() const { return std::size_t(width_); }
    // No cell holds a value.
    bool empty() const { return cells_.empty(); }
    // The cell of `column`: an empty one where the row has none.
    const XlsxCell& operator[](std::size_t column) const;
    // The same, std::out_of_range at or past size().
    const XlsxCell& at(std::size_t column) const;
    // The cells present, in column order.
    const std::vector<std::pair<std::int32_t, XlsxCell>>& present() const { return cells_; }

    // Sets the cell of `column`; a later one for a column replaces the
    // earlier. Cells given out of column order are put in order by
    // settle(), which must come before the row is read.
    void set(std::int32_t column, XlsxCell cell);
    // A cell without a value in `column`: it widens the row only (a cell
    // given earlier for that column keeps its value).
    void widen(std::int32_t column) { width_ = std::max(width_, column + 1); }
    void settle();

private:
    std::vector<std::pair<std::int32_t, XlsxCell>> cells_;
    std::int32_t width_ = 0;
    bool in_order_ = true;
};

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
    // Cells held in memory: those that hold a value, and one for each row
    // (a cell takes about 40 bytes).
    std::int64_t max_cells = 10'000'000;
    // The longest text one cell or shared string may hold (a spreadsheet
    // program's own limit), and the characters of all the workbook's texts
    // together: its shared strings, each counting 32 more for its own
    // upkeep, the texts its cells hold themselves (inline strings,
    // formula results, error codes), and its sheet names and relationships
    // (each counting 32 more too).
    qsizetype max_string_chars = 32767;
    std::int64_t max_text_chars = std::int64_t(16) << 20;
    // The deepest elements may nest in a part; the XML reader holds every
    // open one.
    int max_depth = 256;
    // The most inflated bytes the XML reader may take for one token: a
    // text run, or the markup between two of them.
    std::int64_t max_token_bytes = std::int64_t(1) << 20;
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
