// Operator entry: the numeric display's keypad and the label's text keyboard
// (answered through the prompter as an operator would), and the label's
// caption editing in the designer.
#include "types_fixture.h"

#include "dialogs/touch/numeric_keypad.h"
#include "dialogs/touch/paste_cleaning_line_edit.h"
#include "dialogs/touch/text_keyboard.h"
#include "dialogs/touch/touch_answers.h"
#include "support/test_support.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/static_label.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace hmi::widgets::test {
namespace {

using Write = std::pair<QString, Value>;

bool press_key(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text)
{
    QKeyEvent ev(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &ev);
    return ev.isAccepted();
}

class Entry : public ::testing::Test {
protected:
    Entry() { ensure_widget_types(); }

    // Answers the next touch dialog by noting how it opened (title, entry
    // line) and cancelling.
    void note_and_cancel()
    {
        canvas.prompts.answer(RecordingPrompter::DialogAction([this](QDialog* d) {
            QString entry;
            if (auto* k = qobject_cast<NumericKeypadDialog*>(d))
                entry = k->display()->text();
            else if (auto* t = qobject_cast<TextKeyboardDialog*>(d))
                entry = t->display()->text();
            opened.push_back({d->windowTitle(), entry});
            return int(QDialog::Rejected);
        }));
    }
    template <class W>
    W* add_writable(const char* tag = "T")
    {
        auto* w = canvas.add(new W);
        w->tag_name = QString::fromLatin1(tag);
        w->write_enabled = true;
        QObject::connect(w, &W::write_tag, &canvas, [this](const QString& t, const Value& v) { writes.push_back({t, v}); });
        return w;
    }
    int dialogs() const { return int(canvas.prompts.calls().size()); }

