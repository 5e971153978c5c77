#include "shell/screen_bar.h"

#include "dialogs/prompter.h"

#include <QAction>
#include <QMenu>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace hmi {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

List screens(int n)
{
    List out;
    for (int i = 1; i <= n; ++i)
        out.append(Dict{{QStringLiteral("screen_id"), i * 10}, {QStringLiteral("name"), QStringLiteral("S%1").arg(i)}});
    return out;
}

// The marked tab is the bold one.
bool marked(QPushButton* tab)
{
    tab->ensurePolished();
    return tab->font().bold();
}

QList<bool> marks(const ScreenBar& bar)
{
    QList<bool> out;
    for (QPushButton* tab : bar.tab_buttons())
        out.append(marked(tab));
    return out;
}

// The entries of tab idx's context menu (the menu is dismissed).
QStringList menu_entries(ScreenBar& bar, RecordingPrompter& p, int idx)
{
    p.answer(RecordingPrompter::Cancel{});
    bar._tab_context(idx);
    EXPECT_EQ(bar.findChild<QMenu*>(), nullptr);  // the menu does not outlive its run
    const widgets::PromptCall& call = p.calls().back();
    EXPECT_EQ(call.kind, PromptKind::Menu);
    return call.items;
}

TEST(ScreenBar, TabsAndTheMarkingRule)
{
    RecordingPrompter p;
    ScreenBar bar(nullptr, &p);
    QSignalSpy selected(&bar, &ScreenBar::screen_selected);
    QSignalSpy master(&bar, &ScreenBar::master_requested);

    const List list = screens(3);
    bar.refresh(list, 1);
    ASSERT_EQ(bar.tab_buttons().size(), 3);
    EXPECT_EQ(bar.tab_buttons()[2]->text(), "[30] S3");
    EXPECT_EQ(marks(bar), (QList<bool>{false, true, false}));

    bar.set_current(2);
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, true}));
    bar.set_current(-1);
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, false}));
    bar.set_current(2);

    // Popup design: no tab is marked, the exit button names the popup.
    bar.set_dialog_active(QStringLiteral("Pump"), QStringLiteral("Report"));
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, false}));
    EXPECT_FALSE(bar.dialog_button()->isHidden());
    EXPECT_EQ(bar.dialog_button()->text(), "\u2715  Editing Report \"Pump\" \u2014 Done");
    bar.refresh(list, 0);
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, false}));
    bar.set_dialog_active(QStringLiteral(""));
    EXPECT_TRUE(bar.dialog_button()->text().contains("\"\""));
    const QString long_name(200, u'x');
    bar.set_dialog_active(long_name);
    EXPECT_TRUE(bar.dialog_button()->text().contains(u'\u2026'));
    EXPECT_TRUE(bar.dialog_button()->toolTip().contains(long_name));
    // Elided in the font the button draws with: the whole text, "Done"
    // included, fits inside it.
    bar.show();
    for (const QString& name : {long_name, QStringLiteral("Pump station main faceplate with interlocks")}) {
        bar.set_dialog_active(name);
        QPushButton* button = bar.dialog_button();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->width() > 0; }));
        EXPECT_TRUE(button->text().endsWith(QStringLiteral("Done"))) << button->text().toStdString();
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 20, button->width())
            << button->text().toStdString();
    }
    bar.set_dialog_active(std::nullopt);
    EXPECT_TRUE(bar.dialog_button()->isHidden());
    EXPECT_EQ(marks(bar), (QList<bool>{true, false, false}));

    // A click only asks, the current tab included; the mark does not move.
    bar.tab_buttons()[0]->click();
    bar.tab_buttons()[2]->click();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[1][0].toInt(), 2);
    EXPECT_EQ(marks(bar), (QList<bool>{true, false, false}));

    bar.set_master_active(true);
    EXPECT_TRUE(bar.master_button()->isChecked());
    EXPECT_EQ(master.size(), 0);
    bar.master_button()->click();
    EXPECT_EQ(master.size(), 1);
    EXPECT_EQ(selected.size(), 2);  // refresh, set_current and set_master_active emitted nothing
}

