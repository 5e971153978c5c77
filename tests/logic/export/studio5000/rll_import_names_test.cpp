// How the import names what the controller's names: in the scope that
// declares them for the routine's program (its own, then the controller's),
// through aliases that end (a loop or an over-long chain is warned of, naming
// the alias, and the import ends), elements of a structure's array members,
// module data; and the tag list's bound, which counts each element of an
// array. Ladders of several programs are imported and run in the soft PLC
// beside the file under the controller's rules, scan by scan.
#include "rll_excuses.h"
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::Writes;

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// One program of a document: its name, its own tags (as the file writes
// them) and its main routine's rungs, a ladder "Lad".
struct Program {
    QString name;
    QString tags;
    QStringList rungs;
};

QString program_doc(const QString& controller_tags, const std::vector<Program>& programs,
                    const QString& data_types = {})
{
    QString out = u"<RSLogix5000Content><Controller><DataTypes>"_s + data_types + u"</DataTypes><Tags>\n"_s
        + controller_tags + u"</Tags><Programs>\n"_s;
    for (const Program& p : programs) {
        out += u"<Program Name=\""_s + p.name + u"\" MainRoutineName=\"Lad\"><Tags>\n"_s + p.tags
            + u"</Tags><Routines><Routine Name=\"Lad\" Type=\"RLL\"><RLLContent>\n"_s;
        for (qsizetype k = 0; k < p.rungs.size(); ++k)
            out += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>\n")
                       .arg(k)
                       .arg(p.rungs[k]);
        out += u"</RLLContent></Routine></Routines></Program>\n"_s;
    }
    return out + u"</Programs></Controller></RSLogix5000Content>"_s;
}

QString bools(std::initializer_list<const char16_t*> names)
{
    QString out;
    for (const char16_t* n : names)
        out += u"<Tag Name=\""_s + QString::fromUtf16(n) + u"\" TagType=\"Base\" DataType=\"BOOL\"/>\n"_s;
    return out;
}

QString alias(const char16_t* name, const char16_t* of)
{
    return u"<Tag Name=\""_s + QString::fromUtf16(name) + u"\" TagType=\"Alias\" AliasFor=\""_s + QString::fromUtf16(of)
        + u"\"/>\n"_s;
}

QStringList tag_names(const logic::studio5000::RllImport& got)
{
    QStringList out;
    for (const Value& t : got.tags)
        out.append(t.as_dict().get(u"name").as_string());
    return out;
}

// Each program's ladder imported ("<program>_Lad" in the soft PLC, called
// in the programs' order, as the controller runs their main routines) and
// run beside the file. `rows`: the controller's tags compared (each in the
// tag lists of the imports).
struct ProgramsRun {
    rll_compare::Run run;
    std::vector<logic::studio5000::RllImport> got;
    QStringList warnings;  // "<program>: <warning>"
};

ProgramsRun run_programs(const QString& doc, const std::vector<Program>& programs, const Rows& rows,
                         const Writes& writes, int scans)
{
    ProgramsRun out;
    QTemporaryDir dir;
    const QString path = rll_compare::write_l5x(dir, doc);
    QSet<QString> names;
    for (const auto& [name, type] : rows)
        names.insert(name);
    List ladders;
    QString main;
    for (const Program& p : programs) {
        out.got.push_back(logic::studio5000::import_rll_routine(path, p.name + u"/Lad"_s));
        for (const QString& w : out.got.back().warnings)
            out.warnings.append(p.name + u": "_s + w);
        const QStringList tags = tag_names(out.got.back());
        for (const auto& [name, type] : rows)
            EXPECT_TRUE(tags.contains(name)) << name.toStdString() << ": " << tags.join(u' ').toStdString();
        ladders.append(Dict{{u"name"_s, Value(p.name + u"_Lad"_s)},
                            {u"rungs"_s, rll_compare::prefixed(out.got.back().routine.as_dict().get(u"rungs"), names)}});
        main += u"CALL "_s + p.name + u"_Lad;\n"_s;
    }
    out.run = rll_compare::run_both(rows, ladders, writes, scans, 100, true, {}, main);
    EXPECT_TRUE(out.run.load_errors.isEmpty()) << out.run.load_errors.toStdString() << "\n" << out.run.st.toStdString();
    out.run.l5x = doc;
    rll_compare::run_file(out.run, rows, writes, scans);
    EXPECT_TRUE(out.run.refused.isEmpty()) << out.run.refused.toStdString();
    out.run.warnings = out.warnings;
    return out;
}

Rows bool_rows(std::initializer_list<const char16_t*> names)
{
    Rows out;
    for (const char16_t* n : names)
        out.emplace_back(QString::fromUtf16(n), u"BOOL"_s);
    return out;
}

}  // namespace

