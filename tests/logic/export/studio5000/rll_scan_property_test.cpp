// Random ladder routines exported and run under the controller's rules
// beside the soft PLC: series and parallel branches, coils and latches,
// edge contacts (an edge instance shared by contacts too), timers and
// counters with accumulator tags (one counter run twice in a rung, one of
// the outputs copying the count the rung reads), outputs that
// write what their rung reads, values written from outside between scans.
// A tag whose values differ needs a warning that names the routine and an
// element of a rung that writes the tag, or of a rung that writes what
// that rung reads, and so on.
#include "rll_excuses.h"
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <random>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds ladders as Value trees from one seeded random engine. The members below the methods are a
// shared pool: blocks_ is filled once, next_block_ marks how far it has been handed to outputs,
// and edges_, edge_made_, block_nodes_ and twice_preset_ carry over from one ladder to the next.
// An added or moved pick() shifts the numbers that follow it, so every seed would then give
// another routine.
class LadderGen {
public:
    explicit LadderGen(unsigned seed) : rng_(seed) {}

    // A generated program and its write map. writers is kept while the rungs are built, so the
    // first test can trace a warning about one element to the tags its rung writes without parsing
    // the rungs again.
    struct Made {
        std::vector<std::pair<QString, QString>> tags;
        List ladders;
        rll_compare::Writes writes;
        // Tag or instance -> the elements of the rungs that write it.
        std::map<QString, QStringList> writers;
    };

    // Meant to run once per generator, since it appends T1, T2, C1 and C2 to blocks_; a second
    // call would put the same instance names in the pool again.
    Made make()
    {
        Made m;
        for (const char16_t* t : {u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"B3"})
            m.tags.emplace_back(QString::fromUtf16(t), u"BOOL"_s);
        for (const char16_t* t : {u"N0", u"N1", u"N2"})
            m.tags.emplace_back(QString::fromUtf16(t), u"DINT"_s);
        m.tags.emplace_back(u"R0"_s, u"REAL"_s);
        // The blocks, each run by one output; a contact may read one
        // before the rung that runs it.
        for (int k = 1; k <= 2; ++k)
            blocks_.emplace_back(u"T"_s + QString::number(k), pick(2) ? u"TON"_s : u"TOF"_s);
        // Two picks in three give CTU. C3 stays out of this pool; only twice_counted_rung makes
        // it, so an ordinary output cannot run it with another preset.
        for (int k = 1; k <= 2; ++k)
            blocks_.emplace_back(u"C"_s + QString::number(k), pick(3) ? u"CTU"_s : u"CTD"_s);
        // The pool has to be filled before this call: cond() picks from blocks_ by its size, and a
        // size of zero would be a division by zero in pick().
        const Made rungs_made = make_rungs();
        m.ladders = rungs_made.ladders;
        m.writers = rungs_made.writers;
        for (int k = 0; k < 12; ++k) {
            std::vector<std::pair<QString, double>> w;
            for (const char16_t* t : {u"I0", u"I1", u"I2", u"I3"})
                if (k > 0 && pick(2) == 0)
                    w.emplace_back(QString::fromUtf16(t), double(pick(2)));
            // The values run from -2 to 6, so a DINT can go below zero and past the literals 0 to
            // 4 that compares use.
            if (pick(6) == 0)
                w.emplace_back(u"N"_s + QString::number(pick(3)), double(pick(9) - 2));
            // Half steps from 0 to 3 give compares on R0 fractional values that no DINT tag can
            // hold.
            if (pick(4) == 0)
                w.emplace_back(u"R0"_s, pick(7) * 0.5);
            m.writes.push_back(w);
        }
        return m;
    }

