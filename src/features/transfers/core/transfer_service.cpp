/*
 * Copies tag values between the two sides of each live transfer row when a watched tag updates. An
 * update enters through on_tag_value or on_routed_value, on_value finds its steps by watch number
 * or by name, and each step either copies one pair or checks a trigger row's edge. The steps come
 * from an index built by row_index and flattened into a plan per router generation. Copies
 * re-enter on_value before write returns, so depth_ keeps replaced indexes and plans alive and
 * writing_ stops echoes. After edits the pairs are dropped before the router is told.
 */
#include "features/transfers/core/transfer_service.h"

#include "core/dict_changes.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "logic/udt/udt_structures.h"
#include "runtime/data_handshake.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"

#include <algorithm>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"data_transfers");
}

const QString A_TO_B = QStringLiteral("A to B");
const QString B_TO_A = QStringLiteral("B to A");
const QString BIDIRECTIONAL = QStringLiteral("Bidirectional");
const QString ON_UPDATE = QStringLiteral("On Update");
const QString TAG_TRIGGER = QStringLiteral("Tag Trigger");

// "Differs": Value inequality (1 equals 1.0 and true, a text never equals a
// number, NaN equals nothing); an absent value differs from every value.
bool differs(const Value& value, const Value* cached)
{
    return !cached || !(value == *cached);
}

}  // namespace

// The router's trigger slot and the subscription source keep hold of this object until detach()
// clears them; the destructor ends the signal connection alone, through context_.
TransferService::TransferService(ProjectSession& session) : session_(session)
{
    session_.router().set_trigger(TriggerSlot::DataTransfer, this);
    session_.connections().subscriptions().set_source(SubscriptionSource::DataTransferPairs,
                                                      [this] { return pair_tags(); });
    QObject::connect(&session_.connections(), &SessionConnections::data_transfers_due, &context_,
                     [this] { run_all_once(); });
}

TransferService::~TransferService() = default;

void TransferService::detach(ProjectSession& session)
{
    session.router().set_trigger(TriggerSlot::DataTransfer, nullptr);
    session.connections().subscriptions().set_source(SubscriptionSource::DataTransferPairs, {});
    QObject::disconnect(&session.connections(), nullptr, &context_, nullptr);
}

void TransferService::run_starting(ProjectSession&)
{
    // Edge memory of an earlier run is dropped: each row starts again from false, the value that
    // operator[] inserts in on_trigger.
    prev_.clear();
    session_.router().triggers_changed();
}

void TransferService::tags_changed(ProjectSession&)
{
    // The pairs go first: if the router asks for watched_tags() on being told, the index is then
    // built from the new tag list.
    invalidate_pairs();
    session_.router().triggers_changed();
}

void TransferService::transfers_edited()
{
    invalidate_pairs();
    session_.router().triggers_changed();
}

List TransferService::transfers() const
{
    return session_.document().list(u"data_transfers");
}

std::optional<std::int64_t> TransferService::live_id(const Dict& entry) const
{
    const Value rec(entry);
    if (!flag(rec, u"enabled"))
        return std::nullopt;
    const QString a = str(rec, u"tag_a");
    const QString b = str(rec, u"tag_b");
    if (a.isEmpty() || b.isEmpty() || a == b)
        return std::nullopt;
    // The id is looked at last, so a disabled or half-filled row without one logs nothing. A
    // logged row is matched by object identity, and holding its Dict keeps another object from
    // taking over that identity.
    const Value* id = entry.find(u"transfer_id");
    const std::optional<std::int64_t> out = id ? id->to_int_exact() : std::nullopt;
    // A hand-edited file: the row has nothing to keep its memory under.
    if (!out
        && std::none_of(unnamed_logged_.begin(), unnamed_logged_.end(),
                        [&](const Dict& d) { return d.same_object(entry); })
        && log().error("Data transfer \"%s\" has no transfer_id: it is skipped", str(rec, u"name")))
        unnamed_logged_.push_back(entry);
    return out;
}

