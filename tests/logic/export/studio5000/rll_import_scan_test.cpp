// Ladders in the controller's own rung forms, imported and run in the soft
// PLC beside the file under the controller's rules: the import runs as the
// file does, or a warning names a rung whose outputs (or what is written
// from them) differ. Crafted cases of the export's first-run guard out of
// its place and read elsewhere, and random ladders with guards in any
// place and a counter run twice in a rung.
#include "rll_excuses.h"
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <random>
#include <string_view>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::Writes;

namespace {

// One program of the controller's own: the ladder Lad (and the ladder
// Lad2, called after it), and either Lad as the main routine or a
// Structured Text main routine that calls them and runs `st` after the
// calls.
struct Native {
    std::vector<std::pair<QString, QString>> tags;  // BOOL and DINT tags
    std::vector<std::pair<QString, int>> counters;  // COUNTER tags and their PRE
    QStringList rungs;
    QStringList st;       // "B1 := Done;" lines after "JSR(Lad,0);"
    QString more_routines;  // routines the model does not run (sequences, diagrams)
    QStringList rungs2;     // Lad2's rungs, or none
    bool lad_alone = false;  // only Lad is imported (the file runs Lad2 all the same)
    // The controller's other tags as the file writes them (aliases, arrays,
    // tags of `data_types`), and its DataType elements.
    QString more_tags, data_types;
    // Rows compared that are no tags of their own: members ("M0.Start").
    std::vector<std::pair<QString, QString>> rows;
    // Alias (folded) -> what it stands for (folded: a tag, a member or an
    // element), by which what a rung reads and writes is told.
    QHash<QString, QString> aliases;
    // A BOOL tag: the main routine calls Lad only while it is on (Lad first
    // runs after the first scan when it is off there), by a rung of Main
    // when `rll_main`, else in an IF of the Structured Text main routine.
    QString call_when;
    bool rll_main = false;
    // A data type that contains itself, which the controller (and its
    // model here) refuses: its name, or empty, and the DataType elements
    // and the tag of it that the file imported beside this one adds.
    QString self_containing, self_containing_types, self_containing_tag;
    // The file imported declares none of the COUNTER and TIMER tags (the
    // controller's model reads them all the same).
    bool blocks_undeclared = false;
    // The program's own tags beside its counters (name, type), and the
    // controller's Add-On Instruction definitions, which nothing calls.
    std::vector<std::pair<QString, QString>> program_tags;
    QString aois;
    bool uses_main() const { return !st.isEmpty() || !rungs2.isEmpty() || !call_when.isEmpty(); }
};

QString native_doc(const Native& n)
{
    QString out = u"<RSLogix5000Content><Controller><DataTypes>"_s + n.data_types + u"</DataTypes>"_s;
    if (!n.aois.isEmpty())
        out += u"<AddOnInstructionDefinitions>"_s + n.aois + u"</AddOnInstructionDefinitions>"_s;
    out += u"<Tags>\n"_s;
    for (const auto& [name, type] : n.tags)
        out += u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\""_s + type + u"\"/>\n"_s;
    out += n.more_tags;
    out += QStringLiteral("</Tags><Programs><Program Name=\"MainProgram\" MainRoutineName=\"%1\"><Tags>\n")
               .arg(n.uses_main() ? u"Main"_s : u"Lad"_s);
    for (const auto& [name, pre] : n.counters)
        out += u"<Tag Name=\""_s + name
            + QStringLiteral("\" TagType=\"Base\" DataType=\"COUNTER\"><Data Format=\"Decorated\"><Structure "
                             "DataType=\"COUNTER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"%1\"/>"
                             "</Structure></Data></Tag>\n")
                  .arg(pre);
    for (const auto& [name, type] : n.program_tags)
        out += u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\""_s + type + u"\"/>\n"_s;
    out += u"</Tags><Routines>\n"_s;
    if (n.rll_main && !n.call_when.isEmpty()) {
        out += u"<Routine Name=\"Main\" Type=\"RLL\"><RLLContent><Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC("_s
            + n.call_when + u")JSR(Lad,0);]]></Text></Rung>"_s;
        if (!n.rungs2.isEmpty())
            out += u"<Rung Number=\"1\" Type=\"N\"><Text><![CDATA[JSR(Lad2,0);]]></Text></Rung>"_s;
        out += u"</RLLContent></Routine>\n"_s;
    } else if (n.uses_main()) {
        out += u"<Routine Name=\"Main\" Type=\"ST\"><STContent>"_s;
        QStringList lines = n.call_when.isEmpty()
            ? QStringList{u"JSR(Lad,0);"_s}
            : QStringList{u"IF "_s + n.call_when + u" THEN"_s, u"JSR(Lad,0);"_s, u"END_IF;"_s};
        if (!n.rungs2.isEmpty())
            lines.append(u"JSR(Lad2,0);"_s);
        lines += n.st;
        for (qsizetype k = 0; k < lines.size(); ++k)
            out += QStringLiteral("<Line Number=\"%1\"><![CDATA[%2]]></Line>").arg(k).arg(lines[k]);
        out += u"</STContent></Routine>\n"_s;
    }
    for (const auto& [name, rungs] : {std::pair{u"Lad"_s, n.rungs}, std::pair{u"Lad2"_s, n.rungs2}}) {
        if (name == u"Lad2" && rungs.isEmpty())
            continue;
        out += u"<Routine Name=\""_s + name + u"\" Type=\"RLL\"><RLLContent>\n"_s;
        int k = 0;
        for (const QString& r : rungs)
            out += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>\n")
                       .arg(k++)
                       .arg(r);
        out += u"</RLLContent></Routine>\n"_s;
    }
    out += n.more_routines + u"</Routines></Program></Programs></Controller></RSLogix5000Content>"_s;
    return out;
}

// The file the import reads: the program's, without its COUNTER and TIMER
// tags where it declares none.
QString imported_doc(const Native& n)
{
    if (!n.blocks_undeclared)
        return native_doc(n);
    Native undeclared = n;
    undeclared.counters.clear();
    QStringList lines = n.more_tags.split(u'\n');
    lines.removeIf([](const QString& line) { return line.contains(u"DataType=\"TIMER\""_s); });
    undeclared.more_tags = lines.join(u'\n');
    return native_doc(undeclared);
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

struct NativeRun {
    rll_compare::Run run;
    logic::studio5000::RllImport got, got2;  // Lad's import, and Lad2's
    QStringList kept_tags;  // the tags the import kept, which are compared
    // The tags whose rows differ and that no warning excuses: one naming
    // ("Rung N: ") a rung that writes the tag, or writes what a rung or
    // line that writes it reads, and so on.
    QStringList unexcused;
};

NativeRun run_native(const Native& n, const Writes& writes, int scans)
{
    std::vector<std::pair<QString, QString>> rows = n.tags;
    rows.insert(rows.end(), n.rows.begin(), n.rows.end());
    rows.insert(rows.end(), n.program_tags.begin(), n.program_tags.end());
    // The main routine's lines as the soft PLC's Structured Text.
    QString main;
    QStringList inputs, outputs;
    std::vector<rll_excuse::Line> st_flows;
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
    if (n.uses_main()) {
        inputs.removeDuplicates();
        outputs.removeDuplicates();
        if (!inputs.isEmpty())
            main += u"VAR_INPUT\n    "_s + inputs.join(u" : BOOL;\n    "_s) + u" : BOOL;\nEND_VAR\n"_s;
        if (!outputs.isEmpty())
            main += u"VAR_OUTPUT\n    "_s + outputs.join(u" : BOOL;\n    "_s) + u" : BOOL;\nEND_VAR\n"_s;
        main += n.call_when.isEmpty() ? u"CALL Lad;\n"_s : u"IF "_s + n.call_when + u" THEN\n    CALL Lad;\nEND_IF;\n"_s;
        if (!n.rungs2.isEmpty() && !n.lad_alone)
            main += u"CALL Lad2;\n"_s;
        main += n.st.join(u'\n') + u'\n';
    }
    // Each ladder imported; the tags every import kept are compared.
    rll_compare::ImportedRun r = rll_compare::run_imported(
        imported_doc(n), native_doc(n), u"MainProgram"_s,
        {{u"Lad"_s, n.rungs}, {u"Lad2"_s, n.rungs2, !n.rungs2.isEmpty() && !n.lad_alone}}, rows, main, st_flows,
        n.aliases, writes, scans);
    NativeRun out;
    out.run = std::move(r.run);
    out.got = r.got[0];
    if (r.got.size() > 1)
        out.got2 = r.got[1];
    out.kept_tags = std::move(r.kept_tags);
    out.unexcused = std::move(r.unexcused);
    out.run.warnings = out.got.warnings;
    for (const QString& w : out.got2.warnings)
        out.run.warnings.append(u"Lad2: "_s + w);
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

// The operands of the cases below: arrays, a user-defined type's tags (one
// an array) and aliases of a tag, a one-shot's output, a bit, a member and
// an element.
Native operand_program()
{
    Native n;
    n.tags = tags_of({u"I0", u"I1", u"B0", u"B1", u"B2", u"B3", u"G1", u"S1", u"O1", u"Lamp"}, {u"Word", u"Idx"});
    n.data_types = uR"(<DataType Name="Motor" Family="NoFamily" Class="User"><Members>
<Member Name="Start" DataType="BOOL" Dimension="0" Hidden="false"/>
<Member Name="Speed" DataType="DINT" Dimension="0" Hidden="false"/></Members></DataType>
)"_s;
    n.more_tags = uR"(<Tag Name="Arr" TagType="Base" DataType="DINT" Dimensions="4"/>
<Tag Name="Bits" TagType="Base" DataType="BOOL" Dimensions="32"/>
<Tag Name="M0" TagType="Base" DataType="Motor"/>
<Tag Name="Ms" TagType="Base" DataType="Motor" Dimensions="2"/>
<Tag Name="AI0" TagType="Alias" AliasFor="I0"/>
<Tag Name="AO1" TagType="Alias" AliasFor="O1"/>
<Tag Name="AW" TagType="Alias" AliasFor="Word.5"/>
<Tag Name="AM" TagType="Alias" AliasFor="M0.Start"/>
<Tag Name="AE" TagType="Alias" AliasFor="Arr[1]"/>
)"_s;
    n.rows = {{u"M0.Start"_s, u"BOOL"_s}, {u"M0.Speed"_s, u"DINT"_s}, {u"Ms[1].Start"_s, u"BOOL"_s},
              {u"Bits[1]"_s, u"BOOL"_s},   {u"Arr[1]"_s, u"DINT"_s}};
    n.aliases = {{u"ai0"_s, u"i0"_s},     {u"ao1"_s, u"o1"_s},       {u"aw"_s, u"word.5"_s},
                 {u"am"_s, u"m0.start"_s}, {u"ae"_s, u"arr[1]"_s}};
    return n;
}

Writes operand_writes()
{
    Writes w;
    const double i0[] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0};
    const double i1[] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
    for (std::size_t k = 0; k < 10; ++k) {
        w.push_back({{u"I0"_s, i0[k]}, {u"I1"_s, i1[k]}});
        if (k == 3)
            w.back().emplace_back(u"Idx"_s, 1.0);
        if (k == 5)
            w.back().emplace_back(u"Word"_s, 3.0);
        if (k == 2 || k == 6)
            w.back().emplace_back(u"Arr[1]"_s, double(int(k) - 4));
    }
    return w;
}

// A case of operands: the rungs run as in the file with no warning, or a
// warning naming the rung names the element, and every difference is
// excused by a warning of a rung upstream.
struct OperandCase {
    const char* what;
    QStringList rungs;
    const char16_t* element = nullptr;  // that a warning names, or none: the same runs
    QString rung = {};                  // "Rung N: " of that warning
    std::vector<std::pair<QString, int>> counters = {};
};

