#include "runtime/tag_routes.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace hmi {

namespace {

const std::vector<std::pair<QString, int>> NO_BIT_TAGS;

// The bit index as a whole number: missing or null is 0; a non-integral
// number or a text that is no integer gives nullopt.
std::optional<std::int64_t> read_bit_index(const Dict& rec)
{
    const Value* raw = rec.find(u"bit_index");
    if (!raw || raw->is_null())
        return 0;
    if (raw->is_float()) {
        const double f = raw->as_float();
        if (!std::isfinite(f) || f != std::trunc(f))
            return std::nullopt;
    }
    return py_int(*raw);
}

// A text member as str() reads it: an empty text unless it is a text.
QString text_of(const Value* v)
{
    return v && v->is_string() ? v->as_string() : QString();
}

// A flag member as flag() reads it.
bool flag_of(const Value* v, bool def)
{
    return v ? v->truthy() : def;
}

// The members a route is compiled from, found in one walk over the record:
// a tag record holds a few members and lacks most of these, so one walk
// costs less than a lookup per member.
struct RouteMembers {
    const Value* name = nullptr;
    const Value* data_type = nullptr;
    const Value* plc_address = nullptr;
    const Value* internal = nullptr;
    const Value* retentive = nullptr;
    const Value* device_id = nullptr;
    const Value* bit_of_tag = nullptr;
    const Value* initial_value = nullptr;
};

RouteMembers route_members(const Dict& rec)
{
    static constexpr std::array<QStringView, 8> keys{u"name",      u"data_type", u"plc_address", u"internal",
                                                     u"retentive", u"device_id", u"bit_of_tag",  u"initial_value"};
    const std::array<const Value*, 8> found = find_members(rec, keys);
    RouteMembers m;
    m.name = found[0];
    m.data_type = found[1];
    m.plc_address = found[2];
    m.internal = found[3];
    m.retentive = found[4];
    m.device_id = found[5];
    m.bit_of_tag = found[6];
    m.initial_value = found[7];
    return m;
}

// A tag's own address: its plc_address, else its name.
QString own_address(const QString& name, const Value* plc_address)
{
    QString address = text_of(plc_address);
    return address.isEmpty() ? name : address;
}

// A tag's own address and route, as if it were no bit tag.
QString own_address(const RoutedTag& t)
{
    return own_address(t.name, t.record.find(u"plc_address"));
}

TagRoute own_route(const RoutedTag& t)
{
    if (!t.own_device_id.isEmpty())
        return TagRoute{RouteKind::Device, t.own_device_id};
    if (t.internal)
        return TagRoute{RouteKind::Internal, QString()};
    return TagRoute{};
}

using TypeFacts = QHash<QString, std::pair<TagKind, TagRange>>;

// The facts of an entry whose name, record and data type are set. A word
// tag leaves here as resolve() would leave it; a bit tag's address and
// route are resolved once every entry is compiled.
void compile_members(RoutedTag& t, const RouteMembers& m, TypeFacts& types)
{
    // A project has a handful of data types over thousands of tags.
    auto type = types.constFind(t.data_type);
    if (type == types.cend())
        type = types.insert(t.data_type, {tag_kind(t.data_type), tag_range(t.data_type)});
    t.kind = type->first;
    t.range = type->second;
    t.internal = flag_of(m.internal, false);
    t.retentive = flag_of(m.retentive, true);
    t.own_device_id = text_of(m.device_id);
    t.bit_source = text_of(m.bit_of_tag);
    t.initial_value_given = gives_initial_value(m.initial_value);
    t.address = own_address(t.name, m.plc_address);
    t.route = own_route(t);
}

}  // namespace

std::size_t RouteEntries::block_of(std::size_t i) const
{
    // The last block starting at or before i: an empty block starts where
    // the next one does, so it is never the one found for an entry.
    return std::size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
}

std::size_t RouteEntries::position(const RoutedTag& t) const
{
    const auto at = reinterpret_cast<std::uintptr_t>(&t);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const std::vector<RoutedTag>& block = blocks_[b];
        const auto from = reinterpret_cast<std::uintptr_t>(block.data());
        if (at >= from && at < from + block.size() * sizeof(RoutedTag))
            return starts_[b] + (at - from) / sizeof(RoutedTag);
    }
    return size_;
}

std::vector<std::pair<const RoutedTag*, std::size_t>> RouteEntries::blocks() const
{
    std::vector<std::pair<const RoutedTag*, std::size_t>> out;
    out.reserve(blocks_.size());
    for (const std::vector<RoutedTag>& block : blocks_)
        if (!block.empty())
            out.emplace_back(block.data(), block.size());
    return out;
}

void RouteEntries::clear()
{
    blocks_.clear();
    starts_.clear();
    size_ = 0;
}

