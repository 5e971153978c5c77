// What the brief commands hand their work to: the brief importer and its
// update, the Brief Builder page and the project's to-do list. Each is a
// later part of the system; a command whose service is missing says so and
// does nothing else.
#pragma once

#include "brief_import/applied_brief.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class QWidget;

namespace hmi {

// The Brief Builder page is missing; what() is the page's path.
class BriefPageNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The project's to-do list: (open items, all items).
using TodoCounts = std::pair<int, int>;

struct BriefServices {
    // The whole new-from-brief flow (folder picker from `start_dir`, preview,
    // creation); the created project file, or empty when cancelled or failed
    // (the flow reported it).
    std::function<QString(QWidget* parent, const QString& start_dir)> new_from_brief;
    // Starts the Brief Builder page: "app" (its own window) or "default" (the
    // default browser). Throws BriefPageNotFound.
    std::function<QString()> open_builder;
    // The whole update flow for the project file; true when it was updated.
    std::function<bool(QWidget* parent, const QString& project)> update_from_brief;
    // The counts of the project's to-do list; none when it has no list.
    std::function<std::optional<TodoCounts>(const QString& project)> todo_counts;
    // The modal to-do editor (`start_empty`: the project has no list yet).
    std::function<void(QWidget* parent, const QString& project, bool start_empty)> edit_todo;
};

}  // namespace hmi
