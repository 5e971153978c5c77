/*
 * Opens the two list managers and the function block editor on lists built in code, drives them
 * through their underscore methods and widgets, and reads the outcome back from the records. A
 * RecordingPrompter takes the place of message boxes and nested dialogs: a test queues the answer
 * first, calls the method, then checks which title and text were asked. The data type tests also
 * pass in their own edit and rename callbacks, so no real text editor runs there. The function
 * block tests use the real editor, whose save, validation, highlighting, completion and palette
 * are checked on one sample block.
 */
#include "features/logic_editor/ui/function_block_dialogs.h"
#include "features/logic_editor/ui/logic_udt_manager_dialog.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "widgets/st/function_palette.h"
#include "widgets/st/st_colors.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_highlighter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace hmi;
using hmi::widgets::RecordingPrompter;

namespace {

// The name is the second word and occurs only once, so replacing "Motor" or "Spd" in this text
// yields exactly one type rename or one member rename.
const char MOTOR[] = "TYPE Motor : STRUCT\n  Spd : INT;\n  Run : BOOL;\nEND_STRUCT END_TYPE";

// The data type manager over a list with Motor and a type that uses it; the
// text editor is a stand-in that writes what the test types (or cancels).
class UdtManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The \n in the raw string reaches the JSON parser as an escape and becomes a line feed
        // there. MOTOR already holds real line feeds, so it is set after the parse instead of
        // being pasted into the JSON.
        udts_ = json_parse(QByteArray(R"([{"udt_id": 1, "name": "Motor", "source": ""},
            {"udt_id": 2, "name": "Line", "source": "TYPE Line : STRUCT\n  M : Motor;\nEND_STRUCT END_TYPE"}])"))
                    .as_list();
        udts_[0].as_dict().set(QStringLiteral("source"), Value(MOTOR));
    }
    std::unique_ptr<LogicUdtManagerDialog> manager()
    {
        // Reads typed_ at the time of the call, so a test sets typed_ first and then calls _edit()
        // or _add(). An empty typed_ means that the user cancels.
        auto edit = [this](const Dict& udt, QWidget*) {
            ++edits_;
            // Dict copies share their contents: the set() calls on this local copy are what the
            // manager sees in its own record, although udt comes in as const.
            Dict record = udt;
            if (typed_.isEmpty()) {
                // An open editor's validation writes the header's name.
                record.set(QStringLiteral("name"), Value("Changed"));
                return false;
            }
            record.set(QStringLiteral("source"), Value(typed_));
            // Takes the word between the first and second blank as the name: "TYPE Drive : STRUCT"
            // gives "Drive".
            record.set(QStringLiteral("name"), Value(typed_.section(u' ', 1, 1)));
            return true;
        };
        // Records what the manager hands on and returns the lines it should report. Like edit, it
        // captures the fixture, so a manager must not outlive the test.
        auto renamed = [this](const RenameMap& types, const MemberRenames& members) {
            calls_.push_back({types, members});
            return report_;
        };
        return std::make_unique<LogicUdtManagerDialog>(udts_, prompter_, nullptr, renamed, edit);
    }

    List udts_;
    RecordingPrompter prompter_;
    QString typed_;
    int edits_ = 0;
    // Lines the rename callback returns; the manager joins them with line feeds in its message.
    QStringList report_;
    // One entry per callback call: the type renames, then the member renames listed by type.
    std::vector<std::pair<RenameMap, MemberRenames>> calls_;
};

// A type rename is carried over unasked: into the other types, then to the
// callback, whose report is shown.
TEST_F(UdtManagerTest, TypeRenameIsCarriedOverUnasked)
{
    auto m = manager();
    m->table()->setCurrentCell(0, 0);
    // Only the header changes. Spd and Run stay as they are, which is why the member part of the
    // recorded call must be empty.
    typed_ = QString::fromLatin1(MOTOR).replace(QStringLiteral("Motor"), QStringLiteral("Drive"));
    report_ = QStringList{"routine \"Main\"", "tag \"M1\""};
    m->_edit();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].first, (RenameMap{{"Motor", "Drive"}}));
    EXPECT_TRUE(calls_[0].second.empty());
    // The second record held "M : Motor;" and was never opened, so the manager itself must have
    // rewritten its source.
    EXPECT_TRUE(str(udts_.at(1), u"source").contains(QStringLiteral("M : Drive;")));
    EXPECT_TRUE(m->renamed_any());
    ASSERT_EQ(prompter_.calls().size(), 1u);  // the report only: the rename was not asked
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("Renamed"));
    EXPECT_EQ(prompter_.calls()[0].text, QStringLiteral("routine \"Main\"\ntag \"M1\""));
}

