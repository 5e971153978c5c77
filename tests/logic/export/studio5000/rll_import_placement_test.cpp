// Random programs of the controller's own that place its timers and
// counters in every position of a rung against a one-shot (OSR, OSF, ONS)
// or another output instruction (OTE, OTL, OTU, MOV, ADD, COP, a RES of
// another tag, JSR): ahead of it and behind it in the rung's series, in its
// leg or in another leg, ahead of a branch that holds it or in a branch
// behind or ahead of it; in ladders imported and in ladders left out of the
// import, which the controller runs all the same; with the numbers of
// compares, copies and presets in each radix the controller takes. Each is
// imported and run in the soft PLC beside the file under the controller's
// rules: every imported routine builds, loads and runs, what differs is
// warned of by a warning that names the rung and an element at or ahead of
// what writes it (or of a rung upstream), and no warning calls a block one
// that no rung of the file runs where a ladder left out runs it.
#include "rll_excuses.h"
#include "rll_scan_compare.h"
#include "rll_scan_model.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <exception>
#include <random>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::Writes;

namespace {

// What a block stands beside in its rung, and where.
constexpr std::array<const char16_t*, 11> kAnchors{u"OSR", u"OSF", u"ONS", u"OTE", u"OTL", u"OTU",
                                                   u"MOV", u"ADD", u"COP", u"RES", u"JSR"};
constexpr std::array<const char*, 8> kPlaces{
    "ahead of it in series",  "behind it in series",         "ahead of it in its leg",
    "behind it in its leg",   "in another leg",              "ahead of a branch that holds it",
    "in a branch behind it",  "in a branch ahead of it",
};
// How often each anchor and place was drawn, in ladders left out [0] and
// imported [1].
using Hits = std::array<std::array<std::array<int, 2>, kPlaces.size()>, kAnchors.size()>;

struct Ladder {
    QString name;
    QStringList rungs;
    bool imported = true;
};

// Controller tags, and the ladders of MainProgram, which a Structured Text
// main routine calls in order, imported or not; Aux, a ladder only rungs'
// JSRs run.
struct Program {
    std::vector<std::pair<QString, QString>> tags;  // BOOL and DINT tags, compared where an import keeps them
    QString more_tags;                              // the TIMER and COUNTER tags
    std::vector<Ladder> ladders;
    QStringList aux;
};

QString document(const Program& p)
{
    std::vector<std::pair<QString, QStringList>> ladders;
    for (const Ladder& l : p.ladders)
        ladders.emplace_back(l.name, l.rungs);
    return rll_compare::main_program_file(p.tags, p.more_tags, ladders, rll_compare::rll_routine(u"Aux"_s, p.aux));
}

QString block_tag(const QString& name, const QString& type, int pre)
{
    return u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\""_s + type
        + u"\"><Data Format=\"Decorated\"><Structure DataType=\""_s + type
        + QStringLiteral("\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"%1\"/></Structure></Data></Tag>\n")
              .arg(pre);
}

// A tag only ladders left out of the import and Aux name: X0..X3, NX,
// and the one-shots' bits SXn and OXn.
bool is_private(const QString& tag)
{
    return tag.startsWith(u'X') || tag.startsWith(u"NX") || tag.startsWith(u"SX") || tag.startsWith(u"OX");
}

// The imported ladders run in the soft PLC, in order, beside the file.
rll_compare::ImportedRun run_program(const Program& p, const Writes& writes, int scans)
{
    QString main;
    std::vector<rll_compare::FileLadder> ladders;
    for (const Ladder& l : p.ladders) {
        ladders.push_back({l.name, l.rungs, l.imported});
        if (l.imported)
            main += u"CALL "_s + l.name + u";\n"_s;
    }
    // The tags only ladders left out (and Aux) name, which the soft PLC
    // does not run, are not compared: no warning of the import could name
    // what writes them.
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& tag : p.tags)
        if (!is_private(tag.first))
            rows.push_back(tag);
    const QString doc = document(p);
    return rll_compare::run_imported(doc, doc, u"MainProgram"_s, ladders, rows, main, {}, {}, writes, scans);
}

