// The shared colour dialog, its custom-colour grid, and colour buttons.
#include "panel_fixture.h"

#include <QColorDialog>

namespace hmi::test {
namespace {

// Checks the panel's colour dialog, the custom colours reported after its use, and the buttons
// that store a picked colour in a widget. No user is needed: a test queues an answer in
// `prompter`, and the dialog opened next receives it. The queued action can set a colour, press a
// button or change the form before it returns the dialog's result, so it has to be queued before
// the click or the _get_color() call. The helper finds the add button by its caption with the "&"
// marks removed, and returns null when there is none.
QPushButton* add_custom_button(QDialog* d)
{
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        if (b->text().remove(u'&').contains(QStringLiteral("Add to Custom Colors")))
            return b;
    }
    return nullptr;
}

class ColorTest : public PanelTest {};

TEST_F(ColorTest, TheGridIsReportedAfterEveryUseAndFillsSlotAfterSlot)
{
    std::vector<List> reported;
    panel.set_custom_colors_changed_callback([&reported](const List& names) { reported.push_back(names); });
    // The custom colours are static and shared by the colour dialogs of the whole process. Filling
    // the grid with white keeps a colour left by another test from passing as an added one.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, QColor(Qt::white));
    const QColor first(0x12, 0x34, 0x56);
    const QColor second(0x65, 0x43, 0x21);
    for (const QColor& c : {first, second}) {
        prompter.answer(widgets::RecordingPrompter::DialogAction([c](QDialog* d) {
            static_cast<QColorDialog*>(d)->setCurrentColor(c);
            QPushButton* add = add_custom_button(d);
            // If the button is not found nothing is added, and the index checks below fail.
            if (add)
                add->click();
            return int(QDialog::Rejected);  // cancelled after adding
        }));
        // An invalid colour is how _get_color() reports a cancelled dialog.
        EXPECT_FALSE(panel._get_color(QStringLiteral("#ffffff")).isValid());
    }
    // One report per dialog, cancelled or not. The accepted dialog at the end makes it three,
    // although it adds nothing to the grid.
    ASSERT_EQ(reported.size(), 2u);
    ASSERT_EQ(reported.back().size(), 16);
    QStringList names;
    for (const Value& v : reported.back())
        names << v.as_string();
    // indexOf() gives -1 for a colour that is missing. Two different indexes mean the second
    // colour did not overwrite the first; the exact slots are left open.
    const qsizetype a = names.indexOf(first.name());
    const qsizetype b = names.indexOf(second.name());
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);
    // Accepting returns the chosen colour.
    prompter.answer(choose(QColor(0, 0, 255)));
    EXPECT_EQ(panel._get_color(QStringLiteral("#ff0000")).name(), QStringLiteral("#0000ff"));
    EXPECT_EQ(reported.size(), 3u);
}

TEST_F(ColorTest, TheDialogOpensOnTheCurrentColour)
{
    QColor seen;
    prompter.answer(widgets::RecordingPrompter::DialogAction([&seen](QDialog* d) {
        seen = static_cast<QColorDialog*>(d)->currentColor();
        return int(QDialog::Rejected);
    }));
    panel._get_color(QStringLiteral("#fff3b0"));
    EXPECT_EQ(seen.name(), QStringLiteral("#fff3b0"));
}

TEST_F(ColorTest, AColourButtonStoresThePickRestylesAndRunsItsUpdateOnce)
{
    HMIWidget* w = add(QStringLiteral("Gauge"));
    w->text_color = QStringLiteral("#ff0000");
    show(w);
    int updates = 0;
    QPushButton* b = panel._color_button(w, QStringLiteral("text_color"), [&updates](HMIWidget&) { ++updates; });
    EXPECT_EQ(b->styleSheet(), QStringLiteral("background:#ff0000; border:1px solid #c8d0e0;"));
    EXPECT_EQ(b->height(), 22);

    prompter.answer(widgets::RecordingPrompter::Cancel{});
    b->click();
    EXPECT_EQ(w->text_color, QStringLiteral("#ff0000"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(updates, 0);

    prompter.answer(choose(QColor(0, 255, 0)));
    b->click();
    EXPECT_EQ(w->text_color, QStringLiteral("#00ff00"));
    EXPECT_EQ(b->styleSheet(), QStringLiteral("background:#00ff00; border:1px solid #c8d0e0;"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(updates, 1);
    // The button was requested directly and not as part of a form row, so the test deletes it.
    delete b;
}

TEST_F(ColorTest, APickIsDroppedWhenTheFormChangedWhileTheDialogWasOpen)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {300, 100});
    show(a);
    // The selection moves on while the dialog is open.
    prompter.answer(widgets::RecordingPrompter::DialogAction([this, b](QDialog* d) {
        // The click handler of a's button is still waiting for the dialog when this replaces the
        // form. The red accepted afterwards must reach neither gauge.
        panel.set_widget(b);
        static_cast<QColorDialog*>(d)->setCurrentColor(Qt::red);
        return int(QDialog::Accepted);
    }));
    field<QPushButton>(QStringLiteral("Font"), QStringLiteral("Text color:"))->click();
    EXPECT_EQ(a->text_color, QStringLiteral("#1e2d4a"));
    EXPECT_EQ(b->text_color, QStringLiteral("#1e2d4a"));
    EXPECT_EQ(changes, 0);
    // The widget itself goes away while the dialog is open.
    show(b);
    // After the dialog returns, the click handler must notice that its widget is gone and must not
    // write to it.
    prompter.answer(widgets::RecordingPrompter::DialogAction([b](QDialog*) {
        delete b;
        return int(QDialog::Accepted);
    }));
    field<QPushButton>(QStringLiteral("Font"), QStringLiteral("Text color:"))->click();
    EXPECT_EQ(changes, 0);
    settle();
}

TEST_F(ColorTest, AColourTextReachesTheStyleSheetOnlyAsAColour)
{
    HMIWidget* w = add(QStringLiteral("Gauge"));
    w->text_color = QStringLiteral("red; background-image:url(/etc/passwd)");
    QPushButton* b = panel._color_button(w, QStringLiteral("text_color"));
    // The text begins with a colour name but is no colour as a whole, so the background part is
    // left out and the border remains. Plain "red" below gives #ff0000.
    EXPECT_EQ(b->styleSheet(), QStringLiteral("border:1px solid #c8d0e0;"));
    w->text_color = QStringLiteral("red");
    delete b;
    b = panel._color_button(w, QStringLiteral("text_color"));
    EXPECT_EQ(b->styleSheet(), QStringLiteral("background:#ff0000; border:1px solid #c8d0e0;"));
    delete b;
}

}  // namespace
}  // namespace hmi::test
