// The soft PLC's retention database: one SQLite file per project holding the
// last value of every retentive soft-PLC tag, keyed by its resolved address.
//
//   retentive_values(tag_address TEXT PRIMARY KEY, value TEXT)
//
// A value is stored as its text form: "True"/"False", decimal integers, the
// shortest round-trip form of reals ("100.0", "1e-05", "inf", "nan"), texts as
// they are, and the empty text for no value.
#pragma once

#include "core/database.h"
#include "core/value.h"

#include <QString>

#include <memory>

namespace hmi {

// The cached connection of `db_path`, opened on first use: parent folders and
// the file are created when missing, the table when absent.
std::shared_ptr<Database> open_database(const QString& db_path);
// Drops the cached connection of `db_path`.
void close_database(const QString& db_path);

// Every stored row: key -> stored text. A file that did not exist is created
// with an empty table and gives an empty map. Database errors reach the
// caller (DatabaseError).
Dict load_values(const QString& db_path);

// Upserts every pair of `values` (address -> value) in one transaction. An
// empty map returns at once and opens nothing. Database errors reach the
// caller (DatabaseError) and leave the file as it was.
void save_values(const QString& db_path, const Dict& values);

// The same on a connection the caller holds: load_values reads every row,
// save_values upserts in one transaction (nothing for an empty map). The
// table must exist (open_database or create_retention_table).
void create_retention_table(Database& db);
Dict load_values(Database& db);
void save_values(Database& db, const Dict& values);

// The stored text form of a value.
QString retention_text(const Value& value);

}  // namespace hmi
