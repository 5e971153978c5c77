// Auto Sync of a Sequence Designer in edit mode: keeps the sequence's linked
// Structured Text routine equal to what the sequence generator makes of the
// sequence, every 1500 ms while its checkbox is on, and creates and binds
// tags for the generator's own outputs that are still unbound.
//
// A tick writes the routine, and the status line, only when the generated
// source or bindings differ from the routine's; a failed generation or parse
// leaves the routine as it was and Auto Sync on. While the sequence name is
// being typed, ticks wait: a half-typed name would rename the routine's
// variables and create tags under it that stay; the sync runs when the name
// edit finishes. GUI thread.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"

#include <QObject>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

class SequenceAutoSync : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 1500;

    // Drives `checkbox` and `status` of `window`; `name_edit` is the
    // sequence name field whose typing the ticks wait for.
    SequenceAutoSync(Dict sequence, const LogicWindowContext& context, widgets::Prompter& prompter,
                     QWidget* window, QCheckBox* checkbox, QLabel* status, QLineEdit* name_edit);

    // The local time the status line shows; the wall clock when not set.
    void set_local_time_source(std::function<QTime()> now) { local_time_ = std::move(now); }

    // On at once, and one sync, when the record's auto_sync is set.
    void start_if_on();
    // The window closed: the timer stops and no sync runs any more (a name
    // edit finishing as the window goes included); the record keeps
    // auto_sync.
    void stop();

    // The linked routine exists, or the user picked or made one (true);
    // false when the question was cancelled.
    bool ensure_linked_routine();
    void on_toggled(bool checked);
    // One tick; see the class comment.
    void sync_routine();

    QTimer* timer() const { return timer_; }
    // The name field is being typed in: ticks wait.
    bool waiting_for_name() const { return name_editing_; }

private:
    void set_status(const QString& style, const QString& text);
    void uncheck();

    Dict sequence_;
    LogicWindowContext context_;
    widgets::Prompter& prompter_;
    QWidget* window_;
    QCheckBox* checkbox_;
    QLabel* status_;
    QTimer* timer_;
    bool name_editing_ = false;
    bool stopped_ = false;
    // The status line shows a refusal, which a clean tick clears.
    bool error_shown_ = false;
    std::function<QTime()> local_time_;
};

// The status line after a sync that wrote the routine: "Auto Sync: synced
// '<name>' at HH:MM:SS", then " (+N new tag[s] auto-created & bound)" when
// it created tags.
QString auto_sync_success_text(const QString& routine_name, const QTime& at, int created);

}  // namespace hmi
