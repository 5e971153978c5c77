#include "core/value.h"
#include "core/dict_changes.h"
#include "core/dict_shape.h"
#include "core/list_tail.h"

#include "core/pycompat.h"

#include <QHash>
#include <QHashSeed>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

namespace hmi {

namespace {

// Set by every write of a dict or list on this thread; folded into the
// epoch by its reader (thread_write_epoch), so that a writer only stores a
// constant. Initial-exec: the core is linked into executables only, and the
// model spares a writer the TLS lookup call.
[[gnu::tls_model("initial-exec")]] thread_local bool t_written = false;
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t t_write_epoch = 0;

inline void note_write() noexcept { t_written = true; }

}  // namespace

namespace detail {

// A dict's table of positions: its slots (0 = empty, else position + 1) and
// the seed their hashes were made with, in one block behind one pointer, so
// that a small dict, which has no table, holds just that pointer (most
// records are small, and a large tree of them is mostly their headers).
class KeyTable {
public:
    KeyTable() = default;
    KeyTable(const KeyTable& other) { *this = other; }
    KeyTable(KeyTable&&) noexcept = default;
    KeyTable& operator=(KeyTable&&) noexcept = default;
    KeyTable& operator=(const KeyTable& other)
    {
        if (this == &other)
            return *this;
        if (!other.block_) {
            block_.reset();
            return *this;
        }
        const std::size_t n = kHead + other.size();
        std::unique_ptr<std::uint32_t[]> block(new std::uint32_t[n]);
        std::memcpy(block.get(), other.block_.get(), n * sizeof(std::uint32_t));
        block_ = std::move(block);
        return *this;
    }

    bool empty() const noexcept { return !block_; }
    std::size_t size() const noexcept { return block_ ? block_[0] : 0; }
    std::size_t seed() const noexcept
    {
        std::size_t s = 0;
        std::memcpy(&s, block_.get() + 2, sizeof s);
        return s;
    }
    std::uint32_t& operator[](std::size_t i) noexcept { return block_[kHead + i]; }
    std::uint32_t operator[](std::size_t i) const noexcept { return block_[kHead + i]; }
    void clear() noexcept { block_.reset(); }
    // `count` empty slots, hashed with the process's seed as it is now.
    void assign(std::size_t count)
    {
        std::unique_ptr<std::uint32_t[]> block(new std::uint32_t[kHead + count]());
        block[0] = std::uint32_t(count);
        const std::size_t s = QHashSeed::globalSeed();
        std::memcpy(block.get() + 2, &s, sizeof s);
        block_ = std::move(block);
    }

private:
    // The slot count, a word of padding, then the seed.
    static constexpr std::size_t kHead = 2 + sizeof(std::size_t) / sizeof(std::uint32_t);
    std::unique_ptr<std::uint32_t[]> block_;
};

// Entries in insertion order. Small dicts (most records) are searched
// linearly; from kIndexFrom entries on, an open-addressing table of positions
// finds keys in constant time. The table never owns anything: it is rebuilt
// from the entries whenever a removal shifts positions.
struct DictData {
    static constexpr std::size_t kIndexFrom = 9;

    std::vector<Dict::Entry> entries;
    KeyTable index;
    // Grows with every call that may change the entries (dict_change_count).
    std::uint64_t changes = 0;

    std::size_t mask() const noexcept { return index.size() - 1; }

    qsizetype find_pos(QStringView key) const noexcept
    {
        if (index.empty()) {
            const qsizetype n = qsizetype(entries.size());
            for (qsizetype i = 0; i < n; ++i) {
                if (QStringView(entries[i].first) == key)
                    return i;
            }
            return -1;
        }
        std::size_t h = qHash(key, index.seed()) & mask();
        while (std::uint32_t s = index[h]) {
            if (QStringView(entries[s - 1].first) == key)
                return qsizetype(s) - 1;
            h = (h + 1) & mask();
        }
        return -1;
    }

    void place(std::size_t pos) noexcept
    {
        std::size_t h = qHash(QStringView(entries[pos].first), index.seed()) & mask();
        while (index[h] != 0)
            h = (h + 1) & mask();
        index[h] = std::uint32_t(pos + 1);
    }