TEST(RllImportNames, AProgramsAliasesAndTagsAreReadInItsOwnScopeThenTheControllers)
{
    struct Case {
        const char* what;
        QString controller_tags;
        std::vector<Program> programs;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"two programs made as copies, each aliasing its own input and lamp",
         bools({u"I1", u"I2", u"L1", u"L2"}),
         {{u"S1"_s, alias(u"Start", u"I1") + alias(u"Lamp", u"L1"), {u"XIC(Start)OTE(Lamp);"_s}},
          {u"S2"_s, alias(u"Start", u"I2") + alias(u"Lamp", u"L2"), {u"XIC(Start)OTE(Lamp);"_s}}},
         bool_rows({u"I1", u"I2", u"L1", u"L2"})},
        {"the copies in another letter case and order",
         bools({u"I1", u"I2", u"L1", u"L2"}),
         {{u"S2"_s, alias(u"START", u"I2") + alias(u"lamp", u"L2"), {u"XIC(start)OTE(LAMP);"_s}},
          {u"S1"_s, alias(u"Start", u"I1") + alias(u"Lamp", u"L1"), {u"XIC(Start)OTE(Lamp);"_s}}},
         bool_rows({u"I1", u"I2", u"L1", u"L2"})},
        {"a controller's tag beside a program's alias of the name",
         bools({u"Start", u"I2", u"L1", u"L2"}),
         {{u"P"_s, alias(u"Start", u"I2"), {u"XIC(Start)OTE(L2);"_s}},
          {u"Q"_s, QString(), {u"XIC(Start)OTE(L1);"_s}}},
         bool_rows({u"Start", u"I2", u"L1", u"L2"})},
        {"one program's base tag beside another's alias of the name",
         bools({u"I1", u"X", u"L2"}),
         {{u"P1"_s, bools({u"Run"}), {u"XIC(I1)OTE(Run);"_s}},
          {u"P2"_s, alias(u"Run", u"X"), {u"XIC(Run)OTE(L2);"_s}}},
         {{u"I1"_s, u"BOOL"_s}, {u"X"_s, u"BOOL"_s}, {u"L2"_s, u"BOOL"_s}, {u"Run"_s, u"BOOL"_s}}},
        {"a program's alias of a tag of its own, the controller's tag of the name beside it",
         bools({u"I1", u"I2", u"Lamp", u"L2"}),
         {{u"P"_s, bools({u"Mine"}) + alias(u"Lamp", u"Mine"), {u"XIC(I1)OTE(Lamp);"_s}},
          {u"Q"_s, QString(), {u"XIC(I2)OTE(Lamp);"_s, u"XIC(Lamp)OTE(L2);"_s}}},
         bool_rows({u"I1", u"I2", u"Lamp", u"L2"})},
    };
    Writes w;
    const double i1[] = {0, 1, 1, 0, 1, 0};
    const double i2[] = {1, 1, 0, 0, 0, 1};
    for (std::size_t k = 0; k < 6; ++k)
        w.push_back({{u"I1"_s, i1[k]}, {u"I2"_s, i2[k]}, {u"X"_s, double(k % 2)}, {u"Start"_s, double(k / 3)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writes writes;
        for (const auto& scan : w) {
            writes.emplace_back();
            for (const auto& write : scan)
                if (std::any_of(c.rows.begin(), c.rows.end(), [&](const auto& r) { return r.first == write.first; }))
                    writes.back().push_back(write);
        }
        const ProgramsRun r = run_programs(program_doc(c.controller_tags, c.programs), c.programs, c.rows, writes, 6);
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
        // Each alias comes in as what its own scope's alias stands for:
        // nothing to warn of, and no warning says otherwise.
        EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
    }
}

TEST(RllImportNames, BaseTagsOfTheNameInSeveralScopesAreWarnedAsWhatTheRoutineReads)
{
    // Two base tags of one name: the soft PLC has one; the warning names the
    // one the routine reads, and a routine whose program aliases the name
    // reads neither.
    const QString doc = program_doc(bools({u"Run", u"I1", u"L1"}),
                                    {{u"P1"_s, bools({u"Run"}), {u"XIC(Run)OTE(L1);"_s}},
                                     {u"P2"_s, alias(u"Run", u"I1"), {u"XIC(Run)OTE(L1);"_s}}});
    QTemporaryDir dir;
    const QString path = rll_compare::write_l5x(dir, doc);
    const auto p1 = logic::studio5000::import_rll_routine(path, u"P1/Lad"_s);
    EXPECT_FALSE(p1.warnings.filter(u"imported as program P1's (BOOL), the one this routine reads"_s).isEmpty())
        << p1.warnings.join(u'\n').toStdString();
    const auto p2 = logic::studio5000::import_rll_routine(path, u"P2/Lad"_s);
    EXPECT_FALSE(p2.warnings.filter(u"this routine reads program P2's (an alias of 'I1'), imported as what it stands for"_s)
                     .isEmpty())
        << p2.warnings.join(u'\n').toStdString();
    const QString rungs = json_dump(p2.routine.as_dict().get(u"rungs"));
    EXPECT_TRUE(rungs.contains(u"\"I1\""_s) && !rungs.contains(u"\"Run\""_s)) << rungs.toStdString();
}

TEST(RllImportNames, AnAliasLoopOrAnOverLongChainEndsTheImportWithAWarningNamingTheAlias)
{
    // Named in the routine's rung, in another ladder's rung or in a line of
    // Structured Text: every import ends, and the routine's warns of the
    // alias.
    struct Case {
        const char* what;
        QString tags;
    };
    QString chain;
    for (int k = 0; k < 200; ++k)
        chain += QStringLiteral("<Tag Name=\"A%1\" TagType=\"Alias\" AliasFor=\"A%2\"/>\n").arg(k).arg(k + 1);
    chain.replace(u"\"A0\""_s, u"\"A\""_s);
    chain += bools({u"A200"});
    const std::vector<Case> cases = {
        {"an alias of itself", alias(u"A", u"A")},
        {"in another letter case", alias(u"A", u"a")},
        {"A to B to A", alias(u"A", u"B") + alias(u"B", u"A")},
        {"A to a member of B, B to a member of A", alias(u"A", u"B.X") + alias(u"B", u"A.Y")},
        {"A to a member of an element of itself", alias(u"A", u"A[0].M")},
        {"a chain of 200 aliases", chain},
    };
    const QString st_main = uR"(<Routine Name="Main" Type="ST"><STContent>
<Line Number="0"><![CDATA[JSR(Lad,0);]]></Line><Line Number="1"><![CDATA[L := A;]]></Line>
</STContent></Routine>
<Routine Name="Other" Type="RLL"><RLLContent><Rung Number="0" Type="N"><Text><![CDATA[XIC(A)OTE(L);]]></Text></Rung>
</RLLContent></Routine>
)"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool in_rung : {true, false}) {
            const QString doc = u"<RSLogix5000Content><Controller><Tags>"_s + c.tags + bools({u"L", u"I0"})
                + u"</Tags><Programs><Program Name=\"P\" MainRoutineName=\"Main\"><Routines>"_s + st_main
                + u"<Routine Name=\"Lad\" Type=\"RLL\"><RLLContent><Rung Number=\"0\" Type=\"N\"><Text><![CDATA["_s
                + (in_rung ? u"XIC(A)OTE(L);"_s : u"XIC(I0)OTE(L);"_s)
                + u"]]></Text></Rung></RLLContent></Routine></Routines></Program></Programs></Controller>"
                  u"</RSLogix5000Content>"_s;
            QTemporaryDir dir;
            const QString path = rll_compare::write_l5x(dir, doc);
            // An import that never ends fails here rather than holding the
            // run until it is killed: the watchdog is no measure of speed.
            auto done = std::async(std::launch::async,
                                   [path] { return logic::studio5000::import_rll_routine(path, u"P/Lad"_s); });
            if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
                ADD_FAILURE() << c.what << ": the import did not end";
                std::fflush(nullptr);
                std::_Exit(1);
            }
            const logic::studio5000::RllImport got = done.get();
            if (in_rung) {
                EXPECT_FALSE(got.warnings.filter(u"Rung 1: 'A' "_s).filter(u"alias"_s).isEmpty())
                    << got.warnings.join(u'\n').toStdString();
            } else {
                EXPECT_EQ(got.routine.as_dict().get(u"rungs").as_list().size(), 1) << got.routine;
            }
        }
    }
}

