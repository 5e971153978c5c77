// Live evaluation of a rung's condition tree for the Run-mode monitor.
//
// The same tree the ladder code generator turns into Structured Text, read
// against the values of now: plain contacts and compares read tag values
// through a reader, edge contacts and block bits read the members of block
// instances in the engine's snapshot. Free Structured Text conditions are not
// evaluated (arbitrary expressions cannot be run safely here) and read false.
// Pure functions: no state, no side effects; they run on the GUI thread inside
// the live refresh after each scan.
#pragma once

#include "core/value.h"
#include "logic/engine/engine.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace hmi::logic::ladder {

// A tag's current value from the live tag cache, or null when the cache has
// none (an unknown tag included).
using LiveTagReader = std::function<Value(const QString&)>;

// A tag table read in place (the live tag cache): where the value of a tag
// is kept, or null when the table has no entry for it (an entry without a
// value reads as a null value). An address stays good while moves() shows
// the same number; stores() grows with every value that changes or is
// forgotten (storing an equal value again may leave it as it was).
class LiveTagTable {
public:
    virtual ~LiveTagTable() = default;
    virtual const Value* find(const QString& tag) const = 0;
    virtual std::uint64_t moves() const = 0;
    virtual std::uint64_t stores() const = 0;
};

// What a live pass reads tags through: the table when there is one (its
// addresses and answers kept between scans), else the reader.
struct LiveTags {
    const LiveTagReader& reader;
    const LiveTagTable* table = nullptr;
};

// Whether a condition record, with everything below it, is true now. A null
// node, and a series or parallel without items, is true; a "raw" node and an
// unrecognised type are false. Every item of a group is evaluated (no early
// stop). `snapshot` may be null: every edge contact and block bit is then
// false.
bool eval_condition(const Value& node, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot);

// Whether an output record is energised: a coil while its tag's value is
// true; a timer or counter while its instance's Q is; a motion block while its
// Busy is, or, for a block without Busy, its Status. Anything else never.
bool eval_output(const Value& out, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot);

// One compare operand as a value: TRUE/FALSE as booleans, a number as a
// float, any other literal (a quoted text, a time literal, the empty operand)
// as a text with its surrounding quotes removed, anything else as the tag's
// live value. The literal test is the code generator's, so the live view and
// the generated code agree on what is a literal.
Value resolve_value(QStringView token, const LiveTagReader& live_tag_value);

// The comparison `opr` ("=", "<>", "<", ">", "<=", ">=") of two operand
// values. Numbers and booleans by exact value (an integer against a float
// exactly, also beyond 2^53), texts by code point, lists and records equal by
// content; values of unrelated kinds are unequal and have no order (every
// ordering false). An unknown operator is false.
bool apply_opr(const Value& v1, const Value& v2, QStringView opr);

// One leaf or output record read once into what its live test needs (the
// tag names, the operator, the literals already turned into values), so the
// test after every scan re-reads no record field. Built when the widgets are
// built; a record edited later needs a new one. The same test serves
// eval_condition and eval_output, so both read a record alike.
struct LiveTest {
    enum class Kind : std::uint8_t {
        Never,         // raw, unknown types, a block bit whose field is no text
        TagOn,         // the tag's value is true (XIC, a coil)
        TagOff,        // the tag's value is false (XIO and other plain ops)
        Member,        // the instance's member `member` is true
        BusyOrStatus,  // a motion block: Busy, or Status where it has no Busy
        Compare,
    };
    enum class Opr : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge, Unknown };
    // Where a table keeps a tag this test reads, as of the table's moves().
    struct Slot {
        const LiveTagTable* table = nullptr;
        std::uint64_t moves = 0;
        const Value* value = nullptr;
    };
    // A compare operand: a literal's value, or the tag read each time.
    struct Operand {
        bool literal = true;
        Value value;
        QString tag;
        mutable Slot slot;
    };
    Kind kind = Kind::Never;
    QString name;    // the tag (TagOn, TagOff) or the instance's name
    QString member;  // Member
    Opr opr = Opr::Unknown;
    Operand a, b;
    // Where the instance was found in the last snapshot: the next lookup
    // tries that entry first (a snapshot's order rarely changes).
    mutable std::size_t hint = 0;
    // Read through a table: the slot of `name`, and the last answer of a test
    // of tags only, good while the table's stores() shows `answered_at`.
    mutable Slot name_slot;
    mutable const LiveTagTable* answered_by = nullptr;
    mutable std::uint64_t answered_at = 0;
    mutable bool answer = false;
};

// The test of a condition leaf: contact, compare, fb_bit; Never for anything
// else (groups are evaluated by their holders).
LiveTest compile_condition_leaf(const Value& node);
// The test of an output record (see eval_output).
LiveTest compile_output(const Value& out);
bool eval_live_test(const LiveTest& test, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot);
// The same through a table when `tags` has one: a test of tags only that
// nothing was stored for since its last answer answers the same again.
bool eval_live_test(const LiveTest& test, const LiveTags& tags, const LogicSnapshot* snapshot);
// apply_opr with the operator already read.
bool apply_opr(const Value& v1, const Value& v2, LiveTest::Opr opr);

// The greedy split of a root series' child widths into rows no wider than
// `budget`: (start, end) pairs, end exclusive. A row is closed only when the
// next child would make it strictly wider than the budget; a child wider than
// the budget gets a row of its own; no widths give the one pair (0, 0).
std::vector<std::pair<int, int>> wrap_breaks(const std::vector<int>& widths, int budget);

}  // namespace hmi::logic::ladder
