/*
 * Passes one request at a time from a worker thread to the GUI thread through shared state guarded
 * by mutex_: the arguments, an id, a pending flag and the result. call() fills that state, emits a
 * queued signal and sleeps on answered_. On the GUI thread serve() copies the arguments out, does
 * the work unlocked and stores the outcome with answer(), which wakes the worker.
 */
#include "features/ai_builder/ui/gui_bridge.h"

#include "ai_workspace/workspace.h"
#include "dialogs/prompter.h"
#include "features/ai_builder/ui/screen_render.h"

#include <QThread>
#include <QWidget>

namespace hmi::ai_builder {

GuiBridge::GuiBridge(QWidget* dialog_parent, widgets::Prompter& prompter, Drawer drawer)
    : QObject(dialog_parent),
      dialog_parent_(dialog_parent),
      prompter_(prompter),
      drawer_(drawer ? std::move(drawer) : Drawer(render_screen_png))
{
    // The signals carry no data: the slots fetch the arguments from args_ under the lock, so a
    // request withdrawn in the meantime is simply not found.
    connect(this, &GuiBridge::render_requested, this, &GuiBridge::do_render, Qt::QueuedConnection);
    connect(this, &GuiBridge::ask_requested, this, &GuiBridge::do_ask, Qt::QueuedConnection);
}

QByteArray GuiBridge::render(const Dict& project, const QString& screen)
{
    return std::get<QByteArray>(call(RenderArgs{project, screen}));
}

QString GuiBridge::ask(const QString& question, const QStringList& options)
{
    return std::get<QString>(call(AskArgs{question, options}));
}

GuiBridge::Result GuiBridge::call(std::variant<RenderArgs, AskArgs> args)
{
    Q_ASSERT(QThread::currentThread() != thread());
    // Kept in a local, because the choice of signal comes after args is moved and the lock is
    // dropped.
    const bool drawing = std::holds_alternative<RenderArgs>(args);
    std::unique_lock lock(mutex_);
    if (released_)
        throw ai_workspace::ToolError(BRIDGE_STOPPED.toString());
    const std::uint64_t id = ++request_;
    args_ = std::move(args);
    result_ = std::monostate();
    pending_ = true;
    lock.unlock();
    if (drawing)
        emit render_requested();
    else
        emit ask_requested();
    lock.lock();
    answered_.wait(lock, [&] { return released_ || !pending_ || request_ != id; });
    // Still pending after waking means release() ended the wait. An answer stored just before the
    // release has cleared the flag, so it is returned, not lost.
    if (pending_) {
        pending_ = false;
        throw ai_workspace::ToolError(BRIDGE_STOPPED.toString());
    }
    // Moved out and reset, so the bridge does not hold on to a picture or an exception between
    // requests.
    Result result = std::move(result_);
    result_ = std::monostate();
    lock.unlock();
    if (const auto* error = std::get_if<std::exception_ptr>(&result))
        std::rethrow_exception(*error);
    return result;
}

void GuiBridge::release()
{
    {
        const std::lock_guard lock(mutex_);
        // Never set back to false: a released bridge stays released.
        released_ = true;
    }
    answered_.notify_all();
}

bool GuiBridge::released() const
{
    const std::lock_guard lock(mutex_);
    return released_;
}

std::optional<std::variant<GuiBridge::RenderArgs, GuiBridge::AskArgs>> GuiBridge::pending_args(std::uint64_t& id)
{
    const std::lock_guard lock(mutex_);
    if (released_ || !pending_)
        return std::nullopt;
    id = request_;
    return args_;
}

void GuiBridge::answer(std::uint64_t id, Result result)
{
    {
        const std::lock_guard lock(mutex_);
        // Drops a late answer: when release() comes while a dialog is open, call() has given up
        // and cleared pending_, so the text typed afterwards has no taker.
        if (!pending_ || request_ != id)
            return;
        result_ = std::move(result);
        pending_ = false;
    }
    answered_.notify_all();
}

template <class Args, class Work>
void GuiBridge::serve(Work work)
{
    std::uint64_t id = 0;
    const auto args = pending_args(id);
    if (!args || !std::holds_alternative<Args>(*args))
        return;
    Result result;
    try {
        // Runs without mutex_: a dialog can stay open for long, and release() must be able to take
        // the lock meanwhile.
        result = work(std::get<Args>(*args));
    } catch (...) {
        // Nothing may leave a slot as an exception, so it is stored and rethrown by call() on the
        // worker thread.
        result = std::current_exception();
    }
    answer(id, std::move(result));
}

void GuiBridge::do_render()
{
    serve<RenderArgs>([this](const RenderArgs& a) { return drawer_(a.project, a.screen); });
}

void GuiBridge::do_ask()
{
    serve<AskArgs>([this](const AskArgs& a) { return ask_now(a.question, a.options); });
}

QString GuiBridge::ask_now(const QString& question, const QStringList& options)
{
    const QString title = ASK_TITLE.toString();
    std::optional<QString> text;
    if (options.isEmpty()) {
        text = prompter_.get_multi_line_text(dialog_parent_, title, question);
    } else {
        QStringList items = options;
        items.append(OWN_ANSWER.toString());
        text = prompter_.get_item(dialog_parent_, title, question, items, 0, false);
        // An option that reads like the extra entry asks for a text too.
        if (text && *text == items.last())
            text = prompter_.get_multi_line_text(dialog_parent_, title, question);
    }
    // Spaces alone count as blank; other text is returned untrimmed.
    if (!text || text->trimmed().isEmpty())
        return NO_ANSWER.toString();
    return *text;
}

}  // namespace hmi::ai_builder
