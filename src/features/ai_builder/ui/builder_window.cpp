/*
 * Runs one build session in a modal window: the constructor loads the project, brief and to-do
 * list, `_start` creates the one worker, and queued worker events reach `_on_event`, which updates
 * transcript, cost and to-do view. An event of kind finished, stopped or error leads to
 * `_finished`, which reads the workspace directly and enables saving if something changed. The
 * workspace is shared with the worker, so during a run the window shows the to-do copies that
 * arrive with events. `run_builder_window` wraps the whole life of the dialog, from construction
 * to `dispose`.
 */
#include "features/ai_builder/ui/builder_window.h"

#include "ai_workspace/workspace.h"
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "core/stop_request.h"
#include "dialogs/project_todo_dialog.h"
#include "dialogs/prompter.h"
#include "features/ai_builder/core/build_save.h"
#include "features/ai_builder/core/design_notes.h"
#include "features/ai_builder/core/todo_records.h"
#include "features/ai_builder/ui/builder_worker.h"
#include "features/ai_builder/ui/qimage_attachments.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace hmi::ai_builder {

namespace {

QString colour_of(QStringView kind)
{
    static const QHash<QString, QString> colours{
        {QStringLiteral("progress"), QStringLiteral("#1e2d4a")}, {QStringLiteral("tool"), QStringLiteral("#2563ab")},
        {QStringLiteral("ok"), QStringLiteral("#15803d")},       {QStringLiteral("fail"), QStringLiteral("#b45309")},
        {QStringLiteral("error"), QStringLiteral("#c53030")},    {QStringLiteral("done"), QStringLiteral("#15803d")},
        {QStringLiteral("info"), QStringLiteral("#475569")}};
    // An unlisted kind gets the progress colour. "tool_result" is not in the table because
    // `_on_event` turns it into "ok" or "fail" before it calls `_say`.
    return colours.value(kind.toString(), QStringLiteral("#1e2d4a"));
}

QString text_of(const Value& v)
{
    return v.is_null() ? QString() : py_str(v);
}

Dict read_project(const QString& path)
{
    QFile file(path);
    // Both exceptions leave the dialog's constructor and end up in the message of
    // `run_builder_window`, so the path is put in front to tell the user which file is meant.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    const Value doc = json_parse(file.readAll());
    if (!doc.is_dict())
        throw std::runtime_error((path + QStringLiteral(": not a project")).toStdString());
    return doc.as_dict();
}

}  // namespace

