/*
 * Moves tag lists between the project and an Excel sheet that holds one row per tag or per whole
 * array. Export folds the elements of an array into one row with a DIM, and the template writes
 * the same header with input checks and a help sheet. Import runs from open_tag_sheet through
 * read_tag_rows, which checks each row, to flat_entries, which unfolds a row into one entry per
 * element. One importer stops there; the other first groups rows by UDT name and works out which
 * structure types to add. A bad row is skipped with its number and a reason, while an unreadable
 * workbook, an empty sheet or a missing required column throws SpreadsheetError.
 */
#include "logic/spreadsheets/tags_excel.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/spreadsheets/io_mapping_excel.h"
#include "logic/spreadsheets/xlsx_reader.h"
#include "logic/spreadsheets/xlsx_writer.h"
#include "logic/st/parser.h"
#include "logic/udt/udt_model.h"
#include "project/tag_database.h"
#include "project/tag_types.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace hmi::logic {

namespace {

constexpr std::int32_t HEADER_FILL = 0x1E3A5F;
constexpr std::int32_t HEADER_FONT_COLOR = 0xFFFFFF;

// The tag sheet's header passes true to be centred both ways; the Instructions sheet passes false
// and keeps the default alignment with the same colours.
CellStyle header_style(bool aligned)
{
    CellStyle s;
    s.bold = true;
    s.font_color = HEADER_FONT_COLOR;
    s.fill = HEADER_FILL;
    if (aligned) {
        s.center = true;
        s.vertical = CellAlign::Center;
    }
    return s;
}

// The position in TAG_COLUMNS is the sheet column. The export, the template and its example rows
// use fixed column numbers 0 to 7, so reordering TAG_COLUMNS means changing those numbers too.
QString column_name(int i)
{
    return QString::fromUtf16(TAG_COLUMNS[std::size_t(i)]);
}

QStringList data_type_names()
{
    QStringList out;
    for (QLatin1StringView t : TAG_DATA_TYPES)
        out.append(QString(t));
    return out;
}

// Shared by export and template, so both give the header texts that the import later searches for.
// The header fills row 0, which is why data starts at row 1 in both.
void write_header(XlsxSheetWriter& sheet)
{
    sheet.freeze(1, 0);
    const CellStyle style = header_style(true);
    for (int c = 0; c < int(TAG_COLUMNS.size()); ++c)
        sheet.text(0, c, column_name(c), &style);
    sheet.row_height(0, 20);
    for (int c = 0; c < int(TAG_COLUMN_WIDTHS.size()); ++c)
        sheet.column_width(c, c, TAG_COLUMN_WIDTHS[std::size_t(c)]);
}

// An entry that is not a dictionary, or has no name or a null one, gives an empty string, which
// the export takes as "leave this entry out". A name that is not text is converted before
// stripping.
QString trimmed_name(const Value& entry)
{
    const Value* name = entry.is_dict() ? entry.as_dict().find(u"name") : nullptr;
    if (!name || name->is_null())
        return QString();
    return py_strip(name->is_string() ? name->as_string() : name->to_text());
}

// A field as the cell shows it: missing, none and empty text leave it empty.
QString field_text(const Value& entry, QStringView key)
{
    const Value* v = entry.is_dict() ? entry.as_dict().find(key) : nullptr;
    if (!v || v->is_null())
        return QString();
    return v->is_string() ? v->as_string() : v->to_text();
}

}  // namespace

// Splits at the last dot, so "Line.Motor.Run" gives "Line.Motor" and "Run". A name without a dot
// gives an empty structure name and the whole name as element.
std::pair<QString, QString> split_udt_element(const QString& tag_name)
{
    const qsizetype dot = tag_name.lastIndexOf(u'.');
    if (dot < 0)
        return {QString(), tag_name};
    return {tag_name.left(dot), tag_name.mid(dot + 1)};
}

