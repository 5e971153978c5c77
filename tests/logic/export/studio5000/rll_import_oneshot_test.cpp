// The controller's one-shots (OSR, OSF) in files of its own, imported and
// run in the soft PLC beside the file under the controller's rules: a
// one-shot rung comes back as an edge contact only where its bits are used
// as the export uses them, and otherwise as what the controller runs, its
// output and storage bits tags of the routine; what still differs is
// warned of, naming the rung and the one-shot.
#include "rll_excuses.h"
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <random>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::Writes;

namespace {

// A program of the controller's own: the ladder Lad, optionally a second
// ladder Lad2, and a Structured Text main routine that runs `st`
// ("B3 := O1;", which reads what the last scan left: the soft PLC reads its
// inputs as the scan starts) and then calls them, or Lad as the main
// routine.
struct Program {
    QStringList bools;  // the BOOL tags
    QStringList rungs, rungs2;
    QStringList st;
    // Alias tags as the file writes them, and each alias (folded) -> the tag
    // it stands for (folded).
    QString more_tags;
    QHash<QString, QString> aliases;
    bool uses_main() const { return !rungs2.isEmpty() || !st.isEmpty(); }
};

QString document(const Program& p)
{
    QString out = u"<RSLogix5000Content><Controller><Tags>\n"_s;
    for (const QString& name : p.bools)
        out += u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\"BOOL\"/>\n"_s;
    out += p.more_tags;
    out += QStringLiteral("</Tags><Programs><Program Name=\"MainProgram\" MainRoutineName=\"%1\"><Tags/><Routines>\n")
               .arg(p.uses_main() ? u"Main"_s : u"Lad"_s);
    if (p.uses_main()) {
        QStringList lines = p.st;
        lines.append(u"JSR(Lad,0);"_s);
        if (!p.rungs2.isEmpty())
            lines.append(u"JSR(Lad2,0);"_s);
        out += u"<Routine Name=\"Main\" Type=\"ST\"><STContent>"_s;
        for (qsizetype k = 0; k < lines.size(); ++k)
            out += QStringLiteral("<Line Number=\"%1\"><![CDATA[%2]]></Line>").arg(k).arg(lines[k]);
        out += u"</STContent></Routine>\n"_s;
    }
    out += rll_compare::rll_routine(u"Lad"_s, p.rungs);
    if (!p.rungs2.isEmpty())
        out += rll_compare::rll_routine(u"Lad2"_s, p.rungs2);
    return out + u"</Routines></Program></Programs></Controller></RSLogix5000Content>"_s;
}

// What a rung or a line of Structured Text reads and writes, by the tags
// its operands name (folded).
struct Flow {
    QSet<QString> reads, writes;
};

Flow flow_of(const QString& text, const QHash<QString, QString>& aliases = {})
{
    static const QRegularExpression instruction(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\(([^()]*)\\)"));
    static const QRegularExpression assign(QStringLiteral("^(\\w+)\\s*:=\\s*(\\w+)\\s*;$"));
    Flow f;
    if (const QRegularExpressionMatch m = assign.match(text); m.hasMatch()) {
        f.reads.insert(m.captured(2).toCaseFolded());
        f.writes.insert(m.captured(1).toCaseFolded());
        return f;
    }
    for (auto it = instruction.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString op = m.captured(1);
        QStringList args = m.captured(2).split(u',');
        // Each operand as the tag it names, through its alias.
        for (QString& a : args)
            a = aliases.value(a.trimmed().toCaseFolded(), a.trimmed().toCaseFolded());
        for (const QString& a : args)
            f.reads.insert(a);
        if (op == u"OSR" || op == u"OSF") {
            for (const QString& a : args)
                f.writes.insert(a);
        } else if (op != u"XIC" && op != u"XIO") {
            f.writes.insert(args[0]);
        }
    }
    return f;
}

struct Outcome {
    rll_compare::Run run;
    QStringList warnings;   // each routine's, "Lad: Rung N: ..."
    QStringList kept_tags;  // the tags the imports kept, which are compared
    // The tags whose rows differ that no warning excuses: one naming a rung
    // ("Lad: Rung N: ") that writes the tag, or writes what a rung or a line
    // that writes it reads, and so on.
    QStringList unexcused;
};

Outcome run_program(const Program& p, const Writes& writes, int scans)
{
    std::vector<std::pair<QString, QString>> tags;
    for (const QString& name : p.bools)
        tags.emplace_back(name, u"BOOL"_s);
    // The main routine as the soft PLC's Structured Text.
    QString main;
    if (p.uses_main()) {
        QStringList inputs, outputs;
        for (const QString& line : p.st) {
            const Flow f = flow_of(line);
            for (const QString& name : p.bools) {
                if (f.reads.contains(name.toCaseFolded()))
                    inputs.append(name);
                if (f.writes.contains(name.toCaseFolded()))
                    outputs.append(name);
            }
        }
        if (!inputs.isEmpty())
            main += u"VAR_INPUT\n    "_s + inputs.join(u" : BOOL;\n    "_s) + u" : BOOL;\nEND_VAR\n"_s;
        if (!outputs.isEmpty())
            main += u"VAR_OUTPUT\n    "_s + outputs.join(u" : BOOL;\n    "_s) + u" : BOOL;\nEND_VAR\n"_s;
        if (!p.st.isEmpty())
            main += p.st.join(u'\n') + u'\n';
        main += p.rungs2.isEmpty() ? u"CALL Lad;\n"_s : u"CALL Lad;\nCALL Lad2;\n"_s;
    }
    std::vector<rll_excuse::Line> lines;
    for (const QString& line : p.st) {
        const Flow f = flow_of(line);
        lines.push_back({f.reads, f.writes});
    }
    const QString doc = document(p);
    rll_compare::ImportedRun r = rll_compare::run_imported(
        doc, doc, u"MainProgram"_s, {{u"Lad"_s, p.rungs}, {u"Lad2"_s, p.rungs2, !p.rungs2.isEmpty()}}, tags, main,
        lines, p.aliases, writes, scans);
    Outcome out;
    out.run = std::move(r.run);
    out.warnings = out.run.warnings;
    out.kept_tags = std::move(r.kept_tags);
    out.unexcused = std::move(r.unexcused);
    return out;
}

std::string context(const Outcome& o)
{
    return o.run.report() + "\nkept: " + o.kept_tags.join(u' ').toStdString() + "\n" + o.run.st.toStdString();
}

}  // namespace

TEST(RllImportOneShot, OneShotsNotInTheExportsFormRunAsTheControllerRunsThem)
{
    // Each program with the export's first-run guard ahead, which clears the
    // storage bits, and without it. With the guard each runs in the soft PLC
    // as in the file; without it the rising one-shot's prescan (its storage
    // bit set, so an input already on at the first scan gives no edge) is
    // warned of, naming the one-shot's rung.
    struct Case {
        const char* what;
        QStringList rungs;
        QStringList clears;  // the storage bits the guard clears
        bool kept;           // whether the one-shot's bits stay tags
        QStringList st = {};
        QStringList rungs2 = {};
    };
    const QStringList s1{u"S1"_s};
    const std::vector<Case> cases = {
        {"its output read by XIO",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIO(O1)OTE(B0);"_s, u"XIC(O1)OTE(B1);"_s}, s1, true},
        {"a falling one's output read by XIO",
         {u"XIC(I0)OSF(S1,O1);"_s, u"XIO(O1)OTE(B0);"_s, u"XIC(O1)OTE(B1);"_s}, s1, true},
        {"its input written between it and the read",
         {u"XIC(B2)OSR(S1,O1);"_s, u"XIC(I0)OTE(B2);"_s, u"XIC(O1)OTE(B0);"_s}, s1, true},
        {"its output latched between it and the read",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIC(I1)OTL(O1);"_s, u"XIC(O1)OTE(B0);"_s}, s1, true},
        {"its storage bit read",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s, u"XIC(S1)OTE(B1);"_s}, s1, true},
        {"two with their own storage bits on one output",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s, u"XIC(I1)OSR(S2,O1);"_s, u"XIC(O1)OTE(B1);"_s},
         {u"S1"_s, u"S2"_s}, true},
        {"its output read by Structured Text",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s}, s1, true, {u"B3 := O1;"_s}},
        {"its output read by another ladder",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s}, s1, true, {}, {u"XIC(O1)OTE(B3);"_s}},
        // The export's own form: the edge contact, its bits no tags.
        {"the export's form",
         {u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s, u"XIC(I1)OTE(B1);"_s, u"XIC(O1)OTE(B2);"_s}, s1, false},
    };
    Writes w;
    const double i0[] = {1, 1, 0, 1, 0, 0, 1, 1, 0, 1};
    const double i1[] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0};
    for (std::size_t k = 0; k < 10; ++k)
        w.push_back({{u"I0"_s, i0[k]}, {u"I1"_s, i1[k]}});
    for (const Case& c : cases) {
        for (const bool guarded : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (guarded ? ", guarded" : ", no guard"));
            Program p;
            p.bools = QStringList{u"I0"_s, u"I1"_s, u"B0"_s, u"B1"_s, u"B2"_s, u"B3"_s, u"G1"_s, u"S1"_s, u"S2"_s,
                                  u"O1"_s};
            p.rungs = c.rungs;
            p.st = c.st;
            p.rungs2 = c.rungs2;
            if (guarded)
                p.rungs.prepend(u"[XIO(G1)OTU("_s + c.clears.join(u")OTU("_s) + u"),OTE(G1)];"_s);
            const Outcome o = run_program(p, w, 10);
            EXPECT_EQ(o.unexcused.join(u' ').toStdString(), "") << context(o);
            EXPECT_EQ(o.kept_tags.contains(u"O1"_s), c.kept) << context(o);
            EXPECT_EQ(o.kept_tags.contains(u"S1"_s), c.kept) << context(o);
            if (guarded) {
                EXPECT_TRUE(o.warnings.isEmpty()) << o.warnings.join(u'\n').toStdString();
                EXPECT_EQ(o.run.differing().join(u' ').toStdString(), "") << context(o);
            } else {
                // Each rising one-shot's rung is named with the one-shot.
                for (qsizetype k = 0; k < c.rungs.size(); ++k) {
                    static const QRegularExpression osr(QStringLiteral("OSR\\(\\w+,\\w+\\)"));
                    const QRegularExpressionMatch m = osr.match(c.rungs[k]);
                    if (m.hasMatch()) {
                        EXPECT_EQ(o.warnings.filter(QStringLiteral("Lad: Rung %1: ").arg(k + 1))
                                      .filter(m.captured(0))
                                      .size(),
                                  1)
                            << o.warnings.join(u'\n').toStdString();
                    }
                }
            }
        }
    }
}

