// The tag list workbook ("TAGS_List"): its export from the project's tags,
// the blank template with its "Instructions" sheet, and its import as plain
// tags or as instances of user-defined types. No user interface: results
// and skipped rows are returned, failures thrown with a message ready to
// show.
#pragma once

#include "core/value.h"
#include "logic/spreadsheets/xlsx_reader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::logic {

// A workbook that cannot be read as a tag list; the message is ready to show.
class SpreadsheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char16_t* TAGS_SHEET_TITLE = u"TAGS_List";
inline constexpr std::array<const char16_t*, 8> TAG_COLUMNS{u"UDT_Name", u"Element",  u"Data Type",   u"DIM",
                                                            u"ADDRESS",  u"UDT_Type", u"Description", u"Initial Value"};
inline constexpr std::array<double, 8> TAG_COLUMN_WIDTHS{28, 24, 12, 8, 26, 20, 40, 14};
// The last row of the template that carries validations and text formats.
inline constexpr int TEMPLATE_LAST_ROW = 1000;

// "Motor1.Speed" gives ("Motor1", "Speed"); a name without "." gives ("", name).
std::pair<QString, QString> split_udt_element(const QString& tag_name);

// One row per single tag and per array group, in order of first appearance.
// Throws the writer's or the file system's error.
void export_tags_to_excel(const List& tags, const QString& path);
void write_tags_template(const QString& path);

// One validated row of a tag list sheet.
struct TagListRow {
    std::int64_t row_no = 0;
    QString udt_name;
    QString udt_type;
    QString elem;
    QString dtype;
    std::int64_t dim = 1;
    QString address;
    QString description;
    QString initial_value;
};

using SkippedRow = std::pair<std::int64_t, QString>;

// The elements one workbook may make in all (each becomes a tag record held
// in memory): rows whose DIM would pass it are skipped. One row, and one UDT
// instance, may make no more than a type may flatten into (MAX_UDT_LEAVES).
inline constexpr std::int64_t MAX_WORKBOOK_ELEMENTS = 200000;

// Why a row of `dim` elements is skipped when `elements` were read before
// it: past MAX_UDT_LEAVES, or past MAX_WORKBOOK_ELEMENTS in all; empty when
// it may be read.
QString dim_limit_reason(std::int64_t dim, std::int64_t elements);
// Why a row whose tag would be named `name` is skipped: a name the tag
// dialog refuses (tag_name_problem); empty when it may be read.
QString tag_name_reason(const QString& name);

struct TagRows {
    std::vector<TagListRow> rows;
    std::vector<SkippedRow> skipped;
};

// The tag reader's text of a cell: booleans in capitals, whole floats
// without their decimal point, everything trimmed.
QString tag_cell_text(const XlsxCell& cell);
// A header cell's text: str(value), trimmed and lower-cased.
QString header_text(const XlsxCell& cell);
// The array length of a DIM cell: a number's whole part, a text holding a
// plain whole number, a boolean as 1 or 0; anything else 1; at least 1. A
// value past 64 bits counts as the largest.
std::int64_t dim_of(const XlsxCell& cell);

// The active sheet of the workbook at `path` and its header texts. Throws
// SpreadsheetError when it cannot be read ("Could not open workbook: ...")
// or holds no row ("File is empty.").
XlsxSheet open_tag_sheet(const QString& path, QStringList& header);

// Reads the active sheet's rows. Throws SpreadsheetError when the workbook
// cannot be read, holds no row or lacks the Element or Data Type column.
TagRows read_tag_rows(const QString& path);
// The flat tag entries of one row (one per array element).
List flat_entries(const TagListRow& r);

struct PlainTagImport {
    List entries;
    std::vector<SkippedRow> skipped;
};
PlainTagImport import_tags_from_excel(const QString& path);

struct TagUdtImport {
    List entries;
    List new_udt_defs;
    std::vector<SkippedRow> skipped;
    QStringList notes;
};

// Rows sharing a UDT_Name become one instance of a user-defined type, made
// or reused against `udt_defs` (not changed).
TagUdtImport import_tags_and_udts_from_excel(const QString& path, const List& udt_defs);

}  // namespace hmi::logic
