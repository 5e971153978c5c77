// Tag routing resolution: what the drivers, the write path and the
// subscriptions need to know about a tag name, compiled once per tag list.
//
// For every name of the project's tag list (the first record of a name wins,
// later records of the same name are never seen) the table holds:
//  - the address to read or write: the record's plc_address, else the name;
//    for a bit-of-word tag the address of its source word, following a chain
//    of bit tags to the word at its end;
//  - the route: the main PLC, internal memory, or a Data Exchange device id
//    (a bit tag takes its source's route; an internal tag that names a device
//    goes to that device);
//  - the declared data type and its native class;
//  - for a bit tag: the source word, the bit index and the source's width.
// A name that is no project tag resolves to itself on the main PLC.
//
// A bit tag whose chain leads back to itself, or whose bit index is not a
// whole number within its source word, carries a `problem` text: the write
// path refuses it with that text instead of recursing or shifting out of
// range. The table is rebuilt whenever the tag list changes (rebuild()), or
// brought up to date when records were only exchanged or appended
// (update()); a lookup is one hash probe. Not thread-safe: the owner rebuilds and reads it
// on one thread.
#pragma once

#include "core/dict_changes.h"
#include "core/value.h"
#include "runtime/tag_coercion.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// The route text of an internal (memory) tag: its value lives only in the
// tag value cache and is never handed to a driver.
inline constexpr QLatin1StringView INTERNAL_ROUTE{"__internal__"};

enum class RouteKind : std::uint8_t { MainPlc, Internal, Device };

struct TagRoute {
    RouteKind kind = RouteKind::MainPlc;
    QString device_id;  // for RouteKind::Device

    friend bool operator==(const TagRoute&, const TagRoute&) = default;
};

// Whether a record's stored `initial_value` (null: absent) gives a value:
// neither null nor empty text.
inline bool gives_initial_value(const Value* stored)
{
    return stored && !stored->is_null() && !(stored->is_string() && stored->as_string().isEmpty());
}

// The resolved facts of one project tag.
struct RoutedTag {
    QString name;
    Dict record;          // the tag's record in the project list (shared)
    QString data_type;    // as declared; empty when none
    TagKind kind = TagKind::Other;
    TagRange range{};     // what the write path accepts
    QString address{};    // resolved address (see above)
    TagRoute route{};     // resolved route
    bool internal = false;   // the record's own `internal`
    bool retentive = true;   // the record's `retentive`; absent counts as true
    QString own_device_id{}; // the record's own `device_id`
    // The record gives an `initial_value` (neither null nor empty text).
    bool initial_value_given = false;
    // Bit-of-word tags only.
    QString bit_source{}; // the record's `bit_of_tag`; empty: not a bit tag
    int bit_index = 0;    // valid only when `problem` is empty
    int source_width = 64;
    QString problem{};    // why writing this tag is refused; empty when fine

    bool is_bit() const { return !bit_source.isEmpty(); }
};

// A table's entries, in list order. Each stays where it was compiled for as
// long as the table holds it: in the run of records it was compiled in (a
// table joined from runs keeps their entries as they are), or in the room a
// rebuild makes; entries added later go after them, into that room or a
// block of their own, and never move one that is there.
class RouteEntries {
    using Blocks = std::vector<std::vector<RoutedTag>>;

public:
    template <typename Entry, typename BlockList>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RoutedTag;
        using difference_type = std::ptrdiff_t;
        using pointer = Entry*;
        using reference = Entry&;

        Iterator() = default;
        Iterator(BlockList* blocks, std::size_t block) : blocks_(blocks), block_(block) { skip_empty(); }
        reference operator*() const { return (*blocks_)[block_][at_]; }
        pointer operator->() const { return &(*blocks_)[block_][at_]; }
        Iterator& operator++()
        {
            ++at_;
            skip_empty();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator was = *this;
            ++*this;
            return was;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.block_ == b.block_ && a.at_ == b.at_; }

    private:
        void skip_empty()
        {
            while (block_ < blocks_->size() && at_ == (*blocks_)[block_].size()) {
                ++block_;
                at_ = 0;
            }
        }
        BlockList* blocks_ = nullptr;
        std::size_t block_ = 0;
        std::size_t at_ = 0;
    };
    using iterator = Iterator<RoutedTag, Blocks>;
    using const_iterator = Iterator<const RoutedTag, const Blocks>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return {&blocks_, 0}; }
    iterator end() { return {&blocks_, blocks_.size()}; }
    const_iterator begin() const { return {&blocks_, 0}; }
    const_iterator end() const { return {&blocks_, blocks_.size()}; }
    RoutedTag& operator[](std::size_t i)
    {
        const std::size_t b = block_of(i);
        return blocks_[b][i - starts_[b]];
    }
    const RoutedTag& operator[](std::size_t i) const
    {
        const std::size_t b = block_of(i);
        return blocks_[b][i - starts_[b]];
    }
    // Where the first entry lies (what links to these entries are made for);
    // null when there is none.
    const RoutedTag* first() const { return empty() ? nullptr : &*begin(); }
    // The place of one of these entries in list order.
    std::size_t position(const RoutedTag& t) const;
    // Where each block of entries lies and how many it holds, empty blocks
    // left out.
    std::vector<std::pair<const RoutedTag*, std::size_t>> blocks() const;

