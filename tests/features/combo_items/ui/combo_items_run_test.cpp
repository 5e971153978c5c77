/*
 * Checks the step that opens the combo item store when a run starts. The function under test gets
 * a callable that yields the path, opens the store there and turns failures into a warning on the
 * prompter, returning whether a store is open. The tests pass bad paths, a callable that throws,
 * an empty path and a good one, and compare the return value, the store's state and the recorded
 * prompts.
 */
#include "features/combo_items/ui/combo_items_run.h"

#include "dialogs/prompter.h"
#include "features/combo_items/core/combo_item_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace hmi {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

TEST(ComboItemsForRun, EveryFailureIsShownAndLeavesNoStore)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("Junk_combo_items.db"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Filled with 4096 letters, the file is not empty but lacks the header of a database, so
    // SQLite rejects it. An empty file would be accepted as a new database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    // The junk file stands where a folder is needed, so this path fails before SQLite comes into
    // play.
    const QString under_file = junk + QStringLiteral("/Sub_combo_items.db");

    for (const QString& path : {junk, under_file}) {
        SCOPED_TRACE(path.toStdString());
        RecordingPrompter prompter;
        ComboItemStore store;
        // A working store is active first, so the closed state checked below is a result of the
        // failed open and not just the starting state.
        store.set_active_db(dir.filePath(QStringLiteral("Before_combo_items.db")));
        EXPECT_FALSE(open_combo_items_for_run(store, [&] { return path; }, prompter, nullptr));
        EXPECT_FALSE(store.is_open());
        // Checked with an assertion because the next lines index the first call.
        ASSERT_EQ(prompter.calls().size(), 1u);
        EXPECT_EQ(prompter.calls()[0].kind, PromptKind::Warning);
        EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("Combo Box"));
        EXPECT_TRUE(prompter.calls()[0].text.startsWith(
            QStringLiteral("Cannot open Combo Box items database at \"%1\": ").arg(path)))
            << prompter.calls()[0].text.toStdString();
    }

    {
        // No place for the file could be had: shown the same way.
        RecordingPrompter prompter;
        ComboItemStore store;
        EXPECT_FALSE(open_combo_items_for_run(
            store, []() -> QString { throw std::runtime_error("Cannot create the folder /x/Data"); }, prompter,
            nullptr));
        ASSERT_EQ(prompter.calls().size(), 1u);
        // The text of the exception ends the message, so the user sees the underlying reason.
        EXPECT_TRUE(prompter.calls()[0].text.endsWith(QStringLiteral("Cannot create the folder /x/Data")));
    }

    // One prompter serves both calls below, so the final check proves that neither the empty path
    // nor the successful open showed anything.
    RecordingPrompter prompter;
    ComboItemStore store;
    // Never saved: no store, no message.
    EXPECT_FALSE(open_combo_items_for_run(store, [] { return QString(); }, prompter, nullptr));
    const QString line1 = dir.filePath(QStringLiteral("Line1_combo_items.db"));
    EXPECT_TRUE(open_combo_items_for_run(store, [&] { return line1; }, prompter, nullptr));
    EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace
}  // namespace hmi