void RouteEntries::make_room(std::size_t count)
{
    if (!blocks_.empty() && blocks_.back().capacity() - blocks_.back().size() >= count)
        return;
    blocks_.emplace_back().reserve(count);
    starts_.push_back(size_);
}

void RouteEntries::adopt(std::vector<RoutedTag>&& block)
{
    if (block.empty())
        return;
    size_ += block.size();
    starts_.push_back(size_ - block.size());
    blocks_.push_back(std::move(block));
}

void RouteEntries::drop(const std::vector<char>& keep)
{
    std::size_t k = 0;
    size_ = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        std::vector<RoutedTag>& block = blocks_[b];
        std::size_t kept = 0;
        for (RoutedTag& t : block) {
            if (keep[k++]) {
                if (&block[kept] != &t)
                    block[kept] = std::move(t);
                ++kept;
            }
        }
        block.erase(block.begin() + std::ptrdiff_t(kept), block.end());
        starts_[b] = size_;
        size_ += kept;
    }
}

void RunBlocks::add(const std::vector<RoutedTag>& entries)
{
    if (!entries.empty())
        blocks_.emplace_back(entries.data(), entries.size());
}

void RunBlocks::remove(const std::vector<RoutedTag>& entries)
{
    const auto it = std::find(blocks_.begin(), blocks_.end(), std::pair(entries.data(), entries.size()));
    if (it != blocks_.end())
        blocks_.erase(it);
}

bool RunBlocks::are(const RouteEntries& entries) const
{
    std::vector<std::pair<const RoutedTag*, std::size_t>> theirs = entries.blocks();
    if (theirs.size() != blocks_.size())
        return false;
    std::vector<std::pair<const RoutedTag*, std::size_t>> ours = blocks_;
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    return ours == theirs;
}

void TagRoutes::start(const List& tags, std::size_t records)
{
    tags_ = tags;
    entries_.clear();
    index_.clear();
    // Room for the records a connect merges in later (a few, usually), so
    // that they join the block of the others.
    const std::size_t room = records + records / 16 + 16;
    entries_.make_room(room);
    index_.reserve(qsizetype(room));
}

void TagRoutes::finish()
{
    // A word tag's entry is complete as compiled.
    bit_at_.clear();
    internal_at_.clear();
    initial_at_.clear();
    std::size_t i = 0;
    for (RoutedTag& t : entries_) {
        if (t.is_bit()) {
            bit_at_.push_back(i);
            resolve(t);
        }
        if (t.internal)
            internal_at_.push_back(i);
        if (t.initial_value_given)
            initial_at_.push_back(i);
        ++i;
    }
    index_bits();
    types_.clear();
}

void TagRoutes::rebuild(const List& tags)
{
    start(tags, std::size_t(tags.size()));
    for (const Value& item : tags)
        add_entry(item);
    finish();
}

TagRoutes::Run TagRoutes::compile_run(const std::vector<Value>& records)
{
    Run run;
    run.entries.reserve(records.size());
    run.stamps.reserve(records.size());
    TypeFacts types;
    for (const Value& item : records) {
        run.stamps.push_back(record_stamp(item));
        if (!item.is_dict())
            continue;
        Dict rec = item.as_dict();
        const RouteMembers m = route_members(rec);
        QString name = text_of(m.name);
        if (name.isEmpty())
            continue;
        // Member by member: clang before 16 builds no aggregate from parentheses.
        QString data_type = text_of(m.data_type);
        RoutedTag& t = run.entries.emplace_back();
        t.name = std::move(name);
        t.record = std::move(rec);
        t.data_type = std::move(data_type);
        compile_members(t, m, types);
    }
    return run;
}

bool TagRoutes::join(const List& tags, std::vector<Run>& runs, RecordStamps& stamps, RunIndex* indexed)
{
    std::size_t records = 0;
    for (const Run& run : runs)
        records += run.stamps.size();
    stamps.clear();
    if (records == std::size_t(tags.size())) {
        stamps.reserve(records);
        for (Run& run : runs)
            std::move(run.stamps.begin(), run.stamps.end(), std::back_inserter(stamps));
    }
    if (!records_unchanged(tags, stamps)) {
        stamps = record_stamps(tags);
        rebuild(tags);
        return false;
    }
    tags_ = tags;
    entries_.clear();
    index_.clear();
    for (Run& run : runs)
        entries_.adopt(std::move(run.entries));
    std::optional<QHash<QString, const RoutedTag*>> names = indexed ? indexed->take(entries_) : std::nullopt;
    if (names)
        index_ = std::move(*names);
    else
        index_entries();
    finish();
    return true;
}