namespace {

// Random ladders of the controller's own around its one-shots: OSR and
// OSF rungs of the export's shape on three output bits (now and then a
// second storage bit or the other kind on one output, an input that is
// another one-shot's bit), reads of the outputs by XIC and XIO right after
// and further on, writes between a one-shot and its read (of its input, of
// its output), reads of the storage bits, the export's first-run guard
// ahead or none, and a line of Structured Text or a second ladder that may
// read a one-shot's bit (or run a one-shot of its own, under a guard rung
// on the same guard bit that clears every ladder's storage bits or others).
class OneShotGen {
public:
    explicit OneShotGen(unsigned seed) : rng_(seed) {}

    Program make(Writes& writes)
    {
        Program p;
        p.bools = QStringList{u"I0"_s, u"I1"_s, u"I2"_s, u"I3"_s, u"B0"_s, u"B1"_s, u"B2"_s, u"B3"_s, u"G1"_s,
                              u"S1"_s, u"S2"_s, u"S3"_s, u"S4"_s, u"O1"_s, u"O2"_s, u"O3"_s};
        for (int k = 0; k < 3; ++k)
            ops_.append(pick(2) ? u"OSR"_s : u"OSF"_s);
        QSet<QString> storages;
        for (int r = 3 + pick(6); r > 0; --r) {
            if (pick(5) < 2) {
                const QString rung = one_shot_rung();
                storages.insert(rung.section(u'(', 2).section(u',', 0, 0));
                p.rungs.append(rung);
                // Its read right after, or something between.
                if (pick(3))
                    p.rungs.append(pick(4) ? read_rung(last_output_) : between_rung());
            } else {
                p.rungs.append(pick(3) ? read_rung(output()) : between_rung());
            }
        }
        const auto guard_rung = [](QSet<QString> bits) {
            QStringList clears(bits.begin(), bits.end());
            clears.sort();
            return u"[XIO(G1)OTU("_s + clears.join(u")OTU("_s) + u"),OTE(G1)];"_s;
        };
        if (!storages.isEmpty() && pick(3))
            p.rungs.prepend(guard_rung(storages));
        const int more = pick(6);
        if (more == 0) {
            p.st = QStringList{u"B3 := "_s + (pick(2) ? output() : u"S"_s + QString::number(1 + pick(3))) + u';'};
        } else if (more == 1) {
            p.rungs2 = QStringList{(pick(2) ? u"XIC("_s : u"XIO("_s) + output() + u")OTE(B3);"_s};
        } else if (more == 2) {
            const QString rung = one_shot_rung();
            p.rungs2 = QStringList{rung, read_rung(last_output_).replace(u"OTE(B"_s, u"OTL(B"_s)};
            // Its own guard rung on the same guard bit: the export's (every
            // ladder's storage bits) or one that clears other bits.
            if (pick(2)) {
                QSet<QString> clears{rung.section(u'(', 2).section(u',', 0, 0)};
                if (pick(2))
                    clears.unite(storages);
                p.rungs2.prepend(guard_rung(clears));
            }
        }
        for (int k = 0; k < 10; ++k) {
            std::vector<std::pair<QString, double>> w;
            for (const char16_t* t : {u"I0", u"I1", u"I2", u"I3"})
                if (k == 0 || pick(2) == 0)
                    w.emplace_back(QString::fromUtf16(t), double(pick(2)));
            writes.push_back(w);
        }
        if (pick(3) == 0)
            spell_otherwise(p);
        return p;
    }

private:
    // Some operands of the ladders spelt in another letter case, or as an
    // alias of the bit they name: the controller's names know no letter
    // case, and an alias is the tag it stands for.
    void spell_otherwise(Program& p)
    {
        const std::pair<const char16_t*, QStringList> spellings[] = {
            {u"O1", {u"o1"_s, u"AO1"_s}}, {u"S1", {u"s1"_s, u"AS1"_s}}, {u"I0", {u"i0"_s, u"AI0"_s}},
            {u"O2", {u"o2"_s}},           {u"B0", {u"b0"_s}},           {u"G1", {u"g1"_s}},
        };
        p.more_tags = uR"(<Tag Name="AO1" TagType="Alias" AliasFor="O1"/>
<Tag Name="AS1" TagType="Alias" AliasFor="S1"/>
<Tag Name="AI0" TagType="Alias" AliasFor="I0"/>
)"_s;
        p.aliases = {{u"ao1"_s, u"o1"_s}, {u"as1"_s, u"s1"_s}, {u"ai0"_s, u"i0"_s}};
        for (QStringList* rungs : {&p.rungs, &p.rungs2})
            for (QString& rung : *rungs) {
                if (pick(2))
                    continue;
                for (const auto& [name, others] : spellings)
                    if (pick(2))
                        rung.replace(QRegularExpression(u"\\b"_s + QString::fromUtf16(name) + u"\\b"_s),
                                     others[pick(int(others.size()))]);
            }
    }

