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

#include <functional>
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

class TagRoutes {
public:
    TagRoutes() = default;
    explicit TagRoutes(const List& tags) { rebuild(tags); }

    // Compiles the table from this tag list (kept by reference: the same
    // list object the project holds).
    void rebuild(const List& tags);
    // The same table as rebuild(tags) gives, for a list that is this table's
    // list with the records at `replaced` exchanged for records of the same
    // names and new records appended at its end; only those records and the
    // bit tags are compiled again. Where the table's list had records it
    // skipped (duplicate or empty names), or `tags` does not fit that
    // description, it rebuilds; returns false then. Entries of unchanged
    // records stay where they are unless the table has to grow beyond the
    // room it keeps.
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
    // What may be done with the runs while they are joined: it gets them
    // and the place the table's first entry takes. With no name twice, the
    // runs' entries, counted in their order, take their places from there.
    using Beside = std::function<void(const std::vector<Run>& runs, const RoutedTag* first)>;
    // The table rebuild(tags) gives, from runs that together were compiled
    // of tags's records in their order, none changed since: their entries
    // are moved into it (first record of a name wins, as in rebuild) and
    // their stamps into `stamps`. `beside` is run on a thread of its own
    // while the names are indexed, before any entry is moved. Runs of any
    // other records leave it to rebuild(tags), `stamps` to
    // record_stamps(tags) and `beside` uncalled; returns false then.
    bool join(const List& tags, std::vector<Run>& runs, RecordStamps& stamps, const Beside& beside = {});

    // The first record of the name, or null.
    const RoutedTag* find(const QString& name) const
    {
        const auto it = index_.constFind(name);
        return it == index_.cend() ? nullptr : &entries_[std::size_t(*it)];
    }
    // Every named tag, first record of each name, in list order.
    const std::vector<RoutedTag>& entries() const { return entries_; }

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

    List tags_;
    std::vector<RoutedTag> entries_;
    QHash<QString, int> index_;
    QHash<QString, std::vector<std::pair<QString, int>>> bit_tags_;
    QHash<QString, int> receive_bits_;
    // What each data type text means, while a table is being compiled.
    QHash<QString, std::pair<TagKind, TagRange>> types_;
};

}  // namespace hmi