AiProjectBuilderDialog::AiProjectBuilderDialog(const QString& project, const QString& brief_folder,
                                               BuilderWindowEnv env, QWidget* parent)
    : QDialog(parent), project_path(project), brief_dir(brief_folder), env_(std::move(env))
{
    setWindowTitle(BUILDER_TITLE.toString());
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(980, 720);

    const Dict project_record = read_project(project_path);
    brief = brief::load_brief(brief_dir);
    bridge = new GuiBridge(this, *env_.prompter, env_.drawer);

    std::optional<TodoList> todo = project_todo::load(project_path);
    // Only a missing list is rebuilt from the brief; a list that was loaded is kept, even if it
    // has no items.
    if (!todo) {
        // Only the report's to-do texts are kept; the importer's project is not used.
        todo = project_todo::from_import(brief::build_project(brief, brief_dir).report.todo);
    }
    todo_before_ = *todo;
    todo_view_ = *todo;
    // The render callback holds the bridge pointer itself, so the bridge has to live as long as
    // the workspace may still draw a screen.
    ws_ = std::make_unique<ai_workspace::Workspace>(
        project_record, brief.is_dict() ? brief.as_dict() : Dict(), QStringList(),
        [b = bridge](const Dict& p, const QString& screen) { return b->render(p, screen); }, brief_dir,
        std::make_shared<QImageAttachments>());
    ws_->todo = todo_records(*todo);

    bool usable = false;
    if (env_.service) {
        std::tie(usable, status_text_) = env_.service->status();
    } else {
        status_text_ = QStringLiteral("AI: not available here");
    }

    auto* layout = new QVBoxLayout(this);
    auto* head_row = new QHBoxLayout();
    head = new QLabel();
    head->setWordWrap(true);
    btn_todo = new QPushButton(QStringLiteral("To-do list\u2026"));
    btn_todo->setToolTip(QStringLiteral("What is still to do in this project, with what the AI has ticked off so far."));
    head_row->addWidget(head, 1);
    head_row->addWidget(btn_todo, 0, Qt::AlignTop);
    layout->addLayout(head_row);
    layout->addWidget(new QLabel(QStringLiteral("Extra instructions for the AI (optional):")));
    extra = new QPlainTextEdit();
    extra->setPlaceholderText(QStringLiteral(
        "e.g. Build the logic and the AUTO and SETTINGS screens first; keep the screen style of the header."));
    extra->setFixedHeight(64);
    layout->addWidget(extra);
    auto* limit_row = new QHBoxLayout();
    limit_row->addWidget(new QLabel(QStringLiteral("Limit for this run (AI credits):")));
    limit = new QDoubleSpinBox();
    limit->setDecimals(0);
    limit->setSingleStep(100);
    // The range must be set before the value: a QDoubleSpinBox starts with a maximum of 99.99 and
    // would cut 500 down to it. The lower bound also keeps the run's limit above zero.
    limit->setRange(100, 20000);
    limit->setValue(500);
    limit_row->addWidget(limit);
    limit_row->addStretch();
    cost_lbl = new QLabel(QStringLiteral("AI credits used so far: 0"));
    limit_row->addWidget(cost_lbl);
    layout->addLayout(limit_row);
    log = new QTextEdit();
    log->setReadOnly(true);
    log->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    layout->addWidget(log, 1);
    auto* buttons = new QHBoxLayout();
    btn_start = new QPushButton(QStringLiteral("Start building"));
    btn_stop = new QPushButton(QStringLiteral("Stop"));
    btn_save = new QPushButton(QStringLiteral("Save to project"));
    // The doubled ampersand shows as a single one; alone it would mark a shortcut key.
    btn_close = new QPushButton(QStringLiteral("Discard && Close"));
    btn_start->setEnabled(usable);
    btn_stop->setEnabled(false);
    btn_save->setEnabled(false);
    for (QPushButton* b : {btn_start, btn_stop, btn_save, btn_close}) {
        // Push buttons in a QDialog are auto-default, so without this Enter in the limit field
        // could click one of these four, for example start a run.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(btn_todo, &QPushButton::clicked, this, [this] { _show_todo(); });
    connect(btn_start, &QPushButton::clicked, this, [this] { _start(); });
    connect(btn_stop, &QPushButton::clicked, this, [this] { _stop(); });
    connect(btn_save, &QPushButton::clicked, this, [this] { _save(); });
    connect(btn_close, &QPushButton::clicked, this, [this] { reject(); });

    _update_head();
    const QString notes = design_notes_for(project_path, brief_dir);
    if (!notes.isEmpty()) {
        // The notes become ordinary text in the field: the user can edit them before the start,
        // and `task_text` sends whatever stands there then.
        extra->setPlainText(notes);
        extra->setFixedHeight(150);
    }
    if (!usable)
        _say(QStringLiteral("error"), status_text_);
}

AiProjectBuilderDialog::~AiProjectBuilderDialog()
{
    // The worker goes first: its agent refers to the workspace and its
    // thread to the bridge.
    if (worker_ && worker_->isRunning()) {
        // Cancel comes before release, so a worker thread woken from a waiting bridge call already
        // finds its agent cancelled. `_stop` and `reject` keep the same order.
        worker_->agent().cancel();
        bridge->release();
    }
    worker_.reset();
}

void AiProjectBuilderDialog::dispose()
{
    if (!worker_) {
        deleteLater();
        return;
    }
    // Connected before the test, so a thread that ends in between is seen.
    connect(worker_.get(), &QThread::finished, this, &QObject::deleteLater);
    // If the thread ended before the connection was made, its signal is gone and this call does
    // the deletion. When both paths fire nothing is deleted twice, as Qt allows repeated
    // deleteLater calls.
    if (worker_->isFinished())
        deleteLater();
}

bool AiProjectBuilderDialog::running() const
{
    // False before the start and again after the thread has ended, although `worker_` stays set
    // after a run so that its agent can still be read.
    return worker_ && worker_->isRunning();
}

BuilderAgent& AiProjectBuilderDialog::worker_agent()
{
    // Needs a worker: callers check `worker_` first, as `agent()` does.
    return worker_->agent();
}

QString AiProjectBuilderDialog::revision() const
{
    return text_of(brief.is_dict() ? brief.as_dict().get(u"revision") : Value());
}

const WallClock& AiProjectBuilderDialog::clock() const
{
    return env_.clock ? *env_.clock : WallClock::system();
}

void AiProjectBuilderDialog::_update_head()
{
    const auto [open, total] = project_todo::counts(todo_view_);
    head->setText(QStringLiteral("<b>Project:</b> ") + QFileInfo(project_path).fileName() +
                  QStringLiteral(" &nbsp; <b>Brief:</b> revision ") + revision() +
                  QStringLiteral(" &nbsp; <b>To do:</b> ") + QString::number(open) + QStringLiteral(" open of ") +
                  QString::number(total) + QStringLiteral("<br><span style='color:#475569'>") + status_text_ +
                  QStringLiteral(". The AI works on a copy; nothing is saved until you click Save.</span>"));
}

void AiProjectBuilderDialog::_say(const QString& kind, const QString& text)
{
    QString escaped = text;
    // The ampersand is escaped first. The other way round, "a<b" would become "a&lt;b" and then
    // "a&amp;lt;b", and the transcript would show the entity instead of the sign.
    escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'\n', QStringLiteral("<br>"));
    QTextCursor cursor = log->textCursor();
    // The user may have clicked or selected somewhere in the log, so the insertion point is moved
    // to the end. The cursor is a copy and takes effect in the widget only through setTextCursor.
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(QStringLiteral("<div style=\"color:") + colour_of(kind) + QStringLiteral("; margin:2px 0\">") +
                      escaped + QStringLiteral("</div><br>"));
    cursor.movePosition(QTextCursor::End);
    log->setTextCursor(cursor);
    // The log line takes the unescaped `text`, since the markup is meant for the widget only.
    _log_lines.append(u'[' + clock().local_now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + kind +
                      QStringLiteral(": ") + text);
}