TEST(RllImportNames, ElementsOfAStructuresArrayMembersAreTagsOfTheImport)
{
    // A member's Dimension is an array the tag list holds element by
    // element, in a tag of the type and in each element of an array of it.
    const QString types = uR"(<DataType Name="Rec" Family="NoFamily" Class="User"><Members>
<Member Name="Flags" DataType="BOOL" Dimension="32" Hidden="false"/>
<Member Name="Vals" DataType="DINT" Dimension="4" Hidden="false"/>
<Member Name="One" DataType="BOOL" Dimension="0" Hidden="false"/></Members></DataType>
)"_s;
    const QString tags = bools({u"I0", u"I1", u"B0", u"B1", u"B2"})
        + uR"(<Tag Name="R1" TagType="Base" DataType="Rec"/>
<Tag Name="Ms" TagType="Base" DataType="Rec" Dimensions="2"/>
)"_s;
    const QStringList rungs{u"XIC(I0)OTE(R1.Flags[2]);"_s, u"XIC(r1.flags[2])OTE(B0);"_s,
                            u"XIC(I1)OTE(Ms[1].Flags[3]);"_s, u"XIC(Ms[1].Flags[3])OTE(B1);"_s,
                            u"XIC(Ms[1].One)OTE(B2);"_s};
    QTemporaryDir dir;
    const QString path = rll_compare::write_l5x(dir, program_doc(tags, {{u"P"_s, QString(), rungs}}, types));
    const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"P/Lad"_s);
    EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
    const QStringList names = tag_names(got);
    for (const QString& t : {u"R1.Flags[0]"_s, u"R1.Flags[31]"_s, u"R1.Vals[3]"_s, u"Ms[0].Flags[0]"_s,
                             u"Ms[1].Flags[3]"_s, u"Ms[1].Vals[2]"_s, u"Ms[1].One"_s, u"R1.One"_s})
        EXPECT_TRUE(names.contains(t)) << t.toStdString() << ": " << names.join(u' ').toStdString();
    for (const QString& t : {u"R1.Flags"_s, u"Ms[1].Vals"_s, u"Ms.Flags"_s})
        EXPECT_FALSE(names.contains(t)) << t.toStdString();
    EXPECT_EQ(names.size(), 5 + 37 + 2 * 37);  // the BOOLs, R1's members, Ms's

    // Run beside the file, each element reads what a rung wrote to it, as
    // the controller's does.
    Rows rows = bool_rows({u"I0", u"I1", u"B0", u"B1", u"B2"});
    rows.emplace_back(u"R1.Flags[2]"_s, u"BOOL"_s);
    rows.emplace_back(u"Ms[1].Flags[3]"_s, u"BOOL"_s);
    Writes w;
    const double i0[] = {0, 1, 1, 0, 1};
    const double i1[] = {1, 0, 1, 1, 0};
    for (std::size_t k = 0; k < 5; ++k)
        w.push_back({{u"I0"_s, i0[k]}, {u"I1"_s, i1[k]}});
    const std::vector<Program> programs{{u"P"_s, QString(), rungs}};
    const ProgramsRun r = run_programs(program_doc(tags, programs, types), programs, rows, w, 5);
    EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
    EXPECT_EQ(r.run.file.at(u"B0"_s), u"0 1 1 0 1"_s) << r.run.report();
    EXPECT_EQ(r.run.file.at(u"B1"_s), u"1 0 1 1 0"_s) << r.run.report();
}

TEST(RllImportNames, ModuleDataReadDirectlyIsWarnedAsThroughAnAlias)
{
    const QString tags = bools({u"B0", u"B1"}) + alias(u"In3", u"Local:1:I.Data.3");
    QTemporaryDir dir;
    const QString path = rll_compare::write_l5x(
        dir, program_doc(tags, {{u"P"_s, QString(),
                                 {u"XIC(Local:1:I.Data.3)OTE(B0);"_s, u"XIC(In3)OTE(B1);"_s, u"XIC(S:FS)OTE(B1);"_s}}}));
    const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"P/Lad"_s);
    EXPECT_FALSE(got.warnings.filter(u"Rung 1: 'Local:1:I.Data.3' names a module's"_s).isEmpty())
        << got.warnings.join(u'\n').toStdString();
    EXPECT_FALSE(got.warnings.filter(u"Rung 2: 'In3' stands for 'Local:1:I.Data.3'"_s).isEmpty())
        << got.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(got.warnings.filter(u"Rung 3: 'S:FS'"_s).isEmpty()) << got.warnings.join(u'\n').toStdString();
}

