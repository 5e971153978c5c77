// Ladders imported from programs of several routines, called or not on the
// controller's first scan, with tags of several scopes and user-defined
// types, run in the soft PLC (with the tags as the import gives them) beside
// the file under the controller's rules: the same values, or a warning that
// names the rung and its element.
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::Writes;

namespace {

QString tag_xml(const QString& name, const QString& type)
{
    return u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\""_s + type + u"\"/>\n"_s;
}

QString block_xml(const QString& name, const QString& type, int pre)
{
    return u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\""_s + type
        + QStringLiteral("\"><Data Format=\"Decorated\"><Structure DataType=\"%1\"><DataValueMember Name=\"PRE\" "
                         "DataType=\"DINT\" Value=\"%2\"/></Structure></Data></Tag>\n")
              .arg(type)
              .arg(pre);
}

QString rll_xml(const QString& name, const QStringList& rungs)
{
    QString out = u"<Routine Name=\""_s + name + u"\" Type=\"RLL\"><RLLContent>\n"_s;
    int k = 0;
    for (const QString& r : rungs)
        out += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>\n").arg(k++).arg(r);
    return out + u"</RLLContent></Routine>\n"_s;
}

QString st_xml(const QString& name, const QStringList& lines)
{
    QString out = u"<Routine Name=\""_s + name + u"\" Type=\"ST\"><STContent>\n"_s;
    int k = 0;
    for (const QString& l : lines)
        out += QStringLiteral("<Line Number=\"%1\"><![CDATA[%2]]></Line>\n").arg(k++).arg(l);
    return out + u"</STContent></Routine>\n"_s;
}

struct Program {
    QString name, main;
    QString tags, routines;  // XML
};

QString document(const QString& data_types, const QString& controller_tags, const std::vector<Program>& programs)
{
    QString out = u"<RSLogix5000Content><Controller><DataTypes>"_s + data_types + u"</DataTypes><Tags>\n"_s
        + controller_tags + u"</Tags><Programs>\n"_s;
    for (const Program& p : programs) {
        out += u"<Program Name=\""_s + p.name + u'"';
        if (!p.main.isEmpty())
            out += u" MainRoutineName=\""_s + p.main + u'"';
        out += u"><Tags>\n"_s + p.tags + u"</Tags><Routines>\n"_s + p.routines + u"</Routines></Program>\n"_s;
    }
    return out + u"</Programs></Controller></RSLogix5000Content>"_s;
}

struct Imported {
    rll_compare::Run run;
    // Per imported routine, its warnings.
    std::vector<QStringList> warnings;
    std::vector<List> rungs;
    List tags;  // the first import's tags
    QString data_type(const QString& name) const
    {
        for (const Value& t : tags)
            if (t.as_dict().get(u"name").as_string() == name)
                return t.as_dict().get(u"data_type").as_string();
        return {};
    }
};

// Imports `routines` ("Program/Routine") of `doc` and runs them in the soft
// PLC, the first as its main routine or called by `soft_main` (Structured
// Text of the soft PLC's own), with the tags of `compared` and those written
// from outside of the types the import gives them, beside the file under the
// controller's rules.
Imported import_and_run(const QString& doc, const QStringList& routines, const QStringList& compared,
                        const Writes& writes, int scans, const QString& soft_main = {})
{
    Imported out;
    QTemporaryDir dir;
    const QString path = rll_compare::write_l5x(dir, doc);
    // The tags written from outside are compared too.
    QStringList rows = compared;
    for (const auto& scan : writes)
        for (const auto& [tag, v] : scan)
            if (!rows.contains(tag))
                rows.append(tag);
    QSet<QString> names(rows.begin(), rows.end());
    List ladders;
    for (const QString& r : routines) {
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, r);
        if (out.tags.empty())
            out.tags = got.tags;
        out.warnings.push_back(got.warnings);
        out.rungs.push_back(got.routine.as_dict().get(u"rungs").as_list());
        ladders.append(Dict{{u"name"_s, got.routine.as_dict().get(u"name")},
                            {u"rungs"_s, rll_compare::prefixed(got.routine.as_dict().get(u"rungs"), names)}});
    }
    std::vector<std::pair<QString, QString>> tags;
    for (const QString& name : rows)
        tags.emplace_back(name, out.data_type(name));
    out.run = rll_compare::run_both(tags, ladders, writes, scans, 100, true, {}, soft_main);
    out.run.l5x = doc;
    rll_compare::run_file(out.run, tags, writes, scans);
    out.run.warnings.clear();
    for (const QStringList& w : out.warnings)
        out.run.warnings += w;
    EXPECT_TRUE(out.run.refused.isEmpty()) << out.run.refused.toStdString();
    return out;
}