QString AiProjectBuilderDialog::task_text() const
{
    const Value project = brief.is_dict() ? brief.as_dict().get(u"project") : Value();
    QString task = QStringLiteral("Build this project from its brief. The rule-based import is done; work through "
                                  "the to-do list (project '") +
                   str(project, u"project_name") + QStringLiteral("', brief revision ") +
                   revision() + QStringLiteral(").");
    const QString instructions = extra->toPlainText().trimmed();
    // Instructions of nothing but white space add no section to the task.
    if (!instructions.isEmpty())
        task += QStringLiteral("\n\nInstructions from the user:\n") + instructions;
    return task;
}

void AiProjectBuilderDialog::_start()
{
    // One run per window: `worker_` is cleared only in the destructor, so a later call does
    // nothing even when the run has ended.
    if (worker_)
        return;
    btn_start->setEnabled(false);
    btn_stop->setEnabled(true);
    // The task text and the limit are read once below; locking the fields keeps what is shown
    // equal to what the run was given.
    extra->setReadOnly(true);
    limit->setEnabled(false);

    BuilderOptions options;
    // The field holds credits, the agent's limit is in USD: at a rate of 1000 credits per USD, for
    // example, 500 credits become 0.5 USD. The rate must not be zero.
    options.max_cost_usd = limit->value() / env_.credits_per_usd;
    options.service = env_.service;
    options.ledger = env_.ledger;
    options.usage_project = project_path;
    options.credits_per_usd = env_.credits_per_usd;
    // Called after the window's own values are set, so the hook can override them, and before the
    // agent is made from them.
    if (env_.agent_options)
        env_.agent_options(options);
    // The factory refers to the local `options` and is valid only until this function returns. The
    // question callback inside it lives on with the agent and therefore copies the bridge pointer.
    const auto make_agent = [&](EventSink sink) {
        return std::make_unique<BuilderAgent>(
            *ws_, std::move(sink),
            [b = bridge](const QString& question, const QStringList& choices) { return b->ask(question, choices); },
            options);
    };
    worker_ = std::make_unique<BuilderWorker>(*ws_, make_agent, task_text());
    // Connected before the thread starts, so no event is missed. Queued delivery runs `_on_event`
    // from the GUI thread's event loop, which also puts the "Started" line below ahead of the
    // run's first event.
    connect(worker_.get(), &BuilderWorker::event, this, &AiProjectBuilderDialog::_on_event, Qt::QueuedConnection);
    worker_->start();
    _say(QStringLiteral("info"), QStringLiteral("Started. You can stop at any time; what was built so far can still be saved."));
}