// The tag list is compared as an object and by length, so a tag changed in place is not noticed
// here and needs invalidate_pairs(). A row without an exact id has no key and is worked out anew
// on each call.
TagPairs TransferService::pairs(const Dict& entry) const
{
    const Value rec(entry);
    const QString a = str(rec, u"tag_a");
    const QString b = str(rec, u"tag_b");
    const Value* id_value = entry.find(u"transfer_id");
    const std::optional<std::int64_t> id = id_value ? id_value->to_int_exact() : std::nullopt;
    const List tags = session_.document().tags();
    if (id) {
        const auto it = cache_.constFind(*id);
        if (it != cache_.cend() && it->tag_a == a && it->tag_b == b && it->tags.same_object(tags) &&
            it->length == tags.size())
            return it->pairs;
    }
    TagPairs found = logic::data_transfer_pairs(a, b, session_.browsable_tags()).pairs;
    if (id)
        cache_.insert(*id, Cached{a, b, tags, tags.size(), found});
    return found;
}

// Rows of both trigger modes count, since a triggered copy reads its sides from the cache as well.
// A tag shared by two rows appears twice.
QStringList TransferService::pair_tags() const
{
    QStringList out;
    for (const Value& row : transfers()) {
        if (!row.is_dict() || !live_id(row.as_dict()))
            continue;
        for (const auto& [a, b] : pairs(row.as_dict())) {
            out.append(a);
            out.append(b);
        }
    }
    return out;
}

QSet<QString> TransferService::watched_tags() const
{
    QSet<QString> out;
    const RowIndex& index = row_index();
    for (auto it = index.by_tag.cbegin(); it != index.by_tag.cend(); ++it)
        out.insert(it.key());
    return out;
}

void TransferService::retire_index() const
{
    // Moving the unique_ptr leaves the index at its address, so the references and step pointers
    // held by an update under way stay valid.
    if (depth_ > 0 && index_)
        retired_indexes_.push_back(std::move(index_));
    index_.reset();
}

// Tries the cheapest proof first. The same members object, change count and lengths settle it
// without fetching a list; failing that, the same two list objects at the same lengths keep the
// index; otherwise it is rebuilt. Rows edited in place are not compared, which is why
// transfers_edited() must drop the index.
const TransferService::RowIndex& TransferService::row_index() const
{
    const Dict& members = session_.document().members();
    if (index_ && index_->members.same_object(members) && dict_change_count(members) == index_->members_changes &&
        index_->rows.size() == index_->rows_len && index_->tags.size() == index_->tags_len)
        return *index_;
    const List rows = transfers();
    const List tags = session_.document().tags();
    if (index_ && index_->rows.same_object(rows) && index_->rows_len == rows.size() &&
        index_->tags.same_object(tags) && index_->tags_len == tags.size()) {
        // Another member changed: the same index, stamped anew.
        index_->members = members;
        index_->members_changes = dict_change_count(members);
        return *index_;
    }
    auto index = std::make_unique<RowIndex>();
    index->serial = ++index_serial_;
    index->members = members;
    index->members_changes = dict_change_count(members);
    index->rows = rows;
    index->rows_len = rows.size();
    index->tags = tags;
    index->tags_len = tags.size();
    // The steps point into the rows' pairs: the rows never move.
    index->live.reserve(std::size_t(rows.size()));
    for (const Value& value : rows) {
        if (!value.is_dict())
            continue;
        const Dict entry = value.as_dict();
        const std::optional<std::int64_t> id = live_id(entry);
        if (!id)
            continue;
        const QString direction = str(value, u"direction", A_TO_B);
        // A direction that is none of the three texts becomes Other: the row's tags are still
        // watched, but nothing is copied.
        Row row{entry,
                *id,
                direction == A_TO_B          ? Direction::AToB
                : direction == B_TO_A        ? Direction::BToA
                : direction == BIDIRECTIONAL ? Direction::Both
                                             : Direction::Other,
                str(value, u"trigger_mode", ON_UPDATE) == TAG_TRIGGER,
                str(value, u"trigger_tag"),
                pairs(entry)};
        const auto at = std::uint32_t(index->live.size());
        const Row& r = index->live.emplace_back(std::move(row));
        const void* identity = r.entry.identity();
        // A trigger row is listed under its trigger tag alone, so updates of its sides start
        // nothing for it. With an empty trigger tag it gets no step.
        if (r.tag_trigger) {
            if (!r.trigger_tag.isEmpty())
                index->by_tag[r.trigger_tag].push_back(Step{at, -1, nullptr, identity});
        } else {
            const bool forward = r.direction == Direction::AToB || r.direction == Direction::Both;
            const bool backward = r.direction == Direction::BToA || r.direction == Direction::Both;
            for (const auto& [a, b] : r.pairs) {
                std::vector<Step>& of_a = index->by_tag[a];  // watched whichever way the row copies
                if (forward)
                    of_a.push_back(Step{at, -1, &b, identity});
                // This lookup may insert a key and rehash the QHash, which invalidates of_a, so
                // A's step has to be pushed before it. For an A to B row with the pair (X, Y), X
                // gets a step targeting Y, while Y gets an empty list and is merely watched.
                std::vector<Step>& of_b = index->by_tag[b];
                if (backward)
                    of_b.push_back(Step{at, -1, &a, identity});
            }
        }
    }
    retire_index();
    index_ = std::move(index);
    return *index_;
}