// Needs two passes, because an array's row is written where its first element turns up, while its
// size and the element to copy from are known only once the whole list has been read.
void export_tags_to_excel(const List& tags, const QString& path)
{
    XlsxWriter book(path);
    XlsxSheetWriter sheet = book.add_sheet(QString::fromUtf16(TAGS_SHEET_TITLE));
    write_header(sheet);

    // First pass: each array group's elements by index, as the tag list
    // reads element names (a later duplicate replaces an earlier one).
    QHash<QString, std::map<QString, Value>> array_groups;
    // The name is stripped before parsing, here and in the second pass, so both passes put an
    // element under the same base.
    for (const Value& entry : tags) {
        if (const std::optional<ArrayElementName> e = parse_array_element(trimmed_name(entry)))
            array_groups[e->base][e->index] = entry;
    }

    QSet<QString> written_bases;
    int row = 1;
    for (const Value& entry : tags) {
        const QString name = trimmed_name(entry);
        // An unnamed entry is passed over without advancing row, so no gap appears in the sheet.
        if (name.isEmpty())
            continue;
        QString full = name;
        Value source = entry;
        qsizetype dim = 1;
        if (const std::optional<ArrayElementName> e = parse_array_element(name)) {
            const QString base = e->base;
            // The first element met writes the row for the whole array; the others stop here.
            // Temp[0], Temp[1] and Temp[2] give one row named Temp with DIM 3.
            if (written_bases.contains(base))
                continue;
            written_bases.insert(base);
            const std::map<QString, Value>& group = array_groups[base];
            // Element 0 supplies the address, description and initial value, because the import
            // counts addresses up from the row's own address. Without an element 0, the first
            // element met is used instead.
            const auto zero = group.find(QStringLiteral("0"));
            if (zero != group.end())
                source = zero->second;
            dim = qsizetype(group.size());
            full = base;
        }
        // The index is already gone from full at this point, so "Motor1.Speed[0]" arrives as
        // "Motor1.Speed" and splits into "Motor1" and "Speed".
        const auto [udt_name, element] = split_udt_element(full);
        QString udt_type;
        const Value* instance = source.is_dict() ? source.as_dict().find(u"udt_instance") : nullptr;
        // The type is written only if the tag's recorded instance is exactly the UDT_Name going
        // into this row. For "Line.Motor.Run" with instance "Line", the row's UDT_Name is
        // "Line.Motor", so UDT_Type stays empty rather than naming the type of a different
        // structure.
        if (instance && instance->is_string() && instance->as_string() == udt_name)
            udt_type = field_text(source, u"udt_type");
        sheet.text(row, 0, udt_name);
        sheet.text(row, 1, element);
        sheet.text(row, 2, field_text(source, u"data_type"));
        sheet.number(row, 3, double(dim));
        sheet.text(row, 4, field_text(source, u"plc_address"));
        sheet.text(row, 5, udt_type);
        sheet.text(row, 6, field_text(source, u"description"));
        sheet.text(row, 7, field_text(source, u"initial_value"));
        ++row;
    }
    book.save();
}