// Whether a warning names the rung ("Rung N: ") and the element.
bool warned(const QStringList& warnings, int rung, const QString& element)
{
    return !warnings.filter(QStringLiteral("Rung %1: ").arg(rung)).filter(element).isEmpty();
}

Writes held(const QString& tag, std::initializer_list<double> from_outside)
{
    Writes w;
    for (const double v : from_outside)
        w.push_back({{tag, v}});
    return w;
}

}  // namespace

TEST(RllImportCalls, AFirstScanRungFoldsOnlyWhereItsLadderRunsOnTheFirstScan)
{
    // "XIC(S:FS)OTU(..)" clears what the prescan set only while S:FS is on:
    // in a ladder first called later, the controller's counter and rising
    // one-shot keep the prescan's bits and take no count or edge from an
    // input already on at the first call.
    const QString count_rungs = u"XIC(I0)CTU(C1,1,0);|XIC(C1.DN)OTE(B0);"_s;
    const QString edge_rungs = u"XIC(I0)OSR(S1,O1);|XIC(O1)OTE(B0);"_s;
    struct Case {
        const char* what;
        QString first, rungs;  // Lad's first rung and the rest
        QString main_routine;  // the program's main routine
        QString caller;        // its routine XML, calling Lad, or none: Lad is the main routine
        QString soft_main;     // how the soft PLC calls Lad
        bool folds;
    };
    const QString when_i1 = u"VAR_INPUT\n    I1 : BOOL;\nEND_VAR\nIF I1 THEN\n    CALL Lad;\nEND_IF;\n"_s;
    const QString always = u"CALL Lad;\n"_s;
    const std::vector<Case> cases = {
        {"called by a rung on I1", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Main"_s,
         rll_xml(u"Main"_s, {u"XIC(I1)JSR(Lad,0);"_s}), when_i1, false},
        {"called in an IF on I1", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Main"_s,
         st_xml(u"Main"_s, {u"IF I1 THEN"_s, u"JSR(Lad,0);"_s, u"END_IF;"_s}), when_i1, false},
        {"a one-shot, called by a rung on I1", u"XIC(S:FS)OTU(S1);"_s, edge_rungs, u"Main"_s,
         rll_xml(u"Main"_s, {u"XIC(I1)JSR(Lad,0);"_s}), when_i1, false},
        {"the older guarded form, called by a rung on I1", u"XIC(S:FS)[XIO(G)OTU(C1.CU),OTE(G)];"_s, count_rungs,
         u"Main"_s, rll_xml(u"Main"_s, {u"XIC(I1)JSR(Lad,0);"_s}), when_i1, false},
        {"the main routine", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Lad"_s, {}, {}, true},
        {"a one-shot in the main routine", u"XIC(S:FS)OTU(S1);"_s, edge_rungs, u"Lad"_s, {}, {}, true},
        {"called by a rung of the JSR alone", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Main"_s,
         rll_xml(u"Main"_s, {u"XIC(I2)OTE(B1);"_s, u"JSR(Lad,0);"_s}), always, true},
        {"called by a first line of Structured Text", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Main"_s,
         st_xml(u"Main"_s, {u"JSR(Lad,0);"_s}), always, true},
        {"called through a routine that surely runs", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Main"_s,
         st_xml(u"Main"_s, {u"B1 := I2;"_s, u"JSR(Mid,0);"_s}) + rll_xml(u"Mid"_s, {u"JSR(Lad,0);"_s}), always, true},
        {"called through a routine called on I1", u"XIC(S:FS)OTU(C1.CU);"_s, count_rungs, u"Main"_s,
         rll_xml(u"Main"_s, {u"XIC(I1)JSR(Mid,0);"_s}) + rll_xml(u"Mid"_s, {u"JSR(Lad,0);"_s}), when_i1, false},
    };
    // I0 held on; I1 first on at the third scan.
    Writes w;
    for (int k = 0; k < 6; ++k)
        w.push_back({{u"I0"_s, 1.0}, {u"I1"_s, k >= 2 ? 1.0 : 0.0}, {u"I2"_s, 0.0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString tags;
        for (const char16_t* t : {u"I0", u"I1", u"I2", u"B0", u"B1", u"S1", u"O1", u"G"})
            tags += tag_xml(QString::fromUtf16(t), u"BOOL"_s);
        const Program p{u"MainProgram"_s, c.main_routine,
                        block_xml(u"C1"_s, u"COUNTER"_s, 1),
                        rll_xml(u"Lad"_s, QStringList{c.first} + c.rungs.split(u'|')) + c.caller};
        const Imported r =
            import_and_run(document({}, tags, {p}), {u"MainProgram/Lad"_s}, {u"B0"_s}, w, 6, c.soft_main);
        const QStringList& warnings = r.warnings.front();
        const bool edge = c.rungs.contains(u"OSR");
        if (c.folds) {
            // Left out; the one-shot is the reader's edge contact.
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
            EXPECT_EQ(r.rungs.front().size(), edge ? 1 : 2) << r.rungs.front();
            continue;
        }
        // Kept as the rung it is (the one-shot then the two rungs it runs),
        // and the counter or one-shot behind B0 is warned of.
        EXPECT_EQ(r.rungs.front().size(), edge ? 4 : 3) << r.rungs.front();
        EXPECT_TRUE(warned(warnings, 1, c.first.chopped(1))) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warned(warnings, 2, edge ? u"OSR(S1,O1)"_s : u"CTU(C1)"_s))
            << warnings.join(u'\n').toStdString() << r.run.report();
        EXPECT_TRUE(r.run.load_errors.isEmpty()) << r.run.load_errors.toStdString();
    }
}

TEST(RllImportCalls, AWarnedRungLeavesTheRestOfItsRoutineRunning)
{
    // A one-shot on the condition before it, and ONS: each runs as the
    // controller runs it or is warned naming its rung and element, and the
    // rungs after it load and run as in the controller.
    struct Case {
        QString rung;
        const char16_t* element;
        bool same;  // imported by its meaning: the same values (no input is on at the first scan)
    };
    const std::vector<Case> cases = {
        {u"XIC(I0)OSR(S1,O1)OTE(B3);"_s, u"OSR(S1,O1)", true},
        {u"XIC(I0)XIO(I1)OSR(S1,O1)XIC(O1)OTE(B3);"_s, u"OSR(S1,O1)", true},
        {u"XIO(I0)OSF(S1,O1)OTE(B3);"_s, u"OSF(S1,O1)", true},
        {u"XIC(I0)ONS(S1)OTE(B3);"_s, u"ONS(S1)", true},
        {u"[XIC(I0),XIC(I1)]ONS(S1)OTE(B3)OTE(B1);"_s, u"ONS(S1)", true},
        {u"XIC(I0)XIO(I1)OSF(S1,O1)OTE(B3);"_s, u"OSF(S1,O1)", true},
        // Not by its meaning: the condition reads the one-shot's own bits,
        // the outputs write what ONS's condition reads.
        {u"XIC(I0)XIO(O1)OSR(S1,O1)OTE(B3);"_s, u"OSR(S1,O1)", false},
        {u"XIC(I0)XIO(B3)ONS(S1)OTE(B3);"_s, u"ONS(S1)", false},
        {u"XIC(I0)[ONS(S1),XIC(I1)]OTE(B3);"_s, u"ONS(S1)", false},
        {u"XIC(I0)[XIO(I1)OTU(B1),OTE(I1)]OTE(B3);"_s, u"OTU(B1)", false},
    };
    const Writes w{{{u"I0"_s, 0.0}, {u"I1"_s, 0.0}, {u"I2"_s, 1.0}},
                   {{u"I0"_s, 1.0}},
                   {},
                   {{u"I0"_s, 0.0}, {u"I1"_s, 1.0}},
                   {{u"I1"_s, 0.0}},
                   {{u"I0"_s, 1.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rung.toStdString());
        QString tags;
        for (const char16_t* t : {u"I0", u"I1", u"I2", u"B1", u"B2", u"B3", u"S1", u"O1"})
            tags += tag_xml(QString::fromUtf16(t), u"BOOL"_s);
        const Program p{u"MainProgram"_s, u"Lad"_s, {}, rll_xml(u"Lad"_s, {c.rung, u"XIC(I2)OTE(B2);"_s})};
        const Imported r = import_and_run(document({}, tags, {p}), {u"MainProgram/Lad"_s},
                                          {u"B1"_s, u"B2"_s, u"B3"_s, u"O1"_s, u"S1"_s}, w, 6);
        EXPECT_TRUE(r.run.load_errors.isEmpty()) << r.run.load_errors.toStdString() << r.run.st.toStdString();
        EXPECT_EQ(r.run.soft.at(u"B2"_s), r.run.file.at(u"B2"_s)) << r.run.report() << r.run.st.toStdString();
        if (c.same) {
            EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        } else {
            EXPECT_TRUE(warned(r.warnings.front(), 1, QString::fromUtf16(c.element)))
                << r.warnings.front().join(u'\n').toStdString() << r.run.report();
        }
    }
}

TEST(RllImportCalls, AGuardRungOfAnotherLadderThatClearsTheSameBitIsWarnedInBoth)
{
    // Lad2's guard on its own bit clears Lad's C1.CU once more after Lad
    // counted on the first scan: the controller counts again on the
    // second. The import of each ladder whose running it changes warns.
    QString tags;
    for (const char16_t* t : {u"I0", u"I3", u"B3", u"G1", u"G2"})
        tags += tag_xml(QString::fromUtf16(t), u"BOOL"_s);
    tags += tag_xml(u"N1"_s, u"DINT"_s);
    const Program p{u"MainProgram"_s, u"Main"_s, block_xml(u"C1"_s, u"COUNTER"_s, 9),
                    st_xml(u"Main"_s, {u"JSR(Lad,0);"_s, u"JSR(Lad2,0);"_s})
                        + rll_xml(u"Lad"_s, {u"[XIO(G1)OTU(C1.CU),OTE(G1)];"_s, u"XIC(I0)CTU(C1,9,0);"_s,
                                             u"MOV(C1.ACC,N1);"_s})
                        + rll_xml(u"Lad2"_s, {u"[XIO(G2)OTU(C1.CU),OTE(G2)];"_s, u"XIC(I3)OTE(B3);"_s})};
    const Imported r = import_and_run(document({}, tags, {p}), {u"MainProgram/Lad"_s, u"MainProgram/Lad2"_s},
                                      {u"N1"_s, u"B3"_s}, held(u"I0"_s, {1, 1, 1, 1}), 4,
                                      u"CALL Lad;\nCALL Lad2;\n"_s);
    EXPECT_EQ(r.run.file.at(u"N1"_s), u"1 2 2 2"_s);
    EXPECT_TRUE(r.run.load_errors.isEmpty()) << r.run.load_errors.toStdString();
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_TRUE(warned(r.warnings[k], 1, u"OTU(C1.CU)"_s))
            << k << ": " << r.warnings[k].join(u'\n').toStdString() << r.run.report();
    // Lad's warning names the other ladder, with its program.
    EXPECT_FALSE(r.warnings[0].filter(u"OTU(C1.CU)"_s).filter(u"which a rung of ladder 'MainProgram/Lad2'"_s).isEmpty())
        << r.warnings[0].join(u'\n').toStdString();
}

TEST(RllImportCalls, ABoolMemberWrittenAsABitComesInAsBool)
{
    const QString types =
        uR"(<DataType Name="Cell" Family="NoFamily" Class="User"><Members>
<Member Name="ZZZZZZZZZZCell0" DataType="SINT" Dimension="0" Hidden="true"/>
<Member Name="Start" DataType="BIT" Target="ZZZZZZZZZZCell0" BitNumber="0"/>
<Member Name="Level" DataType="DINT"/></Members></DataType>)"_s;
    const QString tags = tag_xml(u"M"_s, u"Cell"_s) + tag_xml(u"I0"_s, u"BOOL"_s) + tag_xml(u"B0"_s, u"BOOL"_s);
    const Program p{u"MainProgram"_s, u"Lad"_s, {},
                    rll_xml(u"Lad"_s, {u"XIC(I0)OTE(M.Start);"_s, u"XIC(M.Start)OTE(B0);"_s})};
    const Imported r = import_and_run(document(types, tags, {p}), {u"MainProgram/Lad"_s},
                                      {u"I0"_s, u"B0"_s, u"M.Start"_s}, held(u"I0"_s, {0, 1, 1, 0}), 4);
    EXPECT_EQ(r.data_type(u"M.Start"_s), u"BOOL"_s);
    EXPECT_TRUE(r.run.load_errors.isEmpty()) << r.run.load_errors.toStdString();
    EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
    EXPECT_EQ(r.run.file.at(u"B0"_s), u"0 1 1 0"_s);
}

TEST(RllImportCalls, ATagOfSeveralScopesIsWarnedAndTheRoutineSeesItsProgramsOwn)
{
    // The controller's DINT Lim and the program's REAL Lim: the program's
    // rungs read the program's, which hides the controller's; a timer's
    // preset is that of the timer the routine runs, not another program's.
    const QString controller = tag_xml(u"Lim"_s, u"DINT"_s) + tag_xml(u"B0"_s, u"BOOL"_s)
        + block_xml(u"T1"_s, u"TIMER"_s, 2000) + tag_xml(u"run"_s, u"BOOL"_s);
    const Program a{u"ProgA"_s, u"Lad"_s, tag_xml(u"Lim"_s, u"REAL"_s) + block_xml(u"T1"_s, u"TIMER"_s, 300),
                    rll_xml(u"Lad"_s, {u"GRT(Lim,2.5)OTE(B0);"_s, u"XIC(B0)TON(T1,300,0);"_s})};
    const Program b{u"ProgB"_s, u"Other"_s, block_xml(u"T1"_s, u"TIMER"_s, 5000) + tag_xml(u"Run"_s, u"DINT"_s),
                    rll_xml(u"Other"_s, {u"XIC(B0)TON(T1,5000,0);"_s})};
    // The model runs each program's main routine, ProgB's first.
    const Imported r = import_and_run(document({}, controller, {b, a}), {u"ProgA/Lad"_s}, {u"Lim"_s, u"B0"_s},
                                      Writes{{{u"Lim"_s, 2.75}}, {}, {{u"Lim"_s, 1.5}}}, 3);
    EXPECT_EQ(r.data_type(u"Lim"_s), u"REAL"_s);
    EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report();
    EXPECT_EQ(r.run.file.at(u"B0"_s), u"1 1 0"_s);
    // Each such tag is named with its scopes, in any letter case.
    const QStringList& warnings = r.warnings.front();
    for (const char16_t* name : {u"'Lim'", u"'T1'", u"'run'"})
        EXPECT_EQ(warnings.filter(QString::fromUtf16(name)).size(), 1)
            << QString::fromUtf16(name).toStdString() << "\n" << warnings.join(u'\n').toStdString();
    for (const auto& [name, scope] : {std::pair{u"'Lim'", u"ProgA"}, {u"'T1'", u"ProgA"}, {u"'T1'", u"ProgB"},
                                      {u"'run'", u"ProgB"}})
        EXPECT_TRUE(warnings.filter(QString::fromUtf16(name)).value(0).contains(QString::fromUtf16(scope)))
            << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.filter(u"'B0'"_s).isEmpty()) << warnings.join(u'\n').toStdString();

    // The other program last in the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"scopes.L5X"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(document({}, controller, {a, b}).toUtf8());
    f.close();
    const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"ProgA/Lad"_s);
    const List rungs = got.routine.as_dict().get(u"rungs").as_list();
    ASSERT_EQ(rungs.size(), 2);
    EXPECT_EQ(rungs.at(1).as_dict().get(u"outputs").as_list().at(0).as_dict().get(u"preset_ms"),
              Value(std::int64_t(300)))
        << rungs.at(1);
}