void TransferService::on_tag_value(const QString& tag, const Value& value)
{
    on_value(tag, value, nullptr);
}

void TransferService::on_routed_value(const RoutedValue& routed)
{
    on_value(routed.tag, routed.value, &routed);
}

// Flattens the index by watch number: name w owns the steps from begin[w] up to begin[w + 1].
// Three names with 2, 0 and 1 steps give begin 0, 2, 2, 3.
void TransferService::make_plan(const RowIndex& index, std::uint64_t generation)
{
    const TagRouter& router = session_.router();
    const std::vector<QString>& names = router.watched_names();
    const TagValueCache& cache = router.cache();
    auto plan = std::make_unique<Plan>();
    plan->index_serial = index.serial;
    plan->generation = generation;
    plan->begin.reserve(names.size() + 1);
    for (const QString& name : names) {
        plan->begin.push_back(std::uint32_t(plan->steps.size()));
        const auto it = index.by_tag.constFind(name);
        if (it == index.by_tag.cend())
            continue;
        // The step is a copy, so the number set here stays out of the index, which can outlive a
        // generation. A target with no cache entry keeps -1 and is written by name.
        for (Step step : *it) {
            if (step.target) {
                const TagValueCache::Entry* target = cache.find_entry(*step.target);
                step.target_watch = target ? target->watch : -1;
            }
            plan->steps.push_back(step);
        }
    }
    plan->begin.push_back(std::uint32_t(plan->steps.size()));
    if (depth_ > 0 && plan_)
        retired_plans_.push_back(std::move(plan_));
    plan_ = std::move(plan);
}

std::pair<const TransferService::Step*, const TransferService::Step*>
TransferService::steps_of(const RowIndex& index, const QString& tag, const RoutedValue* routed, const Plan*& plan)
{
    const TagRouter& router = session_.router();
    // A watch number holds only within its generation. The plan is remade when the index serial or
    // the generation has moved on, and a number past the plan's names falls through to the lookup
    // by name, which leaves plan unset.
    if (routed && routed->watch >= 0 && routed->watch_generation == router.watch_generation()) {
        if (!plan_ || plan_->index_serial != index.serial || plan_->generation != routed->watch_generation)
            make_plan(index, routed->watch_generation);
        const auto w = std::size_t(routed->watch);
        if (w + 1 < plan_->begin.size()) {
            plan = plan_.get();
            const Step* steps = plan_->steps.data();
            return {steps + plan_->begin[w], steps + plan_->begin[w + 1]};
        }
    }
    const auto it = index.by_tag.constFind(tag);
    if (it == index.by_tag.cend())
        return {nullptr, nullptr};
    return {it->data(), it->data() + it->size()};
}

void TransferService::on_value(const QString& tag, const Value& value, const RoutedValue* routed)
{
    if (tag.isEmpty())
        return;
    // A nested update (a copy's own write) cannot have replaced the lists
    // the outer one checked: it takes the index as it stands.
    const RowIndex& index = depth_ > 0 && index_ ? *index_ : row_index();
    const Plan* plan = nullptr;
    const std::pair<const Step*, const Step*> steps = steps_of(index, tag, routed, plan);
    if (steps.first == steps.second)
        return;
    std::optional<bool> on;
    // From here on a write can re-enter on_value and replace index_ or plan_; a raised depth_
    // makes them be parked, not freed, while this loop reads them. Leave lowers it on every way
    // out, exceptions included.
    ++depth_;
    struct Leave {
        TransferService& service;
        ~Leave()
        {
            if (--service.depth_ == 0) {
                service.retired_indexes_.clear();
                service.retired_plans_.clear();
            }
        }
    } leave{*this};
    const TagRouter& router = session_.router();
    for (const Step* step = steps.first; step != steps.second; ++step) {
        if (step->target) {
            // The target's number, while nothing renumbered the watched tags
            // since the plan was made.
            on_update(*step, value, plan && plan->generation == router.watch_generation() ? step->target_watch : -1);
            continue;
        }
        if (!on)
            on = is_on(value);
        on_trigger(index.live[step->row], *on);
    }
}

