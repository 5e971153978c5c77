#include "features/combo_items/core/combo_item_store.h"

#include "runtime/project_databases.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace hmi {

ComboItemsOpenError::ComboItemsOpenError(const QString& path, const QString& cause)
    : std::runtime_error(
          QStringLiteral("Cannot open Combo Box items database at \"%1\": %2").arg(path, cause).toStdString()),
      cause_(cause)
{
}

ComboItemStore::~ComboItemStore()
{
    close();
}

void ComboItemStore::set_active_db(const QString& db_path)
{
    if (db_path == path_ && (db_ || db_path.isEmpty()))
        return;
    close();
    if (db_path.isEmpty())
        return;
    const QString folder = QFileInfo(db_path).path();
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        throw ComboItemsOpenError(db_path, QStringLiteral("cannot create the folder \"%1\"").arg(folder));
    // Reads and writes run on the GUI thread, each committed at once, so the
    // operator learns at once whether an item was stored; a file that
    // another program keeps locked fails within the short busy time-out.
    std::shared_ptr<Database> db;
    try {
        db = open_project_db(db_path);
    } catch (const DatabaseError& e) {
        throw ComboItemsOpenError(db_path, e.reason());
    }
    try {
        // The table and its index in one transaction: a new file is synced
        // to disk once, not once per statement, and the Run entry that opens
        // it waits for that before the first screen shows.
        db->deferred_transaction([&db] {
            db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS combo_items ("
                                    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "widget_id TEXT NOT NULL, "
                                    "label TEXT NOT NULL, "
                                    "value TEXT NOT NULL, "
                                    "added_at TEXT NOT NULL)"));
            db->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_combo_items_widget ON combo_items(widget_id, id)"));
        });
    } catch (...) {
        db.reset();
        Database::close(db_path);
        throw;
    }
    db_ = std::move(db);
    path_ = db_path;
}

void ComboItemStore::close()
{
    if (db_) {
        db_.reset();
        Database::close(path_);
    }
    path_.clear();
}

List ComboItemStore::load_items(const QString& widget_id)
{
    List out;
    if (!db_)
        return out;
    naming_file(path_, [&] {
        auto lk = db_->lock();
        Statement st =
            db_->prepare(QStringLiteral("SELECT label, value FROM combo_items WHERE widget_id = ? ORDER BY id ASC"));
        st.bind(1, widget_id);
        while (st.step())
            out.append(
                Dict{{QStringLiteral("label"), st.column_text(0)}, {QStringLiteral("value"), st.column_text(1)}});
    });
    return out;
}

bool ComboItemStore::add_item(const QString& widget_id, const QString& label, const QString& value)
{
    if (!db_)
        return false;
    const QString added_at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    naming_file(path_, [&] {
        db_->transaction([&] {
            Statement st = db_->prepare(
                QStringLiteral("INSERT INTO combo_items (widget_id, label, value, added_at) VALUES (?, ?, ?, ?)"));
            st.bind(1, widget_id).bind(2, label).bind(3, value).bind(4, added_at);
            st.run();
        });
    });
    return true;
}

bool ComboItemStore::remove_item(const QString& widget_id, const QString& value)
{
    if (!db_)
        return false;
    naming_file(path_, [&] {
        db_->transaction([&] {
            Statement st = db_->prepare(QStringLiteral("DELETE FROM combo_items WHERE widget_id = ? AND value = ?"));
            st.bind(1, widget_id).bind(2, value);
            st.run();
        });
    });
    return true;
}

}  // namespace hmi
