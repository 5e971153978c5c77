/*
 * Paints a table of cells and turns mouse input into cell edits or tag writes. The table member
 * holds cells, merges, selection and divider drags, while the widget keeps the pressed cell and
 * the cell drag and passes results on as signals. In edit mode a press selects a cell, starts a
 * drag or goes to the base class to handle the whole widget. In Run mode a press may send a write
 * or open an entry dialog, and _end_press() closes it with the release write, if there is one.
 * Edits tell listeners about bindings before the canvas takes its snapshot.
 */
#include "widgets/types/grid_view.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "dialogs/touch/numeric_keypad.h"
#include "dialogs/touch/text_keyboard.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/display_common.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVarLengthArray>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

Logger& grid_log()
{
    return get_logger(u"widgets.GridView");
}

QPoint whole(QPointF p)
{
    return p.toPoint();
}

QColor colour(const QString& text)
{
    return color_of(Value(text));
}

// Cut toward zero; a length that is no finite number counts as 0.
int trunc_px(double v)
{
    // The limit of 1e9 keeps the conversion within int, since converting a larger double is
    // undefined.
    return std::isfinite(v) && std::abs(v) < 1e9 ? int(std::trunc(v)) : 0;
}

// With one decimal and the unit "bar", 12.34 reads "12.3 bar"; without a unit no trailing space is
// added.
QString value_text(const GridCell& cell)
{
    QString text = format_fixed(cell._value, cell.decimals());
    const QString unit = cell.text(u"unit");
    if (!unit.isEmpty())
        text += u' ' + unit;
    return text;
}

constexpr QColor ACCENT_BLUE(37, 99, 171);

}  // namespace

GridView::GridView(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Grid View");
    set_font_size(9);
    resize(360, 160);
    setStyleSheet(QStringLiteral("background:#f8faff; border:1px solid #b0bcd4;"));
}

// A cell still held down gets its release write here, while the table and the signals of this
// class still work.
GridView::~GridView()
{
    _end_press();
}

// ------------------------------------------------------------------ record

Dict GridView::to_dict() const
{
    // Layout, cells and merges come from the table and the colours from the widget. from_dict()
    // reads the same keys, so a new field needs a line in both.
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("grid_rows"), table.rows_value());
    d.set(QStringLiteral("grid_cols"), table.cols_value());
    d.set(QStringLiteral("col_fracs"), table.col_fracs_value());
    d.set(QStringLiteral("row_fracs"), table.row_fracs_value());
    d.set(QStringLiteral("header_color"), header_color);
    d.set(QStringLiteral("header_text_color"), header_text_color);
    d.set(QStringLiteral("cell_bg"), cell_bg);
    d.set(QStringLiteral("alt_cell_bg"), alt_cell_bg);
    d.set(QStringLiteral("grid_color"), grid_color);
    d.set(QStringLiteral("show_label"), show_label);
    d.set(QStringLiteral("cells"), table.cells_value());
    d.set(QStringLiteral("merges"), table.merges_value());
    return d;
}

void GridView::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = grid_view_keys();
    // A colour stored as anything but text falls back to the key table's default, obtained by
    // reading an empty record.
    auto text = [&](QStringView key) {
        const Value v = read_key(d, t, key);
        return v.is_string() ? v.as_string() : read_key(Dict(), t, key).as_string();
    };
    header_color = text(u"header_color");
    header_text_color = text(u"header_text_color");
    cell_bg = text(u"cell_bg");
    alt_cell_bg = text(u"alt_cell_bg");
    grid_color = text(u"grid_color");
    show_label = read_key(d, t, u"show_label").truthy();
    QStringList warnings;
    table.load(d, &warnings);
    // Problems found during the load are joined into a single log line under the widget's id.
    if (!warnings.isEmpty())
        grid_log().warning("Grid view %s: %s", widget_id, warnings.join(QStringLiteral("; ")));
    // These positions belong to the table before the load, so the press and the drag are dropped
    // without a release write.
    _pressed_cell.reset();
    _cell_drag_src.reset();
    _cell_drag_active = false;
    _cell_drop_target.reset();
    emit bindings_changed();
    update();
}

