// The grid view on a small canvas: its record written back as read, the
// designer's gestures (cell and range selection, divider and cell drags, the
// menu's entries), Run-mode writes with the keypad and keyboard answered
// through the prompter, and offscreen pictures of its painting.
#include "types_fixture.h"

#include "core/json.h"
#include "dialogs/touch/paste_cleaning_line_edit.h"
#include "dialogs/touch/text_keyboard.h"
#include "dialogs/touch/touch_answers.h"
#include "project/widget_records.h"
#include "widgets/types/grid_view.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

using Write = std::pair<QString, Value>;

Dict parse(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

class Grid : public ::testing::Test {
protected:
    Grid()
    {
        ensure_widget_types();
        grid = canvas.add(new GridView);
        grid->move(0, 0);
        QObject::connect(grid, &GridView::cell_write_request,
                         [this](const QString& tag, const Value& v) { writes.push_back({tag, v}); });
        QObject::connect(grid, &GridView::cell_clicked, [this](int r, int c) { clicked.push_back({r, c}); });
    }

    void press(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(grid, b, mods, p);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(grid, b, {}, p); }
    void move_to(QPoint p)
    {
        QMouseEvent ev(QEvent::MouseMove, QPointF(p), grid->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &ev);
    }
    // Applies the keys over the record of a new 360 x 160 grid.
    void load(const char* json)
    {
        Dict d = GridView().to_dict();
        d.update(parse(json));
        grid->from_dict(d);
    }
    void run_mode()
    {
        grid->set_edit_mode(false);
    }

    FakeCanvas canvas;
    GridView* grid = nullptr;
    std::vector<Write> writes;
    std::vector<GridPos> clicked;
};

TEST_F(Grid, RecordWrittenBackAsRead)
{
    // A new grid's record is the type table's; a stored record with odd
    // kinds, unknown cell keys and a bad colour map comes back unchanged.
    const Dict fresh = grid->to_dict();
    const Dict table = default_widget_record(u"GridView");
    for (const KeyDefault& kd : grid_view_keys())
        EXPECT_EQ(dump(fresh.get(kd.key)), dump(table.get(kd.key))) << kd.key.toStdString();

    Dict stored = fresh.deep_copy();
    stored.update(parse(R"({"grid_rows": 2, "grid_cols": 2, "col_fracs": [0.7, 0.3], "row_fracs": [1, 0],
        "show_label": false, "cells": [[{"cell_type": "Value", "tag_name": "A", "label": "", "unit": "",
        "decimals": "2", "value_min": 0, "value_max": 100.0, "color": "#2563ab", "color_on": "#16a34a",
        "text_color": "#ffffff", "color_tag": "", "write_mode": "Momentary", "font_size": 0, "font_bold": true,
        "font_italic": false, "access": "Read", "text_align": "Center", "bg_color_tag": "B", "color_map": null,
        "later": [1]}]], "merges": [{"row": 0, "col": 0, "rows": 1, "cols": 2}]})"));
    grid->from_dict(stored);
    const Dict back = grid->to_dict();
    for (const char* key : {"grid_rows", "grid_cols", "col_fracs", "row_fracs", "show_label", "merges"})
        EXPECT_EQ(dump(back.get(QString::fromLatin1(key))), dump(stored.get(QString::fromLatin1(key)))) << key;
    EXPECT_EQ(dump(back.get(u"cells").as_list().at(0).as_list().at(0)),
              dump(stored.get(u"cells").as_list().at(0).as_list().at(0)));
    EXPECT_EQ(grid->all_tags(), (QSet<QString>{"A", "B"}));
    // Painting a cell whose colour map is no list works on the typed views.
    (void)shot(grid);

    // Loading clears a selection made before.
    grid->table._selected_cell = GridPos{0, 0};
    grid->from_dict(fresh);
    EXPECT_FALSE(grid->table._selected_cell.has_value());
}

TEST_F(Grid, EditModePressesSelectAndDragDividers)
{
    ASSERT_EQ(grid->size(), QSize(360, 160));
    QSignalSpy selected(grid, &HMIWidget::selected_changed);
    press({60, 30});
    release({60, 30});
    EXPECT_EQ(grid->table._selected_cell, std::optional<GridPos>(GridPos{0, 0}));
    EXPECT_EQ(clicked, (std::vector<GridPos>{{0, 0}}));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_TRUE(grid->selected());
    EXPECT_TRUE(grid->_handles().isEmpty());

    // The title band takes the whole widget.
    press({60, 10});
    EXPECT_FALSE(grid->table._selected_cell.has_value());
    release({60, 10});
    EXPECT_FALSE(grid->_handles().isEmpty());
    press({60, 30});
    release({60, 30});

    // A divider drag keeps the selection and is one undo step, not a change mark.
    const int snapshots = canvas.snapshots;
    press({118, 50});
    move_to({148, 50});
    EXPECT_DOUBLE_EQ(grid->table.col_fracs()[0], (118.0 + 30 - 118) / 360 + 1.0 / 3);
    release({148, 50});
    EXPECT_EQ(canvas.snapshots, snapshots + 1);
    EXPECT_EQ(canvas.modified_marks, 0);
    EXPECT_EQ(grid->table._selected_cell, std::optional<GridPos>(GridPos{0, 0}));
    EXPECT_FALSE(grid->table.dragging_divider());

    // Shift extends from a fixed anchor; a plain press drops it.
    grid->table.set_col_fracs(GridTable::_equal_fracs(3));
    press({60, 30});
    release({60, 30});
    press({180, 120}, Qt::ShiftModifier);
    release({180, 120});
    EXPECT_EQ(grid->table._sel_anchor, std::optional<GridPos>(GridPos{0, 0}));
    EXPECT_EQ(grid->table._sel_bounds(), (GridBounds{0, 0, 1, 1}));
    press({300, 30}, Qt::ShiftModifier);
    release({300, 30});
    EXPECT_EQ(grid->table._sel_bounds(), (GridBounds{0, 0, 0, 2}));
    press({300, 120});
    release({300, 120});
    EXPECT_FALSE(grid->table._sel_anchor.has_value());

    // Ctrl leaves no active cell; deselecting drops the cell selection.
    press({60, 30}, Qt::ControlModifier);
    release({60, 30});
    EXPECT_FALSE(grid->table._selected_cell.has_value());
    press({60, 30});
    release({60, 30});
    grid->set_selected(false);
    EXPECT_FALSE(grid->table._selected_cell.has_value());

    // With the title hidden the outer 6 pixels grab the widget.
    grid->show_label = false;
    for (const auto& [x, grabs] : std::vector<std::pair<int, bool>>{{5, true}, {6, false}, {353, false}, {354, true}})
        EXPECT_EQ(grid->_is_grid_grab({x, 50}), grabs) << x;
}

TEST_F(Grid, CellDragCopiesAndMenusActOnTheRange)
{
    grid->cell(0, 0).set("label", "src");
    grid->cell(0, 0).set("tag_name", "A");
    grid->cells_edited();
    grid->receive_tag("A", Value(7.5));
    press({60, 30});
    move_to({61, 30});  // below the start drag distance
    release({61, 30});
    EXPECT_EQ(grid->cell(0, 0).text(u"label"), "src");
    EXPECT_EQ(grid->cell(1, 2), GridCell());
    const int snapshots = canvas.snapshots;
    EXPECT_EQ(snapshots, 0);

    press({60, 30});
    move_to({200, 60});
    move_to({300, 120});
    EXPECT_TRUE(grid->_cell_drag_active);
    EXPECT_EQ(grid->_cell_drop_target, std::optional<GridPos>(GridPos{1, 2}));
    release({300, 120});
    EXPECT_EQ(grid->cell(1, 2), grid->cell(0, 0));
    EXPECT_EQ(grid->cell(1, 2)._value, 7.5);
    EXPECT_EQ(grid->table._selected_cell, std::optional<GridPos>(GridPos{1, 2}));
    EXPECT_EQ(canvas.snapshots, 1);
    EXPECT_EQ(canvas.modified_marks, 1);
    // The copy's tag is delivered to it too.
    grid->receive_tag("A", Value(1.0));
    EXPECT_EQ(grid->cell(1, 2)._value, 1.0);
    // Dropping back on the source or outside copies nothing.
    press({300, 120});
    move_to({330, 130});
    move_to({500, 130});
    release({500, 130});
    EXPECT_EQ(canvas.snapshots, 1);

    // Delete entry texts and the merge commands.
    press({180, 120});
    release({180, 120});
    {
        std::unique_ptr<QMenu> menu = grid->build_context_menu();
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        EXPECT_TRUE(texts.contains("Merge Cells"));
        EXPECT_TRUE(texts.contains("Delete Cell (Row 1, Col 1)"));
    }
    press({300, 120}, Qt::ShiftModifier);
    release({300, 120});
    grid->merge_selected();
    EXPECT_EQ(dump(grid->table.merges_value()), R"([{"row": 1, "col": 1, "rows": 1, "cols": 2}])");
    {
        std::unique_ptr<QMenu> menu = grid->build_context_menu();
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        EXPECT_TRUE(texts.contains("Delete Cell (Row 1, Col 1)"));
        for (QAction* a : menu->actions())
            if (a->text() == "Merge Cells") {
                EXPECT_FALSE(a->isEnabled());
            }
    }
    // Deleting a selected merged cell clears the whole merge in one step.
    const int before = canvas.snapshots;
    clicked.clear();
    grid->_request_delete();
    EXPECT_EQ(grid->cell(1, 2), GridCell());
    EXPECT_EQ(canvas.snapshots, before + 1);
    EXPECT_EQ(clicked, (std::vector<GridPos>{{1, 1}}));
    grid->clear_cell(-1, 0);
    grid->clear_cell(2, 0);
    EXPECT_EQ(canvas.snapshots, before + 1);

    // A double-click selects and reports the cell, never the tag browser.
    QSignalSpy browse(grid, &HMIWidget::tag_browse_requested);
    QSignalSpy doubled(grid, &GridView::cell_double_clicked);
    QTest::mouseDClick(grid, Qt::LeftButton, {}, {60, 120});
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled.at(0).at(0).toInt(), 1);
    EXPECT_EQ(browse.count(), 0);
}