    // One ladder's rungs over the blocks, and what they write.
    Made make_rungs()
    {
        Made m;
        List rungs;
        // Two to five random rungs, before the optional C3 rung and the rung for leftover blocks.
        const int n = 2 + pick(4);
        for (int r = 0; r < n; ++r) {
            QStringList elements;
            const Value condition = cond(0, elements);
            List outputs;
            QStringList written;
            const int outs = 1 + pick(3);
            for (int k = 0; k < outs; ++k)
                outputs.append(output(elements, written));
            // Runs after all outputs are made, so everything the rung writes gets the full element
            // list. With contact I0, a coil on B1 and counter C1 copying into N2, elements is I0,
            // B1, C1 and written is B1, C1, N2; each of the three is mapped to I0, B1, C1.
            for (const QString& w : written)
                m.writers[w] << elements;
            rungs.append(Dict{{u"comment"_s, Value(QString())}, {u"condition"_s, condition}, {u"outputs"_s, outputs}});
        }
        if (pick(4) == 0)
            rungs.append(twice_counted_rung(m));
        // The blocks no output ran yet, on a rung of their own.
        if (next_block_ < blocks_.size()) {
            // Starts with I2 because the condition of this rung is fixed below and does not pass
            // through cond(), which would have recorded it.
            QStringList elements{u"I2"_s};
            QStringList written;
            List outputs;
            // Ends because the third argument forces a block output, and each such call advances
            // next_block_ by one while blocks remain. Afterwards every block in the pool is run by
            // some output, so a contact cannot read one that nothing runs.
            while (next_block_ < blocks_.size())
                outputs.append(output(elements, written, true));
            for (const QString& w : written)
                m.writers[w] << elements;
            rungs.append(Dict{{u"comment"_s, Value(QString())},
                              {u"condition"_s, Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(u"XIC"_s)},
                                                    {u"tag"_s, Value(u"PLC:I2"_s)}}},
                              {u"outputs"_s, outputs}});
        }
        // The first test looks for warnings with "routine 'Lad'", so the name here and the text
        // there must change together. make_called() takes only the rungs and gives them names of
        // its own.
        m.ladders.append(Dict{{u"name"_s, Value(u"Lad"_s)}, {u"rungs"_s, rungs}});
        return m;
    }

    // Several ladders over one pool of timers and counters, some run by
    // more than one ladder, and a main routine that calls each once and
    // some twice, some inside IF or FOR.
    struct Called {
        // Like Made, but each writer entry also holds the routine, since one tag or block can be
        // written from several ladders.
        std::vector<std::pair<QString, QString>> tags;
        List ladders;
        QString main;
        rll_compare::Writes writes;
        // Tag or instance -> (routine, element) of the rungs that write it.
        std::map<QString, std::vector<std::pair<QString, QString>>> writers;
    };
    Called make_called()
    {
        Called c;
        // Set before make(), so the first ladder too can repeat a block once the whole pool has
        // been placed.
        reuse_ = true;
        const Made one = make();
        c.tags = one.tags;
        c.writes = one.writes;
        const int n = 2 + pick(2);
        QStringList names;
        for (int j = 0; j < n; ++j) {
            const QString name = u"Lad"_s + QString::number(j);
            names.append(name);
            List rungs;
            // Ladder 0 takes the rungs make() has built, along with its tags and writes. Later
            // ones call make_rungs() on the same generator: the pool is used up by then, so their
            // block outputs can only be repeats, and their edge contacts may share instances with
            // earlier ladders.
            const Made part = j == 0 ? one : make_rungs();
            for (const Value& rung : part.ladders.at(0).as_dict().get(u"rungs").as_list())
                rungs.append(rung);
            c.ladders.append(Dict{{u"name"_s, Value(name)}, {u"rungs"_s, rungs}});
            for (const auto& [written, elements] : part.writers)
                for (const QString& e : elements)
                    c.writers[written].emplace_back(name, e);
        }
        // Starting from all names gives each ladder at least one call. Zero to two more are then
        // inserted; the + 1 lets a call land after the last one as well.
        QStringList calls = names;
        for (int k = pick(3); k > 0; --k)
            calls.insert(pick(int(calls.size()) + 1), names[pick(n)]);
        // Some calls only while an input holds (from the first scan or a
        // later one), some twice in a loop.
        QString body;
        bool reads_input = false;
        bool loops = false;
        for (const QString& call : calls) {
            // 0 gives IF I3, 1 gives IF NOT I3, 2 gives the FOR loop, and 3 to 5 give a plain
            // call, so about half of the calls are unconditional and run once.
            const int how = pick(6);
            if (how <= 1) {
                body += (how ? u"IF NOT I3 THEN\n"_s : u"IF I3 THEN\n"_s) + u"    CALL "_s + call + u";\nEND_IF;\n"_s;
                reads_input = true;
            } else if (how == 2) {
                body += u"FOR k := 1 TO 2 DO\n    CALL "_s + call + u";\nEND_FOR;\n"_s;
                loops = true;
            } else {
                body += u"CALL "_s + call + u";\n"_s;
            }
        }
        // The declarations must stand before the statements, yet whether they are needed is known
        // only once the calls are written. That is why body is built apart and joined last; I3 and
        // k are declared only if some call uses them.
        if (reads_input)
            c.main += u"VAR_INPUT\n    I3 : BOOL;\nEND_VAR\n"_s;
        if (loops)
            c.main += u"VAR\n    k : DINT;\nEND_VAR\n"_s;
        c.main += body;
        return c;
    }

