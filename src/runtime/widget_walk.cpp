#include "runtime/widget_walk.h"

#include "project/project_document.h"

namespace hmi {

namespace {

void append_widgets(WidgetWalk::Records& out, const Value& widgets)
{
    if (!widgets.is_list())
        return;
    for (const Value& w : widgets.as_list())
        if (w.is_dict())
            out.push_back(w.as_dict());
}

// The `widgets` of a container record's `canvas`; nothing when either is
// missing or of another shape.
void append_stored(WidgetWalk::Records& out, const Value& container)
{
    if (!container.is_dict())
        return;
    const Value canvas = container.as_dict().get(u"canvas");
    if (canvas.is_dict())
        append_widgets(out, canvas.as_dict().get(u"widgets"));
}

}  // namespace

std::shared_ptr<const WidgetWalk::Records> WidgetWalk::records()
{
    if (!cache_) {
        cache_ = build();
        ++generation_;
    }
    return cache_;
}

std::shared_ptr<const WidgetWalk::Records> WidgetWalk::build() const
{
    auto out = std::make_shared<Records>();
    const List screens = document_.screens();
    const bool screen_live = live_ && !live_->designing_popup();
    const int current = live_ ? live_->current_screen() : -1;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screen_live && i == current)
            append_widgets(*out, Value(live_->live_screen_widgets()));
        else
            append_stored(*out, screens[i]);
    }
    const std::optional<std::int64_t> live_master = live_ ? live_->live_master_id() : std::nullopt;
    for (const Value& master : document_.masters()) {
        if (live_master && master.is_dict() && master.as_dict().get(u"master_id").to_int_exact() == live_master) {
            const List layer = live_->live_master_widgets();
            if (!layer.empty()) {
                append_widgets(*out, Value(layer));
                continue;
            }
        }
        append_stored(*out, master);
    }
    for (const Value& dialog : document_.dialogs())
        append_stored(*out, dialog);
    for (const Value& report : document_.list(u"reports"))
        append_stored(*out, report);
    return out;
}

}  // namespace hmi