TEST_F(Grid, RightPressesAndTheMenuActOnTheRange)
{
    press({60, 30});
    release({60, 30});
    press({180, 120}, Qt::ShiftModifier);
    release({180, 120});
    // Inside the range: kept, and the menu's "Merge Cells" merges it.
    canvas.prompts.answer(QStringLiteral("Merge Cells"));
    press({60, 120}, {}, Qt::RightButton);
    release({60, 120}, Qt::RightButton);
    EXPECT_EQ(dump(grid->table.merges_value()), R"([{"row": 0, "col": 0, "rows": 2, "cols": 2}])");
    EXPECT_EQ(canvas.snapshots, 1);
    // Outside: that cell alone; on the title band: the widget as a whole.
    press({300, 120}, {}, Qt::RightButton);
    release({300, 120}, Qt::RightButton);
    EXPECT_EQ(grid->table._selected_cell, std::optional<GridPos>(GridPos{1, 2}));
    EXPECT_FALSE(grid->table._sel_anchor.has_value());
    press({60, 10}, {}, Qt::RightButton);
    release({60, 10}, Qt::RightButton);
    EXPECT_FALSE(grid->table._selected_cell.has_value());
    ASSERT_FALSE(canvas.prompts.calls().empty());
    EXPECT_FALSE(canvas.prompts.calls().back().items.contains("Merge Cells"));
    EXPECT_TRUE(canvas.prompts.calls().back().items.contains("Delete"));
    EXPECT_EQ(canvas.prompts.pending_answers(), 0);
}