void TagRoutes::index_entries()
{
    index_.reserve(qsizetype(entries_.size()));
    std::vector<char> keep(entries_.size(), 1);
    std::size_t k = 0;
    bool twice = false;
    for (RoutedTag& t : entries_) {
        // One hash probe: a name already there leaves the size unchanged.
        const qsizetype before = index_.size();
        const RoutedTag*& slot = index_[t.name];
        if (index_.size() != before) {
            slot = &t;
        } else {
            keep[k] = 0;  // a later record of a name: the first is the one every lookup sees
            twice = true;
        }
        ++k;
    }
    if (!twice)
        return;
    // The entries after a dropped one move: indexed again where they lie.
    entries_.drop(keep);
    index_.clear();
    for (RoutedTag& t : entries_)
        index_.insert(t.name, &t);
}

bool TagRoutes::add_entry(const Value& item)
{
    if (!item.is_dict())
        return false;
    // One walk over the record finds its name and what its route needs.
    Dict rec = item.as_dict();
    const RouteMembers m = route_members(rec);
    QString name = text_of(m.name);
    if (name.isEmpty())
        return false;
    // One hash probe: a name already there leaves the size unchanged.
    const qsizetype before = index_.size();
    const RoutedTag*& slot = index_[name];
    if (index_.size() == before)
        return false;  // the first record of a name is the one every lookup sees
    // Built in its place in the table, never moved there.
    QString data_type = text_of(m.data_type);
    RoutedTag& t = entries_.add(std::move(name), std::move(rec), std::move(data_type));
    slot = &t;
    compile_members(t, m, types_);
    return true;
}

RoutedTag TagRoutes::compile(QString name, const Dict& rec)
{
    const RouteMembers m = route_members(rec);
    // Built in place: a default RoutedTag would make an empty record first.
    RoutedTag t{.name = std::move(name), .record = rec, .data_type = text_of(m.data_type)};
    compile_members(t, m, types_);
    return t;
}

void TagRoutes::resolve(RoutedTag& t) const
{
    t.route = own_route(t);
    t.problem.clear();
    t.bit_index = 0;
    t.source_width = 64;
    if (!t.is_bit())
        return;  // its address is its own, set when it was compiled
    t.address = own_address(t);

    // Follow the chain of bit tags to the word at its end; a loop leaves
    // the tag its own address and route.
    QSet<QString> seen{t.name};
    QStringList chain{t.name};
    const RoutedTag* cur = &t;
    while (true) {
        const QString& src = cur->bit_source;
        chain << src;
        if (seen.contains(src)) {
            t.problem = QStringLiteral("Bit tag '%1' cannot be written: its bit_of_tag chain loops (%2).")
                            .arg(t.name, chain.join(QStringLiteral(" -> ")));
            break;
        }
        seen.insert(src);
        const RoutedTag* next = find(src);
        if (!next) {
            // A source that is no project tag is addressed by its name on
            // the main PLC, like any unknown name.
            t.address = src;
            t.route = TagRoute{};
            break;
        }
        if (!next->is_bit()) {
            t.address = next->address;  // a word tag's own address
            t.route = own_route(*next);
            break;
        }
        cur = next;
    }

    const RoutedTag* source = find(t.bit_source);
    t.source_width = source ? tag_bit_width(source->data_type) : 64;
    const std::optional<std::int64_t> index = read_bit_index(t.record);
    if (!index) {
        if (t.problem.isEmpty())
            t.problem = QStringLiteral("Bit tag '%1' cannot be written: its bit index %2 is not a whole number.")
                            .arg(t.name, t.record.get(u"bit_index").repr());
    } else if (*index < 0 || *index >= t.source_width) {
        if (t.problem.isEmpty())
            t.problem = QStringLiteral("Bit tag '%1' cannot be written: bit %2 is outside its source '%3' "
                                       "(bits 0 to %4).")
                            .arg(t.name, QString::number(*index), t.bit_source, QString::number(t.source_width - 1));
    } else {
        t.bit_index = int(*index);
    }
}

void TagRoutes::index_bits()
{
    bit_tags_.clear();
    receive_bits_.clear();
    for (const std::size_t at : bit_at_) {
        const RoutedTag& t = entries_[at];
        const std::optional<std::int64_t> index = read_bit_index(t.record);
        const int bit = index && *index >= 0 && *index < 64 ? int(*index) : -1;
        receive_bits_.insert(t.name, bit);
        bit_tags_[t.bit_source].emplace_back(t.name, bit);
    }
}

