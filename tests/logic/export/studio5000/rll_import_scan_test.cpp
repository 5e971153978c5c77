// Ladders in the controller's own rung forms, imported and run in the soft
// PLC beside the file under the controller's rules: the import runs as the
// file does, or a warning names a rung whose outputs (or what is written
// from them) differ. Crafted cases of the export's first-run guard out of
// its place and read elsewhere, and random ladders with guards in any
// place and a counter run twice in a rung.
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <random>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::Writes;

namespace {

// One program of the controller's own: the ladder Lad, and either Lad as
// the main routine or a Structured Text main routine that calls it and
// runs `st` after the call.
struct Native {
    std::vector<std::pair<QString, QString>> tags;  // BOOL and DINT tags
    std::vector<std::pair<QString, int>> counters;  // COUNTER tags and their PRE
    QStringList rungs;
    QStringList st;       // "B1 := Done;" lines after "JSR(Lad,0);"
    QString more_routines;  // routines the model does not run (sequences, diagrams)
    // A BOOL tag: the main routine calls Lad only while it is on (Lad first
    // runs after the first scan when it is off there), by a rung of Main
    // when `rll_main`, else in an IF of the Structured Text main routine.
    QString call_when;
    bool rll_main = false;
};

QString native_doc(const Native& n)
{
    QString out = u"<RSLogix5000Content><Controller><Tags>\n"_s;
    for (const auto& [name, type] : n.tags)
        out += u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\""_s + type + u"\"/>\n"_s;
    out += QStringLiteral("</Tags><Programs><Program Name=\"MainProgram\" MainRoutineName=\"%1\"><Tags>\n")
               .arg(n.st.isEmpty() && n.call_when.isEmpty() ? u"Lad"_s : u"Main"_s);
    for (const auto& [name, pre] : n.counters)
        out += u"<Tag Name=\""_s + name
            + QStringLiteral("\" TagType=\"Base\" DataType=\"COUNTER\"><Data Format=\"Decorated\"><Structure "
                             "DataType=\"COUNTER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"%1\"/>"
                             "</Structure></Data></Tag>\n")
                  .arg(pre);
    out += u"</Tags><Routines>\n"_s;
    if (n.rll_main && !n.call_when.isEmpty()) {
        out += u"<Routine Name=\"Main\" Type=\"RLL\"><RLLContent><Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC("_s
            + n.call_when + u")JSR(Lad,0);]]></Text></Rung></RLLContent></Routine>\n"_s;
    } else if (!n.st.isEmpty() || !n.call_when.isEmpty()) {
        out += u"<Routine Name=\"Main\" Type=\"ST\"><STContent>"_s;
        const QStringList call = n.call_when.isEmpty()
            ? QStringList{u"JSR(Lad,0);"_s}
            : QStringList{u"IF "_s + n.call_when + u" THEN"_s, u"JSR(Lad,0);"_s, u"END_IF;"_s};
        int k = 0;
        for (const QString& line : call)
            out += QStringLiteral("<Line Number=\"%1\"><![CDATA[%2]]></Line>").arg(k++).arg(line);
        for (const QString& line : n.st)
            out += QStringLiteral("<Line Number=\"%1\"><![CDATA[%2]]></Line>").arg(k++).arg(line);
        out += u"</STContent></Routine>\n"_s;
    }
    out += u"<Routine Name=\"Lad\" Type=\"RLL\"><RLLContent>\n"_s;
    int k = 0;
    for (const QString& r : n.rungs)
        out += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>\n").arg(k++).arg(r);
    out += u"</RLLContent></Routine>\n"_s + n.more_routines
        + u"</Routines></Program></Programs></Controller></RSLogix5000Content>"_s;
    return out;
}

// The root of a tag operand, folded; empty for a number.
QString root_of(const QString& operand)
{
    if (operand.isEmpty() || !(operand[0].isLetter() || operand[0] == u'_'))
        return {};
    qsizetype end = 0;
    while (end < operand.size() && operand[end] != u'.' && operand[end] != u'[')
        ++end;
    return operand.left(end).toCaseFolded();
}

// What a rung (or a line of Structured Text) reads and writes, by the
// roots of its operands.
struct Flow {
    QSet<QString> reads, writes;
};

Flow rung_flow(const QString& text)
{
    static const QRegularExpression instruction(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\(([^()]*)\\)"));
    Flow f;
    for (auto it = instruction.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString op = m.captured(1);
        QStringList args = m.captured(2).split(u',');
        for (QString& a : args)
            a = a.trimmed();
        for (const QString& a : args)
            if (const QString r = root_of(a); !r.isEmpty())
                f.reads.insert(r);
        const auto write = [&](qsizetype i) {
            if (i < args.size() && !root_of(args[i]).isEmpty())
                f.writes.insert(root_of(args[i]));
        };
        if (op == u"MOV")
            write(1);
        else if (op == u"OSR" || op == u"OSF") {
            write(0);
            write(1);
        } else if (op != u"XIC" && op != u"XIO" && op != u"EQU" && op != u"NEQ" && op != u"LES" && op != u"LEQ"
                   && op != u"GRT" && op != u"GEQ")
            write(0);
    }
    return f;
}

struct NativeRun {
    rll_compare::Run run;
    logic::studio5000::RllImport got;
    QStringList kept_tags;  // the tags the import kept, which are compared
    // The tags whose rows differ and that no warning excuses: one naming
    // ("Rung N: ") a rung that writes the tag, or writes what a rung or
    // line that writes it reads, and so on.
    QStringList unexcused;
};

NativeRun run_native(const Native& n, const Writes& writes, int scans)
{
    NativeRun out;
    const QString doc = native_doc(n);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"own.L5X"_s);
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc.toUtf8());
    }
    out.got = logic::studio5000::import_rll_routine(path, u"MainProgram/Lad"_s);
    for (const Value& t : out.got.tags)
        out.kept_tags.append(t.as_dict().get(u"name").as_string());
    QSet<QString> names;
    for (const auto& [name, type] : n.tags)
        names.insert(name);
    const List ladders{Dict{{u"name"_s, Value(u"Lad"_s)},
                            {u"rungs"_s, rll_compare::prefixed(out.got.routine.as_dict().get(u"rungs"), names)}}};
    // The main routine's lines as the soft PLC's Structured Text.
    QString main;
    QStringList inputs, outputs;
    std::vector<Flow> st_flows;
    static const QRegularExpression assign(QStringLiteral("^(\\w+)\\s*:=\\s*(\\w+)\\s*;$"));
    for (const QString& line : n.st) {
        const QRegularExpressionMatch m = assign.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        outputs.append(m.captured(1));
        inputs.append(m.captured(2));
        st_flows.push_back({{root_of(m.captured(2))}, {root_of(m.captured(1))}});
    }
    if (!n.call_when.isEmpty())
        inputs.append(n.call_when);
    if (!n.st.isEmpty() || !n.call_when.isEmpty()) {
        inputs.removeDuplicates();
        outputs.removeDuplicates();
        main = u"VAR_INPUT\n"_s;
        for (const QString& i : inputs)
            main += u"    "_s + i + u" : BOOL;\n"_s;
        main += u"END_VAR\nVAR_OUTPUT\n"_s;
        for (const QString& o : outputs)
            main += u"    "_s + o + u" : BOOL;\n"_s;
        main += u"END_VAR\n"_s
            + (n.call_when.isEmpty() ? u"CALL Lad;\n"_s : u"IF "_s + n.call_when + u" THEN\n    CALL Lad;\nEND_IF;\n"_s)
            + n.st.join(u'\n') + u'\n';
    }
    out.run = rll_compare::run_both(n.tags, ladders, writes, scans, 100, true, {}, main);
    EXPECT_TRUE(out.run.load_errors.isEmpty()) << out.run.load_errors.toStdString() << "\n" << out.run.st.toStdString();
    out.run.l5x = doc;
    rll_compare::run_file(out.run, n.tags, writes, scans);
    EXPECT_TRUE(out.run.refused.isEmpty()) << out.run.refused.toStdString();
    out.run.warnings = out.got.warnings;
    // Only the tags the import kept are the routine's; the export's own
    // bits it recognised are not.
    for (auto* rows : {&out.run.soft, &out.run.file})
        for (auto it = rows->begin(); it != rows->end();)
            it = out.kept_tags.contains(it->first) ? std::next(it) : rows->erase(it);

    std::vector<Flow> flows;
    QSet<QString> excused;
    for (qsizetype k = 0; k < n.rungs.size(); ++k) {
        flows.push_back(rung_flow(n.rungs[k]));
        if (!out.got.warnings.filter(QStringLiteral("Rung %1: ").arg(k + 1)).isEmpty())
            excused.unite(flows.back().writes);
    }
    flows.insert(flows.end(), st_flows.begin(), st_flows.end());
    for (bool more = true; more;) {
        more = false;
        for (const Flow& f : flows)
            if (f.reads.intersects(excused) && !excused.contains(f.writes)) {
                excused.unite(f.writes);
                more = true;
            }
    }
    for (const QString& tag : out.run.differing())
        if (!excused.contains(tag.toCaseFolded()))
            out.unexcused.append(tag);
    return out;
}

