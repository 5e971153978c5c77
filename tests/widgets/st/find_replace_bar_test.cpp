// The find-and-replace bar in a host dialog, driven through its fields and keys.

#include "widgets/st/find_replace_bar.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

// A dialog laid out as the bar expects to find it: the bar is installed into the layout first,
// then the editor and an OK button are added. The layout makes the dialog the parent of editor and
// button, so they are deleted with it and the raw pointers stay valid as long as the Host.
struct Host {
    Host()
    {
        auto* vl = new QVBoxLayout(&dialog);
        editor = new QPlainTextEdit;
        bar = new FindReplaceBar(editor);
        bar->install(&dialog, vl);
        vl->addWidget(editor);
        auto* ok = new QPushButton("OK", &dialog);
        // As the default button, OK would accept and close the dialog on any Return the bar let
        // through. The tests rely on this when they check that the dialog is still visible or its
        // result still 0.
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        vl->addWidget(ok);
        dialog.show();
        dialog.activateWindow();
    }
    void set_text(const QString& text)
    {
        // Setting the whole text also empties the undo history, so a later isUndoAvailable reports
        // only what the bar did.
        editor->setPlainText(text);
        editor->moveCursor(QTextCursor::Start);
    }
    QString selected() const { return editor->textCursor().selectedText(); }
    int sel_start() const { return editor->textCursor().selectionStart(); }

    QDialog dialog;
    QPlainTextEdit* editor;
    FindReplaceBar* bar;
};

// The matches start at 0, 4 and 8, so the selection start alone tells which one was found and
// whether the search wrapped.
TEST(FindReplaceBar, FindWrapsAndReportsNoMatches)
{
    Host h;
    h.set_text("abc ABC abc");
    h.bar->show_find(false);
    h.bar->find_edit()->setText("abc");
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Return);
    EXPECT_EQ(h.sel_start(), 0);
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Return);
    EXPECT_EQ(h.sel_start(), 4);  // case-insensitive: ABC
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Return);
    // The first of these two Returns goes to 8; this one finds nothing further on and starts again
    // at the top.
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Return);
    EXPECT_EQ(h.sel_start(), 0);  // wrapped
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(h.sel_start(), 8);  // backward, wrapped
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(h.sel_start(), 0);  // Ctrl is ignored: forward

    h.bar->match_case()->setChecked(true);
    h.bar->find_edit()->setText("ABC");
    EXPECT_TRUE(h.bar->_do_find());
    EXPECT_EQ(h.sel_start(), 4);
    // The search continues behind the current match, finds nothing up to the end, wraps and comes
    // back to the same place. That counts as found, so the status stays empty.
    EXPECT_TRUE(h.bar->_do_find());
    EXPECT_EQ(h.sel_start(), 4);  // the only match, found again
    EXPECT_EQ(h.bar->status_label()->text(), "");

    h.bar->find_edit()->setText("zzz");
    EXPECT_FALSE(h.bar->_do_find());
    EXPECT_EQ(h.bar->status_label()->text(), "No matches");
    EXPECT_EQ(h.bar->status_label()->styleSheet(), "color:#cc2222;");
    // A failed search leaves the previous match selected.
    EXPECT_EQ(h.sel_start(), 4);
    EXPECT_TRUE(h.dialog.isVisible());
}

TEST(FindReplaceBar, EmptySearchDoesNothing)
{
    Host h;
    h.set_text("aaa");
    // The status text is a marker: an empty search must return before it touches the status, the
    // text or the undo history.
    h.bar->_set_status("kept", true);
    h.bar->replace_edit()->setText("b");
    h.bar->_do_find();
    h.bar->_do_find(true);
    h.bar->_do_replace();
    h.bar->_do_replace_all();
    EXPECT_EQ(h.editor->toPlainText(), "aaa");
    EXPECT_EQ(h.bar->status_label()->text(), "kept");
    EXPECT_FALSE(h.editor->document()->isUndoAvailable());
}

