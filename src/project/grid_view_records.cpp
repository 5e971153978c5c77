/*
 * Holds a grid view's data: cell records, row and column shares, merges, selection and the tag
 * values its cells show. load reads a stored record and replaces what it cannot use; the *_value
 * methods give the stored form back. Layout methods turn shares into pixels and positions into
 * cells, and a merged area answers as its top-left cell. Methods that replace cells or change the
 * counts clear _index_valid, so that receive_tag rebuilds the tag index at its next call; code
 * that edits a cell's tags directly must see to that as well.
 */
#include "project/grid_view_records.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace hmi {

const QStringList& grid_cell_types()
{
    static const QStringList list = {QStringLiteral("Value"), QStringLiteral("Indicator"), QStringLiteral("Bar"),
                                     QStringLiteral("Text"), QStringLiteral("Button")};
    return list;
}

const QStringList& grid_access_modes()
{
    static const QStringList list = {QStringLiteral("Read"), QStringLiteral("Write")};
    return list;
}

const QStringList& grid_write_modes()
{
    static const QStringList list = {QStringLiteral("Momentary"), QStringLiteral("Toggle")};
    return list;
}

const KeyTable& grid_cell_keys()
{
    // This order is the order in which from_dict lays out a cell's keys. The getters of GridCell
    // also fall back on this table, so a changed default affects existing cells whose record lacks
    // the key.
    static const KeyTable table = {
        {QStringLiteral("cell_type"), QStringLiteral("Value")},
        {QStringLiteral("tag_name"), QString()},
        {QStringLiteral("label"), QString()},
        {QStringLiteral("unit"), QString()},
        {QStringLiteral("decimals"), 1},
        {QStringLiteral("value_min"), 0.0},
        {QStringLiteral("value_max"), 100.0},
        {QStringLiteral("color"), QStringLiteral("#2563ab")},
        {QStringLiteral("color_on"), QStringLiteral("#16a34a")},
        {QStringLiteral("text_color"), QStringLiteral("#ffffff")},
        {QStringLiteral("color_tag"), QString()},
        {QStringLiteral("write_mode"), QStringLiteral("Momentary")},
        {QStringLiteral("font_size"), 0},
        {QStringLiteral("font_bold"), false},
        {QStringLiteral("font_italic"), false},
        {QStringLiteral("access"), QStringLiteral("Read")},
        {QStringLiteral("text_align"), QStringLiteral("Center")},
        {QStringLiteral("bg_color_tag"), QString()},
        {QStringLiteral("color_map"), List()},
    };
    return table;
}

namespace {

List fracs_list(const std::vector<double>& f)
{
    List l;
    for (double x : f)
        l.append(x);
    return l;
}

List blank_rows(int rows, int cols)
{
    List out;
    for (int r = 0; r < rows; ++r) {
        List row;
        // A fresh record is made for every cell, so cells of the default table do not depend on
        // one another.
        for (int c = 0; c < cols; ++c)
            row.append(GridCell().to_dict());
        out.append(row);
    }
    return out;
}

const KeyDefault* cell_key(QStringView key)
{
    // The pointer leads into the static table and stays valid for the rest of the program. The
    // search is linear, and an unknown key gives nullptr.
    for (const KeyDefault& kd : grid_cell_keys())
        if (kd.key == key)
            return &kd;
    return nullptr;
}

// A colour map entry is copied as a new record of the same keys; anything
// else in the list is kept as it came.
Value copy_color_map(const Value& stored, bool* bad)
{
    if (!stored.is_list()) {
        // The flag is raised and not cleared here, so one flag can gather the result over many
        // cells. A null pointer means the caller does not want to know.
        if (bad)
            *bad = true;
        return stored.deep_copy();
    }
    List out;
    for (const Value& e : stored.as_list()) {
        if (e.is_dict()) {
            Dict copy;
            for (const Dict::Entry& kv : e.as_dict())
                copy.set(kv.first, kv.second);
            out.append(copy);
        } else {
            if (bad)
                *bad = true;
            out.append(e.deep_copy());
        }
    }
    return out;
}

}  // namespace

const KeyTable& grid_view_keys()
{
    // The shares and blank cells must agree with grid_rows 2 and grid_cols 3 in this same table:
    // three column shares, two row shares and 2 x 3 cells. Change them together.
    static const KeyTable table = {
        {QStringLiteral("w"), 360},
        {QStringLiteral("h"), 160},
        {QStringLiteral("label"), QStringLiteral("Grid View")},
        {QStringLiteral("font_size"), 9},
        {QStringLiteral("grid_rows"), 2},
        {QStringLiteral("grid_cols"), 3},
        {QStringLiteral("col_fracs"), fracs_list(GridTable::_equal_fracs(3))},
        {QStringLiteral("row_fracs"), fracs_list(GridTable::_equal_fracs(2))},
        {QStringLiteral("header_color"), QStringLiteral("#2563ab")},
        {QStringLiteral("header_text_color"), QStringLiteral("#ffffff")},
        {QStringLiteral("cell_bg"), QStringLiteral("#ffffff")},
        {QStringLiteral("alt_cell_bg"), QStringLiteral("#f4f7fc")},
        {QStringLiteral("grid_color"), QStringLiteral("#c8d0e0")},
        {QStringLiteral("show_label"), true},
        {QStringLiteral("cells"), blank_rows(2, 3)},
        {QStringLiteral("merges"), List()},
    };
    return table;
}

