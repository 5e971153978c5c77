// The settings recipe and the settings data log of a sequence: one recipe
// whose columns are the settings screen's tags, and one data log entry with a
// column per step's report value. Both are found again by their name and
// refreshed in place: columns are only ever added (the recipe's Unique ID tag
// aside), so data already saved under an entry is never orphaned, and what
// the user changed on the entry (triggers, enabled, the database file) stays.
//
// Pure functions over the project's lists, which they change in place.
#pragma once

#include "core/value.h"
#include "logic/codegen/settings_screen_gen.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic::codegen {

// (tag name, description)
using SettingsColumn = std::pair<QString, QString>;

QString recipe_name(const QString& seq);
QString recipe_id_tag(const QString& seq);
QString recipe_db_path(const QString& seq);

// The settings tags of the selected steps, each described without its
// leading "<seq>_".
std::vector<SettingsColumn> recipe_columns(const Dict& sequence, const StepSelection& selection = std::nullopt);
// The Unique ID tag (STRING) and the save, load and edit triggers (BOOL),
// each {name, data_type, description}.
List recipe_control_tag_entries(const Dict& sequence);
// The recipe created or refreshed (the record inside `recipes`); none for a
// sequence whose name is blank, and `recipes` is then untouched.
std::optional<Dict> apply_settings_recipe(const Dict& sequence, const StepSelection& selection, List& recipes);

QString data_log_name(const QString& seq);
QString data_log_report_tag(const QString& seq, const QString& step);
QString data_log_db_path(const QString& seq);

// One column per selected step: its report-value tag, described by its name.
std::vector<SettingsColumn> data_log_columns(const Dict& sequence, const StepSelection& selection = std::nullopt);
// The columns as REAL entries {name, data_type}.
List data_log_tag_entries(const Dict& sequence, const StepSelection& selection = std::nullopt);
// The log, report and get-data triggers as BOOL entries {name, data_type}.
List data_log_control_tag_entries(const Dict& sequence);
// The data log entry named `name` (trimmed; blank: "DataLog_<seq>") created
// or refreshed inside `configs`; none for a sequence whose name is blank.
std::optional<Dict> apply_settings_data_logging(const Dict& sequence, const StepSelection& selection,
                                                const QString& name, List& configs);

}  // namespace hmi::logic::codegen