TEST(RllImportCalls, AOneShotInsideACountersRungKeepsTheCountersCopy)
{
    // The rung's outputs come last of the rungs the one-shot runs: the
    // counter's copy into N1 follows it there.
    QString tags;
    for (const char16_t* t : {u"I0", u"I1", u"G1", u"S1", u"O1"})
        tags += tag_xml(QString::fromUtf16(t), u"BOOL"_s);
    tags += tag_xml(u"N1"_s, u"DINT"_s);
    for (const QString& shot : {u"OSR(S1,O1)"_s, u"ONS(S1)"_s}) {
        SCOPED_TRACE(shot.toStdString());
        const Program p{u"MainProgram"_s, u"Lad"_s, block_xml(u"C1"_s, u"COUNTER"_s, 5),
                        rll_xml(u"Lad"_s, {u"[XIO(G1)OTU(C1.CU)OTU(S1),OTE(G1)];"_s,
                                           u"XIC(I0)XIO(I1)"_s + shot + u"CTU(C1,5,0);"_s, u"MOV(C1.ACC,N1);"_s})};
        const Imported r = import_and_run(document({}, tags, {p}), {u"MainProgram/Lad"_s},
                                          {u"N1"_s, u"I1"_s, u"S1"_s, u"O1"_s}, held(u"I0"_s, {0, 1, 1, 0, 1, 0, 1}), 7);
        EXPECT_EQ(r.run.file.at(u"N1"_s), u"0 1 1 1 2 2 3"_s) << r.run.report();
        EXPECT_EQ(r.run.differing().join(u' ').toStdString(), "") << r.run.report() << r.run.st.toStdString();
        EXPECT_TRUE(r.warnings.front().isEmpty()) << r.warnings.front().join(u'\n').toStdString();
    }
}