    std::mt19937 rng_;
    QStringList ops_;  // each output's usual kind of one-shot
    QString last_output_ = u"O1"_s;

    int pick(int n) { return int(rng_() % unsigned(n)); }
    QString output() { return u"O"_s + QString::number(1 + pick(3)); }
    QString input()
    {
        const int kind = pick(10);
        if (kind == 0)
            return output();
        if (kind == 1)
            return u"S"_s + QString::number(1 + pick(3));
        return (kind < 6 ? u"I"_s : u"B"_s) + QString::number(pick(kind < 6 ? 4 : 3));
    }
    QString one_shot_rung()
    {
        const int k = 1 + pick(3);
        last_output_ = u"O"_s + QString::number(k);
        const QString op = pick(8) ? ops_[k - 1] : ops_[k - 1] == u"OSR" ? u"OSF"_s : u"OSR"_s;
        const QString storage = u"S"_s + QString::number(pick(6) ? k : 4);
        return u"XIC("_s + input() + u')' + op + u'(' + storage + u',' + last_output_ + u");"_s;
    }
    QString contact()
    {
        const QString bit = pick(2) ? output() : input();
        return (pick(3) ? u"XIC("_s : u"XIO("_s) + bit + u')';
    }
    QString coil() { return (pick(3) ? u"OTE(B"_s : pick(2) ? u"OTL(B"_s : u"OTU(B"_s) + QString::number(pick(3)) + u')'; }
    // A rung reading the output bit, maybe in a branch, maybe twice; two
    // coils only where the condition reads no coil's tag (the controller
    // gives both the one condition, which the import warns of otherwise).
    QString read_rung(const QString& out)
    {
        const QString read = (pick(4) ? u"XIC("_s : u"XIO("_s) + out + u')';
        const int shape = pick(4);
        const QString condition = shape == 0 ? u'[' + read + u',' + contact() + u']'
                                : shape == 1 ? read + contact()
                                : shape == 2 ? read + u"XIC("_s + out + u')'
                                             : read;
        return condition + coil() + (shape < 2 || pick(3) ? QString() : coil()) + u';';
    }
    // A rung that writes a one-shot's input, output or storage bit, or reads
    // a storage bit.
    QString between_rung()
    {
        const int kind = pick(4);
        if (kind == 0)
            return contact() + u"OTE(B"_s + QString::number(pick(3)) + u");"_s;
        if (kind == 1)
            return contact() + (pick(2) ? u"OTL("_s : u"OTU("_s) + output() + u");"_s;
        if (kind == 2)
            return u"XIC(S"_s + QString::number(1 + pick(3)) + u')' + coil() + u';';
        return contact() + u"OTE(S"_s + QString::number(1 + pick(3)) + u");"_s;
    }
};

}  // namespace