// Member renames are asked about; No carries nothing over.
TEST_F(UdtManagerTest, MemberRenamesAreAskedAbout)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        // The edit callback writes the new source even when the answer is No. Without a fresh list
        // the second pass would start from Speed and find nothing renamed.
        SetUp();
        calls_.clear();
        // Drops the calls of the previous pass, so that calls()[0] is this pass's question. It has
        // to come before manager(), which is given this prompter.
        prompter_ = RecordingPrompter();
        auto m = manager();
        m->table()->setCurrentCell(0, 1);
        typed_ = QString::fromLatin1(MOTOR).replace(QStringLiteral("Spd"), QStringLiteral("Speed"));
        prompter_.answer(yes ? QMessageBox::Yes : QMessageBox::No);
        m->_edit();
        // Only the first call, the question, is looked at; the index needs at least one.
        ASSERT_GE(prompter_.calls().size(), 1u);
        EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("Rename Elements"));
        EXPECT_EQ(prompter_.calls()[0].text,
                  QString::fromUtf16(u"These elements look renamed:\n\n    Spd \u2192 Speed\n\nRename them "
                                     u"everywhere they are used (tags, screens, routines)?\nChoose No if they are "
                                     u"really new elements."));
        EXPECT_EQ(m->renamed_any(), yes);
        if (yes) {
            ASSERT_EQ(calls_.size(), 1u);
            // The type keeps its name, so the first map is empty and the change is listed under
            // "Motor" as Spd to Speed.
            EXPECT_TRUE(calls_[0].first.empty());
            ASSERT_EQ(calls_[0].second.size(), 1u);
            EXPECT_EQ(calls_[0].second[0].first, QStringLiteral("Motor"));
            EXPECT_EQ(calls_[0].second[0].second, (RenameMap{{"Spd", "Speed"}}));
        } else {
            EXPECT_TRUE(calls_.empty());
        }
    }
}