// The warnings of `r` that call a block one that no rung of the file runs
// where a ladder left out of the import runs it (the controller runs every
// block a rung names, wherever it stands in the rung). An RTO runs its
// timer too: the import has no block for one, and warns of the reads of
// its timer as of what that ladder times with it.
QStringList falsely_unrun(const Program& p, const rll_compare::ImportedRun& r)
{
    static const QRegularExpression unrun(
        QStringLiteral("'([A-Za-z_][A-Za-z0-9_]*)[^']*' of a TIMER or COUNTER tag that no rung of the file runs"));
    QStringList out;
    for (const QString& w : r.run.warnings) {
        const QRegularExpressionMatch m = unrun.match(w);
        if (!m.hasMatch())
            continue;
        const QRegularExpression runs(u"\\b(?:TON|TOF|CTU|CTD|RTO)\\("_s + m.captured(1) + u","_s,
                                      QRegularExpression::CaseInsensitiveOption);
        for (const Ladder& l : p.ladders)
            if (!l.imported && l.rungs.join(u' ').contains(runs))
                out.append(w);
    }
    out.removeDuplicates();
    return out;
}

class PlacementGen {
public:
    explicit PlacementGen(unsigned seed) : rng_(seed) {}

    Program make(Writes& writes, Hits& hits)
    {
        Program p;
        for (const char16_t* b : {u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"B3", u"B4", u"G1", u"X0", u"X1",
                                  u"X2", u"X3"})
            p.tags.emplace_back(QString::fromUtf16(b), u"BOOL"_s);
        for (const char16_t* n : {u"N0", u"N1", u"N2", u"NX"})
            p.tags.emplace_back(QString::fromUtf16(n), u"DINT"_s);
        // One to three ladders, each after the first left out at times.
        const int count = pick(4) == 0 ? 1 : 2 + pick(2);
        for (int l = 0; l < count; ++l)
            p.ladders.push_back({u"Lad"_s + QString::number(l), {}, l == 0 || pick(2) != 0});
        p.aux = {u"XIC(I3)OTE(X3);"_s};

        // The blocks: a counter and a timer that two kinds of instruction
        // may run, another of each run by one, a retentive timer at times;
        // a timer and a counter that only a RES names.
        struct Use {
            QString op, instance;
            int pre;
        };
        std::vector<Use> uses;
        const auto declare = [&](const QString& instance, const QString& type, int pre) {
            p.more_tags += block_tag(instance, type, pre);
            return pre;
        };
        const int c0 = declare(u"C0"_s, u"COUNTER"_s, 1 + pick(4));
        const int c1 = declare(u"C1"_s, u"COUNTER"_s, 1 + pick(3));
        const int t0 = declare(u"T0"_s, u"TIMER"_s, 100 * (1 + pick(4)));
        const int t1 = declare(u"T1"_s, u"TIMER"_s, 100 * (1 + pick(3)));
        const int t2 = declare(u"T2"_s, u"TIMER"_s, 100 * (2 + pick(3)));
        declare(u"TR"_s, u"TIMER"_s, 500);
        declare(u"CR"_s, u"COUNTER"_s, 2);
        const int c0_kinds = pick(4);
        if (c0_kinds != 1)
            uses.push_back({u"CTU"_s, u"C0"_s, c0});
        if (c0_kinds != 0)
            uses.push_back({u"CTD"_s, u"C0"_s, c0});
        const int t0_kinds = pick(4);
        if (t0_kinds != 1)
            uses.push_back({u"TON"_s, u"T0"_s, t0});
        if (t0_kinds != 0)
            uses.push_back({u"TOF"_s, u"T0"_s, t0});
        if (pick(2))
            uses.push_back({pick(2) ? u"CTU"_s : u"CTD"_s, u"C1"_s, c1});
        if (pick(2))
            uses.push_back({pick(2) ? u"TON"_s : u"TOF"_s, u"T1"_s, t1});
        if (pick(3) == 0) {
            uses.push_back({u"RTO"_s, u"T2"_s, t2});
            rto_ = true;
        }
        // Each run in any ladder, in one left out more often.
        std::vector<std::size_t> left_out;
        for (std::size_t l = 0; l < p.ladders.size(); ++l)
            if (!p.ladders[l].imported)
                left_out.push_back(l);
        QStringList instances;
        for (const Use& u : uses) {
            instances.append(u.instance);
            Ladder& l = p.ladders[!left_out.empty() && pick(3) == 0 ? left_out[std::size_t(pick(int(left_out.size())))]
                                                                      : std::size_t(pick(count))];
            const QString block = u.op + u'(' + u.instance + u','
                + (pick(4) == 0 ? u"?,?"_s : number(u.pre, true) + u',' + number(0, true)) + u')';
            somewhere(l.rungs, pick(5) ? placed(block, l.imported, hits) : condition() + block + u';');
        }
        instances.removeDuplicates();
        std::vector<Ladder*> imported;
        for (Ladder& l : p.ladders)
            if (l.imported)
                imported.push_back(&l);
        // Rungs of imported ladders that read the blocks, the one-shots'
        // outputs and what the others write.
        for (const QString& instance : instances)
            for (int k = 1 + pick(2); k > 0; --k)
                somewhere(imported[std::size_t(pick(int(imported.size())))]->rungs, reader(instance));
        for (const QString& o : outputs_)
            if (pick(3) == 0)
                somewhere(imported[std::size_t(pick(int(imported.size())))]->rungs,
                          (pick(3) ? u"XIC("_s : u"XIO("_s) + o + u')' + coil(true) + u';');
        for (Ladder& l : p.ladders)
            for (int k = pick(3); k > 0; --k)
                somewhere(l.rungs, condition() + output(l.imported) + u';');
        for (Ladder& l : p.ladders)
            if (l.rungs.isEmpty())
                l.rungs.append(condition() + coil(l.imported) + u';');
        // The export's first-run guard, which clears the storage bits and
        // the counters' edge bits that the prescan set, in the first ladder
        // (or none).
        if (pick(4)) {
            QStringList clears = storages_;
            for (const Use& u : uses)
                if (u.op.startsWith(u'C'))
                    clears.append(u.instance + (u.op == u"CTU" ? u".CU"_s : u".CD"_s));
            clears.removeDuplicates();
            if (!clears.isEmpty())
                p.ladders[0].rungs.prepend(u"[XIO(G1)OTU("_s + clears.join(u")OTU("_s) + u"),OTE(G1)];"_s);
        }
        for (const QString& bit : one_shot_bits_)
            p.tags.emplace_back(bit, u"BOOL"_s);
        for (int k = 0; k < 12; ++k) {
            std::vector<std::pair<QString, double>> w;
            for (const char16_t* t : {u"I0", u"I1", u"I2", u"I3"})
                if (k == 0 || pick(2) == 0)
                    w.emplace_back(QString::fromUtf16(t), double(pick(2)));
            if (pick(4) == 0)
                w.emplace_back(u"N"_s + QString::number(pick(3)), double(pick(5)));
            writes.push_back(w);
        }
        return p;
    }

private:
    std::mt19937 rng_;
    int shots_ = 0;
    bool rto_ = false;
    QStringList storages_;       // the imported one-shots' storage bits
    QStringList outputs_;        // the imported one-shots' output bits
    QStringList one_shot_bits_;  // every one-shot's bits, tags of the controller