TEST(RllImportOneShot, RandomLaddersAroundTheControllersOneShotsImportAsTheFileRunsOrAreWarned)
{
    int compared = 0;
    int folded = 0;  // programs where the import took a one-shot for an edge contact
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 500);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        OneShotGen gen(seed);
        Writes writes;
        const Program p = gen.make(writes);
        const Outcome o = run_program(p, writes, 10);
        if (HasFailure() || !o.unexcused.isEmpty()) {
            ADD_FAILURE() << "seed " << seed << ": " << o.unexcused.join(u' ').toStdString() << " differ unwarned\n"
                          << "ST: " << p.st.join(u' ').toStdString() << "\nLad2: " << p.rungs2.join(u' ').toStdString()
                          << "\n" << context(o);
            return;
        }
        if (!o.kept_tags.contains(u"O1"_s) || !o.kept_tags.contains(u"O2"_s) || !o.kept_tags.contains(u"O3"_s))
            ++folded;
        ++compared;
    }
    EXPECT_EQ(compared, int(last_seed - first_seed + 1));
    // Both readings ran: some one-shots proven the export's, most not.
    EXPECT_GT(folded, 0);
    EXPECT_LT(folded, compared);
}

TEST(RllImportOneShot, GuardRungsOfLaddersThatShareTheGuardBit)
{
    // The export writes one guard rung in every ladder, each clearing every
    // ladder's storage bits: the first to run on the first scan clears them
    // all and sets the guard, which stops the others. Where two ladders'
    // guard rungs on one guard bit clear different bits, the second to run
    // clears nothing: its one-shot keeps the prescan's storage bit.
    struct Case {
        const char* what;
        QString guard, guard2;
        // Whether each ladder's import drops its guard rung: only where every
        // other ladder's guard rung on the bit clears what it clears, which
        // then is cleared whichever ladder runs first, and where no ladder
        // without such a guard rung names a bit it clears, which that ladder
        // may have used before the guard rung clears it.
        bool folded, folded2;
        QString shot = u"OSR"_s;  // the first ladder's one-shot
    };
    const std::vector<Case> cases = {
        {"the same bits", u"[XIO(G1)OTU(S1)OTU(S2),OTE(G1)];"_s, u"[XIO(G1)OTU(S1)OTU(S2),OTE(G1)];"_s, true, true},
        {"each its own ladder's", u"[XIO(G1)OTU(S1),OTE(G1)];"_s, u"[XIO(G1)OTU(S2),OTE(G1)];"_s, false, false},
        {"the first more than the second", u"[XIO(G1)OTU(S1)OTU(S2),OTE(G1)];"_s, u"[XIO(G1)OTU(S2),OTE(G1)];"_s,
         false, true},
        // The second ladder's guard rung (or first-scan rung) clears the
        // first ladder's storage bit after that ladder's falling one-shot set
        // it on the first scan.
        {"only in the second, on the first ladder's bit", QString(), u"[XIO(G1)OTU(S1)OTU(S2),OTE(G1)];"_s, false,
         false, u"OSF"_s},
        {"the first-scan rung only in the second, on the first ladder's bit", QString(),
         u"XIC(S:FS)OTU(S1)OTU(S2);"_s, false, false, u"OSF"_s},
    };
    Writes w;
    const double i0[] = {1, 0, 0, 1, 0, 0, 1, 1, 0, 1};
    const double i1[] = {1, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    for (std::size_t k = 0; k < 10; ++k)
        w.push_back({{u"I0"_s, i0[k]}, {u"I1"_s, i1[k]}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        p.bools = QStringList{u"I0"_s, u"I1"_s, u"B0"_s, u"B1"_s, u"B2"_s, u"B3"_s, u"G1"_s, u"S1"_s, u"S2"_s,
                              u"O1"_s, u"O2"_s};
        p.rungs = QStringList{u"XIC(I0)"_s + c.shot + u"(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s};
        if (!c.guard.isEmpty())
            p.rungs.prepend(c.guard);
        p.rungs2 = QStringList{c.guard2, u"XIC(I1)OSR(S2,O2);"_s, u"XIC(O2)OTE(B3);"_s};
        const Outcome o = run_program(p, w, 10);
        EXPECT_EQ(o.unexcused.join(u' ').toStdString(), "") << context(o);
        for (const auto& [ladder, folded] : {std::pair{u"Lad: Rung 1: "_s, c.folded || c.guard.isEmpty()},
                                             {u"Lad2: Rung 1: "_s, c.folded2}})
            EXPECT_EQ(o.warnings.filter(ladder).isEmpty(), folded)
                << ladder.toStdString() << "\n" << o.warnings.join(u'\n').toStdString();
        if (c.folded && c.folded2) {
            EXPECT_TRUE(o.warnings.isEmpty()) << o.warnings.join(u'\n').toStdString();
            EXPECT_EQ(o.run.differing().join(u' ').toStdString(), "") << context(o);
        }
    }
}

TEST(RllImportOneShot, OneShotBitsThatAreMembersOrElementsAreTheControllersOwn)
{
    // A member or an element of a larger tag is never a bit of the
    // export's: another instruction may write it (or the tag whole) and
    // read it otherwise. The one-shot comes back as the rungs the
    // controller runs, and every later read reads the bit it names.
    struct Case {
        QString storage, output;
        QString other;  // a later rung that reads or writes the output bit otherwise
    };
    const std::vector<Case> cases = {
        {u"F.S"_s, u"F.O"_s, u"XIO(F.O)OTE(B1);"_s},
        {u"A[0]"_s, u"A[1]"_s, u"XIC(I1)OTL(A[1]);"_s},
        {u"S1"_s, u"F.O"_s, u"XIO(F.O)OTE(B1);"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        Program p;
        p.bools = QStringList{u"I0"_s, u"I1"_s, u"B0"_s, u"B1"_s, u"G1"_s, u"S1"_s};
        p.rungs = QStringList{u"[XIO(G1)OTU("_s + c.storage + u"),OTE(G1)];"_s,
                              u"XIC(I0)OSR("_s + c.storage + u',' + c.output + u");"_s,
                              u"XIC("_s + c.output + u")OTE(B0);"_s, c.other};
        QTemporaryDir dir;
        const QString path = dir.filePath(u"own.L5X"_s);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(document(p).toUtf8());
        f.close();
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"MainProgram/Lad"_s);
        // Every contact reads a tag, none is an edge block; the one-shot's
        // two rungs set its output and its storage bit.
        QStringList contacts, coils;
        for (const Value& rung : got.routine.as_dict().get(u"rungs").as_list()) {
            for (const Value& item : rung.as_dict().get(u"condition").as_dict().get(u"items").as_list())
                contacts.append(item.as_dict().get(u"type").as_string() + u' '
                                + item.as_dict().get(u"op").as_string() + u' '
                                + item.as_dict().get(u"tag").as_string());
            for (const Value& out : rung.as_dict().get(u"outputs").as_list())
                coils.append(out.as_dict().get(u"op").as_string() + u' ' + out.as_dict().get(u"tag").as_string());
        }
        EXPECT_TRUE(contacts.filter(u"OS"_s).isEmpty()) << contacts.join(u", "_s).toStdString();
        EXPECT_TRUE(contacts.filter(u"fb_bit"_s).isEmpty()) << contacts.join(u", "_s).toStdString();
        EXPECT_TRUE(coils.contains(u"OTE "_s + c.output)) << coils.join(u", "_s).toStdString();
        EXPECT_TRUE(coils.contains(u"OTE "_s + c.storage)) << coils.join(u", "_s).toStdString();
        EXPECT_TRUE(contacts.contains(u"contact XIC "_s + c.output)) << contacts.join(u", "_s).toStdString();
    }
}

TEST(RllImportOneShot, AOneShotOnAnotherLaddersBitsIsTheControllersOwnInEveryLadder)
{
    // The second ladder's one-shot shares its storage and output bits with
    // two of the first ladder's, and takes the edge of the first ladder's
    // other storage bit (a random ladder's shape): the first ladder's import
    // reads them as the controller's own, and so must the second's, or its
    // edge block stands for bits the first ladder's rungs write too.
    const QString guard = u"[XIO(G1)OTU(S1)OTU(S2),OTE(G1)];"_s;
    Program p;
    p.bools = QStringList{u"I0"_s, u"I1"_s, u"B0"_s, u"B1"_s, u"B2"_s, u"B3"_s, u"G1"_s, u"S1"_s, u"S2"_s,
                          u"S3"_s, u"O1"_s, u"O2"_s, u"O3"_s};
    p.rungs = QStringList{guard,
                          u"[XIC(O2),XIC(B0)]OTL(B2);"_s,
                          u"XIC(S3)OSF(S1,O1);"_s,
                          u"XIC(O1)XIC(O1)OTU(B1);"_s,
                          u"XIC(O3)OSF(S2,O2);"_s,
                          u"[XIC(O2),XIC(B0)]OTE(B0);"_s,
                          u"XIC(B1)OTL(O1);"_s,
                          u"XIC(I0)OSF(S2,O2);"_s,
                          u"XIC(O2)OTL(B1)OTU(B0);"_s};
    p.rungs2 = QStringList{guard, u"XIC(S1)OSF(S2,O2);"_s, u"XIC(O2)XIC(O2)OTL(B1);"_s};
    Writes w;
    const double i0[] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0};
    for (std::size_t k = 0; k < 10; ++k)
        w.push_back({{u"I0"_s, i0[k]}});
    const Outcome o = run_program(p, w, 10);
    EXPECT_EQ(o.unexcused.join(u' ').toStdString(), "") << context(o);
    EXPECT_TRUE(o.kept_tags.contains(u"O2"_s)) << o.kept_tags.join(u' ').toStdString();
}

TEST(RllImportOneShot, AFallingOneShotsWarningsNameItsConditionAsTheFileHoldsIt)
{
    // The falling edge comes in as a rung of the condition negated; what
    // its warnings name is the condition's instruction as written (a
    // compare or a contact on a counter another ladder runs), never the
    // negation, which the file does not hold.
    struct Case {
        QString head, named, negated;
    };
    for (const Case& c : {Case{u"LES(C1.ACC,150)"_s, u"LES(C1.ACC,150)"_s, u"GEQ(C1.ACC,150)"_s},
                          Case{u"XIC(C1.DN)"_s, u"XIC(C1.DN)"_s, u"XIO(C1.DN)"_s},
                          Case{u"[GRT(C1.ACC,2),XIC(I1)]"_s, u"GRT(C1.ACC,2)"_s, u"LEQ(C1.ACC,2)"_s}}) {
        SCOPED_TRACE(c.head.toStdString());
        Program p;
        p.bools = QStringList{u"I0"_s, u"I1"_s, u"B1"_s, u"S1"_s, u"O1"_s};
        p.more_tags = u"<Tag Name=\"C1\" TagType=\"Base\" DataType=\"COUNTER\"/>\n"_s;
        p.rungs = QStringList{c.head + u"OSF(S1,O1)OTE(B1);"_s};
        p.rungs2 = QStringList{u"XIC(I0)CTU(C1,150,0);"_s};
        QTemporaryDir dir;
        const logic::studio5000::RllImport got =
            logic::studio5000::import_rll_routine(rll_compare::write_l5x(dir, document(p)), u"MainProgram/Lad"_s);
        const QString all = got.warnings.join(u'\n');
        EXPECT_FALSE(got.warnings.filter(u"Rung 1: "_s).isEmpty()) << all.toStdString();
        EXPECT_FALSE(all.contains(c.negated)) << all.toStdString();
        for (const QString& w : got.warnings)
            EXPECT_TRUE(w.contains(c.named)) << all.toStdString();
    }
}