void write_tags_template(const QString& path)
{
    XlsxWriter book(path);
    XlsxSheetWriter sheet = book.add_sheet(QString::fromUtf16(TAGS_SHEET_TITLE));
    write_header(sheet);
    // Rows count from 0 here, so the last row loses one; the checks and formats below run from row
    // 1, just under the header, to this row inclusive.
    const int last = TEMPLATE_LAST_ROW - 1;
    // Offers the names in TAG_DATA_TYPES, the same list read_tag_rows accepts, so a type added
    // there reaches both the drop-down and the import.
    sheet.list_validation(1, 2, last, data_type_names(), QStringLiteral("Data Type"),
                          QStringLiteral("Pick a data type from the list."));
    sheet.whole_number_min_validation(1, 3, last, 1, QStringLiteral("DIM"),
                                      QStringLiteral("DIM must be a whole number of 1 or more."));
    CellStyle text_format;
    // "@" is Excel's Text format. It keeps what is typed under ADDRESS and Initial Value as it
    // stands, where a general cell would turn an entry such as 007 into the number 7.
    text_format.num_format = QStringLiteral("@");
    for (int r = 1; r <= last; ++r) {
        sheet.blank(r, 7, text_format);
        sheet.blank(r, 4, text_format);
    }

    XlsxSheetWriter help = book.add_sheet(QStringLiteral("Instructions"));
    CellStyle title;
    title.bold = true;
    title.font_size = 13;
    help.text(0, 0, QStringLiteral("How to fill in the TAGS_List sheet"), &title);
    help.text(1, 0,
              QStringLiteral("One row per tag. Only Element and Data Type are required. Keep the header row as it "
                             "is. Import with Tags (Excel) -> Import Tags from Excel."));
    const CellStyle head = header_style(false);
    help.text(3, 0, QStringLiteral("Column"), &head);
    help.text(3, 1, QStringLiteral("Required?"), &head);
    help.text(3, 2, QStringLiteral("What to enter"), &head);
    // One line per tag column, in sheet order. The texts describe what the import does with blanks
    // and defaults, so they need changing together with read_tag_rows, flat_entries and the UDT
    // import.
    const std::array<std::array<QString, 3>, 8> column_help{{
        {QStringLiteral("UDT_Name"), QStringLiteral("Optional"),
         QStringLiteral("Structure (instance) name, e.g. Motor1. Rows sharing a UDT_Name become one UDT instance. "
                        "Leave blank for a plain tag.")},
        {QStringLiteral("Element"), QStringLiteral("Required"),
         QStringLiteral("Tag name, or the member name inside the UDT (e.g. Run, Speed).")},
        {QStringLiteral("Data Type"), QStringLiteral("Required"),
         QStringLiteral("One of: ") + data_type_names().join(QStringLiteral(", ")) + u'.'},
        {QStringLiteral("DIM"), QStringLiteral("Optional"),
         QStringLiteral("Array length. Blank or 1 = single tag; 3 = Name[0]..Name[2].")},
        {QStringLiteral("ADDRESS"), QStringLiteral("Optional"),
         QStringLiteral("PLC address, e.g. HR:40001, DB1.0.REAL, D100. Blank = the tag's own name (symbolic "
                        "addressing).")},
        {QStringLiteral("UDT_Type"), QStringLiteral("Optional"),
         QStringLiteral("UDT type name, e.g. Motor_UDT. Blank = named after UDT_Name. Created in UDT Types if the "
                        "project doesn't have it yet.")},
        {QStringLiteral("Description"), QStringLiteral("Optional"), QStringLiteral("Free text shown in the Tag Browser.")},
        {QStringLiteral("Initial Value"), QStringLiteral("Optional"),
         QStringLiteral("Start-up value, e.g. 0, 12.5, TRUE, or text for STRING.")},
    }};
    CellStyle bold;
    bold.bold = true;
    CellStyle wrapped;
    wrapped.wrap = true;
    wrapped.vertical = CellAlign::Top;
    int r = 4;
    for (const auto& line : column_help) {
        help.text(r, 0, line[0], &bold);
        help.text(r, 1, line[1]);
        help.text(r, 2, line[2], &wrapped);
        ++r;
    }
    // The help lines start at row 4 and there are 8 of them, so they end at row 11; 8 + 5 = 13
    // leaves row 12 empty before the examples.
    r = int(column_help.size()) + 5;
    CellStyle example_title;
    example_title.bold = true;
    example_title.font_size = 12;
    help.text(r, 0, QStringLiteral("Example rows (copy into TAGS_List if useful)"), &example_title);
    ++r;
    for (int c = 0; c < int(TAG_COLUMNS.size()); ++c)
        help.text(r, c, column_name(c), &head);
    ++r;
    struct Example {
        const char16_t* cells[8];
    };
    const Example examples[] = {
        {{u"", u"Auto_Mode", u"BOOL", u"1", u"", u"", u"Machine in automatic mode", u"FALSE"}},
        {{u"", u"Tank_Level", u"REAL", u"1", u"HR:40001", u"", u"Tank level in %", u"0"}},
        {{u"Motor1", u"Run", u"BOOL", u"1", u"", u"Motor_UDT", u"Motor running", u"FALSE"}},
        {{u"Motor1", u"Speed", u"REAL", u"1", u"", u"Motor_UDT", u"Motor speed setpoint", u"50"}},
    };
    for (const Example& e : examples) {
        for (int c = 0; c < 8; ++c) {
            // Column 3 is DIM. It goes in as a number, as in the export, while the other cells are
            // text.
            if (c == 3)
                help.number(r, c, 1);
            else
                help.text(r, c, QString::fromUtf16(e.cells[c]));
        }
        ++r;
    }
    help.column_width(0, 0, 16);
    help.column_width(1, 1, 12);
    help.column_width(2, 2, 80);
    for (int c = 3; c < 8; ++c)
        help.column_width(c, c, TAG_COLUMN_WIDTHS[std::size_t(c)]);
    // Makes the tag sheet the active one, although Instructions was added after it.
    sheet.activate();
    book.save();
}