    void rebuild_index()
    {
        index.clear();
        if (entries.size() < kIndexFrom)
            return;
        make_index(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            place(i);
    }

    // Appends an entry whose key is known to be absent.
    Value& append(const QString& key, Value v)
    {
        entries.emplace_back(key, std::move(v));
        const std::size_t n = entries.size();
        if (n >= kIndexFrom) {
            if (index.empty() || n * 2 > index.size())
                rebuild_index();
            else
                place(n - 1);
        }
        return entries.back().second;
    }

    // An index sized for n entries, empty.
    void make_index(std::size_t n)
    {
        std::size_t cap = 16;
        while (cap < n * 2)
            cap *= 2;
        index.assign(cap);
    }

    void erase_at(qsizetype pos)
    {
        // Later positions shift down by one, so the index is rebuilt.
        entries.erase(entries.begin() + pos);
        rebuild_index();
    }
};

}  // namespace detail

namespace {

constexpr int kMaxCompareDepth = 1000;

// Deep copy that keeps the shape of the graph: a container reached twice is
// copied once and shared by both places in the copy, and cycles are copied as
// cycles.
using CopyMemo = std::unordered_map<const void*, Value>;
Value deep_copy_value(const Value& v, CopyMemo& memo);

List deep_copy_list(const List& l, CopyMemo& memo)
{
    if (auto it = memo.find(l.identity()); it != memo.end())
        return it->second.as_list();
    List out;
    memo.emplace(l.identity(), Value(out));
    out.reserve(l.size());
    for (const Value& item : l)
        out.append(deep_copy_value(item, memo));
    return out;
}

Dict deep_copy_dict(const Dict& d, CopyMemo& memo)
{
    if (auto it = memo.find(d.identity()); it != memo.end())
        return it->second.as_dict();
    Dict out;
    memo.emplace(d.identity(), Value(out));
    out.reserve(d.size());
    for (const auto& [key, value] : d)
        out.set(key, deep_copy_value(value, memo));
    return out;
}

// A container none of whose elements is a container copies without a memo:
// nothing in it can be reached twice. Most records handed to deep_copy are
// such leaves (a contact, a tag entry), and the memo's table would be their
// copy's only other allocation.
template <typename C>
bool holds_no_container(const C& c)
{
    for (const auto& item : c) {
        if constexpr (std::is_same_v<C, Dict>) {
            if (item.second.is_container())
                return false;
        } else if (item.is_container()) {
            return false;
        }
    }
    return true;
}

Value deep_copy_value(const Value& v, CopyMemo& memo)
{
    switch (v.type()) {
    case Value::Type::List:
        return deep_copy_list(v.as_list(), memo);
    case Value::Type::Dict:
        return deep_copy_dict(v.as_dict(), memo);
    default:
        return v;
    }
}

// int == float compares exact values, as the original language does:
// 2**53 + 1 is not equal to float(2**53).
bool int_equals_float(std::int64_t i, double f) noexcept
{
    const auto fi = float_to_int(f);
    return fi && *fi == i && f == std::trunc(f);
}

// The exact decimal digits of an integral double (every double beyond the
// 64-bit range is one).
std::string integral_digits(double f)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
}

// Two floats, either of which may stand for an integer beyond 64 bits: equal
// as the integers they are, as the language of the files compares them.
bool floats_equal(const Value& a, const Value& b)
{
    const std::string* da = a.integer_digits();
    const std::string* db = b.integer_digits();
    if (!da && !db)
        return a.as_float() == b.as_float();
    if (da && db)
        return *da == *db;
    const double other = da ? b.as_float() : a.as_float();
    if (!std::isfinite(other) || other != std::trunc(other))
        return false;
    return integral_digits(other) == (da ? *da : *db);
}

bool values_equal(const Value& a, const Value& b, int depth);

bool lists_equal(const List& a, const List& b, int depth)
{
    if (a.same_object(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!values_equal(a[i], b[i], depth + 1))
            return false;
    }
    return true;
}

bool dicts_equal(const Dict& a, const Dict& b, int depth)
{
    if (a.same_object(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (!other || !values_equal(value, *other, depth + 1))
            return false;
    }
    return true;
}

bool values_equal(const Value& a, const Value& b, int depth)
{
    using T = Value::Type;
    if (depth > kMaxCompareDepth)
        throw std::runtime_error("maximum recursion depth exceeded in comparison");
    const T ta = a.type();
    const T tb = b.type();
    if (ta == tb) {
        switch (ta) {
        case T::Null: return true;
        case T::Bool: return a.as_bool() == b.as_bool();
        case T::Int: return a.as_int() == b.as_int();
        case T::Float: return floats_equal(a, b);
        case T::String: return a.as_string() == b.as_string();
        case T::List: return lists_equal(a.as_list(), b.as_list(), depth);
        case T::Dict: return dicts_equal(a.as_dict(), b.as_dict(), depth);
        }
        return false;
    }
    // Mixed numbers: bool counts as the integers 0 and 1.
    auto as_integer = [](const Value& v, std::int64_t* out) {
        if (v.is_bool()) { *out = v.as_bool() ? 1 : 0; return true; }
        if (v.is_int()) { *out = v.as_int(); return true; }
        return false;
    };
    std::int64_t ia = 0, ib = 0;
    const bool a_int = as_integer(a, &ia);
    const bool b_int = as_integer(b, &ib);
    if (a_int && b_int)
        return ia == ib;
    // An integer beyond 64 bits equals no 64-bit one, whatever its nearest
    // double.
    if (a_int && tb == T::Float)
        return !b.integer_digits() && int_equals_float(ia, b.as_float());
    if (b_int && ta == T::Float)
        return !a.integer_digits() && int_equals_float(ib, a.as_float());
    return false;
}

[[noreturn]] void wrong_type(const char* wanted)
{
    throw std::logic_error(std::string("Value does not hold ") + wanted);
}

[[gnu::noinline]] void build_tail(detail::ListData& d)
{
    // A build reaches no list. One that fails (out of memory) keeps the
    // flag: the tail hands over its entries as it builds them, and the next
    // access goes on with the rest. Reached from a call that cannot throw
    // (size(), truthy(), the record stamps' checks), such a failure ends the
    // program, as any allocation failure there would.
    d.tail->build(d.items);
    d.tail_pending = false;
}

// Every access to a list's data passes here: a list whose tail holds
// elements builds them first. For every other list this is one test of a
// flag on the line the access reads anyway.
inline detail::ListData& live(const std::shared_ptr<detail::ListData>& p)
{
    detail::ListData& d = *p;
    if (d.tail_pending) [[unlikely]]
        build_tail(d);
    return d;
}

}  // namespace

// ---------------------------------------------------------------- List

detail::ListData::ListData() = default;
detail::ListData::~ListData() = default;
ListTail::~ListTail() = default;

List::List() : d_(std::make_shared<detail::ListData>()) {}

List::List(std::initializer_list<Value> items) : List()
{
    live(d_).items.assign(items.begin(), items.end());
}

List::List(std::vector<Value> items) : List()
{
    live(d_).items = std::move(items);
}

std::vector<Value>& detail::ListData::compacted() noexcept
{
    if (head == 0)
        return items;
    // The dead slots are nulls: the live elements slide down over them as one
    // block (a Value moves by copying its bytes, see move_from), and the
    // slots they leave at the end become nulls without being destroyed.
    const std::size_t live = size();
    std::memmove(static_cast<void*>(items.data()), static_cast<const void*>(items.data() + head), live * sizeof(Value));
    for (std::size_t i = live; i < items.size(); ++i)
        new (static_cast<void*>(&items[i])) Value();
    items.resize(live);
    head = 0;
    return items;
}

qsizetype List::size() const noexcept { return qsizetype(live(d_).size()); }

const Value& List::operator[](qsizetype i) const
{
    const detail::ListData& d = live(d_);
    return d.items[d.head + std::size_t(i)];
}
Value& List::operator[](qsizetype i)
{
    note_write();
    detail::ListData& d = live(d_);
    return d.items[d.head + std::size_t(i)];
}

const Value& List::at(qsizetype i) const
{
    if (i < 0 || i >= size())
        throw std::out_of_range("list index out of range");
    detail::ListData& d = live(d_);
    return d.items[d.head + std::size_t(i)];
}

Value& List::at(qsizetype i)
{
    note_write();
    if (i < 0 || i >= size())
        throw std::out_of_range("list index out of range");
    detail::ListData& d = live(d_);
    return d.items[d.head + std::size_t(i)];
}

void List::append(Value v)
{
    note_write();
    live(d_).items.push_back(std::move(v));
}

void List::insert(qsizetype i, Value v)
{
    note_write();
    i = std::clamp<qsizetype>(i, 0, size());
    live(d_).items.insert(begin() + i, std::move(v));
}

void List::remove_at(qsizetype i)
{
    note_write();
    if (i < 0 || i >= size())
        throw std::out_of_range("list assignment index out of range");
    live(d_).items.erase(begin() + i);
}

Value List::take_at(qsizetype i)
{
    note_write();
    if (i < 0 || i >= size())
        throw std::out_of_range("pop index out of range");
    Value v = std::move((*this)[i]);
    live(d_).items.erase(begin() + i);
    return v;
}

bool List::remove_one(const Value& v)
{
    note_write();
    const qsizetype i = index_of(v);
    if (i < 0)
        return false;
    // v may be the very element removed: erase after the comparison only.
    live(d_).items.erase(begin() + i);
    return true;
}

void List::clear()
{
    note_write();
    // Elements are destroyed after the list is empty, so a destructor that
    // reaches this list again sees a consistent (empty) state.
    std::vector<Value> old;
    detail::ListData& d = live(d_);
    old.swap(d.items);
    d.head = 0;
}

void List::reserve(qsizetype n)
{
    detail::ListData& d = live(d_);
    d.items.reserve(d.head + std::size_t(std::max<qsizetype>(n, 0)));
}

qsizetype List::index_of(const Value& v) const
{
    const qsizetype n = size();
    for (qsizetype i = 0; i < n; ++i) {
        if ((*this)[i] == v)
            return i;
    }
    return -1;
}

qsizetype List::index_of_object(const Value& v) const
{
    const qsizetype n = size();
    for (qsizetype i = 0; i < n; ++i) {
        if ((*this)[i].same_object(v))
            return i;
    }
    return -1;
}

// The writable iterators and vector can be written through.
std::vector<Value>::iterator List::begin()
{
    note_write();
    detail::ListData& d = live(d_);
    return d.items.begin() + std::ptrdiff_t(d.head);
}
std::vector<Value>::iterator List::end()
{
    note_write();
    return live(d_).items.end();
}
std::vector<Value>::const_iterator List::begin() const
{
    const detail::ListData& d = live(d_);
    return d.items.cbegin() + std::ptrdiff_t(d.head);
}
std::vector<Value>::const_iterator List::end() const { return live(d_).items.cend(); }
std::vector<Value>& List::items()
{
    note_write();
    return live(d_).compacted();
}

List List::deep_copy() const
{
    if (holds_no_container(*this)) {
        List out;
        out.reserve(size());
        for (const Value& item : *this)
            out.append(item);
        return out;
    }
    CopyMemo memo;
    return deep_copy_list(*this, memo);
}

// ---------------------------------------------------------------- Dict

Dict::Dict() : d_(std::make_shared<detail::DictData>()) {}

Dict::Dict(std::initializer_list<Entry> entries) : Dict()
{
    // One allocation for the entries: records are built this way by the
    // thousand, and growing 1, 2, 4 costs a free and a malloc per step.
    d_->entries.reserve(entries.size());
    for (const auto& [key, value] : entries)
        set(key, value);
}

qsizetype Dict::size() const noexcept { return qsizetype(d_->entries.size()); }

bool Dict::contains(QStringView key) const { return d_->find_pos(key) >= 0; }

const Value* Dict::find(QStringView key) const
{
    const qsizetype i = d_->find_pos(key);
    return i < 0 ? nullptr : &d_->entries[std::size_t(i)].second;
}

Value* Dict::find(QStringView key)
{
    // The pointer can be written through: every writer of the dict passes here.
    ++d_->changes;
    note_write();
    const qsizetype i = d_->find_pos(key);
    return i < 0 ? nullptr : &d_->entries[std::size_t(i)].second;
}

Value Dict::get(QStringView key) const
{
    const Value* v = find(key);
    return v ? *v : Value();
}

Value Dict::get(QStringView key, const Value& def) const
{
    const Value* v = find(key);
    return v ? *v : def;
}

void Dict::set(const QString& key, Value v)
{
    if (Value* slot = find(key))
        *slot = std::move(v);
    else
        d_->append(key, std::move(v));
}

Value Dict::setdefault(const QString& key, Value def)
{
    if (const Value* slot = find(key))
        return *slot;
    return d_->append(key, std::move(def));
}

Value& Dict::operator[](const QString& key)
{
    if (Value* slot = find(key))
        return *slot;
    return d_->append(key, Value());
}

void Dict::reserve(qsizetype n)
{
    d_->entries.reserve(std::size_t(std::max<qsizetype>(n, 0)));
}

Dict dict_with_values(const Dict& shape_dict, Value* first)
{
    Dict out;
    // `out` is new and ours: its data may be written through its identity.
    auto& d = *static_cast<detail::DictData*>(const_cast<void*>(out.identity()));
    const auto& shape = *static_cast<const detail::DictData*>(shape_dict.identity());
    d.entries.reserve(shape.entries.size());
    for (const Dict::Entry& e : shape.entries)
        d.entries.emplace_back(e.first, std::move(*first++));
    d.index = shape.index;
    return out;
}

Dict Dict::from_entries(Entry* first, Entry* last)
{
    Dict out;
    detail::DictData& d = *out.d_;
    const std::size_t n = std::size_t(last - first);
    d.entries.reserve(n);
    if (n < detail::DictData::kIndexFrom) {
        for (Entry* e = first; e != last; ++e) {
            const qsizetype pos = d.find_pos(e->first);
            if (pos >= 0)
                d.entries[std::size_t(pos)].second = std::move(e->second);
            else
                d.entries.push_back(std::move(*e));
        }
        return out;
    }
    // One index for the whole record, filled as the entries go in: a key
    // found in it is a repeat.
    d.make_index(n);
    const std::size_t mask = d.mask();
    const std::size_t seed = d.index.seed();
    for (Entry* e = first; e != last; ++e) {
        std::size_t h = qHash(QStringView(e->first), seed) & mask;
        bool repeat = false;
        while (const std::uint32_t s = d.index[h]) {
            if (d.entries[s - 1].first == e->first) {
                d.entries[s - 1].second = std::move(e->second);
                repeat = true;
                break;
            }
            h = (h + 1) & mask;
        }
        if (!repeat) {
            d.entries.push_back(std::move(*e));
            d.index[h] = std::uint32_t(d.entries.size());
        }
    }
    if (d.entries.size() < detail::DictData::kIndexFrom)
        d.index.clear();
    return out;
}

bool Dict::remove(QStringView key)
{
    ++d_->changes;
    note_write();
    const qsizetype i = d_->find_pos(key);
    if (i < 0)
        return false;
    Value old = std::move(d_->entries[std::size_t(i)].second);
    d_->erase_at(i);
    return true;  // `old` dies here, after the dict is consistent again
}

Value Dict::take(QStringView key) { return take(key, Value()); }

Value Dict::take(QStringView key, const Value& def)
{
    ++d_->changes;
    note_write();
    const qsizetype i = d_->find_pos(key);
    if (i < 0)
        return def;
    Value v = std::move(d_->entries[std::size_t(i)].second);
    d_->erase_at(i);
    return v;
}

void Dict::clear()
{
    ++d_->changes;
    note_write();
    std::vector<Entry> old;
    old.swap(d_->entries);
    d_->index.clear();
}

const std::vector<Dict::Entry>& Dict::entries() const { return d_->entries; }
std::vector<Dict::Entry>::const_iterator Dict::begin() const { return d_->entries.cbegin(); }
std::vector<Dict::Entry>::const_iterator Dict::end() const { return d_->entries.cend(); }

QStringList Dict::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const auto& e : d_->entries)
        out.append(e.first);
    return out;
}