void run_operand_cases(const std::vector<OperandCase>& cases)
{
    for (const OperandCase& c : cases) {
        SCOPED_TRACE(c.what);
        Native n = operand_program();
        n.rungs = c.rungs;
        n.counters = c.counters;
        const NativeRun r = run_native(n, operand_writes(), 10);
        EXPECT_EQ(r.unexcused.join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        if (c.element) {
            EXPECT_FALSE(r.got.warnings.filter(c.rung).filter(QString::fromUtf16(c.element)).isEmpty())
                << r.got.warnings.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(r.got.warnings.isEmpty()) << r.got.warnings.join(u'\n').toStdString();
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        }
    }
}

}  // namespace

TEST(RllImportScan, AliasesAndBitElementAndMemberOperandsReadWhatTheyStandForOrAreWarned)
{
    const QString guard = u"[XIO(G1)OTU(S1),OTE(G1)];"_s;
    run_operand_cases({
        {"an alias of an input", {u"XIC(AI0)OTE(B0);"_s}},
        {"an alias of a one-shot's output read by XIO",
         {guard, u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s, u"XIO(AO1)OTE(B1);"_s}},
        {"an alias of a member written", {u"XIC(I0)OTE(AM);"_s, u"XIC(M0.Start)OTE(B1);"_s}},
        {"an alias of a member read", {u"XIC(I1)OTE(M0.Start);"_s, u"XIC(AM)OTE(B1);"_s}},
        {"a bit of a DINT", {u"XIC(I0)OTE(Word.5);"_s, u"EQU(Word,32)OTE(Lamp);"_s}, u"'Word.5'", u"Rung 1: "_s},
        {"an alias of a bit", {u"XIC(I0)OTE(AW);"_s, u"EQU(Word,32)OTE(Lamp);"_s}, u"'AW'", u"Rung 1: "_s},
        {"an element by a tag's value written",
         {u"XIC(I0)OTE(Bits[Idx]);"_s, u"XIC(Bits[1])OTE(B0);"_s}, u"'Bits[Idx]'", u"Rung 1: "_s},
        {"an element by a tag's value compared", {u"GRT(Arr[Idx],0)OTE(B0);"_s}, u"'Arr[Idx]'", u"Rung 1: "_s},
        {"an element by a number", {u"XIC(I0)OTE(Bits[1]);"_s, u"XIC(Bits[1])OTE(B0);"_s, u"GRT(Arr[1],0)OTE(B1);"_s}},
        {"an alias of an element", {u"GRT(AE,0)OTE(B0);"_s}},
        {"a member of an element of a UDT array", {u"XIC(I0)OTE(Ms[1].Start);"_s, u"XIC(Ms[1].Start)OTE(B1);"_s}},
    });

    // An Add-On Instruction's output read in another routine, a member of
    // an element of an array of timers, and a member of a module's type
    // that the file lists (which the tag list does not expand): no tags or
    // blocks of the import.
    Native n = operand_program();
    n.data_types += u"<DataType Name=\"ModuleType\" Class=\"IO\"><Members><Member Name=\"Data\" "_s
                    u"DataType=\"BOOL\"/></Members></DataType>"_s;
    n.more_tags += u"<Tag Name=\"L1\" TagType=\"Base\" DataType=\"Valve_AOI\"/>\n"_s
        u"<Tag Name=\"Ts\" TagType=\"Base\" DataType=\"TIMER\" Dimensions=\"2\"/>\n"_s
        u"<Tag Name=\"Io\" TagType=\"Base\" DataType=\"ModuleType\"/>\n"_s;
    n.rungs = QStringList{u"XIC(L1.Q)OTE(B0);"_s, u"XIC(Ts[1].DN)OTE(B1);"_s, u"XIC(Io.Data)OTE(B0);"_s};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"aoi.L5X"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(native_doc(n).toUtf8());
    f.close();
    const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"MainProgram/Lad"_s);
    EXPECT_FALSE(got.warnings.filter(u"Rung 1: "_s).filter(u"'L1.Q'"_s).isEmpty()) << got.warnings.join(u'\n').toStdString();
    // A timer that is an element of an array runs as no block.
    EXPECT_FALSE(got.warnings.filter(u"Rung 2: "_s).filter(u"'Ts[1].DN'"_s).isEmpty())
        << got.warnings.join(u'\n').toStdString();
    EXPECT_FALSE(got.warnings.filter(u"Rung 3: 'Io.Data' is a member of 'Io', a ModuleType, whose members the "_s
                                     u"imported tags do not hold"_s)
                     .isEmpty())
        << got.warnings.join(u'\n').toStdString();
    // The arrays come in as a tag per element; the aliases as no tags.
    QStringList tags;
    for (const Value& t : got.tags)
        tags.append(t.as_dict().get(u"name").as_string());
    for (const QString& t : {u"Arr[0]"_s, u"Arr[3]"_s, u"Bits[31]"_s, u"Ms[1].Start"_s, u"M0.Speed"_s})
        EXPECT_TRUE(tags.contains(t)) << t.toStdString() << ": " << tags.join(u' ').toStdString();
    for (const QString& t : {u"Arr"_s, u"Ms.Start"_s, u"AI0"_s, u"AW"_s})
        EXPECT_FALSE(tags.contains(t)) << t.toStdString() << ": " << tags.join(u' ').toStdString();
}

TEST(RllImportScan, OperandsInAnotherLetterCaseNameTheDeclaredTag)
{
    run_operand_cases({
        {"a contact", {u"XIC(i0)OTE(B0);"_s}},
        {"a negated contact", {u"XIO(i1)OTE(B1);"_s}},
        {"a coil read after it", {u"XIC(I0)OTE(b0);"_s, u"XIC(B0)OTE(B2);"_s}},
        {"a compare", {u"GRT(word,1)OTE(B1);"_s}},
        {"a member", {u"XIC(I0)OTE(m0.start);"_s, u"XIC(M0.START)OTE(B1);"_s}},
        {"a one-shot's output read by XIO",
         {u"[XIO(G1)OTU(S1),OTE(G1)];"_s, u"XIC(I0)OSR(S1,O1);"_s, u"XIC(O1)OTE(B0);"_s, u"XIO(o1)OTE(B1);"_s}},
        {"a one-shot's output read by XIC as the export writes it",
         {u"[XIO(G1)OTU(S1),OTE(G1)];"_s, u"XIC(I0)OSR(S1,O1);"_s, u"XIC(o1)OTE(B0);"_s, u"XIC(I1)OTE(B1);"_s}},
        {"the one-shot and its guard",
         {u"[XIO(g1)OTU(s1),OTE(G1)];"_s, u"XIC(i0)OSR(S1,o1);"_s, u"XIC(O1)OTE(B0);"_s}},
        {"a counter and its guard",
         {u"[XIO(G1)OTU(c1.cu),OTE(g1)];"_s, u"XIC(i0)CTU(c1,9,0);"_s, u"GRT(C1.acc,1)OTE(B2);"_s},
         nullptr, {}, {{u"C1"_s, 9}}},
    });
}

