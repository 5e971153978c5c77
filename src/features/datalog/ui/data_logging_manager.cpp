/*
 * Describes the data log list to the shared entry-list dialog: its texts, the id key and how a new
 * entry is made. The base class does the work with that description, the caller's list and the two
 * factories; the constructor here only adds the look of the configure button when there is no
 * configuration factory.
 */
#include "data_logging_manager.h"

#include "dialogs/not_available.h"
#include "features/datalog/core/log_entry_edits.h"

#include <QPushButton>

namespace hmi {

namespace {

EntryListKind data_logs()
{
    EntryListKind k;
    k.title = QStringLiteral("Data Logging");
    k.hint = QStringLiteral(
        "Each Data Log is its own separate, independent database (timestamped historian rows). Configure a log's "
        "tags and Log/Report/Get Data trigger tags, or open its data directly to view and export what's been "
        "recorded.");
    k.id_key = QStringLiteral("data_log_id");
    k.add_text = QStringLiteral("+ Add Data Log");
    k.delete_title = QStringLiteral("Delete Data Log(s)");
    k.delete_text = QStringLiteral("Delete the selected data log config(s)?");
    k.configure_title = QStringLiteral("Configure Data Log");
    k.configure_text = QStringLiteral("Select exactly one data log to configure.");
    k.data_text = QStringLiteral("View Data…");
    k.data_title = QStringLiteral("View Data Log");
    k.data_text_one = QStringLiteral("Select exactly one data log to view.");
    k.add_entry = [](List& entries) { log_entry::add_entry(entries); };
    return k;
}

}  // namespace

// config_factory is passed on as a copy because the body still tests it: once moved from, it could
// read as empty and mark a working button as unavailable. viewer_factory is not read again, so it
// can be moved.
DataLoggingManagerDialog::DataLoggingManagerDialog(List configs, widgets::Prompter& prompter,
                                                   EntryFactory config_factory, EntryFactory viewer_factory,
                                                   QWidget* parent)
    : EntryListManagerDialog(std::move(configs), prompter, data_logs(), config_factory, std::move(viewer_factory),
                             parent)
{
    // Without the configuration dialog the button looks as unavailable as it is.
    if (!config_factory)
        mark_not_available(configure_button());
}

}  // namespace hmi