private:
    std::mt19937 rng_;
    bool reuse_ = false;
    std::map<QString, Value> block_nodes_;  // each block's first output node
    int edges_ = 0;
    std::vector<std::pair<QString, QString>> edge_made_;  // instance, op
    std::size_t next_block_ = 0;
    std::vector<std::pair<QString, QString>> blocks_;  // instance, fb_type

    // Gives 0 to n - 1. n must be above zero, so callers that pass a container's size have to make
    // sure it is not empty.
    int pick(int n) { return int(rng_() % unsigned(n)); }

    // A rung that runs one counter twice, one of the outputs copying the
    // count into a tag that the rung's condition reads.
    int twice_preset_ = 0;
    Value twice_counted_rung(Made& m)
    {
        // Zero means not chosen yet. The first such rung draws 1 to 4 and later ones keep it, so
        // every output that runs C3 has the same preset, in whichever ladder it stands.
        if (twice_preset_ == 0)
            twice_preset_ = 1 + pick(4);
        const QString acc = u"N"_s + QString::number(pick(3));
        const QString t = bit();
        QStringList elements{acc, t.mid(4), u"C3"_s};
        // Reads the tag that one of the outputs writes. With acc N1 at 0 the compare holds; once a
        // count of 1 has been copied into N1 it no longer does, and the contact alone decides.
        // When the copy happens within the rung therefore matters.
        const Dict condition{
            {u"type"_s, Value(u"parallel"_s)},
            {u"items"_s, List{Dict{{u"type"_s, Value(u"compare"_s)}, {u"opr"_s, Value(u"="_s)},
                                   {u"tag1"_s, Value(u"PLC:"_s + acc)}, {u"tag2"_s, Value(u"0"_s)}},
                              Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(u"XIC"_s)}, {u"tag"_s, Value(t)}}}}};
        const auto counter = [&](bool copies) {
            return Dict{{u"type"_s, Value(u"counter"_s)}, {u"fb_type"_s, Value(u"CTU"_s)}, {u"instance"_s, Value(u"C3"_s)},
                        {u"preset"_s, Value(std::int64_t(twice_preset_))}, {u"reset_condition"_s, Value()},
                        {u"acc_tag"_s, Value(copies ? u"PLC:"_s + acc : QString())}};
        };
        // Exactly one of the two outputs copies the count, the second one in two cases of three.
        // Otherwise the copy comes first and the other run of C3 follows it.
        const bool second_copies = pick(3) != 0;
        const List outputs{counter(!second_copies), counter(second_copies)};
        m.writers[u"C3"_s] << elements;
        m.writers[acc] << elements;
        return Dict{{u"comment"_s, Value(QString())}, {u"condition"_s, condition}, {u"outputs"_s, outputs}};
    }

    // Two in three are inputs, the rest B tags, which are the ones coils write; those let a rung
    // read its own result or another rung's. Callers strip the four characters of "PLC:" with
    // mid(4) to get the bare name.
    QString bit() { return (pick(3) ? u"PLC:I"_s : u"PLC:B"_s) + QString::number(pick(4)); }

    Value cond(int depth, QStringList& elements)
    {
        // From depth 2 on only the kinds 0 to 4 remain, which are single elements. Groups
        // therefore nest at most two deep, and with two or three items each a condition has at
        // most nine elements.
        const int kind = pick(depth >= 2 ? 5 : 7);
        if (kind == 0 || kind == 1) {
            const QString t = bit();
            elements << t.mid(4);
            return Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(kind ? u"XIO"_s : u"XIC"_s)}, {u"tag"_s, Value(t)}};
        }
        if (kind == 2) {
            const QString t = bit();
            // An edge instance another contact runs already, on this tag or
            // another, or a new one.
            if (!edge_made_.empty() && pick(3) == 0) {
                // The op comes with the instance, so one instance is never OSR in one contact and
                // OSF in another. Only the tag is drawn anew.
                const auto& [inst, op] = edge_made_[std::size_t(pick(int(edge_made_.size())))];
                elements << t.mid(4) << inst;
                return Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(t)},
                            {u"instance"_s, Value(inst)}};
            }
            // edges_ is not reset between ladders, so E1, E2 and so on stay unique over the whole
            // program and are shared only through the branch above.
            const QString inst = u"E"_s + QString::number(++edges_);
            const QString op = pick(2) ? u"OSR"_s : u"OSF"_s;
            edge_made_.emplace_back(inst, op);
            elements << t.mid(4) << inst;
            return Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)},
                        {u"tag"_s, Value(t)}, {u"instance"_s, Value(inst)}};
        }
        if (kind == 3) {
            static const char16_t* ops[] = {u"=", u"<>", u"<", u">", u"<=", u">="};
            const QString a = pick(4) ? u"PLC:N"_s + QString::number(pick(3)) : u"PLC:R0"_s;
            const QString b = pick(2) ? QString::number(pick(5)) : u"PLC:N"_s + QString::number(pick(3));
            // A literal such as 3 is recorded as an element just like a tag name; only names that
            // carry the prefix are cut.
            elements << a.mid(4) << (b.startsWith(u"PLC:") ? b.mid(4) : b);
            return Dict{{u"type"_s, Value(u"compare"_s)}, {u"opr"_s, Value(QString::fromUtf16(ops[pick(6)]))},
                        {u"tag1"_s, Value(a)}, {u"tag2"_s, Value(b)}};
        }
        if (kind == 4) {
            // Any block of the pool may be read, even one whose output comes in a later rung or
            // ladder. The type's first letter tells timers from counters, which decides between ET
            // and CV.
            const auto& [inst, type] = blocks_[std::size_t(pick(int(blocks_.size())))];
            const bool timer = type.startsWith(u'T');
            const QString field = pick(2) ? u"Q"_s : timer ? u"ET"_s : u"CV"_s;
            elements << inst;
            return Dict{{u"type"_s, Value(u"fb_bit"_s)}, {u"instance"_s, Value(inst)}, {u"field"_s, Value(field)}};
        }
        List items;
        const int count = 2 + pick(2);
        for (int k = 0; k < count; ++k)
            items.append(cond(depth + 1, elements));
        return Dict{{u"type"_s, Value(kind == 5 ? u"series"_s : u"parallel"_s)}, {u"items"_s, items}};
    }

    Value output(QStringList& elements, QStringList& written, bool block = false)
    {
        // With block set no number is drawn and a coil is ruled out. Otherwise half of the picks
        // are coils.
        const int kind = block ? 3 : pick(6);
        if (kind <= 2) {
            static const char16_t* ops[] = {u"OTE", u"OTL", u"OTU"};
            const QString t = u"PLC:B"_s + QString::number(pick(4));
            elements << t.mid(4);
            written << t.mid(4);
            return Dict{{u"type"_s, Value(u"coil"_s)}, {u"op"_s, Value(QString::fromUtf16(ops[pick(3)]))}, {u"tag"_s, Value(t)}};
        }
        // Repeats begin only when the whole pool has been placed, so the first use of each block
        // is never displaced by a second use of another. If the last pick fails, control falls
        // through to the new roll at the end.
        if (kind >= 3 && reuse_ && next_block_ >= blocks_.size() && !block_nodes_.empty() && pick(2) == 0) {
            // A block another rung or ladder runs already, as that one.
            auto it = block_nodes_.begin();
            // The map is ordered by name, so the same number picks the same block whatever order
            // the blocks were placed in.
            std::advance(it, pick(int(block_nodes_.size())));
            elements << it->first;
            written << it->first;
            // The copy keeps the preset, reset condition and count tag of the first use, so all
            // outputs of an instance agree, while this rung gets a node of its own.
            const Dict node = it->second.as_dict().deep_copy();
            // A timer node has no acc_tag and a counter without a count tag has an empty one; both
            // end as an empty string here and add nothing to written.
            if (const QString acc = node.get(u"acc_tag").is_string() ? node.get(u"acc_tag").as_string() : QString();
                !acc.isEmpty())
                written << acc.mid(4);
            return node;
        }
        if (kind >= 3 && next_block_ < blocks_.size() && blocks_[next_block_].second.startsWith(u'T')) {
            const auto& [inst, type] = blocks_[next_block_++];
            elements << inst;
            written << inst;
            // The preset is 0, 100, 200 or 300 ms, so a timer with no delay at all is among the
            // cases.
            const Dict node{{u"type"_s, Value(u"timer"_s)}, {u"fb_type"_s, Value(type)}, {u"instance"_s, Value(inst)},
                            {u"preset_ms"_s, Value(std::int64_t(100 * pick(4)))}};
            block_nodes_.emplace(inst, node);
            return node;
        }
        if (kind >= 3 && next_block_ < blocks_.size()) {
            const auto& [inst, type] = blocks_[next_block_++];
            elements << inst;
            written << inst;
            Dict node{{u"type"_s, Value(u"counter"_s)}, {u"fb_type"_s, Value(type)}, {u"instance"_s, Value(inst)},
                      {u"preset"_s, Value(std::int64_t(1 + pick(4)))}, {u"reset_condition"_s, Value()},
                      {u"acc_tag"_s, Value(QString())}};
            // Three counters in four copy their count into an N tag. That tag goes into written
            // but not into elements, as the rung writes it here and does not read it.
            if (pick(4)) {
                const QString acc = u"N"_s + QString::number(pick(3));
                node.set(u"acc_tag"_s, Value(u"PLC:"_s + acc));
                written << acc;
            }
            if (pick(6) == 0)
                node.set(u"reset_condition"_s, Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(u"XIC"_s)},
                                                    {u"tag"_s, Value(u"PLC:I3"_s)}});
            // Stored only after the count tag and the reset condition are set; stored earlier, a
            // repeat of this counter would lack them and differ from its first use.
            block_nodes_.emplace(inst, node);
            return node;
        }
        // Reached when a block was rolled but none is left to place and none is repeated. It rolls
        // again until a coil or a repeat comes up, so each call returns one output.
        return output(elements, written);
    }
};

}  // namespace