void Dict::update(const Dict& other)
{
    if (same_object(other))
        return;
    // `other` is a handle the caller holds, so it outlives the values this
    // loop replaces.
    for (const auto& [key, value] : other.d_->entries)
        set(key, value);
}

std::uint64_t thread_write_epoch() noexcept
{
    if (t_written) {
        t_written = false;
        ++t_write_epoch;
    }
    return t_write_epoch;
}

std::uint64_t dict_change_count(const Dict& d) noexcept
{
    return static_cast<const detail::DictData*>(d.identity())->changes;
}

RecordStamp record_stamp(const Value& element)
{
    RecordStamp s;
    s.element = element;
    if (element.is_dict()) {
        const Dict d = element.as_dict();
        s.record = d.identity();
        s.changes = dict_change_count(d);
    }
    return s;
}

RecordStamps record_stamps(const List& list, qsizetype from)
{
    RecordStamps stamps;
    from = std::clamp<qsizetype>(from, 0, list.size());
    stamps.reserve(std::size_t(list.size() - from));
    for (qsizetype i = from; i < list.size(); ++i)
        stamps.push_back(record_stamp(list[i]));
    return stamps;
}

RecordStamps record_stamps(const List& list)
{
    return record_stamps(list, 0);
}

namespace {

// Whether the list's first elements are the stamped records in their order,
// none changed since; the list holds at least as many elements.
bool stamped_prefix_unchanged(const List& list, const RecordStamps& stamps) noexcept
{
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const RecordStamp& s = stamps[i];
        const Value& item = list[qsizetype(i)];
        if (!s.record) {
            if (item.is_dict())
                return false;
        } else if (!item.same_object(s.element) ||
                   static_cast<const detail::DictData*>(s.record)->changes != s.changes) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool records_unchanged(const List& list, const RecordStamps& stamps) noexcept
{
    return std::size_t(list.size()) == stamps.size() && stamped_prefix_unchanged(list, stamps);
}

bool records_continue(const List& list, const RecordStamps& stamps) noexcept
{
    return !stamps.empty() && std::size_t(list.size()) > stamps.size() && stamped_prefix_unchanged(list, stamps);
}

namespace {

void erase_front_of(detail::ListData& d, qsizetype n)
{
    n = std::clamp<qsizetype>(n, 0, qsizetype(d.size()));
    if (n == 0)
        return;
    note_write();
    // The removed elements are taken out first and destroyed after the list
    // is consistent, as clear() does; their slots are left null, before the
    // new head. A log trimmed by one at every append thus costs no slide of
    // the rest: the dead slots are given back once they outnumber the live
    // ones, which keeps each trim O(1) amortised and the vector at most twice
    // the list.
    Value first;
    std::vector<Value> more;
    auto from = d.items.begin() + std::ptrdiff_t(d.head);
    if (n == 1)
        first = std::move(*from);
    else
        more.assign(std::make_move_iterator(from), std::make_move_iterator(from + n));
    d.head += std::size_t(n);
    if (d.head >= d.size())
        d.compacted();
}

}  // namespace

void erase_front(List& list, qsizetype n) { erase_front_of(live(list.d_), n); }

// The list's data as it stands, its tail not built: for the tail's owner.
struct ListInsides {
    static detail::ListData& of(const List& list) noexcept { return *list.d_; }
};

ListTail* list_tail(const List& list) noexcept { return ListInsides::of(list).tail.get(); }

void set_list_tail(List& list, std::unique_ptr<ListTail> tail)
{
    detail::ListData& d = ListInsides::of(list);
    if (d.tail)
        throw std::logic_error("the list has a tail already");
    d.tail = std::move(tail);
    d.tail_pending = false;
}

void list_tail_changed(List& list, bool holds_elements) noexcept
{
    note_write();
    ListInsides::of(list).tail_pending = holds_elements;
}

qsizetype built_size(const List& list) noexcept { return qsizetype(ListInsides::of(list).size()); }

void erase_front_built(List& list, qsizetype n)
{
    // The tail's elements, when it holds any, stay where they are.
    erase_front_of(ListInsides::of(list), n);
}

qsizetype built_index_of_object(const List& list, const Value& v) noexcept
{
    const detail::ListData& d = ListInsides::of(list);
    for (std::size_t i = d.head; i < d.items.size(); ++i)
        if (d.items[i].same_object(v))
            return qsizetype(i - d.head);
    return -1;
}

Dict Dict::deep_copy() const
{
    if (holds_no_container(*this)) {
        Dict out;
        out.reserve(size());
        for (const auto& [key, value] : *this)
            out.set(key, value);
        return out;
    }
    CopyMemo memo;
    return deep_copy_dict(*this, memo);
}

// ---------------------------------------------------------------- Value

Value::Value() noexcept : type_(Type::Null), i_(0) {}
Value::Value(std::nullptr_t) noexcept : Value() {}
Value::Value(bool b) noexcept : type_(Type::Bool), b_(b) {}
Value::Value(int i) noexcept : type_(Type::Int), i_(i) {}
Value::Value(unsigned int i) noexcept : type_(Type::Int), i_(std::int64_t(i)) {}
Value::Value(long i) noexcept : type_(Type::Int), i_(std::int64_t(i)) {}
Value::Value(long long i) noexcept : type_(Type::Int), i_(std::int64_t(i)) {}

Value::Value(unsigned long i) : type_(Type::Int), i_(0)
{
    if (i > static_cast<unsigned long>(std::numeric_limits<std::int64_t>::max()))
        throw std::overflow_error("integer does not fit in 64 bits");
    i_ = std::int64_t(i);
}

Value::Value(unsigned long long i) : type_(Type::Int), i_(0)
{
    if (i > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        throw std::overflow_error("integer does not fit in 64 bits");
    i_ = std::int64_t(i);
}

Value::Value(double d) noexcept : type_(Type::Float), f_{d, nullptr} {}
Value::Value(float f) noexcept : type_(Type::Float), f_{double(f), nullptr} {}

Value Value::big_integer(double nearest, std::string digits)
{
    Value v(nearest);
    v.f_.digits = std::make_shared<const std::string>(std::move(digits));
    return v;
}
Value::Value(const char* utf8) : type_(Type::String) { new (&s_) QString(QString::fromUtf8(utf8)); }
Value::Value(const QString& s) : type_(Type::String) { new (&s_) QString(s); }
Value::Value(QString&& s) noexcept : type_(Type::String) { new (&s_) QString(std::move(s)); }
Value::Value(QStringView s) : type_(Type::String) { new (&s_) QString(s.toString()); }
Value::Value(QLatin1StringView s) : type_(Type::String) { new (&s_) QString(s); }
Value::Value(List l) noexcept : type_(Type::List) { new (&l_) std::shared_ptr<detail::ListData>(std::move(l.d_)); }
Value::Value(Dict d) noexcept : type_(Type::Dict) { new (&d_) std::shared_ptr<detail::DictData>(std::move(d.d_)); }

Value::Value(const Value& o) : type_(Type::Null) { copy_from(o); }
Value::Value(Value&& o) noexcept : type_(Type::Null) { move_from(o); }

Value& Value::operator=(const Value& o)
{
    if (this != &o) {
        // o may live inside the container this value holds (v = v[0]):
        // take the copy before letting go of the old content.
        Value tmp(o);
        destroy();
        move_from(tmp);
    }
    return *this;
}

Value& Value::operator=(Value&& o) noexcept
{
    if (this != &o) {
        Value tmp(std::move(o));
        destroy();
        move_from(tmp);
    }
    return *this;
}

Value::~Value() { destroy(); }

void Value::destroy() noexcept
{
    switch (type_) {
    case Type::Float: f_.~FloatRep(); break;
    case Type::String: s_.~QString(); break;
    case Type::List: l_.~shared_ptr(); break;
    case Type::Dict: d_.~shared_ptr(); break;
    default: break;
    }
    type_ = Type::Null;
}

void Value::copy_from(const Value& o)
{
    switch (o.type_) {
    case Type::Null: i_ = 0; break;
    case Type::Bool: b_ = o.b_; break;
    case Type::Int: i_ = o.i_; break;
    case Type::Float: new (&f_) FloatRep(o.f_); break;
    case Type::String: new (&s_) QString(o.s_); break;
    case Type::List: new (&l_) std::shared_ptr<detail::ListData>(o.l_); break;
    case Type::Dict: new (&d_) std::shared_ptr<detail::DictData>(o.d_); break;
    }
    type_ = o.type_;
}

// Every alternative is relocatable (QString is declared so to Qt's
// containers; a shared_ptr is two pointers), so a move hands the bytes over
// and leaves the source null without touching a reference count.
static_assert(sizeof(Value) == sizeof(std::uint64_t) + sizeof(QString));

void Value::move_from(Value& o) noexcept
{
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Value));
    o.type_ = Type::Null;
}

bool Value::as_bool() const
{
    if (type_ != Type::Bool)
        wrong_type("a bool");
    return b_;
}

std::int64_t Value::as_int() const
{
    if (type_ != Type::Int)
        wrong_type("an int");
    return i_;
}

double Value::as_float() const
{
    if (type_ != Type::Float)
        wrong_type("a float");
    return f_.value;
}

const QString& Value::as_string() const
{
    if (type_ != Type::String)
        wrong_type("a string");
    return s_;
}

List Value::as_list() const
{
    if (type_ != Type::List)
        wrong_type("a list");
    return List(l_);
}

Dict Value::as_dict() const
{
    if (type_ != Type::Dict)
        wrong_type("a dict");
    return Dict(d_);
}

std::optional<double> Value::to_double() const noexcept
{
    switch (type_) {
    case Type::Bool: return b_ ? 1.0 : 0.0;
    case Type::Int: return double(i_);
    case Type::Float: return f_.value;
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> Value::to_int_exact() const noexcept
{
    switch (type_) {
    case Type::Bool: return b_ ? 1 : 0;
    case Type::Int: return i_;
    case Type::Float:
        if (f_.value != std::trunc(f_.value))
            return std::nullopt;
        return float_to_int(f_.value);
    default: return std::nullopt;
    }
}

bool Value::truthy() const noexcept
{
    switch (type_) {
    case Type::Null: return false;
    case Type::Bool: return b_;
    case Type::Int: return i_ != 0;
    case Type::Float: return f_.value != 0.0;  // NaN is true
    case Type::String: return !s_.isEmpty();
    case Type::List: return live(l_).size() != 0;
    case Type::Dict: return !d_->entries.empty();
    }
    return false;
}

QString Value::to_text() const { return py_str(*this); }
QString Value::repr() const { return py_repr(*this); }

Value Value::deep_copy() const
{
    if (is_list())
        return as_list().deep_copy();
    if (is_dict())
        return as_dict().deep_copy();
    return *this;
}

bool Value::same_object(const Value& other) const noexcept
{
    if (type_ != other.type_)
        return false;
    if (type_ == Type::List)
        return l_ == other.l_;
    if (type_ == Type::Dict)
        return d_ == other.d_;
    return false;
}

QVariant Value::to_qvariant() const
{
    switch (type_) {
    case Type::Null: return QVariant();
    case Type::Bool: return QVariant(b_);
    case Type::Int: return QVariant(qlonglong(i_));
    case Type::Float: return QVariant(f_.value);
    case Type::String: return QVariant(s_);
    case Type::List: {
        const List list(l_);
        QVariantList out;
        out.reserve(list.size());
        for (const Value& item : list)
            out.append(item.to_qvariant());
        return out;
    }
    case Type::Dict: {
        // QVariantMap orders its keys; the insertion order stays in the Value.
        QVariantMap out;
        for (const auto& [key, value] : d_->entries)
            out.insert(key, value.to_qvariant());
        return out;
    }
    }
    return QVariant();
}

Value Value::from_qvariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return Value();
    const QMetaType mt = v.metaType();
    if (mt == QMetaType::fromType<Value>())
        return v.value<Value>();
    switch (mt.id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return Value(qlonglong(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<std::int64_t>::max()))
            return Value(double(u));
        return Value(qlonglong(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return Value(v.toDouble());
    case QMetaType::QString:
        return Value(v.toString());
    case QMetaType::QChar:
        return Value(QString(v.toChar()));
    case QMetaType::QByteArray:
        return Value(QString::fromUtf8(v.toByteArray()));
    case QMetaType::QStringList: {
        List out;
        for (const QString& s : v.toStringList())
            out.append(s);
        return out;
    }
    case QMetaType::QVariantList: {
        List out;
        const QVariantList src = v.toList();
        out.reserve(src.size());
        for (const QVariant& item : src)
            out.append(from_qvariant(item));
        return out;
    }
    case QMetaType::QVariantMap: {
        Dict out;
        const QVariantMap src = v.toMap();
        for (auto it = src.cbegin(); it != src.cend(); ++it)
            out.set(it.key(), from_qvariant(it.value()));
        return out;
    }
    case QMetaType::QVariantHash: {
        // A hash has no order of its own: sort the keys so the result is stable.
        const QVariantHash src = v.toHash();
        QStringList keys = src.keys();
        keys.sort();
        Dict out;
        for (const QString& k : keys)
            out.set(k, from_qvariant(src.value(k)));
        return out;
    }
    default:
        break;
    }
    if (v.canConvert<QString>())
        return Value(v.toString());
    return Value();
}

bool operator==(const Value& a, const Value& b) { return values_equal(a, b, 0); }

std::ostream& operator<<(std::ostream& os, const Value& v) { return os << v.repr().toStdString(); }
std::ostream& operator<<(std::ostream& os, const List& l) { return os << Value(l); }
std::ostream& operator<<(std::ostream& os, const Dict& d) { return os << Value(d); }

namespace {
// Queued signals may carry Values: register the type once per process.
const int kValueMetaTypeId = qRegisterMetaType<hmi::Value>();
}  // namespace

}  // namespace hmi
