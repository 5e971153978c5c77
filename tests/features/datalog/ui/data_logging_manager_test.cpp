// The Data Logging manager on a live list: add with the lowest free id,
// rename trimmed, delete of the confirmed rows, Configure always counting as
// a change and View Data never.
#include "features/datalog/ui/data_logging_manager.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/datalog/core/log_entry_edits.h"

#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// Fills an empty list through add_entry, which hands out the lowest free id, so row 0 carries id
// 1, row 1 id 2 and row 2 id 3. The checks below count on that offset of one.
List three_entries()
{
    List configs;
    for (int i = 0; i < 3; ++i)
        log_entry::add_entry(configs);
    return configs;
}

// Each setCurrentCell with Select adds to the selection, so the old one has to be cleared first or
// earlier rows would stay in it. The name column is used to stand for the row.
void select_rows(QTableWidget* t, std::initializer_list<int> rows)
{
    t->clearSelection();
    for (const int r : rows)
        t->setCurrentCell(r, 1, QItemSelectionModel::Select);
}

TEST(DataLoggingManager, AddRenameAndDeleteEditTheListInPlace)
{
    List configs = three_entries();
    widgets::RecordingPrompter prompts;
    DataLoggingManagerDialog dialog(configs, prompts);
    EXPECT_EQ(dialog.table()->rowCount(), 3);
    EXPECT_FALSE(dialog.changed());

    // Setting the item's text goes through the same item change as typing in the cell, and the
    // trimmed name lands in the caller's own list.
    dialog.table()->item(1, 1)->setText("  Oven  ");
    EXPECT_EQ(str(configs[1], u"name"), "Oven");
    EXPECT_TRUE(dialog.changed());

    select_rows(dialog.table(), {0, 2});
    prompts.answer(QMessageBox::No);
    // Declined, so the list stays whole. The selection of rows 0 and 2 has to survive this call,
    // because the second removal reuses it.
    dialog.remove_selected();
    EXPECT_EQ(configs.size(), 3);
    prompts.answer(QMessageBox::Yes);
    dialog.remove_selected();
    ASSERT_EQ(configs.size(), 1);
    EXPECT_EQ(integer(configs[0], u"data_log_id"), 2);

    dialog.add();
    ASSERT_EQ(configs.size(), 2);
    // With id 2 left, the lowest free id is 1, not 3. The new entry is still appended, so list
    // order and id order differ from here on.
    EXPECT_EQ(integer(configs[1], u"data_log_id"), 1);
    EXPECT_EQ(dialog.table()->item(1, 1)->text(), "Data Log 1");
    EXPECT_FALSE(dialog.table()->item(1, 0)->flags() & Qt::ItemIsEditable);
}

TEST(DataLoggingManager, ConfigureCountsAsAChangeAndViewDataNever)
{
    List configs = three_entries();
    widgets::RecordingPrompter prompts;
    std::vector<std::int64_t> configured;
    std::vector<std::int64_t> viewed;
    DataLoggingManagerDialog dialog(
        configs, prompts, [&](Dict& e) { configured.push_back(integer(e, u"data_log_id")); },
        [&](Dict& e) { viewed.push_back(integer(e, u"data_log_id")); });

    select_rows(dialog.table(), {0, 1});
    dialog.configure();
    EXPECT_TRUE(configured.empty());
    ASSERT_EQ(prompts.calls().size(), 1u);
    EXPECT_EQ(prompts.calls()[0].text, "Select exactly one data log to configure.");

    select_rows(dialog.table(), {2});
    // Two selected cells in row 2 must count as one data log, or the exactly-one rule would refuse
    // the call.
    dialog.table()->setCurrentCell(2, 0, QItemSelectionModel::Select);  // both cells of one row
    dialog.view_data();
    EXPECT_EQ(viewed, std::vector<std::int64_t>{3});
    // Checked before configure() runs, since that call sets the flag.
    EXPECT_FALSE(dialog.changed());
    dialog.configure();
    EXPECT_EQ(configured, std::vector<std::int64_t>{3});
    EXPECT_TRUE(dialog.changed());
}

// Without a configuration dialog, Configure… is shown unavailable and says so.
TEST(DataLoggingManager, ConfigureWithoutItsDialogIsNotAvailable)
{
    widgets::RecordingPrompter prompts;
    DataLoggingManagerDialog without(three_entries(), prompts);
    DataLoggingManagerDialog with(three_entries(), prompts, [](Dict&) {});
    const auto configure_of = [](const QDialog& d) {
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Configure…"))
                return b;
        // The cast gives both return statements the type QPushButton*, which a lambda without a
        // declared return type needs.
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_NE(configure_of(without), nullptr);
    EXPECT_FALSE(configure_of(without)->isEnabled());
    EXPECT_TRUE(configure_of(without)->toolTip().contains(QStringLiteral("Not available yet")));
    EXPECT_TRUE(configure_of(with)->isEnabled());
}

}  // namespace
