/*
 * Stores panel models in an SQLite table and hands them out as records. Each operation starts with
 * connection(), which opens the file on first use, creates the table and seeds it before the
 * connection is kept, so no operation sees an unseeded table. Reads hold the database lock while
 * they step through rows; writes run in a transaction.
 */
#include "features/panel_models/core/hmi_model_db.h"

#include "core/app_paths.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace hmi {

// Seeding copies these into files whose user_version is below HMI_MODELS_SCHEMA_VERSION. A changed
// entry reaches existing files only when that number is raised, and the seeding then also brings
// back built-in models the user deleted or renamed.
const BuiltinModel TORNELO_MODELS[4] = {
    {u"Marwen 7", u"7 Inches", 1024, 600},
    {u"Tessik 10", u"10.1 Inches", 1280, 800},
    {u"Dravel 15", u"15 Inches", 1024, 768},
    {u"Dravel 17", u"17 Inches", 1280, 1024},
};

const QStringView OLD_PLACEHOLDER_MODELS[3] = {u"Generic 7 inch", u"Generic 10 inch", u"Generic 15 inch"};

namespace {

// row_record() takes its keys from these column names, so renaming one here renames the key that
// readers of the record look up.
const QString SELECT_COLUMNS = QStringLiteral("SELECT id, name, size, width, height FROM hmi_models");

Dict row_record(const Statement& st)
{
    Dict d;
    for (int i = 0; i < st.column_count(); ++i)
        d.set(st.column_name(i), st.column(i));
    return d;
}

}  // namespace

// Tries a real write instead of reading permissions. A file left under the probe's name is
// overwritten and removed; if it cannot be removed, the folder counts as not writable.
bool dir_is_writable(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    const QString probe = QDir(dir).filePath(QStringLiteral(".tornelo_write_test"));
    QFile f(probe);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.close();
    return QFile::remove(probe);
}

QString panel_model_db_path(const QString& app_dir, const DirWritableProbe& writable)
{
    QString dir = join_path(app_dir, HMI_MODELS_DIR_NAME);
    if (writable && !writable(dir))
        dir = join_path(app_data_dir(true), HMI_MODELS_DIR_NAME);
    return join_path(dir, HMI_MODELS_FILE_NAME);
}

// Compares the extended SQLite code 2067 (19 + 8 * 256), not the general constraint code 19, so a
// NOT NULL failure, 1299, is no duplicate.
bool is_duplicate_name(const DatabaseError& e)
{
    return e.code() == SQLITE_CONSTRAINT_UNIQUE;
}

PanelModelDatabase::PanelModelDatabase(QString path) : path_(std::move(path)) {}

PanelModelDatabase::~PanelModelDatabase()
{
    if (conn_) {
        conn_.reset();
        Database::close(path_);
    }
}

std::shared_ptr<Database> PanelModelDatabase::connection()
{
    if (conn_)
        return conn_;
    auto db = Database::open(path_);  // creates the folder and the file
    try {
        db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS hmi_models ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "name TEXT UNIQUE NOT NULL, "
                                "size TEXT, "
                                "width INTEGER NOT NULL, "
                                "height INTEGER NOT NULL)"));
        seed(*db);
    } catch (...) {
        // Not cached: the next operation opens and seeds again.
        db.reset();
        Database::close(path_);
        throw;
    }
    conn_ = std::move(db);
    return conn_;
}

// Rows and version number are written in one transaction: a failure undoes both, and the next open
// seeds again.
void PanelModelDatabase::seed(Database& db)
{
    db.transaction([&] {
        Statement version = db.prepare(QStringLiteral("PRAGMA user_version"));
        const std::int64_t current = version.step() ? version.column_int(0) : 0;
        version.reset();
        if (current >= HMI_MODELS_SCHEMA_VERSION)
            return;
        Statement drop = db.prepare(QStringLiteral("DELETE FROM hmi_models WHERE name=?"));
        for (QStringView name : OLD_PLACEHOLDER_MODELS) {
            drop.bind(1, name.toString());
            drop.run();
        }
        // OR REPLACE deletes a row of the same name and inserts a new one, so that model gets a
        // new id.
        Statement put = db.prepare(
            QStringLiteral("INSERT OR REPLACE INTO hmi_models (name, size, width, height) VALUES (?, ?, ?, ?)"));
        for (const BuiltinModel& m : TORNELO_MODELS) {
            put.bind(1, m.name.toString());
            put.bind(2, m.size.toString());
            put.bind(3, std::int64_t(m.width));
            put.bind(4, std::int64_t(m.height));
            put.run();
        }
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(HMI_MODELS_SCHEMA_VERSION));
    });
}

List PanelModelDatabase::list_models()
{
    auto db = connection();
    // Declared before the statement, the lock is released after the statement is destroyed.
    auto lk = db->lock();
    Statement st = db->prepare(SELECT_COLUMNS + QStringLiteral(" ORDER BY name COLLATE NOCASE"));
    List out;
    while (st.step())
        out.append(row_record(st));
    return out;
}

std::optional<Dict> PanelModelDatabase::get_model(std::int64_t model_id)
{
    auto db = connection();
    auto lk = db->lock();
    Statement st = db->prepare(SELECT_COLUMNS + QStringLiteral(" WHERE id=?"));
    st.bind(1, model_id);
    if (!st.step())
        return std::nullopt;
    return row_record(st);
}

std::int64_t PanelModelDatabase::add_model(const QString& name, const QString& size, int width, int height)
{
    auto db = connection();
    return db->transaction([&] {
        Statement st = db->prepare(QStringLiteral("INSERT INTO hmi_models (name, size, width, height) VALUES (?, ?, ?, ?)"));
        st.bind(1, name).bind(2, size).bind(3, std::int64_t(width)).bind(4, std::int64_t(height));
        st.run();
        return db->last_insert_rowid();
    });
}

// Writes all four columns, so the caller passes unchanged values too; a name held by another row
// fails the UNIQUE rule.
void PanelModelDatabase::update_model(std::int64_t model_id, const QString& name, const QString& size, int width,
                                      int height)
{
    auto db = connection();
    db->transaction([&] {
        Statement st = db->prepare(QStringLiteral("UPDATE hmi_models SET name=?, size=?, width=?, height=? WHERE id=?"));
        st.bind(1, name).bind(2, size).bind(3, std::int64_t(width)).bind(4, std::int64_t(height)).bind(5, model_id);
        st.run();
    });
}

// AUTOINCREMENT never gives a deleted id to a later row, so an id still held somewhere cannot come
// to mean another model.
void PanelModelDatabase::delete_model(std::int64_t model_id)
{
    auto db = connection();
    db->transaction([&] {
        Statement st = db->prepare(QStringLiteral("DELETE FROM hmi_models WHERE id=?"));
        st.bind(1, model_id);
        st.run();
    });
}

}  // namespace hmi