TEST(RllImportNames, ACallInsideACommentOfStructuredTextIsNoSureCall)
{
    // The main routine calls Lad only while I3 is on; a commented-out call
    // ahead of it calls nothing, so the import reads Lad as a ladder that
    // may first run after the first scan, as with no comment at all: its
    // first-scan rung, which clears the prescan's count-up bit only while
    // S:FS is on, stays and is warned of with the counter's rung.
    const auto doc = [](const QStringList& comment) {
        QStringList lines = comment;
        lines += QStringList{u"IF I3 THEN"_s, u"JSR(Lad,0);"_s, u"END_IF;"_s};
        QString st;
        for (qsizetype k = 0; k < lines.size(); ++k)
            st += QStringLiteral("<Line Number=\"%1\"><![CDATA[%2]]></Line>").arg(k).arg(lines[k]);
        return uR"(<RSLogix5000Content><Controller><Tags>
<Tag Name="I0" TagType="Base" DataType="BOOL"/><Tag Name="I3" TagType="Base" DataType="BOOL"/>
<Tag Name="B0" TagType="Base" DataType="BOOL"/>
</Tags><Programs><Program Name="P" MainRoutineName="Main"><Tags>
<Tag Name="C1" TagType="Base" DataType="COUNTER"/></Tags><Routines>
<Routine Name="Main" Type="ST"><STContent>)"_s
            + st + uR"(</STContent></Routine>
<Routine Name="Lad" Type="RLL"><RLLContent>
<Rung Number="0" Type="N"><Text><![CDATA[XIC(S:FS)OTU(C1.CU);]]></Text></Rung>
<Rung Number="1" Type="N"><Text><![CDATA[XIC(I0)CTU(C1,1,0);]]></Text></Rung>
<Rung Number="2" Type="N"><Text><![CDATA[XIC(C1.DN)OTE(B0);]]></Text></Rung>
</RLLContent></Routine></Routines></Program></Programs></Controller></RSLogix5000Content>)"_s;
    };
    QTemporaryDir dir;
    const auto import = [&](const QStringList& comment) {
        return logic::studio5000::import_rll_routine(rll_compare::write_l5x(dir, doc(comment)), u"P/Lad"_s);
    };
    const logic::studio5000::RllImport plain = import({});
    ASSERT_FALSE(plain.warnings.isEmpty());
    for (const QStringList& comment : {QStringList{u"/* JSR(Lad,0); */"_s}, QStringList{u"(*"_s, u"JSR(Lad,0);"_s, u"*)"_s},
                                       QStringList{u"/*"_s, u"JSR(Lad,0);"_s, u"*/"_s}, QStringList{u"// JSR(Lad,0);"_s}}) {
        SCOPED_TRACE(comment.join(u' ').toStdString());
        const logic::studio5000::RllImport got = import(comment);
        EXPECT_EQ(got.warnings, plain.warnings) << got.warnings.join(u'\n').toStdString();
        EXPECT_EQ(got.routine, plain.routine);
    }
    // The same call not commented out is a sure call.
    const logic::studio5000::RllImport sure = import({u"JSR(Lad,0); (* called *)"_s});
    EXPECT_NE(sure.warnings, plain.warnings);
}

TEST(RllImportNames, ATagListOfMoreTagsThanAnyControllerHoldsIsRefusedCountingEachElement)
{
    // 20 tags of 1,024 elements of a structure of 200 BOOLs: 4,096,000 tags
    // from an 18 KB file. The tag list is refused with the reason, before
    // any is made; the routine comes in.
    QString members;
    for (int k = 0; k < 200; ++k)
        members += QStringLiteral("<Member Name=\"B%1\" DataType=\"BOOL\" Dimension=\"0\" Hidden=\"false\"/>").arg(k);
    const QString types = u"<DataType Name=\"Wide\" Family=\"NoFamily\" Class=\"User\"><Members>"_s + members
        + u"</Members></DataType>"_s;
    const auto file = [&](int arrays) {
        QString tags = bools({u"I0", u"B0"});
        for (int k = 0; k < arrays; ++k)
            tags += QStringLiteral("<Tag Name=\"W%1\" TagType=\"Base\" DataType=\"Wide\" Dimensions=\"1024\"/>\n").arg(k);
        return program_doc(tags, {{u"P"_s, QString(), {u"XIC(I0)OTE(B0);"_s}}}, types);
    };
    QTemporaryDir dir;
    const logic::studio5000::RllImport big = logic::studio5000::import_rll_routine(rll_compare::write_l5x(dir, file(20)), u"P/Lad"_s);
    EXPECT_TRUE(big.tags.empty()) << big.tags.size();
    EXPECT_FALSE(big.warnings.filter(u"Could not read this file's tag list (its tags come to more than 1000000"_s).isEmpty())
        << big.warnings.join(u'\n').toStdString();
    EXPECT_EQ(big.routine.as_dict().get(u"rungs").as_list().size(), 1);
    // Within the bound, every element comes in.
    const logic::studio5000::RllImport small = logic::studio5000::import_rll_routine(rll_compare::write_l5x(dir, file(2)), u"P/Lad"_s);
    EXPECT_EQ(small.tags.size(), 2 + 2 * 1024 * 200);
    EXPECT_TRUE(small.warnings.isEmpty()) << small.warnings.join(u'\n').toStdString();

    // The names count too: one array of 1,024 elements of a structure of
    // 200 BOOLs named by 160 characters comes to 204,800 tags of over
    // 34,000,000 characters, from a file of 45 KB; and a type that contains
    // itself is refused as the controller refuses it. Each costs the tag
    // list, with the reason, not the routine.
    QString long_members;
    for (int k = 0; k < 200; ++k)
        long_members += QStringLiteral("<Member Name=\"%1%2\" DataType=\"BOOL\" Dimension=\"0\" Hidden=\"false\"/>")
                            .arg(QString(157, u'n'))
                            .arg(k, 3, 10, QChar(u'0'));
    const QString long_named = u"<DataType Name=\"Wide\" Family=\"NoFamily\" Class=\"User\"><Members>"_s
        + long_members + u"</Members></DataType>"_s;
    const QString loop = u"<DataType Name=\"Loop\" Family=\"NoFamily\" Class=\"User\"><Members>"
                         u"<Member Name=\"m0\" DataType=\"Loop\"/><Member Name=\"m1\" DataType=\"Loop\"/>"
                         u"<Member Name=\"b\" DataType=\"BOOL\"/></Members></DataType>"_s;
    const QString one_tag = bools({u"I0", u"B0"}) + u"<Tag Name=\"W0\" TagType=\"Base\" DataType=\"Wide\" Dimensions=\"1024\"/>\n"
                                                    u"<Tag Name=\"L\" TagType=\"Base\" DataType=\"Loop\"/>\n"_s;
    const std::pair<QString, QString> refused[] = {
        {long_named, u"(the names of its tags come to more than 32000000 characters, each element of an array "
                     u"counted)"_s},
        {loop, u"(Invalid L5X file: data type 'Loop' contains itself (Loop.m0 of type Loop), which the controller "
               u"refuses)"_s},
    };
    for (const auto& [type, reason] : refused) {
        SCOPED_TRACE(reason.toStdString());
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(
            rll_compare::write_l5x(dir, program_doc(one_tag, {{u"P"_s, QString(), {u"XIC(I0)OTE(B0);"_s}}}, type)),
            u"P/Lad"_s);
        EXPECT_TRUE(got.tags.empty()) << got.tags.size();
        EXPECT_FALSE(got.warnings.filter(u"Could not read this file's tag list "_s + reason).isEmpty())
            << got.warnings.join(u'\n').toStdString();
        EXPECT_EQ(got.routine.as_dict().get(u"rungs").as_list().size(), 1);
    }
}