std::vector<std::pair<QString, QString>> tags_of(std::initializer_list<const char16_t*> bools,
                                                 std::initializer_list<const char16_t*> dints = {})
{
    std::vector<std::pair<QString, QString>> out;
    for (const char16_t* n : bools)
        out.emplace_back(QString::fromUtf16(n), u"BOOL"_s);
    for (const char16_t* n : dints)
        out.emplace_back(QString::fromUtf16(n), u"DINT"_s);
    return out;
}

}  // namespace

TEST(RllImportScan, AFirstRunGuardOutOfItsPlaceOrReadElsewhereIsTheRoutinesOwn)
{
    // The export writes its guard first: after a counter's or a one-shot's
    // rung, or last, the guard clears their bits only after they ran with
    // the prescan's; and its bit read by Structured Text is the user's.
    // Each runs in the soft PLC as in the file, or a warning names a rung
    // behind every difference and the element the guard's rung holds.
    struct Case {
        const char* what;
        QStringList rungs;
        QStringList st;
        QString guard_rung;  // "Rung N: " of the guard, which a warning names
        const char16_t* element;
    };
    const std::vector<Case> cases = {
        {"after its counter",
         {u"XIC(I0)CTU(C1,9,0);"_s, u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"GRT(C1.ACC,0)OTE(B0);"_s},
         {}, u"Rung 2: "_s, u"OTU(C1.CU)"},
        {"after a one-shot",
         {u"XIC(I0)OSR(S1,O1);"_s, u"[XIO(G1)OTU(S1),OTE(G1)];"_s, u"XIC(O1)OTE(B0);"_s},
         {}, u"Rung 2: "_s, u"OTU(S1)"},
        {"last",
         {u"XIC(I0)CTU(C1,9,0);"_s, u"GRT(C1.ACC,0)OTE(B0);"_s, u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s},
         {}, u"Rung 3: "_s, u"OTU(C1.CU)"},
        {"first, its bit read by Structured Text",
         {u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"XIC(I0)CTU(C1,9,0);"_s, u"GRT(C1.ACC,0)OTE(B0);"_s},
         {u"B1 := G1;"_s}, u"Rung 1: "_s, u"OTE(G1)"},
    };
    Native n;
    n.tags = tags_of({u"I0", u"B0", u"B1", u"G1", u"S1", u"O1"});
    n.counters = {{u"C1"_s, 9}};
    const Writes w(4, {{u"I0"_s, 1.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        n.rungs = c.rungs;
        n.st = c.st;
        const NativeRun r = run_native(n, w, 4);
        EXPECT_EQ(r.unexcused.join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        EXPECT_FALSE(r.got.warnings.filter(c.guard_rung).filter(QString::fromUtf16(c.element)).isEmpty())
            << r.got.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(r.kept_tags.contains(u"G1"_s)) << r.kept_tags.join(u' ').toStdString();
    }
}

TEST(RllImportScan, AFirstRunGuardWhoseBitASequenceOrADiagramReadsIsTheRoutinesOwn)
{
    // Names read outside ladder rungs: a sequence's transition condition
    // and step, a function block diagram's input reference.
    const QString transition =
        uR"(<Routine Name="Seq" Type="SFC"><SFCContent><Step ID="0" X="100" Y="100" Operand="Step_000" InitialStep="true"/>
<Transition ID="1" X="100" Y="200" Operand="Tran_000"><Condition><STContent><Line Number="0"><![CDATA[B0 AND )"
        uR"(G1]]></Line></STContent></Condition></Transition></SFCContent></Routine>
)"_s;
    const QString diagram =
        uR"(<Routine Name="Diag" Type="FBD"><FBDContent SheetSize="Letter" SheetOrientation="Landscape"><Sheet Number="1">
<IRef ID="0" X="100" Y="100" Operand="G1" HideDesc="false"/><ORef ID="1" X="300" Y="100" Operand="B1" HideDesc="false"/>
<Wire FromID="0" ToID="1"/></Sheet></FBDContent></Routine>
)"_s;
    const QString step_named =
        uR"(<Routine Name="Seq" Type="SFC"><SFCContent><Step ID="0" X="100" Y="100" Operand="G1" InitialStep="true"/>
</SFCContent></Routine>
)"_s;
    for (const QString& more : {transition, diagram, step_named}) {
        SCOPED_TRACE(more.toStdString());
        Native n;
        n.tags = tags_of({u"I0", u"B0", u"B1", u"G1"});
        n.counters = {{u"C1"_s, 9}};
        n.rungs = QStringList{u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"XIC(I0)CTU(C1,9,0);"_s};
        n.more_routines = more;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"own.L5X"_s);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(native_doc(n).toUtf8());
        f.close();
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"MainProgram/Lad"_s);
        EXPECT_EQ(got.routine.as_dict().get(u"rungs").as_list().size(), 2) << got.routine;
        EXPECT_FALSE(got.warnings.filter(u"Rung 1: "_s).filter(u"OTE(G1)"_s).isEmpty())
            << got.warnings.join(u'\n').toStdString();
        QStringList tags;
        for (const Value& t : got.tags)
            tags.append(t.as_dict().get(u"name").as_string());
        EXPECT_TRUE(tags.contains(u"G1"_s)) << tags.join(u' ').toStdString();
    }
}

