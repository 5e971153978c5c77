// SequenceManagerDialog: the list of the project's sequences with Add, Edit
// and Delete, and the ".hmiseq" bundle exchange of one sequence.
//
// It edits the project's `sequences` list in place: what it adds or deletes
// is in the project at once, and `changed` tells the caller, which runs it
// modally over the Logic Editor. Designers open through the window's one
// registry (the context's open_sequence_editor), so a sequence never has two
// designers whoever opened them; a designer's own `changed` is taken over
// when it closes. GUI thread only.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"

#include <QStringList>

#include <optional>

class QPushButton;
class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

// The automatic step tags a deleted sequence takes with it: the six of each
// step, named from the step's own time tag when it still has the automatic
// form (the sequence segment the tags were made with), else from the
// sequence's current name; in step order, without repeats, leaving out every
// name a sequence of `remaining` still references (two sequences of one
// name share their step tags).
QStringList deleted_sequence_tags(const Dict& sequence, const List& remaining);

// The first routine whose routine_id is the sequence's linked_routine_id;
// empty when it has none or no routine has it.
Dict linked_routine(const Dict& sequence, const List& routines);

class SequenceManagerDialog : public LogicWindow {
    Q_OBJECT
public:
    SequenceManagerDialog(LogicWindowContext context, widgets::Prompter& prompter, QWidget* parent = nullptr);

    bool changed() const override { return changed_; }

    void _refresh();
    std::optional<int> _selected_row() const;
    void _add();
    void _edit();
    void _delete();
    void _export();
    void _import();
    void _open_designer(const Dict& sequence);

    QTableWidget* table() const { return _table; }
    QPushButton* button(const QString& text) const;

protected:
    // Coming back to the list (from a designer still open, which edits the
    // record in place) shows the sequences as they are now.
    void changeEvent(QEvent* event) override;

private:
    Dict sequence_at(int row) const;

    LogicWindowContext context_;
    List sequences_;
    widgets::Prompter& prompter_;
    bool changed_ = false;
    QTableWidget* _table = nullptr;
};

}  // namespace hmi