// ------------------------------------------------------------------ values

void GridView::receive_tag(const QString& name, const Value& value)
{
    // The repaint follows whether or not a cell uses this tag.
    table.receive_tag(name, value);
    update();
}

// The grid has no single value to show, so the argument is ignored; its cells get theirs through
// receive_tag().
void GridView::set_value(const Value&)
{
    update();
}

void GridView::cells_edited()
{
    // The table hears of the edit first, so a listener that reads the grid during the notice does
    // not get there before it.
    table.cells_changed();
    notify_bindings_changed();
    update();
}

// ------------------------------------------------------------- properties

void GridView::set_selected(bool on)
{
    // Cell selection lives only as long as the widget is selected. Clearing it here makes a later
    // delete act on the widget and not on a forgotten cell.
    if (!on) {
        table._selected_cell.reset();
        table._sel_anchor.reset();
    }
    HMIWidget::set_selected(on);
}

HMIWidget::Handles GridView::_handles() const
{
    // With a cell selected the widget offers no resize handles.
    if (table._selected_cell)
        return {};
    return HMIWidget::_handles();
}

void GridView::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    // mouseReleaseEvent() ends a press only in Run mode, so a cell held during the switch must get
    // its release write now.
    if (on)
        _end_press();
}

void GridView::set_grid_rows(int v)
{
    // A false return from the table brings neither a notice nor a repaint.
    if (table.set_grid_rows(v)) {
        notify_bindings_changed();
        update();
    }
}

void GridView::set_grid_cols(int v)
{
    if (table.set_grid_cols(v)) {
        notify_bindings_changed();
        update();
    }
}

// Tells where a press takes hold of the whole grid and not of a cell: the title band when it is
// shown, otherwise a strip of GRID_EDGE_GRAB pixels along all four edges.
bool GridView::_is_grid_grab(QPoint pos) const
{
    if (show_label)
        return pos.y() < _title_h();
    return pos.x() < GRID_EDGE_GRAB || pos.y() < GRID_EDGE_GRAB || pos.x() >= width() - GRID_EDGE_GRAB ||
           pos.y() >= height() - GRID_EDGE_GRAB;
}

// ------------------------------------------------------------------- edits

void GridView::_cell_changed(GridPos rc)
{
    // Common end of each cell edit: the affected cell becomes the selected one and is announced,
    // then the canvas is marked modified and takes its snapshot. It must run after the table has
    // changed, or the snapshot would hold the old state. Without a canvas the edit stands but no
    // snapshot is taken.
    table._selected_cell = rc;
    emit cell_clicked(rc.first, rc.second);
    update();
    if (CanvasInterface* c = canvas()) {
        c->mark_modified();
        c->save_snapshot();
    }
}

void GridView::merge_selected()
{
    // The table returns the cell to select afterwards, or nothing when it merged nothing; then no
    // snapshot is made either.
    if (const std::optional<GridPos> rc = table.merge_selected())
        _cell_changed(*rc);
}

void GridView::unmerge_selected()
{
    if (const std::optional<GridPos> rc = table.unmerge_selected())
        _cell_changed(*rc);
}

void GridView::clear_cell(int r, int c)
{
    if (!table.clear_cell(r, c))
        return;
    notify_bindings_changed();
    _cell_changed({r, c});
}

void GridView::clear_selected_cells()
{
    if (!table.clear_selected_cells())
        return;
    notify_bindings_changed();
    // The dereference relies on clear_selected_cells() returning true only while a cell is
    // selected.
    _cell_changed(*table._selected_cell);
}

void GridView::_copy_cell(GridPos src, GridPos dst)
{
    table.copy_cell(src, dst);
    notify_bindings_changed();
    _cell_changed(dst);
}