TEST(ScreenBar, ContextMenuPerMode)
{
    RecordingPrompter p;
    ScreenBar bar(nullptr, &p);
    QSignalSpy deleted(&bar, &ScreenBar::screen_delete_requested);
    bar.refresh(screens(1), 0);
    EXPECT_EQ(menu_entries(bar, p, 0), (QStringList{"Rename\u2026", "Delete", "Export\u2026", "Import\u2026"}));
    // With one screen Delete is there but disabled.
    p.answer(QStringLiteral("Delete"));
    bar._tab_context(0);
    EXPECT_EQ(p.mismatches().size(), 1);
    EXPECT_EQ(deleted.size(), 0);
    bar.refresh(screens(2), 0);
    EXPECT_EQ(menu_entries(bar, p, 1), (QStringList{"Rename\u2026", "Delete", "Export\u2026", "Import\u2026"}));

    // Run mode: the operator may export, not change the screen list.
    bar.set_edit_mode(false);
    EXPECT_TRUE(bar.add_button()->isHidden());
    EXPECT_TRUE(bar.master_button()->isHidden());
    EXPECT_EQ(menu_entries(bar, p, 1), QStringList{"Export\u2026"});
    bar.set_edit_mode(true);

    p.answer(QStringLiteral("Delete"));
    bar._tab_context(1);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][0].toInt(), 1);
}

TEST(ScreenBar, RenameTrimsAndDropsBlankNames)
{
    struct Case {
        std::optional<QString> typed;  // none: cancelled
        std::optional<QString> emitted;
    };
    for (const Case& c : {Case{"  Line 1  ", "Line 1"}, Case{"S2", "S2"}, Case{"", std::nullopt},
                          Case{"   ", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        RecordingPrompter p;
        ScreenBar bar(nullptr, &p);
        bar.refresh(screens(2), 0);
        QSignalSpy renamed(&bar, &ScreenBar::screen_rename_requested);
        if (c.typed)
            p.answer(*c.typed);
        else
            p.answer(RecordingPrompter::Cancel{});
        bar._rename(1);
        ASSERT_EQ(p.calls().size(), 1u);
        EXPECT_EQ(p.calls()[0].title, "Rename Screen");
        EXPECT_EQ(p.calls()[0].text, "Screen name:");
        ASSERT_EQ(renamed.size(), c.emitted ? 1 : 0) << (c.typed ? c.typed->toStdString() : "cancel");
        if (c.emitted) {
            EXPECT_EQ(renamed[0][1].toString(), *c.emitted);
        }
    }
}

TEST(ScreenBar, WheelScrollsTheTabsAndManyTabsNeverWidenTheBar)
{
    RecordingPrompter p;
    ScreenBar bar(nullptr, &p);
    bar.resize(300, 34);
    bar.refresh(screens(40), 0);
    bar.show();
    QTest::qWait(0);
    EXPECT_EQ(bar.tab_strip()->minimumSizeHint().width(), 60);
    QScrollBar* h = bar.tab_strip()->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 240);
    h->setValue(0);

    struct Case {
        QPoint angle;
        int value;
    };
    for (const Case& c : {Case{{0, -120}, 120}, Case{{-120, 0}, 240}, Case{{0, 120}, 120}, Case{{0, 500}, 0}}) {
        QWheelEvent e(QPointF(5, 5), bar.tab_strip()->mapToGlobal(QPoint(5, 5)), QPoint(), c.angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar.tab_strip()->viewport(), &e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(h->value(), c.value);
    }

    // The current tab is brought into view once the layout has run.
    bar.set_current(39);
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->value() == h->maximum(); }, 5000));
}

// Texts a tab must size exactly as its button would: a mnemonic ampersand, a
// doubled one, symbols and an emoji from fallback fonts, right-to-left text,
// an empty name and a long one.
List odd_screens(int n)
{
    const QStringList names{QStringLiteral("Pumps & Valves"), QStringLiteral("A&&B \u2603 \U0001F525"),
                            QStringLiteral("\u0645\u0631\u062d\u0628\u0627"), QString(),
                            QStringLiteral("A very long screen name that goes on and on")};
    List out;
    for (int i = 0; i < n; ++i)
        out.append(Dict{{QStringLiteral("screen_id"), i + 1},
                        {QStringLiteral("name"), i < names.size() ? names[i] : QStringLiteral("Screen %1").arg(i + 1)}});
    return out;
}