// ------------------------------------------------------------------ GridCell

GridCell::GridCell() : rec(make_record(grid_cell_keys())) {}

Dict GridCell::to_dict() const
{
    // Walks the record itself and not the key table, so additional keys carried by from_dict are
    // written too, in their place after the known ones. The live tag values are members outside
    // the record and are not stored.
    Dict d;
    for (const Dict::Entry& kv : rec)
        d.set(kv.first, kv.first == u"color_map" ? copy_color_map(kv.second, nullptr) : kv.second.deep_copy());
    return d;
}

GridCell GridCell::from_dict(const Dict& d, bool* bad_color_map)
{
    GridCell cell;
    const Value* type = d.find(u"cell_type");
    const QString type_text = type && type->is_string() ? type->as_string() : QString();
    // Applies when font_bold is missing: a record without cell_type, or of type "Value" or
    // "Button", reads as bold, and another type as not bold. This differs from the table's false,
    // which holds for newly made cells.
    const bool bold_default = !type ? true : type_text == u"Value" || type_text == u"Button";
    Dict rec;
    // Going through the table gives the record a fixed key order whatever order the stored one
    // had. Values of an unexpected kind are kept as they came, and the getters deal with them on
    // reading.
    for (const KeyDefault& kd : grid_cell_keys()) {
        const Value* stored = d.find(kd.key);
        if (kd.key == u"color_map")
            rec.set(kd.key, stored ? copy_color_map(*stored, bad_color_map) : Value(List()));
        else if (stored)
            rec.set(kd.key, stored->deep_copy());
        else if (kd.key == u"font_bold")
            rec.set(kd.key, bold_default);
        else
            rec.set(kd.key, kd.def.deep_copy());
    }
    // Keys of a later version ride along, after the known ones.
    for (const Dict::Entry& kv : d)
        if (!rec.contains(kv.first))
            rec.set(kv.first, kv.second.deep_copy());
    cell.rec = rec;
    return cell;
}

bool GridCell::operator==(const GridCell& o) const
{
    // Equality covers the keys of the table. Additional keys and the live tag values do not count,
    // so two cells showing different values can still be equal.
    for (const KeyDefault& kd : grid_cell_keys())
        if (!(rec.get(kd.key) == o.rec.get(kd.key)))
            return false;
    return true;
}

Value GridCell::get(QStringView key) const
{
    // A stored value is returned whatever its kind, even null. The table is asked when the key is
    // absent, and a key unknown to both gives a null value.
    if (const Value* v = rec.find(key))
        return *v;
    const KeyDefault* kd = cell_key(key);
    return kd ? kd->def : Value();
}

QString GridCell::text(QStringView key) const
{
    const Value* v = rec.find(key);
    // Unlike get, a stored value that is no text is passed over in favour of the table's default,
    // so a cell_type stored as a number reads as "Value".
    if (v && v->is_string())
        return v->as_string();
    const KeyDefault* kd = cell_key(key);
    return kd && kd->def.is_string() ? kd->def.as_string() : QString();
}

double GridCell::number(QStringView key) const
{
    const Value* v = rec.find(key);
    // A stored value that does not convert, or converts to infinity or NaN, falls back to the
    // table: an unusable value_max reads as 100.0. A key without a numeric default gives 0.0.
    if (v)
        if (const std::optional<double> d = v->to_double(); d && std::isfinite(*d))
            return *d;
    const KeyDefault* kd = cell_key(key);
    return kd ? kd->def.to_double().value_or(0.0) : 0.0;
}

bool GridCell::is(QStringView key, QStringView text) const
{
    const Value v = get(key);
    return v.is_string() && v.as_string() == text;
}

bool GridCell::boolean(QStringView key) const
{
    const Value* v = rec.find(key);
    // A missing key is false without a look at the table. That agrees with the table as long as
    // its boolean defaults are false, as both are now.
    return v ? v->truthy() : false;
}

int GridCell::decimals() const
{
    const Value v = get(u"decimals");
    // The kind is tested before py_int is called, so a text such as "3" gives the fallback 1 and
    // not 3.
    if (v.is_bool() || v.is_int() || v.is_float()) {
        if (const std::optional<std::int64_t> n = py_int(v))
            return int(std::clamp<std::int64_t>(*n, 0, MAX_FIXED_DECIMALS));
    }
    return 1;
}

int GridCell::font_size() const
{
    const Value v = get(u"font_size");
    if (v.is_bool() || v.is_int() || v.is_float())
        if (const std::optional<std::int64_t> n = py_int(v))
            return int(std::clamp<std::int64_t>(*n, 0, 200));
    return 0;
}

bool grid_value_matches(const Value& value, const Value& target)
{
    // Grid cells share the matching rule of the other display widgets, so a change to that rule
    // changes cell colours as well.
    return value_matches(value, target);
}

QString grid_format_text_value(const Value& value)
{
    return format_value_for_edit(value);
}