TEST(RllImportScan, ACounterRunTwiceInARungAndOutputsAfterOneThatWritesWhatTheRungReads)
{
    // The controller gives every output of a rung its one condition; the
    // soft PLC evaluates the condition again for each output. A counter's
    // copy of its count follows the rung's last output, once.
    struct Case {
        QStringList rungs;  // after the export's guard, which clears C1.CU
        int pre;
        const char16_t* element;  // that a warning names, or none: the same runs
        QString tag = {}, file = {};
    };
    const QString guard = u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s;
    const std::vector<Case> cases = {
        {{u"[EQU(N1,0),XIC(I1)]CTU(C1,5,0)CTU(C1,5,0);"_s, u"MOV(C1.ACC,N1);"_s}, 5, nullptr, u"N1"_s,
         u"1 1 1 1 2 2 2 2"_s},
        {{u"XIC(I1)CTU(C1,5,0)OTE(B1)CTU(C1,5,0);"_s, u"MOV(C1.ACC,N1);"_s}, 5, nullptr, u"N1"_s,
         u"0 1 1 1 2 2 2 2"_s},
        // The condition reads the counter the first output runs.
        {{u"[XIO(C1.DN),XIC(I0)]CTU(C1,1,0)CTU(C1,1,0);"_s, u"MOV(C1.ACC,N0);"_s}, 1, u"CTU(C1,1,0)"},
        {{u"XIO(B0)OTE(B0)OTE(B1);"_s}, 5, u"OTE(B0)"},
        // A second copy of the count is no copy of the export's.
        {{u"XIC(I1)CTU(C1,5,0);"_s, u"MOV(C1.ACC,N0);"_s, u"MOV(C1.ACC,N1);"_s}, 5, u"MOV(C1.ACC,N1)"},
    };
    Writes w;
    const double i0[] = {0, 1, 1, 1, 0, 0, 1, 1};
    const double i1[] = {0, 1, 1, 0, 1, 1, 1, 1};
    for (std::size_t k = 0; k < 8; ++k)
        w.push_back({{u"I0"_s, i0[k]}, {u"I1"_s, i1[k]}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rungs.join(u' ').toStdString());
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"B0", u"B1", u"G1"}, {u"N0", u"N1"});
        n.counters = {{u"C1"_s, c.pre}};
        n.rungs = QStringList{guard} + c.rungs;
        const NativeRun r = run_native(n, w, 8);
        EXPECT_EQ(r.unexcused.join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        if (!c.tag.isEmpty()) {
            EXPECT_EQ(r.run.file.at(c.tag), c.file);
        }
        if (c.element) {
            EXPECT_FALSE(r.got.warnings.filter(u"Rung "_s).filter(QString::fromUtf16(c.element)).isEmpty())
                << r.got.warnings.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(r.got.warnings.isEmpty()) << r.got.warnings.join(u'\n').toStdString();
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        }
    }
}

