// Exported ladders run under the controller's rules beside the soft PLC:
// the file keeps the soft PLC's meaning, or a warning names the routine
// and the element it cannot keep.
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
using rll_compare::run_both;
using rll_compare::Writes;

namespace {

Value js(const QString& s) { return json_parse(s); }

// The single ladder is called "Lad" everywhere. Warnings are searched for 'Lad', main texts say
// "CALL Lad;" and imports ask for "MainProgram/Lad", so renaming it here breaks those tests far
// from this line.
List one_ladder(const QString& rungs_json)
{
    return List{Value(Dict{{u"name"_s, Value(u"Lad"_s)}, {u"rungs"_s, js(rungs_json)}})};
}

// `tag` set to each value in turn, one per scan.
Writes toggling(const QString& tag, std::initializer_list<double> values)
{
    // One entry per scan, each a list with a single write, so a test can append further writes to
    // a chosen scan with w[k].push_back. The list may be shorter than the run: a tag keeps its
    // last value in the scans after its last write.
    Writes w;
    for (const double v : values)
        w.push_back({{tag, v}});
    return w;
}

// Pairs of name and type in the form run_both takes, every type BOOL. A test that also needs a
// DINT writes its list out by hand.
std::vector<std::pair<QString, QString>> bools(std::initializer_list<const char16_t*> names)
{
    std::vector<std::pair<QString, QString>> out;
    for (const char16_t* n : names)
        out.emplace_back(QString::fromUtf16(n), u"BOOL"_s);
    return out;
}

// One ladder, its tags and the values written from outside; optionally a
// tag and its values in the soft PLC.
struct Case {
    const char* what;
    std::vector<std::pair<QString, QString>> tags;
    // JSON text of the ladder's rungs, an array even for a single rung.
    const char16_t* rungs;
    Writes writes;
    // `soft` is the row of values `tag` must have in the soft PLC, one per scan with blanks
    // between, such as "1 1 2". An empty `tag` means only that the two runs are compared with each
    // other.
    QString tag = {}, soft = {};
};

// Each case runs in the file as in the soft PLC.
void expect_same_runs(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rll_compare::Run r = run_both(c.tags, one_ladder(QString::fromUtf16(c.rungs)), c.writes);
        // Two runs that agree could still both be off in the same way. A case that gives a row
        // pins the soft PLC's own values, so the agreement checked below is agreement with a known
        // result.
        if (!c.tag.isEmpty()) {
            EXPECT_EQ(r.soft.at(c.tag), c.soft);
        }
        // Refusal is checked apart from the values: a file the controller's model will not load
        // has no run whose values could be compared.
        EXPECT_TRUE(r.refused.isEmpty()) << r.report();
        // The names of the differing tags are compared as one string with "", so a failure prints
        // which tags differ and not just that some do.
        EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report() << r.st.toStdString() << r.load_errors.toStdString();
    }
}

}  // namespace

TEST(RllScan, TheModelRefusesWhatTheControllerRefuses)
{
    // Each routine has one thing wrong and is otherwise well formed: a one-shot with one operand
    // for two, a contact on a DINT, a tag Q that is not declared, a preset above 2147483647, the
    // member Q that a TIMER does not have (its done bit is DN), a compare on a BOOL and a move
    // into a BOOL. Later tests lean on this, since an empty `refused` says something only if the
    // model is this strict.
    const char* bad[] = {
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[XIC(A)OSR(E)OTE(B);]]></Text></Rung>"
        "</RLLContent></Routine>",
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[XIC(N)OTE(B);]]></Text></Rung>"
        "</RLLContent></Routine>",
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[XIC(Q)OTE(B);]]></Text></Rung>"
        "</RLLContent></Routine>",
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[TON(T,3000000000,0);]]></Text></Rung>"
        "</RLLContent></Routine>",
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[XIC(T.Q)OTE(B);]]></Text></Rung>"
        "</RLLContent></Routine>",
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[EQU(A,1)OTE(B);]]></Text></Rung>"
        "</RLLContent></Routine>",
        "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text><![CDATA[MOV(N,B);]]></Text></Rung>"
        "</RLLContent></Routine>",
    };
    for (const char* routine : bad) {
        // The tags are the same for every routine and cover each name used but Q, so a throw comes
        // from the rung and not from a tag left out by accident.
        const QString doc = u"<RSLogix5000Content><Controller><Tags>"
                            u"<Tag Name=\"A\" TagType=\"Base\" DataType=\"BOOL\"/>"
                            u"<Tag Name=\"B\" TagType=\"Base\" DataType=\"BOOL\"/>"
                            u"<Tag Name=\"E\" TagType=\"Base\" DataType=\"BOOL\"/>"
                            u"<Tag Name=\"N\" TagType=\"Base\" DataType=\"DINT\"/>"
                            u"<Tag Name=\"T\" TagType=\"Base\" DataType=\"TIMER\"/>"
                            u"</Tags><Programs><Program Name=\"P\" MainRoutineName=\"R\"><Routines>"_s
            + QString::fromUtf8(routine) + u"</Routines></Program></Programs></Controller></RSLogix5000Content>"_s;
        // The refusal comes from the constructor, before any scan. A routine that is wrong but
        // would never be reached is therefore refused as well.
        EXPECT_THROW(rll_model::Controller{doc}, rll_model::Refused) << routine;
    }
}

TEST(RllScan, TheModelRunsTheControllersInstructions)
{
    // Hand-written rungs with the values the instruction reference gives.
    const QString doc = uR"(<RSLogix5000Content><Controller><Tags>
<Tag Name="I" TagType="Base" DataType="BOOL"/><Tag Name="S" TagType="Base" DataType="BOOL"/>
<Tag Name="R" TagType="Base" DataType="BOOL"/><Tag Name="F" TagType="Base" DataType="BOOL"/>
<Tag Name="O" TagType="Base" DataType="BOOL"/><Tag Name="S2" TagType="Base" DataType="BOOL"/>
<Tag Name="N" TagType="Base" DataType="DINT"/>
<Tag Name="T" TagType="Base" DataType="TIMER"><Data Format="Decorated"><Structure DataType="TIMER"><DataValueMember Name="PRE" DataType="DINT" Value="300"/></Structure></Data></Tag>
<Tag Name="C" TagType="Base" DataType="COUNTER"><Data Format="Decorated"><Structure DataType="COUNTER"><DataValueMember Name="PRE" DataType="DINT" Value="2"/></Structure></Data></Tag>
</Tags><Programs><Program Name="P" MainRoutineName="Main"><Routines><Routine Name="Main" Type="RLL"><RLLContent>
<Rung><Text><![CDATA[XIC(I)OSR(S,R);]]></Text></Rung>
<Rung><Text><![CDATA[XIC(I)OSF(S2,F);]]></Text></Rung>
<Rung><Text><![CDATA[XIC(I)TOF(T,300,0);]]></Text></Rung>
<Rung><Text><![CDATA[XIC(I)CTD(C,2,0);]]></Text></Rung>
<Rung><Text><![CDATA[XIC(I)ONS(O)MOV(C.ACC,N);]]></Text></Rung>
</RLLContent></Routine></Routines></Program></Programs></Controller></RSLogix5000Content>)"_s;
    rll_model::Controller plc(doc);
    QStringList rows;
    // The input is on for two scans, off for five, on for one and off again. The five give the
    // off-delay of 300 ms time to run out at 100 ms a scan, and the second press gives the counter
    // and the one-shots a second edge.
    for (const double i : {1, 1, 0, 0, 0, 0, 0, 1, 0}) {
        plc.set(u"I"_s, i);
        // The argument is the time in milliseconds that passes per scan: T.ACC goes 0, 100, 200,
        // 300 over scans 3 to 6.
        plc.scan(100);
        // Each row reads R and F, then T.DN and T.TT, T.ACC, C.ACC, C.DN and N. The order must
        // match the literal below.
        rows.append(QString::number(plc.get(u"R"_s)) + QString::number(plc.get(u"F"_s)) + u' '
                    + QString::number(plc.get(u"T.DN"_s)) + QString::number(plc.get(u"T.TT"_s)) + u' '
                    + QString::number(plc.get(u"T.ACC"_s)) + u' ' + QString::number(plc.get(u"C.ACC"_s)) + u' '
                    + QString::number(plc.get(u"C.DN"_s)) + u' ' + QString::number(plc.get(u"N"_s)));
    }
    EXPECT_EQ(rows.join(u" | ").toStdString(),
              "10 10 0 -1 0 -1 | 00 10 0 -1 0 -1 | 01 11 0 -1 0 -1 | 00 11 100 -1 0 -1 | 00 11 200 -1 0 -1 | "
              "00 00 300 -1 0 -1 | 00 00 300 -1 0 -1 | 10 10 0 -2 0 -2 | 01 11 0 -2 0 -2");
}

// First case: B0 starts at 0, so XIO(B0) is true and the first coil sets B0; the second coil then
// finds the condition false and B1 stays 0. In the next scan the first coil clears B0, the
// condition is true again and B1 comes on, so the two alternate. In the counter case the second
// press takes N0 from 1 to 2, and 2 < 2 is false, so B1 is off in the very scan that counted. One
// evaluation of the condition shared by both outputs would give other values.
TEST(RllScan, OutputsAfterAnOutputThatChangesTheRungSeeWhatItWrote)
{
    // The soft PLC gives each output the condition anew, so a later output
    // sees what an earlier one of the rung wrote in the same scan.
    expect_same_runs({
        {"a coil that turns its own contact off", bools({u"B0", u"B1"}),
         uR"([{"condition":{"type":"contact","op":"XIO","tag":"PLC:B0"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"},{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])",
         {}},
        {"an unlatch of the rung's contact", bools({u"B0", u"B1"}),
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:B0"},
              "outputs":[{"type":"coil","op":"OTU","tag":"PLC:B0"},{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])",
         toggling(u"B0"_s, {1, 0, 1, 1, 0, 1})},
        {"a counter whose count the rung reads",
         {{u"I0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}},
         uR"([{"condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"PLC:I0"},
                {"type":"compare","opr":"<","tag1":"PLC:N0","tag2":"2"}]},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"},
                         {"type":"coil","op":"OTE","tag":"PLC:B1"}]}])",
         toggling(u"I0"_s, {1, 0, 1, 0, 1, 0, 1})},
    });
}

