// PopupController: the popup dialogs an operator sees in Run mode.
//
// It keeps the registry of open popups (at most one DialogPopup per dialog
// id), opens a popup on request or raises the one already open, wires each
// popup's requests into the window's services, closes every popup when the
// project or the mode changes, and opens and closes popups by themselves from
// their auto-open tags (runtime/dialog_auto_open.h). The window owns one
// controller and forwards its documented methods to it; the value paths
// reach the open popups' canvases through it. Tests drive it with a real
// session and no window.
//
// A popup enters the registry right after it is built and wired, before its
// tags are subscribed, values are pushed to it and it is shown; it leaves
// when it emits `finished`, whatever closed it, and is deleted afterwards
// (never shown again: the next request builds a new one from the record as
// it is then).
//
// Everything runs on the GUI thread. Opening pushes the system tags through
// the receive path, which may run the auto-open check again, nested; closes
// take effect at once (`finished` is emitted inside the close).
#pragma once

#include "core/value.h"
#include "runtime/dialog_auto_open.h"
#include "runtime/project_session.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

namespace hmi {

class ComboItems;
class FeatureHost;
class ProjectSession;
namespace widgets {
class Canvas;
class DialogPopup;
}  // namespace widgets

// Status-bar time of the message about a dialog id that names no dialog.
inline constexpr int MISSING_DIALOG_MS = 5000;

class PopupController : public QObject {
    Q_OBJECT

public:
    // What only the window can do; each may be left empty (nothing to do).
    struct Hooks {
        // The single write path.
        std::function<void(const QString& tag, const Value& value)> write_tag;
        // Shows the screen with this id.
        std::function<void(std::int64_t screen_id)> switch_to_screen;
        // The recipe services: a recipe panel's Save, Load and Edit.
        std::function<void(const QString& profile, const QString& recipe_id)> recipe_save;
        std::function<void(const QString& profile, const QString& recipe_id)> recipe_load;
        std::function<void(const QString& profile, bool read_only)> recipe_edit;
        // Whether a main driver or a Data Exchange device is connected, and
        // the subscription of a new popup's tags while one is.
        std::function<bool()> driver_connected;
        std::function<void(const QSet<QString>&)> subscribe_tags;
        // The combo item store the screens use, so a popup's combo boxes
        // keep their added items too.
        std::function<ComboItems*()> combo_items;
    };

    explicit PopupController(FeatureHost& host, QObject* parent = nullptr);
    ~PopupController() override;

    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }
    // Serves `session`: its dialogs, its values, its auto-open tags on its
    // router. Call for every new session; `dialogs_changed` after its dialog
    // list changed. Until attached, and after `detach` (before a session
    // goes: its teardown may still route values), nothing opens.
    void attach(ProjectSession& session);
    void detach();
    void dialogs_changed();

    // ---- the documented operations
    void open_dialog_by_id(std::int64_t dialog_id);
    void close_all_dialogs();
    void check_dialog_auto_open(const QString& tag, const Value& value);

    // ---- the registry
    bool is_open(std::int64_t dialog_id) const;
    widgets::DialogPopup* popup(std::int64_t dialog_id) const;
    // The open popups in the order they were opened.
    QList<widgets::DialogPopup*> open_popups() const;
    // Closes one popup (its `finished` takes it out of the registry).
    void close_dialog(std::int64_t dialog_id);

    // ---- the value paths: every open popup's canvas
    void update_tag(const QString& tag, const Value& value);
    void invalidate_tag_indexes();

private:
    void wire(widgets::DialogPopup* popup, std::int64_t dialog_id);

    FeatureHost& _host;
    QPointer<ProjectSession> _session;
    Hooks _hooks;
    QHash<std::int64_t, QPointer<widgets::DialogPopup>> _open_dialogs;
    // Each popup's place in the opening order, kept as a property of it.
    static constexpr const char* OPEN_SEQ = "_open_seq";
    quint64 _open_seq = 0;
    DialogAutoOpen _auto_open;
};

}  // namespace hmi