// Add keeps the template record only when its editor is accepted; a
// cancelled Edit gives the record its old name back.
TEST_F(UdtManagerTest, AddAndCancelledEdit)
{
    auto m = manager();
    // typed_ is still empty, so the edit callback cancels: the template must appear neither in the
    // list nor in the table.
    m->_add();
    EXPECT_EQ(udts_.size(), 2);
    EXPECT_EQ(m->table()->rowCount(), 2);
    typed_ = QStringLiteral("TYPE Type3 : STRUCT\n  Member1 : BOOL;\nEND_STRUCT END_TYPE");
    m->_add();
    ASSERT_EQ(udts_.size(), 3);
    // The first 36 characters end inside the "source" key, so this checks the id, the name and the
    // order of the keys. The id is 3 after 1 and 2, so the cancelled Add used up no number.
    EXPECT_EQ(json_dump(udts_.at(2), -1).left(36), QByteArray(R"({"udt_id": 3, "name": "Type3", "sour)"));

    // Makes the next edit a cancelled one, which still writes "Changed" into the shared record
    // before it returns false. The name check below therefore passes only if the manager puts
    // "Motor" back.
    typed_.clear();
    m->table()->setCurrentCell(0, 0);
    m->_edit();
    EXPECT_EQ(str(udts_.at(0), u"name"), QStringLiteral("Motor"));
    EXPECT_TRUE(calls_.empty());
    // Clearing the selection leaves the table's current cell where it is, so _edit() has to go by
    // the selected rows and not by the current one.
    m->table()->clearSelection();
    m->_edit();
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Select exactly one data type to edit."));
}

// Parses without error and declares one input, Open, and one output, Q. The tests rely on the name
// Valve in its header and on these two members.
const char VALVE[] = "FUNCTION_BLOCK Valve\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\n"
                     "END_VAR\nQ := Open;\nEND_FUNCTION_BLOCK";

// The function block editor: the name follows the header on save; a text
// that does not parse is saved only after "Save anyway?", keeping the name.
TEST(FunctionBlockEditor, SaveFollowsTheHeaderOrAsksAboutASyntaxError)
{
    RecordingPrompter prompter;
    List blocks = json_parse(QByteArray(R"([{"fb_id": 1, "name": "FB1", "source": "FUNCTION_BLOCK FB1\nVAR\nEND_VAR\nEND_FUNCTION_BLOCK"}])")).as_list();
    // The editor saves into this record, so the results are read from fb after the editor is gone.
    Dict fb = blocks.at(0).as_dict();
    {
        LogicFunctionBlockEditorDialog editor(fb, blocks, prompter);
        EXPECT_EQ(editor.windowTitle(), QString::fromUtf16(u"Function Block \u2014 FB1"));
        EXPECT_EQ(editor.status()->text(), QString());  // the opening check shows no success text
        editor.editor()->setPlainText(QString::fromLatin1(VALVE));
        // No answer is queued, because a text that parses is saved without a question.
        editor._save_and_close();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
    }
    EXPECT_EQ(str(Value(fb), u"name"), QStringLiteral("Valve"));
    EXPECT_EQ(str(Value(fb), u"source"), QString::fromLatin1(VALVE));

    // The body is empty, as in the FB1 text above, and the declaration is well formed; what the
    // parser refuses here is the VAR_IN_OUT section.
    const QString broken = QStringLiteral("FUNCTION_BLOCK Bad\nVAR_IN_OUT\n  x : INT;\nEND_VAR\nEND_FUNCTION_BLOCK");
    // The No pass has to come first: it expects VALVE still in the record, and the Yes pass
    // overwrites that with the broken text.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        LogicFunctionBlockEditorDialog editor(fb, blocks, prompter);
        editor.editor()->setPlainText(broken);
        EXPECT_FALSE(editor._validate());
        EXPECT_TRUE(editor.status()->text().startsWith(QStringLiteral("Syntax error at line ")));
        EXPECT_EQ(editor.editor()->extraSelections().size(), 1);
        prompter.answer(yes ? QMessageBox::Yes : QMessageBox::No);
        editor._save_and_close();
        EXPECT_EQ(prompter.calls().back().title, QStringLiteral("Syntax Error"));
        EXPECT_TRUE(prompter.calls().back().text.endsWith(QStringLiteral("\n\nSave anyway?")));
        // A QDialog's result is Rejected from the start, so for No this shows only that the save
        // did not accept; the source check below shows that nothing was written.
        EXPECT_EQ(editor.result(), yes ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(str(Value(fb), u"source"), yes ? broken : QString::fromLatin1(VALVE));
        // The broken header says "Bad", but a name is taken only from a text that parses, so Valve
        // stays after both answers.
        EXPECT_EQ(str(Value(fb), u"name"), QStringLiteral("Valve"));
    }
}

// The editor reads the project's blocks: the highlighter colours instances
// of a project block, completion offers their members, and the palette ends
// with the project group (with Help above it).
TEST(FunctionBlockEditor, HighlightingAndCompletionKnowTheProjectBlocks)
{
    RecordingPrompter prompter;
    List blocks{Value(Dict{{QStringLiteral("fb_id"), Value(1)}, {QStringLiteral("name"), QStringLiteral("Valve")},
                           {QStringLiteral("source"), QString::fromLatin1(VALVE)}}),
                Value(Dict{{QStringLiteral("fb_id"), Value(2)}, {QStringLiteral("name"), QStringLiteral("Line")},
                           {QStringLiteral("source"),
                            QStringLiteral("FUNCTION_BLOCK Line\nVAR\n  V1 : Valve;\n  T1 : TON;\nEND_VAR\n"
                                           "END_FUNCTION_BLOCK")}})};
    Dict fb = blocks.at(1).as_dict();
    LogicFunctionBlockEditorDialog editor(fb, blocks, prompter);
    ASSERT_NE(editor.highlighter(), nullptr);
    EXPECT_EQ(editor.highlighter()->document(), editor.editor()->document());
    // V1 is an instance of the project's Valve and T1 of the built-in TON; both kinds must be
    // known.
    EXPECT_EQ(editor.highlighter()->current_fb_instance_names(),
              (QSet<QString>{QStringLiteral("V1"), QStringLiteral("T1")}));

    editor.show();
    editor.editor()->setFocus();
    editor.editor()->moveCursor(QTextCursor::End);
    // Without the line feed the typed letters would run on from END_FUNCTION_BLOCK and form one
    // long word instead of "V1".
    editor.editor()->insertPlainText(QStringLiteral("\n"));  // the text has no final line feed
    // Sent as key presses, since the popup is expected as a reaction to typing.
    QTest::keyClicks(editor.editor(), "V1");
    QCompleter* c = editor.editor()->completer();
    ASSERT_TRUE(c->popup()->isVisible());
    QStringList rows;
    // setCurrentRow returns false past the last completion, which ends the loop.
    for (int i = 0; c->setCurrentRow(i); ++i)
        rows << c->currentCompletion();
    // The members of the project block: its outputs, then its inputs.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("V1.Q"), QStringLiteral("V1.Open")}));

    widgets::FunctionPaletteList* palette = editor.palette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->width(), 260);
    const QList<QListWidgetItem*> project =
        palette->findItems(QStringLiteral("PROJECT FUNCTION BLOCKS"), Qt::MatchExactly);
    ASSERT_EQ(project.size(), 1);
    // Entries are indented by two blanks under their group's header, so the row after the header
    // is the first project block.
    EXPECT_TRUE(palette->item(palette->row(project.front()) + 1)->text().startsWith(QStringLiteral("  Valve(")));
    bool help = false;
    for (const QPushButton* b : editor.findChildren<QPushButton*>())
        help = help || (b->text() == QStringLiteral("Help")
                        && b->toolTip() == QStringLiteral("Open the searchable ST Instruction Help reference."));
    EXPECT_TRUE(help);
}