    int pick(int n) { return int(rng_() % unsigned(n)); }
    void somewhere(QStringList& rungs, const QString& rung) { rungs.insert(pick(int(rungs.size()) + 1), rung); }

    // `v` as the controller may write it: in decimal, 16#, 8# or 2#, with
    // underscores among the digits, or (where a REAL may stand) signed or
    // as a REAL of the value.
    QString number(int v, bool integer = false)
    {
        QString radix;
        QString digits;
        bool underscore = pick(2);
        switch (pick(integer ? 5 : 8)) {
        case 0: return QString::number(v);
        case 1:
            radix = u"16#"_s;
            digits = QString::number(v, 16).rightJustified(pick(3) ? 1 : 8, u'0');
            digits = pick(2) ? digits.toUpper() : digits;
            break;
        case 2:
            radix = u"8#"_s;
            digits = QString::number(v, 8);
            break;
        case 3:
            radix = u"2#"_s;
            digits = QString::number(v, 2);
            break;
        case 4:
            digits = QString::number(v);
            underscore = true;
            break;
        case 5: return u"+"_s + QString::number(v);
        case 6: return QString::number(v) + u".0"_s;
        default: return QString::number(v) + (pick(2) ? u".0E+00"_s : u"e0"_s);
        }
        // An underscore between two digits.
        if (digits.size() >= 2 && underscore)
            digits.insert(1 + pick(int(digits.size()) - 1), u'_');
        return radix + digits;
    }
    QString bit(bool imported)
    {
        return imported ? u"B"_s + QString::number(pick(5)) : u"X"_s + QString::number(pick(3));
    }
    QString dint(bool imported) { return imported ? u"N"_s + QString::number(pick(3)) : u"NX"_s; }
    QString coil(bool imported)
    {
        return (pick(3) ? u"OTE("_s : pick(2) ? u"OTL("_s : u"OTU("_s) + bit(imported) + u')';
    }
    QString contact()
    {
        const int kind = pick(10);
        if (kind < 5)
            return (kind % 2 ? u"XIO("_s : u"XIC("_s) + (kind < 3 ? u"I"_s : u"B"_s) + QString::number(pick(4)) + u')';
        if (kind < 7) {
            static const char16_t* ops[] = {u"EQU", u"NEQ", u"LES", u"LEQ", u"GRT", u"GEQ"};
            const QString n = u"N"_s + QString::number(pick(3));
            const QString lit = number(pick(5));
            return QString::fromUtf16(ops[pick(6)]) + u'(' + (pick(2) ? n + u',' + lit : lit + u',' + n) + u')';
        }
        if (kind == 7)
            return (pick(2) ? u"XIC("_s : u"XIO("_s) + (pick(2) ? u"C0.DN"_s : u"T0.DN"_s) + u')';
        if (kind == 8)
            return u"GRT(C"_s + QString::number(pick(2)) + u".ACC,"_s + number(pick(3)) + u')';
        return u"XIC(I"_s + QString::number(pick(4)) + u')';
    }
    QString condition() { return pick(3) ? contact() : contact() + contact(); }
    // A MOV (0), an ADD (1) or a COP (2) into a DINT.
    QString copy(bool imported, int kind)
    {
        if (kind == 0)
            return u"MOV("_s + (pick(2) ? number(pick(6)) : u"N"_s + QString::number(pick(3))) + u',' + dint(imported)
                + u')';
        if (kind == 1)
            return u"ADD("_s + dint(imported) + u',' + number(1 + pick(3)) + u',' + dint(imported) + u')';
        return u"COP(N"_s + QString::number(pick(3)) + u',' + dint(imported) + u",1)"_s;
    }
    // An output that runs no block.
    QString output(bool imported)
    {
        const int kind = pick(4);
        return kind < 3 ? copy(imported, kind) : coil(imported);
    }
    // The anchor of kind `a`, and what follows it in its series.
    QString anchor(std::size_t a, bool imported)
    {
        const QString kind = QString::fromUtf16(kAnchors[a]);
        if (a <= 2) {
            const int k = ++shots_;
            const QString s = (imported ? u"S"_s : u"SX"_s) + QString::number(k);
            const QString o = (imported ? u"O"_s : u"OX"_s) + QString::number(k);
            one_shot_bits_.append(s);
            if (imported)
                storages_.append(s);
            if (kind == u"ONS")
                return u"ONS("_s + s + u')' + (pick(2) ? output(imported) : condition() + output(imported));
            one_shot_bits_.append(o);
            if (imported)
                outputs_.append(o);
            return kind + u'(' + s + u',' + o + u')' + (pick(3) ? QString() : output(imported));
        }
        if (a <= 5)
            return kind + u'(' + bit(imported) + u')';
        if (a <= 8)
            return copy(imported, int(a) - 6);
        if (kind == u"RES") {
            // Another block than the rung's: one that only a RES names, or
            // (in an imported ladder) one that rungs run.
            if (imported && pick(4) == 0)
                return rto_ && pick(2) ? u"RES(T2)"_s : pick(2) ? u"RES(C1)"_s : u"RES(T1)"_s;
            return pick(2) ? u"RES(TR)"_s : u"RES(CR)"_s;
        }
        return u"JSR(Aux,0)"_s;
    }
    // A leg of conditions and an output.
    QString leg(bool imported) { return (pick(3) ? condition() : QString()) + output(imported); }
    QString maybe_condition() { return pick(2) ? condition() : QString(); }
    // `block` placed against an anchor drawn at random; the rung.
    QString placed(const QString& block, bool imported, Hits& hits)
    {
        const std::size_t a = std::size_t(pick(int(kAnchors.size())));
        const std::size_t place = std::size_t(pick(int(kPlaces.size())));
        ++hits[a][place][imported ? 1 : 0];
        const QString head = pick(6) ? condition() : QString();
        const QString at = anchor(a, imported);
        const QString tail = pick(3) ? QString() : output(imported);
        const auto branch = [&](const QString& one, const QString& other) {
            return pick(2) ? u'[' + one + u',' + other + u']' : u'[' + other + u',' + one + u']';
        };
        QString body;
        switch (place) {
        case 0: body = block + at + tail; break;
        case 1: body = at + block + tail; break;
        case 2: body = branch(maybe_condition() + block + at, leg(imported)) + tail; break;
        case 3: body = branch(maybe_condition() + at + block, leg(imported)) + tail; break;
        case 4: body = branch(maybe_condition() + block, maybe_condition() + at) + tail; break;
        case 5: body = block + branch(maybe_condition() + at, leg(imported)); break;
        case 6: body = at + branch(maybe_condition() + block, leg(imported)); break;
        default: body = branch(maybe_condition() + block, leg(imported)) + at; break;
        }
        return head + body + u';';
    }
    // A rung that reads a block's done bit or count.
    QString reader(const QString& instance)
    {
        switch (pick(5)) {
        case 0: return u"XIC("_s + instance + u".DN)"_s + coil(true) + u';';
        case 1: return u"XIO("_s + instance + u".DN)"_s + coil(true) + u';';
        case 2: {
            static const char16_t* ops[] = {u"GRT", u"LES", u"EQU", u"GEQ"};
            const int v = instance.startsWith(u'T') ? 100 * pick(4) : pick(4) - 1;
            return QString::fromUtf16(ops[pick(4)]) + u'(' + instance + u".ACC,"_s
                + (v < 0 ? u"-"_s + number(-v, true) : number(v)) + u')' + coil(true) + u';';
        }
        case 3: return u"MOV("_s + instance + u".ACC,N"_s + QString::number(pick(3)) + u");"_s;
        default: return u"XIC("_s + instance + (instance.startsWith(u'T') ? u".TT)"_s : u".DN)"_s) + u"XIC(I"_s
                        + QString::number(pick(4)) + u')' + coil(true) + u';';
        }
    }
};

}  // namespace