TEST(RllImportScan, AnotherLaddersCounterReadInACompareIsTheInstanceThatRunsIt)
{
    // Lad runs C1; Lad2, called after it, reads its count and done bit:
    // every compare and both contacts read Lad's block as the controller
    // reads the counter. Each read is warned of, naming the ladder that
    // runs the block (imported without it, Lad2 reads a block nothing
    // runs), and of nothing else.
    const QStringList cases = {u"GRT(C1.ACC,0)OTE(B3);"_s, u"GEQ(C1.ACC,1)OTE(B3);"_s, u"LES(0,C1.ACC)OTE(B3);"_s,
                               u"NEQ(C1.ACC,0)OTE(B3);"_s, u"XIC(C1.DN)OTE(B3);"_s,    u"GRT(c1.acc,0)OTE(B3);"_s,
                               u"GRT(C1.ACC,2)OTE(B3);"_s, u"EQU(C1.ACC,0)OTE(B3);"_s, u"XIO(C1.DN)OTE(B3);"_s};
    Writes w;
    for (int k = 0; k < 10; ++k)
        w.push_back({{u"I0"_s, double(k % 2)}});
    for (const QString& rung2 : cases) {
        SCOPED_TRACE(rung2.toStdString());
        Native n;
        n.tags = tags_of({u"I0", u"B3", u"G1"});
        n.counters = {{u"C1"_s, 3}};
        n.rungs = QStringList{u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"XIC(I0)CTU(C1,3,0);"_s};
        n.rungs2 = QStringList{rung2};
        const NativeRun r = run_native(n, w, 10);
        EXPECT_EQ(r.unexcused.join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        EXPECT_EQ(r.got2.warnings.size(), 1) << r.got2.warnings.join(u'\n').toStdString();
        EXPECT_EQ(r.got2.warnings.filter(u"Rung 1: "_s + rung2.left(rung2.indexOf(u')') + 1), Qt::CaseInsensitive)
                      .filter(u"ladder 'MainProgram/Lad'"_s)
                      .size(),
                  1)
            << r.got2.warnings.join(u'\n').toStdString();
        ASSERT_TRUE(r.run.soft.count(u"B3"_s)) << r.run.report();
        EXPECT_EQ(r.run.soft.at(u"B3"_s), r.run.file.at(u"B3"_s)) << r.run.report() << r.run.st.toStdString();
    }
}

namespace {

// A TIMER tag of the controller's, with its preset.
QString timer_tag(const QString& name, int pre_ms)
{
    return QStringLiteral("<Tag Name=\"%1\" TagType=\"Base\" DataType=\"TIMER\"><Data Format=\"Decorated\"><Structure "
                          "DataType=\"TIMER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"%2\"/>"
                          "</Structure></Data></Tag>\n")
        .arg(name)
        .arg(pre_ms);
}

// The run loads, runs every scan without a fault and differs nowhere that
// no warning naming a rung excuses.
void expect_runs_as_the_file(const NativeRun& r)
{
    EXPECT_EQ(r.run.load_errors.toStdString(), "") << r.run.st.toStdString();
    EXPECT_EQ(r.run.scan_faults.join(u'\n').toStdString(), "") << r.run.st.toStdString();
    EXPECT_EQ(r.unexcused.join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
}

// The warnings of `got` that are no warning of a read of another ladder's
// block.
QStringList own_warnings(const logic::studio5000::RllImport& got)
{
    QStringList out;
    for (const QString& w : got.warnings)
        if (!w.contains(u"' runs, not this one: imported as a read of that ladder's block"_s))
            out.append(w);
    return out;
}

}  // namespace

TEST(RllImportScan, TypesAndAliasTargetsInAnotherLetterCaseNameTheDeclaredOnes)
{
    // A tag of type `myudt` and a member of type `pair` where the file
    // defines `MyUdt` and `Pair`, an alias whose target is spelt otherwise
    // than declared: the controller's names know no letter case, so each
    // is the type or tag declared, its members tags of the import that the
    // rungs read and write as the controller does. Of two members whose
    // names differ only in letter case, the first is the type's.
    struct Case {
        const char* what;
        QString tag_type, member_type, alias_for;
    };
    const std::vector<Case> cases = {
        {"as declared", u"MyUdt"_s, u"Pair"_s, u"M1.Inner.Run"_s},
        {"the tag's type", u"myudt"_s, u"Pair"_s, u"M1.Inner.Run"_s},
        {"the member's type", u"MyUdt"_s, u"PAIR"_s, u"M1.Inner.Run"_s},
        {"both, and the alias's target", u"MYUDT"_s, u"pair"_s, u"m1.INNER.run"_s},
    };
    Writes w;
    for (int k = 0; k < 8; ++k)
        w.push_back({{u"I0"_s, double(k % 3 != 0)}, {u"I1"_s, double(k >= 4)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"B0", u"B1"});
        n.data_types = uR"(<DataType Name="Pair" Family="NoFamily" Class="User"><Members><Member Name="Run" DataType="BOOL" Dimension="0" Hidden="false"/><Member Name="Done" DataType="BOOL" Dimension="0" Hidden="false"/></Members></DataType>
<DataType Name="MyUdt" Family="NoFamily" Class="User"><Members><Member Name="Start" DataType="BOOL" Dimension="0" Hidden="false"/><Member Name="START" DataType="DINT" Dimension="0" Hidden="false"/><Member Name="Inner" DataType=")"_s
            + c.member_type + uR"(" Dimension="0" Hidden="false"/></Members></DataType>
)"_s;
        n.more_tags = u"<Tag Name=\"M1\" TagType=\"Base\" DataType=\""_s + c.tag_type + u"\"/>\n"_s
            + u"<Tag Name=\"AR\" TagType=\"Alias\" AliasFor=\""_s + c.alias_for + u"\"/>\n"_s;
        n.aliases.insert(u"ar"_s, u"m1.inner.run"_s);
        n.rows = {{u"M1.Start"_s, u"BOOL"_s}, {u"M1.Inner.Run"_s, u"BOOL"_s}, {u"M1.Inner.Done"_s, u"BOOL"_s}};
        n.rungs = QStringList{u"XIC(I0)OTE(M1.Start);"_s, u"XIC(m1.start)XIO(B1)OTE(m1.inner.RUN);"_s,
                              u"XIC(AR)XIO(I1)OTE(M1.Inner.Done);"_s, u"XIC(M1.INNER.DONE)OTE(B0);"_s,
                              u"XIC(m1.Inner.run)OTE(B1);"_s};
        const NativeRun r = run_native(n, w, 8);
        expect_runs_as_the_file(r);
        EXPECT_TRUE(r.got.warnings.isEmpty()) << r.got.warnings.join(u'\n').toStdString();
        for (const auto& [row, type] : n.rows)
            EXPECT_TRUE(r.kept_tags.contains(row)) << row.toStdString() << ": " << r.kept_tags.join(u' ').toStdString();
        for (const Value& t : r.got.tags)
            EXPECT_NE(t.as_dict().get(u"name").as_string(), u"M1.START"_s);
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        // Each row changed at some scan: the rungs ran.
        for (const auto& [row, type] : n.rows)
            EXPECT_TRUE(r.run.file.count(row) && r.run.file.at(row).contains(u'1')) << row.toStdString() << r.run.report();
    }
}

TEST(RllImportScan, AnUpDownCounterCountsBothWaysOnOneAccumulator)
{
    // CTU and CTD on one COUNTER, in one ladder or across two: its count
    // goes up and down (below 0 too) and its done bit is ACC >= PRE, as
    // the controller's; the copy of its count in the CTD's rung too.
    struct Case {
        const char* what;
        QStringList rungs, rungs2;
    };
    const QString guard = u"[XIO(G1)OTU(C0.CU)OTU(C0.CD),OTE(G1)];"_s;
    const std::vector<Case> cases = {
        {"one ladder",
         {guard, u"XIC(I0)CTU(C0,2,0);"_s, u"XIC(I1)CTD(C0,2,0)MOV(C0.ACC,N0);"_s, u"XIC(C0.DN)OTE(B0);"_s,
          u"GRT(C0.ACC,0)OTE(B1);"_s, u"LES(C0.ACC,0)XIO(C0.DN)OTE(B3);"_s, u"XIC(I2)OTE(B2);"_s},
         {}},
        // The export's guard is first in every ladder.
        {"two ladders",
         {guard, u"XIC(I0)CTU(C0,2,0);"_s, u"XIC(C0.DN)OTE(B0);"_s, u"XIC(I2)OTE(B2);"_s},
         {guard, u"XIC(I1)CTD(C0,2,0)MOV(C0.ACC,N0);"_s, u"GRT(C0.ACC,0)OTE(B1);"_s,
          u"LES(C0.ACC,0)XIO(C0.DN)OTE(B3);"_s}},
        {"read by a ladder that runs neither",
         {guard, u"XIC(I0)CTU(C0,2,0);"_s, u"XIC(I1)CTD(C0,2,0)MOV(C0.ACC,N0);"_s, u"XIC(I2)OTE(B2);"_s},
         {guard, u"XIC(C0.DN)OTE(B0);"_s, u"GRT(C0.ACC,0)OTE(B1);"_s, u"LES(C0.ACC,0)XIO(C0.DN)OTE(B3);"_s}},
    };
    // Up twice, down four times, up once: the count 1 2 1 0 -1 -2 -1.
    const double i0[] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    const double i1[] = {0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    Writes w;
    for (std::size_t k = 0; k < 12; ++k)
        w.push_back({{u"I0"_s, i0[k]}, {u"I1"_s, i1[k]}, {u"I2"_s, double(k % 2)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        // A tag of the name the count-down's block would take: the block
        // takes another.
        n.tags = tags_of({u"I0", u"I1", u"I2", u"B0", u"B1", u"B2", u"B3", u"G1", u"C0_CD"}, {u"N0"});
        n.counters = {{u"C0"_s, 2}};
        n.rungs = c.rungs + QStringList{u"XIO(I2)OTE(C0_CD);"_s};
        n.rungs2 = c.rungs2;
        const NativeRun r = run_native(n, w, 12);
        expect_runs_as_the_file(r);
        EXPECT_TRUE(r.run.st.contains(u"C0_CD_2 : CTU;"_s)) << r.run.st.toStdString();
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        EXPECT_EQ(r.run.file.at(u"B3"_s), u"0 0 0 0 0 0 0 0 1 1 1 1"_s);
        EXPECT_EQ(r.run.file.at(u"N0"_s), u"0 0 0 0 1 1 0 0 -1 -1 -2 -2"_s) << r.run.report();
        EXPECT_TRUE(own_warnings(r.got).isEmpty()) << r.got.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(own_warnings(r.got2).isEmpty()) << r.got2.warnings.join(u'\n').toStdString();
    }
}

TEST(RllImportScan, AnOnDelayAndAnOffDelayOnOneTimerInTwoLaddersAreEachTheirOwnAndWarned)
{
    // The TOF is a TOF: its done bit is on while its rung is, and then on
    // through its delay, where in the controller the TON's rung, off,
    // clears the done bit they share before the TOF has timed. Each rung
    // that runs the timer is warned, naming it; the routines load and run.
    Native n;
    n.tags = tags_of({u"I0", u"I1", u"B0", u"B1", u"B2"});
    n.more_tags = timer_tag(u"T0"_s, 300);
    n.rungs = {u"XIC(I0)TON(T0,?,?);"_s, u"XIC(T0.DN)OTE(B0);"_s, u"XIC(I0)OTE(B2);"_s};
    n.rungs2 = {u"XIC(I1)TOF(T0,?,?);"_s, u"XIC(T0.DN)OTE(B1);"_s};
    Writes w;
    for (int k = 0; k < 12; ++k)
        w.push_back({{u"I0"_s, k >= 8 ? 1.0 : 0.0}, {u"I1"_s, k >= 2 && k < 4 ? 1.0 : 0.0}});
    const NativeRun r = run_native(n, w, 12);
    expect_runs_as_the_file(r);
    EXPECT_FALSE(r.got.warnings.filter(u"Rung 1: TON(T0"_s).filter(u"TON and TOF"_s).isEmpty())
        << r.got.warnings.join(u'\n').toStdString();
    EXPECT_FALSE(r.got2.warnings.filter(u"Rung 1: TOF(T0"_s).filter(u"'T0_TOF'"_s).isEmpty())
        << r.got2.warnings.join(u'\n').toStdString();
    EXPECT_EQ(r.run.file.at(u"B1"_s), u"0 0 1 1 0 0 0 0 0 0 0 0"_s);
    EXPECT_EQ(r.run.soft.at(u"B1"_s), u"0 0 1 1 1 1 1 0 0 0 0 0"_s) << r.run.report() << r.run.st.toStdString();
}

TEST(RllImportScan, AnotherProgramsCounterOfTheNameIsAnotherCounter)
{
    // Each program has a COUNTER C0 of its own: P2's CTD makes no up/down
    // counter of P1's, whose done bit reads its own block.
    const QString counter =
        u"<Tag Name=\"C0\" TagType=\"Base\" DataType=\"COUNTER\"><Data Format=\"Decorated\"><Structure "
        u"DataType=\"COUNTER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"2\"/></Structure></Data>"
        u"</Tag>"_s;
    const auto program = [&](const QString& name, const QString& rungs) {
        return u"<Program Name=\""_s + name + u"\" MainRoutineName=\"Lad\"><Tags>"_s + counter
            + u"</Tags><Routines><Routine Name=\"Lad\" Type=\"RLL\"><RLLContent>"_s + rungs
            + u"</RLLContent></Routine></Routines></Program>"_s;
    };
    const QString doc = u"<RSLogix5000Content><Controller><Tags><Tag Name=\"I0\" TagType=\"Base\" "_s
        u"DataType=\"BOOL\"/><Tag Name=\"B0\" TagType=\"Base\" DataType=\"BOOL\"/></Tags><Programs>"_s
        + program(u"P1"_s, u"<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC(I0)CTU(C0,2,0);]]></Text></Rung>"_s
                               u"<Rung Number=\"1\" Type=\"N\"><Text><![CDATA[XIC(C0.DN)OTE(B0);]]></Text></Rung>"_s)
        + program(u"P2"_s, u"<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC(I0)CTD(C0,2,0);]]></Text></Rung>"_s)
        + u"</Programs></Controller></RSLogix5000Content>"_s;
    QTemporaryDir dir;
    const logic::studio5000::RllImport got =
        logic::studio5000::import_rll_routine(rll_compare::write_l5x(dir, doc), u"P1/Lad"_s);
    const List rungs = got.routine.as_dict().get(u"rungs").as_list();
    ASSERT_EQ(rungs.size(), 2);
    EXPECT_EQ(rungs[1].as_dict().get(u"condition").as_dict().get(u"items").as_list().at(0).as_dict().get(u"type"),
              Value(u"fb_bit"_s))
        << got.routine;
    EXPECT_TRUE(got.warnings.filter(u"C0_CD"_s).isEmpty()) << got.warnings.join(u'\n').toStdString();
}

TEST(RllImportScan, ABlockInALegOfAnOutputBranchRunsThere)
{
    // A timer or counter in a leg of the rung's last branch takes the
    // rung's condition ahead of the branch and the leg's own.
    struct Case {
        const char* what;
        QStringList rungs;
        QString file;  // B1 in the controller
    };
    const std::vector<Case> cases = {
        {"a counter in the last leg",
         {u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"XIC(I0)[XIC(I1)OTE(B0),CTU(C1,2,0)];"_s, u"XIC(C1.DN)OTE(B1);"_s},
         u"0 0 0 1 1 1 1 1 1 1"_s},
        {"a timer in the last leg",
         {u"XIC(I1)[XIC(I0)OTE(B0),TON(T1,?,?)];"_s, u"XIC(T1.DN)OTE(B1);"_s}, u"0 0 0 0 0 1 1 1 0 0"_s},
        {"a timer in the first leg, behind a contact",
         {u"XIC(I1)[XIC(I0)TON(T1,?,?),OTE(B0)];"_s, u"XIC(T1.DN)OTE(B1);"_s}, u"0 0 0 0 0 0 0 0 0 0"_s},
        {"in a leg of a leg",
         {u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"XIC(I0)[XIC(I1)[XIO(I1)OTE(B2),CTU(C1,2,0)],OTE(B0)];"_s,
          u"XIC(C1.DN)OTE(B1);"_s},
         u"0 0 0 1 1 1 1 1 1 1"_s},
    };
    // I0 on every other scan, I1 from the second scan to the eighth.
    Writes w;
    for (int k = 0; k < 10; ++k)
        w.push_back({{u"I0"_s, double(k % 2)}, {u"I1"_s, k >= 1 && k < 8 ? 1.0 : 0.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"B0", u"B1", u"B2", u"G1"});
        n.counters = {{u"C1"_s, 2}};
        n.more_tags = timer_tag(u"T1"_s, 400);
        n.rungs = c.rungs;
        const NativeRun r = run_native(n, w, 10);
        expect_runs_as_the_file(r);
        EXPECT_TRUE(r.got.warnings.isEmpty()) << r.got.warnings.join(u'\n').toStdString();
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        EXPECT_EQ(r.run.file.at(u"B1"_s), c.file) << r.run.report();
    }
}

TEST(RllImportScan, ATimerOnlyALadderNotImportedRunsReadsAsAnUnrunTimerAndIsWarned)
{
    // Lad reads the timer Lad2 runs. Imported alone, Lad loads and runs
    // with the timer's bits as an unrun timer's, its rung warned; imported
    // with Lad2, it reads Lad2's timer.
    Native n;
    n.tags = tags_of({u"I0", u"I1", u"B2"});
    n.more_tags = timer_tag(u"T1"_s, 100);
    n.rungs = {u"[XIC(I0),XIC(T1.DN)]OTE(B2);"_s};
    n.rungs2 = {u"XIC(I1)TON(T1,?,?);"_s};
    Writes w;
    for (int k = 0; k < 6; ++k)
        w.push_back({{u"I0"_s, k == 4 ? 1.0 : 0.0}, {u"I1"_s, k < 3 ? 1.0 : 0.0}});
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "Lad alone" : "both");
        n.lad_alone = alone;
        const NativeRun r = run_native(n, w, 6);
        expect_runs_as_the_file(r);
        // Lad runs first: it sees the done bit of the scan before.
        EXPECT_EQ(r.run.file.at(u"B2"_s), u"0 0 1 1 1 0"_s);
        EXPECT_EQ(r.run.soft.at(u"B2"_s), alone ? u"0 0 0 0 1 0"_s : u"0 0 1 1 1 0"_s) << r.run.st.toStdString();
        EXPECT_EQ(r.got.warnings.size(), 1) << r.got.warnings.join(u'\n').toStdString();
        EXPECT_FALSE(r.got.warnings.filter(u"Rung 1: XIC(T1.DN)"_s).filter(u"ladder 'MainProgram/Lad2'"_s).isEmpty())
            << r.got.warnings.join(u'\n').toStdString();
    }
}

TEST(RllImportScan, TimersAndCountersNamedInAnotherLetterCaseAreOneBlock)
{
    // A file that declares none of its timers and counters, whose rungs
    // spell one in two letter cases: the controller's names know no letter
    // case, so each is one block, named as the file first spells it. (The
    // controller's model here reads the file with the tags declared.)
    struct Case {
        const char* what;
        QStringList rungs, rungs2;
        bool lad_alone = false;
        // Where the soft PLC runs otherwise: a text that a warning of Lad
        // (or of Lad2) holds, naming the rung.
        QString warned = {}, warned2 = {};
    };
    const QString guard0 = u"[XIO(G1)OTU(C0.CU)OTU(C0.CD),OTE(G1)];"_s;
    const QString guard1 = u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s;
    const std::vector<Case> cases = {
        {"CTU and CTD in one ladder",
         {guard0, u"XIC(I0)CTU(C0,2,0);"_s, u"XIC(I1)CTD(c0,2,0)MOV(c0.ACC,N0);"_s, u"XIC(C0.DN)OTE(B0);"_s,
          u"LES(c0.ACC,0)OTE(B1);"_s},
         {}},
        {"CTU and CTD in two ladders",
         {guard0, u"XIC(I0)CTU(c0,2,0);"_s, u"XIC(C0.DN)OTE(B0);"_s},
         {guard0, u"XIC(I1)CTD(C0,2,0)MOV(C0.ACC,N0);"_s, u"LES(c0.ACC,0)OTE(B1);"_s}},
        {"TON and TOF in two ladders",
         {u"XIC(I3)TON(T0,300,0);"_s, u"XIC(t0.DN)OTE(B0);"_s},
         {u"XIC(I1)TOF(t0,300,0);"_s, u"XIC(T0.DN)OTE(B1);"_s},
         false,
         u"Rung 1: TON(T0,300,0) runs the TIMER 'T0', which TON and TOF run"_s,
         u"Rung 1: TOF(T0,300,0) runs the TIMER 'T0', which TON and TOF run"_s},
        {"reads in another case than the run",
         {guard1, u"XIC(I3)TON(t1,200,0);"_s, u"XIC(I0)CTU(c1,2,0);"_s, u"XIC(T1.DN)OTE(B0);"_s,
          u"GRT(C1.ACC,1)OTE(B1);"_s},
         {}},
        {"a counter in an output leg",
         {guard1, u"XIC(I0)[XIC(I1)OTE(B2),CTU(c1,2,0)];"_s, u"XIC(C1.DN)OTE(B1);"_s},
         {}},
        {"a timer another ladder runs, both imported",
         {u"[XIC(I2),XIC(t1.DN)]OTE(B2);"_s}, {u"XIC(I3)TON(T1,200,0);"_s}},
        {"a timer a ladder not imported runs",
         {u"[XIC(I2),XIC(t1.DN)]OTE(B2);"_s}, {u"XIC(I3)TON(T1,200,0);"_s}, true,
         u"Rung 1: XIC(T1.DN) reads the TON 'T1' that ladder 'MainProgram/Lad2' runs"_s},
    };
    // I0 counts up on every other scan, I1 down from the fifth; I3 times
    // from the second scan to the sixth.
    Writes w;
    for (int k = 0; k < 12; ++k)
        w.push_back({{u"I0"_s, double(k % 2)},
                     {u"I1"_s, k >= 4 && k % 2 == 0 ? 1.0 : 0.0},
                     {u"I2"_s, 0.0},
                     {u"I3"_s, k >= 1 && k < 6 ? 1.0 : 0.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"G1"}, {u"N0"});
        n.counters = {{u"C0"_s, 2}, {u"C1"_s, 2}};
        n.more_tags = timer_tag(u"T0"_s, 300) + timer_tag(u"T1"_s, 200);
        n.rungs = c.rungs;
        n.rungs2 = c.rungs2;
        n.lad_alone = c.lad_alone;
        n.blocks_undeclared = true;
        const NativeRun r = run_native(n, w, 12);
        expect_runs_as_the_file(r);
        // One block of each name in every ladder (spelt alike), and no
        // member read as a tag of its own.
        const QString st = r.run.st;
        QSet<QString> blocks, folded;
        static const QRegularExpression declared(QStringLiteral("^ +(\\w+) : (?:CTU|CTD|TON|TOF|TP);"),
                                                 QRegularExpression::MultilineOption);
        for (auto it = declared.globalMatch(st); it.hasNext();) {
            const QString name = it.next().captured(1);
            blocks.insert(name);
            folded.insert(name.toCaseFolded());
        }
        EXPECT_EQ(blocks.size(), folded.size()) << st.toStdString();
        EXPECT_FALSE(st.contains(u"__DN"_s) || st.contains(u"__ACC"_s)) << st.toStdString();
        if (c.warned.isEmpty() && c.warned2.isEmpty()) {
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << st.toStdString();
            EXPECT_TRUE(own_warnings(r.got).isEmpty()) << r.got.warnings.join(u'\n').toStdString();
            EXPECT_TRUE(own_warnings(r.got2).isEmpty()) << r.got2.warnings.join(u'\n').toStdString();
        }
        for (const auto& [text, got] : {std::pair{c.warned, &r.got}, std::pair{c.warned2, &r.got2}})
            EXPECT_TRUE(text.isEmpty() || !got->warnings.filter(text).isEmpty())
                << text.toStdString() << "\n" << got->warnings.join(u'\n').toStdString();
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
    explicit NativeGen(unsigned seed) : rng_(seed), case_rng_(seed ^ 0x9E3779B9u), shot_rng_(seed ^ 0x5BD1E995u) {}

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
        if (pick(2))
            other_operands(n);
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
            if (index_ && pick(3) == 0)
                w.emplace_back(u"K0"_s, double(pick(4)));
            if (index_ && pick(4) == 0)
                w.emplace_back(u"Ar[1]"_s, double(pick(3)));
            writes.push_back(w);
        }
        if (pick(2))
            spell_otherwise(n);
        types_of_long_names_or_of_themselves(n);
        blocks_of_two_kinds_and_in_legs(n);
        vary_letter_case(n);
        block_shared_with_a_ladder_left_out(n);
        aoi_of_the_programs_names(n, writes);
        return n;
    }

private:
    // The operands that are no declared tag as written: aliases (of a tag,
    // a one-shot's output, a bit, a member, an element), a bit of a DINT,
    // elements chosen by a number or a tag's value, members of a UDT tag and
    // of an element of a UDT array; and a second ladder that reads the
    // counters the first runs.
    void other_operands(Native& n)
    {
        n.tags.emplace_back(u"W0"_s, u"DINT"_s);
        n.tags.emplace_back(u"K0"_s, u"DINT"_s);  // an index, written from outside
        index_ = true;
        n.tags.emplace_back(u"B4"_s, u"BOOL"_s);
        n.data_types = uR"(<DataType Name="Motor" Family="NoFamily" Class="User"><Members>
<Member Name="Start" DataType="BOOL" Dimension="0" Hidden="false"/></Members></DataType>
)"_s;
        n.more_tags = uR"(<Tag Name="Ar" TagType="Base" DataType="DINT" Dimensions="4"/>
<Tag Name="Bt" TagType="Base" DataType="BOOL" Dimensions="32"/>
<Tag Name="M0" TagType="Base" DataType="Motor"/>
<Tag Name="Ms" TagType="Base" DataType="Motor" Dimensions="2"/>
<Tag Name="AI1" TagType="Alias" AliasFor="I1"/>
<Tag Name="AB0" TagType="Alias" AliasFor="B0"/>
<Tag Name="AE1" TagType="Alias" AliasFor="E1"/>
<Tag Name="AW" TagType="Alias" AliasFor="W0.3"/>
<Tag Name="AM" TagType="Alias" AliasFor="M0.Start"/>
<Tag Name="AT" TagType="Alias" AliasFor="Bt[2]"/>
)"_s;
        n.aliases = {{u"ai1"_s, u"i1"_s}, {u"ab0"_s, u"b0"_s},       {u"ae1"_s, u"e1"_s},
                     {u"aw"_s, u"w0.3"_s}, {u"am"_s, u"m0.start"_s}, {u"at"_s, u"bt[2]"_s}};
        n.rows = {{u"M0.Start"_s, u"BOOL"_s}, {u"Ms[1].Start"_s, u"BOOL"_s}, {u"Bt[2]"_s, u"BOOL"_s},
                  {u"Ar[1]"_s, u"DINT"_s}};
        static const char16_t* const written[] = {u"W0.3", u"AW", u"Bt[2]", u"Bt[K0]", u"AT", u"M0.Start", u"AM",
                                                  u"Ms[1].Start", u"AB0", u"b0"};
        static const char16_t* const read[] = {u"W0.3", u"AW",       u"Bt[2]",       u"AT",  u"Bt[K0]", u"M0.Start",
                                               u"AM",   u"m0.START", u"Ms[1].Start", u"AI1", u"i1",     u"AE1"};
        for (int k = 1 + pick(3); k > 0; --k) {
            const int at = pick(int(n.rungs.size()) + 1);
            const int kind = pick(4);
            QString rung;
            if (kind == 0)
                rung = u"XIC(I"_s + QString::number(pick(4)) + u")OTE("_s + QString::fromUtf16(written[pick(10)]) + u");"_s;
            else if (kind == 1)
                rung = (pick(2) ? u"XIC("_s : u"XIO("_s) + QString::fromUtf16(read[pick(12)]) + u')' + coil() + u';';
            else if (kind == 2)
                rung = QStringLiteral("EQU(W0,%1)").arg(pick(2) ? 8 : 0) + coil() + u';';
            else
                rung = QStringLiteral("GRT(Ar[%1],0)").arg(pick(2) ? u"1"_s : u"K0"_s) + coil() + u';';
            n.rungs.insert(at, rung);
        }
        // The second ladder reads the counters' counts and done bits.
        for (int k = 1 + pick(2); k > 0; --k) {
            const QString c = counter();
            read_.insert(c);
            const int kind = pick(5);
            if (kind <= 2) {
                static const char16_t* ops[] = {u"GRT", u"GEQ", u"EQU", u"NEQ", u"LES"};
                n.rungs2.append(QString::fromUtf16(ops[pick(5)]) + u'(' + (pick(3) ? c : c.toLower()) + u".ACC,"_s
                                + QString::number(pick(3)) + u")OTE(B4);"_s);
            } else {
                n.rungs2.append((kind == 3 ? u"XIC("_s : u"XIO("_s) + c + u".DN)OTL(B4);"_s);
            }
        }
    }
    // At times a counter that a CTD runs beside its CTU (in Lad or in
    // Lad2, its count copied at times in the CTD's rung), a TIMER that a
    // TON runs and a TOF too (in the same ladder or the other), and a timer
    // or counter in a leg of a rung's output branch; rungs that read them.
    // At times the file imported declares no timer or counter; the CTD,
    // the TOF and their reads name theirs in small letters at times.
    void blocks_of_two_kinds_and_in_legs(Native& n)
    {
        n.blocks_undeclared = pick(4) == 0;
        // A declared block too at times in small letters, drawn apart.
        const auto spelt = [&](const QString& name) {
            return (n.blocks_undeclared && pick(2)) || (!n.blocks_undeclared && case_rng_() % 3 == 0) ? name.toLower()
                                                                                                     : name;
        };
        const auto timer_args = [&](int pre) {
            return n.blocks_undeclared ? QString::number(pre) + u",0"_s : u"?,?"_s;
        };
        const auto somewhere = [&](QStringList& rungs, const QString& rung) {
            rungs.insert(rungs.isEmpty() ? 0 : 1 + pick(int(rungs.size())), rung);
        };
        const auto reader = [&](const QString& block, bool count) {
            const int kind = pick(count ? 4 : 2);
            if (kind == 0)
                return u"XIC("_s + block + u".DN)"_s + coil() + u';';
            if (kind == 1)
                return u"XIO("_s + block + u".DN)"_s + coil() + u';';
            static const char16_t* ops[] = {u"LES", u"GRT", u"EQU"};
            return QString::fromUtf16(ops[pick(3)]) + u'(' + block + u".ACC,"_s + QString::number(pick(3) - 1) + u')'
                + coil() + u';';
        };
        if (pick(3) == 0) {
            const QString c = counter();
            const int pre =
                std::find_if(counters_.begin(), counters_.end(), [&](const auto& e) { return e.first == c; })->second;
            if (!run_.contains(c))
                somewhere(n.rungs, beside_one_shot(n, u"XIC(I"_s + QString::number(pick(4)) + u')', ctu(c), 4));
            QStringList& down = pick(2) ? n.rungs : n.rungs2;
            const QString head = condition();
            somewhere(down, beside_one_shot(n, head,
                                            QStringLiteral("CTD(%1,%2,0)").arg(spelt(c)).arg(pre)
                                                + (pick(3) == 0 ? u"MOV("_s + spelt(c) + u".ACC,N1)"_s : QString()),
                                            2));
            for (int k = 1 + pick(2); k > 0; --k)
                somewhere(pick(2) ? n.rungs : n.rungs2, reader(spelt(c), true));
        }
        if (pick(3) == 0) {
            const int pre = 100 * (1 + pick(4));
            n.more_tags += timer_tag(u"T0"_s, pre);
            const bool apart = pick(2);
            const QString on_head = condition();
            somewhere(n.rungs, beside_one_shot(n, on_head, u"TON(T0,"_s + timer_args(pre) + u')', 4));
            const QString off_head = condition();
            somewhere(apart ? n.rungs2 : n.rungs,
                      beside_one_shot(n, off_head, u"TOF("_s + spelt(u"T0"_s) + u',' + timer_args(pre) + u')', 2));
            for (int k = 1 + pick(2); k > 0; --k)
                somewhere(pick(2) ? n.rungs : n.rungs2, reader(spelt(u"T0"_s), false));
        }
        if (pick(3) == 0) {
            const bool timer = pick(2);
            QString block;
            if (timer) {
                const int pre = 100 * (1 + pick(4));
                n.more_tags += timer_tag(u"T1"_s, pre);
                block = u"TON(T1,"_s + timer_args(pre) + u')';
            } else {
                block = ctu(counter());
            }
            const QString leg = item(1) + coil();
            somewhere(n.rungs, condition() + u'[' + (pick(2) ? leg + u',' + block : item(1) + block + u',' + leg) + u"];"_s);
            somewhere(n.rungs, reader(spelt(timer ? u"T1"_s : block.mid(4, 2)), !timer));
        }
    }
    // The rung of `head` and `block` (a timer's or counter's output, its
    // copy with it), at times (one in `odds`) beside a one-shot of bits of
    // its own: in another leg, ahead of it in the rung, ahead of a branch
    // that holds it in a leg, or in its leg. Drawn apart from the rest.
    QString beside_one_shot(Native& n, const QString& head, const QString& block, int odds)
    {
        if (shot_rng_() % unsigned(odds) != 0)
            return head + block + u';';
        const int k = 4 + shots_++;
        const QString s = u"S"_s + QString::number(k), o = u"O"_s + QString::number(k);
        n.tags.emplace_back(s, u"BOOL"_s);
        n.tags.emplace_back(o, u"BOOL"_s);
        const QString edge = (shot_rng_() % 2 ? u"OSR("_s : u"OSF("_s) + s + u',' + o + u')';
        const QString ons = u"ONS("_s + s + u')';
        const QString other_leg = item(1) + coil();
        switch (shot_rng_() % 7) {
        case 0:
            return head + u'[' + block + u',' + edge + u"];"_s;
        case 1:
            return head + u'[' + edge + u',' + block + u"];"_s;
        case 2:
            return head + edge + block + u';';
        case 3:
            return head + ons + block + u';';
        case 4:
            return head + edge + u'[' + block + u',' + other_leg + u"];"_s;
        case 5:
            return head + u'[' + item(1) + edge + block + u',' + other_leg + u"];"_s;
        default:
            return head + ons + u'[' + item(1) + block + u',' + other_leg + u"];"_s;
        }
    }
    // At times, where no rung of Lad2 stands yet, a counter Lad counts that
    // Lad2 counts too, Lad imported alone: the file runs Lad2 all the same.
    void block_shared_with_a_ladder_left_out(Native& n)
    {
        if (!n.rungs2.isEmpty() || shot_rng_() % 4 != 0)
            return;
        QString shared;
        for (const auto& [c, pre] : counters_)
            if (run_.contains(c) && shared.isEmpty())
                shared = QStringLiteral("CTU(%1,%2,0)").arg(c).arg(pre);
        if (shared.isEmpty())
            return;
        n.rungs2 = {u"XIC(I"_s + QString::number(shot_rng_() % 4) + u')' + shared + u';'};
        n.lad_alone = true;
    }
    // At times an Add-On Instruction that nothing calls, whose parameters
    // and local tags are named as the program's and the controller's tags
    // in another letter case, timers and counters among them, and whose
    // logic runs them: the program's rungs read their own tags all the
    // same (among them a program BOOL F0, written from outside).
    void aoi_of_the_programs_names(Native& n, Writes& writes)
    {
        if (shot_rng_() % 3 != 0)
            return;
        n.program_tags.emplace_back(u"F0"_s, u"BOOL"_s);
        n.rungs.insert(pick(int(n.rungs.size()) + 1), u"XIC(F0)"_s + coil() + u';');
        for (auto& scan : writes)
            if (shot_rng_() % 2)
                scan.emplace_back(u"F0"_s, double(shot_rng_() % 2));
        const auto respelt = [&](const QString& name) {
            QString out = name;
            while (out == name)
                for (QChar& c : out)
                    if (c.isLetter() && shot_rng_() % 2)
                        c = c.isUpper() ? c.toLower() : c.toUpper();
            return out;
        };
        static const char16_t* const names[] = {u"F0", u"I1", u"B0", u"C1", u"C2", u"G1", u"N0", u"T0", u"S1"};
        static const char16_t* const types[] = {u"TIMER", u"COUNTER", u"BOOL", u"DINT"};
        QString params, locals, logic;
        QString bit = u"EnableIn"_s;
        for (const char16_t* name : names) {
            if (shot_rng_() % 2)
                continue;
            const QString own = respelt(QString::fromUtf16(name));
            const QString type = QString::fromUtf16(types[shot_rng_() % (name == std::u16string_view(u"F0") ? 2 : 4)]);
            if (shot_rng_() % 2)
                params += u"<Parameter Name=\""_s + own + u"\" TagType=\"Base\" DataType=\""_s + type
                    + (type == u"BOOL" || type == u"DINT" ? u"\" Usage=\"Input\"/>"_s : u"\" Usage=\"InOut\"/>"_s);
            else
                locals += u"<LocalTag Name=\""_s + own + u"\" DataType=\""_s + type + u"\"/>"_s;
            if (type == u"TIMER")
                logic += u"XIC("_s + bit + u")TON("_s + own + u",100,0);"_s;
            else if (type == u"COUNTER")
                logic += u"XIC("_s + bit + u")"_s + (shot_rng_() % 2 ? u"CTU("_s : u"CTD("_s) + own + u",3,0);"_s;
            else if (type == u"BOOL")
                logic += u"XIC(EnableIn)OTE("_s + (bit = own) + u");"_s;
            else
                logic += u"XIC(EnableIn)MOV(3,"_s + own + u");"_s;
        }
        if (logic.isEmpty())
            return;
        QString rungs;
        int k = 0;
        for (const QString& r : logic.split(u';', Qt::SkipEmptyParts))
            rungs += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2;]]></Text></Rung>")
                         .arg(k++)
                         .arg(r);
        n.aois = u"<AddOnInstructionDefinition Name=\"Own_Names\"><Parameters><Parameter Name=\"EnableIn\" "_s
                 u"TagType=\"Base\" DataType=\"BOOL\" Usage=\"Input\"/>"_s
            + params + u"</Parameters><LocalTags>"_s + locals
            + u"</LocalTags><Routines><Routine Name=\"Logic\" Type=\"RLL\"><RLLContent>"_s + rungs
            + u"</RLLContent></Routine></Routines></AddOnInstructionDefinition>"_s;
    }

    // Some operands of the ladders spelt in another letter case, or as an
    // alias of the tag they name.
    void spell_otherwise(Native& n)
    {
        const std::pair<const char16_t*, QStringList> spellings[] = {
            {u"I1", {u"i1"_s, u"AI1"_s}}, {u"B0", {u"b0"_s, u"AB0"_s}}, {u"E1", {u"e1"_s, u"AE1"_s}},
            {u"C1", {u"c1"_s}},           {u"G1", {u"g1"_s}},           {u"S1", {u"s1"_s}},
            {u"N0", {u"n0"_s}},
        };
        if (n.more_tags.isEmpty())
            n.more_tags = uR"(<Tag Name="AI1" TagType="Alias" AliasFor="I1"/>
<Tag Name="AB0" TagType="Alias" AliasFor="B0"/>
<Tag Name="AE1" TagType="Alias" AliasFor="E1"/>
)"_s;
        n.aliases.insert(u"ai1"_s, u"i1"_s);
        n.aliases.insert(u"ab0"_s, u"b0"_s);
        n.aliases.insert(u"ae1"_s, u"e1"_s);
        for (QStringList* rungs : {&n.rungs, &n.rungs2})
            for (QString& rung : *rungs) {
                if (pick(3))
                    continue;
                for (const auto& [name, others] : spellings)
                    if (pick(2)) {
                        const QString to = others[pick(int(others.size()))];
                        rung.replace(QRegularExpression(u"\\b"_s + QString::fromUtf16(name) + u"\\b"_s), to);
                    }
            }
    }

    // At times a tag of a structure with long member names (of 60 to 400
    // characters), whose BOOL members rungs write and read; at times
    // instead a data type that contains itself, directly or through
    // another, for a second file.
    void types_of_long_names_or_of_themselves(Native& n)
    {
        const int kind = pick(8);
        if (kind >= 2)
            return;
        if (kind == 1) {
            const bool through = pick(2);
            n.self_containing = through ? u"Loop_A"_s : u"Loop"_s;
            const QString next = through ? u"Loop_B"_s : n.self_containing;
            n.self_containing_types = uR"(<DataType Name=")"_s + n.self_containing
                + uR"(" Family="NoFamily" Class="User"><Members><Member Name="Next" DataType=")"_s + next
                + uR"(" Dimension="0" Hidden="false"/><Member Name="Bit" DataType="BOOL" Dimension="0" Hidden="false"/></Members></DataType>
)"_s;
            if (through)
                n.self_containing_types += uR"(<DataType Name="Loop_B" Family="NoFamily" Class="User"><Members><Member Name="Back" DataType="Loop_A" Dimension="0" Hidden="false"/></Members></DataType>
)"_s;
            n.self_containing_tag = u"<Tag Name=\"Lp\" TagType=\"Base\" DataType=\""_s + n.self_containing + u"\"/>\n"_s;
            return;
        }
        const auto long_name = [&](const QString& head) {
            return head + u'_' + QString(60 + pick(340) - int(head.size()), u'x') + QString::number(pick(10));
        };
        const QString a = long_name(u"Run"_s), b = long_name(u"Done"_s), c = long_name(u"Count"_s);
        const QString member = uR"(" Dimension="0" Hidden="false"/>)"_s;
        n.data_types += uR"(<DataType Name="Long_Named" Family="NoFamily" Class="User"><Members><Member Name=")"_s + a
            + uR"(" DataType="BOOL)"_s + member + uR"(<Member Name=")"_s + b + uR"(" DataType="BOOL)"_s + member
            + uR"(<Member Name=")"_s + c + uR"(" DataType="DINT)"_s + member + uR"(</Members></DataType>
)"_s;
        n.more_tags += u"<Tag Name=\"LT\" TagType=\"Base\" DataType=\"Long_Named\"/>\n"_s;
        const QString la = u"LT."_s + a, lb = u"LT."_s + b;
        n.rows.emplace_back(la, u"BOOL"_s);
        n.rows.emplace_back(lb, u"BOOL"_s);
        const QStringList rungs{u"XIC(I"_s + QString::number(pick(4)) + u")OTE("_s + la + u");"_s,
                                u"XIC("_s + la + u")XIO(I"_s + QString::number(pick(4)) + u")OTE("_s + lb + u");"_s,
                                (pick(2) ? u"XIC("_s : u"XIO("_s) + lb + u")EQU(LT."_s + c + u",0)"_s + coil() + u';'};
        for (const QString& r : rungs)
            n.rungs.insert(1 + pick(int(n.rungs.size())), r);
    }

    // At times the user types' names where a tag or member is of them,
    // what aliases stand for and the long members' names in rungs, each
    // spelt in another letter case, which the controller reads as the
    // names declared. Drawn apart, so that each seed's program is the same
    // as without it.
    void vary_letter_case(Native& n)
    {
        const auto respelt = [&](const QString& name) {
            if (case_rng_() % 2)
                return name;
            QString out = name;
            for (QChar& c : out)
                if (case_rng_() % 2)
                    c = c.isUpper() ? c.toLower() : c.toUpper();
            return out;
        };
        static const QRegularExpression type_or_target(
            QStringLiteral("\\b(DataType=\"(?:Motor|Long_Named|Loop|Loop_A|Loop_B)\"|AliasFor=\"[^\"]*\")"));
        for (QString* xml : {&n.data_types, &n.more_tags, &n.self_containing_types, &n.self_containing_tag}) {
            QString out;
            qsizetype from = 0;
            for (auto it = type_or_target.globalMatch(*xml); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString whole = m.captured(1);
                const qsizetype quote = whole.indexOf(u'"');
                out += xml->mid(from, m.capturedStart(1) - from) + whole.left(quote + 1)
                    + respelt(whole.mid(quote + 1, whole.size() - quote - 2)) + u'"';
                from = m.capturedEnd(1);
            }
            *xml = out + xml->mid(from);
        }
        static const QRegularExpression long_member(QStringLiteral("\\bLT\\.(\\w+)"));
        for (QString& rung : n.rungs) {
            QString out;
            qsizetype from = 0;
            for (auto it = long_member.globalMatch(rung); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                out += rung.mid(from, m.capturedStart(1) - from) + respelt(m.captured(1));
                from = m.capturedEnd(1);
            }
            rung = out + rung.mid(from);
        }
    }

    std::mt19937 rng_;
    std::mt19937 case_rng_;
    std::mt19937 shot_rng_;
    int shots_ = 0;  // the one-shots beside blocks so far
    bool index_ = false;  // whether K0 indexes the arrays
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

}  // namespace

