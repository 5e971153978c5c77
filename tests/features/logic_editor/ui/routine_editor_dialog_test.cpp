// The routine editor window: its rows and labels, the carry-over of
// bindings, validation, saving, the line marks and the AI panel's hooks.

#include "routine_editor_fixture.h"

#include "core/json.h"
#include "support/test_support.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_line_marks.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using test::kFixtureSource;
using test::RoutineEditorFixture;
using widgets::RecordingPrompter;

// A complete routine record around the shared fixture source; the argument is the set of stored
// bindings, keyed by variable path.
Dict fixture_record(Dict bindings = Dict())
{
    return Dict{{"routine_id", 7}, {"name", "Fill"}, {"is_main", false}, {"source", kFixtureSource},
                {"var_bindings", bindings}};
}

// A dict as JSON text: compares keys, values and order.
QString js(const Dict& d)
{
    return json_dump_string(Value(d), 0);
}

// (block number, background) of the editor's marks.
std::vector<std::pair<int, QString>> marks(const QPlainTextEdit* editor)
{
    std::vector<std::pair<int, QString>> out;
    for (const QTextEdit::ExtraSelection& s : editor->extraSelections()) {
        // A failure here is reported in the calling test and does not stop it.
        EXPECT_TRUE(s.format.property(QTextFormat::FullWidthSelection).toBool());
        out.emplace_back(s.cursor.blockNumber(), s.format.background().color().name());
    }
    return out;
}