TEST(RllImportPlacement, TheModelsRetentiveTimerAddAndCopyRunAsTheReferenceSays)
{
    // The RTO times while its rung is true and keeps its time while it is
    // false; ADD and COP write their destination while their rung is true.
    Program p;
    p.tags = {{u"I0"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}, {u"N1"_s, u"DINT"_s}};
    p.more_tags = block_tag(u"T2"_s, u"TIMER"_s, 300);
    p.ladders = {{u"Lad0"_s, {u"XIC(I0)RTO(T2,300,0);"_s, u"XIC(I0)ADD(N0,16#2,N0)COP(N0,N1,1);"_s}, true}};
    rll_model::Controller plc(document(p));
    plc.prescan();
    QStringList rows;
    for (const double i : {1, 1, 0, 0, 1, 1, 1, 0}) {
        plc.set(u"I0"_s, i);
        plc.scan(100);
        rows.append(QString::number(plc.get(u"T2.ACC"_s)) + u'/' + QString::number(plc.get(u"T2.DN"_s))
                    + QString::number(plc.get(u"T2.TT"_s)) + u' ' + QString::number(plc.get(u"N0"_s)) + u','
                    + QString::number(plc.get(u"N1"_s)));
    }
    EXPECT_EQ(rows.join(u" | ").toStdString(), "0/01 2,2 | 100/01 4,4 | 100/00 4,4 | 100/00 4,4 | 100/01 6,6 | "
                                                "200/01 8,8 | 300/10 10,10 | 300/10 10,10");
    EXPECT_THROW(rll_model::Controller(QString(document(p)).replace(u"COP(N0,N1,1)"_s, u"COP(N0,N1,2)"_s)),
                 rll_model::Refused);
}

