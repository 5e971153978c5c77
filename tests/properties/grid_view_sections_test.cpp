// The grid view's section: the rows each cell type shows, the picker
// following the grid and clamped to it, counts applied only when finished,
// colour rules, and edits that stay on the grid shown while two are selected.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/grid_view.h"

#include <QDoubleSpinBox>
#include <QTest>

namespace hmi::test {
namespace {

using widgets::GridView;

// Gives the JSON as one string, so a test can compare a whole list, key order included, in a
// single line.
QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

class GridSection : public PanelTest {
protected:
    // Both grids start with default cells. The tests mostly show the first one, and the second is
    // there to catch writes that spread beyond it.
    GridSection()
    {
        grid = static_cast<GridView*>(adopt(new GridView, {100, 100}));
        other = static_cast<GridView*>(adopt(new GridView, {600, 100}));
    }
    // The rows of the cell form now shown (the newest container).
    QStringList cell_rows()
    {
        settle();
        QGroupBox* g = group(QStringLiteral("Cell Editor"));
        QFormLayout* form = nullptr;
        // The group's own layout is passed over, and the loop has no break, so the last nested
        // form wins. With no nested form the result is an empty list.
        for (QFormLayout* f : g->findChildren<QFormLayout*>())
            if (f != g->layout())
                form = f;
        QStringList out;
        for (int i = 0; form && i < form->rowCount(); ++i) {
            // A spanning row has no label: a button is listed by its text, and anything else as
            // "*".
            if (QLayoutItem* span = form->itemAt(i, QFormLayout::SpanningRole)) {
                auto* b = qobject_cast<QPushButton*>(span->widget());
                out << (b ? b->text() : QStringLiteral("*"));
                continue;
            }
            auto* l = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
            out << (l ? l->text() : QString());
        }
        return out;
    }
    // Settles before the lookup, because a change of type or cell replaces the rows and an earlier
    // pointer would belong to the old form.
    template <class T>
    T* cell_field(const QString& label)
    {
        settle();
        return field<T>(QStringLiteral("Cell Editor"), label);
    }
    // Index 0 is the row and 1 the column. The picker is recognised as the direct child of the
    // group that holds exactly two spin boxes of its own; without one the result is null.
    QSpinBox* picker(int i)
    {
        QGroupBox* g = group(QStringLiteral("Cell Editor"));
        for (QWidget* w : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (const QList<QSpinBox*> s = w->findChildren<QSpinBox*>(Qt::FindDirectChildrenOnly); s.size() == 2)
                return s.at(i);
        return nullptr;
    }

    GridView* grid = nullptr;
    GridView* other = nullptr;
};

TEST_F(GridSection, RowsFollowTheCellType)
{
    show(grid);
    EXPECT_EQ(group_titles().mid(group_titles().size() - 2),
              (QStringList{QStringLiteral("Grid Config"), QStringLiteral("Cell Editor")}));
    // Shared by the Value and Text lists only. The Button rows are spelled out below, since other
    // labels stand between these.
    const QStringList common_tail{"Color:", "Background Tag:", "*", "*", "+ Add Color"};
    EXPECT_EQ(cell_rows(), QStringList({"Type:", "Access:", "Tag:", "Label:", "Font size:", "Style:"}) + common_tail +
                               QStringList({"Unit:", "Decimals:", "Min:", "Max:", "Delete Cell"}));
    // Set on the cell directly, while it is still a Value cell. Neither Button nor Text has a Unit
    // row, so the value must survive two changes of type.
    grid->cell(0, 0).set("unit", "bar");
    cell_field<QComboBox>("Type:")->setCurrentText("Button");
    EXPECT_EQ(cell_rows(), QStringList({"Type:", "Tag:", "Write Mode:", "Label:", "Font size:", "Style:",
                                        "Color (Off):", "Background Tag:", "*", "*", "+ Add Color", "Color Tag:",
                                        "Color (On):", "Text Color:", "Delete Cell"}));
    cell_field<QComboBox>("Type:")->setCurrentText("Text");
    EXPECT_EQ(cell_rows(), QStringList({"Type:", "Access:", "Tag:", "Label:", "Font size:", "Style:", "Text Align:"}) +
                               common_tail + QStringList({"Delete Cell"}));
    EXPECT_EQ(grid->cell(0, 0).text(u"unit"), "bar");  // hidden rows keep their values
    EXPECT_EQ(cell_field<QSpinBox>("Font size:")->text(), "Auto");
}

TEST_F(GridSection, PickerFollowsTheGridAndIsClampedToIt)
{
    grid->set_grid_rows(3);
    // Selected before the section is shown, so the picker has to read the position from the grid
    // when it is built, without a click.
    grid->table._selected_cell = GridPos{2, 1};
    show(grid);
    ASSERT_NE(picker(0), nullptr);
    EXPECT_EQ(picker(0)->value(), 2);
    EXPECT_EQ(picker(1)->value(), 1);
    QSpinBox* rows = field<QSpinBox>(QStringLiteral("Grid Config"), QStringLiteral("Rows:"));
    // Without keyboard tracking a typed number is reported only on Return or loss of focus, while
    // setValue() below still takes effect at once.
    EXPECT_FALSE(rows->keyboardTracking());
    rows->setValue(2);
    EXPECT_EQ(grid->grid_rows(), 2);
    // Two rows leave the indexes 0 and 1, so the picker's row falls from 2 to 1.
    EXPECT_EQ(picker(0)->maximum(), 1);
    EXPECT_EQ(picker(0)->value(), 1);

    // A count typed digit by digit costs no cells on the way: "1" then "12".
    grid->cell(1, 0).set("label", "kept");
    // Selected first, so that the typed digits replace the 2 and don't extend it.
    rows->selectAll();
    QTest::keyClicks(rows, "1");
    // Had the "1" been applied, row 1 and its label would be gone before the "2" arrived.
    EXPECT_EQ(grid->grid_rows(), 2);
    QTest::keyClicks(rows, "2");
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_EQ(grid->grid_rows(), 12);
    EXPECT_EQ(grid->cell(1, 0).text(u"label"), "kept");

    // A click on the grid moves the picker.
    emit grid->cell_clicked(0, 2);
    EXPECT_EQ(picker(0)->value(), 0);
    EXPECT_EQ(picker(1)->value(), 2);
}

TEST_F(GridSection, CellEditsStayOnTheGridShown)
{
    // A marker that any write to the second grid's cell would overwrite.
    other->cell(0, 0).set("label", "other's");
    select({grid, other});
    show(grid);
    type_and_finish(cell_field<QLineEdit>("Label:"), "Inlet");
    EXPECT_EQ(grid->cell(0, 0).text(u"label"), "Inlet");
    EXPECT_EQ(other->cell(0, 0).text(u"label"), "other's");
    cell_field<QComboBox>("Type:")->setCurrentText("Bar");
    // "Value" is the type of a cell that was never edited.
    EXPECT_EQ(other->cell(0, 0).cell_type(), "Value");
    button(QStringLiteral("Cell Editor"), QStringLiteral("+ Add Color"))->click();
    button(QStringLiteral("Cell Editor"), QStringLiteral("+ Add Color"))->click();
    // The second rule gets the value "1", so each click appends a rule with its own number instead
    // of repeating "0".
    EXPECT_EQ(dump(grid->cell(0, 0).get(u"color_map")),
              R"([{"value": "0", "color": "#fff3b0"}, {"value": "1", "color": "#fff3b0"}])");
    EXPECT_EQ(dump(other->cell(0, 0).get(u"color_map")), "[]");
    // Rows and columns of the grid shown only; the title reaches both.
    field<QSpinBox>(QStringLiteral("Grid Config"), QStringLiteral("Cols:"))->setValue(5);
    EXPECT_EQ(grid->grid_cols(), 5);
    EXPECT_EQ(other->grid_cols(), 3);
    type_and_finish(field<QLineEdit>(QStringLiteral("Grid Config"), QStringLiteral("Title:")), "Tanks");
    EXPECT_EQ(other->widget_label, "Tanks");
    // The title is written to both grids, and must not carry the first grid's five columns or its
    // cell along.
    EXPECT_EQ(other->grid_cols(), 3);
    EXPECT_EQ(other->cell(0, 0).text(u"label"), "other's");

    // The range rule follows a typed tag on a Value cell.
    panel.set_tag_source([] {
        return List{Dict{{QStringLiteral("name"), QStringLiteral("Speed")}, {QStringLiteral("data_type"), QStringLiteral("INT")}}};
    });
    show(grid);
    // Moves to column 1, whose cell is still a Value cell; cell (0, 0) was turned into a Bar
    // above.
    picker(1)->setValue(1);
    type_and_finish(cell_field<QLineEdit>("Tag:"), "Speed");
    // INT is a signed 16-bit type, so its lowest value is -32768.
    EXPECT_EQ(grid->cell(0, 1).number(u"value_min"), -32768.0);
    EXPECT_EQ(grid->all_tags(), QSet<QString>{"Speed"});
    settle();
    // The form must show the new minimum too, not just the record.
    EXPECT_EQ(cell_field<QDoubleSpinBox>("Min:")->value(), -32768.0);

    // Delete Cell clears it as one undo step of the grid.
    button(QStringLiteral("Cell Editor"), QStringLiteral("Delete Cell"))->click();
    settle();
    // Compared with a default cell, so tag and range have to go together.
    EXPECT_EQ(grid->cell(0, 1), GridCell());
}


TEST_F(GridSection, DoubleClicksEditTheLabelOrPickTheTag)
{
    // The cell's type decides what a double click does: this Text cell asks for a label, while the
    // untouched Value cell at (1, 0) asks for a tag.
    grid->cell(0, 1).set("cell_type", "Text");
    grid->cell(0, 1).set("label", "old");
    int picks = 0;
    panel.set_tag_source([] {
        return List{Dict{{QStringLiteral("name"), QStringLiteral("Run")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}}};
    });
    panel.set_tag_picker([&](QWidget*, const List& tags, const PropertiesPanel::AddTags&, const QString& current) {
        ++picks;
        EXPECT_EQ(tags.size(), 1);
        EXPECT_EQ(current, QString());
        return std::optional<QString>(QStringLiteral("Run"));
    });
    select({grid, other});
    show(grid);
    // Queued before the signal, because the question is asked and answered while the signal is
    // being handled.
    prompter.answer(QStringLiteral("Tank 1"));
    emit grid->cell_double_clicked(0, 1);
    EXPECT_EQ(grid->cell(0, 1).text(u"label"), "Tank 1");
    EXPECT_EQ(picker(1)->value(), 1);
    // Cancelling must leave the old label, not write an empty one.
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    emit grid->cell_double_clicked(0, 1);
    EXPECT_EQ(grid->cell(0, 1).text(u"label"), "Tank 1");

    emit grid->cell_double_clicked(1, 0);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(grid->cell(1, 0).tag_name(), "Run");
    // The picked tag is a BOOL, so the range ends at 1. A tag from the picker thus sets the range
    // just as a typed one does.
    EXPECT_EQ(grid->cell(1, 0).number(u"value_max"), 1.0);
    EXPECT_EQ(other->cell(1, 0).tag_name(), QString());
    EXPECT_EQ(other->cell(0, 1).text(u"label"), QString());
    // Both queued answers were used, and the tag was chosen without a prompt.
    EXPECT_EQ(prompter.pending_answers(), 0);
}

}  // namespace
}  // namespace hmi::test
