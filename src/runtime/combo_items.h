// The store of the run-time items of a project's combo boxes: the one active
// file of the open project, behind an interface so that the widgets reach it
// through their canvas without knowing the project's path or the store's
// file format. The application context owns the one store of a process.
// GUI thread.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi {

class ComboItems {
public:
    virtual ~ComboItems() = default;

    // Makes the file at `db_path` the active store (created when missing),
    // closing the one active before; the same path again keeps it; empty
    // text only closes. Throws when the store cannot be opened; no store is
    // active then.
    virtual void set_active_db(const QString& db_path) = 0;
    virtual void close() = 0;
    virtual bool is_open() const noexcept = 0;

    // The widget's items ({label, value}) in the order they were added; empty
    // when no store is active.
    virtual List load_items(const QString& widget_id) = 0;
    // False, with nothing written, when no store is active: the caller keeps
    // the item for this session only. Texts are stored as given.
    virtual bool add_item(const QString& widget_id, const QString& label, const QString& value) = 0;
    // Removes every item of the widget with this value; true also when none
    // matched; false when no store is active.
    virtual bool remove_item(const QString& widget_id, const QString& value) = 0;
};

}  // namespace hmi