// --- Reading ---------------------------------------------------------------

QString tag_cell_text(const XlsxCell& cell)
{
    switch (cell.kind) {
    case CellKind::Empty: return QString();
    case CellKind::Bool: return cell.value.as_bool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Int: return QString::number(cell.value.as_int());
    case CellKind::Float: {
        const double d = cell.value.as_float();
        // Excel keeps numbers as floating point, so a whole value is written without a fraction:
        // 40001.0 becomes "40001", which still works as an address or a name. 12.5, infinities and
        // NaN go to float_repr.
        if (std::isfinite(d) && d == std::trunc(d))
            return format_fixed(d, 0);
        return float_repr(d);
    }
    default: return py_strip(cell.value.to_text());
    }
}

// Lower case lets the column tests ignore how the header was typed: " UDT_Type " is compared as
// "udt_type".
QString header_text(const XlsxCell& cell)
{
    if (cell.kind == CellKind::Empty)
        return QString();
    return py_strip(cell.value.to_text()).toLower();
}

// Gives the element count of a row, at least 1. An empty cell, FALSE, 0 and negative numbers all
// become 1, so a doubtful DIM yields a single tag instead of losing the row.
std::int64_t dim_of(const XlsxCell& cell)
{
    std::optional<std::int64_t> n;
    switch (cell.kind) {
    case CellKind::Int: n = cell.value.as_int(); break;
    case CellKind::Float: n = float_to_int(cell.value.as_float()); break;
    case CellKind::Bool: n = cell.value.as_bool() ? 1 : 0; break;
    case CellKind::Text: {
        bool overflow = false;
        n = parse_plain_int(cell.value.as_string(), &overflow);
        // A number too large for 64 bits becomes the largest value rather than the default of 1,
        // so dim_limit_reason turns the row down instead of quietly importing one tag.
        if (overflow)
            n = std::numeric_limits<std::int64_t>::max();
        break;
    }
    default: break;
    }
    if (cell.kind == CellKind::Float && !n) {
        const double d = cell.value.as_float();
        if (std::isinf(d) && d > 0)
            n = std::numeric_limits<std::int64_t>::max();
    }
    return std::max<std::int64_t>(1, n.value_or(1));
}

// Returns the reason for turning the row down, or an empty string if it fits. elements is the
// total of the rows accepted so far.
QString dim_limit_reason(std::int64_t dim, std::int64_t elements)
{
    // Each element becomes a tag: a row may not make more than a type may
    // flatten into.
    if (dim > MAX_UDT_LEAVES)
        return QStringLiteral("DIM %1 is more than the limit of %2 elements").arg(dim).arg(MAX_UDT_LEAVES);
    // Written as a subtraction because dim can be the largest 64-bit value, and elements + dim
    // would then overflow. elements never exceeds the limit, so the right side is not negative.
    if (dim > MAX_WORKBOOK_ELEMENTS - elements)
        return QStringLiteral("DIM %1 would make the workbook more than the limit of %2 elements")
            .arg(dim)
            .arg(MAX_WORKBOOK_ELEMENTS);
    return {};
}

