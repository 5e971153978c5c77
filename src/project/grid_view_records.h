// The grid view ("GridView") without a display: its cell records, the table
// of cells with its merged areas, the row and column shares, the hit tests
// and divider drags on that table, and the range selection.
//
// The widget paints and handles the mouse; everything it decides by lives
// here, so a test drives it without a window. Pixel quantities are widget
// coordinates kept in floating point; the widget hands in its size and the
// height of its title band.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// CELL_TYPES and ACCESS_MODES, in the order the cell editor offers them.
const QStringList& grid_cell_types();
const QStringList& grid_access_modes();
const QStringList& grid_write_modes();

// Distance in pixels within which the pointer grabs a divider.
inline constexpr int GRID_DIV_HIT = 5;
// The smallest share a divider drag leaves to either neighbour.
inline constexpr double GRID_MIN_FRAC = 0.04;
// Width of the outer band that grabs the whole widget when the title is hidden.
inline constexpr int GRID_EDGE_GRAB = 6;
// Counts set through the count properties lie in 1..GRID_MAX_COUNT.
inline constexpr int GRID_MAX_COUNT = 20;
// A stored count is taken as it stands up to this bound (a larger one loads
// at the bound): a hand-edited file must not make a table of millions of cells.
inline constexpr int GRID_LOAD_MAX_COUNT = 100;

// The 19 keys of a cell record in written order, with a blank cell's values.
const KeyTable& grid_cell_keys();
// What a new grid view writes beyond the common keys: the common keys its
// constructor changes, then its own keys in written order.
const KeyTable& grid_view_keys();

// A (row, col) pair.
using GridPos = std::pair<int, int>;

// One cell: its saved record and four live values that are never saved.
//
// The record holds the 19 keys in their order, each value as it was stored
// (a `decimals` read as text stays text), then any keys this version does
// not know. The typed views below are what painting and the entry dialogs
// read; a stored value of another kind reads as the key's default there.
struct GridCell {
    GridCell();  // a blank cell

    Dict rec;
    double _value = 0.0;
    Value _raw_value;
    double _color_value = 0.0;
    Value _bg_color_tag_value;

    // A copy of the record (nothing of the returned record aliases the cell's).
    Dict to_dict() const;
    // A cell made from a stored record. `bad_color_map`, when given, is set
    // when the stored colour map is no list or holds entries that are no
    // records (they are kept for saving and ignored by the colour lookup).
    static GridCell from_dict(const Dict& d, bool* bad_color_map = nullptr);

    // The saved fields equal (live values take no part).
    bool operator==(const GridCell& o) const;

    Value get(QStringView key) const;
    void set(const QString& key, Value v) { rec.set(key, std::move(v)); }

    QString text(QStringView key) const;  // a text field, or its default text
    double number(QStringView key) const; // a real field (bool, int, float), or its default
    bool boolean(QStringView key) const;  // truthiness of a flag field
    // Whether the field holds exactly this text (its default when missing).
    bool is(QStringView key, QStringView text) const;
    QString cell_type() const { return text(u"cell_type"); }
    QString tag_name() const { return text(u"tag_name"); }
    QString color_tag() const { return text(u"color_tag"); }
    QString bg_color_tag() const { return text(u"bg_color_tag"); }
    // A whole `decimals` within 0..17; a fraction is cut, other kinds give 1.
    int decimals() const;
    // A whole `font_size` of at least 0; other kinds give 0 (the grid's size).
    int font_size() const;
};

// Whether a tag value selects a colour-map target (never the empty target).
bool grid_value_matches(const Value& value, const Value& target);
// What a Text cell shows of a value (70.0 as "70", none as the empty text).
QString grid_format_text_value(const Value& value);
// The number a tag value converts to for a cell, or nothing.
std::optional<double> grid_cell_number(const Value& value);

// A merged area: top-left cell and spans (both at least 1, not both 1).
struct GridMerge {
    int row = 0;
    int col = 0;
    int rows = 1;
    int cols = 1;
    int last_row() const { return row + rows - 1; }
    int last_col() const { return col + cols - 1; }
    bool covers(int r, int c) const { return row <= r && r <= last_row() && col <= c && c <= last_col(); }
    bool operator==(const GridMerge&) const = default;
};

// The selected range: first row, first column, last row, last column.
struct GridBounds {
    int r0 = 0;
    int c0 = 0;
    int r1 = 0;
    int c1 = 0;
    bool operator==(const GridBounds&) const = default;
};

// What a press on a cell in Run mode asks for.
struct GridWrite {
    QString tag;
    Value value;
};
enum class GridEntry { None, Keypad, Keyboard };

// The title band height: max(6, font size) + 8 when shown, else 0.
int grid_title_h(bool show_label, int font_size);

class GridTable {
public:
    GridTable();  // 2 rows of 3 blank cells, equal shares

    // --------------------------------------------------------- record
    // Reads grid_rows, grid_cols, col_fracs, row_fracs, cells and merges of
    // a widget record (see the .cpp for the repairs), clears the selection.
    // `warnings` gets one line per repair a user should hear of.
    void load(const Dict& d, QStringList* warnings = nullptr);
    // The stored forms written back: counts and shares keep their kind when
    // unchanged since loading.
    Value rows_value() const;
    Value cols_value() const;
    List col_fracs_value() const;
    List row_fracs_value() const;
    List cells_value() const;
    List merges_value() const;