QString GridView::_delete_action_label() const
{
    // The wording follows what _request_delete() would do: the widget without a selected cell,
    // else the range or the one cell. Row and column are shown as stored, counted from 0, so the
    // top left cell reads "Row 0, Col 0".
    const std::optional<GridPos> sel = table._selected_cell;
    if (!sel)
        return HMIWidget::_delete_action_label();
    if (table._sel_is_multi())
        return QStringLiteral("Delete Selected Cells");
    return QStringLiteral("Delete Cell (Row %1, Col %2)").arg(sel->first).arg(sel->second);
}

void GridView::_request_delete()
{
    if (table._selected_cell)
        clear_selected_cells();
    else
        HMIWidget::_request_delete();
}

bool GridView::_delete_inner_selection()
{
    // False tells the caller that no cell took the delete; true means that it has been used up on
    // the cells.
    if (!table._selected_cell)
        return false;
    clear_selected_cells();
    return true;
}

bool GridView::_add_context_actions(QMenu* menu)
{
    if (!table._selected_cell)
        return false;
    // A menu can outlive the grid, so the actions hold a guarded pointer and test it before use.
    const QPointer<GridView> self(this);
    QAction* merge = menu->addAction(QStringLiteral("Merge Cells"));
    // Availability is fixed when the menu is filled and not updated while it is open.
    merge->setEnabled(table.can_merge());
    connect(merge, &QAction::triggered, this, [self] {
        if (self)
            self->merge_selected();
    });
    QAction* unmerge = menu->addAction(QStringLiteral("Unmerge Cells"));
    unmerge->setEnabled(table.can_unmerge());
    connect(unmerge, &QAction::triggered, this, [self] {
        if (self)
            self->unmerge_selected();
    });
    return true;
}

// ---------------------------------------------------------------- Run mode

void GridView::_handle_write_click(int r, int c)
{
    // The table answers a press in one of three ways: a write to send at once, a wish for an entry
    // dialog reported through `entry`, or neither. It starts as None so that an untouched value
    // opens no dialog.
    GridEntry entry = GridEntry::None;
    if (const std::optional<GridWrite> w = table.press_write(r, c, &entry)) {
        emit cell_write_request(w->tag, w->value);
        update();
        return;
    }
    if (entry != GridEntry::None)
        _start_cell_edit(r, c);
}

void GridView::_start_cell_edit(int r, int c)
{
    if (!table.in_grid(r, c))
        return;
    run_guarded("grid cell entry", [&] {
        // What the entry writes is fixed now: the grid may be reloaded or
        // deleted while the dialog runs its own event loop.
        const QPointer<GridView> self(this);
        // This is a reference into the table, which can be gone once a dialog returns. After the
        // dialog only the copies of tag and limits may be used, and the cell must be looked up
        // again.
        const GridCell& cell = table.cell(r, c);
        const QString tag = cell.tag_name();
        const QString label = cell.text(u"label");
        const QString title = label.isEmpty() ? tag : label;
        if (cell.is(u"cell_type", u"Value")) {
            const double lo = cell.number(u"value_min");
            const double hi = cell.number(u"value_max");
            const std::pair<double, bool> answer = NumericKeypadDialog::get_value(
                prompter(), this, title, cell._value, cell.decimals(), lo, hi, cell.text(u"unit"));
            if (!answer.second)
                return;
            // The upper limit is applied first and the lower one last: with 0..100 an answer of
            // 150 becomes 100, and if the limits were crossed the lower one would win.
            const double value = std::max(lo, std::min(hi, answer.first));
            if (!self) {
                grid_log().warning("Grid cell entry for %s dropped: the grid went away while the keypad was open", tag);
                return;
            }
            // The cell shows the new number at once, but only if this position still exists and
            // still has the same tag. The write itself goes to the remembered tag either way.
            if (self->table.in_grid(r, c) && self->table.cell(r, c).tag_name() == tag)
                self->table.cell(r, c)._value = value;
            emit self->cell_write_request(tag, Value(value));
        } else {
            // Unlike a number, an entered text is not put into the cell here; the cell keeps its
            // old text for now.
            const QString current = grid_format_text_value(cell._raw_value);
            const std::pair<QString, bool> answer = TextKeyboardDialog::get_text(prompter(), this, title, current);
            if (!answer.second)
                return;
            if (!self) {
                grid_log().warning("Grid cell entry for %s dropped: the grid went away while the keyboard was open",
                                   tag);
                return;
            }
            emit self->cell_write_request(tag, Value(answer.first));
        }
        self->update();
    });
}