TEST(RllScan, TheCountersAccumulatorTagIsCopiedEveryScan)
{
    // Written 7 from outside, the tag takes the count again on the next
    // scan, whatever the rung.
    Writes w = toggling(u"I0"_s, {1, 0, 0, 0, 1, 0, 0, 1});
    // The third scan now has two writes, I0 = 0 and N0 = 7. The rung is false in that scan, so
    // only a copy made regardless of the rung's condition can bring the count back.
    w[2].push_back({u"N0"_s, 7});
    // I0 rises in scans 1, 5 and 8, which gives the counts 1, 2 and 3. The third value of the row
    // is 1 and not 7: the write lands before the scan, and the copy within the scan replaces it.
    // The row has twelve values for eight writes because run_both goes on for twelve scans when no
    // number is given.
    expect_same_runs({{"a count copied every scan", {{u"I0"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}},
                       uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"}]}])",
                       w, u"N0"_s, u"1 1 1 1 2 2 2 3 3 3 3 3"_s}});
}

TEST(RllScan, RungsOnStepTagsReadAndWriteTheStepTags)
{
    // The step tag Fill_Tank_Settings_Time.Open beside the device tag of
    // its name, which the file holds as ..Open_1; the steps "Open Valve"
    // and "1st", which it holds as ..Open_Valve and ..N1st. Rows and
    // writes go by the names in the file.
    const std::vector<rll_compare::StoredTag> steps = {
        {u"Fill_Tank_Settings_Time.Open"_s, u"DINT"_s, u"Fill_Tank_Settings_Time.Open_1"_s},
        {u"Fill_Tank_Settings_Time.Open Valve"_s, u"DINT"_s, u"Fill_Tank_Settings_Time.Open_Valve"_s},
        {u"Fill_Tank_Settings_Time.1st"_s, u"DINT"_s, u"Fill_Tank_Settings_Time.N1st"_s}};
    // Go toggles over six scans as the base, and a row adds its own writes to the first and the
    // third scan only. The values therefore hold for two scans and then change, which is why the
    // expected Lamp rows go "1 1 0 0 0 0".
    const auto writes = [](std::vector<std::pair<QString, double>> first, std::vector<std::pair<QString, double>> third) {
        Writes w = toggling(u"Go"_s, {1, 0, 1, 0, 1, 0});
        w[0].insert(w[0].end(), first.begin(), first.end());
        w[2].insert(w[2].end(), third.begin(), third.end());
        return w;
    };
    // `tag` and `soft` are filled in for every row here, so the loop below checks them without
    // asking whether `tag` is empty.
    struct Row {
        const char* what;
        const char16_t* rungs;
        Writes writes;
        QString tag, soft;
    };
    // In the first two rows the step tag gets 7 and then 3, while the device tag of the same name
    // gets 9 in the third scan. A rung that read the device tag by mistake would see 9 > 5 and
    // keep Lamp on, so the 0 from the third scan on shows which of the two was read. In the
    // counter row Go rises in scans 1, 3 and 5, giving 1 1 2 2 3 3.
    const std::vector<Row> rows = {
        {"read beside the device tag of its name",
         uR"([{"condition":{"type":"compare","tag1":"Fill_Tank_Settings_Time.Open","opr":">","tag2":"5"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}])",
         writes({{u"Fill_Tank_Settings_Time.Open_1"_s, 7}}, {{u"Fill_Tank_Settings_Time.Open_1"_s, 3},
                                                            {u"Fill_Tank_Settings_Time.Open"_s, 9}}),
         u"Lamp"_s, u"1 1 0 0 0 0"_s},
        {"read in a free term beside the device tag of its name",
         uR"([{"condition":{"type":"raw","text":"Fill_Tank_Settings_Time.Open > 5"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}])",
         writes({{u"Fill_Tank_Settings_Time.Open_1"_s, 7}}, {{u"Fill_Tank_Settings_Time.Open_1"_s, 3},
                                                            {u"Fill_Tank_Settings_Time.Open"_s, 9}}),
         u"Lamp"_s, u"1 1 0 0 0 0"_s},
        {"written, its step name with a blank",
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:Go"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,
                          "acc_tag":"Fill_Tank_Settings_Time.Open Valve"}]}])",
         writes({}, {}), u"Fill_Tank_Settings_Time.Open_Valve"_s, u"1 1 2 2 3 3"_s},
        {"read, its step name with a leading digit",
         uR"([{"condition":{"type":"compare","tag1":"Fill_Tank_Settings_Time.1st","opr":"=","tag2":"4"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Lamp"}]}])",
         writes({{u"Fill_Tank_Settings_Time.N1st"_s, 4}}, {{u"Fill_Tank_Settings_Time.N1st"_s, 5}}),
         u"Lamp"_s, u"1 1 0 0 0 0"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The device tag goes in with the ordinary tags and the step tags in the separate list, so
        // both named Fill_Tank_Settings_Time.Open are there in one run. The scan count is 6, to
        // match the six values of each row.
        const rll_compare::Run r =
            run_both({{u"Go"_s, u"BOOL"_s}, {u"Lamp"_s, u"BOOL"_s}, {u"Fill_Tank_Settings_Time.Open"_s, u"DINT"_s}},
                     one_ladder(QString::fromUtf16(row.rungs)), row.writes, 6, 100, true, steps);
        // Rows are looked up by the name in the file, as in "..Open_Valve", and not by the step's
        // own name with its blank.
        EXPECT_EQ(r.soft.at(row.tag), row.soft);
        EXPECT_TRUE(r.refused.isEmpty()) << r.report();
        EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report();
    }
}

// Neither block is the controller's instruction as it stands. A bare CTD goes from 0 to -1 and its
// DN needs ACC to be at least PRE, while the soft PLC's count stops at 0 with Q on. A bare TOF
// leaves ACC at the preset after it ran out, while the soft PLC's elapsed time goes back to 0. The
// file needs extra rungs or conditions for both, and equal runs here show that they work.
TEST(RllScan, CountDownsAndOffDelaysKeepTheSoftPlcsMeaning)
{
    // The counter is never loaded, so its count is at 0 from the start and Q is on in all twelve
    // scans, whatever I0 does. For the off-delay, I0 goes off in scan 3 with the elapsed time at
    // 0, so the contact is still off; scans 4 and 5 have 100 and 200 and turn it on; in scan 6 the
    // 300 ms are over and it is off again.
    expect_same_runs({
        // Counts down from its preset once loaded, stops at 0, done while
        // at most 0 (so from its first call).
        {"a count-down's count and done bit", {{u"I0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}},
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTD","instance":"C1","preset":3,"acc_tag":"PLC:N0"}]},
            {"condition":{"type":"fb_bit","instance":"C1","field":"Q"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])",
         toggling(u"I0"_s, {1, 0, 1, 0, 1, 0, 1, 0}), u"B1"_s, u"1 1 1 1 1 1 1 1 1 1 1 1"_s},
        // True only while it times; a coil takes the truth of its
        // condition, not the time.
        {"an off-delay's elapsed-time contact", bools({u"I0", u"B2"}),
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":300}]},
            {"condition":{"type":"fb_bit","instance":"T2","field":"ET"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]}])",
         toggling(u"I0"_s, {1, 1, 0, 0, 0, 0, 0, 0}), u"B2"_s, u"0 0 0 1 1 0 0 0 0 0 0 0"_s},
    });
}

// I0 is already on in the first scan. If the bits set by the prescan were left alone, the counter
// and the one-shot would see an input that had not changed and N0 would start at 0. The expected
// row starts at 1 and reaches 2 in scan 4, the next rise, so the file has to clear those bits
// before its rungs run for the first time.
TEST(RllScan, ACountAndARisingEdgeAlreadyTrueOnTheFirstScanCount)
{
    // The controller's prescan sets the counter's CU and the one-shot's
    // storage bit; the soft PLC's blocks start from a FALSE input.
    expect_same_runs({
        {"from the first scan", {{u"I0"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}},
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])",
         toggling(u"I0"_s, {1, 1, 0, 1}), u"N0"_s, u"1 1 1 2 2 2 2 2 2 2 2 2"_s},
    });
}

TEST(RllScan, AnEdgeContactIsTheEdgeOfItsOwnTagInItsPlace)
{
    // I0 rises in scans 2, 5 and 8 and falls in scans 4 and 6. I1 is on for the first five scans,
    // so the last rise meets an open contact and the last fall comes with the parallel contact
    // already off.
    Writes w = toggling(u"I0"_s, {0, 1, 1, 0, 1, 0, 0, 1});
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k].push_back({u"I1"_s, k < 5 ? 1.0 : 0.0});
    // In series with I1 the rises in scans 2 and 5 get through and the one in scan 8 does not. In
    // the branch I1 alone holds B0 for five scans, and the fall of I0 adds scan 6, hence six ones.
    // An edge taken of the rung up to that point, and not of I0 itself, would not give both rows.
    expect_same_runs({
        {"rising, after a contact", bools({u"I0", u"I1", u"B0"}),
         uR"([{"condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"PLC:I1"},
              {"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"}]},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])",
         w, u"B0"_s, u"0 1 0 0 1 0 0 0 0 0 0 0"_s},
        {"falling, in a branch", bools({u"I0", u"I1", u"B0"}),
         uR"([{"condition":{"type":"parallel","items":[{"type":"contact","op":"XIC","tag":"PLC:I1"},
              {"type":"contact","op":"OSF","tag":"PLC:I0","instance":"E2"}]},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])",
         w, u"B0"_s, u"1 1 1 1 1 1 0 0 0 0 0 0"_s},
    });
}