void AiProjectBuilderDialog::_stop()
{
    if (!worker_)
        return;
    // This only asks the run to end. Saving is enabled later by `_finished`, when the run's final
    // event arrives.
    worker_->agent().cancel();
    bridge->release();
    btn_stop->setEnabled(false);
    _say(QStringLiteral("info"), QStringLiteral("Stopping after the current step\u2026"));
}

void AiProjectBuilderDialog::_on_event(const QString& kind, const Value& data, const Value& todo)
{
    if (kind == u"progress") {
        _say(kind, text_of(data));
    } else if (kind == u"tool") {
        _say(kind, QStringLiteral("\u25B6 ") + str(data, u"name") + QStringLiteral("  ") + str(data, u"summary"));
    } else if (kind == u"tool_result") {
        const bool ok = flag(data, u"ok");
        const Value seconds = data.is_dict() ? data.as_dict().get(u"seconds") : Value();
        _say(ok ? QStringLiteral("ok") : QStringLiteral("fail"),
             QStringLiteral("   ") + (ok ? QStringLiteral("\u2714") : QStringLiteral("\u2716")) + u' ' +
                 str(data, u"name") + QStringLiteral(" (") + text_of(seconds) + QStringLiteral(" s): ") +
                 str(data, u"summary"));
        // The to-do view is refreshed only after this tool. If no list came with the event, the
        // previous view stays and is shown again.
        if (str(data, u"name") == u"mark_todo") {
            if (todo.is_list())
                todo_view_ = todo_items(todo.as_list());
            if (todo_dialog_)
                todo_dialog_->show_items(todo_view_);
            _update_head();
        }
    } else if (kind == u"usage") {
        const double run = num(data, u"cost_usd");
        double total = 0.0;
        if (env_.ledger) {
            // The total is the sum of the ledger's runs for this project, and `run` is not added
            // to it: entries of 0.20 and 0.05 USD give 0.25. Without a ledger the total equals
            // this run's cost.
            for (const Value& r : env_.ledger->runs(project_path))
                total += num(r, u"cost_usd");
        } else {
            total = run;
        }
        cost_lbl->setText(QStringLiteral("This run: ") + fmt_credits(run, true, env_.credits_per_usd) +
                          QStringLiteral("  \u00B7  project total: ") + fmt_credits(total, true, env_.credits_per_usd) +
                          QStringLiteral("  (estimates)"));
    } else if (kind == u"finished") {
        _say(QStringLiteral("done"), QStringLiteral("FINISHED: ") + text_of(data));
        _finished();
    } else if (kind == u"stopped") {
        // A stopped or failed run goes through `_finished` just like a completed one, so what it
        // built up to then can be saved.
        _say(QStringLiteral("info"), text_of(data));
        _finished();
    } else if (kind == u"error") {
        _say(QStringLiteral("error"), text_of(data));
        _finished();
    }
}