// A double-click on a palette entry inserts its text at the cursor.
TEST(FunctionBlockEditor, PaletteDoubleClickInserts)
{
    RecordingPrompter prompter;
    List blocks;
    Dict fb{{QStringLiteral("fb_id"), Value(1)}, {QStringLiteral("name"), QStringLiteral("FB1")},
            {QStringLiteral("source"), QString()}};
    LogicFunctionBlockEditorDialog editor(fb, blocks, prompter);
    // The opening bracket keeps out longer names that merely begin with TON.
    const QList<QListWidgetItem*> found = editor.palette()->findItems(QStringLiteral("  TON("), Qt::MatchStartsWith);
    ASSERT_EQ(found.size(), 1);
    // The text to insert is the first string in the item's user data. value(0) yields an empty
    // string when there is none, which the next check catches.
    const QString insert = found.front()->data(Qt::UserRole).toStringList().value(0);
    ASSERT_FALSE(insert.isEmpty());
    // The signal is emitted directly, so the window need not be shown. The source was empty, so
    // the editor must now hold the inserted text and nothing else.
    emit editor.palette()->itemDoubleClicked(found.front());
    EXPECT_EQ(editor.editor()->toPlainText(), insert);
    // A header row inserts nothing.
    emit editor.palette()->itemDoubleClicked(editor.palette()->item(0));
    EXPECT_EQ(editor.editor()->toPlainText(), insert);
}

// A failed Validate marks the error's line, a passing one clears the mark.
TEST(FunctionBlockEditor, ValidateMarksTheErrorLine)
{
    RecordingPrompter prompter;
    List blocks;
    Dict fb{{QStringLiteral("fb_id"), Value(1)}, {QStringLiteral("name"), QStringLiteral("FB1")},
            {QStringLiteral("source"), QString::fromLatin1(VALVE)}};
    LogicFunctionBlockEditorDialog editor(fb, blocks, prompter);
    EXPECT_TRUE(editor.editor()->extraSelections().isEmpty());
    // The assignment without a value stands on the fifth line.
    editor.editor()->setPlainText(QStringLiteral("FUNCTION_BLOCK Bad\nVAR\n  x : INT;\nEND_VAR\nx := ;\n"
                                                 "END_FUNCTION_BLOCK"));
    EXPECT_FALSE(editor._validate());
    EXPECT_TRUE(editor.status()->text().startsWith(QStringLiteral("Syntax error at line 5, column ")));
    const QList<QTextEdit::ExtraSelection> marks = editor.editor()->extraSelections();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.front().cursor.block().blockNumber(), 4);
    EXPECT_EQ(marks.front().format.background().color(), QColor(widgets::st::C_ERROR_LINE_BG));
    editor.editor()->setPlainText(QString::fromLatin1(VALVE));
    EXPECT_TRUE(editor._validate());
    EXPECT_TRUE(editor.editor()->extraSelections().isEmpty());
    // A validation that is asked for reports success, while the one at opening leaves the label
    // empty.
    EXPECT_EQ(editor.status()->text(), QString::fromUtf16(u"OK \u2014 no syntax errors."));
}

