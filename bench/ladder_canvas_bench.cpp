// The ladder canvas's hot paths, in interleaved rounds of one run; medians
// and same-run ratios.
//
// Live refresh: a read-only canvas of 200 rungs of 8 mixed elements each
// (contacts, edge contacts, compares, block bits, a two-leg branch) and two
// outputs, recoloured from live values with half of the tags flipping every
// round, and with none flipping (a scan that changes nothing), beside setting
// the same widgets' live states from a table worked out beforehand (no
// evaluation). Each is timed alone and with the repaint it causes.
//
// Rebuild: refresh() of an editable canvas of 200 rungs after a click (the
// old tree released too), beside building 200 plain QFrame and QLabel pairs
// into a scroll area and releasing the old ones, and beside a refresh after
// every rung record was swapped for an equal copy (nothing can be kept, the
// whole tree is built, as every refresh did before rungs were kept).
//
// One run, Release, taskset -c 2-4 on a machine loaded by other builds, 41
// rounds, medians in ms (min/max of the canvas refresh 2620/5479):
//   live, half flipping, evaluated              3.588
//   live, half flipping, from the table        57.193   (0.06x)
//   live + repaint, evaluated                 114.306
//   live + repaint, from the table            196.027   (0.58x)
//   live, no change                             3.233   (goal under 0.5: not met)
//   refresh after a click                    3387.581
//   plain QFrame+QLabel pairs                  89.332   (37.9x; goal 3x and
//                                                        under 100 ms: not met)
//
// After building condition widgets and the editable tree in their final
// parents (no reparenting of finished subtrees), one run each of the old and
// the new build, same settings, medians in ms:
//                                          old build    new build
//   live, half flipping, evaluated              4.440        3.363
//   live, half flipping, from the table        57.969       56.810
//   live + repaint, evaluated                 120.843      109.541
//   live + repaint, from the table            221.777      183.024
//   live, no change                             3.999        3.143   (goal 0.5: not met)
//   refresh after a click                    4330.193     2234.301
//     min/max                           2612.9/5288.8 1612.2/4310.3
//   plain QFrame+QLabel pairs                 132.361       89.568
//   ratio                                       32.7x        24.9x   (goal 3x: not met)
// The live rows did not change in code; their differences are the load. An
// intermediate build (polish requests delivered per rung, updates off during
// the rebuild, still reparenting) measured 3431.9 against 95.6 (35.9x, min/max
// 2633.5/5048.8): no gain of its own within the spread.
// The table rows cost more than the evaluated ones in this run, which points
// at the order within a round (the table pass follows the repaint) more than
// at the work itself; compare them with care.
//
// The rows above measured the evaluated flip wrongly: from the second round
// on, its values were the ones already shown, so nothing flipped. Every timed
// flip now goes from the set shown to the other, and each row prints its
// min-max. The honest baseline beside the build after it: one sheet on the
// tree with state properties (no sheet per widget), captions without word
// wrap at their wrapped height, conditions and outputs read once per build,
// rebuilt trees swapped inside one holder (no takeWidget), and a live box
// border change settling its rung's layouts once per pass. Release, taskset,
// 41 rounds, medians in ms (min-max); "sequential" ran the two binaries one
// after the other on cores 2-4, "side by side" ran them at once (old on 2-4,
// new on 5-7) so they share the machine's load:
//                                    sequential               side by side
//                                  old          new         old          new
//   half flipping, evaluated      44.1         54.3        49.9         78.2
//                           (35.4-66.6)  (46.7-91.8)  (42.1-81.8) (56.2-120.1)
//   half flipping, from table     38.9         51.3        44.5         74.9
//   ratio (goal at most 1.5x)     1.13x        1.06x       1.12x        1.04x
//   + repaint, evaluated         127.9        102.9       150.6        136.1
//   + repaint, from table        122.2         97.4       140.9        145.8
//   ratio                         1.05x        1.06x       1.07x        0.93x
//   no change (goal under 0.5)     2.65         1.19        3.41         1.80
//                           (2.40-3.97)  (1.04-1.65)  (2.83-10.6)  (1.46-2.32)
//   refresh after a click       1759.1       1415.3      2306.2       1645.3
//                       (1385-2869)   (946-2224) (1693-4499)  (1219-2127)
//     of which the build        1293.1        974.7      1726.6       1234.3
//     releasing the old tree     292.7        281.1       328.5        309.6
//     polish, layout, paint      159.9        111.0       185.3        115.6
//   plain QFrame+QLabel pairs     68.7         34.8        85.5         39.8
//   ratio (goal 3x, 100 ms)      25.6x        40.6x       27.0x        41.3x
// The plain pairs run the same code in both binaries yet cost twice as much
// after the old canvas's refresh: the old build left work (its new tree's
// queued show and layout) that the pairs' event processing did, so its
// canvas row is the low one and the ratio rows do not compare across builds;
// compare the canvas rows. The flips cost more in the new build because a
// box's 1 px to 2 px border change now relays out its rung at once (without
// it a wrapped rung's rows stayed squeezed after a property change); the
// table pass pays the same, so the ratio holds. A profile of the no-change pass alone on a quiet
// core (perf, 4000 passes) gave about 0.43 ms a pass, most of it the tag
// reader's hash lookups; under the load of these runs it is 1.2 to 1.8 ms.
// The rebuild stays far from its goal: about 43 widgets a rung, 8600 in all,
// each polished against the sheet and laid out; 400 plain widgets take
// 35-85 ms here, so widgets alone put 200 rungs over a second. Drawing the
// elements by hand is what would reach it.
//
// The table rows above set the states box by box, each box border change
// settling its rung's layouts at once, while the evaluated pass settles a
// rung once at its end: the 1.06x flattered the evaluated pass. The table
// pass now holds the same batch per rung (parallel group wires and wrapped
// markers left out, see apply()). Beside it, after the rebuild trims (a rung
// aligned at build skips the realign of its first show, the old tree is not
// hidden before release, captions measured once per caption and density with
// the font built once) and the batch settling only the layouts above the
// changed boxes: "before" is the previous build with this bench, "after" this
// build. Release, 41 rounds, medians in ms (min-max); each pair ran at once,
// one on cores 2-4 and one on 5-7, then again with the cores swapped:
//                                  pair 1                   pair 2
//                             before      after        before      after
//                             (2-4)       (5-7)        (5-7)       (2-4)
//   half flipping, evaluated    76.6        80.1         63.3        62.2
//   half flipping, from table   75.1        79.2         66.4        60.0
//   ratio (goal at most 1.5x)   1.02x       1.01x        0.95x       1.04x
//   + repaint, evaluated       142.6       163.4        128.7       125.8
//   + repaint, from table      141.0       158.1        118.3       123.0
//   ratio                       1.01x       1.03x        1.09x       1.02x
//   no change (goal 0.5)         1.70        1.80         1.47        1.54
//                          (1.32-2.25) (1.42-2.17)  (1.22-2.05) (1.24-2.04)
//   refresh after a click     1866.8      1698.5       1394.8      1374.1
//                         (1423-2587) (1321-3211)  (1100-2384) (1089-2406)
//     of which the build      1394.6      1208.3        981.7       953.2
//     releasing the old tree   360.4       353.2        269.1       294.2
//     polish, layout, paint    134.6       121.7        118.6       105.3
//   plain QFrame+QLabel pairs   47.6        43.8         39.4        36.6
//   ratio (goal 3x, 100 ms)     39.2x       38.8x        35.4x       37.5x
// Sequential runs on cores 2-4 gave refreshes of 1235, 1137 and 1326 before
// (flip ratios 0.99x, 1.11x, 0.99x) and 1289 and 1678 after (1.06x, 1.03x),
// the machine's load moving more than the code: with the table pass batched the evaluated
// flip costs what setting the states costs (0.95x to 1.11x), and the rebuild
// trims are within the spread (1 to 13% lower in the pairs, the ranges
// overlapping). Delivering the polish requests once after the loop instead
// of once per rung measured 1476.7 against 1327.3 for the per-rung build in
// one pair and 1520.4 against 1569.6 with the cores swapped (no gain either
// way): the per-rung delivery stays. The no-change pass is
// unchanged by all this and still misses its goal.
//
// Tags read in place: the canvas given a table (the bench's values behind
// LiveTagTable, each new set of values counted as a move and a store) keeps
// each test's value address and, for the tests of tags only, its answer
// while nothing was stored. Same run, rows interleaved in each round, two
// runs on cores 2-4, medians in ms (min-max):
//                                  run 1                run 2
//   no change, through the reader   1.425 (1.13-1.86)    1.487 (1.36-2.01)
//   no change, table read           0.806 (0.67-1.14)    0.856 (0.75-1.19)
//   ratio                           0.57x                0.58x   (goal 0.5 ms: not met under this load)
//   half flipping, evaluated       55.7                 58.4
//   half flipping, table read      55.5                 60.5
// The flips are the restyling of the boxes that changed either way.
//
// Rungs kept across rebuilds and rungs left alone by a live pass that moves
// none of their inputs. A click changes the selection of at most two rungs:
// only those are built again (before, all 200 were), and an in-place
// rebuild no longer turns updates off and on over the whole tree. A rung
// read through a table with no store since, whose block members read as in
// its last pass, is skipped. "Before" is the build before these changes,
// "after" this one; both ran at once, before on cores 5-7 and after on 2-4,
// Release, 41 rounds (the no-keep rows 11, in rounds of their own after the
// click rounds), medians in ms (min-max):
//                                  before                  after
//   half flipping, evaluated      78.8 (49.5-119.3)      84.7 (54.9-365.8)
//   half flipping, from table     73.1 (56.6-115.8)      83.0 (55.5-153.8)
//   ratio (goal at most 1.5x)     1.08x                  1.02x
//   + repaint, ratio              1.00x                  1.02x
//   no change, through the reader  1.88 (1.39-2.56)       1.95 (1.38-10.7)
//   no change, table read          1.09 (0.66-1.47)       0.30 (0.18-0.45)  (goal 0.5: met)
//   refresh after a click       1504.0 (1196-2437)       56.5 (41.2-413.5)
//     of which the build        1027.0                   34.3
//     releasing the old tree     329.9                    1.9
//     polish, layout, paint      119.2                   20.1
//   plain QFrame+QLabel pairs     39.7 (26.7-86.2)       22.8 (13.4-37.2)
//   ratio (goal 3x, 100 ms)      37.85x                  2.48x  (met)
//   refresh keeping no rung           -                1496.7 (1288-1719)
//     beside plain pairs              -                  37.1   (40.3x)
// An earlier run of the same pair, the no-keep rows then interleaved with
// the clicks: after 83.2 (69.1-502.9) against plain pairs 42.3 (1.96x),
// before 2141.5 against 51.2 (41.8x); the whole builds in between slowed
// the clicks that followed them (their polish, layout and paint 36.9
// against 20.1), so the no-keep rows now run apart. A run of "after" alone
// on 2-4: click 56.8 (45.2-542.0) against 22.5 (2.52x), no change table
// read 0.327 (0.201-0.416). The reader pass has no change count to skip
// by and evaluates every rung, as before; so does a table pass after any
// store, even of an unchanged value (the tag cache counts every store).
// A wrapped rung that is built again is still measured in one row first
// and then built wrapped.
//
// The session's cache now counts changed values apart from stores, and its
// live table reports the changes: a poll that stores every tag again, equal,
// no longer makes every rung evaluate. The table above never stored, so its
// "no change, table read" row measured an idle cache; the rows below store
// all 1,400 tags again before each timed pass, through the real cache, beside
// a table over the same cache that counts every store (the live table as it
// was). Release, on cores 2-4 under the other builds' load, three runs of
// 41 rounds, medians in ms (min-max), each pair from one process:
//                                    run 1               run 2               run 3
//   no change, table read (idle)     0.257 (0.21-0.42)   0.318 (0.20-0.39)   0.333 (0.22-0.42)
//   equal values stored, cache       0.194 (0.08-0.37)   0.198 (0.08-0.37)   0.175 (0.08-0.28)
//     the same, every store counted  0.851 (0.20-1.42)   0.893 (0.21-1.56)   0.664 (0.25-1.15)
//   ratio                            4.4x                4.5x                3.8x
// The build before these changes, run alternately with them, showed the idle
// row at 0.315 and 0.323 and a click at 59.2 and 61.4 against 62.2, 62.8
// and 53.4 after (plain pairs 2.65x, 2.66x before; 2.53x, 2.62x, 2.68x
// after): the removed rungs now hidden and the kept-rung checks cost nothing
// that shows through this load.
//
// Edits at the top ("--edits"): a rung inserted at the top of the 200 and
// deleted again, each refreshed, released and settled. Before, every rung
// below the edit had a new place and so a new key: the whole tree was built
// again. Now a kept rung widget follows its record to its new place and
// is renumbered, and only the inserted rung is built. Release, taskset -c
// 2-4 under the other builds' load, 11 rounds, medians in ms (min-max), two
// runs before and two after:
//                              before                            after
//   insert at the top    1083.3 (941-2174)  1157.0 (918-1899)   32.4 (30.4-256.3)  29.7 (28.5-258.2)
//   delete the top       1095.1 (965-1384)  1135.3 (927-1342)   28.8 (27.3-33.9)   26.6 (24.9-31.7)
//   plain pairs            25.1               29.3               12.2               11.4
// The slow first insert after is the first new rung widget of the run.
#include "bench_timing.h"
#include "core/value.h"
#include "dialogs/prompter.h"
#include "logic/ladder/live_eval.h"
#include "runtime/tag_cache_live_table.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/rung_elements.h"
#include "widgets/ladder/rung_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsView>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::widgets::ladder;
using namespace Qt::Literals::StringLiterals;
using Steady = bench::Clock;