private:
    friend class TagRoutes;
    std::size_t block_of(std::size_t i) const;
    void clear();
    // Room for `count` entries after the last, in a block of its own unless
    // the last block has it.
    void make_room(std::size_t count);
    // Builds an entry after the last, in its place, with these first three
    // members.
    RoutedTag& add(QString name, Dict record, QString data_type)
    {
        // A full block is left as it is: growing it would move its entries.
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity())
            make_room(std::max<std::size_t>(16, size_ / 16));
        ++size_;
        // Member by member: clang before 16 builds no aggregate from parentheses.
        RoutedTag& t = blocks_.back().emplace_back();
        t.name = std::move(name);
        t.record = std::move(record);
        t.data_type = std::move(data_type);
        return t;
    }
    // Takes a run's entries as a block of their own, where they lie.
    void adopt(std::vector<RoutedTag>&& block);
    // Drops the entries whose flag is 0 (flags in list order): the entries
    // after one dropped in its block move down.
    void drop(const std::vector<char>& keep);

    Blocks blocks_;
    std::vector<std::size_t> starts_;  // the position of each block's first entry
    std::size_t size_ = 0;
};

// Where the entries of compiled runs lie, to tell a table made of those very
// runs from any other.
class RunBlocks {
public:
    void add(const std::vector<RoutedTag>& entries);
    void remove(const std::vector<RoutedTag>& entries);
    // Whether the table's entries are the runs' added and not removed,
    // where they were compiled, and nothing else.
    bool are(const RouteEntries& entries) const;

private:
    std::vector<std::pair<const RoutedTag*, std::size_t>> blocks_;
};

template <typename Mapped>
class RunNames;

class TagRoutes {
public:
    TagRoutes() = default;
    explicit TagRoutes(const List& tags) { rebuild(tags); }
    // The index points at the entries: a table moves, it is never copied.
    TagRoutes(TagRoutes&&) noexcept = default;
    TagRoutes& operator=(TagRoutes&&) noexcept = default;
    TagRoutes(const TagRoutes&) = delete;
    TagRoutes& operator=(const TagRoutes&) = delete;

    // Compiles the table from this tag list (kept by reference: the same
    // list object the project holds).
    void rebuild(const List& tags);
    // The same table as rebuild(tags) gives, for a list that is this table's
    // list with the records at `replaced` exchanged for records of the same
    // names and new records appended at its end; only those records and the
    // bit tags are compiled again. Where the table's list had records it
    // skipped (duplicate or empty names), or `tags` does not fit that
    // description, it rebuilds; returns false then. Entries of unchanged
    // records stay where they are.
    bool update(const List& tags, const std::vector<qsizetype>& replaced);
    const List& tags() const { return tags_; }

    // The entries of a run of a tag list's records, compiled on their own
    // (on any thread: it reads nothing but those records), for a table
    // joined from the runs of a whole list (join).
    struct Run {
        std::vector<RoutedTag> entries;  // of its named records, in their order
        RecordStamps stamps;             // its records as compiled
    };
    static Run compile_run(const std::vector<Value>& records);
    // The names of runs indexed as the runs are compiled (RunNames below),
    // so that a join of those very runs has nothing left to index.
    using RunIndex = RunNames<const RoutedTag*>;
    // The table rebuild(tags) gives, from runs that together were compiled
    // of tags's records in their order, none changed since: it keeps their
    // entries where they are (first record of a name wins, as in rebuild;
    // a later record of a name is dropped from its run) and moves their
    // stamps into `stamps`. `indexed`, when given, holds the names of those
    // runs indexed as they were compiled: taken when it holds them all and
    // none twice. Runs of any other records leave it to rebuild(tags) and
    // `stamps` to record_stamps(tags); returns false then.
    bool join(const List& tags, std::vector<Run>& runs, RecordStamps& stamps, RunIndex* indexed = nullptr);

    // The first record of the name, or null.
    const RoutedTag* find(const QString& name) const
    {
        const auto it = index_.constFind(name);
        return it == index_.cend() ? nullptr : *it;
    }
    // Every named tag, first record of each name, in list order.
    const RouteEntries& entries() const { return entries_; }

    QString resolve_tag_address(const QString& name) const;
    TagRoute resolve_tag_route(const QString& name) const;
    // The route as the stored formats spell it: a device id, INTERNAL_ROUTE,
    // or nullopt for the main PLC.
    std::optional<QString> resolve_tag_driver(const QString& name) const;
    QString tag_data_type(const QString& name) const;