TEST(RllScanProperty, RandomLaddersRunInTheFileAsInTheSoftPlc)
{
    int compared = 0;
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 300);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        LadderGen gen(seed);
        const LadderGen::Made m = gen.make();
        const rll_compare::Run r = rll_compare::run_both(m.tags, m.ladders, m.writes);
        // A program that did not load or was refused gives nothing to compare, so these stop the
        // test before its values are read.
        ASSERT_TRUE(r.load_errors.isEmpty()) << "seed " << seed << ": " << r.load_errors.toStdString() << "\n"
                                             << r.st.toStdString();
        ASSERT_TRUE(r.refused.isEmpty()) << "seed " << seed << "\n" << r.report();
        // What a warning names, and whatever is written from it.
        QSet<QString> excused;
        // Collects the elements that a warning on the routine names, either after a quote or in
        // parentheses. The element is entered here, not yet the tag its rung writes.
        for (const auto& [written, elements] : m.writers)
            for (const QString& e : elements)
                if (!rll_compare::warnings_naming(r, u"routine 'Lad'"_s, u"'"_s + e).isEmpty()
                    || !rll_compare::warnings_naming(r, u"routine 'Lad'"_s, u"("_s + e + u")"_s).isEmpty())
                    excused.insert(e);
        // Spreads the excuse from what a rung holds to what it writes until a pass adds nothing.
        // If E1 is named in the rung that writes N0, N0 is excused; a rung that reads N0 and
        // writes B1 then excuses B1, but B1 comes earlier in the map, so that takes another pass.
        // The set only grows, so the loop ends.
        for (bool more = true; more;) {
            more = false;
            for (const auto& [written, elements] : m.writers)
                for (const QString& e : elements)
                    if (excused.contains(e) && !excused.contains(written)) {
                        excused.insert(written);
                        more = true;
                    }
        }
        for (const QString& tag : r.differing()) {
            if (!excused.contains(tag)) {
                // ADD_FAILURE does not leave the test, hence the return: the first unexcused tag
                // is reported with its ladder and structured text, and later seeds are not run.
                ADD_FAILURE() << "seed " << seed << ": " << tag.toStdString() << " differs unwarned\n" << r.report()
                              << "\n" << json_dump(Value(m.ladders)).toStdString() << "\n" << r.st.toStdString();
                return;
            }
        }
        ++compared;
    }
    // Ties the count to the seed range, both ends included: seeds 1 to 300 must give 300 compared
    // runs.
    EXPECT_EQ(compared, int(last_seed - first_seed + 1));
}