// Side by side in order, 2 px apart, each at its button's own size hint (the
// marked tab's bold text included), centred in the row.
void expect_laid_out(ScreenBar& bar)
{
    const QWidget* row = bar.tab_strip()->widget();
    int x = 0;
    for (QPushButton* tab : bar.tab_buttons()) {
        SCOPED_TRACE(tab->text().toStdString());
        tab->ensurePolished();
        EXPECT_EQ(tab->geometry().size(), tab->sizeHint());
        EXPECT_EQ(tab->x(), x);
        EXPECT_EQ(tab->y(), (row->height() - tab->height()) / 2);
        x += tab->width() + 2;
    }
    EXPECT_EQ(row->minimumSizeHint().width(), x - 2);
}

// A bar of `width` shown with the tabs of `list`, laid out.
struct ShownBar {
    RecordingPrompter p;
    ScreenBar bar{nullptr, &p};

    ShownBar(int width, const List& list, int current)
    {
        bar.resize(width, 34);
        bar.show();
        bar.refresh(list, current);
        QApplication::processEvents();
    }
};

TEST(ScreenBar, TabsTakeTheirButtonsSizesAndMoveWhenTheMarkDoes)
{
    ShownBar shown(400, odd_screens(12), 1);
    ScreenBar& bar = shown.bar;
    expect_laid_out(bar);
    const int plain_width = bar.tab_buttons()[4]->width();
    bar.set_current(4);
    EXPECT_GT(bar.tab_buttons()[4]->width(), plain_width);
    expect_laid_out(bar);
    bar.set_dialog_active(QStringLiteral("Pump"));
    EXPECT_EQ(bar.tab_buttons()[4]->width(), plain_width);
    expect_laid_out(bar);

    // A style from above the bar (here another font) resizes every tab.
    bar.set_dialog_active(std::nullopt);
    bar.setStyleSheet(QStringLiteral("background:#eef1f8; font-family: 'DejaVu Sans Mono';"));
    QApplication::processEvents();
    EXPECT_NE(bar.tab_buttons()[4]->width(), plain_width);
    expect_laid_out(bar);
}

TEST(ScreenBar, EveryTabInViewIsThereAsTheBarScrolls)
{
    ShownBar shown(500, odd_screens(200), 0);
    ScreenBar& bar = shown.bar;
    QScrollBar* h = bar.tab_strip()->horizontalScrollBar();
    QWidget* row = bar.tab_strip()->widget();
    const QWidget* view = bar.tab_strip()->viewport();
    for (const int value : {0, h->maximum() / 3, h->maximum() / 2 + 7, h->maximum()}) {
        h->setValue(value);
        for (int x = 0; x < view->width(); x += 25) {
            const QPoint at = row->mapFrom(view, QPoint(x, view->height() / 2));
            auto* tab = qobject_cast<QPushButton*>(row->childAt(at));
            if (!tab)  // the 2 px between two tabs
                tab = qobject_cast<QPushButton*>(row->childAt(at + QPoint(2, 0)));
            ASSERT_NE(tab, nullptr) << value << " " << x;
            EXPECT_TRUE(tab->isVisible());
        }
    }
    // Clicking a tab that came into view asks for its screen.
    QSignalSpy selected(&bar, &ScreenBar::screen_selected);
    auto* last = qobject_cast<QPushButton*>(row->childAt(row->width() - 5, row->height() / 2));
    ASSERT_NE(last, nullptr);
    QTest::mouseClick(last, Qt::LeftButton);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 199);
    EXPECT_EQ(bar.tab_buttons()[199], last);
}

std::string focused_text()
{
    auto* tab = qobject_cast<QPushButton*>(QApplication::focusWidget());
    return tab ? tab->text().toStdString() : std::string();
}