namespace {

// Random ladders of the controller's own: contacts, compares, coils and
// latches, counters (some run twice in a rung, some copied into a tag the
// rung reads), reads of their members, one-shot rungs read as the export
// writes an edge contact, the export's first-run guard first, anywhere or
// twice, and a Structured Text main routine that may read the guard's bit.
class NativeGen {
public:
    explicit NativeGen(unsigned seed) : rng_(seed) {}

    Native make(Writes& writes)
    {
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"B3", u"G1", u"E1", u"S1", u"E2", u"S2"},
                         {u"N0", u"N1", u"N2"});
        n.counters = {{u"C1"_s, 1 + pick(4)}, {u"C2"_s, 1 + pick(4)}};
        counters_ = n.counters;
        const int count = 3 + pick(5);
        for (int r = 0; r < count; ++r)
            n.rungs.append(rungs());
        // Every counter read is run by a rung.
        for (const auto& [c, pre] : counters_)
            if (read_.contains(c) && !run_.contains(c))
                n.rungs.append(u"XIC(I2)"_s + ctu(c) + u';');
        const int guards = pick(6) == 0 ? 2 : pick(3) ? 1 : 0;
        for (int g = 0; g < guards; ++g)
            n.rungs.insert(pick(2) ? 0 : pick(int(n.rungs.size()) + 1), guard());
        if (pick(3) == 0)
            n.st = QStringList{pick(2) ? u"B3 := G1;"_s : u"B3 := I3;"_s};
        one_shot_inside_a_rung(n);
        first_scan_rung_and_call(n);
        for (int k = 0; k < 10; ++k) {
            std::vector<std::pair<QString, double>> w;
            for (const char16_t* t : {u"I0", u"I1", u"I2", u"I3"})
                if (k == 0 || pick(2) == 0)
                    w.emplace_back(QString::fromUtf16(t), double(pick(2)));
            if (pick(5) == 0)
                w.emplace_back(u"N"_s + QString::number(pick(3)), double(pick(4)));
            writes.push_back(w);
        }
        return n;
    }

