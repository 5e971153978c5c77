// GridView ("GridView"): a table of tag cells under a title band. Columns
// and rows take shares of the widget that the engineer drags in Edit mode;
// cells merge into larger areas; each cell shows a tag as a value, a lamp, a
// bar, a text or a button, and in Run mode Button and writable cells write
// their tag through cell_write_request.
//
// The table, its hit tests and its selection are GridTable (project); this
// class paints it in one pass and turns the mouse into its operations.
#pragma once

#include "core/value.h"
#include "project/grid_view_records.h"
#include "widgets/base/hmi_widget.h"

#include <QPointF>

#include <optional>

namespace hmi::widgets {

class GridView : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"GridView";

    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void _update_fonts() override { update(); }

    QSet<QString> all_tags() const override { return table.all_tags(); }
    void receive_tag(const QString& tag_name, const Value& value) override;
    // A grid has no single value: only a repaint.
    void set_value(const Value& value) override;

    void set_selected(bool on) override;
    Handles _handles() const override;
    void set_edit_mode(bool on) override;

    // ----------------------------------------------------------- layout
    int _title_h() const { return grid_title_h(show_label, font_size()); }
    int grid_rows() const { return table.rows(); }
    int grid_cols() const { return table.cols(); }
    void set_grid_rows(int v);
    void set_grid_cols(int v);
    GridCell& cell(int row, int col) { return table.cell(row, col); }
    std::optional<GridPos> _cell_at(QPointF pos) const { return table._cell_at(pos, width(), height(), _title_h()); }
    QRectF _cell_rect(int r, int c) const { return table._cell_rect(r, c, width(), height(), _title_h()); }
    bool _is_grid_grab(QPoint pos) const;

    // ------------------------------------------------------------ edits
    // Each ends in _cell_changed: the active cell, cell_clicked, one undo step.
    void merge_selected();
    void unmerge_selected();
    void clear_cell(int r, int c);
    void clear_selected_cells();
    void _copy_cell(GridPos src, GridPos dst);
    void _cell_changed(GridPos rc);
    // With a cell active: the selected cells are cleared (the designer's
    // Delete too); without one, the widget goes.
    QString _delete_action_label() const override;
    void _request_delete() override;
    bool _delete_inner_selection() override;
    // A cell's tag fields were edited from outside (the cell editor).
    void cells_edited();

    // ------------------------------------------------------------ Run mode
    void _handle_write_click(int r, int c);
    void _start_cell_edit(int r, int c);

    GridTable table;
    QString header_color = QStringLiteral("#2563ab");
    QString header_text_color = QStringLiteral("#ffffff");
    QString cell_bg = QStringLiteral("#ffffff");
    QString alt_cell_bg = QStringLiteral("#f4f7fc");
    QString grid_color = QStringLiteral("#c8d0e0");
    bool show_label = true;

    // Gesture state.
    std::optional<GridPos> _pressed_cell;
    std::optional<GridPos> _cell_drag_src;
    std::optional<QPointF> _cell_drag_start;
    bool _cell_drag_active = false;
    std::optional<GridPos> _cell_drop_target;

signals:
    void cell_clicked(int row, int col);
    void cell_double_clicked(int row, int col);
    void cell_write_request(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    bool _selection_frame_visible() const override { return !table._selected_cell.has_value(); }
    bool _add_context_actions(QMenu* menu) override;

    bool event(QEvent* ev) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void _select_cell(std::optional<GridPos> rc);
    void _paint_cell(QPainter& p, const QRectF& r, const GridCell& cell, int fs) const;
    // A pressed Momentary Button cell whose release will not come (hidden,
    // destroyed, grab lost) writes its 0.0 once.
    void _end_press();
};

}  // namespace hmi::widgets