void GridView::_end_press()
{
    if (!_pressed_cell)
        return;
    const GridPos p = *_pressed_cell;
    // Cleared before the write is emitted: a slot that hides or reloads the grid leads back here,
    // and the test above then stops a second release write.
    _pressed_cell.reset();
    if (const std::optional<GridWrite> w = table.release_write(p.first, p.second)) {
        emit cell_write_request(w->tag, w->value);
        update();
    }
}

bool GridView::event(QEvent* ev)
{
    // Once the mouse grab is lost the release event may never arrive, so the press ends here.
    if (ev->type() == QEvent::UngrabMouse)
        _end_press();
    return HMIWidget::event(ev);
}

void GridView::hideEvent(QHideEvent* event)
{
    // A hidden grid may not see the release either, for example when the screen changes during a
    // press.
    _end_press();
    HMIWidget::hideEvent(event);
}

// ------------------------------------------------------------------- mouse

void GridView::_select_cell(std::optional<GridPos> rc)
{
    // An empty position is allowed and selects the widget without a cell. The cell is set before
    // set_selected(true), which leaves it alone, since only deselecting clears it.
    table._selected_cell = rc;
    if (QWidget* parent = parentWidget())
        parent->setFocus(Qt::MouseFocusReason);
    set_selected(true);
    emit selected_changed(this);
    if (rc)
        emit cell_clicked(rc->first, rc->second);
    update();
}