constexpr int kRungs = 200;
constexpr int kRounds = 41;
constexpr int kWholeRounds = 11;

Value node(std::initializer_list<std::pair<QString, Value>> fields)
{
    Dict d;
    for (const auto& [k, v] : fields)
        d.set(k, v);
    return Value(d);
}

Value contact(const QString& op, const QString& tag)
{
    return node({{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(tag)}});
}

Value series(List items) { return node({{u"type"_s, Value(u"series"_s)}, {u"items"_s, Value(items)}}); }

Dict routine_of(int rungs)
{
    List out;
    for (int r = 0; r < rungs; ++r) {
        const auto t = [r](int k) { return u"T%1_%2"_s.arg(r).arg(k); };
        List items{
            contact(u"XIC"_s, t(0)),
            contact(u"XIO"_s, t(1)),
            node({{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(u"OSR"_s)}, {u"tag"_s, Value(t(2))},
                  {u"instance"_s, Value(u"E%1"_s.arg(r))}}),
            node({{u"type"_s, Value(u"compare"_s)}, {u"tag1"_s, Value(t(3))}, {u"opr"_s, Value(u">="_s)},
                  {u"tag2"_s, Value(u"5"_s)}}),
            node({{u"type"_s, Value(u"fb_bit"_s)}, {u"instance"_s, Value(u"Tm%1"_s.arg(r))}}),
            node({{u"type"_s, Value(u"parallel"_s)},
                  {u"items"_s, Value(List{series({contact(u"XIC"_s, t(4))}), series({contact(u"XIC"_s, t(5))})})}}),
            node({{u"type"_s, Value(u"compare"_s)}, {u"tag1"_s, Value(t(6))}, {u"opr"_s, Value(u"="_s)},
                  {u"tag2"_s, Value(u"'on'"_s)}}),
        };
        out.append(Value(Dict{
            {u"comment"_s, Value(u"rung %1"_s.arg(r))},
            {u"condition"_s, series(items)},
            {u"outputs"_s, Value(List{node({{u"type"_s, Value(u"coil"_s)}, {u"tag"_s, Value(t(0))}}),
                                      node({{u"type"_s, Value(u"timer"_s)}, {u"instance"_s, Value(u"Tm%1"_s.arg(r))},
                                            {u"preset_ms"_s, Value(500)}})})},
        }));
    }
    return Dict{{u"name"_s, Value(u"Bench"_s)}, {u"rungs"_s, Value(out)}};
}