TEST(RllImportScan, RandomLaddersOfTheControllersOwnImportAsTheFileRunsOrAreWarned)
{
    int compared = 0;
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 300);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        NativeGen gen(seed);
        Writes writes;
        const Native n = gen.make(writes);
        const NativeRun r = run_native(n, writes, 10);
        // Every member row is a tag of the import, whatever the letter case
        // its type is named in: a row left out would be compared nowhere.
        for (const auto& [row, type] : n.rows)
            EXPECT_TRUE(r.kept_tags.contains(row)) << "seed " << seed << ": " << row.toStdString();
        // With a type that contains itself beside them, the same rungs come
        // in with the same warnings, and the tag list is refused with the
        // reason.
        if (!n.self_containing.isEmpty()) {
            Native looped = n;
            looped.data_types += n.self_containing_types;
            looped.more_tags += n.self_containing_tag;
            QTemporaryDir dir;
            const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(
                rll_compare::write_l5x(dir, imported_doc(looped)), u"MainProgram/Lad"_s);
            EXPECT_EQ(got.routine, r.got.routine) << "seed " << seed;
            EXPECT_TRUE(got.tags.empty()) << "seed " << seed;
            ASSERT_FALSE(got.warnings.isEmpty()) << "seed " << seed;
            EXPECT_EQ(got.warnings.mid(0, got.warnings.size() - 1), r.got.warnings) << "seed " << seed;
            EXPECT_TRUE(got.warnings.last().startsWith(u"Could not read this file's tag list (Invalid L5X file: data type '"_s
                                                       + n.self_containing + u"' contains itself ("_s))
                << got.warnings.last().toStdString();
        }
        // No ladder of the file is named Logic: a warning that names one
        // takes an Add-On Instruction's logic for a ladder of the program.
        for (const QString& w : r.run.warnings)
            EXPECT_FALSE(w.contains(u"'Logic'"_s)) << "seed " << seed << ": " << w.toStdString();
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

