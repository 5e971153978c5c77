/*
 * Runs the waiting side of background SQL work and builds the widgets and texts the SQL dialogs
 * share. A dialog hands a job to watch, a timer on the GUI thread looks at the queue, and poll
 * delivers each finished outcome to its callback. The timer runs only while jobs are queued. The
 * builders return widgets or layouts without a parent, so the caller must place them in its own
 * layout or splitter.
 */
#include "features/sql/ui/sql_dialog_kit.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "project/sql_cell_access.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace hmi::sql_ui {

using logic::stdlib::SqlOutcome;
using logic::stdlib::SqlResult;

QString panel_style()
{
    return QStringLiteral("background:%1; color:#1e2d4a;").arg(QLatin1String(C_PANEL_BG));
}

FutureWatcher::FutureWatcher(QObject* parent) : timer_(new QTimer(parent))
{
    timer_->setInterval(50);
    // The timer is also the context object, so the connection ends with it and poll cannot be
    // called on a destroyed watcher.
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { poll(); });
}

FutureWatcher::~FutureWatcher()
{
    // The QPointer is null if the parent has already deleted the timer, and deleting null does
    // nothing.
    delete timer_.data();
}

void FutureWatcher::watch(Future future, Callback callback, QLabel* status)
{
    jobs_.push_back({std::move(future), std::move(callback), status});
    if (timer_)
        timer_->start();
}

// Never returns an empty text, because callbacks take an empty error to mean success.
QString outcome_error(const SqlOutcome& outcome)
{
    if (!outcome.message.isEmpty())
        return outcome.message;
    switch (outcome.kind) {
    case SqlOutcome::Kind::SqlError: return QStringLiteral("SqlError");
    case SqlOutcome::Kind::Cancelled: return QStringLiteral("CancelledError");
    default: return QStringLiteral("Error");
    }
}

// With A and C done and B still running, A and C get their callbacks. If A's callback queues D,
// the list afterwards is B, D.
void FutureWatcher::poll()
{
    // A callback may hand new jobs to watch(): take the current list first so
    // those are kept for the next tick.
    std::vector<Job> walk = std::move(jobs_);
    // A moved-from vector has no guaranteed contents, so it is emptied before callbacks add to it.
    jobs_.clear();
    std::vector<Job> pending;
    for (Job& job : walk) {
        if (!job.future || !job.future->done()) {
            pending.push_back(std::move(job));
            continue;
        }
        const SqlOutcome outcome = job.future->take_outcome();
        try {
            if (outcome.kind == SqlOutcome::Kind::Result)
                job.callback(outcome.result, QString());
            else
                job.callback(SqlResult(), outcome_error(outcome));
        } catch (const std::exception& e) {
            // The label is held by a QPointer, which turns null if it was deleted while the job
            // ran.
            if (job.status)
                set_status(job.status, ERR_SS, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        }
    }
    for (Job& job : jobs_)
        pending.push_back(std::move(job));
    jobs_ = std::move(pending);
    // Checked after the merge, so a job queued by a callback keeps the timer going.
    if (jobs_.empty() && timer_)
        timer_->stop();
}

QPushButton* accent_button(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setStyleSheet(QStringLiteral("background:%1; color:white; padding:5px 16px; border-radius:4px;")
                         .arg(QLatin1String(C_ACCENT)));
    return b;
}

QHBoxLayout* close_row(QDialog* dialog)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* close = accent_button(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    return row;
}

std::tuple<QWidget*, QListWidget*, std::vector<QPushButton*>> side_list(const QStringList& buttons)
{
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget;
    list->setStyleSheet(QStringLiteral("background:#ffffff;"));
    v->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    std::vector<QPushButton*> out;
    for (const QString& text : buttons) {
        auto* b = new QPushButton(text);
        row->addWidget(b);
        out.push_back(b);
    }
    v->addLayout(row);
    return {w, list, out};
}

QLabel* hint(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:#6680aa; font-size:8pt; background:transparent;"));
    return l;
}

bool is_local_server(const QString& server)
{
    QString host = server.section(QLatin1Char('\\'), 0, 0);
    host = host.section(QLatin1Char(','), 0, 0);
    host = py_strip(host).toLower();
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

QString value_text(const logic::stdlib::SqlValue& value)
{
    return py_str(sql_cell_access::tag_value_of(value));
}

QString value_literal(const Value& v)
{
    return v.is_null() ? QStringLiteral("NULL") : py_repr(v);
}

// For tag "Line1_Temp" and column "temp" the result is "Line1_". The first mapping with both texts
// decides; if it does not match, later ones are not tried.
QString proposed_prefix(const List& mappings)
{
    for (const Value& m : mappings) {
        const QString tag = str(m, u"tag");
        const QString col = str(m, u"column");
        if (tag.isEmpty() || col.isEmpty())
            continue;
        const std::u32string t = tag.toLower().toStdU32String();
        const std::u32string c = col.toLower().toStdU32String();
        if (t.size() < c.size() || t.compare(t.size() - c.size(), c.size(), c) != 0)
            return {};
        // Lengths in code points, as the names are typed.
        const std::u32string whole = tag.toStdU32String();
        const std::size_t n = col.toStdU32String().size();
        // Lowercasing can change a text's length, so the cut uses the original lengths, and the
        // check keeps the subtraction from wrapping below zero.
        return whole.size() >= n ? QString::fromStdU32String(whole.substr(0, whole.size() - n)) : QString();
    }
    return {};
}

void set_status(QLabel* label, const char* style, const QString& text)
{
    label->setStyleSheet(QString::fromLatin1(style));
    label->setText(text);
}

}  // namespace hmi::sql_ui