TEST(RoutineEditorDialog, FixtureRoutineGivesItsRowsInKindOrder)
{
    // The blanks around Spd are deliberate: the cell shows the stored text as it is, and only
    // _current_var_bindings() trims it.
    RoutineEditorFixture f(fixture_record(Dict{{"Start", "PB_Start"}, {"Motor.Speed", " Spd "}}));
    EXPECT_EQ(f.window->windowTitle(), "Logic Routine — Fill");
    // Arrays and structures get one row per leaf: Levels yields three and Motor two. Later tests
    // rely on these positions, such as row 0 for Start and row 4 for Done.
    EXPECT_EQ(f.column(0), (QStringList{"Start", "Levels[1]", "Levels[2]", "Levels[3]", "Done", "Motor.Run",
                                        "Motor.Speed", "Stamp"}));
    EXPECT_EQ(f.column(1), (QStringList{"BOOL", "REAL", "REAL", "REAL", "BOOL", "BOOL", "INT", "DATE_TIME"}));
    EXPECT_EQ(f.column(2), (QStringList{"PB_Start", "", "", "", "", "", " Spd ", ""}));
    // The opening validation is silent: no "Not validated yet.", no success text.
    EXPECT_EQ(f.window->status_label()->text(), "");
    // Cells without a tag are left out instead of being stored as empty strings.
    EXPECT_EQ(js(f.window->_current_var_bindings()), js(Dict{{"Start", "PB_Start"}, {"Motor.Speed", "Spd"}}));
    // The flags lack ItemIsEditable, so a tag cannot be typed into a cell; the tests replace the
    // item instead.
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(f.window->table()->item(r, 2)->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

    // The kinds' order does not depend on where the blocks stand.
    f.set_source("VAR_IN_OUT\n io : INT;\nEND_VAR\nVAR_OUTPUT\n o : INT;\nEND_VAR\nVAR_INPUT\n i : INT;\nEND_VAR\n");
    ASSERT_TRUE(f.window->_validate());
    // The source declares io, o and i in that order, and the rows still come as input, output,
    // in-out.
    EXPECT_EQ(f.column(0), (QStringList{"i", "o", "io"}));
    EXPECT_EQ(f.window->status_label()->text(), "OK — no syntax errors.");
    EXPECT_EQ(f.window->status_label()->styleSheet(), "color:#1a8a4a; font-weight:bold;");
}

TEST(RoutineEditorDialog, BindingsCarryOverValidations)
{
    RoutineEditorFixture f(fixture_record(Dict{{"Start", "PB_Start"}}));
    // A tag shown in the table overrides the stored binding; an empty cell
    // leaves the stored one in force; the next validation strips blanks.
    f.window->table()->setItem(0, 2, new QTableWidgetItem("PB_Start2"));
    // Row 4 is Done, which has no stored binding, so this tag exists only in the table.
    f.window->table()->setItem(4, 2, new QTableWidgetItem("  DoneTag  "));
    ASSERT_TRUE(f.window->_validate(false));
    EXPECT_EQ(f.cell(0, 2), "PB_Start2");
    EXPECT_EQ(f.cell(4, 2), "DoneTag");
    f.window->table()->setItem(0, 2, new QTableWidgetItem(""));
    ASSERT_TRUE(f.window->_validate(false));
    // The stored PB_Start returns, not PB_Start2: the earlier override lived only in the cell that
    // was just emptied.
    EXPECT_EQ(f.cell(0, 2), "PB_Start");

    // A declaration removed and restored: the stored binding comes back, one
    // made only in the window does not.
    const QString without = QString(kFixtureSource).remove("  Start : BOOL;\n").remove("  Done : BOOL;\n");
    // Validation rebuilds the rows from the declarations, so the Start and Done rows go, and
    // DoneTag goes with them.
    f.set_source(without);
    ASSERT_TRUE(f.window->_validate(false));
    EXPECT_FALSE(f.column(0).contains("Start"));
    f.set_source(kFixtureSource);
    ASSERT_TRUE(f.window->_validate(false));
    // Start finds its tag in the stored record again, while nothing remembers DoneTag.
    EXPECT_EQ(f.cell(0, 2), "PB_Start");
    EXPECT_EQ(f.cell(4, 2), "");

    // Two rows of one path: the later bound row wins, at the first position.
    f.set_source("VAR_INPUT\n a : BOOL;\n b : BOOL;\n a : BOOL;\nEND_VAR\n");
    ASSERT_TRUE(f.window->_validate(false));
    {
        f.window->table()->setItem(0, 2, new QTableWidgetItem("first"));
        f.window->table()->setItem(2, 2, new QTableWidgetItem("last"));
        f.window->table()->setItem(1, 2, new QTableWidgetItem("mid"));
        // Rows are read from top to bottom whatever order the cells were filled in: a becomes
        // "first", b "mid", then a is overwritten with "last" and keeps its first place among the
        // keys.
        EXPECT_EQ(js(f.window->_current_var_bindings()), js(Dict{{"a", "last"}, {"b", "mid"}}));
    }
}

TEST(RoutineEditorDialog, FailedValidationKeepsTheTableAndMarksTheLine)
{
    RoutineEditorFixture f(fixture_record(Dict{{"Start", "PB"}}));
    // A binding that is not stored anywhere, to show that a failed validation does not rebuild the
    // table.
    f.window->table()->setItem(1, 2, new QTableWidgetItem("L1"));
    f.set_source("VAR_INPUT\n  x : BOOL;\n  y : ;\nEND_VAR\n");
    EXPECT_FALSE(f.window->_validate());
    EXPECT_TRUE(f.window->status_label()->text().startsWith("Syntax error at line 3, column "))
        << f.window->status_label()->text().toStdString();
    EXPECT_EQ(f.window->status_label()->styleSheet(), "color:#cc2222; font-weight:bold;");
    EXPECT_EQ(marks(f.window->editor()), (std::vector<std::pair<int, QString>>{{2, "#ffd2d2"}}));
    EXPECT_EQ(f.window->table()->rowCount(), 8);
    EXPECT_EQ(f.cell(0, 2), "PB");
    EXPECT_EQ(f.cell(1, 2), "L1");

    // Marks: line 0 is the first line; a line past the end leaves the old mark.
    widgets::_highlight_found_line(f.window->editor(), -5);
    // A line below the first is moved up to the first. The new mark replaces the red one, and its
    // colour tells a found line from an error.
    EXPECT_EQ(marks(f.window->editor()), (std::vector<std::pair<int, QString>>{{0, "#fff2b2"}}));
    widgets::_highlight_error_line(f.window->editor(), 99);
    EXPECT_EQ(marks(f.window->editor()), (std::vector<std::pair<int, QString>>{{0, "#fff2b2"}}));
    f.set_source(kFixtureSource);
    EXPECT_TRUE(f.window->_validate());
    // A passing validation clears every mark, including the yellow one set by the search.
    EXPECT_TRUE(marks(f.window->editor()).empty());
}

TEST(RoutineEditorDialog, OpensBrokenWithTheErrorAndAnEmptyTable)
{
    // The opening validation is silent only about success; an error is shown at once. No earlier
    // rows exist that could be kept, so the table is empty.
    RoutineEditorFixture f(Dict{{"name", "B"}, {"source", "VAR_INPUT\n x : ;\nEND_VAR\n"}});
    EXPECT_TRUE(f.window->status_label()->text().startsWith("Syntax error at line 2"));
    EXPECT_EQ(f.window->table()->rowCount(), 0);
    EXPECT_EQ(marks(f.window->editor()).size(), 1u);
}

TEST(RoutineEditorDialog, SaveWritesTheFiveKeysInOrder)
{
    // The record has no name, is_main or enabled, to show the defaults, and a "generator" key that
    // the editor does not know and must leave alone.
    Dict record{{"routine_id", 3}, {"generator", "kept"}, {"source", "VAR_INPUT\n Start : BOOL;\n Stop : BOOL;\nEND_VAR\n"}};
    RoutineEditorFixture f(record);
    EXPECT_EQ(f.window->windowTitle(), "Logic Routine — ");
    EXPECT_TRUE(f.window->enabled_check()->isChecked());
    EXPECT_FALSE(f.window->main_check()->isChecked());
    f.window->table()->setItem(0, 2, new QTableWidgetItem(" PB1 "));
    f.window->main_check()->setChecked(true);
    f.window->_save_and_close();
    EXPECT_EQ(f.window->result(), QDialog::Accepted);
    // Keys already present keep their place, so source stays third, and the missing ones follow in
    // the order in which they are written.
    EXPECT_EQ(record.keys(), (QStringList{"routine_id", "generator", "source", "name", "is_main", "enabled",
                                          "var_bindings"}));
    // Neither the field nor the record gives a name, so the save falls back to a fixed one.
    EXPECT_EQ(str(record, u"name"), "Routine");
    EXPECT_TRUE(flag(record, u"is_main"));
    // The tag is trimmed on saving, and Stop, which has no tag, gets no entry.
    EXPECT_EQ(js(dict_of(record, u"var_bindings")), js(Dict{{"Start", "PB1"}}));

    // A blank name keeps the stored one; blanks around a name go.
    Dict mixer{{"name", "Mixer"}, {"source", ""}};
    RoutineEditorFixture m(mixer);
    m.window->name_edit()->setText("   ");
    m.window->_save_and_close();
    EXPECT_EQ(str(mixer, u"name"), "Mixer");
    Dict pump{{"name", "P"}, {"source", ""}};
    RoutineEditorFixture p(pump);
    p.window->name_edit()->setText("  Pump1  ");
    p.window->_save_and_close();
    EXPECT_EQ(str(pump, u"name"), "Pump1");
    // The title is set at opening and does not follow the name that was saved.
    EXPECT_EQ(p.window->windowTitle(), "Logic Routine — P");
}

TEST(RoutineEditorDialog, SystemRoutinesKeepNameAndMain)
{
    for (const auto& [role, label] : {std::pair{"startup", "Runs once at runtime launch"},
                                      std::pair{"shutdown", "Runs once at runtime exit"}}) {
        // The name is STARTUP for both roles, so the label can only come from system_role.
        Dict record{{"name", "STARTUP"}, {"is_main", false}, {"system_role", role}, {"source", "x := 1;\n"}};
        RoutineEditorFixture f(record);
        ASSERT_TRUE(f.window->role_label());
        EXPECT_EQ(f.window->role_label()->text(), label);
        EXPECT_EQ(f.window->role_label()->styleSheet(), "color:#2563ab; font-weight:bold;");
        EXPECT_TRUE(f.window->name_edit()->isReadOnly());
        EXPECT_TRUE(f.window->main_check()->isHidden());
        // Code can still change a read-only field and a hidden check box, so these calls test that
        // the save itself ignores both.
        f.window->name_edit()->setText("Other");
        f.window->main_check()->setChecked(true);
        f.window->enabled_check()->setChecked(false);
        f.window->_save_and_close();
        EXPECT_EQ(record.keys(), (QStringList{"name", "is_main", "system_role", "source", "enabled", "var_bindings"}));
        EXPECT_EQ(str(record, u"name"), "STARTUP");
        EXPECT_FALSE(flag(record, u"is_main"));
        // Enabled remains the user's choice. The default is true here, so a missing key would fail
        // the check.
        EXPECT_FALSE(flag(record, u"enabled", true));
    }
}

TEST(RoutineEditorDialog, SaveAnywayOnASyntaxError)
{
    Dict record = fixture_record(Dict{{"Start", "PB"}});
    RoutineEditorFixture f(record);
    const QString broken = kFixtureSource + "IF THEN\n";
    f.set_source(broken);
    f.prompter.answer(QMessageBox::No);
    f.window->_save_and_close();
    ASSERT_EQ(f.prompter.calls().size(), 1u);
    EXPECT_EQ(f.prompter.calls()[0].title, "Syntax Error");
    EXPECT_TRUE(f.prompter.calls()[0].text.startsWith("line 17, column "));
    EXPECT_TRUE(f.prompter.calls()[0].text.endsWith(
        "\n\nSave anyway? (the routine will be skipped at Run mode until fixed)"));
    EXPECT_EQ(f.window->result(), QDialog::Rejected);
    // After No the record is untouched and the window keeps the broken text, so the same window
    // can be saved again below.
    EXPECT_EQ(str(record, u"source"), kFixtureSource);
    // The check made by a save speaks through the question only; the label is left to Validate.
    EXPECT_EQ(f.window->status_label()->text(), "");

    f.prompter.answer(QMessageBox::Yes);
    f.window->_save_and_close();
    EXPECT_EQ(f.window->result(), QDialog::Accepted);
    EXPECT_EQ(str(record, u"source"), broken);
    // The broken text yields no new rows, so the binding comes from the table filled at opening.
    EXPECT_EQ(js(dict_of(record, u"var_bindings")), js(Dict{{"Start", "PB"}}));
}

// Mends: the save's bindings follow the saved declarations, and stored
// bindings are not erased by a window in which no validation succeeded.
TEST(RoutineEditorDialog, SavedBindingsFollowTheDeclarations)
{
    {
        // Renamed without Validate: the binding under the old path goes.
        Dict record = fixture_record(Dict{{"Start", "PB"}, {"Done", "D"}});
        RoutineEditorFixture f(record);
        // Both the declaration and its use are renamed, so the source still parses and the save
        // asks nothing.
        f.set_source(QString(kFixtureSource).replace("Start : BOOL", "Begin : BOOL").replace("Done := Start", "Done := Begin"));
        f.window->_save_and_close();
        // PB is dropped with the path Start and is not moved to Begin; Done is still declared and
        // keeps its tag.
        EXPECT_EQ(js(dict_of(record, u"var_bindings")), js(Dict{{"Done", "D"}}));
    }
    {
        // Opened broken, fixed, saved without Validate: the stored bindings stay.
        const QString broken = kFixtureSource + "IF THEN\n";
        Dict record{{"name", "R"}, {"source", broken}, {"var_bindings", Dict{{"Start", "PB"}, {"Motor.Run", "MR"}}}};
        RoutineEditorFixture f(record);
        // With no rows, the table cannot supply any bindings, so saving from the table alone would
        // erase the stored ones.
        EXPECT_EQ(f.window->table()->rowCount(), 0);
        f.set_source(kFixtureSource);
        // The save parses the fixed text itself and keeps the stored bindings whose paths are
        // declared in it.
        f.window->_save_and_close();
        EXPECT_EQ(js(dict_of(record, u"var_bindings")), js(Dict{{"Start", "PB"}, {"Motor.Run", "MR"}}));
    }
    {
        // Save anyway on a broken source: stored bindings the table does not cover stay.
        Dict record = fixture_record(Dict{{"Start", "PB"}, {"Gone", "G"}});
        RoutineEditorFixture f(record);
        f.window->table()->setItem(4, 2, new QTableWidgetItem("D"));
        f.set_source(kFixtureSource + "IF THEN\n");
        f.prompter.answer(QMessageBox::Yes);
        f.window->_save_and_close();
        // A broken text has no declarations to check against, so even Gone, which the fixture
        // never declares, is kept. Stored bindings without a row come first, then the rows in
        // table order.
        EXPECT_EQ(js(dict_of(record, u"var_bindings")), js(Dict{{"Gone", "G"}, {"Start", "PB"}, {"Done", "D"}}));
    }
}

TEST(RoutineEditorDialog, SelfContainingTypeEndsTheExpansion)
{
    // Loop has a member of its own type, which would expand without end, and the text of Bad
    // breaks off after STRUCT.
    List udts{Dict{{"name", "Loop"}, {"source", "TYPE Loop : STRUCT Flag : BOOL; Next : Loop; END_STRUCT END_TYPE"}},
              Dict{{"name", "Bad"}, {"source", "TYPE Bad : STRUCT"}}};
    RoutineEditorFixture f(Dict{{"source", "VAR_INPUT\n L : Loop;\n B : Bad;\n Axes : ARRAY[0..1] OF Loop;\n"
                                           " E : ARRAY[3..1] OF BOOL;\nEND_VAR\n"}},
                           {}, udts);
    // Expansion stops where Loop meets itself, so each instance gives just its Flag. B gives no
    // row because its type does not parse, and E gives none because its range 3..1 is empty.
    EXPECT_EQ(f.column(0), (QStringList{"L.Flag", "Axes[0].Flag", "Axes[1].Flag"}));
}

TEST(RoutineEditorDialog, GotoLineMovesAndMarks)
{
    RoutineEditorFixture f(fixture_record());
    f.window->goto_line(3);
    EXPECT_EQ(f.window->editor()->textCursor().blockNumber(), 2);
    EXPECT_EQ(f.window->editor()->textCursor().positionInBlock(), 0);
    EXPECT_EQ(marks(f.window->editor()), (std::vector<std::pair<int, QString>>{{2, "#fff2b2"}}));
    f.window->goto_line(0);
    EXPECT_EQ(f.window->editor()->textCursor().blockNumber(), 0);
    f.window->goto_line(500);
    EXPECT_EQ(f.window->editor()->textCursor().blockNumber(), 0);
    EXPECT_EQ(marks(f.window->editor()), (std::vector<std::pair<int, QString>>{{0, "#fff2b2"}}));
}

TEST(RoutineEditorDialog, ButtonsAndTooltips)
{
    RoutineEditorFixture plain(fixture_record());
    EXPECT_TRUE(plain.window->auto_fill_button()->toolTip().endsWith("different-looking name."));
    // The AI button needs a panel service, and none is given here.
    EXPECT_FALSE(plain.window->ai_button()->isEnabled());
    RoutineEditorServices services;
    services.device_name = "Pump1";
    RoutineEditorFixture dev(fixture_record(), services);
    EXPECT_TRUE(dev.window->auto_fill_button()->toolTip().endsWith(
        "different-looking name. New tags are created under device \"Pump1\"."));
}

TEST(RoutineEditorDialog, AiHooks)
{
    RoutineEditorServices services;
    services.tags = test::tags_named({"LevelTag", "Other"});
    RoutineEditorFixture f(Dict{{"source", "VAR_INPUT\n Tank1 : MotorT;\nEND_VAR\n"}}, services,
                           List{Dict{{"name", "MotorT"}, {"source", "TYPE MotorT : STRUCT Level : REAL; END_STRUCT END_TYPE"}}});
    const QString before = f.window->editor()->toPlainText();
    const QString next = "VAR_INPUT\n Tank1 : MotorT;\n Extra : BOOL;\nEND_VAR\n";
    // The hook returns whether the source was accepted and the text that is passed on to the
    // model.
    EXPECT_EQ(f.window->_apply_ai_source(next), std::make_pair(true, QStringLiteral("OK — no syntax errors.")));
    EXPECT_EQ(f.window->editor()->toPlainText(), next);
    EXPECT_EQ(f.column(0), (QStringList{"Tank1.Level", "Extra"}));
    // One undo brings back the whole earlier text, so the new source must go in as a single
    // undoable edit; setPlainText would discard the undo history.
    QTest::keyClick(f.window->editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.window->editor()->toPlainText(), before);
    // Restores the new source for the steps that follow.
    f.window->editor()->redo();

    const auto bad = f.window->_apply_ai_source(next + "IF THEN\n");
    EXPECT_FALSE(bad.first);
    EXPECT_TRUE(bad.second.startsWith("Syntax error at line 5, column "));
    // The rows of the last good validation stay, and the binding calls below work on them.
    EXPECT_EQ(f.window->table()->rowCount(), 2);

    EXPECT_EQ(f.window->_bind_variable_from_ai("Tank1.Level", "LevelTag"),
              std::make_pair(true, QStringLiteral("Bound 'Tank1.Level' to tag 'LevelTag'.")));
    EXPECT_EQ(f.cell(0, 2), "LevelTag");
    // A second call for the same variable replaces the tag without complaint.
    EXPECT_EQ(f.window->_bind_variable_from_ai("Tank1.Level", "Other").first, true);
    EXPECT_EQ(f.cell(0, 2), "Other");
    // Paths are matched with case. The refusal lists the valid paths in row order, which gives the
    // model something to correct itself with.
    EXPECT_EQ(f.window->_bind_variable_from_ai("tank1.level", "LevelTag"),
              std::make_pair(false, QStringLiteral("'tank1.level' is not a bindable variable in the current routine. "
                                                   "Bindable variables: Tank1.Level, Extra")));
    EXPECT_EQ(f.window->_bind_variable_from_ai("Extra", "leveltag"),
              std::make_pair(false, QStringLiteral("'leveltag' is not a known project tag.")));
    // The tag name is compared with case too, and a refused call leaves the cell empty.
    EXPECT_EQ(f.cell(1, 2), "");

    RoutineEditorFixture empty(Dict{{"source", ""}});
    EXPECT_EQ(empty.window->_bind_variable_from_ai("X", "T").second,
              "'X' is not a bindable variable in the current routine. Bindable variables: (none)");
}

TEST(RoutineEditorDialog, CompletionOffersTheWindowsDeclarations)
{
    RoutineEditorFixture f(fixture_record());
    auto* editor = f.window->editor();
    f.window->show();
    editor->setFocus();
    // The popup is expected to become visible, so the window is shown first and the editor has the
    // focus.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, "Mot");
    QCompleter* c = editor->completer();
    ASSERT_TRUE(c->popup()->isVisible());
    QStringList rows;
    for (int i = 0; c->setCurrentRow(i); ++i)
        rows << c->currentCompletion();
    // The structure itself is offered as well as each member path, all taken from the text in the
    // window.
    EXPECT_EQ(rows, (QStringList{"Motor", "Motor.Run", "Motor.Speed"}));
    // Escape closes only the popup, not the window.
    QTest::keyClick(c->popup(), Qt::Key_Escape);
    EXPECT_FALSE(c->popup()->isVisible());
    EXPECT_TRUE(f.window->isVisible());
    // Without the popup, Escape in the editor cancels the window and writes nothing.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.window->result(), QDialog::Rejected);
    // The typed "Mot" was only in the editor, so the record still holds the source it was opened
    // with.
    EXPECT_EQ(str(f.routine, u"source"), kFixtureSource);
}

}  // namespace
}  // namespace hmi