TEST(RllScan, TimerAndCounterMembersInFreeTermsReadTheControllersMembers)
{
    const rll_compare::Run r = run_both(bools({u"I0", u"B0", u"B1"}),
                                        one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":300}]},
            {"condition":{"type":"raw","text":"NOT T1.Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"raw","text":"T1.ET > 100"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])"_s),
                                        toggling(u"I0"_s, {1, 1, 1, 1, 1, 1, 0, 1}));
    // The timer's preset is 300 ms, so T1.ET > 100 first holds in scan 3, where 200 ms have
    // passed. The drop of I0 in scan 7 resets the timer and lets both free terms return to their
    // idle values.
    EXPECT_TRUE(r.refused.isEmpty()) << r.report();
    EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report();
    // An off-delay's elapsed time is 0 again once it timed out.
    const rll_compare::Run off = run_both(bools({u"I0", u"B0", u"B1", u"B2"}),
                                          one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":400}]},
            {"condition":{"type":"raw","text":"T2.ET > 100"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"raw","text":"T2.ET < 200"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]},
            {"condition":{"type":"raw","text":"NOT T2.ET"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]}])"_s),
                                          toggling(u"I0"_s, {1, 1, 0, 0, 0, 0, 0, 0, 0}));
    // I0 goes off in scan 3, so the elapsed time is 0, 100, 200 and 300 in scans 3 to 6 and back
    // at 0 from scan 7, when the 400 ms are over. T2.ET > 100 must therefore go off again and
    // T2.ET < 200 and NOT T2.ET come on again. The controller's ACC stays at 400 from then on and
    // would give the opposite in all three, so the file cannot compare ACC alone.
    EXPECT_TRUE(off.refused.isEmpty()) << off.report();
    EXPECT_EQ(off.differing().join(u' ').toStdString(), "") << off.report();
}

TEST(RllScan, APresetBeyondADintIsWarnedAndClamped)
{
    // Beyond a DINT as the soft PLC rounds it, half a millisecond past too.
    for (const char16_t* preset : {u"3000000000", u"2147483647.5", u"-2147483649"}) {
        // The three values lie just outside or well outside the range of a DINT, -2147483648 to
        // 2147483647. 2147483647.5 is there because it is past the limit only once it is rounded
        // up to 2147483648.
        SCOPED_TRACE(QString::fromUtf16(preset).toStdString());
        // The negative value goes to a counter's preset and the other two to a timer's, so both
        // kinds of block are covered by the one loop.
        const QString fb = QString::fromUtf16(preset).startsWith(u'-') ? u"counter"_s : u"timer"_s;
        // The preset is spliced in without quotes, so the JSON holds a number. In quotes it would
        // be a preset given as text, which is another case with another warning.
        const QString node = fb == u"timer"
            ? uR"({"type":"timer","fb_type":"TON","instance":"T1","preset_ms":)"_s + QString::fromUtf16(preset) + u"}"_s
            : uR"({"type":"counter","fb_type":"CTU","instance":"T1","preset":)"_s + QString::fromUtf16(preset) + u"}"_s;
        // No writes are given: what counts here is that the file loads and what the warning says,
        // not what the block does.
        const rll_compare::Run r = run_both(bools({u"I0"}), one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[)"_s + node + u"]}]"_s), {});
        // The model refuses a preset such as 3000000000 written out, so a file that loads shows
        // that the value was brought into range.
        EXPECT_TRUE(r.refused.isEmpty()) << r.report();
        // Exactly one warning: none would hide the changed preset, and a second would repeat the
        // same finding for the one block.
        EXPECT_EQ(rll_compare::warnings_naming(r, u"'Lad'"_s, u"DINT"_s).size(), 1) << r.report();
    }
}

// With the preset "3" and rises of I0 in scans 1, 3 and 5, B0 comes on in scan 5. A text preset
// taken as 0 would have it on from the start, and one that was never reached would leave it off.
TEST(RllScan, PresetsAndMembersAreWrittenAsTheSoftPlcReadsThem)
{
    // A counter's preset as text counts as its number; a timer's text,
    // which the soft PLC has no time for, is warned of; a block's members
    // in other letter case are the block's, in the target's spelling.
    expect_same_runs({
        {"a counter's preset as text", bools({u"I0", u"B0"}),
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":"3"}]},
            {"condition":{"type":"fb_bit","instance":"C1","field":"Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])",
         toggling(u"I0"_s, {1, 0, 1, 0, 1, 0, 1}), u"B0"_s, u"0 0 0 0 1 1 1 1 1 1 1 1"_s},
    });
    // The soft PLC's names know letter case: "t1.q" is a tag of that name
    // there, the timer's member to the target. Warned, each rung's output
    // off as the soft PLC has it.
    const rll_compare::Run r = run_both(bools({u"I0", u"B0", u"B1", u"B2"}),
                                        one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":200}]},
            {"condition":{"type":"raw","text":"t1.q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"raw","text":"t1.et > 50"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]},
            {"condition":{"type":"contact","op":"XIC","tag":"t1.Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]}])"_s),
                                        toggling(u"I0"_s, {1, 1, 1, 1, 0, 1}));
    // The file must load although the soft PLC's tags t1.q, t1.et and t1.Q are nowhere declared,
    // and must still not read the members of T1 in their place. T1 runs out during these scans, so
    // a rung that did read T1.DN would turn its coil on and show up as a difference.
    EXPECT_TRUE(r.refused.isEmpty()) << r.report();
    EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report();
    // Each warning must quote the name in the letter case it was written in, so that the user can
    // find it in the rung; 't1.q' and 't1.Q' are separate entries for that reason.
    for (const QString& member : {u"'t1.q'"_s, u"'t1.et'"_s, u"'t1.Q'"_s})
        EXPECT_EQ(rll_compare::warnings_naming(r, u"'Lad'"_s, member).size(), 1) << r.report();
    // The timer's text preset is checked on the exported document alone, without a run, since only
    // the warning matters. The filter quotes part of the message, so rewording the message means
    // changing this line too.
    logic::studio5000::L5xExportOptions o;
    const Value project = js(uR"({"tags":[{"name":"PLC:I0","data_type":"BOOL"}],"ladder_routines":[{"name":"Lad","rungs":[
        {"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
         "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":"120"}]}]}]})"_s);
    const logic::studio5000::L5xDocument doc = logic::studio5000::build_l5x_document(project, o);
    EXPECT_EQ(doc.warnings.filter(u"TON(T1)' has the preset '120'"_s).size(), 1) << doc.warnings.join(u'\n').toStdString();
}

// The Structured Text routine declares B5, N2 and N3 but none of T1, T2 and C1, so its reads of
// them can only mean the ladder's instances. The checks look at the exported text and the
// warnings, and nothing is run.
TEST(RllScan, StructuredTextReadingALaddersTimerOrCounterReadsTheTargetsMembers)
{
    // The soft PLC runs every routine in one scope: a routine reads the
    // ladder's instances by their block members, which a TIMER and a
    // COUNTER name otherwise.
    const Value project = js(uR"({"tags":[{"name":"PLC:I0","data_type":"BOOL"},{"name":"PLC:B5","data_type":"BOOL"},
        {"name":"PLC:N2","data_type":"DINT"},{"name":"PLC:N3","data_type":"DINT"}],
      "ladder_routines":[{"name":"Lad","rungs":[{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
          "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":500},
                     {"type":"counter","fb_type":"CTU","instance":"C1","preset":3}]},
        {"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
          "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":500}]}]}],
      "logic_routines":[{"name":"Main","is_main":true,"var_bindings":{"B5":"PLC:B5","N2":"PLC:N2","N3":"PLC:N3"},
        "source":"VAR_IN_OUT\n  B5 : BOOL;\n  N2 : DINT;\n  N3 : DINT;\nEND_VAR\nB5 := T1.Q;\nN2 := C1.CV + T1.ET;\nN3 := T2.ET;\nN3 := C1.PV;\n"}]})"_s);
    logic::studio5000::L5xExportOptions o;
    const logic::studio5000::L5xDocument doc = logic::studio5000::build_l5x_document(project, o);
    // The done bit is Q in the soft PLC's timer and DN in a TIMER, so the read has to be renamed
    // and not just copied.
    EXPECT_TRUE(doc.text.contains(u"B5 := T1.DN;"_s)) << doc.text.toStdString();
    // Two different members, the counter's CV and the on-delay's ET, both become ACC. The rename
    // therefore goes by the kind of the instance as well as by the member's name: T2.ET, on an
    // off-delay, is warned of instead.
    EXPECT_TRUE(doc.text.contains(u"N2 := C1.ACC + T1.ACC;"_s)) << doc.text.toStdString();
    // The off-delay's ACC stays at its preset once it timed out.
    EXPECT_EQ(doc.warnings.filter(u"'Main'"_s).filter(u"T2.ET"_s).size(), 1) << doc.warnings.join(u'\n').toStdString();
    // A block's preset input is no output the soft PLC reads back as its
    // preset: left as written, and warned of.
    EXPECT_TRUE(doc.text.contains(u"N3 := C1.PV;"_s)) << doc.text.toStdString();
    // T2.ET and C1.PV are each looked for together with 'Main', so the warning names the routine
    // that reads the member and not the ladder that owns the block.
    EXPECT_EQ(doc.warnings.filter(u"'Main'"_s).filter(u"C1.PV"_s).size(), 1) << doc.warnings.join(u'\n').toStdString();
}

