// Data transfers at run time. Every row of the project's `data_transfers`
// copies values between Tag A and Tag B ("A to B", "B to A" or
// "Bidirectional"): "On Update" whenever a side's value is seen to differ
// from the other's, "Tag Trigger" on the rising edge of its Trigger Tag
// (a Bidirectional row then swaps the two). A row between two structures
// moves every element the two have in common. Every copy goes through the
// session's write path, which runs the trigger chain again for the target
// before it returns; a Bidirectional row settles because the nested check
// finds both sides equal.
//
// When the sides can never compare equal (a text and a number, NaN) that
// echo would not end: a row never writes a target that it is already
// writing further up the stack.
//
// A one-time sync settles the "On Update" rows from the cached values when
// Run mode has been entered and whenever the main connection comes up.
#pragma once

#include "core/value.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

using TagPairs = std::vector<std::pair<QString, QString>>;

class TransferService : public SessionPart, public TagTrigger {
public:
    explicit TransferService(ProjectSession& session);
    ~TransferService() override;

    // --- SessionPart ---------------------------------------------------------
    void run_starting(ProjectSession& session) override;
    void tags_changed(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // --- TagTrigger ----------------------------------------------------------
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;
    void on_routed_value(const RoutedValue& routed) override;

    // The project's rows (the document's live list).
    List transfers() const;
    // The (A, B) tag pairs a row moves, cached per row until its tag names,
    // the tag list object or its length change, or the cache is emptied.
    TagPairs pairs(const Dict& entry) const;
    void invalidate_pairs()
    {
        cache_.clear();
        retire_index();
    }
    // Every "On Update" row copied once from the cached values: A to B when
    // A has a value, B to A when B has one; a Bidirectional row takes A's
    // value when A has one, else B's. Written even when equal.
    void run_all_once();
    // The rows were edited (the manager closed): pairs and watched tags anew.
    void transfers_edited();
    // Every tag of every enabled row's pairs (the run-time subscriptions).
    QStringList pair_tags() const;

private:
    struct Cached {
        QString tag_a;
        QString tag_b;
        List tags;  // held, so that its identity cannot be reused
        qsizetype length = 0;
        TagPairs pairs;
    };
    // The live rows as read when the index was built, and what an update of
    // a tag does to them (in list order), so that an update reads no record,
    // compares no text and visits only those rows. Built again when the
    // pairs are dropped (the manager closed, the tags changed, the sync, Run
    // entry), or the row list or the tag list is another object or of
    // another length; while the document's members show the same change
    // count, neither list was replaced, so only the lengths are read. An
    // index replaced while an update is under way is kept until the
    // outermost update ends: that update still reads it.
    enum class Direction { AToB, BToA, Both, Other };
    struct Row {
        Dict entry;
        std::int64_t id = 0;
        Direction direction = Direction::Other;
        bool tag_trigger = false;
        QString trigger_tag;
        TagPairs pairs;
    };
    // One thing an update of a tag does: a trigger row's edge check (no
    // target), or the copy of one pair from the updated side to `target`,
    // the other side, held in the row's pairs.
    struct Step {
        std::uint32_t row = 0;
        std::int32_t target_watch = -1;  // the target's watch number in a Plan, else -1
        const QString* target = nullptr;
        const void* entry = nullptr;  // the row's identity, for the writing stack
    };
    struct RowIndex {
        std::uint64_t serial = 0;  // which index this is
        // The document's members, held so that their identity cannot be
        // reused, and their change count; stamped again in place when another
        // member changed.
        mutable Dict members;
        mutable std::uint64_t members_changes = 0;
        List rows;
        qsizetype rows_len = 0;
        List tags;
        qsizetype tags_len = 0;
        std::vector<Row> live;
        QHash<QString, std::vector<Step>> by_tag;  // every watched tag, in row and pair order
    };
    const RowIndex& row_index() const;
    void retire_index() const;
    // An index's steps by the router's watch number, for one index and one
    // generation of the router's numbers, in one array; each copy step knows
    // its target's watch number too.
    struct Plan {
        std::uint64_t index_serial = 0;
        std::uint64_t generation = 0;
        std::vector<std::uint32_t> begin;  // per watch number, and one past the last
        std::vector<Step> steps;
    };
    void on_value(const QString& tag, const Value& value, const RoutedValue* routed);
    // What an update of the tag does in `index` (empty when nothing). Found
    // by the router's watch number when it has one; `plan` is then set.
    std::pair<const Step*, const Step*> steps_of(const RowIndex& index, const QString& tag, const RoutedValue* routed,
                                                 const Plan*& plan);
    void make_plan(const RowIndex& index, std::uint64_t generation);
    // The copies on the stack, by entry identity and target: both outlive
    // the call that pushed them.
    struct Writing {
        const void* entry;
        const QString* target;
    };
    // A row worth checking: enabled, both sides set and different, with an
    // id (an entry without one is logged once and skipped).
    std::optional<std::int64_t> live_id(const Dict& entry) const;
    // `target_watch`: the target's watch number of the router's current generation, or -1.
    void on_update(const Step& step, const Value& value, std::int32_t target_watch);
    void on_trigger(const Row& row, bool on);
    // `entry`: the row's identity. Written by the target's watch number of
    // the router's current generation when it has one (-1: by the name).
    void write(const void* entry, const QString& target, const Value& value, std::int32_t target_watch = -1);

    ProjectSession& session_;
    QHash<std::int64_t, bool> prev_;
    mutable QHash<std::int64_t, Cached> cache_;
    mutable std::unique_ptr<const RowIndex> index_;
    mutable std::uint64_t index_serial_ = 0;
    std::vector<Writing> writing_;
    std::unique_ptr<const Plan> plan_;
    // Replaced while an update was under way; dropped when the outermost ends.
    mutable std::vector<std::unique_ptr<const RowIndex>> retired_indexes_;
    std::vector<std::unique_ptr<const Plan>> retired_plans_;
    int depth_ = 0;  // on_tag_value calls under way
    mutable std::vector<Dict> unnamed_logged_;
    QObject context_;  // the connection of the session's sync request dies with it
};

}  // namespace hmi