// Every leaf, group and furniture piece of a canvas, in refresh order, with
// where each rung's leaves and outputs end.
struct Parts {
    std::vector<LeafElementWidget*> leaves;
    std::vector<BranchGroupWidget*> groups;
    std::vector<RungWidget*> rungs;
    std::vector<OutputElementWidget*> outputs;
    std::vector<std::size_t> leaves_end, outputs_end;
};

void collect(BranchGroupWidget* g, Parts& parts)
{
    if (g->is_parallel())
        parts.groups.push_back(g);
    for (QWidget* w : g->child_widgets()) {
        if (auto* leaf = qobject_cast<LeafElementWidget*>(w))
            parts.leaves.push_back(leaf);
        else if (auto* sub = qobject_cast<BranchGroupWidget*>(w))
            collect(sub, parts);
    }
}

Parts parts_of(const LadderCanvas& canvas)
{
    Parts parts;
    for (RungWidget* rw : canvas.rung_widgets()) {
        parts.rungs.push_back(rw);
        if (rw->single_row())
            collect(rw->single_row(), parts);
        else
            for (BranchGroupWidget* row : rw->wrapped()->rows())
                collect(row, parts);
        for (OutputElementWidget* o : rw->outputs_column()->output_widgets())
            parts.outputs.push_back(o);
        parts.leaves_end.push_back(parts.leaves.size());
        parts.outputs_end.push_back(parts.outputs.size());
    }
    return parts;
}

