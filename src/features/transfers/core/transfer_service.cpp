#include "features/transfers/core/transfer_service.h"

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
    prev_.clear();
    session_.router().triggers_changed();
}

void TransferService::tags_changed(ProjectSession&)
{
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
    const Value* id = entry.find(u"transfer_id");
    const std::optional<std::int64_t> out = id ? id->to_int_exact() : std::nullopt;
    if (!out && std::none_of(unnamed_logged_.begin(), unnamed_logged_.end(),
                             [&](const Dict& d) { return d.same_object(entry); })) {
        // A hand-edited file: the row has nothing to keep its memory under.
        unnamed_logged_.push_back(entry);
        log().error("Data transfer \"%s\" has no transfer_id: it is skipped", str(rec, u"name"));
    }
    return out;
}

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
    for (const Value& row : transfers()) {
        if (!row.is_dict() || !live_id(row.as_dict()))
            continue;
        if (str(row, u"trigger_mode", ON_UPDATE) == TAG_TRIGGER) {
            const QString trigger = str(row, u"trigger_tag");
            if (!trigger.isEmpty())
                out.insert(trigger);
            continue;
        }
        for (const auto& [a, b] : pairs(row.as_dict())) {
            out.insert(a);
            out.insert(b);
        }
    }
    return out;
}

void TransferService::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty())
        return;
    const bool on = is_on(value);
    const List rows = transfers();
    for (const Value& row : rows) {
        if (!row.is_dict())
            continue;
        const Dict entry = row.as_dict();
        const std::optional<std::int64_t> id = live_id(entry);
        if (!id)
            continue;
        const QString direction = str(row, u"direction", A_TO_B);
        if (str(row, u"trigger_mode", ON_UPDATE) == TAG_TRIGGER)
            on_trigger(entry, *id, direction, tag, on);
        else
            on_update(entry, direction, tag, value);
    }
}

void TransferService::on_trigger(const Dict& entry, std::int64_t id, const QString& direction, const QString& tag,
                                 bool on)
{
    const QString trigger = str(Value(entry), u"trigger_tag");
    if (trigger.isEmpty() || trigger != tag)
        return;
    if (step_edge(prev_[id], on) != Edge::Rise)
        return;
    const TagValueCache& cache = session_.tag_cache();
    for (const auto& [a, b] : pairs(entry)) {
        // Both read before either is written: a Bidirectional row swaps them.
        const std::optional<Value> va = cache.contains(a) ? std::optional<Value>(cache.value(a)) : std::nullopt;
        const std::optional<Value> vb = cache.contains(b) ? std::optional<Value>(cache.value(b)) : std::nullopt;
        if (direction == BIDIRECTIONAL) {
            if (vb)
                write(entry, a, *vb);
            if (va)
                write(entry, b, *va);
        } else if (direction == A_TO_B) {
            if (va)
                write(entry, b, *va);
        } else if (direction == B_TO_A) {
            if (vb)
                write(entry, a, *vb);
        }
    }
}

void TransferService::on_update(const Dict& entry, const QString& direction, const QString& tag, const Value& value)
{
    const bool forward = direction == A_TO_B || direction == BIDIRECTIONAL;
    const bool backward = direction == B_TO_A || direction == BIDIRECTIONAL;
    const TagValueCache& cache = session_.tag_cache();
    for (const auto& [a, b] : pairs(entry)) {
        if (forward && tag == a && differs(value, cache.find(b)))
            write(entry, b, value);
        if (backward && tag == b && differs(value, cache.find(a)))
            write(entry, a, value);
    }
}

void TransferService::write(const Dict& entry, const QString& target, const Value& value)
{
    if (std::any_of(writing_.begin(), writing_.end(),
                    [&](const Writing& w) { return w.entry.same_object(entry) && w.target == target; }))
        return;
    writing_.push_back(Writing{entry, target});
    struct Pop {
        std::vector<Writing>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{writing_};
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
        for (const auto& [a, b] : pairs(entry)) {
            const std::optional<Value> va = cache.contains(a) ? std::optional<Value>(cache.value(a)) : std::nullopt;
            const std::optional<Value> vb = cache.contains(b) ? std::optional<Value>(cache.value(b)) : std::nullopt;
            if (direction == A_TO_B) {
                if (va)
                    write(entry, b, *va);
            } else if (direction == B_TO_A) {
                if (vb)
                    write(entry, a, *vb);
            } else if (direction == BIDIRECTIONAL) {
                if (va)
                    write(entry, b, *va);
                else if (vb)
                    write(entry, a, *vb);
            }
        }
    }
}

}  // namespace hmi