    // ---------------------------------------------------------- counts
    int rows() const { return _grid_rows; }
    int cols() const { return _grid_cols; }
    // Clamped to 1..GRID_MAX_COUNT; a change resets that direction's shares,
    // trims the merges and clamps the selection. False when nothing changed.
    bool set_grid_rows(int v);
    bool set_grid_cols(int v);
    static std::vector<std::vector<GridCell>> _make_cells(int rows, int cols);
    static std::vector<double> _equal_fracs(int n);

    GridCell& cell(int row, int col) { return cells.at(std::size_t(row)).at(std::size_t(col)); }
    const GridCell& cell(int row, int col) const { return cells.at(std::size_t(row)).at(std::size_t(col)); }
    bool in_grid(int row, int col) const { return row >= 0 && col >= 0 && row < _grid_rows && col < _grid_cols; }

    // --------------------------------------------------------- layout
    const std::vector<double>& col_fracs() const { return _col_fracs; }
    const std::vector<double>& row_fracs() const { return _row_fracs; }
    void set_col_fracs(std::vector<double> f);
    void set_row_fracs(std::vector<double> f);
    std::vector<double> _col_edges(double w) const;
    std::vector<double> _row_edges(double h, double th) const;
    QRectF _range_rect(int r0, int c0, int r1, int c1, double w, double h, double th) const;
    QRectF _cell_rect(int r, int c, double w, double h, double th) const;
    std::optional<GridPos> _cell_at(QPointF pos, double w, double h, double th) const;
    // ("col", i) or ("row", i): the divider after column or row i.
    std::optional<std::pair<QString, int>> _divider_at(QPointF pos, double w, double h, double th) const;

    // Divider drag, computed from the press snapshot on every move.
    void start_divider_drag(const QString& type, int idx, QPointF press);
    void _do_divider_drag(QPointF pos, double w, double h, double th);
    void end_divider_drag() { _div_type.reset(); _div_idx.reset(); }
    bool dragging_divider() const { return _div_type.has_value(); }

    // --------------------------------------------------------- merges
    const std::vector<GridMerge>& merges() const { return _merges; }
    const GridMerge* _merge_at(int r, int c) const;
    GridPos _master(int r, int c) const;
    bool _is_covered(int r, int c) const { return _master(r, c) != GridPos{r, c}; }
    std::vector<GridMerge> _merges_in(int r0, int c0, int r1, int c1) const;
    void _clip_merges();
    // Both return the cell that becomes active, nothing when not applicable.
    std::optional<GridPos> merge_selected();
    std::optional<GridPos> unmerge_selected();
    bool can_merge() const { return _sel_is_multi(); }
    bool can_unmerge() const;

    // ------------------------------------------------------ selection
    std::optional<GridPos> _selected_cell;
    std::optional<GridPos> _sel_anchor;
    std::optional<GridBounds> _sel_bounds() const;
    bool _sel_is_multi() const;
    void _clamp_selected();

    // ------------------------------------------------------ cell edits
    // Blanks the cell (no-op outside the grid). True when it was inside.
    bool clear_cell(int r, int c);
    // Blanks every cell of the selected range, covered cells included.
    bool clear_selected_cells();
    // Makes dst an equal copy of src, live values included.
    void copy_cell(GridPos src, GridPos dst);

    // ---------------------------------------------------------- values
    // The tags every cell names (tag, colour tag, background tag).
    QSet<QString> all_tags() const;
    // Feeds the value to every cell using the tag in any role; true when
    // one did. Walks only the cells of the tag (an index rebuilt on change).
    bool receive_tag(const QString& name, const Value& value);
    // The background colour a cell's colour map picks, or nothing.
    static std::optional<QString> _matched_bg_color(const GridCell& cell);
    // The Run-mode press on a visible cell: the write it makes now, and the
    // entry dialog it asks for instead.
    std::optional<GridWrite> press_write(int r, int c, GridEntry* entry = nullptr);
    // The release after a press on the cell: a Momentary Button's 0.0.
    std::optional<GridWrite> release_write(int r, int c);
    // Marks the tag index stale; call after editing cells' tag fields
    // outside this class.
    void cells_changed() { _index_valid = false; }

    // The table; the number of rows and of cells per row match the counts.
    std::vector<std::vector<GridCell>> cells;

private:
    void rebuild_index() const;

    int _grid_rows = 2;
    int _grid_cols = 3;
    Value _rows_stored;
    Value _cols_stored;
    std::vector<double> _col_fracs;
    std::vector<double> _row_fracs;
    List _col_fracs_stored;  // as read, while the shares are unchanged
    List _row_fracs_stored;
    std::vector<GridMerge> _merges;

    std::optional<QString> _div_type;
    std::optional<int> _div_idx;
    double _div_start_pos = 0.0;
    std::vector<double> _div_start_fracs;

    mutable bool _index_valid = false;
    mutable QHash<QString, std::vector<GridPos>> _tag_index;
};

}  // namespace hmi
