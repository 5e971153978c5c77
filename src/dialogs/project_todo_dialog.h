// The Project To-Do List window: the project's to-do items in a table, a
// header with the open and total counts and where the list is kept, a filter
// that hides done items, and, when editable, ticking, notes, the user's own
// items and saving to the list file beside the project.
//
// Read-only, it is the AI builder's view of its run: it shows a copy it is
// handed (never the run's own list, which the run's worker changes while the
// window is open) and show_items replaces that copy.
#pragma once

#include "brief_import/project_todo.h"
#include "core/clock.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QUrl;

namespace hmi {

namespace widgets {
class Prompter;
}

// What the window asks and uses outside itself.
struct TodoDialogEnv {
    // Every message box and the add question; none: unset_prompter().
    widgets::Prompter* prompter = nullptr;
    // Opens PROJECT_NOTES.md with the desktop's application; none:
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> open_url;
    // The stamps' time; none: the system's local time.
    const WallClock* clock = nullptr;
};

class ProjectTodoDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QStringList COLS = {QStringLiteral("Done"), QStringLiteral("To do"),
                                            QStringLiteral("Note (what was built)"), QStringLiteral("Updated")};

    // Editable: ticks, notes, added and removed items land in `items` at
    // once (the caller's list; it must outlive the window). Read-only: the
    // window keeps a copy of `items` taken here.
    ProjectTodoDialog(TodoList& items, const QString& project_path, TodoDialogEnv env, QWidget* parent = nullptr,
                      bool read_only = false, const QString& title = QStringLiteral("Project To-Do List"));

    // Read-only: shows this copy in place of the one it showed. Ignored when
    // editable (the window edits the caller's list there).
    void show_items(TodoList items);

    // The shown items' indexes in the list, in row order.
    QList<int> _visible() const;
    // Rebuilds every row and then the header.
    void _fill();
    void _update_head();
    // The index in the list of the item a row shows.
    int _index(int row) const;
    // The list differs from what the window was given or last saved (texts,
    // ticks, notes, the number of items).
    bool changed() const;

    void _on_changed(QTableWidgetItem* cell);
    void _add();
    void _remove();
    void _save();
    // Close, Escape and the window's close button: asks to save unsaved
    // changes (editable only).
    void reject() override;

    const TodoList& items() const { return *_items; }

    QLabel* head = nullptr;
    QCheckBox* show_done = nullptr;
    QTableWidget* tbl = nullptr;
    QPushButton* btn_remove = nullptr;  // editable only
    QPushButton* btn_save = nullptr;    // editable only
    QPushButton* btn_notes = nullptr;   // when PROJECT_NOTES.md was there at construction

private:
    widgets::Prompter& prompter() const;

    TodoList* _items;
    TodoList _copy;  // what a read-only window shows
    const QString _project_path;
    const bool _read_only;
    TodoList _orig;
    bool _filling = false;
    TodoDialogEnv _env;
};

}  // namespace hmi
