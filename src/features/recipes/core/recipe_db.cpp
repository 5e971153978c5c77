/*
 * Keeps recipes in a SQLite table with an integer row id and one text column per tag, and offers
 * upsert, row edits, lookups and CSV export over it. open_database comes first: it gets the
 * connection from registry_ and has ensure_schema fit the columns and the unique index to the
 * tags. The row methods then look the connection up by path; without one they do nothing or return
 * false, -1 or an empty result. Values pass through stored_text before they are bound, and
 * statements run under the database's lock.
 */
#include "features/recipes/core/recipe_db.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace hmi {

namespace {

const QString CREATE_TABLE =
    QStringLiteral("CREATE TABLE IF NOT EXISTS recipe_entries (_recipe_row_id INTEGER PRIMARY KEY AUTOINCREMENT)");
// Stands in for "no limit" in export_csv.
constexpr std::int64_t ALL_ROWS = 10000000;

QString drop_unique_index()
{
    return QStringLiteral("DROP INDEX IF EXISTS ") + RECIPE_UNIQUE_INDEX_NAME;
}

// Copies the row the statement currently stands on, so step() must have returned true before the
// call.
RecipeRow row_of(const Statement& st)
{
    RecipeRow row;
    for (int i = 0; i < st.column_count(); ++i)
        row.set(st.column_name(i), st.column(i));
    return row;
}

}  // namespace

// Compares with SQLite's extended code, so other constraint failures, such as NOT NULL, give
// false.
bool is_unique_violation(const DatabaseError& e) noexcept
{
    return e.code() == SQLITE_CONSTRAINT_UNIQUE;
}

// An already open database is reused, but its schema is still checked, since the tags or the key
// may have changed. Failures to create the folder or open the file become RecipeDbError; errors
// from ensure_schema pass through as they are.
void RecipeDb::open_database(const QString& db_path, const QStringList& tags, const QString& unique_tag)
{
    std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db) {
        try {
            const QString folder = QFileInfo(db_path).path();
            if (!QDir().mkpath(folder))
                throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(folder).toStdString());
            db = registry_.open(db_path);
        } catch (const std::exception& e) {
            throw RecipeDbError(QStringLiteral("Cannot open recipe database at \"%1\": %2")
                                    .arg(db_path, QString::fromUtf8(e.what())));
        }
    }
    ensure_schema(*db, tags, unique_tag);
}

// Only adds columns: one whose tag has left the list stays with its data. The tags are taken by
// value because the key may be appended to them.
void RecipeDb::ensure_schema(Database& db, QStringList tags, const QString& unique_tag)
{
    auto lock = db.lock();
    db.exec(CREATE_TABLE);
    // The key always has a column, also when the profile lists it nowhere
    // among its recipe tags.
    if (!unique_tag.isEmpty() && !tags.contains(unique_tag))
        tags.append(unique_tag);
    QSet<QString> present;
    {
        Statement info = db.prepare(QStringLiteral("PRAGMA table_info(recipe_entries)"));
        while (info.step())
            present.insert(info.column_text(1));
    }
    for (const QString& tag : tags) {
        if (present.contains(tag))
            continue;
        db.exec(QStringLiteral("ALTER TABLE recipe_entries ADD COLUMN ") + sql_quote(tag) + QStringLiteral(" TEXT"));
        // Recorded at once, so a tag listed twice does not add its column a second time.
        present.insert(tag);
    }
    // With no key designated, the index of an earlier one must go, or it would still reject
    // repeated values.
    if (unique_tag.isEmpty()) {
        db.exec(drop_unique_index());
        return;
    }
    const QString key = sql_quote(unique_tag);
    bool duplicates = false;
    {
        // NULLs are left out because a unique index accepts any number of them. A, A, NULL is
        // refused for the two As; A, NULL, NULL passes, so blank rows do not stand in the way.
        Statement check = db.prepare(QStringLiteral("SELECT 1 FROM recipe_entries WHERE ") + key
                                     + QStringLiteral(" IS NOT NULL GROUP BY ") + key
                                     + QStringLiteral(" HAVING COUNT(*) > 1 LIMIT 1"));
        duplicates = check.step();
    }
    // Refused before the drop: the previous designation's index stays.
    if (duplicates)
        throw RecipeDbError(QStringLiteral("Cannot mark \"%1\" as the unique key — duplicate values already exist "
                                           "for it in the recipe table.")
                                .arg(unique_tag));
    // The index has one fixed name whatever its column, so the old one must be dropped before the
    // new key can take it.
    db.exec(drop_unique_index());
    db.exec(QStringLiteral("CREATE UNIQUE INDEX ") + RECIPE_UNIQUE_INDEX_NAME + QStringLiteral(" ON recipe_entries(")
            + key + QStringLiteral(")"));
}