void AiProjectBuilderDialog::_finished()
{
    // The run's final event: the worker changes the workspace no more, so
    // its records are read directly from here on.
    todo_view_ = todo_items(ws_->todo);
    if (todo_dialog_)
        todo_dialog_->show_items(todo_view_);
    btn_stop->setEnabled(false);
    const qsizetype changes = ws_->changes.size();
    // Changes alone decide whether saving is possible; compile errors are reported below but do
    // not block it.
    btn_save->setEnabled(changes > 0);
    const auto [open, total] = project_todo::counts(todo_view_);
    _say(QStringLiteral("info"),
         QStringLiteral("Changes: ") + QString::number(changes) + QStringLiteral(" \u00B7 to-do done: ") +
             QString::number(total - open) + u'/' + QString::number(total) + QStringLiteral(" \u00B7 compile errors: ") +
             QString::number(ws_->compile_errors().size()) + QStringLiteral(". ") +
             (changes > 0 ? QStringLiteral("Click 'Save to project' to keep them.") : QStringLiteral("Nothing to save.")));
    if (worker_)
        _say(QStringLiteral("info"), worker_->agent().cost_breakdown());
}

void AiProjectBuilderDialog::_save()
{
    // Enabled from the run's final event on, when the worker no longer
    // changes the workspace.
    BuildSave save;
    save.project_path = project_path;
    save.brief = brief.is_dict() ? brief.as_dict() : Dict();
    // The workspace and the agent are lent as plain pointers; the window keeps owning both while
    // `save_build` runs.
    save.ws = ws_.get();
    save.todo_before = todo_before_;
    save.log_lines = _log_lines;
    save.agent = worker_ ? &worker_->agent() : nullptr;
    SavedBuild done;
    try {
        done = save_build(save, clock());
    } catch (const SaveError& e) {
        // The window stays open: the run's work is still in the workspace.
        env_.prompter->critical(this, BUILDER_TITLE.toString(), e.message());
        return;
    }
    // Set only after the save has succeeded and before the dialog closes, because
    // `run_builder_window` reads it once the modal run returns.
    saved = true;
    env_.prompter->information(this, BUILDER_TITLE.toString(), done.message());
    accept();
}

void AiProjectBuilderDialog::_show_todo()
{
    QString title = QStringLiteral("To-do list (AI Builder run)");
    if (running())
        title += QStringLiteral(" -- live, the AI is working");
    TodoList shown = todo_view_;
    TodoDialogEnv todo_env;
    todo_env.prompter = env_.prompter;
    todo_env.clock = env_.clock;
    auto* dialog = new ProjectTodoDialog(shown, project_path, todo_env, this, true, title);
    // Stored before the modal run, during which worker events can still arrive and pass new items
    // to the open dialog. The QPointer turns null when the dialog is deleted, so later events skip
    // it.
    todo_dialog_ = dialog;
    env_.prompter->exec(dialog);
    delete dialog;
}

// The Close button, Esc and the window's own close control all end here. Returning without the
// base call keeps the window open; with no run in progress it closes without a question, and
// unsaved changes are dropped.
void AiProjectBuilderDialog::reject()
{
    if (running()) {
        // A stop signal ends the program without a question: the run is
        // discarded as if Yes were clicked.
        if (!stop_requested() && env_.prompter->question(this, BUILDER_TITLE.toString(),
                                    QStringLiteral("The AI is still working. Stop and discard?"),
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        // The run ends in the background; dispose() deletes everything once
        // its thread has finished.
        worker_->agent().cancel();
        bridge->release();
    }
    QDialog::reject();
}

bool run_builder_window(QWidget* parent, const QString& project_path, const QString& brief_dir, BuilderWindowEnv env)
{
    // Taken before `env` is moved into the window, because the catch block and the modal run below
    // still need the prompter. It must not be null.
    widgets::Prompter& prompter = *env.prompter;
    AiProjectBuilderDialog* window = nullptr;
    try {
        // If the constructor throws, the language frees the memory and `window` stays null, so
        // there is nothing to dispose of.
        window = new AiProjectBuilderDialog(project_path, brief_dir, std::move(env), parent);
    } catch (const std::exception& e) {
        prompter.critical(parent, BUILDER_TITLE.toString(),
                          QStringLiteral("The AI Project Builder could not open:\n") + QString::fromUtf8(e.what()));
        return false;
    }
    prompter.exec(window);
    // Read before `dispose`, after which the window is no longer the caller's to use.
    const bool saved = window->saved;
    window->dispose();
    return saved;
}

}  // namespace hmi::ai_builder