TEST(RllImportNames, ABlockThatIsAnElementOfAnArrayIsWarnedAsItRuns)
{
    // A timer or counter of an array that a rung runs is a block of the
    // soft PLC's: the contact on its done bit reads it, as the controller
    // does, and the warning says so; another reading of its members is
    // warned of with its rung.
    struct Case {
        const char* type;
        QString run;  // the rung that runs Xs[1]
    };
    for (const Case& c : {Case{"TIMER", u"XIC(I0)TON(Xs[1],0,0);"_s}, Case{"COUNTER", u"XIC(I0)CTU(Xs[1],0,0);"_s}}) {
        SCOPED_TRACE(c.type);
        const QString tags = bools({u"I0", u"B1", u"B2"}) + u"<Tag Name=\"Xs\" TagType=\"Base\" DataType=\""_s
            + QString::fromLatin1(c.type) + u"\" Dimensions=\"2\"/>\n"_s;
        const std::vector<Program> programs{
            {u"P"_s, QString(), {c.run, u"XIC(Xs[1].DN)OTE(B1);"_s, u"XIO(Xs[1].DN)OTE(B2);"_s}}};
        Writes w;
        for (int k = 0; k < 8; ++k)
            w.push_back({{u"I0"_s, k % 3 == 1 ? 1.0 : 0.0}});
        const ProgramsRun r =
            run_programs(program_doc(tags, programs), programs, bool_rows({u"I0", u"B1", u"B2"}), w, 8);
        EXPECT_EQ(r.run.soft.at(u"B1"_s), r.run.file.at(u"B1"_s)) << r.run.report();
        for (const char* rung : {"Rung 2: ", "Rung 3: "})
            EXPECT_FALSE(r.warnings.filter(QString::fromLatin1(rung) + u"'Xs[1].DN'"_s)
                             .filter(u"an XIC of its DN reads the soft PLC's block of it"_s)
                             .isEmpty())
                << r.warnings.join(u'\n').toStdString();
        // What differs is B2, which the warning of its rung excuses.
        for (const QString& tag : r.run.differing())
            EXPECT_EQ(tag, u"B2"_s) << r.run.report();
    }
}

namespace {

// Random programs of the controller's own that name the same names in
// several scopes: each program and the controller declare each name of a
// pool as nothing, an alias (of a controller's tag, of the program's own
// tag, of another alias of the scope) or a base tag (one scope at most:
// two base tags of a name are one tag of the soft PLC, which a warning of
// no rung names), and each program's ladder reads and writes the names
// its program sees, in any letter case. An alias stands for a controller's
// BOOL, an element of its BOOL array or of a structure's BOOL array
// member, the program's own tag or another alias of the scope.
class ScopeGen {
public:
    explicit ScopeGen(unsigned seed) : rng_(seed) {}

    struct Made {
        QString doc;
        std::vector<Program> programs;
        Rows rows;
        Writes writes;
        // Per program: each name it reads as an alias (folded) -> the row
        // it comes to (folded).
        std::vector<QHash<QString, QString>> aliases;
    };