TEST(RllScanProperty, CalledLaddersRunAsInTheSoftPlcThroughExportImportAndExportAgain)
{
    int compared = 0;
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 150);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        LadderGen gen(seed);
        const LadderGen::Called c = gen.make_called();
        const rll_compare::Run first = rll_compare::run_both(c.tags, c.ladders, c.writes, 12, 100, true, {}, c.main);
        ASSERT_TRUE(first.load_errors.isEmpty()) << "seed " << seed << ": " << first.load_errors.toStdString();
        ASSERT_TRUE(first.refused.isEmpty()) << "seed " << seed << "\n" << first.report();
        // Each ladder imported back from the file; its warnings name it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"first.L5X"_s);
        {
            // The block closes the file, and so flushes it, before the import below opens the same
            // path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(first.l5x.toUtf8());
        }
        QSet<QString> names;
        // Only the declared tags go in. Instances such as T1, C3 or E2 are not in c.tags, so
        // prefixed() is not given them as tag names.
        for (const auto& [name, type] : c.tags)
            names.insert(name);
        QStringList import_warnings;
        List again;
        for (const Value& ladder : c.ladders) {
            const QString name = ladder.as_dict().get(u"name").as_string();
            const logic::studio5000::RllImport got =
                logic::studio5000::import_rll_routine(path, u"MainProgram/"_s + name);
            // The prefix gives import warnings the same "routine 'Lad0'" form that the filters
            // below search for.
            for (const QString& w : got.warnings)
                import_warnings.append(u"routine '"_s + name + u"': "_s + w);
            again.append(Dict{{u"name"_s, Value(name)}, {u"rungs"_s, rll_compare::prefixed(got.routine.as_dict().get(u"rungs"), names)}});
        }
        // Same tags, writes and main routine as the first run; only the ladders have been through
        // the file, so a new difference comes from them.
        const rll_compare::Run second = rll_compare::run_both(c.tags, again, c.writes, 12, 100, true, {}, c.main);
        ASSERT_TRUE(second.load_errors.isEmpty()) << "seed " << seed << ": " << second.load_errors.toStdString() << "\n" << second.st.toStdString() << first.report();
        ASSERT_TRUE(second.refused.isEmpty()) << "seed " << seed << "\n" << second.report();
        // What a warning names in a rung of the routine it names, what the
        // rung writes after it, and what is written from that on: in the
        // rungs of each file, an export's warnings of the routine in the
        // file it wrote, the import's of a rung in the rung it read.
        std::vector<rll_excuse::Rung> rungs;
        // Export warnings of either run go to all rungs of the routine they name. Import warnings
        // go only to the first file, the one that was read, and only to their own rung: index k is
        // matched with "Rung k + 1", so texts[0] gets the warnings for Rung 1.
        for (const auto& [run, file] : {std::pair{&first, first.l5x}, std::pair{&second, second.l5x}})
            for (const auto& [routine, texts] : rll_excuse::routine_rungs(file)) {
                const QStringList named = run->warnings.filter(u"routine '"_s + routine + u'\'');
                for (qsizetype k = 0; k < texts.size(); ++k)
                    rungs.push_back({rll_excuse::elements_of(texts[k]),
                                     named
                                         + (run == &first ? import_warnings.filter(
                                                u"routine '"_s + routine + QStringLiteral("': Rung %1: ").arg(k + 1))
                                                          : QStringList())});
            }
        // Excuses are looked up by routine name, so a ladder absent from this map would have its
        // warnings tied to no rung.
        for (const Value& ladder : c.ladders)
            ASSERT_TRUE(rll_excuse::routine_rungs(first.l5x).count(ladder.as_dict().get(u"name").as_string()))
                << first.l5x.toStdString();
        const QSet<QString> excused = rll_excuse::excused(rungs);
        // Lists the tags of the first soft PLC run whose row is missing or different in got and
        // not covered by an excuse. An empty result means agreement, which the checks below
        // compare with "".
        const auto unexcused = [&](const std::map<QString, QString>& got) {
            QStringList out;
            for (const auto& [tag, row] : first.soft) {
                const auto it = got.find(tag);
                if ((it == got.end() || it->second != row) && !rll_excuse::covers(excused, tag))
                    out.append(tag);
            }
            return out.join(u' ').toStdString();
        };
        const std::string context = "seed " + std::to_string(seed) + "\n" + c.main.toStdString() + first.report()
            + "\nimport:\n" + import_warnings.join(u'\n').toStdString() + "\nagain:\n" + second.report();
        // All three results are held against the first soft PLC run and not against each other. A
        // change made by the import would show alike in the second soft run and the second file,
        // and comparing only those two would miss it.
        EXPECT_EQ(unexcused(first.file), "") << "the file\n" << context;
        EXPECT_EQ(unexcused(second.soft), "") << "the import\n" << context;
        EXPECT_EQ(unexcused(second.file), "") << "the file again\n" << context;
        // With no import warning the round trip has to be exact: the second export must equal the
        // first, text for text.
        if (import_warnings.isEmpty()) {
            EXPECT_EQ(second.l5x, first.l5x) << context;
        }
        // EXPECT_EQ lets the test go on, so all checks of a seed are reported together before the
        // test stops at that seed.
        if (HasFailure())
            return;
        ++compared;
    }
    EXPECT_EQ(compared, int(last_seed - first_seed + 1));
}
