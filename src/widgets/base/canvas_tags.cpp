// Canvas: Run-time tag delivery and authorization.
//
// update_tag is the runtime's hot path: the host calls it for every received
// value of every tag the open screens need. The reverse index from tag name
// to the widgets that take it is built once per invalidation, with each
// widget's tag set resolved at build time, so a delivery is one hash lookup
// plus the listed widgets' hooks. Adding, removing or rebinding a widget
// invalidates the index; it is never patched in place. What the hooks change
// is repainted through _value_repaints: widget by widget for a few changes,
// by tiles of the canvas for many (value_repaints.h).
#include "widgets/base/canvas.h"

namespace hmi::widgets {

void Canvas::_rebuild_tag_index()
{
    auto index = std::make_shared<TagIndex>();
    // Screen layer first, then the master layer, each bottom first. A widget
    // is listed once per data tag and once more under its visibility tag, so
    // a widget whose visibility tag is also a data tag is listed twice.
    for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
        for (HMIWidget* w : *layer) {
            const QSet<QString> tags = w->all_tags();
            const QString& vis = w->visibility_tag;
            const auto list = [&](const QString& tag) {
                (*index)[tag].push_back(TagTarget{w, true, !vis.isEmpty() && vis == tag});
            };
            for (const QString& tag : tags)
                list(tag);
            if (!vis.isEmpty())
                (*index)[vis].push_back(TagTarget{w, tags.contains(vis), true});
        }
    }
    // Stored only when whole: a rebuild that fails leaves the index stale.
    _tag_index = std::move(index);
}

void Canvas::update_tag(const QString& tag_name, const Value& value)
{
    if (!_tag_index)
        _rebuild_tag_index();
    // Held for the delivery: a widget's hook may invalidate or rebuild the
    // index, which replaces it and leaves this list as it was.
    const std::shared_ptr<const TagIndex> index = _tag_index;
    const auto it = index->constFind(tag_name);
    if (it == index->cend())
        return;
    for (const TagTarget& target : *it) {
        // A widget deleted during this delivery is passed over.
        HMIWidget* w = target.widget.data();
        if (!w)
            continue;
        if (target.data)
            _value_repaints.deliver(*w, [&] { w->receive_tag(tag_name, value); });
        if (target.visibility && target.widget)
            w->set_visibility_tag_value(value);
    }
}

QSet<QString> Canvas::all_tags() const
{
    QSet<QString> tags;
    for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
        for (const HMIWidget* w : *layer) {
            tags.unite(w->all_tags());
            if (!w->visibility_tag.isEmpty())
                tags.insert(w->visibility_tag);
        }
    }
    return tags;
}

void Canvas::apply_authorization()
{
    for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
        for (HMIWidget* w : *layer)
            w->_apply_runtime_visibility();
    }
}

}  // namespace hmi::widgets