TEST(RllImportPlacement, AWarningOfACopyOrAnAddExcusesItsDestinationNotItsSources)
{
    using rll_excuse::covers;
    using rll_excuse::elements_of;
    const QSet<QString> copied = rll_excuse::excused(
        {{elements_of(u"XIC(I1)COP(N0,N2,1);"_s), {u"Rung 1: condition instruction 'COP(N0,N2,1)' ..."_s}},
         {elements_of(u"GRT(N2,1)OTE(B1);"_s), {}}});
    EXPECT_TRUE(covers(copied, u"N2"_s));
    EXPECT_TRUE(covers(copied, u"B1"_s));
    EXPECT_FALSE(covers(copied, u"N0"_s));
    const QSet<QString> added =
        rll_excuse::excused({{elements_of(u"XIC(I1)ADD(N0,16#3,N1);"_s), {u"Rung 1: 'ADD(N0,3,N1)' ..."_s}}});
    EXPECT_EQ(added, QSet<QString>{u"n1"_s});
}

TEST(RllImportPlacement, RandomBlocksAroundOneShotsAndOutputsRunAsTheFileOrAreWarned)
{
    Hits hits{};
    QStringList failed;  // "seed: what", every seed that failed
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 2000);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        PlacementGen gen(seed);
        Writes writes;
        const Program p = gen.make(writes, hits);
        const bool failed_before = HasFailure();
        rll_compare::ImportedRun r;
        QString unbuilt;  // why code generation refused an imported ladder
        try {
            r = run_program(p, writes, 12);
        } catch (const std::exception& e) {
            unbuilt = QString::fromUtf8(e.what());
        }
        const QString load = r.run.load_errors.section(u'\n', 0, 0);
        const QStringList false_warnings = unbuilt.isEmpty() ? falsely_unrun(p, r) : QStringList();
        if (unbuilt.isEmpty() && HasFailure() == failed_before && r.run.scan_faults.isEmpty() && r.unexcused.isEmpty()
            && false_warnings.isEmpty())
            continue;
        failed.append(QString::number(seed) + u": "_s
                      + (!unbuilt.isEmpty()               ? u"does not build: "_s + unbuilt
                         : !load.isEmpty()                ? u"does not load: "_s + load
                         : !r.run.scan_faults.isEmpty()   ? u"faults: "_s + r.run.scan_faults.first()
                         : !r.run.refused.isEmpty()       ? u"refused: "_s + r.run.refused
                         : !r.unexcused.isEmpty()         ? r.unexcused.join(u' ') + u" differ unwarned"_s
                                                          : u"warned falsely: "_s + false_warnings.first()));
        // The first failure whole; the rest by their seeds.
        if (failed.size() == 1) {
            QString ladders;
            for (const Ladder& l : p.ladders)
                ladders += l.name + (l.imported ? u" (imported)"_s : u" (left out)"_s) + u": "_s + l.rungs.join(u' ')
                    + u'\n';
            ADD_FAILURE() << "seed " << seed << ": " << failed.last().toStdString() << "\n"
                          << ladders.toStdString() << r.run.report() << "\nfaults: "
                          << r.run.scan_faults.join(u'\n').toStdString() << "\n" << r.run.st.toStdString();
        }
    }
    EXPECT_EQ(failed.join(u'\n').toStdString(), "");
    // Over a range of seeds of any size, every place against every anchor
    // was drawn, in ladders imported and left out.
    if (last_seed - first_seed >= 999)
        for (std::size_t a = 0; a < kAnchors.size(); ++a)
            for (std::size_t place = 0; place < kPlaces.size(); ++place)
                for (const int imported : {0, 1}) {
                    EXPECT_GT(hits[a][place][std::size_t(imported)], 0)
                        << QString::fromUtf16(kAnchors[a]).toStdString() << ", " << kPlaces[place]
                        << (imported ? ", imported" : ", left out");
                }
}
