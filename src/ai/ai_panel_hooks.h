// What a window hands the AI chat panel of its routine editor or Ladder
// Designer: one set of callables, passed from the window through the
// features' AI panel service to the panel unchanged. Each callable is read
// when the panel calls it, on the GUI thread.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace hmi {

// The Structured Text routine editor's.
struct LogicAiPanelHooks {
    // The routine's source text as the editor holds it.
    std::function<QString()> get_source;
    // Replaces the source; (no syntax error, the editor's status text).
    std::function<std::pair<bool, QString>(const QString& source)> apply_source;
    // Binds a variable to a tag; (done, a message).
    std::function<std::pair<bool, QString>(const QString& variable_path, const QString& tag_name)> bind_variable;
    // The tag records offered to the model, and the project's data types.
    std::function<List()> tag_source;
    std::function<List()> udt_source;
};

// The Ladder Designer's.
struct LadderAiPanelHooks {
    // The ladder routine being edited (the live record: name, rungs).
    std::function<Dict()> get_routine;
    // Replaces its rungs with a complete, already checked list and rebuilds
    // the canvas (also the panel's undo of its own last change).
    std::function<void(const List& rungs)> apply_rungs;
    // Creates the project tags the model asks for from new-tag records and
    // returns the names it created; none: create_tags is refused.
    std::function<QStringList(const List& tags)> add_tags;
    // The project's tag records.
    std::function<List()> tag_source;
};

}  // namespace hmi