bool TagRoutes::update(const List& tags, const std::vector<qsizetype>& replaced)
{
    // The table must hold one entry per record of its list (positions and
    // entries line up), and the old records must all still be there.
    const qsizetype old_size = tags_.size();
    bool fits = qsizetype(entries_.size()) == old_size && tags.size() >= old_size;
    for (qsizetype p : replaced) {
        if (!fits)
            break;
        fits = p >= 0 && p < old_size && tags[p].is_dict()
            && str(tags[p].as_dict(), u"name") == entries_[std::size_t(p)].name;
    }
    if (!fits) {
        rebuild(tags);
        return false;
    }

    tags_ = tags;
    for (qsizetype p : replaced)
        entries_[std::size_t(p)] = compile(entries_[std::size_t(p)].name, tags[p].as_dict());
    const std::size_t first_added = entries_.size();
    for (qsizetype p = old_size; p < tags.size(); ++p)
        add_entry(tags[p]);
    // The entries of each kind now: those that were, and the exchanged
    // records that are (an exchanged record may have become one or stopped
    // being one), then the added ones, in list order.
    std::vector<std::size_t> exchanged(replaced.begin(), replaced.end());
    std::sort(exchanged.begin(), exchanged.end());
    exchanged.erase(std::unique(exchanged.begin(), exchanged.end()), exchanged.end());
    const auto refresh = [&](std::vector<std::size_t>& at, auto is_one) {
        std::vector<std::size_t> candidates;
        candidates.reserve(at.size() + exchanged.size());
        std::set_union(at.begin(), at.end(), exchanged.begin(), exchanged.end(), std::back_inserter(candidates));
        at.clear();
        for (const std::size_t p : candidates)
            if (is_one(entries_[p]))
                at.push_back(p);
        for (std::size_t p = first_added; p < entries_.size(); ++p)
            if (is_one(entries_[p]))
                at.push_back(p);
    };
    refresh(bit_at_, [](const RoutedTag& t) { return t.is_bit(); });
    refresh(internal_at_, [](const RoutedTag& t) { return t.internal; });
    refresh(initial_at_, [](const RoutedTag& t) { return t.initial_value_given; });
    // What a changed or added record can alter: its own facts, and those of
    // every bit tag (a chain may pass through it, or its source may be new),
    // resolved in list order.
    for (qsizetype p : replaced)
        resolve(entries_[std::size_t(p)]);
    for (const std::size_t at : bit_at_)
        if (at < first_added)
            resolve(entries_[at]);
    for (std::size_t at = first_added; at < entries_.size(); ++at)
        resolve(entries_[at]);
    index_bits();
    types_.clear();
    return true;
}

QString TagRoutes::resolve_tag_address(const QString& name) const
{
    const RoutedTag* t = find(name);
    return t ? t->address : name;
}

TagRoute TagRoutes::resolve_tag_route(const QString& name) const
{
    const RoutedTag* t = find(name);
    return t ? t->route : TagRoute{};
}

std::optional<QString> TagRoutes::resolve_tag_driver(const QString& name) const
{
    const TagRoute r = resolve_tag_route(name);
    switch (r.kind) {
    case RouteKind::MainPlc: return std::nullopt;
    case RouteKind::Internal: return QString(INTERNAL_ROUTE);
    case RouteKind::Device: return r.device_id;
    }
    return std::nullopt;
}

QString TagRoutes::tag_data_type(const QString& name) const
{
    const RoutedTag* t = find(name);
    return t ? t->data_type : QString();
}

const std::vector<std::pair<QString, int>>& TagRoutes::bit_tags_of(const QString& source) const
{
    const auto it = bit_tags_.constFind(source);
    return it == bit_tags_.cend() ? NO_BIT_TAGS : *it;
}

QStringList TagRoutes::problems() const
{
    QStringList out;
    for (const std::size_t at : bit_at_)
        if (const RoutedTag& t = entries_[at]; !t.problem.isEmpty())
            out << t.problem;
    return out;
}

qsizetype value_elements(const RoutedTag& tag)
{
    if (tag.is_bit())
        return 0;  // read as its word
    const bool single = tag.kind != TagKind::Other || tag.data_type.compare(u"STRING", Qt::CaseInsensitive) == 0;
    if (!single)
        return -1;
    const std::int64_t dim = integer(Value(tag.record), u"array_dim", 1);
    return dim > 1 ? qsizetype(dim) : 0;
}

QHash<QString, qsizetype> value_shapes(const TagRoutes& routes, const std::vector<std::pair<QString, QString>>& tags)
{
    QHash<QString, qsizetype> out;
    out.reserve(qsizetype(tags.size()));
    for (const auto& [name, address] : tags) {
        const RoutedTag* t = routes.find(name);
        const qsizetype n = t ? value_elements(*t) : -1;
        const auto it = out.constFind(address);
        if (it == out.constEnd())
            out.insert(address, n);
        else if (*it >= 0 && (n < 0 || n > *it))
            out.insert(address, n);
    }
    return out;
}

}  // namespace hmi
