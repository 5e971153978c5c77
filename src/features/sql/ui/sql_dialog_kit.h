// What the two SQL configuration dialogs share: the watcher that lets them
// wait for background SQL work without blocking, their look, and three small
// builders.
#pragma once

#include "core/value.h"
#include "logic/stdlib/sql_service.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

class QDialog;
class QHBoxLayout;
class QListWidget;
class QObject;
class QPushButton;
class QWidget;

namespace hmi::sql_ui {

inline constexpr char C_ACCENT[] = "#2563ab";
inline constexpr char C_PANEL_BG[] = "#f0f2f7";
inline constexpr char EDIT_SS[] = "background:#ffffff; border:1px solid #c8d0e0; padding:2px 4px; min-height:20px;";
inline constexpr char OK_SS[] = "color:#1a7f37; background:transparent;";
inline constexpr char ERR_SS[] = "color:#c62828; background:transparent;";
inline constexpr char INFO_SS[] = "color:#6680aa; background:transparent;";

// The style sheet of both dialogs.
QString panel_style();

// Polls futures of background SQL work from the GUI thread every 50 ms and
// calls each one's callback there once it has finished: (result, empty
// text) on success, (empty result, error text) on failure. The timer is a
// child of the owning dialog, so no callback outlives it.
class FutureWatcher {
public:
    using Future = std::shared_ptr<logic::stdlib::PendingQuery>;
    using Callback = std::function<void(const logic::stdlib::SqlResult& result, const QString& error)>;

    explicit FutureWatcher(QObject* parent);
    ~FutureWatcher();
    FutureWatcher(const FutureWatcher&) = delete;
    FutureWatcher& operator=(const FutureWatcher&) = delete;

    // Queues the job and (re)starts the timer; never calls back here. A
    // callback that throws is reported on `status` (when given) in the error
    // style; the other jobs go on.
    void watch(Future future, Callback callback, QLabel* status = nullptr);

    QTimer* timer() const { return timer_; }
    int pending() const { return int(jobs_.size()); }

private:
    struct Job {
        Future future;
        Callback callback;
        QPointer<QLabel> status;
    };
    void poll();

    std::vector<Job> jobs_;
    QPointer<QTimer> timer_;
};

// The error text of a finished job that did not succeed: its message, or the
// name of its kind when the message is empty.
QString outcome_error(const logic::stdlib::SqlOutcome& outcome);

// A push button in the accent colour (both dialogs' "Close").
QPushButton* accent_button(const QString& text);
// The dialogs' last row: a stretch, then "Close" (accent), which accepts.
QHBoxLayout* close_row(QDialog* dialog);
// A list with a row of buttons below it: (container, list, buttons in order).
std::tuple<QWidget*, QListWidget*, std::vector<QPushButton*>> side_list(const QStringList& buttons);
// A word-wrapped hint label.
QLabel* hint(const QString& text);
// Whether a Server text names this PC (localhost, 127.0.0.1 or ::1 before
// any instance name or port).
bool is_local_server(const QString& server);

// A database value as the dialogs print it: str() of the value, "None" for
// NULL.
QString value_text(const logic::stdlib::SqlValue& value);
// The literal form of a read value: "NULL" for null, repr() otherwise.
QString value_literal(const Value& value);

// Runs one query on settings that need not be saved, in the background.
using ProbeFn = std::function<std::shared_ptr<logic::stdlib::PendingQuery>(
    const Dict& cfg, const QString& query, std::vector<logic::stdlib::SqlValue> params)>;

// The Match Tags prefix guess: from the first mapping with both a tag and a
// column, the tag without the column's length when it ends with the column
// (ignoring case); otherwise empty.
QString proposed_prefix(const List& mappings);

void set_status(QLabel* label, const char* style, const QString& text);

}  // namespace hmi::sql_ui
