#include "runtime/widget_walk.h"

#include "core/dict_changes.h"
#include "project/project_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
        indexed_ = false;  // at the first typed read of this list
        ++generation_;
    }
    return cache_;
}

namespace {

// Inline: the index compares each record's type with one or two others.
bool same_text(QStringView a, QStringView b) noexcept
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), std::size_t(a.size()) * sizeof(QChar)) == 0;
}

}  // namespace

void WidgetWalk::place(std::size_t i)
{
    bucket_[i] = -1;
    counts_[i] = dict_change_count((*cache_)[i]);
    const Value* type = std::as_const((*cache_)[i]).find(u"type");
    if (!type || !type->is_string())
        return;
    const QStringView name(type->as_string());
    // A project has a few dozen types at most, and neighbours are often of
    // one type.
    int at = last_bucket_;
    if (at < 0 || !same_text(types_[std::size_t(at)].type, name)) {
        at = -1;
        for (std::size_t t = 0; t < types_.size(); ++t)
            if (same_text(types_[t].type, name)) {
                at = int(t);
                break;
            }
        if (at < 0) {
            at = int(types_.size());
            types_.push_back(TypeIndex{type->as_string(), {}});
        }
    }
    last_bucket_ = at;
    bucket_[i] = at;
    std::vector<std::uint32_t>& list = types_[std::size_t(at)].at;
    // In walk order: appended while the list is indexed, inserted in its
    // place when a record is read again.
    if (list.empty() || list.back() < i)
        list.push_back(std::uint32_t(i));
    else
        list.insert(std::lower_bound(list.begin(), list.end(), std::uint32_t(i)), std::uint32_t(i));
}

void WidgetWalk::index_types()
{
    types_.clear();
    last_bucket_ = -1;
    const std::size_t n = cache_->size();
    bucket_.assign(n, -1);
    counts_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        place(i);
    epoch_ = thread_write_epoch();
    indexed_ = true;
}

void WidgetWalk::follow_writes()
{
    const std::uint64_t epoch = thread_write_epoch();
    if (epoch == epoch_)
        return;
    const Records& list = *cache_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (dict_change_count(list[i]) == counts_[i])
            continue;
        if (const int old = bucket_[i]; old >= 0) {
            std::vector<std::uint32_t>& at = types_[std::size_t(old)].at;
            at.erase(std::lower_bound(at.begin(), at.end(), std::uint32_t(i)));
        }
        place(i);
    }
    epoch_ = thread_write_epoch();
}

WidgetWalk::Records WidgetWalk::records_of_type(const QStringList& types)
{
    const std::shared_ptr<const Records> list = records();
    if (!indexed_)
        index_types();
    else
        follow_writes();
    std::vector<std::uint32_t> at;
    for (const TypeIndex& t : types_)
        if (types.contains(t.type))
            at.insert(at.end(), t.at.begin(), t.at.end());
    // Several types are given back in walk order, as records() holds them.
    if (types.size() > 1)
        std::sort(at.begin(), at.end());
    Records out;
    out.reserve(at.size());
    for (const std::uint32_t i : at)
        out.push_back((*list)[i]);
    return out;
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