TEST(ScreenBar, KeyboardWalksEveryTabInOrder)
{
    ShownBar shown(400, screens(60), 0);
    ScreenBar* bar = &shown.bar;
    bar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar));
    QScrollBar* h = bar->tab_strip()->horizontalScrollBar();

    // Refreshed while scrolled to the middle, Tab from the widget before the
    // tabs still lands on the first tab, and Shift+Tab leaves it backwards.
    h->setValue(h->maximum() / 2);
    bar->refresh(screens(60), 30);
    QApplication::processEvents();
    bar->add_button()->setFocus();
    QTest::keyClick(bar->add_button(), Qt::Key_Tab);
    ASSERT_EQ(focused_text(), "[10] S1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), bar->add_button());
    QTest::keyClick(bar->add_button(), Qt::Key_Tab);
    for (int i = 1; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Tab : Qt::Key_Right);
        ASSERT_EQ(focused_text(), QStringLiteral("[%1] S%2").arg((i + 1) * 10).arg(i + 1).toStdString());
    }
    EXPECT_EQ(h->value(), h->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused_text(), "[590] S59");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(focused_text(), "[580] S58");

    // Space on the focused tab asks for its screen.
    QSignalSpy selected(bar, &ScreenBar::screen_selected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 57);
}

// A row of many tabs is measured as far as it is seen; every way of scrolling
// it ends where the whole row, measured at once, would end, and mirrored it
// places every tab as the whole row does.
TEST(ScreenBar, ScrollingAPartlyMeasuredRowEndsWhereTheWholeRowWould)
{
    using Scroll = std::function<void(ScreenBar&)>;
    const auto wheel = [](int angle) {
        return [angle](ScreenBar& bar) {
            QWheelEvent e(QPointF(5, 5), bar.tab_strip()->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar.tab_strip()->viewport(), &e);
        };
    };
    const std::vector<std::pair<const char*, Scroll>> scrolls{
        {"wheel past the end", wheel(-1000000)},
        {"wheel a little", wheel(-120)},
        {"arrow keys", [](ScreenBar& bar) {
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(bar.tab_strip(), Qt::Key_Right);
         }},
        {"to the scroll bar's end", [](ScreenBar& bar) {
             QScrollBar* h = bar.tab_strip()->horizontalScrollBar();
             h->setValue(h->maximum());
         }},
        {"the last tab made current", [](ScreenBar& bar) {
             bar.set_current(199);
             QApplication::processEvents();
         }},
    };
    for (const auto& [name, scroll] : scrolls) {
        SCOPED_TRACE(name);
        ShownBar lazy(500, odd_screens(200), 0);
        ShownBar whole(500, odd_screens(200), 0);
        whole.bar.tab_buttons();  // every tab made, so measured
        QApplication::processEvents();
        const QWidget* row = lazy.bar.tab_strip()->widget();
        EXPECT_EQ(row->height(), whole.bar.tab_strip()->widget()->height());
        scroll(lazy.bar);
        scroll(whole.bar);
        EXPECT_EQ(row->width(), whole.bar.tab_strip()->widget()->width());
        EXPECT_EQ(lazy.bar.tab_strip()->horizontalScrollBar()->value(),
                  whole.bar.tab_strip()->horizontalScrollBar()->value());
        EXPECT_EQ(lazy.bar.tab_strip()->horizontalScrollBar()->maximum(),
                  whole.bar.tab_strip()->horizontalScrollBar()->maximum());
        expect_laid_out(lazy.bar);
    }

    // Right to left: the first tab at the row's right end.
    ShownBar whole(500, odd_screens(200), 0);
    QList<QRect> ltr;
    for (QPushButton* tab : whole.bar.tab_buttons())
        ltr.append(tab->geometry());
    ShownBar mirrored(500, odd_screens(200), 0);
    mirrored.bar.setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    const QWidget* row = mirrored.bar.tab_strip()->widget();
    EXPECT_EQ(row->width(), whole.bar.tab_strip()->widget()->width());
    const QList<QPushButton*>& tabs = mirrored.bar.tab_buttons();
    ASSERT_EQ(tabs.size(), ltr.size());
    for (qsizetype i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(tabs[i]->geometry(), QStyle::visualRect(Qt::RightToLeft, row->rect(), ltr[i])) << i;
}

}  // namespace
}  // namespace hmi
