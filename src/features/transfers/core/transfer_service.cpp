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
    const std::shared_ptr<const RowIndex> index = row_index();
    for (auto it = index->by_tag.cbegin(); it != index->by_tag.cend(); ++it)
        out.insert(it.key());
    return out;
}

std::shared_ptr<const TransferService::RowIndex> TransferService::row_index() const
{
    const List rows = transfers();
    const List tags = session_.document().tags();
    if (index_ && index_->rows.same_object(rows) && index_->rows_len == rows.size() &&
        index_->tags.same_object(tags) && index_->tags_len == tags.size())
        return index_;
    auto index = std::make_shared<RowIndex>();
    index->rows = rows;
    index->rows_len = rows.size();
    index->tags = tags;
    index->tags_len = tags.size();
    for (const Value& value : rows) {
        if (!value.is_dict())
            continue;
        const Dict entry = value.as_dict();
        const std::optional<std::int64_t> id = live_id(entry);
        if (!id)
            continue;
        Row row{entry, *id, str(value, u"direction", A_TO_B), str(value, u"trigger_mode", ON_UPDATE) == TAG_TRIGGER,
                str(value, u"trigger_tag"), pairs(entry)};
        const std::size_t at = index->live.size();
        const auto add = [&index, at](const QString& t) {
            std::vector<std::size_t>& rows_of = index->by_tag[t];
            if (rows_of.empty() || rows_of.back() != at)
                rows_of.push_back(at);
        };
        if (row.tag_trigger) {
            if (!row.trigger_tag.isEmpty())
                add(row.trigger_tag);
        } else {
            for (const auto& [a, b] : row.pairs) {
                add(a);
                add(b);
            }
        }
        index->live.push_back(std::move(row));
    }
    index_ = index;
    return index_;
}

void TransferService::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty())
        return;
    // A nested update (a copy's own write) cannot have replaced the lists
    // the outer one checked: it takes the index as it stands.
    const std::shared_ptr<const RowIndex> index = depth_ > 0 && index_ ? index_ : row_index();
    const auto it = index->by_tag.constFind(tag);
    if (it == index->by_tag.cend())
        return;
    const bool on = is_on(value);
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    for (const std::size_t i : *it) {
        const Row& row = index->live[i];
        if (row.tag_trigger)
            on_trigger(row, on);
        else
            on_update(row, tag, value);
    }
}

void TransferService::on_trigger(const Row& row, bool on)
{
    if (step_edge(prev_[row.id], on) != Edge::Rise)
        return;
    const TagValueCache& cache = session_.tag_cache();
    for (const auto& [a, b] : row.pairs) {
        // Both read before either is written: a Bidirectional row swaps them.
        const std::optional<Value> va = cache.contains(a) ? std::optional<Value>(cache.value(a)) : std::nullopt;
        const std::optional<Value> vb = cache.contains(b) ? std::optional<Value>(cache.value(b)) : std::nullopt;
        if (row.direction == BIDIRECTIONAL) {
            if (vb)
                write(row.entry, a, *vb);
            if (va)
                write(row.entry, b, *va);
        } else if (row.direction == A_TO_B) {
            if (va)
                write(row.entry, b, *va);
        } else if (row.direction == B_TO_A) {
            if (vb)
                write(row.entry, a, *vb);
        }
    }
}

void TransferService::on_update(const Row& row, const QString& tag, const Value& value)
{
    const bool forward = row.direction == A_TO_B || row.direction == BIDIRECTIONAL;
    const bool backward = row.direction == B_TO_A || row.direction == BIDIRECTIONAL;
    const TagValueCache& cache = session_.tag_cache();
    for (const auto& [a, b] : row.pairs) {
        if (forward && tag == a && differs(value, cache.find(b)))
            write(row.entry, b, value);
        if (backward && tag == b && differs(value, cache.find(a)))
            write(row.entry, a, value);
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
