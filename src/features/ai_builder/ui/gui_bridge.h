// GuiBridge: how the builder's worker thread has GUI-only work done on the
// GUI thread and waits for it: drawing a screen for the model (the
// workspace's renderer) and asking the user one of the model's questions
// (the agent's ask_user).
//
// Each request is posted to the GUI thread by a queued signal; the worker
// waits, without a time-out, until the GUI thread has stored the result or
// the error, which it then returns or throws on the worker thread. Only the
// worker makes requests, one after another, and never from the GUI thread
// (the slot would queue behind its own caller).
//
// Stopping or closing the window releases the bridge: the request the worker
// waits for, and every later one, fails at once with the "Stopped by the
// user." tool error, so a worker never waits on a window that will not
// answer. A slot still queued for a released request does nothing.
#pragma once

#include "core/value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <variant>

class QWidget;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::ai_builder {

inline constexpr QStringView ASK_TITLE = u"AI Project Builder asks";
// The extra entry of a choice list that opens the free-text dialog.
inline constexpr QStringView OWN_ANSWER = u"(type my own answer)";
// The answer of a question the user cancelled or left blank.
inline constexpr QStringView NO_ANSWER = u"The user did not answer -- decide sensibly and note it.";
// The error of a request made or pending after the bridge was released.
inline constexpr QStringView BRIDGE_STOPPED = u"Stopped by the user.";

class GuiBridge : public QObject {
    Q_OBJECT
public:
    // Draws one screen of a project record as PNG bytes (render_screen_png,
    // or a stand-in of a test). GUI thread.
    using Drawer = std::function<QByteArray(const Dict& project, const QString& screen)>;

    // The question dialogs open over `dialog_parent` through `prompter`;
    // both must outlive the bridge (the window owns it).
    GuiBridge(QWidget* dialog_parent, widgets::Prompter& prompter, Drawer drawer = {});

    // Worker thread: the screen drawn on the GUI thread; throws what the
    // drawing threw, or the stop error once released.
    QByteArray render(const Dict& project, const QString& screen);
    // Worker thread: the user's answer; throws what the dialog threw, or
    // the stop error once released.
    QString ask(const QString& question, const QStringList& options);

    // Any thread: fails the waiting request and every later one.
    void release();
    bool released() const;

    // GUI thread: the answer of one question as the dialogs give it.
    QString ask_now(const QString& question, const QStringList& options);

signals:
    void render_requested();
    void ask_requested();

private slots:
    void do_render();
    void do_ask();

private:
    struct RenderArgs {
        Dict project;
        QString screen;
    };
    struct AskArgs {
        QString question;
        QStringList options;
    };
    using Result = std::variant<std::monostate, QByteArray, QString, std::exception_ptr>;

    Result call(std::variant<RenderArgs, AskArgs> args);
    // GUI thread: the pending request's arguments, or none when it was
    // released or already answered.
    std::optional<std::variant<RenderArgs, AskArgs>> pending_args(std::uint64_t& id);
    void answer(std::uint64_t id, Result result);
    // GUI thread: runs the pending request of that kind, if any, and hands
    // its result or error to the waiting worker.
    template <class Args, class Work>
    void serve(Work work);

    QPointer<QWidget> dialog_parent_;
    widgets::Prompter& prompter_;
    Drawer drawer_;

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    bool released_ = false;
    std::uint64_t request_ = 0;  // the id of the latest request
    bool pending_ = false;
    std::variant<RenderArgs, AskArgs> args_;
    Result result_;
};

}  // namespace hmi::ai_builder
