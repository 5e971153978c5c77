// The completing editor driven through real key presses.

#include "widgets/st/st_completing_editor.h"

#include "widgets/st/st_declarations.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

struct Editor {
    explicit Editor(const QString& text)
        : editor(text, [this] {
              ++calls;
              return _declared_var_names_with_members(editor.toPlainText());
          })
    {
        editor.resize(600, 400);
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        editor.moveCursor(QTextCursor::End);
    }
    QStringList popup_rows() const
    {
        QStringList out;
        QCompleter* c = editor.completer();
        for (int i = 0; c->setCurrentRow(i); ++i)
            out << c->currentCompletion();
        return out;
    }
    bool popup_open() const { return editor.completer()->popup()->isVisible(); }

    int calls = 0;
    STCompletingEditor editor;
};

// A new line, then the text: keyClicks takes no line break.
void type_line(QWidget& w, const char* text)
{
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClicks(&w, text);
}

const QString kDecls = QStringLiteral("VAR\n MotorSpeed : INT;\n Mode : INT;\n Speed_SP : REAL;\n Inst1 : TON;\nEND_VAR\n");

TEST(StCompletingEditor, PopupFollowsTheWord)
{
    Editor e(kDecls);
    QTest::keyClick(&e.editor, Qt::Key_M);
    EXPECT_FALSE(e.popup_open());
    EXPECT_EQ(e.calls, 0);
    QTest::keyClick(&e.editor, Qt::Key_O);
    ASSERT_TRUE(e.popup_open());
    EXPECT_EQ(e.popup_rows(), (QStringList{"MotorSpeed", "Mode"}));
    // As wide as its widest row and the scroll bar.
    QAbstractItemView* popup = e.editor.completer()->popup();
    EXPECT_EQ(popup->width(), popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    QTest::keyClick(&e.editor, Qt::Key_Backspace);
    EXPECT_FALSE(e.popup_open());

    type_line(e.editor, "speed");
    EXPECT_EQ(e.popup_rows(), (QStringList{"MotorSpeed", "Speed_SP"}));
    // A word equal to a candidate (any case) drops it; nothing else contains it.
    type_line(e.editor, "motorspeed");
    EXPECT_FALSE(e.popup_open());
    type_line(e.editor, "x := 3.5");
    EXPECT_FALSE(e.popup_open());
}

TEST(StCompletingEditor, MembersAndChoosingReplacesTheWordLeftOfTheCaret)
{
    Editor e(kDecls);
    QTest::keyClicks(&e.editor, "Inst1.");
    EXPECT_EQ(e.popup_rows(), (QStringList{"Inst1.ET", "Inst1.Q"}));
    QTest::keyClick(&e.editor, Qt::Key_E);
    ASSERT_EQ(e.popup_rows(), (QStringList{"Inst1.ET"}));
    QAbstractItemView* popup = e.editor.completer()->popup();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(e.editor.textCursor().block().text(), "Inst1.ET");
    EXPECT_FALSE(e.popup_open());

    // The caret inside a word: only the part left of it is replaced.
    type_line(e.editor, "MotorSpeed");
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(&e.editor, Qt::Key_Left);
    e.editor._insert_completion("MotorSpeed");
    EXPECT_EQ(e.editor.textCursor().block().text(), "MotorSpeedorSpeed");
    EXPECT_EQ(e.editor.textCursor().positionInBlock(), 10);
}

TEST(StCompletingEditor, KeysWhilePopupIsOpen)
{
    Editor e(kDecls);
    QTest::keyClicks(&e.editor, "Mo");
    ASSERT_TRUE(e.popup_open());
    const QString before = e.editor.toPlainText();
    // Enter with no highlighted row closes the popup and inserts no line break.
    QTest::keyClick(e.editor.completer()->popup(), Qt::Key_Return);
    EXPECT_FALSE(e.popup_open());
    EXPECT_EQ(e.editor.toPlainText(), before);

    QTest::keyClick(&e.editor, Qt::Key_Backspace);
    QTest::keyClick(&e.editor, Qt::Key_O);
    ASSERT_TRUE(e.popup_open());
    QTest::keyClick(e.editor.completer()->popup(), Qt::Key_Escape);
    EXPECT_FALSE(e.popup_open());
    EXPECT_EQ(e.editor.toPlainText(), before);
    // The editor ignores Escape and Return while the popup is open, so they
    // never reach its base handling there.
    QTest::keyClick(&e.editor, Qt::Key_Backspace);
    QTest::keyClick(&e.editor, Qt::Key_O);
    ASSERT_TRUE(e.popup_open());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
    QCoreApplication::sendEvent(&e.editor, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(e.editor.toPlainText(), before);
}

TEST(StCompletingEditor, WordBounds)
{
    struct Case {
        const char* line;
        int start;
    };
    for (const Case& c : {Case{"x := Inst1.Co", 5}, Case{"x := 12abc", 7}, Case{"x := 3.5", 8}, Case{"x := 12.", 8},
                          Case{"Inputs.Sensor_1", 0}, Case{"", 0}}) {
        STCompletingEditor editor(c.line, [] { return QStringList(); });
        editor.moveCursor(QTextCursor::End);
        const int len = int(QString(c.line).size());
        EXPECT_EQ(editor._current_word_bounds(), std::make_pair(c.start, len)) << c.line;
    }
}

}  // namespace
}  // namespace hmi::widgets