TEST_F(Grid, RunModeWrites)
{
    load(R"({"grid_rows": 2, "grid_cols": 3, "cells": [
        [{"cell_type": "Button", "tag_name": "M"}, {"cell_type": "Button", "tag_name": "T", "write_mode": "Toggle"},
         {"tag_name": "V", "access": "Write", "value_min": 0.0, "value_max": 100.0, "label": "Speed"}],
        [{"tag_name": "R"}, {"cell_type": "Text", "tag_name": "S", "access": "Write"}, {"cell_type": "Button"}]]})");
    run_mode();
    press({60, 50});
    EXPECT_EQ(writes, (std::vector<Write>{{"M", Value(1.0)}}));
    release({500, 500});  // the release goes to the pressed grid, wherever the pointer is
    EXPECT_EQ(writes, (std::vector<Write>{{"M", Value(1.0)}, {"M", Value(0.0)}}));
    writes.clear();

    press({180, 50});
    release({180, 50});
    EXPECT_EQ(writes, (std::vector<Write>{{"T", Value(1.0)}}));
    // The second press of a double tap comes as a double-click: it does nothing.
    QTest::mouseDClick(grid, Qt::LeftButton, {}, {180, 50});
    release({180, 50});
    EXPECT_EQ(writes.size(), 1u);
    writes.clear();

    press({60, 120});  // read-only value cell
    release({60, 120});
    press({300, 120});  // button without a tag
    release({300, 120});
    EXPECT_TRUE(writes.empty());

    // The keypad clamps; cancel writes nothing.
    canvas.prompts.answer(keypad_enters("150"));
    press({300, 50});
    release({300, 50});
    canvas.prompts.answer(keypad_enters("-3"));
    press({300, 50});
    release({300, 50});
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    press({300, 50});
    release({300, 50});
    EXPECT_EQ(writes, (std::vector<Write>{{"V", Value(100.0)}, {"V", Value(0.0)}}));
    EXPECT_EQ(grid->cell(0, 2)._value, 0.0);
    writes.clear();

    // The keyboard opens on the cell's text and writes the entry as text.
    grid->receive_tag("S", Value(70.0));
    QString opened_with;
    canvas.prompts.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        opened_with = qobject_cast<TextKeyboardDialog*>(d)->display()->text();
        return keyboard_enters("")(d);
    }));
    press({180, 120});
    release({180, 120});
    EXPECT_EQ(opened_with, "70");
    EXPECT_EQ(writes, (std::vector<Write>{{"S", Value(QString())}}));
    EXPECT_EQ(canvas.prompts.pending_answers(), 0);
}