TEST(FindReplaceBar, ReplaceSteps)
{
    Host h;
    h.set_text("x abc y ABC");
    h.bar->find_edit()->setText("abc");
    h.bar->replace_edit()->setText("Q");
    // Nothing selected: only moves to the next match.
    h.bar->_do_replace();
    EXPECT_EQ(h.editor->toPlainText(), "x abc y ABC");
    EXPECT_EQ(h.selected(), "abc");
    // Now the selection matches the search text, so it is replaced and the next match is selected
    // in the same step.
    h.bar->_do_replace();
    EXPECT_EQ(h.editor->toPlainText(), "x Q y ABC");
    EXPECT_EQ(h.selected(), "ABC");
    // Return in the replace field replaces too (Shift ignored); the last match gone: "No matches".
    QTest::keyClick(h.bar->replace_edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(h.editor->toPlainText(), "x Q y Q");
    // After the replacement the bar searches on, wraps through "x Q y Q" and finds nothing left.
    EXPECT_EQ(h.bar->status_label()->text(), "No matches");
    EXPECT_EQ(h.dialog.result(), 0);  // the default button was not pressed
    EXPECT_TRUE(h.dialog.isVisible());

    h.set_text("ABC abc");
    h.bar->match_case()->setChecked(true);
    h.editor->moveCursor(QTextCursor::Start);
    h.editor->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    ASSERT_EQ(h.selected(), "ABC");
    // The selected "ABC" differs from "abc" once case matters, so it is not replaced; the call
    // only moves on to the real match.
    h.bar->_do_replace();
    EXPECT_EQ(h.editor->toPlainText(), "ABC abc");
    EXPECT_EQ(h.selected(), "abc");
}

// Each row runs one replace-all from the start of the text and then undoes it. Search and
// replacement are both literal text, so pattern characters and group references have no special
// meaning.
TEST(FindReplaceBar, ReplaceAllTable)
{
    struct Case {
        const char* text;
        const char* find;
        const char* replace;
        bool match_case;
        const char* result;
        const char* status;
    };
    // Matches do not overlap and are taken from the left: "aaaaa" holds "aa" at 0 and 2, and the
    // last "a" stays, giving "bba". Ignoring case pairs Ä with ä, but ß is not equal to SS, so
    // only the middle word of the "FÜSSE" row changes.
    const Case cases[] = {
        {"a.b axb", "a.b", "c", false, "c axb", "Replaced 1 occurrence(s)"},
        {"aaaaa", "aa", "b", false, "bba", "Replaced 2 occurrence(s)"},
        {"x y x", "x", "\\1$0", false, "\\1$0 y \\1$0", "Replaced 2 occurrence(s)"},
        {"Ab ab AB", "ab", "", false, "  ", "Replaced 3 occurrence(s)"},
        {"Ab ab AB", "ab", "-", true, "Ab - AB", "Replaced 1 occurrence(s)"},
        {"Füße FÜSSE füße", "FÜSSE", "x", false, "Füße x füße", "Replaced 1 occurrence(s)"},
        {"Ärger ärger", "ärger", "x", false, "x x", "Replaced 2 occurrence(s)"},
        {"(a+b)*", "(a+b)*", "c", false, "c", "Replaced 1 occurrence(s)"},
    };
    for (const Case& c : cases) {
        // A new host for each row keeps status, check box and undo history from leaking into the
        // next one.
        Host h;
        h.set_text(QString::fromUtf8(c.text));
        h.bar->find_edit()->setText(QString::fromUtf8(c.find));
        h.bar->replace_edit()->setText(QString::fromUtf8(c.replace));
        h.bar->match_case()->setChecked(c.match_case);
        h.bar->_do_replace_all();
        EXPECT_EQ(h.editor->toPlainText(), QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(h.bar->status_label()->text(), c.status) << c.text;
        // One undo step brings the whole text back.
        h.editor->undo();
        EXPECT_EQ(h.editor->toPlainText(), QString::fromUtf8(c.text)) << c.text;
        // Nothing may be left to undo after one step, which proves that all replacements were
        // grouped, even when there were three.
        EXPECT_FALSE(h.editor->document()->isUndoAvailable()) << c.text;
    }
    Host h;
    h.set_text("abc");
    h.bar->find_edit()->setText("zz");
    h.bar->_do_replace_all();
    EXPECT_EQ(h.bar->status_label()->text(), "No matches");
    // A replace-all without matches must not leave an empty undo step behind.
    EXPECT_FALSE(h.editor->document()->isUndoAvailable());
}

TEST(FindReplaceBar, ShortcutsEscapeAndSelection)
{
    Host h;
    h.set_text("first Motor.Speed x");
    // Shortcuts are delivered only in an active window, so the test cannot go on before the dialog
    // is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.dialog));
    h.editor->setFocus();
    QTextCursor c = h.editor->textCursor();
    c.setPosition(6);
    // Positions 6 to 17 cover the 11 characters of "Motor.Speed"; the dot does not keep the
    // selection from being taken as search text.
    c.setPosition(17, QTextCursor::KeepAnchor);
    h.editor->setTextCursor(c);
    QTest::keySequence(&h.dialog, QKeySequence("Ctrl+R"));
    EXPECT_TRUE(h.bar->isVisible());
    EXPECT_TRUE(h.bar->replace_row()->isVisible());
    EXPECT_EQ(h.bar->find_edit()->text(), "Motor.Speed");
    // The field's text is selected too, so typing at once replaces it.
    EXPECT_EQ(h.bar->find_edit()->selectedText(), "Motor.Speed");
    h.bar->replace_edit()->setText("kept");

    // A selection with a space keeps the field's text; Ctrl+F hides the replace row.
    c.setPosition(0);
    // Positions 0 to 11 cover "first Motor", which has a space and is therefore not taken over.
    c.setPosition(11, QTextCursor::KeepAnchor);
    h.editor->setTextCursor(c);
    QTest::keySequence(&h.dialog, QKeySequence("Ctrl+F"));
    EXPECT_FALSE(h.bar->replace_row()->isVisible());
    EXPECT_EQ(h.bar->find_edit()->text(), "Motor.Speed");
    EXPECT_EQ(h.bar->find_edit()->selectedText(), "Motor.Speed");
    h.bar->show_find(true);
    // Hiding the replace row did not clear its field.
    EXPECT_EQ(h.bar->replace_edit()->text(), "kept");

    // Escape would normally reject a QDialog. The bar has to consume the key, hide itself and
    // leave both the dialog and the editor's selection alone.
    QTest::keyClick(h.bar->replace_edit(), Qt::Key_Escape);
    EXPECT_FALSE(h.bar->isVisible());
    EXPECT_TRUE(h.dialog.isVisible());
    EXPECT_EQ(h.selected(), "first Motor");
    h.bar->show_find(false);
    QTest::keyClick(h.bar->find_edit(), Qt::Key_Escape);
    EXPECT_FALSE(h.bar->isVisible());
    EXPECT_TRUE(h.dialog.isVisible());
    // Closing the bar hands the focus back to the editor, so typing can go on there.
    EXPECT_TRUE(h.editor->hasFocus());
}

}  // namespace
}  // namespace hmi::widgets
