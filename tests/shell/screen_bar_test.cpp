#include "shell/screen_bar.h"

#include "dialogs/prompter.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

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

bool marked(const QPushButton* tab)
{
    return tab->styleSheet().contains(QLatin1String("font-weight: bold"));
}

QList<bool> marks(const ScreenBar& bar)
{
    QList<bool> out;
    for (const QPushButton* tab : bar.tab_buttons())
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
        if (c.emitted)
            EXPECT_EQ(renamed[0][1].toString(), *c.emitted);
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
    QTRY_VERIFY(h->value() == h->maximum());
}

}  // namespace
}  // namespace hmi