// "median  (min-max)" of one row's rounds.
void print_row(const char* name, const std::vector<double>& ms, const char* tail = "")
{
    const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
    std::printf("  %-32s %9.3f  (%.3f-%.3f)%s\n", name, bench::median(ms), *lo, *hi, tail);
}

// The live states of every part for one set of values, worked out once.
struct States {
    std::vector<bool> leaves, groups, rungs, outputs;
};

States states_of(const Parts& parts, const logic::ladder::LiveTagReader& reader)
{
    States s;
    for (LeafElementWidget* l : parts.leaves) {
        l->live_eval(reader, nullptr);
        s.leaves.push_back(l->live());
    }
    for (BranchGroupWidget* g : parts.groups)
        s.groups.push_back(g->live_eval(reader, nullptr));
    for (RungWidget* rw : parts.rungs) {
        rw->refresh_live(reader, nullptr);
        s.rungs.push_back(rw->arrow()->live());
    }
    for (OutputElementWidget* o : parts.outputs)
        s.outputs.push_back(o->live());
    return s;
}

// Rung by rung inside the same relayout batch the evaluated pass holds, so
// both settle a rung's layouts once. A parallel group's wire colour and a
// wrapped rung's continuation markers have no setter of their own and are
// left out: a repaint request each, next to the boxes' restyling.
void apply(const Parts& parts, const States& s)
{
    std::size_t leaf = 0, out = 0;
    for (std::size_t i = 0; i < parts.rungs.size(); ++i) {
        RungWidget* rw = parts.rungs[i];
        const LiveRelayoutBatch batch(rw);
        for (; leaf < parts.leaves_end[i]; ++leaf)
            parts.leaves[leaf]->set_live(s.leaves[leaf]);
        const QColor c(s.rungs[i] ? C_LIVE_ON : C_ACCENT);
        if (rw->rail()->color() != c)
            rw->rail()->set_color(c);
        rw->arrow()->set_live(s.rungs[i]);
        if (rw->outputs_bus())
            rw->outputs_bus()->set_live(s.rungs[i]);
        for (; out < parts.outputs_end[i]; ++out)
            parts.outputs[out]->set_live(s.outputs[out]);
    }
}

