/*
 * Writes a sequence as one sheet, with a row for each start condition term, step, transition term
 * and action, and reads such a sheet back into a sequence record. Row_Type decides how a row is
 * read, and Step_Number ties transition and action rows to their step. The export lays out terms
 * through write_term, while RowWriter keeps the current row. The import checks the header first,
 * gathers the rows into step records keyed by number, and settles the transitions in a last pass.
 * Both directions find columns by name in SEQUENCE_COLUMNS.
 */
#include "logic/spreadsheets/sequence_excel.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/spreadsheets/xlsx_reader.h"
#include "logic/spreadsheets/xlsx_writer.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <optional>
#include <vector>

namespace hmi::logic {

namespace {

// The match is exact. An unknown name throws instead of returning a marker, so a misspelt column
// in this file shows up at once and never as a value in the wrong column.
int col_index(QStringView name)
{
    for (std::size_t i = 0; i < SEQUENCE_COLUMNS.size(); ++i)
        if (name == QStringView(SEQUENCE_COLUMNS[i]))
            return int(i);
    throw std::logic_error("no such column");
}

QStringList names(const auto& array)
{
    QStringList out;
    for (const char16_t* s : array)
        out.append(QString::fromUtf16(s));
    return out;
}

// One data row: values by column name; none and empty text stay empty,
// numbers stay numbers.
class RowWriter {
public:
    explicit RowWriter(XlsxSheetWriter& sheet) : sheet_(sheet) {}