void RecipeDb::close_database(const std::optional<QString>& db_path)
{
    if (db_path)
        registry_.close(*db_path);
    else
        registry_.close_all();
}

// False means that the database is not open or there was nothing to write; a failed write throws
// instead.
bool RecipeDb::save_values(const QString& db_path, const Dict& values, const QString& unique_tag)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || values.empty())
        return false;
    write_values(*db, values, unique_tag);
    return true;
}

// Builds one INSERT that turns into an update when the key value already exists. With Name as key,
// the values Name=A and Speed=5 insert a row, or set Speed to 5 in the row whose Name is A;
// columns not given keep their contents.
void RecipeDb::write_values(Database& db, const Dict& values, const QString& unique_tag)
{
    if (values.empty())
        return;
    QStringList columns;
    QStringList marks;
    QStringList texts;
    QStringList updates;
    bool keyed = false;
    for (const auto& [tag, value] : values) {
        columns.append(sql_quote(tag));
        marks.append(QStringLiteral("?"));
        texts.append(stored_text(value));
        if (!unique_tag.isEmpty() && tag == unique_tag)
            keyed = true;
        else
            updates.append(sql_quote(tag) + QStringLiteral("=excluded.") + sql_quote(tag));
    }
    QString sql = QStringLiteral("INSERT INTO recipe_entries (") + columns.join(QLatin1String(", "))
                  + QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + QStringLiteral(")");
    // ON CONFLICT needs a unique index on this column, which ensure_schema creates. If the key is
    // the only value there is nothing to set, and an empty SET would be invalid SQL, hence
    // NOTHING. Without the key among the values, this stays a plain INSERT.
    if (keyed) {
        sql += QStringLiteral(" ON CONFLICT(") + sql_quote(unique_tag) + QStringLiteral(") DO ");
        sql += updates.isEmpty() ? QStringLiteral("NOTHING")
                                 : QStringLiteral("UPDATE SET ") + updates.join(QLatin1String(", "));
    }
    auto lock = db.lock();
    Statement st = db.prepare(sql);
    for (int i = 0; i < texts.size(); ++i)
        st.bind(i + 1, texts[i]);
    st.run();
}

// Returns true once the statement has run, even if no row has this id.
bool RecipeDb::update_row(const QString& db_path, std::int64_t row_id, const Dict& values)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || values.empty())
        return false;
    QStringList settings;
    QStringList texts;
    for (const auto& [column, value] : values) {
        settings.append(sql_quote(column) + QStringLiteral("=?"));
        texts.append(stored_text(value));
    }
    auto lock = db->lock();
    Statement st = db->prepare(QStringLiteral("UPDATE recipe_entries SET ") + settings.join(QLatin1String(", "))
                               + QStringLiteral(" WHERE _recipe_row_id=?"));
    // Declared outside the loop because the row id takes the next place: with two values they bind
    // to 1 and 2, the id to 3.
    int i = 0;
    for (; i < texts.size(); ++i)
        st.bind(i + 1, texts[i]);
    st.bind(i + 1, row_id);
    st.run();
    return true;
}