    FakeCanvas canvas;
    std::vector<std::pair<QString, QString>> opened;
    std::vector<Write> writes;
};

// ------------------------------------------------------------ numeric entry

TEST_F(Entry, KeypadWritesTheNumberWithinMinMax)
{
    auto* nd = add_writable<NumericDisplay>();
    nd->set_edit_mode(false);
    EXPECT_EQ(nd->cursor().shape(), Qt::PointingHandCursor);
    struct Case {
        double lo, hi;
        const char* typed;
        std::optional<double> written;  // none: nothing written
    };
    const Case cases[] = {
        {0, 100, "150", 100.0},
        {0, 100, "-5", 0.0},
        {0, 100, "42.125", 42.125},  // not rounded to the display's decimals
        {50, 10, "30", 50.0},        // a reversed range always writes Min
        {50, 10, "-1e999", 50.0},
        {0, 100, "", std::nullopt},  // Enter on an empty entry
    };
    for (const Case& c : cases) {
        writes.clear();
        nd->tag_min = c.lo;
        nd->tag_max = c.hi;
        canvas.prompts.answer(keypad_enters(QString::fromLatin1(c.typed)));
        QTest::mouseClick(nd, Qt::LeftButton);
        if (c.written) {
            ASSERT_EQ(writes.size(), 1u) << c.typed;
            EXPECT_EQ(writes[0], Write(QStringLiteral("T"), Value(*c.written))) << c.typed;
        } else {
            EXPECT_TRUE(writes.empty()) << c.typed;
        }
    }
    // Cancel writes nothing; the shown value never changes by itself.
    writes.clear();
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    QTest::mouseClick(nd, Qt::LeftButton);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(nd->value_text(), QStringLiteral("0.00"));
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

TEST_F(Entry, KeypadOpensOnlyForAWritableDisplayInRunMode)
{
    auto* nd = add_writable<NumericDisplay>();
    nd->set_edit_mode(false);
    QTest::mouseClick(nd, Qt::RightButton);
    nd->write_enabled = false;
    QTest::mouseClick(nd, Qt::LeftButton);
    nd->write_enabled = true;
    nd->tag_name.clear();
    QTest::mouseClick(nd, Qt::LeftButton);
    nd->tag_name = QStringLiteral("T");
    nd->set_edit_mode(true);
    QTest::mouseClick(nd, Qt::LeftButton);
    EXPECT_EQ(dialogs(), 0);

    // A display that is not writable keeps the base's Run-mode cursor.
    nd->write_enabled = false;
    nd->set_edit_mode(false);
    EXPECT_EQ(nd->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Entry, KeypadKeysPasteCopyAndTitle)
{
    auto* nd = add_writable<NumericDisplay>();
    nd->set_edit_mode(false);
    nd->receive_tag(QStringLiteral("T"), 12.5);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        const char* opened;  // nullptr: nothing opens
    };
    const Case keys[] = {
        {Qt::Key_7, Qt::NoModifier, "7", "7"},     {Qt::Key_Minus, Qt::NoModifier, "-", "-"},
        {Qt::Key_E, Qt::NoModifier, "e", nullptr}, {Qt::Key_E, Qt::ShiftModifier, "E", nullptr},
        {Qt::Key_A, Qt::NoModifier, "a", nullptr}, {Qt::Key_7, Qt::ControlModifier, "7", nullptr},
        {Qt::Key_Return, Qt::NoModifier, "\r", ""}, {Qt::Key_Space, Qt::NoModifier, " ", ""},
        {Qt::Key_F2, Qt::NoModifier, "", ""},
    };
    for (const Case& k : keys) {
        opened.clear();
        if (k.opened)
            note_and_cancel();
        press_key(nd, k.key, k.mods, QString::fromLatin1(k.text));
        if (k.opened) {
            ASSERT_EQ(opened.size(), 1u) << k.text;
            EXPECT_EQ(opened[0].second, QString::fromLatin1(k.opened)) << k.text;
        } else {
            EXPECT_TRUE(opened.empty()) << k.text;
        }
    }
    EXPECT_EQ(canvas.prompts.pending_answers(), 0);

    // Paste: blanks, line breaks and thousands separators beside a point go.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const std::pair<const char*, const char*> pastes[] = {
        {" 1,234.5\r\n", "1234.5"}, {"1e-3", "1e-3"}, {"a", nullptr}, {"12,5", nullptr}, {"", ""}};
    for (const auto& [clip, entry] : pastes) {
        opened.clear();
        clipboard->setText(QString::fromLatin1(clip));
        if (entry)
            note_and_cancel();
        press_key(nd, Qt::Key_V, Qt::ControlModifier, "\x16");
        if (entry) {
            ASSERT_EQ(opened.size(), 1u) << clip;
            EXPECT_EQ(opened[0].second, QString::fromLatin1(entry)) << clip;
        } else {
            EXPECT_TRUE(opened.empty()) << clip;
        }
    }

    // Copy: the shown text, with the display's decimals and no units.
    nd->decimals = 3;
    nd->units = QStringLiteral("bar");
    nd->refresh_labels();
    nd->receive_tag(QStringLiteral("T"), 2);
    press_key(nd, Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(clipboard->text(), QStringLiteral("2.000"));

    // The title is the caption, "Enter Value" without one.
    opened.clear();
    note_and_cancel();
    QTest::mouseClick(nd, Qt::LeftButton);
    nd->widget_label.clear();
    note_and_cancel();
    QTest::mouseClick(nd, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, QStringLiteral("Value"));
    EXPECT_EQ(opened[1].first, QStringLiteral("Enter Value"));
}

// --------------------------------------------------------------- text entry

TEST_F(Entry, LabelKeyboardWritesTheTextAsEntered)
{
    auto* label = add_writable<StaticLabel>();
    label->set_edit_mode(false);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    // Before any value the entry starts empty; then with the value's text.
    note_and_cancel();
    QTest::mouseClick(label, Qt::LeftButton);
    label->receive_tag(QStringLiteral("T"), 70.0);
    note_and_cancel();
    QTest::mouseClick(label, Qt::LeftButton);
    label->widget_label.clear();
    note_and_cancel();
    QTest::mouseClick(label, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], std::make_pair(QStringLiteral("Label"), QString()));
    EXPECT_EQ(opened[1], std::make_pair(QStringLiteral("Label"), QStringLiteral("70")));
    EXPECT_EQ(opened[2].first, QStringLiteral("Enter Value"));
    EXPECT_TRUE(writes.empty());

    // Enter writes exactly what the entry holds: unchanged, empty or padded.
    for (const char* text : {"70", "", "  spaced  "}) {
        writes.clear();
        canvas.prompts.answer(keyboard_enters(QString::fromLatin1(text)));
        QTest::mouseClick(label, Qt::LeftButton);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], Write(QStringLiteral("T"), Value(QString::fromLatin1(text))));
    }
    // The label shows the value only when it comes back.
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("70"));

    // Keys: a letter becomes the whole entry; Return opens with the value.
    opened.clear();
    note_and_cancel();
    press_key(label, Qt::Key_Q, Qt::NoModifier, "q");
    note_and_cancel();
    press_key(label, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].second, QStringLiteral("q"));
    EXPECT_EQ(opened[1].second, QStringLiteral("70"));

    // Copy and paste: the value's text; a pasted cell without its line break,
    // several lines as one.
    QClipboard* clipboard = QGuiApplication::clipboard();
    press_key(label, Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(clipboard->text(), QStringLiteral("70"));
    opened.clear();
    for (const char* clip : {"Cell\r\n", "a\nb\tc"}) {
        clipboard->setText(QString::fromLatin1(clip));
        note_and_cancel();
        press_key(label, Qt::Key_V, Qt::ControlModifier, "\x16");
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].second, QStringLiteral("Cell"));
    EXPECT_EQ(opened[1].second, QStringLiteral("a b c"));

    // With messages on, the entry and Copy still offer the General Tag's value.
    label->message_enabled = true;
    label->refresh_labels();
    press_key(label, Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(clipboard->text(), QStringLiteral("70"));

    // A label that is not writable opens nothing and keeps the Run cursor.
    label->write_enabled = false;
    label->set_edit_mode(false);
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    const int before = dialogs();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(dialogs(), before);
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

TEST_F(Entry, CaptionEditingInPlace)
{
    auto* label = canvas.add(new StaticLabel);
    label->resize(120, 40);
    QApplication::setActiveWindow(&canvas);
    const QPoint middle(60, 20);

    // A double-click in the middle opens the editor with the caption selected.
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_TRUE(label->caption_editing());
    EXPECT_TRUE(label->caption_editor()->hasFocus());
    EXPECT_EQ(label->caption_editor()->selectedText(), QStringLiteral("Label"));
    QTest::keyClicks(label->caption_editor(), QStringLiteral("Tank 1"));
    QTest::keyClick(label->caption_editor(), Qt::Key_Return);
    EXPECT_FALSE(label->caption_editing());
    EXPECT_EQ(label->widget_label, QStringLiteral("Tank 1"));
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("Tank 1"));
    EXPECT_EQ(canvas.snapshots, 1);

    // The same caption again: no undo step.
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::keyClick(label->caption_editor(), Qt::Key_Return);
    EXPECT_EQ(canvas.snapshots, 1);

    // Escape drops the typing; a focus loss afterwards changes nothing.
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::keyClicks(label->caption_editor(), QStringLiteral("zzz"));
    QTest::keyClick(label->caption_editor(), Qt::Key_Escape);
    EXPECT_FALSE(label->caption_editing());
    canvas.setFocus();
    EXPECT_EQ(label->widget_label, QStringLiteral("Tank 1"));
    EXPECT_EQ(canvas.snapshots, 1);

    // An empty editor makes an empty caption.
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, middle);
    label->caption_editor()->clear();
    QTest::keyClick(label->caption_editor(), Qt::Key_Return);
    EXPECT_EQ(label->widget_label, QString());
    EXPECT_EQ(canvas.snapshots, 2);

    // Values arriving while the editor is open are kept, not shown.
    label->tag_name = QStringLiteral("T");
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, middle);
    label->receive_tag(QStringLiteral("T"), 5);
    EXPECT_EQ(label->text_label()->text(), QString());
    QTest::keyClick(label->caption_editor(), Qt::Key_Escape);
    label->receive_tag(QStringLiteral("T"), 5);
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("5"));

    // Not on a handle spot, not with the right button; no tag picker either.
    int browse = 0;
    QObject::connect(label, &HMIWidget::tag_browse_requested, &canvas, [&] { ++browse; });
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseDClick(label, Qt::RightButton, Qt::NoModifier, middle);
    EXPECT_FALSE(label->caption_editing());
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_TRUE(label->caption_editing());
    EXPECT_EQ(browse, 0);
}

