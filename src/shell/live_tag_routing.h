// LiveTagRouting: the window's side of the session's receive and write
// paths.
//
// It is the session router's Screens sink (the screen canvas and every open
// popup's canvas) and its Monitors sink (the IO diagnosis window and the tag
// browser's value column), and the receiver of the canvas widgets' write
// signals: every widget that declares write_tag or (a grid view)
// cell_write_request with a tag name and a value writes through the
// operator write path; a button's navigate_screen and open_dialog_requested
// switch the screen and open a popup; a recipe panel's Save, Load and Edit go
// to the project's recipe host. (A button's close_dialog_requested closes
// nothing on a screen: only a popup acts on it.) A write that did not go
// through is shown on the status bar.
//
// The window owns one, as a child that outlives every session it plugs
// into, and hands it its views through Hooks. Nothing of a slot escapes into
// the event loop: a failure is logged. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace hmi {

class ProjectSession;
class RecipeRequests;
namespace widgets {
class Canvas;
}

class LiveTagRouting : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The open project's session.
        std::function<ProjectSession&()> session;
        // The screen canvas, or null before the window has one.
        std::function<widgets::Canvas*()> canvas;
        // A value reaches the open popups' canvases.
        std::function<void(const QString& tag, const Value& value)> update_popups;
        // A value reaches the monitors (IO diagnosis, the tag browser).
        std::function<void(const QString& tag, const Value& value)> update_monitors;
        // A button asks for a screen by its id, or for a popup dialog.
        std::function<void(std::int64_t screen_id)> switch_to_screen;
        std::function<void(std::int64_t dialog_id)> open_dialog;
        // The open project's recipe host, or null.
        std::function<RecipeRequests*()> recipe_host;
        // Shows a line on the status bar for `ms` milliseconds.
        std::function<void(const QString& text, int ms)> show_status;
    };

    explicit LiveTagRouting(QObject* parent = nullptr);
    ~LiveTagRouting() override;

    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }
    // Makes the screens and the monitors the sinks of `session`'s router.
    void plug_into(ProjectSession& session);

    // A value from a driver, through the session's receive path.
    void receive(const QString& tag, const Value& value);
    // A write of an OPC UA client; refusals are logged by the router and
    // the operator's screen is not told.
    void apply_opcua_write(const QString& tag, const Value& value);
    // (Re)connects the write signals of the canvas's widgets (its screen
    // and its master layer), each pair once; disconnect_write_signals
    // removes them.
    void connect_write_signals();
    void disconnect_write_signals();

public slots:
    // An operator's write: the single write path, and the status bar when
    // it did not go through.
    void write(const QString& tag, const hmi::Value& value);

private slots:
    void navigate(int screen_id);
    void open_dialog(int dialog_id);
    void recipe_save(const QString& profile, const QString& recipe_id);
    void recipe_load(const QString& profile, const QString& recipe_id);
    void recipe_edit(const QString& profile, bool read_only);

private:
    // A router sink that hands each value on to `_update`.
    class Sink : public TagSink {
    public:
        explicit Sink(std::function<void(const QString&, const Value&)> update) : _update(std::move(update)) {}
        void update_tag(const QString& tag, const Value& value) override { _update(tag, value); }

    private:
        std::function<void(const QString&, const Value&)> _update;
    };

    // The screen canvas and the open popups' canvases.
    void update_screens(const QString& tag, const Value& value);
    void wire(QObject* widget);
    // The (signal, slot) method indices wire() connects for a widget class.
    const std::vector<std::pair<int, int>>& wiring_of(const QMetaObject* meta);

    Hooks _hooks;
    // By widget class: a screen has dozens of widgets of a few classes.
    QHash<const QMetaObject*, std::vector<std::pair<int, int>>> _wiring;
    Sink _screens_sink{[this](const QString& tag, const Value& value) { update_screens(tag, value); }};
    Sink _monitors_sink{[this](const QString& tag, const Value& value) {
        if (_hooks.update_monitors)
            _hooks.update_monitors(tag, value);
    }};
};

}  // namespace hmi