TEST(RllScan, TheImportReadsTheExportsFormsBack)
{
    // Each ladder exported and read back: the edge contact's one-shot rung,
    // the count-down's rungs and the accumulator copy fold back into the
    // contact and the counter, an off-delay's elapsed-time read and another
    // ladder's timer read come back as block reads.
    const Value project = js(uR"({"tags":[{"name":"PLC:I0","data_type":"BOOL"},{"name":"PLC:B0","data_type":"BOOL"},
        {"name":"PLC:N0","data_type":"DINT"}],
      "ladder_routines":[{"name":"Lad","rungs":[
        {"condition":{"type":"series","items":[{"type":"contact","op":"OSF","tag":"PLC:I0","instance":"E1"}]},
          "outputs":[{"type":"counter","fb_type":"CTD","instance":"C1","preset":3,"reset_condition":null,"acc_tag":"PLC:N0"}]},
        {"condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"PLC:I0","instance":""}]},
          "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":300}]},
        {"condition":{"type":"series","items":[{"type":"fb_bit","instance":"T2","field":"ET"}]},
          "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}]},
        {"name":"Lad2","rungs":[{"condition":{"type":"series","items":[{"type":"fb_bit","instance":"T2","field":"Q"}]},
          "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}]}]})"_s);
    // The directory is deleted with this object, so it has to live until Lad2 has been read from
    // the file as well, further down.
    QTemporaryDir dir;
    logic::studio5000::L5xExportOptions o;
    const logic::studio5000::L5xExportResult r = logic::studio5000::export_project(project, dir.path(), o);
    // A routine is asked for as program/routine. The project names no program; the export puts the
    // ladder into MainProgram.
    const logic::studio5000::RllImport lad = logic::studio5000::import_rll_routine(r.path, u"MainProgram/Lad"_s);
    // What comes back differs from the project in two ways that are expected: tags have lost the
    // "PLC:" in front, and every rung has a comment, here an empty one.
    const Value want = js(uR"([
        {"comment":"","condition":{"type":"series","items":[{"type":"contact","op":"OSF","tag":"I0","instance":"E1"}]},
          "outputs":[{"type":"counter","fb_type":"CTD","instance":"C1","preset":3,"reset_condition":null,"acc_tag":"N0"}]},
        {"comment":"","condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"I0","instance":""}]},
          "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":300}]},
        {"comment":"","condition":{"type":"series","items":[{"type":"fb_bit","instance":"T2","field":"ET"}]},
          "outputs":[{"type":"coil","op":"OTE","tag":"B0"}]}])"_s);
    // The comparison takes in the whole list of rungs, so a helper rung left over from the export,
    // or one folded into the wrong rung, fails it just as a wrong element does.
    EXPECT_EQ(lad.routine.as_dict().get(u"rungs"), want);
    EXPECT_TRUE(lad.warnings.isEmpty()) << lad.warnings.join(u'\n').toStdString();
    QStringList tags;
    for (const Value& t : lad.tags)
        tags.append(t.as_dict().get(u"name").as_string());
    // E1 is an edge block of the soft PLC and has no tag in the project. The bits the export made
    // for it are folded back into the contact, and must not turn up as a tag of the user's.
    EXPECT_FALSE(tags.contains(u"E1"_s));
    const logic::studio5000::RllImport lad2 = logic::studio5000::import_rll_routine(r.path, u"MainProgram/Lad2"_s);
    // Lad2 reads the timer Lad runs: the block, declared in Lad2 too so
    // that it loads without Lad; the read warned of, naming Lad.
    EXPECT_EQ(lad2.routine.as_dict().get(u"rungs").as_list().at(0).as_dict().get(u"condition"),
              js(uR"({"type":"series","items":[{"type":"fb_bit","instance":"T2","field":"Q",
                     "blocks_read":{"T2":"TOF"}}]})"_s));
    // The one warning allowed is the read across ladders. The count is checked first so that an
    // unexpected second message is noticed too.
    EXPECT_EQ(lad2.warnings.size(), 1) << lad2.warnings.join(u'\n').toStdString();
    EXPECT_EQ(lad2.warnings.filter(u"Rung 1: XIC(T2.DN) reads the TOF 'T2' that ladder 'MainProgram/Lad' runs"_s).size(), 1)
        << lad2.warnings.join(u'\n').toStdString();
}

TEST(RllScan, TheImportKeepsAFirstScanRungOfTheUsersOwn)
{
    // The export's first rung clears only its counters' CU or CD and its
    // one-shots' storage bits, in its plain form or under its guard (an
    // older export has S:FS ahead of the guard), and stands first; one that
    // clears other bits, or stands after another rung, is the routine's.
    struct Case {
        // The rungs of one routine with '|' between them. No rung text used here contains that
        // character, so a plain split is enough.
        const char16_t* rungs;
        qsizetype kept;  // rungs imported
        // Whether the counter is warned of: no first rung clears what the
        // controller's prescan set, so it does not count a rung already true
        // on the first scan, where the soft PLC counts it.
        bool counter_warned = false;
    };
    // In the first three rows the clearing rung is taken as the export's and only the CTU rung is
    // left. In the fourth the rung also clears B0 and stays whole, so two remain. In the fifth and
    // sixth the clearing rung stands second, and in the last an OTE(B0) rung stands first, so
    // nothing is dropped. The sixth has the very text of the third row's first rung: only its
    // place differs.
    const std::vector<Case> cases = {
        {u"XIC(S:FS)OTU(C1.CU);|XIC(I0)CTU(C1,3,0);", 1},
        {u"XIC(S:FS)[XIO(G)OTU(C1.CU),OTE(G)];|XIC(I0)CTU(C1,3,0);", 1},
        {u"[XIO(G)OTU(C1.CU),OTE(G)];|XIC(I0)CTU(C1,3,0);", 1},
        {u"XIC(S:FS)OTU(B0)OTU(C1.CU);|XIC(I0)CTU(C1,3,0);", 2},
        {u"XIC(I0)CTU(C1,3,0);|XIC(S:FS)OTU(C1.CU);", 2, true},
        {u"XIC(I0)CTU(C1,3,0);|[XIO(G)OTU(C1.CU),OTE(G)];", 2, true},
        {u"XIC(I0)OTE(B0);|XIC(S:FS)[XIO(G)OTU(C1.CU),OTE(G)];|XIC(I0)CTU(C1,3,0);", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.rungs).toStdString());
        QString rungs;
        int n = 0;
        // Rungs are numbered from 0 in the order they are written, as in an exported file; the
        // import's "stands first" depends on that order.
        for (const QString& r : QString::fromUtf16(c.rungs).split(u'|'))
            rungs += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>").arg(n++).arg(r);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"own.L5X"_s);
        QFile f(path);
        // ASSERT and not EXPECT: without the file every check that follows would fail for a reason
        // that has nothing to do with the import.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((u"<RSLogix5000Content><Controller><Tags>"
                 u"<Tag Name=\"I0\" DataType=\"BOOL\"/><Tag Name=\"B0\" DataType=\"BOOL\"/><Tag Name=\"G\" DataType=\"BOOL\"/>"
                 u"<Tag Name=\"C1\" DataType=\"COUNTER\"/></Tags><Programs><Program Name=\"P\"><Routines>"
                 u"<Routine Name=\"R\" Type=\"RLL\"><RLLContent>"_s
                 + rungs + u"</RLLContent></Routine></Routines></Program></Programs></Controller></RSLogix5000Content>"_s)
                    .toUtf8());
        // Closing flushes the buffered text to disk. The import opens the file by its path and
        // could otherwise read it incomplete.
        f.close();
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"P/R"_s);
        const List imported = got.routine.as_dict().get(u"rungs").as_list();
        EXPECT_EQ(imported.size(), c.kept) << got.routine;
        // Two rungs kept is not enough for the row that clears B0: the rung must also still have
        // both its OTUs. Taking out only the counter's half would leave the right number of rungs
        // with a changed meaning.
        if (c.kept == 2 && QString::fromUtf16(c.rungs).startsWith(u"XIC(S:FS)OTU(B0)")) {
            EXPECT_EQ(imported.at(0).as_dict().get(u"outputs").as_list().size(), 2) << got.routine;
        }
        // The flag is one-sided: rows that have it unset say nothing about warnings, so a warning
        // there does not fail the test.
        if (c.counter_warned) {
            EXPECT_FALSE(got.warnings.filter(u"CTU(C1)"_s).isEmpty()) << got.warnings.join(u'\n').toStdString();
        }
    }
}

// If each routine or each call cleared the counter's CU for itself, the second one in the first
// scan would see a fresh rise and count again, and N0 would start at 2. The clearing therefore has
// to happen once for the instance and not once for each place that runs it.
TEST(RllScan, ACounterOrEdgeRunByTwoRoutinesOrTwoCallsClearsOnceOnTheFirstScan)
{
    // The soft PLC's blocks live in one scope: a second routine or a second
    // call that runs the counter or the edge in the same scan sees its
    // input unchanged and does not count again.
    const auto ladder = [](const char16_t* name, const char16_t* coil) {
        // Both ladders run the same C1 and E1 on the same I0 and copy into the same N0. Only the
        // coil differs, so it can be seen which of the two took the edge.
        return Value(Dict{{u"name"_s, Value(QString::fromUtf16(name))},
                          {u"rungs"_s, js(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:)"_s + QString::fromUtf16(coil) + uR"("}]}])"_s)}});
    };
    const std::vector<std::pair<QString, QString>> tags = {
        {u"I0"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}};
    struct Row {
        const char* what;
        List ladders;
        QString main;
    };
    // In the second row the one ladder runs twice in a scan. Its second pass finds no edge in E1
    // and writes B0 back to 0, so B0 shows nothing at the end of the scan, and the counter's row
    // is the one that is pinned below.
    const std::vector<Row> rows = {
        {"two routines", List{ladder(u"Lad0", u"B0"), ladder(u"Lad1", u"B1")}, u"CALL Lad0;\nCALL Lad1;\n"_s},
        {"one routine called twice", List{ladder(u"Lad0", u"B0")}, u"CALL Lad0;\nCALL Lad0;\n"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const rll_compare::Run r = run_both(tags, row.ladders, toggling(u"I0"_s, {1, 1, 0, 1, 1}), 5, 100, true, {}, row.main);
        EXPECT_TRUE(r.load_errors.isEmpty()) << r.load_errors.toStdString();
        // I0 rises in scans 1 and 4, so the count is 1 for three scans and then 2, however many
        // places run the counter. The five values match the five scans asked for.
        EXPECT_EQ(r.soft.at(u"N0"_s), u"1 1 1 2 2"_s);
        EXPECT_TRUE(r.refused.isEmpty()) << r.report();
        EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report();
    }
}

namespace {

// The file's ladders imported back, for the project again.
List imported_ladders(const rll_compare::Run& first, const std::vector<std::pair<QString, QString>>& tags,
                      QStringList& warnings)
{
    // The directory goes away when the function returns. That is in order here because the imports
    // are finished by then and only the parsed rungs are handed back.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"first.L5X"_s);
    QFile f(path);
    // A fatal ASSERT cannot be used in a function that returns a value, so a file that does not
    // open is reported here and the function goes on.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(first.l5x.toUtf8());
    f.close();
    // The import returns tags as "I0" while the rungs of a project say "PLC:I0". This set tells
    // prefixed() which names are the project's tags; names outside it, such as those of timers and
    // edges, are not among them.
    QSet<QString> names;
    for (const auto& [name, type] : tags)
        names.insert(name);
    List out;
    // The ladders are taken in the order of the first project. The callers compare the second file
    // with the first as text, so a changed order of routines would count as a difference.
    for (const Value& ladder : first.project.as_dict().get(u"ladder_routines").as_list()) {
        const QString name = ladder.as_dict().get(u"name").as_string();
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"MainProgram/"_s + name);
        // The warnings of all ladders collect in the caller's list, which decides whether any are
        // allowed.
        warnings.append(got.warnings);
        out.append(Dict{{u"name"_s, Value(name)}, {u"rungs"_s, rll_compare::prefixed(got.routine.as_dict().get(u"rungs"), names)}});
    }
    return out;
}

// The file of `first` imported and exported again runs as `first` ran, in
// both engines, with no import warning, and is the same file.
void expect_import_runs_alike(const rll_compare::Run& first, const std::vector<std::pair<QString, QString>>& tags,
                              const Writes& writes, int scans, const QString& main = {})
{
    // The caller must pass the tags, writes, scan count and main text that `first` was run with,
    // and `first` must have run at 100 ms a scan, which is fixed below. Otherwise the rows differ
    // for that reason alone.
    QStringList import_warnings;
    const List again = imported_ladders(first, tags, import_warnings);
    EXPECT_TRUE(import_warnings.isEmpty()) << import_warnings.join(u'\n').toStdString();
    const rll_compare::Run second = run_both(tags, again, writes, scans, 100, true, {}, main);
    EXPECT_TRUE(second.load_errors.isEmpty()) << second.load_errors.toStdString() << second.st.toStdString();
    // Equal soft PLC rows show that the import kept the meaning; the check after it shows that
    // exporting the imported form keeps it too. Either can fail while the other holds, so both are
    // needed.
    EXPECT_EQ(second.soft, first.soft) << second.st.toStdString();
    EXPECT_EQ(second.differing().join(u' ').toStdString(), "") << second.report();
    // Comparing the text is stricter than comparing the runs: names made up by the export, helper
    // rungs and their order must all come out the same, so that repeated round trips do not let
    // the file grow or drift.
    EXPECT_EQ(second.l5x, first.l5x);
}

}  // namespace

