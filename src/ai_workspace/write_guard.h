// WriteGuard: the all-or-nothing rule of the workspace's writing operations.
//
// A writing operation opens a guard over the project members it may touch
// before it changes anything. The guard keeps a copy of each of them; unless
// the operation commits, leaving the guard's scope (a ToolError, any other
// exception, an early return) puts every member back as it was and leaves the
// change log as it was. Restoring works in place: the member's list or map
// object and the records directly in it stay the same objects, so a holder
// of a tag, routine or type record still holds the project's record.
//
// commit() appends the operation's one change-log line; nothing else is
// logged.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::ai_workspace {

class Workspace;

class WriteGuard {
public:
    // Guards these members of ws.p (a member that is missing is removed
    // again on restore).
    WriteGuard(Workspace& ws, const QStringList& members);
    // Guards every member of ws.p, for operations that may touch any.
    static QStringList all_members(const Workspace& ws);

    ~WriteGuard();
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

    // The change has landed: keep it and log `change_line`.
    void commit(const QString& change_line);
    // Puts the guarded members back now (the guard stays armed).
    void restore();

private:
    struct Saved {
        QString key;
        bool present = false;
        Value original;               // the member object itself
        std::vector<Value> children;  // a list's items or a map's values, as objects
        Value copy;                   // deep copy of the member
    };
    Workspace& ws_;
    std::vector<Saved> saved_;
    qsizetype changes_size_;
    bool committed_ = false;
};

}  // namespace hmi::ai_workspace