private:
    std::mt19937 rng_;
    std::vector<std::pair<QString, int>> counters_;
    QSet<QString> read_, run_;
    int edges_ = 0;

    int pick(int n) { return int(rng_() % unsigned(n)); }
    QString counter() { return counters_[std::size_t(pick(int(counters_.size())))].first; }
    QString ctu(const QString& c)
    {
        run_.insert(c);
        const auto it = std::find_if(counters_.begin(), counters_.end(), [&](const auto& e) { return e.first == c; });
        return QStringLiteral("CTU(%1,%2,0)").arg(c).arg(it->second);
    }
    QString guard()
    {
        // Every bit the prescan set, as the export clears them, or some.
        const bool all = pick(2) == 0;
        QString clears;
        for (const auto& [c, pre] : counters_)
            if (all || pick(3))
                clears += u"OTU("_s + c + u".CU)"_s;
        for (int e = 1; e <= edges_; ++e)
            if (all || pick(3))
                clears += QStringLiteral("OTU(S%1)").arg(e);
        if (clears.isEmpty())
            clears = u"OTU(C1.CU)"_s;
        return u"[XIO(G1)"_s + clears + u",OTE(G1)];"_s;
    }
    // At times a rung with an ONS, OSR or OSF inside it, on the condition
    // before it (which may read what the rung writes), and a rung that
    // reads its output bit.
    void one_shot_inside_a_rung(Native& n)
    {
        if (pick(3))
            return;
        n.tags.emplace_back(u"S3"_s, u"BOOL"_s);
        n.tags.emplace_back(u"O3"_s, u"BOOL"_s);
        const int kind = pick(3);
        const QString shot = kind == 0 ? u"ONS(S3)"_s : kind == 1 ? u"OSR(S3,O3)"_s : u"OSF(S3,O3)"_s;
        // OSF on one contact, or on more, which the import does not read by
        // its meaning.
        const QString before = kind == 2 && pick(2) ? item(1) : condition();
        const QString after = pick(2) ? item(1) : QString();
        const QString rung = before + shot + after + coil() + (pick(3) ? QString() : coil()) + u';';
        n.rungs.insert(pick(int(n.rungs.size()) + 1), rung);
        if (kind != 0 && pick(2))
            n.rungs.insert(pick(int(n.rungs.size()) + 1), u"XIC(O3)"_s + coil() + u';');
        mid_rung_storage_ = true;
    }
    bool mid_rung_storage_ = false;  // S3 is a one-shot's storage bit, which a first-run rung may clear
    // At times a first rung of the first-run form on S:FS, clearing what
    // the prescan set (all of it, or some), and at times a main routine that
    // calls Lad only while I3 is on: Lad then first runs after the first
    // scan when I3 is off there.
    void first_scan_rung_and_call(Native& n)
    {
        if (pick(3) == 0) {
            const bool all = pick(2) == 0;
            QString clears;
            for (const auto& [c, pre] : counters_)
                if (all || pick(3))
                    clears += u"OTU("_s + c + u".CU)"_s;
            for (int e = 1; e <= edges_; ++e)
                if (all || pick(3))
                    clears += QStringLiteral("OTU(S%1)").arg(e);
            if (mid_rung_storage_ && (all || pick(3)))
                clears += u"OTU(S3)"_s;
            if (clears.isEmpty())
                clears = u"OTU(C2.CU)"_s;
            n.rungs.insert(0, u"XIC(S:FS)"_s + clears + u';');
        }
        if (pick(2) == 0) {
            n.call_when = u"I3"_s;
            n.rll_main = n.st.isEmpty() && pick(2) == 0;
        }
    }
    QString item(int depth)
    {
        const int kind = pick(depth > 0 ? 5 : 6);
        if (kind <= 1) {
            static const char16_t* bits[] = {u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"B3", u"G1"};
            return (kind ? u"XIO("_s : u"XIC("_s) + QString::fromUtf16(bits[pick(pick(8) ? 8 : 9)]) + u')';
        }
        if (kind == 2) {
            static const char16_t* ops[] = {u"EQU", u"GRT", u"LES"};
            return QString::fromUtf16(ops[pick(3)]) + QStringLiteral("(N%1,%2)").arg(pick(3)).arg(pick(3));
        }
        if (kind == 3 || kind == 4) {
            const QString c = counter();
            read_.insert(c);
            if (kind == 3)
                return (pick(2) ? u"XIC("_s : u"XIO("_s) + c + u".DN)"_s;
            return QStringLiteral("GRT(%1.ACC,%2)").arg(c).arg(pick(3));
        }
        return u'[' + item(depth + 1) + u',' + item(depth + 1) + u']';
    }
    QString condition()
    {
        QString out;
        for (int k = 1 + pick(2); k > 0; --k)
            out += item(0);
        return out;
    }
    QString coil() { return (pick(3) ? u"OTE(B"_s : pick(2) ? u"OTL(B"_s : u"OTU(B"_s) + QString::number(pick(3)) + u')'; }
    // One rung, or a counter's rung and its copy, or a one-shot's rung and
    // the rung that reads its output bit, as the export writes an edge
    // contact.
    QStringList rungs()
    {
        const int kind = pick(7);
        if (kind == 6 && edges_ < 2) {
            const int e = ++edges_;
            return {QStringLiteral("XIC(I%1)%2(S%3,E%3);").arg(pick(4)).arg(pick(3) ? u"OSR"_s : u"OSF"_s).arg(e),
                    QStringLiteral("XIC(E%1)").arg(e) + (pick(2) ? item(0) : QString()) + coil() + u';'};
        }
        if (kind <= 2 || kind == 6) {
            QString outs;
            for (int k = 1 + pick(2); k > 0; --k)
                outs += coil();
            return {condition() + outs + u';'};
        }
        const QString c = counter();
        QStringList out;
        if (kind == 3) {
            // Counted twice, the copy into a tag the condition reads.
            const QString acc = u"N"_s + QString::number(pick(3));
            out.append(u"[EQU("_s + acc + u",0),XIC(I"_s + QString::number(pick(4)) + u")]"_s + ctu(c)
                       + (pick(2) ? coil() : QString()) + ctu(c) + u';');
            out.append(u"MOV("_s + c + u".ACC,"_s + acc + u");"_s);
            return out;
        }
        out.append(condition() + ctu(c) + (kind == 4 ? ctu(c) : QString()) + u';');
        for (int k = pick(3) ? 1 : 2; k > 0 && pick(2); --k)
            out.append(u"MOV("_s + c + u".ACC,N"_s + QString::number(pick(3)) + u");"_s);
        return out;
    }
};