TEST(RllScan, ASplitRungWithAnEdgeKeepsItsEdgeThroughImportAndExportAgain)
{
    // The counter changes what the rung reads, so the file splits the rung;
    // both parts read the one edge.
    const std::vector<std::pair<QString, QString>> tags = {
        {u"I0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}};
    const List ladders = one_ladder(uR"([{"condition":{"type":"series","items":[
                {"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
                {"type":"compare","opr":"<","tag1":"PLC:N0","tag2":"9"}]},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":9,"acc_tag":"PLC:N0"},
                         {"type":"coil","op":"OTE","tag":"PLC:B1"}]}])"_s);
    const Writes writes = toggling(u"I0"_s, {1, 0, 0, 1, 0, 0, 1});
    // Once without a main text and once with the ladder called from a Structured Text main, so
    // both ways of reaching it go through the same checks.
    for (const QString& main : {QString(), u"CALL Lad;\n"_s}) {
        SCOPED_TRACE(main.toStdString());
        const rll_compare::Run first = run_both(tags, ladders, writes, 7, 100, true, {}, main);
        // B1 must come on in scans 1, 4 and 7, where I0 rises. Its part of the split rung comes
        // after the counter, when E1 has already been run. Running the one-shot again there would
        // find no edge and leave B1 at 0, so that part has to read the result of the first run.
        // The compare still holds, as the count only goes from 1 to 3, below 9.
        EXPECT_EQ(first.soft.at(u"B1"_s), u"1 0 0 1 0 0 1"_s);
        EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
        expect_import_runs_alike(first, tags, writes, 7, main);
    }
}

TEST(RllScan, ACounterRunTwiceInARungKeepsItsOneAccumulatorCopyThroughImportAndExportAgain)
{
    // The second output copies the count into the tag the condition reads:
    // the file copies it on a rung after both, and the imported rung gives
    // the tag to that output alone, so its condition reads the tag as the
    // file's one rung does.
    const std::vector<std::pair<QString, QString>> tags = {{u"I1"_s, u"BOOL"_s}, {u"N1"_s, u"DINT"_s}};
    // Both counters are the one instance C1 and only the second has an accumulator tag. The
    // condition reads that tag, N1, so the moment of the copy decides what the rung sees.
    const List ladders = one_ladder(uR"([{"condition":{"type":"parallel","items":[
                {"type":"compare","opr":"=","tag1":"PLC:N1","tag2":"0"},
                {"type":"contact","op":"XIC","tag":"PLC:I1"}]},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":""},
                         {"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N1"}]}])"_s);
    const Writes writes = toggling(u"I1"_s, {0, 1, 1, 0, 1, 1, 1, 1});
    for (const QString& main : {QString(), u"CALL Lad;\n"_s}) {
        SCOPED_TRACE(main.toStdString());
        const rll_compare::Run first = run_both(tags, ladders, writes, 8, 100, true, {}, main);
        // Scan 1: N1 is 0, so the rung is true, the first output counts to 1, and the second finds
        // the input unchanged and copies 1. In scans 2 and 3 I1 keeps the rung true, which gives
        // no new edge. In scan 4 N1 is 1 and I1 is off, so the rung drops, and in scan 5 I1 gives
        // the next rise and the count 2.
        EXPECT_EQ(first.soft.at(u"N1"_s), u"1 1 1 1 2 2 2 2"_s);
        EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
        expect_import_runs_alike(first, tags, writes, 8, main);
    }
}

TEST(RllScan, ImportedRungsReadWhatTheirElementsReadOrAreWarned)
{
    // A file of the controller's own: members of timers and counters read
    // in free terms, another routine's off-delay read in the export's form,
    // a first-scan latch of the user's own and a native count-down. Run
    // under the controller's rules beside the soft PLC's run of the import.
    const QString doc = uR"(<RSLogix5000Content><Controller><Tags>
<Tag Name="I0" TagType="Base" DataType="BOOL"/><Tag Name="I1" TagType="Base" DataType="BOOL"/>
<Tag Name="B0" TagType="Base" DataType="BOOL"/><Tag Name="B1" TagType="Base" DataType="BOOL"/>
<Tag Name="B2" TagType="Base" DataType="BOOL"/><Tag Name="B3" TagType="Base" DataType="BOOL"/>
<Tag Name="Init" TagType="Base" DataType="BOOL"/>
</Tags><Programs><Program Name="MainProgram" MainRoutineName="Main"><Tags>
<Tag Name="T1" TagType="Base" DataType="TIMER"><Data Format="Decorated"><Structure DataType="TIMER"><DataValueMember Name="PRE" DataType="DINT" Value="300"/></Structure></Data></Tag>
<Tag Name="T2" TagType="Base" DataType="TIMER"><Data Format="Decorated"><Structure DataType="TIMER"><DataValueMember Name="PRE" DataType="DINT" Value="300"/></Structure></Data></Tag>
<Tag Name="C1" TagType="Base" DataType="COUNTER"><Data Format="Decorated"><Structure DataType="COUNTER"><DataValueMember Name="PRE" DataType="DINT" Value="2"/></Structure></Data></Tag>
</Tags><Routines>
<Routine Name="Main" Type="ST"><STContent><Line Number="0"><![CDATA[JSR(Lad2,0);]]></Line><Line Number="1"><![CDATA[JSR(Lad,0);]]></Line></STContent></Routine>
<Routine Name="Lad2" Type="RLL"><RLLContent>
<Rung Number="0" Type="N"><Text><![CDATA[XIC(I1)TOF(T2,300,0);]]></Text></Rung>
</RLLContent></Routine>
<Routine Name="Lad" Type="RLL"><RLLContent>
<Rung Number="0" Type="N"><Text><![CDATA[XIC(I0)TON(T1,300,0);]]></Text></Rung>
<Rung Number="1" Type="N"><Text><![CDATA[GRT(T1.ACC,100)OTE(B0);]]></Text></Rung>
<Rung Number="2" Type="N"><Text><![CDATA[XIO(T1.DN)OTE(B1);]]></Text></Rung>
<Rung Number="3" Type="N"><Text><![CDATA[XIC(T2.TT)NEQ(T2.ACC,0)OTE(B2);]]></Text></Rung>
<Rung Number="4" Type="N"><Text><![CDATA[XIC(S:FS)OTL(Init);]]></Text></Rung>
<Rung Number="5" Type="N"><Text><![CDATA[XIC(I1)CTD(C1,2,0);]]></Text></Rung>
<Rung Number="6" Type="N"><Text><![CDATA[XIC(C1.DN)OTE(B3);]]></Text></Rung>
</RLLContent></Routine>
</Routines></Program></Programs></Controller></RSLogix5000Content>)"_s;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"own.L5X"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(doc.toUtf8());
    f.close();
    const std::vector<std::pair<QString, QString>> tags = bools({u"I0", u"I1", u"B0", u"B1", u"B2", u"B3", u"Init"});
    // The names of the file's controller tags. Init is among them because a rung latches it; T1,
    // T2 and C1 are not, since they are blocks to the soft PLC and not tags.
    QSet<QString> names;
    for (const auto& [name, type] : tags)
        names.insert(name);
    List ladders;
    QStringList warnings;
    // Lad2 comes before Lad here, in the main text below and in the file's own JSRs. Lad reads the
    // timer T2 that Lad2 runs, so with the order turned round it would read the values of the scan
    // before.
    for (const char16_t* name : {u"Lad2", u"Lad"}) {
        const logic::studio5000::RllImport got =
            logic::studio5000::import_rll_routine(path, u"MainProgram/"_s + QString::fromUtf16(name));
        warnings.append(got.warnings);
        ladders.append(Dict{{u"name"_s, Value(QString::fromUtf16(name))},
                            {u"rungs"_s, rll_compare::prefixed(got.routine.as_dict().get(u"rungs"), names)}});
    }
    Writes w = toggling(u"I0"_s, {1, 1, 1, 1, 1, 0, 0, 1, 1, 1});
    // I1 is on in scans 2, 5 and 6. The off-delay T2 thus starts, is cut short before its 300 ms
    // are over, and then runs out, and the count-down sees two rises.
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k].push_back({u"I1"_s, k == 1 || k == 4 || k == 5 ? 1.0 : 0.0});
    // First the imported ladders run, and r.soft holds the soft PLC's values. The controller side
    // of this run belongs to the file exported from the import, which is not the file under test.
    rll_compare::Run r = run_both(tags, ladders, w, 10, 100, true, {}, u"CALL Lad2;\nCALL Lad;\n"_s);
    ASSERT_TRUE(r.load_errors.isEmpty()) << r.load_errors.toStdString() << "\n" << r.st.toStdString();
    // From here on the run holds the controller's own file in place of the exported one. run_file
    // then runs that text under the controller's rules, so differing() compares the soft PLC's run
    // of the import with the original. It has to come after run_both, which supplies the soft
    // PLC's rows.
    r.l5x = doc;
    rll_compare::run_file(r, tags, w, 10);
    ASSERT_TRUE(r.refused.isEmpty()) << r.refused.toStdString();
    // The import's warnings take the place of the export's, so that a report printed on failure
    // shows the messages that belong to this comparison.
    r.warnings = warnings;
    // What differs, and the element a warning must name for it.
    const std::map<QString, QString> excused = {{u"Init"_s, u"S:FS"_s}, {u"B3"_s, u"CTD(C1)"_s}};
    // This direction catches a tag that differs without an excuse. An excused tag that happens to
    // agree does not fail here; the loop after it still demands its warning.
    for (const QString& tag : r.differing()) {
        const auto it = excused.find(tag);
        EXPECT_TRUE(it != excused.end()) << tag.toStdString() << " differs\n" << r.report() << r.st.toStdString();
    }
    for (const auto& [tag, element] : excused)
        EXPECT_EQ(warnings.filter(element).size(), 1) << warnings.join(u'\n').toStdString();
    // And Lad's read of the timer Lad2 runs.
    EXPECT_EQ(warnings.filter(u"Rung 4: XIC(T2.TT) reads the TOF 'T2' that ladder 'MainProgram/Lad2' runs"_s).size(), 1)
        << warnings.join(u'\n').toStdString();
    // Two excused elements and one read across ladders make three, so nothing else may be warned
    // of. That read is reported as rung 4 although the file numbers it 3: the import's messages
    // count rungs from 1.
    EXPECT_EQ(warnings.size(), 3) << warnings.join(u'\n').toStdString();
}