TEST(RllImportScan, TheExcuseRuleExcusesOnlyWhatAWarningNames)
{
    using rll_excuse::covers;
    using rll_excuse::elements_of;
    using rll_excuse::excused;
    // An instruction is named on its whole first operand.
    EXPECT_FALSE(rll_excuse::names(u"Rung 1: XIC(I12) reads ..."_s, elements_of(u"XIC(I1)OTE(B0);"_s)[0]));
    EXPECT_TRUE(rll_excuse::names(u"Rung 1: xic(i1) reads ..."_s, elements_of(u"XIC(I1)OTE(B0);"_s)[0]));
    EXPECT_TRUE(rll_excuse::names(u"Rung 1: CTU(C1,5,0) counts ..."_s, elements_of(u"XIC(I1)CTU(C1,5,0);"_s)[1]));
    EXPECT_FALSE(rll_excuse::names(u"Rung 1: CTU(C12,5,0) counts ..."_s, elements_of(u"XIC(I1)CTU(C1,5,0);"_s)[1]));
    // A coil writes its bit and reads nothing: the next rung's coil on B1
    // passes nothing on to B2.
    const QSet<QString> coils = excused({{elements_of(u"XIC(I0)OTE(B1);"_s), {u"Rung 1: OTE(B1) writes ..."_s}},
                                         {elements_of(u"XIC(I2)OTE(B1)OTE(B2);"_s), {}}});
    EXPECT_TRUE(covers(coils, u"B1"_s));
    EXPECT_FALSE(covers(coils, u"B2"_s));
    // A counter's rung warned that another ladder runs it too excuses what
    // reads the counter, not what the ladder's other rungs write.
    const QSet<QString> shared = excused(
        {{elements_of(u"XIC(I0)CTU(C0,20,0);"_s), {u"Rung 1: CTU(C0,20,0) runs the COUNTER 'C0', which ladder ..."_s}},
         {elements_of(u"GRT(C0.ACC,4)OTE(B1);"_s), {}},
         {elements_of(u"XIC(I1)OTE(B2);"_s), {}}});
    EXPECT_TRUE(covers(shared, u"B1"_s));
    EXPECT_FALSE(covers(shared, u"B2"_s));
    // What stands in one leg of a branch passes nothing on to another leg;
    // it does to what follows the branch.
    const QSet<QString> legs = excused(
        {{elements_of(u"XIC(I0)[XIC(I1)OTE(B1),XIC(I2)OTE(B2)]OTE(B3)[OTE(B4),OTE(B5)];"_s), {u"Rung 1: XIC(I1) ..."_s}}});
    EXPECT_TRUE(covers(legs, u"B1"_s));
    EXPECT_FALSE(covers(legs, u"B2"_s));
    EXPECT_TRUE(covers(legs, u"B3"_s));
    EXPECT_TRUE(covers(legs, u"B5"_s));
    const QSet<QString> output_leg
        = excused({{elements_of(u"XIC(I0)[OTE(B1),OTE(B2)];"_s), {u"Rung 1: OTE(B1) ..."_s}}});
    EXPECT_EQ(output_leg, QSet<QString>{u"b1"_s});
    // A member is itself: its tag's other members are not excused, what
    // holds it and what reads it are, through an alias too; an element
    // chosen by a value is its whole array.
    const QHash<QString, QString> aliases{{u"am"_s, u"m0.start"_s}};
    const QSet<QString> members
        = excused({{elements_of(u"XIC(I0)OTE(M0.Start)OTE(Bt[K0]);"_s, aliases), {u"Rung 1: 'M0.Start' ..."_s}},
                   {elements_of(u"XIC(M0.Speed)OTE(B3);"_s, aliases), {}},
                   {elements_of(u"XIC(AM)OTE(B4);"_s, aliases), {}}},
                  {});
    EXPECT_FALSE(covers(members, u"M0.Speed"_s));
    EXPECT_FALSE(covers(members, u"B3"_s));
    EXPECT_TRUE(covers(members, u"M0"_s));
    EXPECT_TRUE(covers(members, u"B4"_s));
    EXPECT_TRUE(covers(members, u"Bt[2]"_s));
}