// The order of the tests decides who gets a press. Connect mode comes first, then other buttons
// and Run mode; in edit mode follow resize handles, the grab area, dividers, Shift ranges and last
// a plain cell. Moving a test changes which of two overlapping areas wins.
void GridView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = whole(event->position());
    CanvasInterface* c = canvas();
    if (edit_mode() && c && c->connect_mode()) {
        HMIWidget::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        if (edit_mode() && event->button() == Qt::RightButton) {
            const std::optional<GridPos> rc = _is_grid_grab(pos) ? std::nullopt : _cell_at(pos);
            // A right press inside the selected range keeps it, so the menu can act on all of it.
            // With cells (0,0) to (1,2) selected, a press on (1,1) changes nothing, while one on
            // (2,0) selects that cell alone.
            const std::optional<GridBounds> b = table._sel_bounds();
            const bool inside = rc && b && b->r0 <= rc->first && rc->first <= b->r1 && b->c0 <= rc->second &&
                                rc->second <= b->c1;
            if (!inside) {
                table._sel_anchor.reset();
                _select_cell(rc);
            }
        }
        HMIWidget::mousePressEvent(event);
        return;
    }
    if (!edit_mode()) {
        if (const std::optional<GridPos> rc = _cell_at(pos)) {
            // A press whose release never came is closed before the new one starts. The new cell
            // is recorded before the write, so that a hide or an entry dialog caused by it can
            // already end the press.
            _end_press();
            _pressed_cell = rc;
            _handle_write_click(rc->first, rc->second);
        }
        return;
    }
    if (show_handles() && !_handle_at(pos).isEmpty()) {
        HMIWidget::mousePressEvent(event);
        return;
    }
    // Ctrl or the grab area addresses the widget as a whole, so the cell selection goes before the
    // base class takes over.
    if ((event->modifiers() & Qt::ControlModifier) || _is_grid_grab(pos)) {
        table._selected_cell.reset();
        table._sel_anchor.reset();
        update();
        HMIWidget::mousePressEvent(event);
        return;
    }
    if (const auto div = table._divider_at(pos, width(), height(), _title_h())) {
        // The drag changes the table as the mouse moves; the snapshot waits for the release.
        table.start_divider_drag(div->first, div->second, pos);
        return;
    }
    const std::optional<GridPos> rc = _cell_at(pos);
    if (rc && (event->modifiers() & Qt::ShiftModifier) && table._selected_cell) {
        // The first Shift press fixes the anchor at the cell selected so far, and later ones keep
        // it. From (0,0), Shift on (1,1) and then on (2,2) ends with the range (0,0) to (2,2).
        if (!table._sel_anchor)
            table._sel_anchor = table._selected_cell;
        _select_cell(rc);
        return;
    }
    if (rc) {
        table._sel_anchor.reset();
        _select_cell(rc);
        // A plain press only prepares a copy by dragging. It becomes active in mouseMoveEvent()
        // once the pointer has gone far enough, so a click with a slight shake stays a click.
        _cell_drag_src = rc;
        _cell_drag_start = event->position();
        _cell_drag_active = false;
        _cell_drop_target.reset();
        return;
    }
    HMIWidget::mousePressEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = whole(event->position());
    if (table.dragging_divider()) {
        table._do_divider_drag(pos, width(), height(), _title_h());
        update();
        return;
    }
    if (_cell_drag_src) {
        if (!_cell_drag_active) {
            // Without a recorded start the distance is 0 and no drag begins.
            if ((event->position() - _cell_drag_start.value_or(event->position())).manhattanLength() <
                QApplication::startDragDistance())
                return;
            _cell_drag_active = true;
            setCursor(Qt::ClosedHandCursor);
        }
        // Moves keep arriving while the button is held outside the widget; there the target is
        // empty, so letting go copies nothing.
        const std::optional<GridPos> target = rect().contains(pos) ? _cell_at(pos) : std::nullopt;
        // Repainting only when the target cell changes avoids a full paint for each mouse move.
        if (target != _cell_drop_target) {
            _cell_drop_target = target;
            update();
        }
        return;
    }
    // The divider cursor is shown only while hovering, not when the base class is moving or
    // resizing the widget.
    if (edit_mode() && !_dragging && _resize_handle.isEmpty()) {
        if (const auto div = table._divider_at(pos, width(), height(), _title_h())) {
            setCursor(div->first == u"col" ? Qt::SizeHorCursor : Qt::SizeVerCursor);
            return;
        }
    }
    HMIWidget::mouseMoveEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (table.dragging_divider()) {
        table.end_divider_drag();
        // One snapshot at the end makes the whole divider drag a single step.
        if (CanvasInterface* c = canvas())
            c->save_snapshot();
        return;
    }
    if (_cell_drag_src) {
        const GridPos src = *_cell_drag_src;
        const std::optional<GridPos> dst = _cell_drop_target;
        const bool active = _cell_drag_active;
        // The drag state is copied out and cleared before _copy_cell(), whose signals can lead
        // back into this widget.
        _cell_drag_src.reset();
        _cell_drag_active = false;
        _cell_drop_target.reset();
        unsetCursor();
        // A click, a release outside the cells or a drop on the source itself copies nothing.
        if (active && dst && *dst != src)
            _copy_cell(src, *dst);
        update();
        return;
    }
    if (!edit_mode() && event->button() == Qt::LeftButton && _pressed_cell) {
        _end_press();
        return;
    }
    HMIWidget::mouseReleaseEvent(event);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // In Run mode Qt sends this event in place of a second press, and it is ignored there.
    if (!edit_mode() || event->button() != Qt::LeftButton)
        return;
    const QPoint pos = whole(event->position());
    if (show_handles() && !_handle_at(pos).isEmpty())
        return;
    const std::optional<GridPos> rc = _cell_at(pos);
    if (!rc)
        return;
    table._selected_cell = rc;
    emit cell_double_clicked(rc->first, rc->second);
    update();
}