TEST(RllScan, BlockMembersNamedAsTagsAreWarnedAndFractionalPresetsKeepTheSoftPlcsMeaning)
{
    // The soft PLC reads "T2.ET" and "T1.Q" in a compare or a contact as
    // tags of those names, which the target has neither as tags nor as
    // members: warned, each rung's output off.
    const rll_compare::Run r = run_both(bools({u"I0", u"B0", u"B1", u"B2"}),
                                        one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":300},
                         {"type":"timer","fb_type":"TON","instance":"T1","preset_ms":200}]},
            {"condition":{"type":"compare","opr":">","tag1":"T2.ET","tag2":"100"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"contact","op":"XIC","tag":"T1.Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]},
            {"condition":{"type":"contact","op":"XIO","tag":"T1.Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]}])"_s),
                                        toggling(u"I0"_s, {1, 1, 1, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(r.refused.isEmpty()) << r.report();
    // B2 is the one difference that is accepted. Its rung has an XIO on T1.Q, a tag the soft PLC
    // does not have and reads as off, so the contact closes and B2 is on, while the file keeps the
    // rung's output off. For B0 and B1 both sides are off.
    EXPECT_EQ(r.differing().join(u' ').toStdString(), "B2") << r.report();
    EXPECT_EQ(rll_compare::warnings_naming(r, u"'Lad'"_s, u"'T2.ET'"_s).size(), 1) << r.report();
    // T1.Q stands in two rungs, the XIC and the XIO, and each rung has its own warning.
    EXPECT_EQ(rll_compare::warnings_naming(r, u"'Lad'"_s, u"'T1.Q'"_s).size(), 2) << r.report();
    // At 100 ms a scan the elapsed time is 200 in scan 3, still short of 200.7, and 300 in scan 4,
    // where B0 comes on. A preset cut down to 200 would already be reached in scan 3.
    expect_same_runs({
        {"a preset in a fraction of a millisecond", bools({u"I0", u"B0"}),
         uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":200.7}]},
            {"condition":{"type":"fb_bit","instance":"T1","field":"Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])",
         toggling(u"I0"_s, {1, 1, 1, 1, 1, 1}), u"B0"_s, u"0 0 0 1 1 1 1 1 1 1 1 1"_s},
    });
}

TEST(RllScan, FreeTermsOnBlockMembersComeBackAsTheyWereWritten)
{
    // Exported, imported and exported again: the same file, the same runs.
    const std::vector<std::pair<QString, QString>> tags = bools({u"I0", u"B0", u"B1", u"B2", u"B3"});
    // The off-delay's two compares need more than ACC in the file, since ACC stays at 400 once the
    // delay is over. The import has to recognise that longer form and turn it back into a single
    // term.
    const List ladders = one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"timer","fb_type":"TOF","instance":"T2","preset_ms":400},
                         {"type":"timer","fb_type":"TON","instance":"T1","preset_ms":300}]},
            {"condition":{"type":"raw","text":"T2.ET > 100"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"raw","text":"T2.ET < 200"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]},
            {"condition":{"type":"raw","text":"T1.ET >= 200"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]},
            {"condition":{"type":"raw","text":"NOT T1.Q"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B3"}]}])"_s);
    const Writes writes = toggling(u"I0"_s, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1});
    const rll_compare::Run first = run_both(tags, ladders, writes);
    EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
    QStringList import_warnings;
    const List again = imported_ladders(first, tags, import_warnings);
    EXPECT_TRUE(import_warnings.isEmpty()) << import_warnings.join(u'\n').toStdString();
    // The raw terms are gathered over all rungs in order. The import gives every condition as a
    // series, also one with a single element, so "items" is where they are found.
    QStringList terms;
    for (const Value& rung : again.at(0).as_dict().get(u"rungs").as_list())
        for (const Value& item : rung.as_dict().get(u"condition").as_dict().get(u"items").as_list())
            if (item.as_dict().get(u"type") == Value(u"raw"_s))
                terms.append(item.as_dict().get(u"text").as_string());
    // The user's own text has to come back, with T2.ET and T1.Q and not the controller's T2.TT,
    // T2.ACC or T1.DN. Equal runs alone would not show this, as another form with the same values
    // would pass them.
    EXPECT_EQ(terms, (QStringList{u"T2.ET > 100"_s, u"T2.ET < 200"_s, u"T1.ET >= 200"_s, u"NOT T1.Q"_s}));
    // The imported ladders go through the same tags and writes as the first run, so rows and file
    // text can be compared directly.
    const rll_compare::Run second = run_both(tags, again, writes);
    EXPECT_EQ(second.soft, first.soft);
    EXPECT_EQ(second.l5x, first.l5x);
}

TEST(RllScan, ALadderFirstCalledAfterTheFirstScanKeepsItsFirstCountAndEdge)
{
    const Value counting = Value(Dict{{u"name"_s, Value(u"Lad0"_s)},
                                      {u"rungs"_s, js(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])"_s)}});
    const Value plain = Value(Dict{{u"name"_s, Value(u"Lad1"_s)},
                                   {u"rungs"_s, js(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])"_s)}});
    const std::vector<std::pair<QString, QString>> tags = {{u"I0"_s, u"BOOL"_s}, {u"I1"_s, u"BOOL"_s},
        {u"I3"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}};
    Writes w = toggling(u"I0"_s, {1, 1, 1, 1, 1, 1});
    // I3 comes on in the third scan and stays on, so Lad0 is called for the first time in scan 3,
    // by which time I0 has been on for two scans.
    w[2].push_back({u"I3"_s, 1});
    struct Row {
        const char* what;
        List ladders;
        QString main;
    };
    // The second row adds a ladder that runs from the first scan and has neither a counter nor an
    // edge. Its early call must not be taken for the first run of Lad0.
    const std::vector<Row> rows = {
        {"inside IF", List{counting}, u"VAR_INPUT\n  I3 : BOOL;\nEND_VAR\nIF I3 THEN\n    CALL Lad0;\nEND_IF;\n"_s},
        {"beside a ladder without bits", List{counting, plain},
         u"VAR_INPUT\n  I3 : BOOL;\nEND_VAR\nCALL Lad1;\nIF I3 THEN\n    CALL Lad0;\nEND_IF;\n"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const rll_compare::Run r = run_both(tags, row.ladders, w, 6, 100, true, {}, row.main);
        EXPECT_TRUE(r.load_errors.isEmpty()) << r.load_errors.toStdString();
        // The blocks of the soft PLC start from a FALSE input at their first call, so the count
        // comes in scan 3 although I0 did not change there. A clearing rung that depends on the
        // first-scan bit would miss this, because the ladder is not called in that scan; a guard
        // bit that is set when the ladder first runs does not.
        EXPECT_EQ(r.soft.at(u"N0"_s), u"0 0 1 1 1 1"_s);
        // The edge lasts for the one scan of the first call. From scan 4 on E1 has seen I0 on.
        EXPECT_EQ(r.soft.at(u"B0"_s), u"0 0 1 0 0 0"_s);
        EXPECT_TRUE(r.refused.isEmpty()) << r.report();
        EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report();
    }
}

TEST(RllScan, TheFirstRunsGuardIsNoneOfTheUsersNames)
{
    // A BOOL of the user's under the guard's name, as a Structured Text
    // local, a ladder's edge instance or a controller tag, stays the user's:
    // neither the guard sets it nor does it keep the guard from clearing;
    // so does one named as an edge's storage bit.
    const auto ladder = [](const QString& edge, const QString& extra) {
        // `edge` names the OSR contact's instance. `extra` is pasted in before the closing bracket
        // of the array, so it is either empty or begins with a comma and holds one more rung.
        return Value(Dict{{u"name"_s, Value(u"Lad0"_s)},
                          {u"rungs"_s, js(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":")"_s + edge + uR"("},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]})"_s + extra + u"]"_s)}});
    };
    std::vector<std::pair<QString, QString>> tags = {
        {u"I0"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"B2"_s, u"BOOL"_s}, {u"B3"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}};
    std::vector<std::pair<QString, QString>> with_tag = tags;
    with_tag.emplace_back(u"FirstScan_Cleared"_s, u"BOOL"_s);
    Writes w = toggling(u"I0"_s, {1, 1, 1, 0, 1, 1});
    Writes w_tag = w;
    // The user's tag is written in the second scan only, and from then on nothing but an export
    // that took it for its own guard would change it.
    w_tag[1].push_back({u"FirstScan_Cleared"_s, 1});
    struct Row {
        const char* what;
        std::vector<std::pair<QString, QString>> tags;
        Writes writes;
        Value ladder;
        QString main;
        QString tag, soft;
    };
    const QString reads_tag = uR"(,{"condition":{"type":"contact","op":"XIC","tag":"PLC:FirstScan_Cleared"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]})"_s;
    // In the first row the main text sets its local to TRUE before the call. If the guard were
    // that same bit, it would look set already, the clearing would be skipped and the count of the
    // first scan lost. The third row does the same to the storage bit: set to TRUE before each
    // call, it would hide every edge from the one-shot.
    const std::vector<Row> rows = {
        {"a BOOL local", tags, w, ladder(u"E1"_s, QString()),
         u"VAR\n  FirstScan_Cleared : BOOL;\nEND_VAR\nVAR_OUTPUT\n  B3 : BOOL;\nEND_VAR\n"
         u"FirstScan_Cleared := TRUE;\nCALL Lad0;\nB3 := FirstScan_Cleared;\n"_s,
         u"B3"_s, u"1 1 1 1 1 1"_s},
        {"an edge instance", tags, w, ladder(u"FirstScan_Cleared"_s, QString()), u"CALL Lad0;\n"_s, {}, {}},
        // The one-shot's storage bit is a name of the export's too.
        {"a BOOL local named as the storage bit", tags, w, ladder(u"E1"_s, QString()),
         u"VAR\n  E1_Storage : BOOL;\nEND_VAR\nE1_Storage := TRUE;\nCALL Lad0;\n"_s, {}, {}},
        {"a controller BOOL", with_tag, w_tag, ladder(u"E1"_s, reads_tag), u"CALL Lad0;\n"_s, u"B2"_s,
         u"0 1 1 1 1 1"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const rll_compare::Run r = run_both(row.tags, List{row.ladder}, row.writes, 6, 100, true, {}, row.main);
        EXPECT_TRUE(r.load_errors.isEmpty()) << r.load_errors.toStdString();
        // I0 is on from the first scan and rises again in scan 5, so the count must be 1 at once
        // and 2 from scan 5 in every row, whatever the user's name collides with.
        EXPECT_EQ(r.soft.at(u"N0"_s), u"1 1 1 1 2 2"_s);
        EXPECT_EQ(r.soft.at(u"B0"_s), u"1 0 0 0 1 0"_s);
        if (!row.tag.isEmpty()) {
            // For the controller tag the row is "0 1 1 1 1 1". The 0 in the first scan matters
            // most: the guard is set in that scan, and a shared name would turn B2 on one scan
            // early.
            EXPECT_EQ(r.soft.at(row.tag), row.soft);
        }
        EXPECT_TRUE(r.refused.isEmpty()) << r.report();
        EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report();
    }
}

TEST(RllScan, AnEdgeInstanceRunByTwoContactsKeepsItsRunsThroughImportAndExportAgain)
{
    // One edge block run by two contacts: the second sees the edge the first
    // took and gives none. Each contact's one-shot rung reads back as that
    // contact, also where the counter splits the second contact's rung.
    const std::vector<std::pair<QString, QString>> tags = {
        {u"I0"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"B2"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}};
    struct Row {
        const char* what;
        List ladders;
    };
    // In the split rows both counters copy into N0. C2 never sees an edge, so its count stays 0
    // and its copy puts N0 back to 0 after C1's. N0 < 9 therefore holds throughout, and only the
    // edge decides the coils.
    const std::vector<Row> rows = {
        {"two contacts", one_ladder(uR"([{"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])"_s)},
        {"two contacts in split rungs", one_ladder(uR"([{"condition":{"type":"series","items":[
                {"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
                {"type":"compare","opr":"<","tag1":"PLC:N0","tag2":"9"}]},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":9,"acc_tag":"PLC:N0"},
                         {"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"series","items":[
                {"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
                {"type":"compare","opr":"<","tag1":"PLC:N0","tag2":"9"}]},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C2","preset":9,"acc_tag":"PLC:N0"},
                         {"type":"coil","op":"OTE","tag":"PLC:B1"}]}])"_s)},
    };
    const Writes writes = toggling(u"I0"_s, {1, 0, 0, 1, 0, 0, 1, 1, 0});
    // Two contacts of the instance in one rung: the second call takes no
    // edge, and both read the block's Q after it.
    {
        // This case is held apart from the rows below because its B0 never comes on: the second
        // call clears Q before the coil's condition reads it, so even the scans in which I0 rises
        // give 0.
        const List ladders = one_ladder(uR"([{"condition":{"type":"parallel","items":[
                {"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
                {"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"}]},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])"_s);
        const rll_compare::Run first = run_both(tags, ladders, writes, 9);
        EXPECT_EQ(first.soft.at(u"B0"_s), u"0 0 0 0 0 0 0 0 0"_s);
        EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
        expect_import_runs_alike(first, tags, writes, 9);
    }
    for (const Row& row : rows) {
        for (const QString& main : {QString(), u"CALL Lad;\n"_s}) {
            SCOPED_TRACE(row.what + (u" "_s + main).toStdString());
            const rll_compare::Run first = run_both(tags, row.ladders, writes, 9, 100, true, {}, main);
            // I0 rises in scans 1, 4 and 7, and the first contact takes each of these edges.
            EXPECT_EQ(first.soft.at(u"B0"_s), u"1 0 0 1 0 0 1 0 0"_s);
            // B1 is pinned to zeros because an export with a storage bit of its own for each
            // contact would give both coils the edge, and B1 would then look just like B0.
            EXPECT_EQ(first.soft.at(u"B1"_s), u"0 0 0 0 0 0 0 0 0"_s);
            EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
            expect_import_runs_alike(first, tags, writes, 9, main);
        }
    }
}

TEST(RllScan, TheImportsReadingsOfTheControllersOwnRungsRunAsThereOrAreWarned)
{
    // Each rung of the controller's own, imported and run in the soft PLC
    // beside the file under the controller's rules: the same values, or a
    // warning naming the rung and the element.
    struct Case {
        const char16_t* rungs;  // Lad's rungs after its timer's
        // The text the warning must contain, or null where the import has to run exactly as the
        // file does, with no warning at all.
        const char16_t* element;
    };
    // The forms with T2.TT turn on one question: does the rung equal a term on the elapsed time,
    // which is 0 when the delay is idle or over? XIC(TT) with ACC > 100 is ET > 100, and XIO(TT)
    // beside ACC < 200 is ET < 200, as an idle 0 is below 200. XIC(TT) with ACC < 200 is false
    // when idle, where ET < 200 is true, so it has no such term and is warned of.
    const std::vector<Case> cases = {
        {u"XIC(T2.TT)LES(T2.ACC,200)OTE(B0);", u"T2.TT"},
        {u"XIC(T2.TT)GEQ(T2.ACC,0)OTE(B0);", u"T2.TT"},
        {u"XIC(T2.TT)EQU(T2.ACC,0)OTE(B0);", u"T2.TT"},
        {u"[XIO(T2.TT),GRT(T2.ACC,100)]OTE(B0);", u"T2.TT"},
        {u"[XIO(T2.TT),NEQ(T2.ACC,0)]OTE(B0);", u"T2.TT"},
        {u"XIC(T2.TT)GRT(T2.ACC,100)OTE(B0);", nullptr},
        {u"[XIO(T2.TT),LES(T2.ACC,200)]OTE(B0);", nullptr},
        {u"XIC(S:FS)[XIO(Done)OTU(B0),OTE(Done)];|XIC(Done)OTE(B1);", u"S:FS"},
        // Shaped as the export's guard and clearing only what it clears,
        // but its bit is read by the user's logic: a rung of the user's.
        {u"[XIO(Done)OTU(C1.CU),OTE(Done)];|XIC(I0)CTU(C1,2,0);|XIC(Done)OTE(B1);", u"OTE(Done)"},
        {u"XIC(S:FS)[XIO(Done)OTU(S1),OTE(Done)];|XIC(I0)OSR(S1,O1);|XIC(O1)OTE(B0);|XIC(Done)OTE(B1);", u"S:FS"},
        {u"XIC(I0)CTU(C1,1,0);|XIC(C1.DN)OTE(B0);", u"CTU(C1)"},
        {u"XIC(I0)OSR(S1,O1);|XIC(O1)OTE(B0);", u"OSR(S1,O1)"},
        // The controller's names know no letter case.
        {u"XIC(I0)TON(T1,200,0);|XIC(t1.dn)OTE(B0);|GRT(t1.acc,50)OTE(B1);", nullptr},
        {u"XIC(t2.tt)GRT(t2.acc,100)OTE(B0);|[XIO(t2.Tt),LES(T2.acc,200)]OTE(B1);", nullptr},
    };
    const std::vector<std::pair<QString, QString>> tags = bools({u"I0", u"I1", u"B0", u"B1", u"Done", u"S1", u"O1"});
    QSet<QString> names;
    for (const auto& [name, type] : tags)
        names.insert(name);
    Writes w = toggling(u"I0"_s, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1});
    // I1 is on in scans 1 and 5. The off-delay of 300 ms is first cut short at 200 ms and then,
    // from scan 6, runs its full length, so a rung is seen with the timer idle, timing, restarted
    // and run out.
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k].push_back({u"I1"_s, k == 0 || k == 4 ? 1.0 : 0.0});
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.rungs);
        SCOPED_TRACE(text.toStdString());
        QString rungs = u"<Rung Number=\"0\" Type=\"N\"><Text><![CDATA[XIC(I1)TOF(T2,300,0);]]></Text></Rung>\n"_s;
        // Rung 0 is the one that runs T2, put in front of every case so that the rungs under test
        // read its values of the same scan.
        int n = 1;
        for (const QString& r : text.split(u'|'))
            rungs += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>\n").arg(n++).arg(r);
        QString tag_xml;
        for (const auto& [name, type] : tags)
            tag_xml += u"<Tag Name=\""_s + name + u"\" TagType=\"Base\" DataType=\"BOOL\"/>\n"_s;
        // The blocks are the program's tags and the BOOLs the controller's. The ladder is its own
        // main routine, so no call is needed in the file or in the soft PLC's run.
        const QString doc = uR"(<RSLogix5000Content><Controller><Tags>)"_s + tag_xml
            + uR"(</Tags><Programs><Program Name="MainProgram" MainRoutineName="Lad"><Tags>
<Tag Name="T1" TagType="Base" DataType="TIMER"><Data Format="Decorated"><Structure DataType="TIMER"><DataValueMember Name="PRE" DataType="DINT" Value="200"/></Structure></Data></Tag>
<Tag Name="T2" TagType="Base" DataType="TIMER"><Data Format="Decorated"><Structure DataType="TIMER"><DataValueMember Name="PRE" DataType="DINT" Value="300"/></Structure></Data></Tag>
<Tag Name="C1" TagType="Base" DataType="COUNTER"><Data Format="Decorated"><Structure DataType="COUNTER"><DataValueMember Name="PRE" DataType="DINT" Value="1"/></Structure></Data></Tag>
</Tags><Routines><Routine Name="Lad" Type="RLL"><RLLContent>
)"_s + rungs + uR"(</RLLContent></Routine></Routines></Program></Programs></Controller></RSLogix5000Content>)"_s;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"own.L5X"_s);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc.toUtf8());
        f.close();
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"MainProgram/Lad"_s);
        const List ladders{Dict{{u"name"_s, Value(u"Lad"_s)},
                                {u"rungs"_s, rll_compare::prefixed(got.routine.as_dict().get(u"rungs"), names)}}};
        rll_compare::Run r = run_both(tags, ladders, w, 10);
        ASSERT_TRUE(r.load_errors.isEmpty()) << r.load_errors.toStdString() << "\n" << r.st.toStdString();
        // As with the other file of the controller's own, the exported text is replaced by the
        // original before the model runs, so the comparison is between the import and the file it
        // came from.
        r.l5x = doc;
        rll_compare::run_file(r, tags, w, 10);
        ASSERT_TRUE(r.refused.isEmpty()) << r.refused.toStdString();
        r.warnings = got.warnings;
        // A case with an element asks only for the warning; its values may differ. Filtering on
        // "Rung " as well makes sure the message says where the element stands.
        if (c.element) {
            EXPECT_FALSE(got.warnings.filter(QString::fromUtf16(c.element)).filter(u"Rung "_s).isEmpty())
                << r.report() << r.st.toStdString();
        } else {
            EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
            EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report() << r.st.toStdString();
        }
        QStringList imported_tags;
        for (const Value& t : got.tags)
            imported_tags.append(t.as_dict().get(u"name").as_string());
        // Done must be among the imported tags in every case, also where no rung names it. A guard
        // taken for the export's own would have its bit dropped, and here the bit is the user's.
        EXPECT_TRUE(imported_tags.contains(u"Done"_s)) << imported_tags.join(u' ').toStdString();
    }
}