namespace {

// An Add-On Instruction definition of one parameter or local tag (its
// element as written) and one rung of logic.
QString aoi_of(const QString& own_name, const QString& rung)
{
    const bool local = own_name.startsWith(u"<LocalTag"_s);
    return u"<AddOnInstructionDefinition Name=\"Blk\"><Parameters><Parameter Name=\"EnableIn\" TagType=\"Base\" "_s
           u"DataType=\"BOOL\" Usage=\"Input\"/>"_s
        + (local ? QString() : own_name) + u"</Parameters><LocalTags>"_s + (local ? own_name : QString())
        + u"</LocalTags><Routines><Routine Name=\"Logic\" Type=\"RLL\"><RLLContent><Rung Number=\"0\" "_s
          u"Type=\"N\"><Text><![CDATA["_s
        + rung + u"]]></Text></Rung></RLLContent></Routine></Routines></AddOnInstructionDefinition>"_s;
}

}  // namespace

TEST(RllImportScan, AnAddOnInstructionsParametersAndLocalTagsAreNoProgramsTags)
{
    // The names of an Add-On Instruction's logic are its own: a TIMER or
    // COUNTER there respells no program's tag, gives no program's counter
    // another kind, and is no block another ladder runs.
    struct Case {
        const char* what;
        QString own_name, aoi_rung;
        QStringList rungs;
        std::vector<std::pair<QString, QString>> program_tags;
        std::vector<std::pair<QString, int>> counters;
        QString more_tags;
        QString never_warned;  // a text no warning holds
    };
    const QString local_timer = u"<LocalTag Name=\"Flag\" DataType=\"TIMER\"/>"_s;
    const std::vector<Case> cases = {
        {"a local TIMER of a program BOOL's name", local_timer, u"XIC(EnableIn)TON(Flag,100,0);"_s,
         {u"XIC(FLAG)OTE(B0);"_s}, {{u"FLAG"_s, u"BOOL"_s}}, {}, {}, u"Flag"_s},
        {"an InOut parameter of that name",
         u"<Parameter Name=\"Flag\" TagType=\"Base\" DataType=\"TIMER\" Usage=\"InOut\"/>"_s,
         u"XIC(EnableIn)TON(Flag,100,0);"_s, {u"XIC(FLAG)OTE(B0);"_s}, {{u"FLAG"_s, u"BOOL"_s}}, {}, {}, u"Flag"_s},
        {"a local in small letters", u"<LocalTag Name=\"flag\" DataType=\"TIMER\"/>"_s,
         u"XIC(EnableIn)TON(flag,100,0);"_s, {u"XIC(FLAG)OTE(B0);"_s}, {{u"FLAG"_s, u"BOOL"_s}}, {}, {}, u"flag"_s},
        {"a local COUNTER beside a program COUNTER of PRE 3", u"<LocalTag Name=\"Cntr\" DataType=\"COUNTER\"/>"_s,
         u"XIC(EnableIn)CTU(Cntr,5,0);"_s,
         {u"[XIO(G1)OTU(CNTR.CU),OTE(G1)];"_s, u"XIC(I0)CTU(CNTR,3,0);"_s, u"XIC(CNTR.DN)OTE(B0);"_s},
         {}, {{u"CNTR"_s, 3}}, {}, u"Cntr"_s},
        {"a controller COUNTER beside a local COUNTER of its name",
         u"<LocalTag Name=\"C0\" DataType=\"COUNTER\"/>"_s, u"XIC(EnableIn)CTD(C0,2,0);"_s,
         {u"[XIO(G1)OTU(C0.CU),OTE(G1)];"_s, u"XIC(I0)CTU(C0,2,0);"_s, u"XIC(C0.DN)OTE(B0);"_s}, {}, {},
         u"<Tag Name=\"C0\" TagType=\"Base\" DataType=\"COUNTER\"><Data Format=\"Decorated\"><Structure "_s
         u"DataType=\"COUNTER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"2\"/></Structure>"_s
         u"</Data></Tag>\n"_s,
         u"Logic"_s},
        {"a TOF beside a local TON of its name", u"<LocalTag Name=\"T0\" DataType=\"TIMER\"/>"_s,
         u"XIC(EnableIn)TON(T0,100,0);"_s, {u"XIC(I0)TOF(T0,?,?);"_s, u"XIC(T0.DN)OTE(B0);"_s}, {}, {},
         timer_tag(u"T0"_s, 300), u"TON and TOF"_s},
    };
    // FLAG and I0 on and off by turns of two scans and three.
    Writes w;
    for (int k = 0; k < 12; ++k)
        w.push_back({{u"FLAG"_s, double(k / 2 % 2)}, {u"I0"_s, double(k / 3 % 2)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        n.tags = tags_of({u"I0", u"B0", u"G1"});
        n.program_tags = c.program_tags;
        n.counters = c.counters;
        n.more_tags = c.more_tags;
        n.aois = aoi_of(c.own_name, c.aoi_rung);
        n.rungs = c.rungs;
        Writes writes = w;
        if (c.program_tags.empty())
            for (auto& scan : writes)
                scan.erase(scan.begin());
        const NativeRun r = run_native(n, writes, 12);
        expect_runs_as_the_file(r);
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
        EXPECT_TRUE(r.got.warnings.filter(c.never_warned).isEmpty()) << r.got.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(r.got.warnings.filter(u"no rung"_s).isEmpty()) << r.got.warnings.join(u'\n').toStdString();
    }
}

TEST(RllImportScan, BlockPairsBesideOneShotsRunAsTheFileOrAreWarned)
{
    // A CTU and a CTD on one counter, or a TON and a TOF on one timer, one
    // of them in a rung that holds a one-shot: in another leg than the
    // one-shot, or behind it in the rung, in one ladder or in two. The
    // up/down counter counts both ways as the controller's; the timer's
    // two kinds are blocks of their own, each rung that runs one warned.
    struct Case {
        const char* what;
        QStringList rungs, rungs2;
        bool timer = false;
    };
    const QString guard = u"[XIO(G1)OTU(C0.CU)OTU(C0.CD),OTE(G1)];"_s;
    const QStringList up_reads{u"XIC(C0.DN)OTE(B0);"_s, u"GRT(C0.ACC,0)OTE(B1);"_s};
    const QStringList timer_reads{u"XIC(T0.DN)OTE(B0);"_s};
    const std::vector<Case> cases = {
        {"CTU in a leg beside an OSF, one ladder",
         QStringList{guard, u"XIC(I0)[CTU(C0,2,0),OSF(S1,B3)];"_s, u"XIC(I1)CTD(C0,2,0);"_s} + up_reads, {}},
        {"CTD in a leg beside an OSR, one ladder",
         QStringList{guard, u"XIC(I0)CTU(C0,2,0);"_s, u"XIC(I1)[OSR(S1,B3),CTD(C0,2,0)];"_s} + up_reads, {}},
        {"CTU behind an OSR in a leg of its own, one ladder",
         QStringList{guard, u"XIC(I0)OSR(S1,B3)[CTU(C0,2,0),XIC(I2)OTE(B2)];"_s, u"XIC(I1)CTD(C0,2,0);"_s}
             + up_reads,
         {}},
        {"CTU behind an ONS, one ladder",
         QStringList{guard, u"XIC(I0)ONS(S1)[XIC(I2)CTU(C0,2,0),OTE(B2)];"_s, u"XIC(I1)CTD(C0,2,0);"_s} + up_reads,
         {}},
        {"CTU in a leg beside an OSF, two ladders",
         QStringList{guard, u"XIC(I0)[CTU(C0,2,0),OSF(S1,B3)];"_s} + up_reads,
         {guard, u"XIC(I1)CTD(C0,2,0);"_s}},
        {"CTD behind an OSR, two ladders", QStringList{guard, u"XIC(I0)CTU(C0,2,0);"_s} + up_reads,
         {guard, u"XIC(I1)OSR(S1,B3)[CTD(C0,2,0),XIC(I2)OTE(B2)];"_s}},
        {"TON in a leg beside an OSR, one ladder",
         QStringList{u"XIC(I0)[TON(T0,?,?),OSR(S1,B3)];"_s, u"XIC(I1)TOF(T0,?,?);"_s} + timer_reads, {}, true},
        {"TOF behind an ONS, one ladder",
         QStringList{u"XIC(I0)TON(T0,?,?);"_s, u"XIC(I1)ONS(S1)[TOF(T0,?,?),XIC(I2)OTE(B2)];"_s} + timer_reads, {},
         true},
        {"TOF in a leg beside an OSF, two ladders", QStringList{u"XIC(I0)TON(T0,?,?);"_s} + timer_reads,
         {u"XIC(I1)[TOF(T0,?,?),OSF(S1,B3)];"_s}, true},
    };
    // I0 counts up on every other scan and times from the third scan to the
    // ninth, I1 on every third.
    Writes w;
    for (int k = 0; k < 14; ++k)
        w.push_back({{u"I0"_s, double(k % 2 || (k >= 2 && k < 9))}, {u"I1"_s, double(k % 3 == 0)},
                     {u"I2"_s, double(k / 4 % 2)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"I2", u"B0", u"B1", u"B2", u"B3", u"G1", u"S1"});
        if (c.timer)
            n.more_tags = timer_tag(u"T0"_s, 300);
        else
            n.counters = {{u"C0"_s, 2}};
        n.rungs = c.rungs;
        n.rungs2 = c.rungs2;
        const NativeRun r = run_native(n, w, 14);
        expect_runs_as_the_file(r);
        // Every block's preset is its tag's.
        for (const QStringList& warnings : {r.got.warnings, r.got2.warnings})
            EXPECT_TRUE(warnings.filter(u"no Preset found"_s).isEmpty()) << warnings.join(u'\n').toStdString();
        if (!c.timer) {
            // The one-shot in a leg of its own is warned of; the counter's
            // reads are the controller's.
            for (const QString& read : {u"B0"_s, u"B1"_s})
                EXPECT_EQ(r.run.soft.at(read), r.run.file.at(read)) << r.run.report() << r.run.st.toStdString();
            continue;
        }
        // Each rung that runs the timer is warned, naming it.
        for (const auto& [got, rungs] : {std::pair{&r.got, &c.rungs}, std::pair{&r.got2, &c.rungs2}})
            for (qsizetype k = 0; k < rungs->size(); ++k)
                if ((*rungs)[k].contains(u"(T0,?,?)"_s)) {
                    EXPECT_FALSE(got->warnings.filter(QStringLiteral("Rung %1: ").arg(k + 1))
                                     .filter(u"which TON and TOF run"_s)
                                     .isEmpty())
                        << (*rungs)[k].toStdString() << "\n" << got->warnings.join(u'\n').toStdString();
                }
    }
}

TEST(RllImportScan, ABlockALadderLeftOutRunsTooIsWarnedNamingThatLadder)
{
    // Lad counts C0 and reads its count; Lad2 counts it too. Imported
    // alone, Lad's counter misses Lad2's counts: its rung is warned, naming
    // the counter and Lad2. Imported with Lad2, both count the one block.
    Native n;
    n.tags = tags_of({u"I0", u"I1", u"B1", u"G1"});
    n.counters = {{u"C0"_s, 20}};
    const QString guard = u"[XIO(G1)OTU(C0.CU),OTE(G1)];"_s;
    n.rungs = {guard, u"XIC(I0)CTU(C0,20,0);"_s, u"GRT(C0.ACC,4)OTE(B1);"_s};
    n.rungs2 = {guard, u"XIC(I1)CTU(C0,20,0);"_s};
    Writes w;
    for (int k = 0; k < 12; ++k)
        w.push_back({{u"I0"_s, double(k % 2)}, {u"I1"_s, double(k % 4 < 2)}});
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "Lad alone" : "both");
        n.lad_alone = alone;
        const NativeRun r = run_native(n, w, 12);
        expect_runs_as_the_file(r);
        EXPECT_EQ(r.run.file.at(u"B1"_s), u"0 0 0 0 0 0 0 0 0 1 1 1"_s) << r.run.report();
        if (!alone) {
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
        }
        EXPECT_FALSE(r.got.warnings.filter(u"Rung 2: CTU(C0,20,0) runs the COUNTER 'C0', which ladder 'MainProgram/Lad2'"_s)
                         .filter(u"import ladder 'MainProgram/Lad2' as well"_s)
                         .isEmpty())
            << r.got.warnings.join(u'\n').toStdString();
    }
}