    Made make()
    {
        Made m;
        const QStringList inputs{u"I0"_s, u"I1"_s, u"I2"_s, u"I3"_s};
        const QStringList outputs{u"B0"_s, u"B1"_s, u"B2"_s, u"B3"_s};
        const QStringList pool{u"Start"_s, u"Lamp"_s, u"Run"_s, u"Aux"_s};
        const int programs = 2 + pick(2);
        // Scope -1 is the controller's; name -> what it is in each scope:
        // "" none, "=X" an alias of X, "*" a base tag.
        std::map<int, std::map<QString, QString>> decl;
        for (const QString& name : pool) {
            const int base = pick(3) == 0 ? -2 : pick(programs + 1) - 1;  // -2: no base tag
            for (int s = -1; s < programs; ++s) {
                if (s == base) {
                    decl[s][name] = u"*"_s;
                    continue;
                }
                const int kind = pick(4);
                if (kind == 1)
                    decl[s][name] = u"="_s + (pick(2) ? inputs : outputs)[pick(4)];
                else if (kind == 2)
                    decl[s][name] = (pick(2) ? u"=Bt["_s : u"=R1.F["_s) + QString::number(pick(4)) + u']';
            }
        }
        // An alias of the program's own base tag, or of an alias declared
        // before it in the scope.
        for (int s = 0; s < programs; ++s)
            for (const QString& name : pool)
                if (decl[s][name].startsWith(u'=') && pick(3) == 0) {
                    for (const QString& other : pool)
                        if (other != name && (decl[s][other] == u"*"_s || (decl[s][other].startsWith(u'=') && other < name))) {
                            decl[s][name] = u"="_s + other;
                            break;
                        }
                }
        // What a name reads in scope s: the row it comes to.
        const auto row_of = [&](int s, const QString& name) {
            QString n = name.startsWith(u"r1.f[", Qt::CaseInsensitive) ? u"R1.F"_s + name.mid(4) : name;
            for (int hops = 0; hops < 8; ++hops) {
                const QString d = decl[s].count(n) && !decl[s][n].isEmpty() ? decl[s][n]
                                  : decl[-1].count(n) ? decl[-1][n] : QString();
                const int in = decl[s].count(n) && !decl[s][n].isEmpty() ? s : -1;
                if (d.isEmpty() || d == u"*")
                    return n;
                n = d.mid(1);
                s = in;
            }
            return n;
        };
        const auto visible = [&](int s) {
            QStringList out = inputs + outputs + QStringList{u"Bt[1]"_s, u"Bt[3]"_s, u"R1.F[2]"_s, u"r1.f[0]"_s};
            for (const QString& name : pool)
                if (!decl[s][name].isEmpty() || !decl[-1][name].isEmpty())
                    out.append(name);
            return out;
        };
        const auto spelt = [&](const QString& name) {
            const int k = pick(6);
            return k == 0 ? name.toLower() : k == 1 ? name.toUpper() : name;
        };
        const auto tags_of = [&](int s) {
            QString out;
            for (const QString& name : pool) {
                const QString& d = decl[s][name];
                if (d == u"*")
                    out += bools({reinterpret_cast<const char16_t*>(name.utf16())});
                else if (!d.isEmpty())
                    out += u"<Tag Name=\""_s + spelt(name) + u"\" TagType=\"Alias\" AliasFor=\""_s + d.mid(1)
                        + u"\"/>\n"_s;
            }
            return out;
        };
        for (const QString& t : inputs + outputs)
            m.rows.emplace_back(t, u"BOOL"_s);
        for (int k = 0; k < 4; ++k) {
            m.rows.emplace_back(u"Bt["_s + QString::number(k) + u']', u"BOOL"_s);
            m.rows.emplace_back(u"R1.F["_s + QString::number(k) + u']', u"BOOL"_s);
        }
        for (const QString& name : pool)
            for (int s = -1; s < programs; ++s)
                if (decl[s][name] == u"*")
                    m.rows.emplace_back(name, u"BOOL"_s);
        const QString controller = bools({u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"B3"})
            + u"<Tag Name=\"Bt\" TagType=\"Base\" DataType=\"BOOL\" Dimensions=\"4\"/>\n"
              u"<Tag Name=\"R1\" TagType=\"Base\" DataType=\"Rec\"/>\n"_s
            + tags_of(-1);
        for (int s = 0; s < programs; ++s) {
            Program p{u"P"_s + QString::number(s + 1), tags_of(s), {}};
            const QStringList names = visible(s);
            QStringList writable = outputs;
            for (const QString& n : names)
                if (!inputs.contains(row_of(s, n)) && !outputs.contains(n) && !inputs.contains(n))
                    writable.append(n);
            m.aliases.emplace_back();
            for (const QString& n : pool)
                if (const QString row = row_of(s, n); row != n && names.contains(n))
                    m.aliases.back().insert(n.toCaseFolded(), row.toCaseFolded());
            for (int r = 1 + pick(4); r > 0; --r) {
                const auto contact = [&] {
                    const QString n = names[pick(int(names.size()))];
                    return (pick(3) ? u"XIC("_s : u"XIO("_s) + spelt(n) + u')';
                };
                QString rung = contact();
                if (pick(2))
                    rung += pick(2) ? contact() : u'[' + contact() + u',' + contact() + u']';
                for (int k = 1 + pick(2); k > 0; --k) {
                    const QString n = writable[pick(int(writable.size()))];
                    static const char16_t* ops[] = {u"OTE", u"OTE", u"OTL", u"OTU"};
                    rung += QString::fromUtf16(ops[pick(4)]) + u'(' + spelt(n) + u')';
                }
                p.rungs.append(rung + u';');
            }
            m.programs.push_back(p);
        }
        m.doc = program_doc(controller, m.programs,
                            u"<DataType Name=\"Rec\" Family=\"NoFamily\" Class=\"User\"><Members>"
                            u"<Member Name=\"F\" DataType=\"BOOL\" Dimension=\"4\" Hidden=\"false\"/>"
                            u"</Members></DataType>"_s);
        for (int k = 0; k < 8; ++k) {
            m.writes.emplace_back();
            for (const QString& t : inputs)
                if (k == 0 || pick(2))
                    m.writes.back().emplace_back(t, double(pick(2)));
        }
        return m;
    }

private:
    std::mt19937 rng_;
    int pick(int n) { return int(rng_() % unsigned(n)); }
};

}  // namespace

TEST(RllImportNames, RandomProgramsNamingTheSameNamesInSeveralScopesRunAsTheFileOrAreWarned)
{
    int compared = 0;
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 200);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        ScopeGen gen(seed);
        const ScopeGen::Made m = gen.make();
        const ProgramsRun r = run_programs(m.doc, m.programs, m.rows, m.writes, 8);
        // What a warning names in its rung, what the rung writes after it,
        // and what is written from that on.
        std::vector<rll_excuse::Rung> rungs;
        for (std::size_t p = 0; p < m.programs.size(); ++p)
            for (qsizetype k = 0; k < m.programs[p].rungs.size(); ++k)
                rungs.push_back({rll_excuse::elements_of(m.programs[p].rungs[k], m.aliases[p]),
                                 r.warnings.filter(m.programs[p].name + QStringLiteral(": Rung %1: ").arg(k + 1))});
        const QSet<QString> excused = rll_excuse::excused(rungs);
        QStringList unexcused;
        for (const QString& tag : r.run.differing())
            if (!rll_excuse::covers(excused, tag))
                unexcused.append(tag);
        if (HasFailure() || !unexcused.isEmpty()) {
            ADD_FAILURE() << "seed " << seed << ": " << unexcused.join(u' ').toStdString() << " differ unwarned\n"
                          << r.run.report() << m.doc.toStdString();
            return;
        }
        ++compared;
    }
    EXPECT_EQ(compared, int(last_seed - first_seed + 1));
}