// An empty result means the name is acceptable; otherwise the text names the tag and the problem,
// ready for the list of skipped rows.
QString tag_name_reason(const QString& name)
{
    if (const std::optional<QString> problem = tag_name_problem(name))
        return QStringLiteral("invalid tag name ") + shown_tag_name(name) + QStringLiteral(": ") + *problem;
    return {};
}

namespace {

int leftmost(const QStringList& header, const std::function<bool(const QString&)>& test)
{
    for (int i = 0; i < header.size(); ++i)
        if (test(header[i]))
            return i;
    return -1;
}

}  // namespace

// Returns the whole sheet, header row included, and fills header with one normalised text per
// column. Any standard exception from reading is rethrown as SpreadsheetError, so callers have one
// type to catch.
XlsxSheet open_tag_sheet(const QString& path, QStringList& header)
{
    XlsxSheet sheet;
    try {
        sheet = read_xlsx_sheet(path);
    } catch (const std::exception& e) {
        throw SpreadsheetError("Could not open workbook: " + std::string(e.what()));
    }
    if (sheet.rows.empty())
        throw SpreadsheetError("File is empty.");
    header.clear();
    const XlsxRow& first = sheet.rows.front();
    for (std::size_t c = 0; c < first.size(); ++c)
        header.append(header_text(first[c]));
    return sheet;
}

TagRows read_tag_rows(const QString& path)
{
    QStringList header;
    const XlsxSheet sheet = open_tag_sheet(path, header);
    const QHash<QString, int> cols = find_columns(header);
    if (!cols.contains(QStringLiteral("elem")) || !cols.contains(QStringLiteral("dtype")))
        throw SpreadsheetError(
            "Could not find all required columns.\nExpected at least 'Element' and 'Data Type' in the header row "
            "(UDT_Name, UDT_Type, DIM, ADDRESS, Description and Initial Value are optional).");
    const int c_elem = cols.value(QStringLiteral("elem"));
    const int c_dtype = cols.value(QStringLiteral("dtype"));
    // -1 marks an optional column the sheet lacks; the cell helper below turns it into empty text.
    const int c_udt = cols.value(QStringLiteral("udt"), -1);
    const int c_addr = cols.value(QStringLiteral("address"), -1);
    const int c_dim = cols.value(QStringLiteral("array_dim"), -1);
    // "udt_type" passes. The name and data exclusions keep out headers such as "udt type name" or
    // "udt data type", which also contain both words.
    const int c_udt_type = leftmost(header, [](const QString& h) {
        return h.contains(u"udt") && h.contains(u"type") && !h.contains(u"name") && !h.contains(u"data");
    });
    const int c_desc = leftmost(header, [](const QString& h) { return h.contains(u"desc"); });
    const int c_init = leftmost(header, [](const QString& h) { return h.contains(u"init"); });

    QSet<QString> accepted;
    for (QLatin1StringView t : TAG_DATA_TYPES)
        accepted.insert(QString(t));

    TagRows out;
    std::int64_t elements = 0;
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        const XlsxRow& row = sheet.rows[i];
        // Reported rows count from 1 with the header as row 1, so the first data row, i = 1, is
        // shown as 2.
        const std::int64_t row_no = std::int64_t(i) + 1;
        const auto cell = [&row](int c) {
            return c < 0 || std::size_t(c) >= row.size() ? QString() : tag_cell_text(row[std::size_t(c)]);
        };
        bool blank = true;
        // Tests the text after stripping, so a row holding only spaces counts as blank. Blank rows
        // are dropped without an entry in skipped, unlike rows that have content but lack a
        // required cell.
        for (const auto& [column, c] : row.present()) {
            if (!tag_cell_text(c).isEmpty()) {
                blank = false;
                break;
            }
        }
        if (blank)
            continue;
        // With Element in column 1 and Data Type in column 2, a row needs at least 3 cells; one
        // with 2 is reported here.
        if (row.size() <= std::size_t(std::max(c_elem, c_dtype))) {
            out.skipped.emplace_back(row_no, QStringLiteral("row too short"));
            continue;
        }
        const QString elem = cell(c_elem);
        const QString dtype = cell(c_dtype).toUpper();
        if (elem.isEmpty() || dtype.isEmpty()) {
            out.skipped.emplace_back(row_no, QStringLiteral("missing Element or Data Type"));
            continue;
        }
        if (!accepted.contains(dtype)) {
            out.skipped.emplace_back(row_no, QStringLiteral("unknown Data Type '") + dtype + u'\'');
            continue;
        }
        // The rule the tag dialog applies: a workbook is outside input, and
        // its names end up in routines, addresses and files.
        const QString udt_name = cell(c_udt);
        // Checks the joined name, such as "Motor1.Run", because that is the name flat_entries
        // gives the tag.
        if (const QString reason = tag_name_reason(udt_name.isEmpty() ? elem : udt_name + u'.' + elem);
            !reason.isEmpty()) {
            out.skipped.emplace_back(row_no, reason);
            continue;
        }
        const std::int64_t dim =
            c_dim < 0 || std::size_t(c_dim) >= row.size() ? 1 : dim_of(row[std::size_t(c_dim)]);
        if (const QString reason = dim_limit_reason(dim, elements); !reason.isEmpty()) {
            out.skipped.emplace_back(row_no, reason);
            continue;
        }
        // Added only once the row has passed every check, so skipped rows use up none of the
        // workbook's limit.
        elements += dim;
        out.rows.push_back(TagListRow{row_no, udt_name, cell(c_udt_type), elem, dtype, dim, cell(c_addr),
                                      cell(c_desc), cell(c_init)});
    }
    return out;
}