// The caption editor (and the stack that swaps it with the text) is built only
// when an edit starts, and having it changes nothing the label draws: a label of
// each kind looks the same before and after an edit that was dropped.
TEST_F(Entry, CaptionEditorBuiltOnFirstEditLooksTheSame)
{
    struct Case {
        QSize size;
        int font;
        bool frame;
        const char* align_h;
        const char* align_v;
        bool edit_mode;
    };
    const Case cases[] = {
        {{120, 40}, 12, false, "Center", "Middle", true},
        {{120, 40}, 12, true, "Center", "Middle", false},
        {{60, 14}, 30, true, "Left", "Top", true},  // smaller than the editor wants
        {{200, 90}, 24, false, "Right", "Bottom", false},
        {{30, 200}, 8, true, "Left", "Bottom", true},
    };
    for (const Case& c : cases) {
        auto* label = canvas.add(new StaticLabel);
        label->show_frame = c.frame;
        label->text_align_h = QString::fromLatin1(c.align_h);
        label->text_align_v = QString::fromLatin1(c.align_v);
        label->set_font_size(c.font);
        label->widget_label = QStringLiteral("Feed pump");
        label->resize(c.size);
        label->set_edit_mode(c.edit_mode);
        label->refresh_labels();
        label->_apply_frame();
        label->_apply_alignment();
        const QString what = QStringLiteral("%1x%2 font %3 frame %4 %5")
                                 .arg(c.size.width())
                                 .arg(c.size.height())
                                 .arg(c.font)
                                 .arg(c.frame)
                                 .arg(QString::fromLatin1(c.align_h));
        EXPECT_EQ(label->findChild<QLineEdit*>(), nullptr) << what.toStdString();
        EXPECT_EQ(label->findChild<QStackedWidget*>(), nullptr) << what.toStdString();
        QCoreApplication::sendPostedEvents();
        const QImage before = canvas.grab(label->geometry()).toImage();

        label->_start_label_edit();
        ASSERT_TRUE(label->caption_editing());
        EXPECT_EQ(label->caption_editor()->font().pointSize(), label->font_size()) << what.toStdString();
        label->_cancel_label_edit();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(canvas.grab(label->geometry()).toImage(), before) << what.toStdString();
        delete label;
    }
}

}  // namespace
}  // namespace hmi::widgets::test