    // The bit tags whose source word is `source`, with their bit index, in
    // list order (broken bit tags included: they still show their bit).
    const std::vector<std::pair<QString, int>>& bit_tags_of(const QString& source) const;
    // Bit tag name -> the bit it shows of the value delivered under its name
    // (every bit tag, in the receive path's reading of its index).
    const QHash<QString, int>& receive_bits() const { return receive_bits_; }

    // The refusal texts of every broken bit tag, in list order.
    QStringList problems() const;
    // Where the entries of internal tags (the record's own `internal`) lie,
    // and those whose record gives an initial value, in list order: a run's
    // start visits these alone.
    const std::vector<std::size_t>& internal_positions() const { return internal_at_; }
    const std::vector<std::size_t>& initial_value_positions() const { return initial_at_; }

private:
    RoutedTag compile(QString name, const Dict& rec);
    // Adds the entry of a record unless it has no name or its name is taken.
    bool add_entry(const Value& item);
    // Makes room for a list of `records` and the few a connect adds later.
    void start(const List& tags, std::size_t records);
    // Resolves the bit tags and indexes them once every entry is there.
    void finish();
    // The address, route and bit facts, from the compiled entries.
    void resolve(RoutedTag& t) const;
    void index_bits();

    // Indexes the entries by name, dropping those of a name already there.
    void index_entries();

    List tags_;
    RouteEntries entries_;
    QHash<QString, const RoutedTag*> index_;
    // Where the bit tags' entries lie, in list order: only a bit tag's facts
    // depend on other entries, and only a bit tag has a problem, so the
    // walks after a connect's merge visit these and the added entries alone.
    std::vector<std::size_t> bit_at_;
    std::vector<std::size_t> internal_at_;
    std::vector<std::size_t> initial_at_;
    QHash<QString, std::vector<std::pair<QString, int>>> bit_tags_;
    QHash<QString, int> receive_bits_;
    // What each data type text means, while a table is being compiled.
    QHash<QString, std::pair<TagKind, TagRange>> types_;
};

// How many elements a value read for the tag may hold, from its data type
// and array dimension: 0 one value (BOOL, the numbers, DATE_TIME, STRING,
// and every bit of a word), N a list of at most N for an element of an array
// of N, -1 anything (UDT, no type or a type this table does not know).
qsizetype value_elements(const RoutedTag& tag);
// The figures of the addresses that (tag, address) pairs read, each the
// widest of the tags that read it; a name without an entry counts -1.
QHash<QString, qsizetype> value_shapes(const TagRoutes& routes,
                                       const std::vector<std::pair<QString, QString>>& tags);

// What a name maps to in a RunNames table: the entry itself, or something
// that points at it (link_entry and linked_entry for other kinds are found
// beside those kinds).
inline void link_entry(const RoutedTag*& slot, const RoutedTag& t) { slot = &t; }
inline const RoutedTag* linked_entry(const RoutedTag* slot) { return slot; }

// The names of compiled runs mapped to their entries as the runs are
// compiled, on the threads that compile them (one run at a time: the caller
// keeps them apart), for the table joined from those very runs, which keeps
// their entries where they lie.
template <typename Mapped>
class RunNames {
public:
    // Room for about `expected` names is made at the first run: a table
    // grown run by run would be rehashed again and again.
    explicit RunNames(qsizetype expected = 0) : expected_(expected) {}

    void add(const TagRoutes::Run& run)
    {
        if (names_.isEmpty())
            names_.reserve(std::max(expected_, qsizetype(run.entries.size())));
        for (const RoutedTag& t : run.entries) {
            const qsizetype before = names_.size();
            Mapped& slot = names_[t.name];
            if (names_.size() == before)
                clash_ = true;  // which record is first is for the join to tell
            else
                link_entry(slot, t);
        }
        runs_.add(run.entries);
    }
    // Takes back a run added that the table will not be joined from.
    void remove(const TagRoutes::Run& run)
    {
        for (const RoutedTag& t : run.entries) {
            const auto it = names_.find(t.name);
            if (it != names_.end() && linked_entry(*it) == &t)
                names_.erase(it);
        }
        runs_.remove(run.entries);
    }
    // The names, when `entries` are exactly those of the runs added and not
    // removed, where they were compiled, and no name was there twice;
    // otherwise none. Room made for many more names than the file held (a
    // file of screens mostly) is given back: it would slow every walk over
    // the table for its life.
    std::optional<QHash<QString, Mapped>> take(const RouteEntries& entries)
    {
        if (clash_ || entries.empty() || std::size_t(names_.size()) != entries.size() || !runs_.are(entries))
            return std::nullopt;
        QHash<QString, Mapped> names = std::exchange(names_, {});
        if (names.capacity() > 4 * names.size())
            names.squeeze();
        return names;
    }

private:
    qsizetype expected_;
    QHash<QString, Mapped> names_;
    RunBlocks runs_;
    bool clash_ = false;  // a name was there twice
};

}  // namespace hmi