TEST_F(Grid, MomentaryEndsOnceWhenTheReleaseNeverComes)
{
    load(R"({"cells": [[{"cell_type": "Button", "tag_name": "M"}]]})");
    run_mode();
    press({60, 50});
    grid->hide();
    EXPECT_EQ(writes, (std::vector<Write>{{"M", Value(1.0)}, {"M", Value(0.0)}}));
    grid->show();
    release({60, 50});
    EXPECT_EQ(writes.size(), 2u);

    // A lost mouse grab ends the press too, once.
    press({60, 50});
    QEvent ungrab(QEvent::UngrabMouse);
    QCoreApplication::sendEvent(grid, &ungrab);
    release({60, 50});
    EXPECT_EQ(writes.size(), 4u);
    writes.clear();

    press({60, 50});
    delete grid;
    grid = nullptr;
    EXPECT_EQ(writes, (std::vector<Write>{{"M", Value(1.0)}, {"M", Value(0.0)}}));
}

TEST_F(Grid, EntryForADeletedGridIsDropped)
{
    load(R"({"cells": [[{"tag_name": "V", "access": "Write", "decimals": 2.5}]]})");
    run_mode();
    // The operator enters a number; the grid goes (a screen switch) before
    // the entry comes back.
    canvas.prompts.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        const int result = keypad_enters("5")(d);
        delete grid;
        grid = nullptr;
        return result;
    }));
    GridView* g = grid;
    g->_start_cell_edit(0, 0);
    EXPECT_EQ(grid, nullptr);
    EXPECT_TRUE(writes.empty());
}

TEST_F(Grid, Painting)
{
    load(R"({"grid_rows": 2, "grid_cols": 3, "cells": [
        [{"cell_type": "Button", "tag_name": "B", "access": "Write"},
         {"tag_name": "W", "access": "Write", "bg_color_tag": "C", "color_map": [{"value": 1, "color": "#ff0000"}]},
         {"tag_name": "W", "access": "Write"}],
        [{"access": "Write"}, {}, {}]],
        "merges": [{"row": 1, "col": 1, "rows": 1, "cols": 2}]})");
    grid->set_edit_mode(true);
    QImage img = shot(grid);
    // Lower-left corners of cells: clear of badges, labels and content.
    auto probe = [&](int r, int c) {
        const QRectF rect = grid->_cell_rect(r, c);
        return pixel(img, QPointF(rect.left() + 3, rect.bottom() - 3));
    };
    EXPECT_TRUE(near(probe(0, 0), QColor("#ffffff"))) << probe(0, 0);  // a Button never takes the tint
    EXPECT_TRUE(near(probe(0, 1), QColor("#fef3d8"))) << probe(0, 1);
    EXPECT_TRUE(near(probe(0, 2), QColor("#fff8e8"))) << probe(0, 2);
    EXPECT_TRUE(near(probe(1, 0), QColor("#f4f7fc"))) << probe(1, 0);  // no tag, no tint
    grid->receive_tag("C", Value(1));
    img = shot(grid);
    EXPECT_TRUE(near(probe(0, 1), QColor("#ff0000"))) << probe(0, 1);

    // One fill for the merge, in the parity of its top-left cell, and no
    // line where the merged cells meet.
    const QColor merged_inside = pixel(img, QPointF(240, 150));
    EXPECT_TRUE(near(merged_inside, QColor("#ffffff"), 6)) << merged_inside;
    const QColor divider_outside = pixel(img, QPointF(120, 50));
    EXPECT_FALSE(near(divider_outside, QColor("#fef3d8"), 4)) << divider_outside;

    // Badges only in Edit mode: "R" box of cell (1, 0) at its top-right.
    const QRectF c10 = grid->_cell_rect(1, 0);
    const QPointF badge(c10.right() - 3, c10.top() + 3);
    EXPECT_TRUE(near(pixel(img, badge), QColor("#f59e0b"), 30)) << pixel(img, badge);

    // The range frame in Edit mode only.
    grid->table._selected_cell = GridPos{1, 0};
    img = shot(grid);
    const QPointF frame(c10.left() + 1, c10.center().y());
    EXPECT_TRUE(near(pixel(img, frame), QColor("#f59e0b"), 40)) << pixel(img, frame);
    grid->set_edit_mode(false);
    grid->table._selected_cell = GridPos{1, 0};
    img = shot(grid);
    EXPECT_FALSE(near(pixel(img, frame), QColor("#f59e0b"), 40)) << pixel(img, frame);
    EXPECT_FALSE(near(pixel(img, badge), QColor("#f59e0b"), 30)) << pixel(img, badge);
}

}  // namespace
}  // namespace hmi::widgets::test