TEST(RllImportNames, AnotherProgramsCounterOfTheNameInAnyLetterCaseIsAnotherCounter)
{
    // The routine runs the controller's C1; another program declares a
    // counter of the name, as `C1` or `c1`, and runs it or not. Either
    // spelling is that program's own tag: the routine's counter runs as the
    // controller's, and the import warns the same of it whatever the other
    // program's spelling: of the tag of several scopes, not of a counter
    // that no rung runs.
    const QString counter = u"<Tag Name=\"%1\" TagType=\"Base\" DataType=\"COUNTER\"><Data Format=\"Decorated\">"
                            u"<Structure DataType=\"COUNTER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" "
                            u"Value=\"%2\"/></Structure></Data></Tag>\n"_s;
    Writes w;
    for (int k = 0; k < 10; ++k)
        w.push_back({{u"I0"_s, double(k % 2)}, {u"I1"_s, double(k > 0 && k % 3 == 0)}});
    QStringList as_spelt[2];  // P1's warnings where P2's tag is spelt `C1`
    for (const bool runs : {false, true})
        for (const QString& other : {u"C1"_s, u"c1"_s}) {
            SCOPED_TRACE((other + (runs ? u" run"_s : u" idle"_s)).toStdString());
            const std::vector<Program> programs = {
                {u"P1"_s, QString(), {u"XIC(I0)CTU(C1,?,?);"_s, u"XIC(C1.DN)OTE(B0);"_s}},
                {u"P2"_s, counter.arg(other).arg(1),
                 runs ? QStringList{u"XIC(I1)CTU("_s + other + u",?,?);"_s, u"XIC("_s + other + u".DN)OTE(B1);"_s}
                      : QStringList{u"XIC(I1)OTE(B1);"_s}},
            };
            const QString doc =
                program_doc(bools({u"I0", u"I1", u"B0", u"B1"}) + counter.arg(u"C1"_s).arg(3), programs);
            const ProgramsRun r = run_programs(doc, programs, bool_rows({u"I0", u"I1", u"B0", u"B1"}), w, 10);
            // Where P2 runs its own, the soft PLC's one block of the name
            // runs otherwise, as the warning of several scopes says.
            if (!runs) {
                EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
            }
            EXPECT_TRUE(r.run.soft.at(u"B0"_s).contains(u'1')) << r.run.report();
            QStringList p1 = r.got[0].warnings;
            EXPECT_TRUE(p1.filter(u"that no rung of the file runs"_s).isEmpty()) << p1.join(u'\n').toStdString();
            EXPECT_EQ(p1.filter(u"Tag 'C1' is declared in more than one scope: the controller's (COUNTER), program "
                                u"P2's "_s + (other == u"C1" ? QString() : u"'c1' "_s) + u"(COUNTER)"_s)
                          .size(),
                      1)
                << p1.join(u'\n').toStdString();
            p1.replaceInStrings(u"P2's 'c1' (COUNTER)"_s, u"P2's (COUNTER)"_s);
            if (other == u"C1")
                as_spelt[runs] = p1;
            else
                EXPECT_EQ(p1, as_spelt[runs]);
        }
}

TEST(RllImportNames, ANameOfCharactersPastSixteenBitsIsTheTagInAnyLetterCase)
{
    // U+10428 and U+10400 are one letter in its two cases, each two UTF-16
    // units: a name that starts with either is the declared tag however the
    // rung spells it, read directly, through an alias, or in another
    // program's ladder, as one whose letter stands later in it is.
    const QString lower = QString::fromUcs4(U"\U00010428"), upper = QString::fromUcs4(U"\U00010400");
    const QString x = lower + u"X"_s;  // as declared
    Writes w;
    for (int k = 0; k < 6; ++k)
        w.push_back({{x, double(k % 2)}, {u"I0"_s, double(k / 3)}});
    const QString controller = u"<Tag Name=\""_s + x + u"\" TagType=\"Base\" DataType=\"BOOL\"/>\n"_s
        + bools({u"I0", u"B0", u"B1", u"B2"});
    const QString by_alias = u"<Tag Name=\""_s + upper + u"A\" TagType=\"Alias\" AliasFor=\""_s + upper + u"x\"/>\n"_s;
    struct Case {
        const char* what;
        std::vector<Program> programs;
    };
    const std::vector<Case> cases = {
        {"read directly", {{u"P"_s, QString(), {u"XIC("_s + upper + u"x)OTE(B0);"_s, u"XIO("_s + x + u")OTE(B1);"_s}}}},
        {"through an alias", {{u"P"_s, by_alias, {u"XIC("_s + lower + u"a)OTE(B0);"_s}}}},
        {"written in another program's ladder",
         {{u"P"_s, QString(), {u"XIC(I0)OTE("_s + upper + u"x);"_s}},
          {u"Q"_s, QString(), {u"XIC("_s + lower + u"x)OTE(B2);"_s}}}},
    };
    const Rows rows = {{x, u"BOOL"_s}, {u"I0"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s},
                       {u"B2"_s, u"BOOL"_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramsRun r = run_programs(program_doc(controller, c.programs), c.programs, rows, w, 6);
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
        for (const auto& got : r.got) {
            const QStringList names = tag_names(got);
            EXPECT_EQ(names.filter(u"x"_s, Qt::CaseInsensitive).size(), 1) << names.join(u' ').toStdString();
        }
        EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
    }
}

TEST(RllImportNames, ANameOfCharactersPastSixteenBitsIsWarnedOfAsAnyName)
{
    // What the import warns of a name it warns of too where the name starts
    // with a character past 16 bits (U+10428, U+10400 in its other case):
    // each warning as for a name of plain letters, the name aside.
    const QString wide = QString::fromUcs4(U"\U00010428"), wide_upper = QString::fromUcs4(U"\U00010400");
    const auto warned = [](const QString& lead, const QString& other_case) {
        const auto spelt = [&](QString text) { return text.replace(u"@@"_s, lead).replace(u"@^"_s, other_case); };
        const QString tags = bools({u"I0", u"I1", u"B0", u"B1"})
            + spelt(u"<Tag Name=\"@@X\" TagType=\"Base\" DataType=\"BOOL\"/>\n"
                    u"<Tag Name=\"@@T\" TagType=\"Base\" DataType=\"TIMER\"/>\n"
                    u"<Tag Name=\"T1\" TagType=\"Base\" DataType=\"TIMER\"/>\n"_s);
        const std::vector<Program> programs = {
            {u"P"_s, QString(),
             {spelt(u"XIC(I0)XIO(@^x)OTE(@@X)OTE(B0);"_s), spelt(u"XIC(@^t.DN)OTE(B1);"_s),
              u"XIC(I0)TON(T1,100,0);"_s, spelt(u"XIC(I0)TON(@^U,100,0);"_s)}},
            {u"Q"_s, spelt(u"<Tag Name=\"@@A\" TagType=\"Alias\" AliasFor=\"T1\"/>\n"_s),
             {spelt(u"XIC(I1)TON(@^a,100,0);"_s), spelt(u"XIC(I1)TON(@@u,100,0);"_s)}},
        };
        QTemporaryDir dir;
        const QString path = rll_compare::write_l5x(dir, program_doc(tags, programs));
        QStringList out;
        for (const Program& p : programs) {
            const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, p.name + u"/Lad"_s);
            out += got.warnings;
            out.append(json_dump(got.routine.as_dict().get(u"rungs")));
        }
        // The imported rungs too, where JSON writes a character past ASCII
        // as its escape.
        const auto escaped = [](const QString& text) {
            QString e;
            for (const QChar c : text)
                e += c.unicode() < 0x80 ? QString(c)
                                        : QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
            return e;
        };
        for (const QString& s : {lead, escaped(lead)})
            out.replaceInStrings(s, u"@@"_s);
        for (const QString& s : {other_case, escaped(other_case)})
            out.replaceInStrings(s, u"@^"_s);
        return out;
    };
    const QStringList plain = warned(u"Qz"_s, u"qZ"_s);
    for (const char* said : {"Rung 1: OTE(@@X) writes '@@X'", "Rung 2: XIC(@@T.DN) names '@@T.DN'", "Rung 3: TON(T1,100,0) runs"})
        EXPECT_FALSE(plain.filter(QString::fromUtf8(said)).isEmpty()) << said << "\n" << plain.join(u'\n').toStdString();
    EXPECT_EQ(warned(wide, wide_upper).join(u'\n').toStdString(), plain.join(u'\n').toStdString());
}