// ---------------------------------------------------------------- painting

void GridView::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const int fs = std::max(6, font_size());
    const int th = _title_h();
    const int rows = table.rows();
    const int cols = table.cols();

    if (show_label) {
        const QRectF band(0, 0, w, th);
        p.fillRect(band, colour(header_color));
        p.setPen(colour(header_text_color));
        p.setFont(_make_font(fs, true));
        draw_caption(p, band, Qt::AlignCenter, widget_label);
    }

    const QColor plain = colour(cell_bg);
    const QColor alt_bg = colour(alt_cell_bg);
    static const QColor tint(QStringLiteral("#fff8e8"));
    static const QColor tint_alt(QStringLiteral("#fef3d8"));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Cells hidden under a merge are skipped, or they would paint over the cell that
            // stands for the merge.
            if (table._is_covered(r, c))
                continue;
            const GridCell& cell = table.cell(r, c);
            const QRectF rect = _cell_rect(r, c);
            // The shading forms a checkerboard: (0,0) and (1,1) are plain, (0,1) and (1,0)
            // alternate.
            const bool alt = (r + c) % 2 == 1;
            QColor bg;
            // The first match wins: a colour rule of the cell, then the plain shading for buttons,
            // then a yellow tint for writable cells that have a tag. Testing buttons before access
            // keeps writable buttons untinted.
            if (const std::optional<QString> matched = GridTable::_matched_bg_color(cell))
                bg = colour(*matched);
            else if (cell.is(u"cell_type", u"Button"))
                bg = alt ? alt_bg : plain;
            else if (cell.is(u"access", u"Write") && !cell.tag_name().isEmpty())
                bg = alt ? tint_alt : tint;
            else
                bg = alt ? alt_bg : plain;
            p.fillRect(rect, bg);
            // A cell font size of 0 means that the cell uses the grid's own size.
            const int own = cell.font_size();
            _paint_cell(p, rect, cell, own != 0 ? own : fs);
        }
    }

    // Inner segments: only between cells of different masters.
    const std::vector<double> ce = table._col_edges(w);
    // Row edges start below the title band, so row fractions apply to the height without it. With
    // h = 160 and th = 20 a row fraction of 0.25 gives a segment of 35.
    const std::vector<double> re = table._row_edges(h, th);
    const double gh = h - th;
    QVarLengthArray<QLineF, 64> segments;
    for (int i = 1; i < cols; ++i)
        for (int r = 0; r < rows; ++r)
            if (table._master(r, i - 1) != table._master(r, i)) {
                const double x = ce[std::size_t(i)];
                const double y = re[std::size_t(r)];
                segments.append(QLineF(x, y, x, y + table.row_fracs()[std::size_t(r)] * gh));
            }
    for (int j = 1; j < rows; ++j)
        for (int c = 0; c < cols; ++c)
            if (table._master(j - 1, c) != table._master(j, c)) {
                const double y = re[std::size_t(j)];
                const double x = ce[std::size_t(c)];
                segments.append(QLineF(x, y, x + table.col_fracs()[std::size_t(c)] * w, y));
            }

    p.setPen(QPen(colour(grid_color), 0.5));
    p.setBrush(Qt::NoBrush);
    // The outer frame is drawn apart because the segments cover only inner borders, from index 1
    // on.
    p.drawLine(QLineF(0, th, 0, h));
    p.drawLine(QLineF(w, th, w, h));
    p.drawLine(QLineF(0, th, w, th));
    p.drawLine(QLineF(0, h, w, h));
    p.drawLines(segments.constData(), int(segments.size()));

    // What follows is for editing only and lies on top of the finished cells.
    if (!edit_mode())
        return;
    QColor overlay = ACCENT_BLUE;
    overlay.setAlpha(64);
    p.setPen(QPen(overlay, 3));
    // The same inner segments again, wider and half transparent, to show where the dividers run.
    p.drawLines(segments.constData(), int(segments.size()));

    if (const std::optional<GridBounds> b = table._sel_bounds()) {
        const QRectF r = table._range_rect(b->r0, b->c0, b->r1, b->c1, w, h, th);
        p.setPen(QPen(QColor(QStringLiteral("#f59e0b")), 2));
        if (table._sel_is_multi())
            p.setBrush(QColor(245, 158, 11, 35));
        else
            p.setBrush(Qt::NoBrush);
        // Moved in by one pixel so that the 2 px outline stays within the selected cells.
        p.drawRect(r.adjusted(1, 1, -1, -1));
    }
    // The source cell is not marked as a target, matching the release, which copies nothing there.
    if (_cell_drag_active && _cell_drop_target && _cell_drop_target != _cell_drag_src) {
        const QRectF r = _cell_rect(_cell_drop_target->first, _cell_drop_target->second);
        p.setPen(QPen(QColor(QStringLiteral("#2563ab")), 2, Qt::DashLine));
        QColor fill = ACCENT_BLUE;
        fill.setAlpha(40);
        p.setBrush(fill);
        p.drawRect(r.adjusted(1, 1, -1, -1));
    }
}