TEST(RllScan, AnEdgeInstanceRunByARisingAndAFallingContactRunsAsItsBlockInTheSoftPlc)
{
    // The soft PLC declares the instance once, of its last contact's kind,
    // and every contact on it runs that block: the file writes that kind and
    // warns of the contact written otherwise.
    const std::vector<std::pair<QString, QString>> tags = bools({u"I0", u"I1", u"B0", u"B1", u"B2"});
    // I0 and I1 change in different scans, so the contacts hand the one block changing inputs
    // within a single scan, and a block of the wrong kind gives other values.
    Writes w = toggling(u"I0"_s, {1, 0, 0, 1, 0, 0, 1, 1, 0});
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k].push_back({u"I1"_s, double(k % 2)});
    const auto contact = [](const char16_t* op, const char16_t* tag, const char16_t* out) {
        return uR"({"condition":{"type":"contact","op":")"_s + QString::fromUtf16(op) + uR"(","tag":"PLC:)"_s
            + QString::fromUtf16(tag) + uR"(","instance":"E1"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:)"_s
            + QString::fromUtf16(out) + u"\"}]}"_s;
    };
    for (const QString& main : {QString(), u"CALL Lad;\n"_s}) {
        for (const bool rising_last : {true, false}) {
            SCOPED_TRACE(main.toStdString() + (rising_last ? "OSR last" : "OSF last"));
            // The first and the last contact are of the same kind and the middle one is of the
            // other. The last one sets the block's kind, so in both orders exactly the middle
            // contact runs as something other than it was written.
            const QString rungs = rising_last
                ? u"["_s + contact(u"OSR", u"I0", u"B0") + u","_s + contact(u"OSF", u"I1", u"B1") + u","_s
                    + contact(u"OSR", u"I0", u"B2") + u"]"_s
                : u"["_s + contact(u"OSF", u"I0", u"B0") + u","_s + contact(u"OSR", u"I1", u"B1") + u","_s
                    + contact(u"OSF", u"I0", u"B2") + u"]"_s;
            const rll_compare::Run r = run_both(tags, one_ladder(rungs), w, 9, 100, true, {}, main);
            EXPECT_TRUE(r.load_errors.isEmpty()) << r.load_errors.toStdString();
            EXPECT_TRUE(r.refused.isEmpty()) << r.report();
            EXPECT_EQ(r.differing().join(u' ').toStdString(), "") << r.report() << r.st.toStdString();
            // Rung 1 is the middle contact's: the export counts rungs from 0 in its messages. The
            // count over all warnings after it makes sure the other two contacts are not warned of
            // as well.
            EXPECT_EQ(rll_compare::warnings_naming(r, u"rung 1 of routine 'Lad'"_s, u"'E1'"_s).size(), 1) << r.report();
            EXPECT_EQ(r.warnings.filter(u"'E1'"_s).size(), 1) << r.report();
        }
    }
}