// Lets the first show's width relayout run (120 ms after the show), so the
// widgets measured are those of the final tree.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The bench's values as a table read in place: every new set of values is
// a new table (counted as a move and a store).
struct HashTable : logic::ladder::LiveTagTable {
    const QHash<QString, Value>* values = nullptr;
    std::uint64_t generation = 0;
    const Value* find(const QString& tag) const override
    {
        const auto it = values->constFind(tag);
        return it == values->constEnd() ? nullptr : &*it;
    }
    std::uint64_t moves() const override { return generation; }
    std::uint64_t stores() const override { return generation; }
};

// The session's cache as the live view read it before it counted changes:
// stores() grew with every store, equal or not.
struct EveryStoreTable : logic::ladder::LiveTagTable {
    explicit EveryStoreTable(const TagValueCache& c) : cache(c) {}
    const TagValueCache& cache;
    const Value* find(const QString& tag) const override
    {
        const TagValueCache::Entry* e = cache.find_entry(tag);
        return e ? &e->value : nullptr;
    }
    std::uint64_t moves() const override { return cache.moves(); }
    std::uint64_t stores() const override { return cache.stores(); }
};

// The bench's canvas, shown and settled: read-only with a reader, or editable.
std::unique_ptr<LadderCanvas> shown_canvas(widgets::Prompter& prompter, logic::ladder::LiveTagReader reader = {})
{
    const bool read_only = bool(reader);
    auto canvas = std::make_unique<LadderCanvas>(routine_of(kRungs), prompter, widgets::TagSource{}, widgets::AddTagsFn{}, read_only,
                                                 std::move(reader));
    canvas->resize(1400, 900);
    canvas->show();
    settle();
    return canvas;
}

