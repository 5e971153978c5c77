// The tag cross-reference feature's entry points that the main window feeds.
//
// "Replace Tag..." of the cross-reference window works on the whole project,
// which only the window holds: the window registers the five operations with
// each project session (set_replace_support) and the feature stays
// unavailable until then. The registration belongs to the session, so it
// goes with the project, and it names its owner; once the owner is destroyed
// the support counts as unset, so no stored operation ever reaches a
// destroyed window. GUI thread only.
#pragma once

#include "core/value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace hmi {

class ProjectSession;

struct ReplaceSupport {
    // The project's own tag list (no system or device tags).
    std::function<List()> tags;
    // Dry run: category text -> count of references that would change.
    std::function<Dict(const QString& old_name, const QString& new_name)> preview;
    // Why a replace cannot run now; empty when it may.
    std::function<QStringList()> blockers;
    // Replaces everywhere; category text -> count.
    std::function<Dict(const QString& old_name, const QString& new_name)> apply;
    // The reference records of one tag.
    std::function<List(const QString& tag_name)> find;
    // The object the operations belong to.
    QPointer<QObject> owner;
};

// Keeps the support for the session's project, replacing an earlier one.
void set_replace_support(ProjectSession& session, ReplaceSupport support);
// The session's registered support, or none when nothing was registered or
// its owner is gone.
std::optional<ReplaceSupport> replace_support(const ProjectSession& session);

}  // namespace hmi