TEST(RllScan, NamesTheExportMakesUpAvoidTheUsersInOtherLetterCaseAndComeBackTheSame)
{
    // Controller BOOLs named as the guard, a one-shot's storage bit and the
    // output and storage bits of a contact without an instance, in other
    // letter case: each stays the user's, and exported, imported and
    // exported again the file is the same.
    std::vector<std::pair<QString, QString>> tags = {{u"I0"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s},
                                                     {u"B1"_s, u"BOOL"_s}, {u"B2"_s, u"BOOL"_s}, {u"N0"_s, u"DINT"_s}};
    // The names differ from the export's own only in letter case. To the soft PLC they are other
    // names, but the controller ignores case, so in the file "e1_storage" and "E1_Storage" would
    // be one tag.
    for (const char16_t* n : {u"firstscan_cleared", u"e1_storage", u"os_i0", u"OS_I0_STORAGE"})
        tags.emplace_back(QString::fromUtf16(n), u"BOOL"_s);
    Writes w = toggling(u"I0"_s, {1, 1, 1, 0, 1, 1});
    // All four are set in the second scan and must stay on. I0 goes off in scan 4, and a storage
    // bit shared with the user's tag would go off with it, which would show as a difference.
    for (const char16_t* n : {u"firstscan_cleared", u"e1_storage", u"os_i0", u"OS_I0_STORAGE"})
        w[1].push_back({QString::fromUtf16(n), 1});
    // The third rung's contact has no instance, so the export must derive the names of its bits
    // from the tag I0. That is the case os_i0 and OS_I0_STORAGE are there for.
    const List ladders = one_ladder(uR"([{"condition":{"type":"contact","op":"XIC","tag":"PLC:I0"},
              "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":5,"acc_tag":"PLC:N0"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]},
            {"condition":{"type":"contact","op":"OSR","tag":"PLC:I0"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]},
            {"condition":{"type":"contact","op":"XIC","tag":"PLC:firstscan_cleared"},"outputs":[{"type":"coil","op":"OTE","tag":"PLC:B2"}]}])"_s);
    for (const QString& main : {QString(), u"CALL Lad;\n"_s}) {
        SCOPED_TRACE(main.toStdString());
        const rll_compare::Run first = run_both(tags, ladders, w, 6, 100, true, {}, main);
        EXPECT_EQ(first.soft.at(u"N0"_s), u"1 1 1 1 2 2"_s);
        // B2 follows the user's tag from the second scan. In the first it must be 0, although the
        // export's guard is set in that scan.
        EXPECT_EQ(first.soft.at(u"B2"_s), u"0 1 1 1 1 1"_s);
        EXPECT_TRUE(first.refused.isEmpty()) << first.report();
        EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
        expect_import_runs_alike(first, tags, w, 6, main);
    }
}

TEST(RllScan, AOneShotsStorageBitIsNoneOfTheUsersEdgeInstances)
{
    // Lad1's edge instance is named as Lad0's one-shot's storage bit would
    // be: two blocks in the soft PLC, two sets of bits in the file.
    const std::vector<std::pair<QString, QString>> tags = {
        {u"I0"_s, u"BOOL"_s}, {u"I1"_s, u"BOOL"_s}, {u"B0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}};
    // Lad1's instance is called E1_Storage, so the bit that holds its edge and the storage bit of
    // Lad0's E1 would get the same name if the export did not look at the instances of the other
    // ladder.
    const List ladders{
        Value(Dict{{u"name"_s, Value(u"Lad0"_s)},
                   {u"rungs"_s, js(uR"([{"condition":{"type":"contact","op":"OSR","tag":"PLC:I0","instance":"E1"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B0"}]}])"_s)}}),
        Value(Dict{{u"name"_s, Value(u"Lad1"_s)},
                   {u"rungs"_s, js(uR"([{"condition":{"type":"contact","op":"OSR","tag":"PLC:I1","instance":"E1_Storage"},
              "outputs":[{"type":"coil","op":"OTE","tag":"PLC:B1"}]}])"_s)}})};
    Writes w = toggling(u"I0"_s, {1, 1, 0, 1, 1, 0, 1, 0, 1});
    // I1 is on in scans 2, 3 and 6, so that its edges fall in other scans than those of I0 and a
    // shared bit cannot go unseen.
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k].push_back({u"I1"_s, k == 1 || k == 2 || k == 5 ? 1.0 : 0.0});
    const rll_compare::Run first = run_both(tags, ladders, w, 9, 100, true, {}, u"CALL Lad0;\nCALL Lad1;\n"_s);
    // I0 rises in scans 1, 4, 7 and 9. With one bit for both, Lad1 would write 0 into Lad0's
    // storage in scan 1, and in scan 2 the steady I0 would pass for a new rise, giving 1 where the
    // row has 0.
    EXPECT_EQ(first.soft.at(u"B0"_s), u"1 0 0 1 0 0 1 0 1"_s);
    EXPECT_EQ(first.soft.at(u"B1"_s), u"0 1 0 0 0 1 0 0 0"_s);
    EXPECT_TRUE(first.refused.isEmpty()) << first.report();
    EXPECT_EQ(first.differing().join(u' ').toStdString(), "") << first.report();
    // The round trip checks that the name chosen to keep the two apart is read back as the same
    // edge and is chosen again in the second export.
    expect_import_runs_alike(first, tags, w, 9, u"CALL Lad0;\nCALL Lad1;\n"_s);
}
