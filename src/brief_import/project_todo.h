// The project's to-do list: what the brief import left to the engineer and
// what is still open after AI builder runs, kept beside the project file as
// "<Project>.todo.json" (never inside the project file).
//
// Projects imported before the list file existed carry their list as the
// "## Still to do" checklist of PROJECT_NOTES.md; load reads it while the
// project has no usable list file and never writes it back, so the first save
// creates the list and the checklist is ignored from then on.
//
// No state and no user interface: callers hold a list in memory and hand the
// whole list back to save. The brief import's project writer, the brief
// update, the AI project builder and the to-do window use it.
#pragma once

#include "core/clock.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// One to-do item, its fields in the order the list file writes them.
struct TodoItem {
    QString text;
    bool done = false;
    // What was built for it.
    QString note;
    // "import", "user" (added in the to-do window) or "update rev <n>".
    QString source = QStringLiteral("import");
    // A stamp ("2025-03-07 09:05:02 by AI"); empty while never changed.
    QString updated;

    friend bool operator==(const TodoItem&, const TodoItem&) = default;
};

using TodoList = std::vector<TodoItem>;

namespace project_todo {

// The project path without its extension, then ".todo.json". Both "\" and
// "/" separate folders; a dot in a folder or at the start of the file name
// starts no extension: D:\Plants\Line.3.hmi gives D:\Plants\Line.3.todo.json.
QString todo_path(const QString& project_path);

// The project's list: the list file's items (an empty list is a list), else,
// when the list file is missing or unusable (unreadable, not UTF-8 or JSON, a
// byte order mark, "items" not an array, an entry without "text" or not an
// object, a top level that is not an object), the checklist's items; none
// when there are none of those either, or the path is empty. Writes nothing.
std::optional<TodoList> load(const QString& project_path);

// Replaces the list file with the whole list: written to "<list>.tmp" beside
// it and renamed over it in one step, so a reader sees the old list or the
// new one, never part of one. Throws std::runtime_error with the operating
// system's reason; the old list file is then unchanged.
void save(const QString& project_path, const TodoList& items);

// The items of the "## Still to do" checklist of PROJECT_NOTES.md in the
// folder ("- [ ] text", "- [x] text"); empty when the file cannot be read or
// has no such section.
TodoList from_notes(const QString& folder);

// A text made one line of the notes: each run of the line breaks from_notes
// splits at becomes one blank, so a text with a line break in it is still one
// item when the checklist is read back and starts no item or heading itself.
QString one_line(QStringView text);

// One open import item per text, in order (empty and repeated texts too).
TodoList from_import(const QStringList& texts);

// "2025-03-07 09:05:02 by " + by, from the local time.
QString stamp(const QString& by, const WallClock& clock = WallClock::system());

// (open items, all items).
std::pair<int, int> counts(const TodoList& items);

// The AI's working copy `after` merged with `before`, the list as it was when
// the AI builder opened: one item per `after` item, paired with `before` by
// position; an item whose done or note differs from its partner's (an empty
// item beyond the end of `before`) is stamped "by AI", the others keep their
// stamp. Texts are not compared.
TodoList merge_ai_result(const TodoList& before, const TodoList& after,
                         const WallClock& clock = WallClock::system());

}  // namespace project_todo
}  // namespace hmi