void live_bench()
{
    widgets::RecordingPrompter prompter;
    QHash<QString, Value> values;
    const logic::ladder::LiveTagReader reader = [&values](const QString& t) { return values.value(t); };
    const std::unique_ptr<LadderCanvas> shown = shown_canvas(prompter, reader);
    LadderCanvas& canvas = *shown;
    // Two value sets: B flips half of the tags of A.
    QHash<QString, Value> a, b;
    for (int r = 0; r < kRungs; ++r) {
        for (int k = 0; k < 7; ++k) {
            const QString t = u"T%1_%2"_s.arg(r).arg(k);
            const Value on = k == 3 ? Value(7) : (k == 6 ? Value(u"on"_s) : Value(true));
            const Value off = k == 3 ? Value(2) : (k == 6 ? Value(u"off"_s) : Value(false));
            a.insert(t, (r + k) % 3 ? on : off);
            b.insert(t, (r * 7 + k) % 2 ? a.value(t) : ((r + k) % 3 ? off : on));
        }
    }
    const Parts parts = parts_of(canvas);
    HashTable table;
    table.values = &values;
    values = a;
    const States sa = states_of(parts, reader);
    values = b;
    const States sb = states_of(parts, reader);
    const logic::LogicSnapshot snapshot;
    std::vector<double> live_flip, live_still, table_flip, live_flip_paint, table_flip_paint, slot_flip, slot_still;
    // A poll stores every tag again each scan, mostly unchanged: through the
    // session's cache, read as now (changes counted) and as before (stores).
    TagValueCache cache;
    const TagCacheLiveTable cache_table(cache);
    const EveryStoreTable every_store(cache);
    const auto store_all = [&cache, &values] {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            cache.set(it.key(), it.value());
    };
    std::vector<double> cache_equal, every_store_equal;
    // Every timed flip goes from the set shown to the other one, so each of
    // them really changes half of the states.
    bool shows_a = false;  // the canvas shows B's states (the last states_of)
    const auto flip_values = [&] {
        shows_a = !shows_a;
        values = shows_a ? a : b;
        ++table.generation;
    };
    const auto flip_table = [&] {
        shows_a = !shows_a;
        apply(parts, shows_a ? sa : sb);
    };
    for (int round = 0; round < kRounds; ++round) {
        flip_values();
        auto t0 = Steady::now();
        canvas.refresh_live(&snapshot);
        live_flip.push_back(bench::ms_since(t0));
        t0 = Steady::now();
        canvas.refresh_live(&snapshot);  // same values: nothing changes
        live_still.push_back(bench::ms_since(t0));
        QApplication::processEvents();

        flip_values();
        t0 = Steady::now();
        canvas.refresh_live(&snapshot);
        QApplication::processEvents();
        live_flip_paint.push_back(bench::ms_since(t0));

        t0 = Steady::now();
        flip_table();
        table_flip.push_back(bench::ms_since(t0));
        QApplication::processEvents();
        t0 = Steady::now();
        flip_table();
        QApplication::processEvents();
        table_flip_paint.push_back(bench::ms_since(t0));
        // The table flips left the values behind: bring them in line.
        values = shows_a ? a : b;
        ++table.generation;
        canvas.refresh_live(&snapshot);
        QApplication::processEvents();

        // The same values read in place.
        canvas.set_live_tag_table(&table);
        flip_values();
        t0 = Steady::now();
        canvas.refresh_live(&snapshot);
        slot_flip.push_back(bench::ms_since(t0));
        t0 = Steady::now();
        canvas.refresh_live(&snapshot);
        slot_still.push_back(bench::ms_since(t0));
        canvas.set_live_tag_table(nullptr);
        QApplication::processEvents();

        // Equal values stored again before each timed pass; the first pass
        // after a switch of table evaluates everything and is not timed.
        for (const logic::ladder::LiveTagTable* t : {static_cast<const logic::ladder::LiveTagTable*>(&cache_table),
                                                      static_cast<const logic::ladder::LiveTagTable*>(&every_store)}) {
            canvas.set_live_tag_table(t);
            store_all();
            canvas.refresh_live(&snapshot);
            store_all();
            t0 = Steady::now();
            canvas.refresh_live(&snapshot);
            (t == &cache_table ? cache_equal : every_store_equal).push_back(bench::ms_since(t0));
            canvas.set_live_tag_table(nullptr);
        }
        QApplication::processEvents();
    }
    std::printf("live refresh, %d rungs, %zu leaves, %zu outputs (median ms of %d rounds, min-max)\n", kRungs,
                parts.leaves.size(), parts.outputs.size(), kRounds);
    const double lf = bench::median(live_flip), tf = bench::median(table_flip);
    const double lp = bench::median(live_flip_paint), tp = bench::median(table_flip_paint);
    char ratio[64];
    print_row("half flipping, evaluated", live_flip);
    std::snprintf(ratio, sizeof ratio, "   ratio %.2fx", lf / tf);
    print_row("half flipping, from table", table_flip, ratio);
    print_row("half flipping + repaint, eval", live_flip_paint);
    std::snprintf(ratio, sizeof ratio, "   ratio %.2fx", lp / tp);
    print_row("half flipping + repaint, table", table_flip_paint, ratio);
    print_row("no change, evaluated", live_still);
    print_row("half flipping, table read", slot_flip);
    print_row("no change, table read", slot_still);
    print_row("equal values stored, cache", cache_equal);
    print_row("  the same, every store counted", every_store_equal);
}