    // Each call fills exactly one sheet row and then moves on. The counter starts at 1 because row
    // 0 holds the header.
    void write(const QString& row_type, const std::vector<std::pair<const char16_t*, Value>>& cells)
    {
        sheet_.text(row_, 0, row_type);
        for (const auto& [name, value] : cells) {
            const int c = col_index(name);
            if (value.is_null())
                continue;
            if (value.is_int() || value.is_float())
                sheet_.number(row_, c, value.to_double().value_or(0));
            else if (value.is_bool())
                sheet_.number(row_, c, value.as_bool() ? 1 : 0);
            else
                sheet_.text(row_, c, value.is_string() ? value.as_string() : value.to_text());
        }
        ++row_;
    }

private:
    XlsxSheetWriter& sheet_;
    int row_ = 1;
};

// The default stands in only for a missing key. A key stored as null comes back as null, which
// RowWriter leaves as an empty cell.
Value get_or(const Value& rec, QStringView key, const Value& def)
{
    const Value* v = rec.is_dict() ? rec.as_dict().find(key) : nullptr;
    return v ? *v : def;
}

List list_at(const Value& rec, QStringView key)
{
    return list_of(rec, key);
}

// Shared by start conditions and transitions. A null step number leaves Step_Number empty, as
// start condition rows belong to no step; k counts from 1 and fills both Seq_No and ACTN.
void write_term(RowWriter& w, const QString& row_type, const Value& term, std::int64_t k, const Value& step_number,
                const Value& target)
{
    std::vector<std::pair<const char16_t*, Value>> cells;
    if (!step_number.is_null())
        cells.emplace_back(u"Step_Number", step_number);
    cells.emplace_back(u"Seq_No", Value(k));
    cells.emplace_back(u"ACTN", Value(k));
    // JOIN links a term to the one before it, so the first term gets none even if its record holds
    // one.
    if (k > 1)
        cells.emplace_back(u"JOIN", get_or(term, u"join", Value(QString())));
    const QString raw = str(term, u"raw_st");
    // Raw text replaces the three operand columns. The import gives RAW_ST the same precedence, so
    // a term is stored in one form or the other.
    if (!raw.isEmpty()) {
        cells.emplace_back(u"RAW_ST", Value(raw));
    } else {
        cells.emplace_back(u"TAG_1", get_or(term, u"tag1", Value(QString())));
        cells.emplace_back(u"OPR", get_or(term, u"opr", Value(QString())));
        cells.emplace_back(u"TAG_2", get_or(term, u"tag2", Value(QString())));
    }
    cells.emplace_back(u"Target_Step", target);
    w.write(row_type, cells);
}

}  // namespace

void export_sequence_to_excel(const Dict& sequence, const QString& path)
{
    XlsxWriter book(path);
    XlsxSheetWriter sheet = book.add_sheet(QString::fromUtf16(SEQUENCE_SHEET_TITLE));
    sheet.freeze(1, 0);
    CellStyle header;
    header.bold = true;
    header.font_color = 0xFFFFFF;
    header.fill = 0x1E3A5F;
    header.center = true;
    header.vertical = CellAlign::Center;
    header.wrap = true;
    for (std::size_t c = 0; c < SEQUENCE_COLUMNS.size(); ++c)
        sheet.text(0, int(c), QString::fromUtf16(SEQUENCE_COLUMNS[c]), &header);
    sheet.row_height(0, 26);
    // Rows are counted from zero here, so the last row with drop-downs is the count less one; they
    // begin at 1, below the header.
    const int last = SEQUENCE_VALIDATED_ROWS - 1;
    sheet.list_validation(1, col_index(u"Row_Type"), last, names(SEQUENCE_ROW_TYPES));
    sheet.list_validation(1, col_index(u"JOIN"), last, names(SEQUENCE_JOIN_VALUES));
    sheet.list_validation(1, col_index(u"OPR"), last, names(SEQUENCE_CONDITION_OPRS));

    RowWriter w(sheet);
    const Value seq(sequence);
    // The sequence has no name column of its own. Its name travels in Step_Name of the SEQUENCE
    // row, where the import looks for it.
    w.write(QStringLiteral("SEQUENCE"), {{u"Step_Name", get_or(seq, u"name", Value(QString()))}});
    const List steps = list_at(seq, u"steps");
    // Start condition rows show the first step's number as their target, or an empty cell without
    // steps. The import does not read it back, since the start condition record holds only terms.
    Value first_target{QString()};
    if (!steps.empty()) {
        const Value n = get_or(steps[0], u"step_number", Value());
        if (!n.is_null())
            first_target = n;
    }
    std::int64_t k = 1;
    for (const Value& term : list_at(seq, u"start_condition"))
        write_term(w, QStringLiteral("START_COND"), term, k++, Value(), first_target);

    for (const Value& step : steps) {
        // The number is what links the following rows to this step, so a step without it stops the
        // export before the workbook is saved.
        const Value* number = step.is_dict() ? step.as_dict().find(u"step_number") : nullptr;
        if (!number)
            throw std::runtime_error("A step has no step_number.");
        const Value n = *number;
        w.write(QStringLiteral("STEP"), {{u"Step_Number", n},
                                         {u"Step_Name", get_or(step, u"name", Value(QString()))},
                                         {u"Description", get_or(step, u"description", Value(QString()))},
                                         {u"Time_Secs", get_or(step, u"time_secs", Value(0))},
                                         {u"TimeOut_Secs", get_or(step, u"timeout_secs", Value(0))},
                                         {u"TimeOut_Next_Step", get_or(step, u"timeout_next_step", Value())},
                                         {u"Canvas_X", get_or(step, u"canvas_x", Value(0))},
                                         {u"Canvas_Y", get_or(step, u"canvas_y", Value(0))},
                                         {u"Time_Tag", get_or(step, u"time_tag", Value(QString()))},
                                         {u"TimeOut_Tag", get_or(step, u"timeout_tag", Value(QString()))}});
        const List transitions = list_at(step, u"transitions");
        // There are row types for two transitions, so only the first two slots are written. The
        // row type follows the slot: if slot 0 has no target and is passed over, slot 1 is still
        // written as TRANSITION2.
        for (qsizetype slot = 0; slot < std::min<qsizetype>(2, transitions.size()); ++slot) {
            const Value& t = transitions[slot];
            const Value target = get_or(t, u"target_step", Value());
            if (target.is_null())
                continue;
            const QString row_type = slot == 0 ? QStringLiteral("TRANSITION1") : QStringLiteral("TRANSITION2");
            const List terms = list_at(t, u"terms");
            // A transition without terms still needs one row to carry its target. Its OPR and
            // RAW_ST stay empty, which the import reads as "no term", so the term list comes back
            // empty.
            if (terms.empty()) {
                w.write(row_type, {{u"Step_Number", n}, {u"Seq_No", Value(1)}, {u"ACTN", Value(1)},
                                   {u"Target_Step", target}});
                continue;
            }
            std::int64_t j = 1;
            for (const Value& term : terms)
                write_term(w, row_type, term, j++, n, target);
        }
        const std::pair<const char16_t*, QString> lists[] = {{u"on_activate", QStringLiteral("ON_ACTIVATE")},
                                                             {u"while_active", QStringLiteral("WHILE_ACTIVE")},
                                                             {u"on_deactivate", QStringLiteral("ON_DEACTIVATE")}};
        for (const auto& [key, row_type] : lists) {
            std::int64_t j = 1;
            for (const Value& action : list_at(step, key)) {
                std::vector<std::pair<const char16_t*, Value>> cells{
                    {u"Step_Number", n}, {u"Seq_No", Value(j)}, {u"ACTN", Value(j)}};
                const QString raw = str(action, u"raw_st");
                if (!raw.isEmpty()) {
                    cells.emplace_back(u"RAW_ST", Value(raw));
                } else {
                    cells.emplace_back(u"TAG_1", get_or(action, u"tag1", Value(QString())));
                    // An action without an operator is written as "=", the only one the import
                    // accepts for actions.
                    cells.emplace_back(u"OPR", get_or(action, u"opr", Value(QStringLiteral("="))));
                    cells.emplace_back(u"TAG_2", get_or(action, u"tag2", Value(QString())));
                }
                w.write(row_type, cells);
                ++j;
            }
        }
    }
    const std::pair<const char16_t*, double> widths[] = {{u"Row_Type", 14}, {u"Step_Name", 18}, {u"Description", 24},
                                                         {u"JOIN", 8},      {u"TAG_1", 14},     {u"OPR", 8},
                                                         {u"TAG_2", 14},    {u"RAW_ST", 32}};
    for (const auto& [name, width] : widths)
        sheet.column_width(col_index(name), col_index(name), width);
    book.save();
}

// --- Import ----------------------------------------------------------------

namespace {

// The sequence reader's text of a cell: str() of the value, trimmed.
QString str_of(const XlsxCell& c)
{
    switch (c.kind) {
    case CellKind::Empty: return QString();
    case CellKind::Bool: return c.value.as_bool() ? QStringLiteral("True") : QStringLiteral("False");
    case CellKind::Int: return QString::number(c.value.as_int());
    case CellKind::Float: return float_repr(c.value.as_float());
    default: return py_strip(c.value.as_string());
    }
}

// Gives a number for any cell that holds one or a text that parses as one, and none otherwise. NaN
// and infinities count as none, so they cannot enter a step's times or numbers.
std::optional<double> real_cast(const XlsxCell& c)
{
    std::optional<double> d;
    switch (c.kind) {
    case CellKind::Int: d = double(c.value.as_int()); break;
    case CellKind::Float: d = c.value.as_float(); break;
    case CellKind::Bool: d = c.value.as_bool() ? 1.0 : 0.0; break;
    case CellKind::Text: d = parse_py_float(c.value.as_string()); break;
    default: break;
    }
    if (d && !std::isfinite(*d))
        return std::nullopt;
    return d;
}

std::optional<std::int64_t> int_cast(const XlsxCell& c)
{
    switch (c.kind) {
    case CellKind::Int: return c.value.as_int();
    case CellKind::Float: return float_to_int(c.value.as_float());
    case CellKind::Bool: return c.value.as_bool() ? 1 : 0;
    case CellKind::Text: return parse_plain_int(c.value.as_string());
    default: return std::nullopt;
    }
}

// Blank or unusable cells count as 0 instead of failing the import. Any other number becomes a
// float, even from an integer cell: 5 comes back as 5.0.
Value num_real(const XlsxCell& c)
{
    if (str_of(c).isEmpty())
        return Value(0);
    const std::optional<double> d = real_cast(c);
    return d ? Value(*d) : Value(0);
}

// The integer counterpart, used for the canvas position, with the same fallback to 0.
Value num_int(const XlsxCell& c)
{
    if (str_of(c).isEmpty())
        return Value(0);
    const std::optional<std::int64_t> i = int_cast(c);
    return i ? Value(*i) : Value(0);
}

// Unlike the readers above, this one keeps "no number" apart from 0, because a missing step number
// or target has its own meaning to the callers.
std::optional<std::int64_t> int_or_none(const XlsxCell& c)
{
    if (str_of(c).isEmpty())
        return std::nullopt;
    // Going through a float lets the text "3.0" serve as step 3, just as a numeric cell does.
    const std::optional<double> d = real_cast(c);
    if (!d)
        return std::nullopt;
    return float_to_int(*d);
}

QString list_repr(const QStringList& items)
{
    QStringList parts;
    for (const QString& s : items)
        parts.append(py_repr_string(s));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

// Every refusal of the import goes through here, so callers see one exception type. It never
// returns, which is why the checks need no else branch.
[[noreturn]] void fail(const QString& message)
{
    throw SequenceImportError(message.toStdString());
}

// The comparison is exact, so callers pass the operator trimmed and upper-cased.
bool is_comparison(const QString& opr)
{
    for (const char16_t* o : SEQUENCE_CONDITION_OPRS)
        if (opr == QStringView(o))
            return true;
    return false;
}

// Each key is present from the start. The lists matter most: later rows append to the list they
// find in the step and do not store it back, so it must already be there.
Dict new_step(std::int64_t n)
{
    return Dict{{QStringLiteral("step_number"), Value(n)},   {QStringLiteral("name"), Value(QString())},
                {QStringLiteral("description"), Value(QString())}, {QStringLiteral("time_secs"), Value(0)},
                {QStringLiteral("timeout_secs"), Value(0)},  {QStringLiteral("timeout_next_step"), Value()},
                {QStringLiteral("time_tag"), Value(QString())}, {QStringLiteral("timeout_tag"), Value(QString())},
                {QStringLiteral("transitions"), Value(List())}, {QStringLiteral("on_activate"), Value(List())},
                {QStringLiteral("while_active"), Value(List())}, {QStringLiteral("on_deactivate"), Value(List())},
                {QStringLiteral("canvas_x"), Value(0)},      {QStringLiteral("canvas_y"), Value(0)}};
}

Value opt_value(const std::optional<std::int64_t>& v)
{
    return v ? Value(*v) : Value();
}

}  // namespace

Dict import_sequence_from_excel(const QString& path)
{
    XlsxSheet sheet;
    // Whatever the reader throws is turned into the import's own error, with its text kept.
    try {
        sheet = read_xlsx_sheet(path, QString::fromUtf16(SEQUENCE_SHEET_TITLE));
    } catch (const std::exception& e) {
        fail(QStringLiteral("Could not open workbook: ") + QString::fromUtf8(e.what()));
    }
    // Stands in for cells past the end of a row. It has to outlive the lambda below, which returns
    // a reference to it.
    static const XlsxCell empty;
    const XlsxRow no_row;
    // A sheet without rows is treated as one with an empty header, so it ends in the header
    // message below and front() is never called on an empty list.
    const XlsxRow& header_row = sheet.rows.empty() ? no_row : sheet.rows.front();
    QStringList header;
    const QStringList expected = names(SEQUENCE_COLUMNS);
    // Only as many cells as there are known columns are compared, so extra columns to the right
    // are ignored. A shorter header is padded with empty texts and then fails the comparison.
    for (int c = 0; c < int(SEQUENCE_COLUMNS.size()); ++c)
        header.append(std::size_t(c) < header_row.size() ? str_of(header_row[std::size_t(c)]) : QString());
    if (header != expected)
        fail(QStringLiteral("Unexpected header row -- expected columns ") + list_repr(expected) +
             QStringLiteral(", got ") + list_repr(header));

    QString name;
    List start_condition;
    QHash<std::int64_t, Dict> steps_by_number;
    std::vector<std::int64_t> step_order;
    // Creates the step on the first row that names its number, of whatever type, so a transition
    // or action row may come before its STEP row. The hash has no order of its own, hence
    // step_order. The Dict is returned by value, yet the changes made through it must reach the
    // stored step: the last pass reads them from the hash.
    const auto get_step = [&](std::int64_t n) -> Dict {
        auto it = steps_by_number.find(n);
        if (it == steps_by_number.end()) {
            it = steps_by_number.insert(n, new_step(n));
            step_order.push_back(n);
        }
        return *it;
    };

    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        const XlsxRow& row = sheet.rows[i];
        const QString r = QString::number(i + 1);
        // Trailing cells may be missing from a row, so a column past its end reads as empty.
        const auto cell = [&row](const char16_t* column) -> const XlsxCell& {
            const std::size_t c = std::size_t(col_index(column));
            return c < row.size() ? row[c] : empty;
        };
        // Sets is_real only when the row holds a term, by raw text or by an operator, so callers
        // start it at false and drop the result otherwise. JOIN is checked first and refused when
        // invalid, even on a row without a term.
        const auto read_condition_term = [&](bool& is_real) -> Dict {
            const QString join = str_of(cell(u"JOIN")).toUpper();
            if (!join.isEmpty() && join != u"AND" && join != u"OR")
                fail(QStringLiteral("Row ") + r + QStringLiteral(": invalid JOIN '") + join +
                     QStringLiteral("' (expected AND or OR)"));
            Dict term;
            const QString raw = str_of(cell(u"RAW_ST"));
            if (!raw.isEmpty()) {
                term.set(QStringLiteral("raw_st"), Value(raw));
                is_real = true;
            } else {
                const QString opr = str_of(cell(u"OPR")).toUpper();
                const QString tag1 = str_of(cell(u"TAG_1"));
                const QString tag2 = str_of(cell(u"TAG_2"));
                // A bare joiner ("AND"/"OR" without operands) continues the
                // term before it; the condition lists hold it and the export
                // writes it.
                const bool joiner = (opr == u"AND" || opr == u"OR") && tag1.isEmpty() && tag2.isEmpty();
                if (!opr.isEmpty() && !is_comparison(opr) && !joiner)
                    fail(QStringLiteral("Row ") + r + QStringLiteral(": invalid condition OPR '") + opr + u'\'');
                term.set(QStringLiteral("tag1"), Value(tag1));
                term.set(QStringLiteral("opr"), Value(opr));
                term.set(QStringLiteral("tag2"), Value(tag2));
                is_real = !opr.isEmpty();
            }
            if (!join.isEmpty())
                term.set(QStringLiteral("join"), Value(join));
            return term;
        };

        // A row without a type is passed over whatever else it holds. Otherwise the spelling must
        // match exactly, case included.
        const QString row_type = str_of(cell(u"Row_Type"));
        if (row_type.isEmpty())
            continue;
        if (!names(SEQUENCE_ROW_TYPES).contains(row_type))
            fail(QStringLiteral("Row ") + r + QStringLiteral(": unknown Row_Type '") + row_type + u'\'');
        if (row_type == u"SEQUENCE") {
            name = str_of(cell(u"Step_Name"));
            continue;
        }
        if (row_type == u"START_COND") {
            bool real = false;
            Dict term = read_condition_term(real);
            if (real)
                start_condition.append(Value(term));
            continue;
        }
        // The remaining row types all belong to a step, so from here on a number is required.
        const std::optional<std::int64_t> n = int_or_none(cell(u"Step_Number"));
        if (!n)
            fail(QStringLiteral("Row ") + r + QStringLiteral(": ") + row_type +
                 QStringLiteral(" row is missing Step_Number"));
        Dict step = get_step(*n);
        if (row_type == u"STEP") {
            step.set(QStringLiteral("name"), Value(str_of(cell(u"Step_Name"))));
            step.set(QStringLiteral("description"), Value(str_of(cell(u"Description"))));
            step.set(QStringLiteral("time_secs"), num_real(cell(u"Time_Secs")));
            step.set(QStringLiteral("timeout_secs"), num_real(cell(u"TimeOut_Secs")));
            step.set(QStringLiteral("timeout_next_step"), opt_value(int_or_none(cell(u"TimeOut_Next_Step"))));
            step.set(QStringLiteral("time_tag"), Value(str_of(cell(u"Time_Tag"))));
            step.set(QStringLiteral("timeout_tag"), Value(str_of(cell(u"TimeOut_Tag"))));
            step.set(QStringLiteral("canvas_x"), num_int(cell(u"Canvas_X")));
            step.set(QStringLiteral("canvas_y"), num_int(cell(u"Canvas_Y")));
        } else if (row_type == u"TRANSITION1" || row_type == u"TRANSITION2") {
            const qsizetype slot = row_type == u"TRANSITION1" ? 0 : 1;
            const std::optional<std::int64_t> target = int_or_none(cell(u"Target_Step"));
            List transitions = list_of(Value(step), u"transitions");
            // Fills the list up to the slot. A step whose first transition row is TRANSITION2 gets
            // two entries, and the first, with no target or terms, is dropped in the last pass.
            while (transitions.size() <= slot)
                transitions.append(Value(Dict{{QStringLiteral("terms"), Value(List())},
                                              {QStringLiteral("target_step"), Value()}}));
            Dict transition = transitions[slot].as_dict();
            // A transition spans one row per term, and a blank Target_Step on one of them leaves
            // the target from another in place. If rows differ, the last one given stands.
            if (target)
                transition.set(QStringLiteral("target_step"), Value(*target));
            bool real = false;
            Dict term = read_condition_term(real);
            if (real)
                list_of(Value(transition), u"terms").append(Value(term));
        } else {
            // The three action row types are the step's keys in upper case: ON_ACTIVATE adds to
            // "on_activate".
            const QString key = row_type.toLower();
            List actions = list_of(Value(step), key);
            const QString raw = str_of(cell(u"RAW_ST"));
            if (!raw.isEmpty()) {
                actions.append(Value(Dict{{QStringLiteral("raw_st"), Value(raw)}}));
            } else {
                // A blank operator means assignment; anything else but "=" is refused with its row
                // number.
                QString opr = str_of(cell(u"OPR")).toUpper();
                if (opr.isEmpty())
                    opr = QStringLiteral("=");
                if (opr != u"=")
                    fail(QStringLiteral("Row ") + r +
                         QStringLiteral(": action rows only support OPR '=' (or a RAW_ST value), got '") + opr +
                         u'\'');
                actions.append(Value(Dict{{QStringLiteral("tag1"), Value(str_of(cell(u"TAG_1")))},
                                          {QStringLiteral("opr"), Value(QStringLiteral("="))},
                                          {QStringLiteral("tag2"), Value(str_of(cell(u"TAG_2")))}}));
            }
        }
    }

    List steps;
    // Steps come out in the order their numbers first appeared in the sheet, not sorted by number.
    for (std::int64_t n : step_order) {
        Dict step = steps_by_number.value(n);
        List kept;
        for (const Value& t : list_of(Value(step), u"transitions")) {
            // The target can be checked only now, since any row of the transition may supply it.
            // Without one, a transition that has terms is an error, while an empty one is just
            // filler and is left out.
            if (!get_or(t, u"target_step", Value()).is_null()) {
                kept.append(t);
            } else if (!list_of(t, u"terms").empty()) {
                fail(QStringLiteral("Step ") + QString::number(n) + QStringLiteral(": a transition has no Target_Step"));
            }
        }
        step.set(QStringLiteral("transitions"), Value(kept));
        steps.append(Value(step));
    }
    return Dict{{QStringLiteral("sequence_id"), Value()},
                {QStringLiteral("name"), Value(name)},
                {QStringLiteral("start_condition"), Value(start_condition)},
                {QStringLiteral("steps"), Value(steps)}};
}

}  // namespace hmi::logic