TEST(RllImportScan, ABlockAheadOfAOneShotRunsOnceOnTheConditionBeforeIt)
{
    // A timer or counter right ahead of a one-shot, or in a leg of a branch
    // ahead of it, runs on the condition before it and passes that on: the
    // import runs it once, in a rung of its own ahead of the one-shot's
    // rungs, which read the condition without it. Its kind is known to
    // every ladder's import, so the up/down counter counts both ways and
    // the timer's two kinds are blocks of their own in one ladder or two.
    struct Case {
        const char* what;
        QStringList rungs, rungs2;
        bool exact;  // no two kinds of timer: every row as the controller's
        QString warned = {};  // a warning of Lad's first rung it gives, or none
    };
    const QStringList counter_reads{u"XIC(C0.DN)OTE(B0);"_s, u"GRT(C0.ACC,0)OTE(B2);"_s};
    const std::vector<Case> cases = {
        {"CTD ahead of an OSR",
         QStringList{u"XIC(I0)CTU(C0,1,0);"_s, u"XIC(I1)CTD(C0,1,0)OSR(S1,O1)OTE(B3);"_s} + counter_reads, {}, true},
        {"CTD ahead of an ONS",
         QStringList{u"XIC(I0)CTU(C0,1,0);"_s, u"XIC(I1)CTD(C0,1,0)ONS(S1)OTE(B3);"_s} + counter_reads, {}, true},
        {"CTU ahead of an OSF, CTD in another ladder",
         QStringList{u"XIC(I0)CTU(C0,1,0)OSF(S1,O1)OTE(B3);"_s} + counter_reads, {u"XIC(I1)CTD(C0,1,0);"_s}, true},
        {"CTD in a leg ahead of an OSR in another ladder",
         QStringList{u"XIC(I0)CTU(C0,1,0);"_s} + counter_reads,
         {u"XIC(I1)[CTD(C0,1,0),XIC(I2)OTE(B1)]OSR(S1,O1)OTE(B3);"_s}, true},
        {"TON ahead of an OSR, TOF in another ladder",
         {u"XIO(I1)TON(T1,100,0)OSR(S1,O1)OTE(B3);"_s, u"XIC(T1.DN)OTE(B0);"_s}, {u"XIC(I0)TOF(T1,100,0);"_s}, false},
        {"TON in a leg ahead of an OSR",
         {u"XIC(I0)[XIC(I1)OTE(B1),TON(T1,100,0)]OSR(S1,O1);"_s, u"XIC(T1.DN)OTE(B4);"_s}, {}, true},
        {"TOF in a leg ahead of an ONS, TON in the rung before",
         {u"XIC(I0)TON(T1,100,0);"_s, u"XIC(I1)[XIC(I2)OTE(B1),TOF(T1,100,0)]ONS(S1)OTE(B3);"_s,
          u"XIC(T1.DN)OTE(B0);"_s},
         {}, false},
        {"a TON that resets itself ahead of an OSR",
         {u"XIC(I0)XIO(T1.DN)TON(T1,100,0)OSR(S1,O1)OTE(B3);"_s, u"XIC(T1.DN)OTE(B0);"_s}, {}, false,
         u"Rung 1: TON(T1,100,0) writes what the condition ahead of it reads, and OSR(S1,O1) after it takes that "
         u"condition"_s},
    };
    // Every input off on the first scan, which the controller's prescan
    // then leaves as the soft PLC starts.
    Writes w;
    for (int k = 0; k < 14; ++k)
        w.push_back({{u"I0"_s, double(k > 0 && (k % 2 || (k >= 2 && k < 9)))}, {u"I1"_s, double(k > 0 && k % 3 == 0)},
                     {u"I2"_s, double(k / 4 % 2)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Native n;
        n.tags = tags_of({u"I0", u"I1", u"I2", u"B0", u"B1", u"B2", u"B3", u"B4", u"S1", u"O1"});
        n.counters = {{u"C0"_s, 1}};
        n.more_tags = timer_tag(u"T1"_s, 300);
        n.rungs = c.rungs;
        n.rungs2 = c.rungs2;
        const NativeRun r = run_native(n, w, 14);
        expect_runs_as_the_file(r);
        if (c.exact) {
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        }
        // The block runs in a rung the import made: no warning calls it a
        // FALSE term that stops the rest of the rung.
        EXPECT_TRUE(r.run.warnings.filter(u"FALSE term"_s).isEmpty()) << r.run.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(r.run.warnings.filter(u"no rung of the file runs"_s).isEmpty())
            << r.run.warnings.join(u'\n').toStdString();
        if (!c.warned.isEmpty()) {
            EXPECT_EQ(r.got.warnings.filter(c.warned).size(), 1) << r.got.warnings.join(u'\n').toStdString();
        }
    }
}

TEST(RllImportScan, ALadderLeftOutRunsEveryBlockItsRungsName)
{
    // Lad2 is left out of the import. The controller runs each timer and
    // counter instruction of its rungs wherever it stands: behind it a
    // MOV, an ADD, a COP or a RES of another tag, or in a leg. Lad's TOF
    // on the same timer is warned, naming Lad2 with its program; a read
    // of a counter only Lad2 runs reads that ladder's block, warned so,
    // and not as a counter that no rung runs.
    const QStringList behind{u"MOV(1,N0)"_s, u"RES(C9)"_s, u"ADD(N0,1,N0)"_s, u"COP(N0,N1,1)"_s};
    Writes w;
    for (int k = 0; k < 12; ++k)
        w.push_back({{u"I0"_s, double(k % 5 < 2)}, {u"I2"_s, double(k >= 3 && k < 5)}});
    for (const QString& output : behind)
        for (const bool in_leg : {false, true}) {
            const QString rung2 = in_leg ? u"XIC(I0)[OTE(B3),TOF(T1,400,0)"_s + output + u"];"_s
                                         : u"XIC(I0)TOF(T1,400,0)"_s + output + u';';
            SCOPED_TRACE(rung2.toStdString());
            Native n;
            n.tags = tags_of({u"I0", u"I2", u"B0", u"B1"}, {u"N0", u"N1"});
            // B3 only Lad2 writes, which the soft PLC does not run.
            n.more_tags = timer_tag(u"T1"_s, 400) + u"<Tag Name=\"B3\" TagType=\"Base\" DataType=\"BOOL\"/>\n"_s;
            n.counters = {{u"C1"_s, 2}, {u"C9"_s, 2}};
            n.rungs = {u"XIC(I2)TOF(T1,400,0);"_s, u"XIC(T1.DN)OTE(B0);"_s, u"GRT(C1.ACC,0)OTE(B1);"_s};
            n.rungs2 = {rung2, u"XIC(I0)CTU(C1,5,0)"_s + output + u';'};
            n.lad_alone = true;
            const NativeRun r = run_native(n, w, 12);
            expect_runs_as_the_file(r);
            // Lad's TOF times alone.
            EXPECT_NE(r.run.file.at(u"B0"_s), r.run.soft.at(u"B0"_s)) << r.run.report();
            const QStringList& warnings = r.got.warnings;
            EXPECT_FALSE(warnings.filter(u"Rung 1: TOF(T1,400,0) runs the TIMER 'T1', which ladder "
                                         u"'MainProgram/Lad2' runs too"_s)
                             .filter(u"import ladder 'MainProgram/Lad2' as well"_s)
                             .isEmpty())
                << warnings.join(u'\n').toStdString();
            EXPECT_FALSE(
                warnings.filter(u"Rung 3: GRT(C1.ACC,0) reads the CTU 'C1' that ladder 'MainProgram/Lad2' runs"_s)
                    .isEmpty())
                << warnings.join(u'\n').toStdString();
            EXPECT_TRUE(warnings.filter(u"no rung of the file runs"_s).isEmpty()) << warnings.join(u'\n').toStdString();
        }
}

TEST(RllImportScan, AReadOfATimerALadderTimesWithAnRtoIsWarnedAsOfThatRto)
{
    // Lad2, left out, times T2 with an RTO, which the soft PLC has no block
    // for: Lad's read of its done bit is warned as a read of what that
    // ladder times, naming it, not as of a timer no rung of the file runs.
    Writes w;
    for (int k = 0; k < 12; ++k)
        w.push_back({{u"I0"_s, double(k % 3 < 2)}});
    Native n;
    n.tags = tags_of({u"I0", u"B0"});
    n.more_tags = timer_tag(u"T2"_s, 300);
    n.rungs = {u"XIC(T2.DN)OTE(B0);"_s};
    n.rungs2 = {u"XIC(I0)RTO(T2,300,0);"_s};
    n.lad_alone = true;
    const NativeRun r = run_native(n, w, 12);
    expect_runs_as_the_file(r);
    const QStringList& warnings = r.got.warnings;
    EXPECT_TRUE(warnings.filter(u"no rung of the file runs"_s).isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_FALSE(warnings
                     .filter(u"Rung 1: XIC(T2.DN) names 'T2.DN' of the TIMER 'T2' that ladder 'MainProgram/Lad2' "
                             u"times with an RTO"_s)
                     .isEmpty())
        << warnings.join(u'\n').toStdString();
}

TEST(RllImportScan, AnotherLaddersRungsReadTheirNumbersAsTheirValues)
{
    // Lad2's radix number reads as 3, as its own import reads it: both
    // ladders load together, and Lad's warning is the same whichever way
    // Lad2 writes the number.
    QStringList lad_warnings;
    for (const QString& three : {u"16#3"_s, u"3"_s}) {
        SCOPED_TRACE(three.toStdString());
        Native n;
        n.tags = tags_of({u"I0", u"B0", u"B3", u"B4", u"S4", u"O4"});
        n.more_tags = timer_tag(u"T0"_s, 200);
        n.counters = {{u"CNTR"_s, 5}, {u"C1"_s, 3}};
        n.rungs = {u"GEQ(T0.ACC,100)OTE(B3);"_s};
        n.rungs2 = {u"XIO(I0)OSF(S4,O4)OTE(B4)TOF(T0,200,0);"_s,
                    u"NEQ(CNTR.ACC,"_s + three + u")[CTD(C1,3,0),TON(T0,?,?)OTE(B0)];"_s};
        Writes w;
        for (int k = 0; k < 10; ++k)
            w.push_back({{u"I0"_s, double(k >= 1 && k < 4)}});
        const NativeRun r = run_native(n, w, 10);
        expect_runs_as_the_file(r);
        lad_warnings.append(r.got.warnings.join(u'\n'));
    }
    EXPECT_EQ(lad_warnings[0].toStdString(), lad_warnings[1].toStdString());
}

TEST(RllImportScan, AWarningNamesAnotherLadderWithItsProgram)
{
    // P2's ladder Lad counts the controller's C0, as MainProgram's ladder
    // Lad does: the warning names P2's, not the ladder being imported.
    const auto program = [](const QString& name, const QString& rungs) {
        return u"<Program Name=\""_s + name + u"\" MainRoutineName=\"Lad\"><Tags/><Routines><Routine Name=\"Lad\" "_s
               u"Type=\"RLL\"><RLLContent>"_s
            + rungs + u"</RLLContent></Routine></Routines></Program>"_s;
    };
    const QString rung = u"<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC(I0)CTU(C0,2,0);]]></Text></Rung>"_s;
    const QString doc = u"<RSLogix5000Content><Controller><Tags><Tag Name=\"I0\" TagType=\"Base\" "_s
                        u"DataType=\"BOOL\"/><Tag Name=\"C0\" TagType=\"Base\" DataType=\"COUNTER\"/></Tags><Programs>"_s
        + program(u"MainProgram"_s, rung) + program(u"P2"_s, rung) + u"</Programs></Controller></RSLogix5000Content>"_s;
    QTemporaryDir dir;
    const logic::studio5000::RllImport got =
        logic::studio5000::import_rll_routine(rll_compare::write_l5x(dir, doc), u"MainProgram/Lad"_s);
    EXPECT_EQ(got.warnings.filter(u"which ladder 'P2/Lad' runs too"_s).filter(u"import ladder 'P2/Lad' as well"_s).size(),
              1)
        << got.warnings.join(u'\n').toStdString();
}