// Unfolds one accepted row into tag entries. An empty address falls back to the full tag name. It
// does not limit dim itself and relies on read_tag_rows having done so.
List flat_entries(const TagListRow& r)
{
    const QString name = r.udt_name.isEmpty() ? r.elem : r.udt_name + u'.' + r.elem;
    const QString base = r.address.isEmpty() ? name : r.address;
    List out;
    const auto entry = [&](const QString& n, const QString& address) {
        return Value(Dict{{QStringLiteral("name"), Value(n)},
                          {QStringLiteral("data_type"), Value(r.dtype)},
                          {QStringLiteral("description"), Value(r.description)},
                          {QStringLiteral("plc_address"), Value(address)},
                          {QStringLiteral("array_dim"), Value(r.dim)},
                          {QStringLiteral("initial_value"), Value(r.initial_value)}});
    };
    if (r.dim <= 1) {
        out.append(entry(name, base));
        return out;
    }
    out.reserve(qsizetype(r.dim));
    // A row Level with DIM 3 gives Level[0], Level[1] and Level[2]. Each address is worked out
    // from the base and the index, with the data type passed along, and each entry carries the
    // full dim of 3.
    for (std::int64_t i = 0; i < r.dim; ++i)
        out.append(entry(name + u'[' + QString::number(i) + u']', increment_plc_address(base, i, r.dtype)));
    return out;
}

// Ignores UDT_Type: a structure's rows become ordinary tags with dotted names, in sheet order.
PlainTagImport import_tags_from_excel(const QString& path)
{
    TagRows rows = read_tag_rows(path);
    PlainTagImport out;
    for (const TagListRow& r : rows.rows)
        for (const Value& e : flat_entries(r))
            out.entries.append(e);
    out.skipped = std::move(rows.skipped);
    return out;
}

// --- UDT instances ---------------------------------------------------------