// The scroll area of the plain pairs, shown at the canvas's size.
void show_plain(QScrollArea& plain)
{
    plain.setWidgetResizable(true);
    plain.resize(1400, 900);
    plain.show();
}

// The baseline of the rebuild rows: a plain QFrame and QLabel pair per rung
// put into a scroll area, the old ones released.
void build_plain_pairs(QScrollArea& plain)
{
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    for (int i = 0; i < kRungs; ++i) {
        auto* frame = new QFrame(content);
        auto* fl = new QVBoxLayout(frame);
        fl->addWidget(new QLabel(u"Rung %1"_s.arg(i + 1), frame));
        lay->addWidget(frame);
    }
    if (QWidget* old = plain.takeWidget())
        old->deleteLater();
    plain.setWidget(content);
}

void rebuild_bench()
{
    widgets::RecordingPrompter prompter;
    const std::unique_ptr<LadderCanvas> shown = shown_canvas(prompter);
    LadderCanvas& canvas = *shown;
    QScrollArea plain;
    show_plain(plain);
    const auto build_plain = [&plain] { build_plain_pairs(plain); };
    std::vector<double> canvas_ms, plain_ms, build_ms, release_ms, settle_ms, whole_ms;
    for (int round = 0; round < kRounds; ++round) {
        // A click selects an element, which rebuilds.
        auto t0 = Steady::now();
        canvas.context().selection = Selection{u"rung"_s, u"rungs"_s, canvas.routine().get(u"rungs").as_list(),
                                               round % kRungs};
        canvas.refresh();
        const auto t1 = Steady::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto t2 = Steady::now();
        QApplication::processEvents();
        canvas_ms.push_back(bench::ms_since(t0));
        build_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        release_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        settle_ms.push_back(bench::ms_since(t2));
        t0 = Steady::now();
        build_plain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        plain_ms.push_back(bench::ms_since(t0));
    }
    // Then, in rounds of their own (a whole build slows the next rounds'
    // clicks): every rung swapped for an equal copy, so no rung widget can
    // stay and the whole tree is built, beside the plain pairs again.
    std::vector<double> plain_after_ms;
    for (int round = 0; round < kWholeRounds; ++round) {
        List rungs = canvas.routine().get(u"rungs").as_list();
        for (qsizetype i = 0; i < rungs.size(); ++i)
            rungs[i] = rungs[i].deep_copy();
        auto t0 = Steady::now();
        canvas.refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        whole_ms.push_back(bench::ms_since(t0));
        t0 = Steady::now();
        build_plain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        plain_after_ms.push_back(bench::ms_since(t0));
    }
    const double c = bench::median(canvas_ms), p = bench::median(plain_ms);
    std::printf("refresh after a click, %d rungs (median ms of %d rounds, min-max)\n", kRungs, kRounds);
    print_row("canvas refresh", canvas_ms);
    print_row("  of which the build", build_ms);
    print_row("  releasing the old tree", release_ms);
    print_row("  polish, layout, paint", settle_ms);
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "   ratio %.2fx", c / p);
    print_row("plain QFrame+QLabel pairs", plain_ms, ratio);
    std::printf("refresh keeping no rung, %d rungs (median ms of %d rounds, min-max)\n", kRungs, kWholeRounds);
    print_row("canvas refresh", whole_ms);
    std::snprintf(ratio, sizeof ratio, "   ratio %.2fx", bench::median(whole_ms) / bench::median(plain_after_ms));
    print_row("plain QFrame+QLabel pairs", plain_after_ms, ratio);
}

