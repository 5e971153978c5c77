// What the stores of the run-time data services (data logs, recipes) share:
// the registry of open files by the path text the caller gave, the quoting of
// a name into a statement, the text a value is stored as, and the CSV writer.
#pragma once

#include "core/database.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace hmi {

// Open files by the path text as passed: two texts for one file are two
// entries, in registration order. They share the process's one connection of
// the file (core Database), which closes when the last entry holding it goes.
class DbRegistry {
public:
    std::shared_ptr<Database> find(const QString& path) const;
    bool contains(const QString& path) const { return find(path) != nullptr; }
    // Opens (or reuses) the file's connection and registers it under `path`.
    // Throws DatabaseError (or another std::exception) when it cannot.
    std::shared_ptr<Database> open(const QString& path);
    // Takes `path` out (no-op when it is not registered).
    void close(const QString& path);
    // Every path, in registration order.
    void close_all();
    QStringList paths() const;

private:
    std::vector<std::pair<QString, std::shared_ptr<Database>>> open_;
};

// A double-quoted SQL identifier, inner double quotes doubled.
QString sql_quote(const QString& name);

// The text a tag value is stored as: texts unchanged, booleans "True" and
// "False", numbers in their shortest round-trip form ("2.0", "1e-05",
// "1.5e+16", "nan"), an absent value as the empty text.
QString stored_text(const Value& value);
// The text a key value is compared as: the stored text, but an absent value
// reads "None".
QString key_text(const Value& value);

// One CSV field: quoted only when it holds a comma, a double quote, CR or
// LF, inner double quotes doubled.
QString csv_field(const QString& text);
// Writes the records to `path` (created or emptied) as UTF-8 without a
// byte-order mark, comma separated, each record ending in CR LF. Throws
// std::runtime_error when the file cannot be created or written.
void write_csv_file(const QString& path, const std::vector<QStringList>& records);

}  // namespace hmi