// The edge state is kept per row id, so two rows on one trigger tag each have their own. With the
// trigger off, on, on, off, on, the copies happen at the second and fifth update.
void TransferService::on_trigger(const Row& row, bool on)
{
    if (step_edge(prev_[row.id], on) != Edge::Rise)
        return;
    const TagValueCache& cache = session_.tag_cache();
    for (const auto& [a, b] : row.pairs) {
        // Both read before either is written: a Bidirectional row swaps them.
        const std::optional<Value> va = cache.contains(a) ? std::optional<Value>(cache.value(a)) : std::nullopt;
        const std::optional<Value> vb = cache.contains(b) ? std::optional<Value>(cache.value(b)) : std::nullopt;
        // A side is written only if the other has a value, and without comparing first. A = 3 and
        // B = 8 become A = 8 and B = 3; with B absent, A keeps 3 and B becomes 3.
        if (row.direction == Direction::Both) {
            if (vb)
                write(row.entry.identity(), a, *vb);
            if (va)
                write(row.entry.identity(), b, *va);
        } else if (row.direction == Direction::AToB) {
            if (va)
                write(row.entry.identity(), b, *va);
        } else if (row.direction == Direction::BToA) {
            if (vb)
                write(row.entry.identity(), a, *vb);
        }
    }
}

// A null result from either lookup means no cached value, which counts as different. In a
// Bidirectional row with B = 3, an update of A to 5 writes B; the nested update compares 5 with
// A's 5 and stops.
void TransferService::on_update(const Step& step, const Value& value, std::int32_t target_watch)
{
    const QString& target = *step.target;
    const Value* now =
        target_watch >= 0 ? session_.router().cached_watched(target_watch) : session_.tag_cache().find(target);
    if (differs(value, now))
        write(step.entry, target, value, target_watch);
}

void TransferService::write(const void* entry, const QString& target, const Value& value, std::int32_t target_watch)
{
    // With A = NaN in a Bidirectional row, B is written, its nested update writes A, and A's
    // nested update asks for B again: that copy is still on the stack, so the call returns.
    // Another row may still write the same target.
    if (std::any_of(writing_.begin(), writing_.end(),
                    [&](const Writing& w) { return w.entry == entry && *w.target == target; }))
        return;
    writing_.push_back(Writing{entry, &target});
    // Popped by a destructor, so a write that throws does not leave the target blocked.
    struct Pop {
        std::vector<Writing>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{writing_};
    TagRouter& router = session_.router();
    if (target_watch >= 0)
        router.write_watched(target_watch, router.watch_generation(), target, value, WriteOrigin::Service);
    else
        session_.write_tag(target, value, WriteOrigin::Service);
}

void TransferService::run_all_once()
{
    invalidate_pairs();
    const TagValueCache& cache = session_.tag_cache();
    const List rows = transfers();
    for (const Value& row : rows) {
        if (!row.is_dict() || !live_id(row.as_dict()))
            continue;
        if (str(row, u"trigger_mode", ON_UPDATE) != ON_UPDATE)
            continue;
        const Dict entry = row.as_dict();
        const QString direction = str(row, u"direction", A_TO_B);
        // The loop runs on its own copy of the pairs. write() keeps a pointer to a or b while it
        // runs, and a nested update may empty cache_ meanwhile.
        for (const auto& [a, b] : pairs(entry)) {
            const std::optional<Value> va = cache.contains(a) ? std::optional<Value>(cache.value(a)) : std::nullopt;
            const std::optional<Value> vb = cache.contains(b) ? std::optional<Value>(cache.value(b)) : std::nullopt;
            // In a Bidirectional row A wins: with A = 4 and B = 9, B is written with 4, and the 9
            // would be used only if A had no value.
            if (direction == A_TO_B) {
                if (va)
                    write(entry.identity(), b, *va);
            } else if (direction == B_TO_A) {
                if (vb)
                    write(entry.identity(), a, *vb);
            } else if (direction == BIDIRECTIONAL) {
                if (va)
                    write(entry.identity(), b, *va);
                else if (vb)
                    write(entry.identity(), a, *vb);
            }
        }
    }
}

}  // namespace hmi
