// The run-time items of a project's combo boxes: rows an operator added in
// Run mode, kept in one SQLite file beside the project (see
// project_side_db_path with COMBO_ITEMS_SUFFIX) and keyed by the owning
// widget's widget_id. Design-time items stay in the widget's own record.
//
// One file is active at a time: the window makes the project's file active
// when Run mode starts and closes it when Run mode ends, on load and on a new
// project; the combo boxes read and write through the store without knowing
// the project's path. GUI thread: the file opens with the short busy
// time-out of project databases (runtime/project_databases.h), so a file
// that another program holds fails a read or write at once, with a
// DatabaseError that names the file, instead of freezing the panel.
#pragma once

#include "core/database.h"
#include "core/value.h"
#include "runtime/combo_items.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace hmi {

// A store that could not be opened. The message is ready to show: it names
// the path and carries the underlying error's text.
class ComboItemsOpenError : public std::runtime_error {
public:
    ComboItemsOpenError(const QString& path, const QString& cause);
    const QString& cause() const noexcept { return cause_; }

private:
    QString cause_;
};

// The SQLite store: table combo_items (id, widget_id, label, value, added_at)
// with its index on (widget_id, id); every insert and delete is committed at
// once.
class ComboItemStore final : public ComboItems {
public:
    ComboItemStore() = default;
    ~ComboItemStore() override;
    ComboItemStore(const ComboItemStore&) = delete;
    ComboItemStore& operator=(const ComboItemStore&) = delete;

    // Makes the file at `db_path` the active store (created with its table
    // when missing), closing the one active before; the same path again keeps
    // its connection; empty text only closes. Throws ComboItemsOpenError when
    // the folder or the file cannot be opened, DatabaseError when the file
    // opens but is not a usable database; either way no store is active.
    void set_active_db(const QString& db_path) override;
    void close() override;
    bool is_open() const noexcept override { return db_ != nullptr; }
    const QString& active_path() const noexcept { return path_; }

    // The widget's items ({label, value}) in the order they were added; empty
    // when no store is active.
    List load_items(const QString& widget_id) override;
    // False, with nothing written, when no store is active: the caller keeps
    // the item for this session only. Texts are stored as given.
    bool add_item(const QString& widget_id, const QString& label, const QString& value) override;
    // Removes every item of the widget with this value; true also when none
    // matched; false when no store is active.
    bool remove_item(const QString& widget_id, const QString& value) override;

private:
    std::shared_ptr<Database> db_;
    QString path_;
};

}  // namespace hmi