std::optional<double> grid_cell_number(const Value& value)
{
    return display_number(value);
}

int grid_title_h(bool show_label, int font_size)
{
    // Fonts below 6 count as 6: size 9 gives 17 pixels and size 4 gives 14. A hidden label takes
    // no height, and the rows then start at the top.
    return show_label ? std::max(6, font_size) + 8 : 0;
}

// ------------------------------------------------------------------ GridTable

GridTable::GridTable()
    : _rows_stored(2), _cols_stored(3), _col_fracs(_equal_fracs(3)), _row_fracs(_equal_fracs(2))
{
    cells = _make_cells(2, 3);
}

std::vector<std::vector<GridCell>> GridTable::_make_cells(int rows, int cols)
{
    // Negative counts become 0, since a cast to an unsigned size would turn them into huge ones.
    return std::vector<std::vector<GridCell>>(std::size_t(std::max(0, rows)),
                                              std::vector<GridCell>(std::size_t(std::max(0, cols))));
}

std::vector<double> GridTable::_equal_fracs(int n)
{
    // Four columns get 0.25 each. A count below 1 gives a single share of 1.0, so there is no
    // division by zero and no empty list.
    return std::vector<double>(std::size_t(std::max(1, n)), 1.0 / std::max(1, n));
}

namespace {

// A stored count: a whole number of at least 1 (a whole float included), at
// most the load bound; nothing for anything else.
std::optional<int> stored_count(const Value& v, QString* note)
{
    // Booleans are refused by name, so that true does not pass for a count of 1.
    if (v.is_bool() || !(v.is_int() || v.is_float()))
        return std::nullopt;
    const std::optional<std::int64_t> n = v.to_int_exact();
    if (!n || *n < 1)
        return std::nullopt;
    // A count above the bound is reduced, not refused: the table still loads, and the note lets
    // the caller report it. The pointer must not be null.
    if (*n > GRID_LOAD_MAX_COUNT) {
        *note = QStringLiteral("%1 is above %2").arg(*n).arg(GRID_LOAD_MAX_COUNT);
        return GRID_LOAD_MAX_COUNT;
    }
    return int(*n);
}

// Shares as stored when the list has `n` numbers, else nothing.
std::optional<std::vector<double>> stored_fracs(const Value& v, int n)
{
    // The number of shares has to equal the count, since the layout reads the shares by column or
    // row index.
    if (!v.is_list() || v.as_list().size() != n)
        return std::nullopt;
    std::vector<double> out;
    for (const Value& e : v.as_list()) {
        // One boolean, text, infinity or NaN refuses the whole list, and the caller then uses
        // equal shares.
        const std::optional<double> d = e.is_bool() ? std::nullopt : e.to_double();
        if (!d || !std::isfinite(*d))
            return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

std::optional<int> merge_int(const Dict& m, QStringView key)
{
    const Value* v = m.find(key);
    if (!v)
        return std::nullopt;
    const std::optional<std::int64_t> n = py_int(*v);
    // Limiting each number to a quarter of the int range leaves room to add a corner and a span
    // without overflow, which happens before _clip_merges has cut them to the grid.
    if (!n || *n < INT_MIN / 4 || *n > INT_MAX / 4)
        return std::nullopt;
    return int(*n);
}

}  // namespace

void GridTable::load(const Dict& d, QStringList* warnings)
{
    auto warn = [&](const QString& text) {
        if (warnings)
            warnings->append(text);
    };
    // A record without the counts gives 2 rows and 3 columns, the same as a new widget, and no
    // warning.
    const Value rows_v = d.get(u"grid_rows", Value(2));
    const Value cols_v = d.get(u"grid_cols", Value(3));
    QString note;
    std::optional<int> rows = stored_count(rows_v, &note);
    if (!note.isEmpty())
        warn(QStringLiteral("grid_rows %1: loaded as %2").arg(note).arg(GRID_LOAD_MAX_COUNT));
    // The note is shared by both counts; left uncleared, a message about the rows would be
    // reported again for the columns.
    note.clear();
    std::optional<int> cols = stored_count(cols_v, &note);
    if (!note.isEmpty())
        warn(QStringLiteral("grid_cols %1: loaded as %2").arg(note).arg(GRID_LOAD_MAX_COUNT));
    // One bad count discards both: 5 rows with 0 columns load as 2 x 3, not as 5 x 3.
    if (!rows || !cols) {
        // Equal shares of no row would divide by zero: the table starts anew.
        warn(QStringLiteral("grid_rows %1, grid_cols %2 is no table of whole counts of at least 1: loaded as 2 x 3")
                 .arg(rows_v.repr(), cols_v.repr()));
        rows = 2;
        cols = 3;
    }
    _grid_rows = *rows;
    _grid_cols = *cols;
    // The values are kept as they were read, even when the count in use differs. rows_value and
    // cols_value compare the two later and decide which one to write.
    _rows_stored = rows_v;
    _cols_stored = cols_v;

    const Value cf = d.get(u"col_fracs");
    const Value rf = d.get(u"row_fracs");
    // The counts must be set before this point, because the shares are checked against them.
    if (std::optional<std::vector<double>> f = stored_fracs(cf, _grid_cols)) {
        _col_fracs = std::move(*f);
        // The stored list is kept beside the numbers so that unchanged shares can be saved in
        // their original form, integers included.
        _col_fracs_stored = cf.as_list().deep_copy();
    } else {
        _col_fracs = _equal_fracs(_grid_cols);
        _col_fracs_stored = List();
    }
    if (std::optional<std::vector<double>> f = stored_fracs(rf, _grid_rows)) {
        _row_fracs = std::move(*f);
        _row_fracs_stored = rf.as_list().deep_copy();
    } else {
        _row_fracs = _equal_fracs(_grid_rows);
        _row_fracs_stored = List();
    }

    // The table begins blank and is filled where stored rows and columns overlap the grid. Stored
    // cells beyond the counts are dropped, and places without a stored cell stay blank.
    cells = _make_cells(_grid_rows, _grid_cols);
    const Value stored_cells = d.get(u"cells");
    bool bad_map = false;
    bool bad_cell = false;
    if (stored_cells.is_list()) {
        const List rows_list = stored_cells.as_list();
        for (int r = 0; r < _grid_rows && r < rows_list.size(); ++r) {
            const Value row = rows_list.at(r);
            if (!row.is_list()) {
                bad_cell = true;
                // A row that is no list leaves its whole row blank; the rows after it are still
                // read at their own positions.
                continue;
            }
            const List row_list = row.as_list();
            for (int c = 0; c < _grid_cols && c < row_list.size(); ++c) {
                const Value rec = row_list.at(c);
                if (rec.is_dict())
                    cells[std::size_t(r)][std::size_t(c)] = GridCell::from_dict(rec.as_dict(), &bad_map);
                else
                    bad_cell = true;
            }
        }
    } else if (!stored_cells.is_null()) {
        bad_cell = true;
    }
    // The flags gather over the whole table, so a record with many bad cells gives one warning of
    // each kind and not one per cell.
    if (bad_cell)
        warn(QStringLiteral("cells that are no records load blank"));
    if (bad_map)
        warn(QStringLiteral("a color_map that is no list of records is ignored (kept for saving)"));

    _merges.clear();
    const Value stored_merges = d.get(u"merges");
    if (stored_merges.is_list()) {
        for (const Value& e : stored_merges.as_list()) {
            if (!e.is_dict())
                continue;
            const Dict m = e.as_dict();
            const std::optional<int> row = merge_int(m, u"row");
            const std::optional<int> col = merge_int(m, u"col");
            const std::optional<int> rs = merge_int(m, u"rows");
            const std::optional<int> cs = merge_int(m, u"cols");
            // An entry missing one of the four numbers is skipped without a warning.
            if (!row || !col || !rs || !cs)
                continue;
            _merges.push_back(GridMerge{*row, *col, *rs, *cs});
        }
    }
    // Clipping needs the new counts, and it removes entries that later lookups could not handle.
    // The selection and a running drag are dropped because they refer to the previous table.
    _clip_merges();
    _selected_cell.reset();
    _sel_anchor.reset();
    end_divider_drag();
    _index_valid = false;
}

Value GridTable::rows_value() const
{
    // The stored value is written back while it still means the current count: 2.0 stays 2.0 for
    // two rows. After the count was changed, reduced or replaced, the plain integer is written.
    return _rows_stored.to_int_exact() == std::optional<std::int64_t>(_grid_rows) && !_rows_stored.is_bool()
               ? _rows_stored
               : Value(_grid_rows);
}

Value GridTable::cols_value() const
{
    return _cols_stored.to_int_exact() == std::optional<std::int64_t>(_grid_cols) && !_cols_stored.is_bool()
               ? _cols_stored
               : Value(_grid_cols);
}

List GridTable::col_fracs_value() const
{
    // The kept list is converted again and compared with the shares in use. After a drag or a
    // change of count they differ, and a new list of floats is written instead.
    if (_col_fracs_stored.size() == qsizetype(_col_fracs.size()) && stored_fracs(_col_fracs_stored, _grid_cols) == _col_fracs)
        return _col_fracs_stored.deep_copy();
    return fracs_list(_col_fracs);
}

List GridTable::row_fracs_value() const
{
    if (_row_fracs_stored.size() == qsizetype(_row_fracs.size()) && stored_fracs(_row_fracs_stored, _grid_rows) == _row_fracs)
        return _row_fracs_stored.deep_copy();
    return fracs_list(_row_fracs);
}

List GridTable::cells_value() const
{
    List out;
    for (const std::vector<GridCell>& row : cells) {
        List l;
        for (const GridCell& c : row)
            l.append(c.to_dict());
        out.append(l);
    }
    return out;
}

List GridTable::merges_value() const
{
    List out;
    // The four numbers are all that is kept of a merge, so other keys of a stored merge entry are
    // not written back.
    for (const GridMerge& m : _merges)
        out.append(Dict{{QStringLiteral("row"), m.row},
                        {QStringLiteral("col"), m.col},
                        {QStringLiteral("rows"), m.rows},
                        {QStringLiteral("cols"), m.cols}});
    return out;
}

// -------------------------------------------------------------------- counts

bool GridTable::set_grid_rows(int v)
{
    v = std::clamp(v, 1, GRID_MAX_COUNT);
    // An unchanged count returns before the shares are reset, so setting the same number again
    // keeps sizes the user has dragged.
    if (v == _grid_rows)
        return false;
    // Remaining rows keep their cells and added rows are blank. Rows cut off are lost, and raising
    // the count again does not bring them back.
    cells.resize(std::size_t(v), std::vector<GridCell>(std::size_t(_grid_cols)));
    _grid_rows = v;
    _row_fracs = _equal_fracs(v);
    // The order matters: _clip_merges reads the new count, and _clamp_selected looks for the
    // master cell among the merges already clipped.
    _clip_merges();
    _clamp_selected();
    _index_valid = false;
    return true;
}

bool GridTable::set_grid_cols(int v)
{
    v = std::clamp(v, 1, GRID_MAX_COUNT);
    if (v == _grid_cols)
        return false;
    // Each row is resized by itself so that the rows stay equally long; indexing by column relies
    // on it.
    for (std::vector<GridCell>& row : cells)
        row.resize(std::size_t(v));
    _grid_cols = v;
    _col_fracs = _equal_fracs(v);
    _clip_merges();
    _clamp_selected();
    _index_valid = false;
    return true;
}

void GridTable::set_col_fracs(std::vector<double> f)
{
    // A list of the wrong length is ignored without a sign to the caller, which keeps one share
    // per column.
    if (int(f.size()) == _grid_cols)
        _col_fracs = std::move(f);
}

void GridTable::set_row_fracs(std::vector<double> f)
{
    if (int(f.size()) == _grid_rows)
        _row_fracs = std::move(f);
}

// -------------------------------------------------------------------- layout

std::vector<double> GridTable::_col_edges(double w) const
{
    std::vector<double> edges;
    edges.reserve(_col_fracs.size());
    double x = 0.0;
    for (std::size_t i = 0; i < _col_fracs.size(); ++i) {
        // These are left edges, one per column, without the right end: shares 0.5, 0.25, 0.25 over
        // a width of 200 give 0, 100 and 150.
        edges.push_back(x);
        x += _col_fracs[i] * w;
    }
    return edges;
}

std::vector<double> GridTable::_row_edges(double h, double th) const
{
    std::vector<double> edges;
    edges.reserve(_row_fracs.size());
    // Rows share the height left below the title, and the first edge lies at th, not at 0.
    const double gh = h - th;
    double y = th;
    for (std::size_t i = 0; i < _row_fracs.size(); ++i) {
        edges.push_back(y);
        y += _row_fracs[i] * gh;
    }
    return edges;
}

namespace {

double frac_sum(const std::vector<double>& f, int from, int to)  // [from, to)
{
    double s = 0.0;
    // Indexes outside the list contribute nothing, so a range reaching beyond the grid is cut and
    // not read out of bounds.
    for (int i = std::max(0, from); i < to && i < int(f.size()); ++i)
        s += f[std::size_t(i)];
    return s;
}

// The scan from the last edge down: the first edge at most p; -1 for none.
int scan_edges(const std::vector<double>& edges, double p)
{
    for (int i = int(edges.size()) - 1; i >= 0; --i)
        if (edges[std::size_t(i)] <= p)
            return i;
    return -1;
}

}  // namespace

QRectF GridTable::_range_rect(int r0, int c0, int r1, int c1, double w, double h, double th) const
{
    // The last row and column are included in the range, hence the + 1 in the sums. With h 116, th
    // 16 and two equal rows, row 1 starts at 16 + 50 = 66 and is 50 high.
    const double gh = h - th;
    const double x = w * frac_sum(_col_fracs, 0, c0);
    const double width = w * frac_sum(_col_fracs, c0, c1 + 1);
    const double y = th + gh * frac_sum(_row_fracs, 0, r0);
    const double height = gh * frac_sum(_row_fracs, r0, r1 + 1);
    return QRectF(x, y, width, height);
}

QRectF GridTable::_cell_rect(int r, int c, double w, double h, double th) const
{
    // A cell covered by a merge gets the rectangle of the whole merge, so each covered cell gives
    // the same area.
    if (const GridMerge* m = _merge_at(r, c))
        return _range_rect(m->row, m->col, m->last_row(), m->last_col(), w, h, th);
    return _range_rect(r, c, r, c, w, h, th);
}

std::optional<GridPos> GridTable::_cell_at(QPointF pos, double w, double h, double th) const
{
    if (pos.y() < th)
        return std::nullopt;
    // The scan has no right or lower limit: a position beyond the last edge counts as the last
    // column or row. One left of the first column gives -1 and no cell.
    const int c = scan_edges(_col_edges(w), pos.x());
    const int r = scan_edges(_row_edges(h, th), pos.y());
    if (c < 0 || r < 0)
        return std::nullopt;
    return _master(r, c);
}

std::optional<std::pair<QString, int>> GridTable::_divider_at(QPointF pos, double w, double h, double th) const
{
    const std::vector<double> ce = _col_edges(w);
    const std::vector<double> re = _row_edges(h, th);
    // The scan may give -1 just outside the grid; raising it to 0 lets the merge tests below use
    // the nearest row or column.
    const int pc = std::max(0, scan_edges(ce, pos.x()));
    const int pr = std::max(0, scan_edges(re, pos.y()));
    for (int i = 0; i + 1 < _grid_cols; ++i) {
        const double x = ce[std::size_t(i + 1)];
        // A line counts as a divider where the cells on its two sides have different masters, so a
        // line hidden inside a merge cannot be grabbed. Columns are tried first and win where a
        // column line and a row line cross.
        if (std::abs(pos.x() - x) <= GRID_DIV_HIT && pos.y() >= th && _master(pr, i) != _master(pr, i + 1))
            return std::make_pair(QStringLiteral("col"), i);
    }
    for (int i = 0; i + 1 < _grid_rows; ++i) {
        const double y = re[std::size_t(i + 1)];
        if (std::abs(pos.y() - y) <= GRID_DIV_HIT && _master(i, pc) != _master(i + 1, pc))
            return std::make_pair(QStringLiteral("row"), i);
    }
    return std::nullopt;
}

void GridTable::start_divider_drag(const QString& type, int idx, QPointF press)
{
    _div_type = type;
    _div_idx = idx;
    const bool col = type == u"col";
    _div_start_pos = col ? press.x() : press.y();
    // The shares at the press are copied, because the drag works out every position from them.
    _div_start_fracs = col ? _col_fracs : _row_fracs;
}

void GridTable::_do_divider_drag(QPointF pos, double w, double h, double th)
{
    if (!_div_type || !_div_idx)
        return;
    // Each move starts from the shares at the press and uses the whole distance travelled, so
    // rounding does not add up and moving back restores the first sizes.
    std::vector<double> f = _div_start_fracs;
    const int idx = *_div_idx;
    if (idx < 0 || std::size_t(idx + 1) >= f.size())
        return;
    const bool col = *_div_type == u"col";
    const double delta = col ? (pos.x() - _div_start_pos) / w : (pos.y() - _div_start_pos) / std::max(1.0, h - th);
    // The two limits keep both neighbours at GRID_MIN_FRAC or more when they start that way. What
    // one gains the other loses, so the sum stays the same: 0.5 and 0.3 with a delta of 0.1 become
    // 0.6 and 0.2, provided the minimum is not above 0.2.
    double transfer = std::min(delta, f[std::size_t(idx + 1)] - GRID_MIN_FRAC);
    transfer = std::max(transfer, -(f[std::size_t(idx)] - GRID_MIN_FRAC));
    f[std::size_t(idx)] += transfer;
    f[std::size_t(idx + 1)] -= transfer;
    if (col)
        _col_fracs = std::move(f);
    else
        _row_fracs = std::move(f);
}

// -------------------------------------------------------------------- merges

const GridMerge* GridTable::_merge_at(int r, int c) const
{
    // Where stored merges overlap, the first in the list owns the cell, so the order of _merges
    // matters.
    for (const GridMerge& m : _merges)
        if (m.covers(r, c))
            return &m;
    return nullptr;
}

GridPos GridTable::_master(int r, int c) const
{
    // A cell outside every merge is its own master, so callers can compare masters without asking
    // about merges first.
    if (const GridMerge* m = _merge_at(r, c))
        return {m->row, m->col};
    return {r, c};
}

std::vector<GridMerge> GridTable::_merges_in(int r0, int c0, int r1, int c1) const
{
    std::vector<GridMerge> out;
    for (const GridMerge& m : _merges)
        if (!(m.row > r1 || m.last_row() < r0 || m.col > c1 || m.last_col() < c0))
            out.push_back(m);
    return out;
}

void GridTable::_clip_merges()
{
    std::vector<GridMerge> out;
    for (const GridMerge& m : _merges) {
        // A negative corner or an empty span would resolve cells inside the
        // grid to a master outside it: such an entry is dropped.
        if (m.row < 0 || m.col < 0 || m.rows < 1 || m.cols < 1)
            continue;
        if (m.row >= _grid_rows || m.col >= _grid_cols)
            continue;
        // A merge reaching past the edge is shortened: one at row 1 with 3 rows in a 2-row grid
        // keeps 1 row.
        const int rs = std::min(m.rows, _grid_rows - m.row);
        const int cs = std::min(m.cols, _grid_cols - m.col);
        // What has shrunk to a single cell is no merge any more and is dropped. The product is
        // taken in 64 bits.
        if (std::int64_t(rs) * cs > 1)
            out.push_back(GridMerge{m.row, m.col, rs, cs});
    }
    _merges = std::move(out);
}

std::optional<GridPos> GridTable::merge_selected()
{
    if (!can_merge())
        return std::nullopt;
    // The dereference relies on can_merge being false when nothing is selected.
    const GridBounds b = *_sel_bounds();
    // _sel_bounds has already grown to contain every merge it touches, so the entries removed here
    // lie wholly inside the new one. The covered cells keep their records, which are available
    // again after unmerging.
    std::erase_if(_merges, [&](const GridMerge& m) {
        return !(m.row > b.r1 || m.last_row() < b.r0 || m.col > b.c1 || m.last_col() < b.c0);
    });
    // Bounds include their last row and column: rows 1..2 and columns 0..2 give a merge at (1, 0)
    // of 2 rows and 3 columns.
    _merges.push_back(GridMerge{b.r0, b.c0, b.r1 - b.r0 + 1, b.c1 - b.c0 + 1});
    _sel_anchor.reset();
    _selected_cell = GridPos{b.r0, b.c0};
    return _selected_cell;
}

std::optional<GridPos> GridTable::unmerge_selected()
{
    const std::optional<GridBounds> b = _sel_bounds();
    if (!b)
        return std::nullopt;
    const std::size_t before = _merges.size();
    std::erase_if(_merges, [&](const GridMerge& m) {
        return !(m.row > b->r1 || m.last_row() < b->r0 || m.col > b->c1 || m.last_col() < b->c0);
    });
    // With no merge in the selection nothing changes, and the selection and its anchor stay as
    // they were.
    if (_merges.size() == before)
        return std::nullopt;
    _sel_anchor.reset();
    _selected_cell = GridPos{b->r0, b->c0};
    return _selected_cell;
}

bool GridTable::can_unmerge() const
{
    const std::optional<GridBounds> b = _sel_bounds();
    // Uses the same overlap test as unmerge_selected, so it is true exactly when that call would
    // remove something.
    return b && !_merges_in(b->r0, b->c0, b->r1, b->c1).empty();
}

// ----------------------------------------------------------------- selection

std::optional<GridBounds> GridTable::_sel_bounds() const
{
    if (!_selected_cell)
        return std::nullopt;
    // Without an anchor the selected cell serves as both corners. The corners may come in either
    // order and are sorted into the box.
    const GridPos a = _sel_anchor.value_or(*_selected_cell);
    const GridPos b = *_selected_cell;
    GridBounds box{std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
                   std::max(a.second, b.second)};
    bool changed = true;
    // Growing over one merge can reach another already passed, so the pass repeats until nothing
    // changes. Selecting (0,0) to (0,1), with merges on rows 1..2 of column 0 and then rows 0..1
    // of column 1, gives rows 0..1 after the first pass and 0..2 after the second. The box can
    // only grow, and no further than the merges, so the loop ends.
    while (changed) {
        changed = false;
        for (const GridMerge& m : _merges) {
            if (m.row > box.r1 || m.last_row() < box.r0 || m.col > box.c1 || m.last_col() < box.c0)
                continue;
            const GridBounds grown{std::min(box.r0, m.row), std::min(box.c0, m.col), std::max(box.r1, m.last_row()),
                                   std::max(box.c1, m.last_col())};
            if (grown != box) {
                box = grown;
                changed = true;
            }
        }
    }
    return box;
}

bool GridTable::_sel_is_multi() const
{
    const std::optional<GridBounds> b = _sel_bounds();
    if (!b)
        return false;
    const GridMerge* m = _merge_at(b->r0, b->c0);
    // A selection that is exactly one merge counts as a single cell, although its bounds span
    // several.
    const bool one_merged = m && *m == GridMerge{b->r0, b->c0, b->r1 - b->r0 + 1, b->c1 - b->c0 + 1};
    return (b->r0 != b->r1 || b->c0 != b->c1) && !one_merged;
}

void GridTable::_clamp_selected()
{
    // The anchor may lie outside the new grid and is dropped. The selected cell moves to the
    // nearest one left, then to its master: (4, 1) in a grid of 3 rows becomes (2, 1).
    _sel_anchor.reset();
    if (_selected_cell)
        _selected_cell = _master(std::min(_selected_cell->first, _grid_rows - 1),
                                 std::min(_selected_cell->second, _grid_cols - 1));
}

// ---------------------------------------------------------------- cell edits

bool GridTable::clear_cell(int r, int c)
{
    if (!in_grid(r, c))
        return false;
    // Assigning a new cell also discards the live tag values and additional keys, not just the
    // known settings.
    cell(r, c) = GridCell();
    _index_valid = false;
    return true;
}

bool GridTable::clear_selected_cells()
{
    const std::optional<GridBounds> b = _sel_bounds();
    if (!b)
        return false;
    // Cells hidden under a merge are cleared too, so old contents do not reappear after unmerging.
    for (int r = b->r0; r <= b->r1; ++r)
        for (int c = b->c0; c <= b->c1; ++c)
            if (in_grid(r, c))
                cell(r, c) = GridCell();
    _index_valid = false;
    return true;
}

void GridTable::copy_cell(GridPos src, GridPos dst)
{
    const GridCell& s = cell(src.first, src.second);
    // Going through the record gives the copy its own data, but the live values are not part of it
    // and are carried over by hand below. Both positions must lie in the grid, as they are not
    // checked here.
    GridCell copy = GridCell::from_dict(s.to_dict());
    copy._value = s._value;
    copy._raw_value = s._raw_value;
    copy._color_value = s._color_value;
    copy._bg_color_tag_value = s._bg_color_tag_value;
    cell(dst.first, dst.second) = std::move(copy);
    _index_valid = false;
}

// -------------------------------------------------------------------- values

QSet<QString> GridTable::all_tags() const
{
    QSet<QString> tags;
    // Cells hidden under a merge are included, so their tags are reported as well.
    for (const std::vector<GridCell>& row : cells)
        for (const GridCell& c : row)
            for (const QString& t : {c.tag_name(), c.color_tag(), c.bg_color_tag()})
                if (!t.isEmpty())
                    tags.insert(t);
    return tags;
}

void GridTable::rebuild_index() const
{
    _tag_index.clear();
    for (int r = 0; r < int(cells.size()); ++r)
        for (int c = 0; c < int(cells[std::size_t(r)].size()); ++c) {
            const GridCell& cell = cells[std::size_t(r)][std::size_t(c)];
            QString seen[3];
            int n = 0;
            for (const QString& t : {cell.tag_name(), cell.color_tag(), cell.bg_color_tag()}) {
                // A tag named by several keys of one cell is entered once, so receive_tag visits
                // that cell a single time and handles its uses together.
                if (t.isEmpty() || std::find(seen, seen + n, t) != seen + n)
                    continue;
                seen[n++] = t;
                _tag_index[t].push_back({r, c});
            }
        }
    _index_valid = true;
}

bool GridTable::receive_tag(const QString& name, const Value& value)
{
    // The index is rebuilt on demand, so several edits in a row cost one rebuild at the next value
    // received.
    if (!_index_valid)
        rebuild_index();
    const auto it = _tag_index.constFind(name);
    if (it == _tag_index.constEnd())
        return false;
    // The outer optional tells whether the conversion was tried, the inner one whether the value
    // is a number. A value that is no number is thus not converted again for each cell.
    std::optional<std::optional<double>> number;  // converted once, when first needed
    for (const GridPos& p : *it) {
        GridCell& c = cells[std::size_t(p.first)][std::size_t(p.second)];
        const bool as_tag = c.tag_name() == name;
        const bool as_color = c.color_tag() == name;
        if ((as_tag || as_color) && !number)
            number = grid_cell_number(value);
        if (as_tag) {
            // The raw value takes whatever arrives, while _value changes for numbers alone: after
            // 5 and then a text, _value is still 5 and _raw_value is the text.
            c._raw_value = value;
            if (*number)
                c._value = **number;
        }
        if (as_color && *number)
            c._color_value = **number;
        // The background tag keeps the value as received, because _matched_bg_color compares it
        // with targets that need not be numbers.
        if (c.bg_color_tag() == name)
            c._bg_color_tag_value = value;
    }
    return true;
}

std::optional<QString> GridTable::_matched_bg_color(const GridCell& cell)
{
    // A null value matches no entry here, so the cell shows no mapped colour, even if an entry has
    // an empty target.
    if (cell.bg_color_tag().isEmpty() || cell._bg_color_tag_value.is_null())
        return std::nullopt;
    const Value map = cell.get(u"color_map");
    if (!map.is_list())
        return std::nullopt;
    for (const Value& e : map.as_list()) {
        if (!e.is_dict())
            continue;
        const Dict entry = e.as_dict();
        // An entry without a value is compared as if it held an empty text.
        if (!grid_value_matches(cell._bg_color_tag_value, entry.get(u"value", Value(QString()))))
            continue;
        const Value colour = entry.get(u"color");
        if (colour.is_string() && !colour.as_string().isEmpty())
            return colour.as_string();
        // The first matching entry decides: if its colour is missing, empty or no text, the search
        // ends without a colour and later entries are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<GridWrite> GridTable::press_write(int r, int c, GridEntry* entry)
{
    // Reset before the first return, so the caller does not see an entry left from an earlier
    // press.
    if (entry)
        *entry = GridEntry::None;
    if (!in_grid(r, c))
        return std::nullopt;
    GridCell& cell = this->cell(r, c);
    const QString tag = cell.tag_name();
    if (tag.isEmpty())
        return std::nullopt;
    // A button writes whatever its access key says; access governs the other cell types below.
    if (cell.is(u"cell_type", u"Button")) {
        // Toggle turns the current value round, so 0 gives 1 and another number, such as 5, gives
        // 0. The other modes write 1.
        const double v = cell.is(u"write_mode", u"Toggle") ? (cell._value != 0.0 ? 0.0 : 1.0) : 1.0;
        // The cell takes the value at once and does not wait for the tag to report it, so a second
        // press of a toggle already writes the opposite.
        cell._value = v;
        return GridWrite{tag, v};
    }
    if (!cell.is(u"access", u"Write"))
        return std::nullopt;
    // Nothing is written yet: the caller learns which input to open, the keypad for "Value" cells
    // and the keyboard for the rest.
    if (entry)
        *entry = cell.is(u"cell_type", u"Value") ? GridEntry::Keypad : GridEntry::Keyboard;
    return std::nullopt;
}

std::optional<GridWrite> GridTable::release_write(int r, int c)
{
    if (!in_grid(r, c))
        return std::nullopt;
    GridCell& cell = this->cell(r, c);
    // Momentary buttons alone answer a release, with the 0 that ends the 1 written by press_write.
    // A toggle keeps its value until the next press.
    if (!cell.is(u"cell_type", u"Button") || cell.tag_name().isEmpty() || !cell.is(u"write_mode", u"Momentary"))
        return std::nullopt;
    cell._value = 0.0;
    return GridWrite{cell.tag_name(), 0.0};
}

}  // namespace hmi