// Both managers build the same list window with their own title and add
// button; Close accepts.
TEST(LogicManagers, ListWindowTextsAndClose)
{
    RecordingPrompter prompter;
    List blocks;
    List udts;
    LogicFunctionBlockManagerDialog fb_manager(blocks, prompter);
    LogicUdtManagerDialog udt_manager(udts, prompter);
    const struct {
        QDialog* dialog;
        QTableWidget* table;
        QString title;
        QString add;
    } cases[] = {{&fb_manager, fb_manager.table(), "Logic Function Blocks", "+ Add Function Block"},
                 {&udt_manager, udt_manager.table(), "Logic Data Types", "+ Add Type"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.dialog->windowTitle(), c.title);
        EXPECT_EQ(c.dialog->minimumSize(), QSize(420, 360));
        EXPECT_EQ(c.table->horizontalHeaderItem(0)->text(), QStringLiteral("ID"));
        EXPECT_EQ(c.table->horizontalHeaderItem(1)->text(), QStringLiteral("Name"));
        EXPECT_EQ(c.table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QStringList texts;
        QPushButton* close = nullptr;
        for (QPushButton* b : c.dialog->findChildren<QPushButton*>()) {
            texts << b->text();
            if (b->text() == QStringLiteral("Close"))
                close = b;
        }
        // findChildren lists the buttons in child order, so the comparison fixes their order as
        // well as their texts.
        EXPECT_EQ(texts, (QStringList{c.add, QString::fromUtf16(u"Edit\u2026"), QStringLiteral("Delete"),
                                      QStringLiteral("Close")}));
        ASSERT_NE(close, nullptr);
        close->click();
        EXPECT_EQ(c.dialog->result(), QDialog::Accepted);
    }
}

// The manager's Add keeps its block only when the editor is saved.
TEST(FunctionBlockManager, AddKeepsTheBlockOnlyWhenSaved)
{
    RecordingPrompter prompter;
    // The second record has no fb_id, to see how the table and the numbering deal with it.
    List blocks = json_parse(QByteArray(R"([{"fb_id": 1, "name": "FB1", "source": ""}, {"name": "x"}])")).as_list();
    LogicFunctionBlockManagerDialog manager(blocks, prompter);
    EXPECT_EQ(manager.table()->item(1, 0)->text(), QStringLiteral("2"));  // no id: the row number
    // The manager runs its editor through the prompter, so this answer ends the editor with
    // Rejected.
    prompter.answer(int(QDialog::Rejected));
    manager._add();
    EXPECT_EQ(blocks.size(), 2);
    // An action gets the dialog itself and returns its result. Here it saves the untouched
    // template, which parses, so no question comes in between.
    prompter.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        qobject_cast<LogicFunctionBlockEditorDialog*>(d)->_save_and_close();
        return d->result();
    }));
    manager._add();
    ASSERT_EQ(blocks.size(), 3);
    // There were two rows, yet the new block is FB2 and not FB3: the row without an id takes up no
    // number.
    EXPECT_EQ(str(blocks.at(2), u"name"), QStringLiteral("FB2"));
    EXPECT_EQ(manager.table()->rowCount(), 3);
    manager._edit();
    EXPECT_EQ(prompter.calls().back().text, QStringLiteral("Select exactly one Function Block to edit."));
    // Delete needs a selected row and a Yes; it then takes the list from three blocks back to two.
    manager.table()->setCurrentCell(0, 1);
    prompter.answer(QMessageBox::Yes);
    manager._delete();
    EXPECT_EQ(blocks.size(), 2);
}

}  // namespace