TEST(RllImportNames, AOneShotsBitNamedWithACharacterPastSixteenBitsElsewhereIsSeenThere)
{
    // A one-shot's output read by a line of Structured Text or by another
    // ladder of the program keeps its bits as tags, whatever the letters of
    // its name: the import comes in as for a name of plain letters.
    const QString wide = QString::fromUcs4(U"\U00010428"), wide_upper = QString::fromUcs4(U"\U00010400");
    const auto imported = [](const QString& lead, const QString& other_case, bool in_st) {
        const auto spelt = [&](QString text) { return text.replace(u"@@"_s, lead).replace(u"@^"_s, other_case); };
        QString doc = u"<RSLogix5000Content><Controller><Tags>\n"_s + bools({u"I0", u"B0", u"B3"})
            + spelt(u"<Tag Name=\"@@S\" TagType=\"Base\" DataType=\"BOOL\"/>\n"
                    u"<Tag Name=\"@@O\" TagType=\"Base\" DataType=\"BOOL\"/>\n"_s)
            + u"</Tags><Programs><Program Name=\"P\" MainRoutineName=\"Main\"><Tags/><Routines>\n"
              u"<Routine Name=\"Main\" Type=\"ST\"><STContent><Line Number=\"0\"><![CDATA["_s
            + (in_st ? spelt(u"B3 := @^o;"_s) : QString())
            + u"]]></Line><Line Number=\"1\"><![CDATA[JSR(Lad,0);JSR(Lad2,0);]]></Line></STContent></Routine>\n"
              u"<Routine Name=\"Lad\" Type=\"RLL\"><RLLContent><Rung Number=\"0\" Type=\"N\"><Text><![CDATA["_s
            + spelt(u"XIC(I0)OSR(@@S,@@O);"_s)
            + u"]]></Text></Rung><Rung Number=\"1\" Type=\"N\"><Text><![CDATA["_s + spelt(u"XIC(@@O)OTE(B0);"_s)
            + u"]]></Text></Rung></RLLContent></Routine>\n"
              u"<Routine Name=\"Lad2\" Type=\"RLL\"><RLLContent><Rung Number=\"0\" Type=\"N\"><Text><![CDATA["_s
            + (in_st ? u"XIC(I0)OTE(B3);"_s : spelt(u"XIC(@^o)OTE(B3);"_s))
            + u"]]></Text></Rung></RLLContent></Routine></Routines></Program></Programs></Controller>"
              u"</RSLogix5000Content>"_s;
        QTemporaryDir dir;
        const QString path = rll_compare::write_l5x(dir, doc);
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"P/Lad"_s);
        QString out = got.warnings.join(u'\n') + u'\n' + json_dump(got.routine.as_dict().get(u"rungs"));
        const auto escaped = [](const QString& text) {
            QString e;
            for (const QChar c : text)
                e += c.unicode() < 0x80 ? QString(c)
                                        : QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
            return e;
        };
        for (const QString& s : {lead, escaped(lead)})
            out.replace(s, u"@@"_s);
        return out;
    };
    for (const bool in_st : {true, false}) {
        SCOPED_TRACE(in_st ? "read by Structured Text" : "read by another ladder");
        const QString plain = imported(u"Qz"_s, u"qZ"_s, in_st);
        // Its bits stay tags, read by the rung as written.
        EXPECT_TRUE(plain.contains(u"\"tag\": \"@@O\""_s)) << plain.toStdString();
        EXPECT_EQ(imported(wide, wide_upper, in_st).toStdString(), plain.toStdString());
    }
}