// Edits that move every rung: a rung inserted at the top of the 200 and
// refreshed, then deleted again and refreshed, each released, polished,
// laid out and painted before the clock stops; beside the plain pairs in
// the same rounds.
void edits_bench()
{
    constexpr int kEditRounds = 11;
    widgets::RecordingPrompter prompter;
    const std::unique_ptr<LadderCanvas> shown = shown_canvas(prompter);
    LadderCanvas& canvas = *shown;
    QScrollArea plain;
    show_plain(plain);
    std::vector<double> insert_ms, delete_ms, plain_ms;
    List rungs = canvas.routine().get(u"rungs").as_list();
    const Value spare = rungs[0].deep_copy();
    const auto timed_refresh = [&canvas] {
        const auto t0 = Steady::now();
        canvas.refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return bench::ms_since(t0);
    };
    for (int round = 0; round < kEditRounds; ++round) {
        rungs.insert(0, spare.deep_copy());
        insert_ms.push_back(timed_refresh());
        rungs.remove_at(0);
        delete_ms.push_back(timed_refresh());
        const auto t0 = Steady::now();
        build_plain_pairs(plain);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        plain_ms.push_back(bench::ms_since(t0));
    }
    std::printf("edits at the top of %d rungs (median ms of %d rounds, min-max)\n", kRungs, kEditRounds);
    print_row("insert a rung at the top", insert_ms);
    print_row("delete the top rung", delete_ms);
    print_row("plain QFrame+QLabel pairs", plain_ms);
}

// For a profiler: one hot path alone, many times.
bool profile(const QString& what)
{
    widgets::RecordingPrompter prompter;
    if (what != u"still" && what != u"click") {
        std::fprintf(stderr, "--profile takes \"still\" or \"click\", not \"%s\"\n", qPrintable(what));
        return false;
    }
    if (what == u"still") {
        QHash<QString, Value> values;
        const std::unique_ptr<LadderCanvas> canvas =
            shown_canvas(prompter, [&values](const QString& t) { return values.value(t); });
        HashTable table;
        table.values = &values;
        canvas->set_live_tag_table(&table);
        const logic::LogicSnapshot snapshot;
        for (int i = 0; i < 20000; ++i)
            canvas->refresh_live(&snapshot);
        canvas->set_live_tag_table(nullptr);
        return true;
    }
    const std::unique_ptr<LadderCanvas> canvas = shown_canvas(prompter);
    for (int round = 0; round < 200; ++round) {
        canvas->context().selection = Selection{u"rung"_s, u"rungs"_s, canvas->routine().get(u"rungs").as_list(),
                                                round % kRungs};
        canvas->refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "--profile click" or "--profile still": that path alone, for perf.
    const QStringList args = QApplication::arguments();
    if (const qsizetype at = args.indexOf(u"--profile"_s); at >= 0)
        return profile(at + 1 < args.size() ? args[at + 1] : QString()) ? 0 : 2;
    // "--edits": the edit rows alone.
    if (!args.contains(u"--edits"_s)) {
        live_bench();
        rebuild_bench();
    }
    edits_bench();
    return 0;
}