std::int64_t RecipeDb::insert_blank_row(const QString& db_path)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return -1;
    // Held over both calls, so that no other insert made under this lock can come between and
    // change the id returned.
    auto lock = db->lock();
    db->exec(QStringLiteral("INSERT INTO recipe_entries DEFAULT VALUES"));
    return db->last_insert_rowid();
}

void RecipeDb::delete_row(const QString& db_path, std::int64_t row_id)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return;
    auto lock = db->lock();
    Statement st = db->prepare(QStringLiteral("DELETE FROM recipe_entries WHERE _recipe_row_id=?"));
    st.bind(1, row_id);
    st.run();
}

// Newest rows come first. Each row also carries its _recipe_row_id, which update_row and
// delete_row need.
std::vector<RecipeRow> RecipeDb::fetch_rows(const QString& db_path, std::int64_t limit)
{
    std::vector<RecipeRow> rows;
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return rows;
    auto lock = db->lock();
    Statement st = db->prepare(QStringLiteral("SELECT * FROM recipe_entries ORDER BY _recipe_row_id DESC LIMIT ?"));
    st.bind(1, limit);
    while (st.step())
        rows.push_back(row_of(st));
    return rows;
}

std::optional<RecipeRow> RecipeDb::fetch_by_key(const QString& db_path, const QString& unique_tag,
                                                const Value& key_value)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || unique_tag.isEmpty())
        return std::nullopt;
    auto lock = db->lock();
    Statement st = db->prepare(QStringLiteral("SELECT * FROM recipe_entries WHERE ") + sql_quote(unique_tag)
                               + QStringLiteral(" = ? LIMIT 1"));
    // The key is compared in the same text form in which write_values stores it; the raw value
    // might not match.
    st.bind(1, stored_text(key_value));
    if (!st.step())
        return std::nullopt;
    return row_of(st);
}

QSet<QString> RecipeDb::existing_values(const QString& db_path, const QString& col)
{
    QSet<QString> out;
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || col.isEmpty())
        return out;
    auto lock = db->lock();
    Statement st = db->prepare(QStringLiteral("SELECT DISTINCT ") + sql_quote(col)
                               + QStringLiteral(" FROM recipe_entries"));
    while (st.step()) {
        // A cell that was never filled is NULL and is skipped, so it does not show up as an empty
        // text.
        if (!st.column_is_null(0))
            out.insert(st.column_text(0));
    }
    return out;
}

QStringList RecipeDb::column_names(const QString& db_path)
{
    QStringList out;
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return out;
    auto lock = db->lock();
    Statement st = db->prepare(QStringLiteral("PRAGMA table_info(recipe_entries)"));
    while (st.step()) {
        // Column 1 of table_info holds the name. The row id is internal and is kept out of the
        // result, and so out of the CSV.
        const QString name = st.column_text(1);
        if (name != RECIPE_ROW_ID)
            out.append(name);
    }
    return out;
}

void RecipeDb::export_csv(const QString& db_path, const QString& path, std::int64_t limit, const Dict& descriptions)
{
    // A limit of zero or less exports up to ALL_ROWS rows.
    const std::vector<RecipeRow> rows = fetch_rows(db_path, limit > 0 ? limit : ALL_ROWS);
    const QStringList columns = column_names(db_path);
    std::vector<QStringList> records;
    records.reserve(rows.size() + 1);
    QStringList header;
    for (const QString& c : columns) {
        // A description replaces the column name in the header only; cells are still looked up by
        // the column name, in the same order as the header.
        const Value* d = descriptions.find(c);
        header.append(d ? d->to_text() : c);
    }
    records.push_back(header);
    for (const RecipeRow& row : rows) {
        QStringList record;
        for (const QString& c : columns)
            record.append(stored_text(row.get(c)));
        records.push_back(record);
    }
    write_csv_file(path, records);
}

}  // namespace hmi
