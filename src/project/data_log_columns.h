// How many columns the data logs put in their files. A log's table gives each
// of its tags a column beside its id and timestamp, within SQLite's column
// limit (max_data_log_tags()); logs that write to one file share its table,
// so the limit holds for the distinct tags of them all.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace hmi {

// Whether a tag name is one of the table's own columns (id, logged_at), as
// SQLite compares column names: without regard to ASCII letter case. Such a
// tag never gets, nor is written into, a column.
bool is_own_log_column(const QString& tag);
// The tag names of `tags` that take a column in a data log's table: each
// text once, "id" and "logged_at" (the table's own columns, in any letter
// case) left out.
QSet<QString> data_log_columns(const QStringList& tags);
// The same for the texts of the data log `entry`'s "tags".
QSet<QString> data_log_columns(const Dict& entry);
// How many columns the file that `entry` writes to would hold with `entry`'s
// tags and those of the other enabled logs of `logs` that write to it too
// (`entry` itself, if listed, counted once). The file is the one Run mode
// opens for the project saved at `project_file` (none: never saved), told
// apart by the file it is: a symbolic link, another spelling of the path
// and two names that derive one file name it once. A log whose file cannot
// be known (no db_path in a project never saved) counts alone.
qsizetype data_log_file_columns(const List& logs, const Dict& entry,
                                const std::optional<QString>& project_file = std::nullopt);
// The refusal (data_log_size_refusal's text) of each data log of a loaded
// project that cannot have its columns in its file. The enabled logs that
// write to one file (as data_log_file_columns tells it) share it: a log is
// refused when its columns and those of the enabled logs before it there
// (the ones not refused) are more than max_data_log_tags() together.
QStringList data_log_file_refusals(const List& logs, const std::optional<QString>& project_file = std::nullopt);

}  // namespace hmi
