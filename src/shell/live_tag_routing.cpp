#include "shell/live_tag_routing.h"

#include "core/error_log.h"
#include "runtime/project_session.h"
#include "kit/data_services.h"
#include "widgets/base/canvas.h"

#include <QMetaMethod>

namespace hmi {

namespace {

// How long a refused or unsent write stays on the status bar.
constexpr int WRITE_REPORT_MS = 6000;

// Runs a slot's body; nothing escapes into the event loop.
template <class F>
void at_slot_boundary(QStringView logger, const char* what, F&& body)
{
    try {
        body();
    } catch (...) {
        get_logger(logger).error("%s failed:\n%s", what, describe_current_exception());
    }
}

}  // namespace

LiveTagRouting::LiveTagRouting(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("_live_tag_routing"));
}

LiveTagRouting::~LiveTagRouting() = default;

void LiveTagRouting::update_screens(const QString& tag, const Value& value)
{
    if (widgets::Canvas* canvas = _hooks.canvas ? _hooks.canvas() : nullptr)
        canvas->update_tag(tag, value);
    if (_hooks.update_popups)
        _hooks.update_popups(tag, value);
}

void LiveTagRouting::plug_into(ProjectSession& session)
{
    TagRouter& router = session.router();
    router.set_sink(SinkRole::Screens, &_screens_sink);
    router.set_sink(SinkRole::Monitors, &_monitors_sink);
}

void LiveTagRouting::receive(const QString& tag, const Value& value)
{
    at_slot_boundary(u"tags", "_on_tag_received", [&] { _hooks.session().router().receive(tag, value); });
}

void LiveTagRouting::apply_opcua_write(const QString& tag, const Value& value)
{
    at_slot_boundary(u"tags", "_on_opcua_tag_written", [&] { _hooks.session().apply_opcua_write(tag, value); });
}

void LiveTagRouting::write(const QString& tag, const Value& value)
{
    at_slot_boundary(u"tags", "_on_widget_write", [&] {
        const WriteResult result = _hooks.session().write_tag(tag, value, WriteOrigin::Operator);
        if (!result.ok() && !result.message.isEmpty() && _hooks.show_status)
            _hooks.show_status(result.message, WRITE_REPORT_MS);
    });
}

const std::vector<std::pair<int, int>>& LiveTagRouting::wiring_of(const QMetaObject* meta)
{
    if (const auto it = _wiring.constFind(meta); it != _wiring.cend())
        return *it;
    std::vector<std::pair<int, int>> pairs;
    const QMetaObject* own = metaObject();
    const int slot = own->indexOfSlot("write(QString,hmi::Value)");
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal || m.parameterCount() != 2)
            continue;
        if (m.name() != "write_tag" && m.name() != "cell_write_request")
            continue;
        if (m.parameterMetaType(0) != QMetaType::fromType<QString>() ||
            m.parameterMetaType(1) != QMetaType::fromType<Value>())
            continue;
        pairs.emplace_back(i, slot);
    }
    const auto forward = [&](const char* signal, const char* to) {
        const int index = meta->indexOfSignal(signal);
        if (index >= 0)
            pairs.emplace_back(index, own->indexOfSlot(to));
    };
    forward("navigate_screen(int)", "navigate(int)");
    forward("open_dialog_requested(int)", "open_dialog(int)");
    forward("recipe_save_requested(QString,QString)", "recipe_save(QString,QString)");
    forward("recipe_load_requested(QString,QString)", "recipe_load(QString,QString)");
    forward("recipe_edit_requested(QString,bool)", "recipe_edit(QString,bool)");
    return *_wiring.insert(meta, std::move(pairs));
}

void LiveTagRouting::wire(QObject* widget)
{
    const QMetaObject* meta = widget->metaObject();
    const QMetaObject* own = metaObject();
    for (const auto& [signal, slot] : wiring_of(meta))
        QObject::connect(widget, meta->method(signal), this, own->method(slot), Qt::UniqueConnection);
}

void LiveTagRouting::connect_write_signals()
{
    disconnect_write_signals();
    widgets::Canvas* canvas = _hooks.canvas ? _hooks.canvas() : nullptr;
    if (!canvas)
        return;
    for (const QList<widgets::HMIWidget*>* layer : {&canvas->widgets(), &canvas->master_widgets()})
        for (widgets::HMIWidget* w : *layer)
            wire(w);
}

void LiveTagRouting::disconnect_write_signals()
{
    widgets::Canvas* canvas = _hooks.canvas ? _hooks.canvas() : nullptr;
    if (!canvas)
        return;
    for (const QList<widgets::HMIWidget*>* layer : {&canvas->widgets(), &canvas->master_widgets()})
        for (widgets::HMIWidget* w : *layer)
            QObject::disconnect(w, nullptr, this, nullptr);
}

void LiveTagRouting::navigate(int screen_id)
{
    if (_hooks.switch_to_screen)
        _hooks.switch_to_screen(screen_id);
}

void LiveTagRouting::open_dialog(int dialog_id)
{
    if (_hooks.open_dialog)
        _hooks.open_dialog(dialog_id);
}

void LiveTagRouting::recipe_save(const QString& profile, const QString& recipe_id)
{
    at_slot_boundary(u"recipe", "A recipe panel's save", [&] {
        if (RecipeRequests* host = _hooks.recipe_host ? _hooks.recipe_host() : nullptr)
            host->recipe_save_requested(profile, recipe_id);
    });
}

void LiveTagRouting::recipe_load(const QString& profile, const QString& recipe_id)
{
    at_slot_boundary(u"recipe", "A recipe panel's load", [&] {
        if (RecipeRequests* host = _hooks.recipe_host ? _hooks.recipe_host() : nullptr)
            host->recipe_load_requested(profile, recipe_id);
    });
}

void LiveTagRouting::recipe_edit(const QString& profile, bool read_only)
{
    at_slot_boundary(u"recipe", "A recipe panel's editor", [&] {
        if (RecipeRequests* host = _hooks.recipe_host ? _hooks.recipe_host() : nullptr)
            host->recipe_edit_requested(profile, read_only);
    });
}

}  // namespace hmi
