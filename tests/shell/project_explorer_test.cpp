/*
 * Fills the project tree panel through refresh() with lists parsed from JSON literals, then reads
 * its QTreeWidget back to check labels, bold rows and expansion. Double clicks and context menus
 * go straight into the panel's handlers, while signal spies catch what the panel emits and a
 * recording prompter plays the part of the menu. Categories are addressed by their top-level
 * position, 0 for screens up to 6 for function blocks, so the checks depend on that order.
 */
#include "shell/project_explorer_panel.h"

#include "core/json.h"
#include "dialogs/prompter.h"

#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace hmi {
namespace {

List parse(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// The node's own text comes first, then its direct children; deeper levels are not visited.
QStringList texts(const QTreeWidgetItem* node)
{
    QStringList out{node->text(0)};
    for (int i = 0; i < node->childCount(); ++i)
        out.append(node->child(i)->text(0));
    return out;
}

TEST(ProjectExplorer, RebuildListsEveryCategoryWithCountsAndNames)
{
    ProjectExplorerPanel panel;
    // The 2 after the third list is the position of the current screen, so "Third" is the row
    // expected in bold. A screen without a name is listed with a number, a dialog without one as
    // plain "Dialog".
    panel.refresh(parse(R"([{"name": "Main"}, {"screen_id": 2}, {"name": "Third"}])"),
                  parse(R"([{"dialog_id": 4, "name": "Alarms"}, {"dialog_id": 5}])"), List(), 2,
                  parse(R"([{"routine_id": 1, "name": "MainRoutine"}])"));
    QTreeWidget* tree = panel.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_EQ(texts(tree->topLevelItem(0)), (QStringList{"Screens (3)", "Main", "Screen 2", "Third"}));
    EXPECT_EQ(texts(tree->topLevelItem(1)), (QStringList{"Dialogs (2)", "Alarms", "Dialog"}));
    EXPECT_EQ(texts(tree->topLevelItem(2)), QStringList{"Master Templates (0)"});
    EXPECT_EQ(texts(tree->topLevelItem(3)), (QStringList{"Logic Editor Programs (1)", "MainRoutine"}));
    EXPECT_EQ(texts(tree->topLevelItem(4)), QStringList{"Sequence Designer Sequences (0)"});
    EXPECT_EQ(texts(tree->topLevelItem(5)), QStringList{"Ladder Designer Routines (0)"});
    EXPECT_EQ(texts(tree->topLevelItem(6)), QStringList{"Project Function Blocks (0)"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tree->topLevelItem(0)->child(i)->font(0).bold(), i == 2);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(tree->topLevelItem(i)->isExpanded());

    // Position 1 lies past the end of a list of one screen, so no row is bold. The tree pointer
    // taken earlier still serves: a refresh replaces rows, not the tree widget.
    panel.refresh(parse(R"([{"name": "A"}])"), List(), List(), 1);
    EXPECT_FALSE(tree->topLevelItem(0)->child(0)->font(0).bold());
}

TEST(ProjectExplorer, CollapsedCategoriesStayCollapsedAcrossRebuilds)
{
    ProjectExplorerPanel panel;
    panel.refresh(parse(R"([{"name": "A"}])"), List(), List(), 0);
    panel.tree()->topLevelItem(0)->setExpanded(false);
    // This category has no rows, so the state of an empty category has to survive the rebuild too.
    panel.tree()->topLevelItem(4)->setExpanded(false);
    panel.refresh(parse(R"([{"name": "A"}, {"name": "B"}])"), List(), List(), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(panel.tree()->topLevelItem(i)->isExpanded(), i != 0 && i != 4) << i;
    EXPECT_EQ(panel.tree()->topLevelItem(0)->childCount(), 2);
}

TEST(ProjectExplorer, DoubleClicksNamePositionsForScreensAndIdsForTheRest)
{
    ProjectExplorerPanel panel;
    QSignalSpy screens(&panel, &ProjectExplorerPanel::screen_activated);
    QSignalSpy dialogs(&panel, &ProjectExplorerPanel::dialog_activated);
    QSignalSpy masters(&panel, &ProjectExplorerPanel::master_activated);
    QSignalSpy fbs(&panel, &ProjectExplorerPanel::function_block_activated);
    // The names run against alphabetical order, so the second row reports position 1 as long as
    // rows keep the list's order. Function blocks are the last list argument and the last
    // category.
    panel.refresh(parse(R"([{"name": "B"}, {"name": "A"}])"), parse(R"([{"dialog_id": 7}, {"name": "no id"}])"),
                  parse(R"([{"master_id": 3}])"), 0, List(), List(), List(), parse(R"([{"fb_id": 9}])"));
    QTreeWidget* tree = panel.tree();
    panel._on_item_double_clicked(tree->topLevelItem(0)->child(1), 0);
    panel._on_item_double_clicked(tree->topLevelItem(1)->child(0), 0);
    panel._on_item_double_clicked(tree->topLevelItem(1)->child(1), 0);  // no id: nothing
    panel._on_item_double_clicked(tree->topLevelItem(2)->child(0), 0);
    panel._on_item_double_clicked(tree->topLevelItem(6)->child(0), 0);
    panel._on_item_double_clicked(tree->topLevelItem(0), 0);  // a category: nothing
    // A count of exactly one shows that the click on the category row emitted nothing.
    ASSERT_EQ(screens.count(), 1);
    EXPECT_EQ(screens[0][0].toInt(), 1);
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs[0][0].toInt(), 7);
    EXPECT_EQ(masters[0][0].toInt(), 3);
    EXPECT_EQ(fbs[0][0].toInt(), 9);
}

TEST(ProjectExplorer, LogicCategoriesOfferToAddFromTheirMenu)
{
    ProjectExplorerPanel panel;
    widgets::RecordingPrompter prompter;
    panel.set_prompter(&prompter);
    // The menu handler receives a point, not an item, so the tree needs a real size and layout
    // before a row's centre means anything.
    panel.resize(300, 400);
    panel.show();
    QSignalSpy routines(&panel, &ProjectExplorerPanel::routine_add_requested);
    QSignalSpy ladders(&panel, &ProjectExplorerPanel::ladder_add_requested);
    panel.refresh(List(), List(), List(), 0);
    QTreeWidget* tree = panel.tree();
    // The item is looked up at each call, so no item pointer is kept across a rebuild.
    auto pos_of = [&](int top) { return tree->visualItemRect(tree->topLevelItem(top)).center(); };

    panel._on_context_menu(pos_of(0));  // screens: no menu
    EXPECT_TRUE(prompter.calls().empty());
    // Answers are queued before the menu opens, and the prompter then picks the entry with this
    // text.
    prompter.answer(QStringLiteral("Add New Logic Routine\u2026"));
    panel._on_context_menu(pos_of(3));
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].items, QStringList{"Add New Logic Routine\u2026"});
    EXPECT_EQ(routines.count(), 1);
    // Cancelling still records the entries that were offered, but no signal may follow.
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    panel._on_context_menu(pos_of(5));
    EXPECT_EQ(prompter.calls().back().items, QStringList{"Add New Ladder Routine\u2026"});
    EXPECT_EQ(ladders.count(), 0);
    EXPECT_TRUE(prompter.mismatches().isEmpty());

    // An object whose editor is not built cannot be added: its entry is
    // shown disabled.
    panel.set_add_available([](const QString& category) { return category != u"ladder"; });
    // The queued entry exists but is disabled, so the prompter logs a mismatch instead of choosing
    // it.
    prompter.answer(QStringLiteral("Add New Ladder Routine\u2026"));
    panel._on_context_menu(pos_of(5));
    EXPECT_EQ(ladders.count(), 0);
    ASSERT_EQ(prompter.mismatches().size(), 1);
    EXPECT_TRUE(prompter.mismatches()[0].startsWith(QStringLiteral("menu has no enabled entry")));
    // The predicate refuses just "ladder", so the routine entry still works and raises its count
    // from 1 to 2.
    prompter.answer(QStringLiteral("Add New Logic Routine\u2026"));
    panel._on_context_menu(pos_of(3));
    EXPECT_EQ(routines.count(), 2);
}

}  // namespace
}  // namespace hmi