namespace {

// A row's data type as a structure member; empty when it has none.
QString member_type_for_tag(const QString& dtype)
{
    // DATE_TIME is the one type spelled differently inside a structure. A type that gets an empty
    // result here makes its whole group fall back to plain tags.
    if (dtype == u"DATE_TIME")
        return QStringLiteral("DT");
    if (dtype == u"BOOL" || dtype == u"INT" || dtype == u"DINT" || dtype == u"REAL" || dtype == u"LREAL" ||
        dtype == u"STRING")
        return dtype;
    return QString();
}

// Turns a parse error into "no declaration", so one stored type with bad source does not stop the
// import. Other exceptions pass through.
std::optional<UdtDecl> decl_of(const QString& source)
{
    try {
        return parse_udt(source);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

struct KnownType {
    QString name;
    UdtDecl decl;
};

}  // namespace

// Each group is handled as a whole: either all its rows fit one structure type, or all are
// imported as plain tags with a note saying why. Entries come out group by group, so their order
// can differ from the sheet's.
TagUdtImport import_tags_and_udts_from_excel(const QString& path, const List& udt_defs)
{
    TagRows read = read_tag_rows(path);

    // Groups by UDT_Name, in order of first appearance.
    std::vector<QString> order;
    // The pointers refer to elements of read.rows, so that vector must not grow, shrink or be
    // moved from while the groups are in use. Names are compared exactly, so "Motor1" and "motor1"
    // form two groups.
    QHash<QString, std::vector<const TagListRow*>> groups;
    for (const TagListRow& r : read.rows) {
        auto it = groups.find(r.udt_name);
        if (it == groups.end()) {
            order.push_back(r.udt_name);
            it = groups.insert(r.udt_name, {});
        }
        it->push_back(&r);
    }

    QHash<QString, KnownType> known;
    QSet<std::int64_t> used_ids;
    for (const Value& def : udt_defs) {
        if (std::optional<UdtDecl> d = decl_of(str(def, u"source"))) {
            // Types are keyed in upper case so that lookups ignore case; KnownType keeps the
            // original spelling.
            const QString key = d->name.toUpper();
            known.insert(key, KnownType{d->name, std::move(*d)});
        }
        const Value* id = def.is_dict() ? def.as_dict().find(u"udt_id") : nullptr;
        // The id is reserved even when the definition's source did not parse, so a new type cannot
        // take it. A missing or unreadable id counts as 0, which blocks nothing because new ids
        // start at 1.
        used_ids.insert(id ? py_int(*id).value_or(0) : 0);
    }

    TagUdtImport out;
    const auto append_plain = [&out](const std::vector<const TagListRow*>& rows) {
        for (const TagListRow* r : rows)
            for (const Value& e : flat_entries(*r))
                out.entries.append(e);
    };
    for (const QString& instance : order) {
        const std::vector<const TagListRow*>& rows = groups[instance];
        if (instance.isEmpty()) {
            append_plain(rows);
            continue;
        }
        const qsizetype colon = instance.indexOf(u':');
        // Drops everything up to the first colon, so "PLC1:Motor1" is checked as "Motor1", which
        // is also the default type name. The full text is still used as the instance name and in
        // notes.
        const QString bare = colon < 0 ? instance : instance.mid(colon + 1);
        QString type_name;
        // The first row of the group with a UDT_Type decides for all of them; different types on
        // later rows are not looked at.
        for (const TagListRow* r : rows) {
            if (!r->udt_type.isEmpty()) {
                type_name = r->udt_type;
                break;
            }
        }
        if (type_name.isEmpty())
            type_name = bare;

        QString reason;
        if (!is_valid_udt_name(bare)) {
            reason = u'"' + instance + QStringLiteral("\" is not a plain structure name");
        } else if (!is_valid_udt_name(type_name)) {
            reason = QStringLiteral("type name \"") + type_name + QStringLiteral("\" is not a valid identifier");
        } else {
            QSet<QString> seen;
            std::int64_t leaves = 0;
            for (const TagListRow* r : rows) {
                leaves += r->dim;
                // Each row already respects this limit on its own, but several arrays together may
                // not. Stopping at the first excess also keeps the sum far from overflowing.
                if (leaves > MAX_UDT_LEAVES) {
                    reason = QStringLiteral("its members make more than the limit of %1 elements").arg(MAX_UDT_LEAVES);
                    break;
                }
                if (!is_valid_udt_name(r->elem)) {
                    reason = QStringLiteral("element \"") + r->elem + QStringLiteral("\" is not a valid member name");
                    break;
                }
                // Compared in upper case, so "Run" and "RUN" in one structure count as the same
                // member.
                if (seen.contains(r->elem.toUpper())) {
                    reason = QStringLiteral("element \"") + r->elem + QStringLiteral("\" appears twice");
                    break;
                }
                seen.insert(r->elem.toUpper());
                if (member_type_for_tag(r->dtype).isEmpty()) {
                    reason = r->dtype + QStringLiteral(" cannot be a UDT member type");
                    break;
                }
            }
        }
        std::optional<UdtDecl> decl;
        QString source;
        if (reason.isEmpty()) {
            std::vector<UdtMemberRow> members;
            for (const TagListRow* r : rows) {
                UdtMemberRow m;
                m.name = r->elem;
                m.type = member_type_for_tag(r->dtype);
                m.dim = r->dim;
                members.push_back(std::move(m));
            }
            source = build_udt_source(type_name, members);
            // The generated source is parsed back for two reasons: it proves the declaration is
            // valid, and it gives a member list in the same form as the known types, ready to
            // compare.
            decl = decl_of(source);
            if (!decl)
                reason = QStringLiteral("its members do not form a valid UDT");
        }
        if (reason.isEmpty()) {
            const auto found = known.constFind(type_name.toUpper());
            if (found != known.constEnd()) {
                // An existing type is reused only if its members are equal, and is never altered.
                // On a match its own spelling is adopted, so "motor_udt" in the sheet becomes
                // "Motor_UDT" if that is the stored name.
                if (!(found->decl.members == decl->members))
                    reason = QStringLiteral("UDT type \"") + found->name +
                             QStringLiteral("\" already exists with different members (put a new name in the "
                                            "UDT_Type column, or edit the type first)");
                else
                    type_name = found->name;
            } else {
                // Takes the lowest free id: with 1, 2 and 4 in use the first new type gets 3 and
                // the next gets 5.
                std::int64_t id = 1;
                while (used_ids.contains(id))
                    ++id;
                used_ids.insert(id);
                out.new_udt_defs.append(Value(Dict{{QStringLiteral("udt_id"), Value(id)},
                                                   {QStringLiteral("name"), Value(type_name)},
                                                   {QStringLiteral("source"), Value(source)}}));
                // Registers the new type at once, so a later group Motor2 with the same type name
                // and members shares it instead of defining it twice; with other members it falls
                // back to plain tags.
                known.insert(type_name.toUpper(), KnownType{type_name, std::move(*decl)});
            }
        }
        if (!reason.isEmpty()) {
            // Nothing is lost in the fallback: the rows keep their dotted names and no type is
            // added for this group, since a definition is appended only when no reason was found.
            out.notes.append(instance + QStringLiteral(": imported as plain tags -- ") + reason + u'.');
            append_plain(rows);
            continue;
        }
        for (const TagListRow* r : rows) {
            for (const Value& e : flat_entries(*r)) {
                Dict d = e.as_dict();
                d.set(QStringLiteral("udt_type"), Value(type_name));
                d.set(QStringLiteral("udt_instance"), Value(instance));
                d.set(QStringLiteral("udt_base_address"), Value(instance));
                out.entries.append(e);
            }
        }
    }
    out.skipped = std::move(read.skipped);
    return out;
}

}  // namespace hmi::logic