// Paints one cell in layers: the access badge, then either a whole Text cell or the label with the
// type's own drawing in the space left below it. Buttons use the full cell and get no badge.
void GridView::_paint_cell(QPainter& p, const QRectF& rect, const GridCell& cell, int fs) const
{
    const double cx = rect.x(), cy = rect.y(), cw = rect.width(), ch = rect.height();
    const QColor accent = colour(cell.text(u"color"));
    const bool bold = cell.boolean(u"font_bold");
    const bool italic = cell.boolean(u"font_italic");
    const bool button = cell.is(u"cell_type", u"Button");

    if (edit_mode() && !button) {
        const int badge_fs = std::max(5, fs - 2);
        // Font size 9 gives a badge font of 7 and a badge of 13 x 10 in the top right corner.
        const int bw = badge_fs + 6, bh = badge_fs + 3;
        const QRectF badge(cx + cw - bw - 1, cy + 1, bw, bh);
        const bool write = cell.is(u"access", u"Write");
        static const QColor badge_write(QStringLiteral("#f59e0b"));
        static const QColor badge_read(QStringLiteral("#6680aa"));
        p.fillRect(badge, write ? badge_write : badge_read);
        p.setPen(Qt::white);
        p.setFont(_make_font(badge_fs, true));
        p.drawText(badge, Qt::AlignCenter, write ? QStringLiteral("W") : QStringLiteral("R"));
    }

    const QRectF inner(cx + 4, cy + 4, cw - 8, ch - 8);
    if (cell.is(u"cell_type", u"Text")) {
        // A Text cell without a tag is fixed text and shows its label; with a tag it shows the
        // last raw value.
        const QString text = cell.tag_name().isEmpty() ? cell.text(u"label") : grid_format_text_value(cell._raw_value);
        p.setPen(accent);
        p.setFont(_make_font(fs, bold, italic));
        const QString align = cell.text(u"text_align");
        const Qt::Alignment h = align == u"Left" ? Qt::AlignLeft : align == u"Right" ? Qt::AlignRight : Qt::AlignHCenter;
        p.drawText(inner, int(h | Qt::AlignVCenter) | Qt::TextWordWrap, text);
        return;
    }

    const QString label = cell.text(u"label");
    const int lbl_h = fs + 3;
    double value_y = cy + 4;
    double value_h = ch - 8;
    if (!label.isEmpty()) {
        p.setPen(QColor(QStringLiteral("#6680aa")));
        p.setFont(_make_font(std::max(6, fs - 1)));
        p.drawText(QRectF(cx + 4, cy + 4, cw - 8, lbl_h), Qt::AlignLeft | Qt::AlignVCenter, label);
        // The label takes its height from the value area: a cell 60 high at font size 9 keeps 52 -
        // 12 = 40.
        value_y += lbl_h;
        value_h -= lbl_h;
    }

    const QString type = cell.cell_type();
    const double lo = cell.number(u"value_min");
    // The lower bound on the span avoids a division by zero when the limits are equal, and a
    // negative span when they are crossed.
    const double span = std::max(cell.number(u"value_max") - lo, 1e-09);
    if (!cell.get(u"cell_type").is_string())
        return;
    if (type == u"Value") {
        p.setPen(accent);
        // The text takes 55 % of the free height within limits: at fs 9 a height of 40 allows 22
        // but is capped at 13, and a height of 16 gives 8.
        p.setFont(_make_font(std::min(fs + 4, std::max(6, trunc_px(0.55 * value_h))), bold, italic));
        p.drawText(QRectF(cx + 4, value_y, cw - 8, value_h), Qt::AlignCenter, value_text(cell));
    } else if (type == u"Indicator") {
        // The lamp lights from the middle of the range upward: with 0 to 1, a value of 0.5 is
        // already on.
        const bool on = cell._value >= lo + 0.5 * span;
        const double radius = 0.35 * std::min(value_h, cw - 8);
        static const QColor off(QStringLiteral("#aab0c0"));
        const QColor lamp = on ? accent : off;
        p.setBrush(lamp);
        p.setPen(QPen(lamp.darker(130), 1));
        p.drawEllipse(QPointF(cx + cw / 2, value_y + value_h / 2), radius, radius);
    } else if (type == u"Bar") {
        // The upper bound first: a value that is no number fills the bar.
        const double ratio = std::max(0.0, std::min(1.0, (cell._value - lo) / span));
        // The bar covers 20 % to 65 % of the free height, and the value text goes below it. With
        // 40 free it starts 8 down and is 18 high.
        const QRectF bar(cx + 4, value_y + 0.2 * value_h, cw - 8, 0.45 * value_h);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(QStringLiteral("#e2e8f0")));
        p.drawRoundedRect(bar, 3, 3);
        // At a ratio of 0 no fill is drawn, so only the grey track shows.
        if (ratio > 0) {
            p.setBrush(accent);
            p.drawRoundedRect(QRectF(bar.x(), bar.y(), ratio * bar.width(), bar.height()), 3, 3);
        }
        p.setPen(QColor(QStringLiteral("#1e2d4a")));
        p.setFont(_make_font(std::max(6, fs - 1)));
        p.drawText(QRectF(cx + 4, bar.bottom() + 2, cw - 8, fs + 2), Qt::AlignCenter, value_text(cell));
    } else if (type == u"Button") {
        // The margin follows the shorter side: an 80 x 40 cell gives 4.8, cut to 4.
        const int pad = std::max(4, trunc_px(0.12 * std::min(cw, ch)));
        const QRectF face(cx + pad, cy + pad, cw - 2 * pad, ch - 2 * pad);
        // A colour tag, when set, alone decides the state, and the button's own tag counts only
        // without one. With neither tag the button is never active.
        const bool active =
            !cell.color_tag().isEmpty() ? cell._color_value != 0.0 : !cell.tag_name().isEmpty() && cell._value != 0.0;
        const QColor fill = colour(cell.text(active ? u"color_on" : u"color"));
        p.setBrush(fill);
        p.setPen(QPen(fill.darker(130), 1));
        p.drawRoundedRect(face, 5, 5);
        // Label first, then the tag name, then "BTN", so a new button still has a caption.
        const QString caption =
            !label.isEmpty() ? label : !cell.tag_name().isEmpty() ? cell.tag_name() : QStringLiteral("BTN");
        p.setPen(colour(cell.text(u"text_color")));
        p.setFont(_make_font(std::max(7, std::min(fs + 2, trunc_px(0.45 * face.height()))), bold, italic));
        p.drawText(face, Qt::AlignCenter, caption);
    }
}

}  // namespace hmi::widgets