std::pair<unsigned, unsigned> seed_range(unsigned first, unsigned last)
{
    const QStringList parts = qEnvironmentVariable("RLL_SCAN_SEEDS").split(u'-');
    bool ok_a = false;
    bool ok_b = false;
    const unsigned a = parts.size() == 2 ? parts[0].toUInt(&ok_a) : 0;
    const unsigned b = parts.size() == 2 ? parts[1].toUInt(&ok_b) : 0;
    return ok_a && ok_b && a <= b ? std::pair{a, b} : std::pair{first, last};
}

}  // namespace

TEST(RllImportScan, RandomLaddersOfTheControllersOwnImportAsTheFileRunsOrAreWarned)
{
    int compared = 0;
    const auto [first_seed, last_seed] = seed_range(1, 300);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        NativeGen gen(seed);
        Writes writes;
        const Native n = gen.make(writes);
        const NativeRun r = run_native(n, writes, 10);
        if (HasFailure() || !r.unexcused.isEmpty()) {
            ADD_FAILURE() << "seed " << seed << ": " << r.unexcused.join(u' ').toStdString() << " differ unwarned\n"
                          << r.run.report() << "\nST: " << n.st.join(u' ').toStdString() << "\n"
                          << r.run.st.toStdString();
            return;
        }
        ++compared;
    }
    EXPECT_EQ(compared, int(last_seed - first_seed + 1));
}
