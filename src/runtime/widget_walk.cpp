#include "runtime/widget_walk.h"

#include "core/dict_changes.h"
#include "project/project_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hmi {

namespace {

// `added` hears the place of each record appended.
template <class Added>
void append_widgets(WidgetWalk::Records& out, const Value& widgets, Added& added)
{
    if (!widgets.is_list())
        return;
    for (const Value& w : widgets.as_list())
        if (w.is_dict()) {
            out.push_back(w.as_dict());
            added(out.size() - 1);
        }
}

// The `widgets` of a container record's `canvas`; nothing when either is
// missing or of another shape.
template <class Added>
void append_stored(WidgetWalk::Records& out, const Value& container, Added& added)
{
    if (!container.is_dict())
        return;
    const Value canvas = container.as_dict().get(u"canvas");
    if (canvas.is_dict())
        append_widgets(out, canvas.as_dict().get(u"widgets"), added);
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

void WidgetWalk::place(const Dict& record, std::size_t i)
{
    bucket_[i] = -1;
    counts_[i] = dict_change_count(record);
    const Value* type = record.find(u"type");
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

void WidgetWalk::start_index()
{
    types_.clear();
    last_bucket_ = -1;
    bucket_.clear();
    counts_.clear();
}

void WidgetWalk::finish_index()
{
    epoch_ = thread_write_epoch();
    indexed_ = true;
}

void WidgetWalk::index_types()
{
    start_index();
    const Records& list = *cache_;
    bucket_.assign(list.size(), -1);
    counts_.assign(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i)
        place(list[i], i);
    finish_index();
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
        place(list[i], i);
    }
    epoch_ = thread_write_epoch();
}

WidgetWalk::Records WidgetWalk::records_of_type(const QStringList& types)
{
    if (!cache_) {
        // A project's records are thousands, fresh from the file: each
        // record's type is read as it is collected, in the one pass that
        // fetches it, not in a second pass over the list.
        auto built = std::make_shared<Records>();
        Records& out = *built;
        start_index();
        auto add = [this, &out](std::size_t i) {
            bucket_.push_back(-1);
            counts_.push_back(0);
            place(out[i], i);
        };
        collect(out, add);
        cache_ = std::move(built);
        finish_index();
        ++generation_;
    } else if (!indexed_) {
        index_types();
    } else {
        follow_writes();
    }
    const std::shared_ptr<const Records> list = cache_;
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
    auto none = [](std::size_t) {};
    collect(*out, none);
    return out;
}

template <class Added>
void WidgetWalk::collect(Records& out, Added& added) const
{
    const List screens = document_.screens();
    const bool screen_live = live_ && !live_->designing_popup();
    const int current = live_ ? live_->current_screen() : -1;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screen_live && i == current)
            append_widgets(out, Value(live_->live_screen_widgets()), added);
        else
            append_stored(out, screens[i], added);
    }
    const std::optional<std::int64_t> live_master = live_ ? live_->live_master_id() : std::nullopt;
    for (const Value& master : document_.masters()) {
        if (live_master && master.is_dict() && master.as_dict().get(u"master_id").to_int_exact() == live_master) {
            const List layer = live_->live_master_widgets();
            if (!layer.empty()) {
                append_widgets(out, Value(layer), added);
                continue;
            }
        }
        append_stored(out, master, added);
    }
    for (const Value& dialog : document_.dialogs())
        append_stored(out, dialog, added);
    for (const Value& report : document_.list(u"reports"))
        append_stored(out, report, added);
}

}  // namespace hmi
