// The recipe store: one SQLite file per recipe profile (table
// recipe_entries), one row per recipe holding every recipe tag's value as
// text, no timestamp. One tag may be the recipe's key (its Recipe ID tag):
// its column carries a unique index, and saving a key that is already there
// updates that row in place (it keeps its row id and its place).
//
// Files are registered by the path text as passed (runtime/data_store.h);
// every operation on a path that is not open does nothing and returns its
// empty result. Two kinds of failure leave it: RecipeDbError, a complete
// message for the operator (only open_database), and DatabaseError, SQLite's
// own failure passed on unchanged; is_unique_violation() tells a key that
// another row already holds apart from the rest.
#pragma once

#include "core/database.h"
#include "core/value.h"
#include "runtime/data_store.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace hmi {

inline constexpr QLatin1StringView RECIPE_UNIQUE_INDEX_NAME{"idx_recipe_entries_unique_key"};
inline constexpr QLatin1StringView RECIPE_ROW_ID{"_recipe_row_id"};

class RecipeDbError : public std::runtime_error {
public:
    explicit RecipeDbError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// Whether SQLite refused a write because it would give a unique column a
// value another row already holds.
bool is_unique_violation(const DatabaseError& e) noexcept;

// A row: column name -> value in the table's column order, _recipe_row_id
// (an integer) first, then every tag column (text, or absent for NULL).
using RecipeRow = Dict;

class RecipeDb {
public:
    RecipeDb() = default;
    ~RecipeDb() { close_database(); }
    RecipeDb(const RecipeDb&) = delete;
    RecipeDb& operator=(const RecipeDb&) = delete;

    // Opens (or reuses) the file and brings its table up to `tags` plus the
    // unique tag, and its unique index to the unique tag. Throws RecipeDbError
    // when the file or its folder cannot be had (nothing registered) or the
    // unique tag already holds duplicates (the file stays open, the old index
    // stays); DatabaseError for any other schema failure (the file stays open).
    void open_database(const QString& db_path, const QStringList& tags = {}, const QString& unique_tag = {});
    // Closes the path, or every path (in registration order) when none is given.
    void close_database(const std::optional<QString>& db_path = std::nullopt);
    bool is_open(const QString& db_path) const { return registry_.contains(db_path); }
    QStringList open_paths() const { return registry_.paths(); }

    // Adds a row, or with the unique tag among `values` updates the named
    // cells of the row holding that key (only the key given: an existing key
    // is left alone). False when the path is not open or `values` is empty.
    bool save_values(const QString& db_path, const Dict& values, const QString& unique_tag = {});
    // The statement of save_values on a connection the caller holds; any
    // thread (a writer thread runs it again while the file is locked: it is
    // its own transaction). Throws DatabaseError.
    static void write_values(Database& db, const Dict& values, const QString& unique_tag);
    // Sets the given cells of one row; true when the statement ran (also for
    // a row id that matches no row).
    bool update_row(const QString& db_path, std::int64_t row_id, const Dict& values);
    // A row of NULL cells; its id, or -1 when the path is not open.
    std::int64_t insert_blank_row(const QString& db_path);
    void delete_row(const QString& db_path, std::int64_t row_id);

    // Newest first; SQLite's LIMIT rules (0: none, negative: all).
    std::vector<RecipeRow> fetch_rows(const QString& db_path, std::int64_t limit = 500);
    // The row whose key cell holds the stored text of `key_value`.
    std::optional<RecipeRow> fetch_by_key(const QString& db_path, const QString& unique_tag, const Value& key_value);
    // The distinct non-NULL texts of one column.
    QSet<QString> existing_values(const QString& db_path, const QString& col);
    // The tag columns in table order, without _recipe_row_id.
    QStringList column_names(const QString& db_path);
    // The recipes (limit <= 0: all, up to 10000000), newest first, under a
    // header of each column's description or name; no row id.
    void export_csv(const QString& db_path, const QString& path, std::int64_t limit = 0,
                    const Dict& descriptions = {});

private:
    void ensure_schema(Database& db, QStringList tags, const QString& unique_tag);

    DbRegistry registry_;
};

}  // namespace hmi
