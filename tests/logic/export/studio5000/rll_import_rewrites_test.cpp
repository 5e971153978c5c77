// Rungs of the controller's own that the import rewrites (a one-shot
// inside a rung, compare literals in any of the controller's forms,
// instructions it has no record for, blocks no imported ladder runs,
// coils on a block's status bit), imported and run in the soft PLC beside
// the file under the controller's rules. A tag whose values differ must be
// excused by a warning that names its rung and an element of it at or
// ahead of the one that writes the tag (or of a rung upstream): a warning
// of the rung excuses only what follows what it names, never the whole
// rung. Every imported routine loads.
#include "rll_excuses.h"
#include "rll_scan_compare.h"

#include "logic/export/studio5000/l5x_import.h"
#include "logic/export/studio5000/rll_convert.h"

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

// A program of the controller's own: ladders called in order by a
// Structured Text main routine.
struct Program {
    std::vector<std::pair<QString, QString>> tags;  // BOOL, DINT and REAL tags, compared
    QString more_tags;                              // other tags as the file writes them
    std::vector<std::pair<QString, QStringList>> ladders;
};

QString document(const Program& p)
{
    return rll_compare::main_program_file(p.tags, p.more_tags, p.ladders);
}

struct Outcome {
    rll_compare::Run run;
    QStringList warnings;  // "Lad: Rung N: ..."
    QStringList unexcused;
};

Outcome run_program(const Program& p, const Writes& writes, int scans = 10)
{
    Outcome out;
    const QString doc = document(p);
    QTemporaryDir dir;
    const QString path = rll_compare::write_l5x(dir, doc);
    QSet<QString> names_of_rows;
    for (const auto& [name, type] : p.tags)
        names_of_rows.insert(name);
    List ladders;
    QString main;
    QSet<QString> kept = names_of_rows;
    for (const auto& [name, rungs] : p.ladders) {
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, u"MainProgram/"_s + name);
        for (const QString& w : got.warnings)
            out.warnings.append(name + u": "_s + w);
        ladders.append(rll_compare::imported_ladder(got, name, names_of_rows, kept));
        main += u"CALL "_s + name + u";\n"_s;
    }
    out.run = rll_compare::run_both(p.tags, ladders, writes, scans, 100, true, {}, main);
    out.run.l5x = doc;
    rll_compare::run_file(out.run, p.tags, writes, scans);
    out.run.warnings = out.warnings;
    for (auto* rows : {&out.run.soft, &out.run.file})
        for (auto it = rows->begin(); it != rows->end();)
            it = kept.contains(it->first) ? std::next(it) : rows->erase(it);

    // What a warning names, and whatever is written after it in its rung,
    // and from there on downstream.
    std::vector<rll_excuse::Rung> rungs;
    for (const auto& [name, texts] : p.ladders)
        for (qsizetype k = 0; k < texts.size(); ++k)
            rungs.push_back({rll_excuse::elements_of(texts[k]),
                             out.warnings.filter(name + QStringLiteral(": Rung %1: ").arg(k + 1))});
    const QSet<QString> excused = rll_excuse::excused(rungs);
    for (const QString& tag : out.run.differing())
        if (!rll_excuse::covers(excused, tag))
            out.unexcused.append(tag);
    return out;
}

std::string context(const Outcome& o)
{
    return o.run.report() + "\nfaults: " + o.run.scan_faults.join(u'\n').toStdString() + "\n" + o.run.st.toStdString();
}

std::vector<std::pair<QString, QString>> tags_of(std::initializer_list<const char16_t*> bools,
                                                 std::initializer_list<const char16_t*> dints = {},
                                                 std::initializer_list<const char16_t*> reals = {})
{
    std::vector<std::pair<QString, QString>> out;
    for (const char16_t* n : bools)
        out.emplace_back(QString::fromUtf16(n), u"BOOL"_s);
    for (const char16_t* n : dints)
        out.emplace_back(QString::fromUtf16(n), u"DINT"_s);
    for (const char16_t* n : reals)
        out.emplace_back(QString::fromUtf16(n), u"REAL"_s);
    return out;
}

QString timer_tag(const QString& name, int pre)
{
    return u"<Tag Name=\""_s + name
        + QStringLiteral("\" TagType=\"Base\" DataType=\"TIMER\"><Data Format=\"Decorated\"><Structure "
                         "DataType=\"TIMER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"%1\"/>"
                         "</Structure></Data></Tag>\n")
              .arg(pre);
}

QString counter_tag(const QString& name, int pre)
{
    return u"<Tag Name=\""_s + name
        + QStringLiteral("\" TagType=\"Base\" DataType=\"COUNTER\"><Data Format=\"Decorated\"><Structure "
                         "DataType=\"COUNTER\"><DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"%1\"/>"
                         "</Structure></Data></Tag>\n")
              .arg(pre);
}

Writes inputs(std::initializer_list<double> i0, std::initializer_list<double> i1 = {})
{
    Writes w(std::max(i0.size(), i1.size()));
    std::size_t k = 0;
    for (const double v : i0)
        w[k++].emplace_back(u"I0"_s, v);
    k = 0;
    for (const double v : i1)
        w[k++].emplace_back(u"I1"_s, v);
    return w;
}

}  // namespace

TEST(RllImportRewrites, AOneShotInsideARungKeepsEverythingAfterIt)
{
    // Five heads, the three one-shots, a dozen tails: each rung comes in
    // running as the controller runs it, or a warning names the rung and
    // an element at or ahead of what differs. The guard clears the storage
    // bits, so nothing is warned of the prescan.
    const QStringList heads{u"XIC(I0)"_s, u"XIO(I0)"_s, u"XIC(I0)XIC(I1)"_s, u"[XIC(I0),XIC(I1)]"_s,
                            u"GRT(N0,1)"_s};
    const QStringList shots{u"OSR(S1,O1)"_s, u"OSF(S1,O1)"_s, u"ONS(S1)"_s};
    const QStringList tails{u"OTE(A)"_s,
                            u"[OTE(A),XIC(I1)OTE(C)]"_s,
                            u"MOV(5,N1)"_s,
                            u"XIC(I1)OTE(A)"_s,
                            u"OTE(A)OTL(C)"_s,
                            u"[XIO(I1)OTE(A),OTU(C)]"_s,
                            u"XIC(O1)OTE(A)"_s,
                            u"TON(T1,300,0)"_s,
                            u"CTU(C1,2,0)"_s,
                            u"OTE(A)MOV(7,N1)"_s,
                            u"[OTE(A),MOV(3,N1)]"_s,
                            u"XIC(I1)[OTE(A),XIO(I0)OTE(C)]"_s};
    const Writes w = [] {
        Writes w = inputs({0, 1, 1, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 1, 1, 0, 1, 0});
        w[1].emplace_back(u"N0"_s, 3);
        w[4].emplace_back(u"N0"_s, 0);
        w[6].emplace_back(u"N0"_s, 2);
        return w;
    }();
    int silent = 0;  // forms imported with no warning
    for (const QString& head : heads)
        for (const QString& shot : shots)
            for (const QString& tail : tails)
                for (const bool lower : {false, true}) {
                    // The one-shot's bits in another letter case, which the
                    // controller reads as the same tags.
                    const QString rung = head + (lower ? QString(shot).replace(u"S1"_s, u"s1"_s).replace(u"O1"_s, u"o1"_s)
                                                       : shot)
                        + tail + u';';
                    SCOPED_TRACE(rung.toStdString());
                    Program p;
                    p.tags = tags_of({u"I0", u"I1", u"G1", u"S1", u"O1", u"A", u"C"}, {u"N0", u"N1"});
                    p.more_tags = timer_tag(u"T1"_s, 300) + counter_tag(u"C1"_s, 2);
                    QString clears = u"OTU(S1)"_s;
                    if (tail.startsWith(u"CTU"))
                        clears += u"OTU(C1.CU)"_s;
                    p.ladders = {{u"Lad"_s, {u"[XIO(G1)"_s + clears + u",OTE(G1)];"_s, rung}}};
                    const Outcome o = run_program(p, w);
                    EXPECT_TRUE(o.run.load_errors.isEmpty()) << o.run.load_errors.toStdString() << context(o);
                    EXPECT_TRUE(o.run.refused.isEmpty()) << o.run.refused.toStdString();
                    EXPECT_EQ(o.unexcused.join(u' ').toStdString(), "") << context(o);
                    silent += o.warnings.isEmpty() ? 1 : 0;
                    // Each one-shot with a tail of outputs, conditions and
                    // branches comes in as the controller runs it: only a
                    // MOV, which the ladder records have no output for, is
                    // warned of.
                    if (!tail.contains(u"MOV"_s)) {
                        EXPECT_TRUE(o.warnings.isEmpty()) << o.warnings.join(u'\n').toStdString();
                    }
                }
    EXPECT_EQ(silent, int(heads.size() * shots.size() * 2) * 9);
}

TEST(RllImportRewrites, CompareNumbersInEveryFormAreTheirValues)
{
    // The numbers a compare may be written with in the file, on either
    // side, against N taking values around them (and R, a REAL).
    struct Case {
        QString rung;
        std::vector<double> n;  // N before each scan
    };
    const std::vector<double> around16{15, 16, 17, 0, -1, 16};
    const std::vector<Case> cases = {
        {u"EQU(N,16#10)OTE(L);"_s, around16},         {u"EQU(N,16#1_0)OTE(L);"_s, around16},
        {u"EQU(N,8#20)OTE(L);"_s, around16},          {u"EQU(N,2#1_0000)OTE(L);"_s, around16},
        {u"GRT(16#10,N)OTE(L);"_s, around16},          {u"LES(N,16#10)OTE(L);"_s, around16},
        {u"EQU(N,16#FFFF_FFFF)OTE(L);"_s, around16},  {u"EQU(N,16#8000_0000)OTE(L);"_s, {-2147483648.0, 0, 1}},
        {u"EQU(N,-16#10)OTE(L);"_s, {-16, 16, 0}},   {u"EQU(N,1_000)OTE(L);"_s, {1000, 100, 1000}},
        {u"EQU(N,+3)OTE(L);"_s, {3, -3, 0}},          {u"EQU(N,1.5e1)OTE(L);"_s, {15, 16, 0}},
        {u"EQU(N,1.0E+01)OTE(L);"_s, {10, 1, 0}},     {u"GEQ(N,1.5E-1)OTE(L);"_s, {0, 1, -1}},
        {u"GRT(N,.5)OTE(L);"_s, {0, 1, -1}},           {u"EQU(N,5.)OTE(L);"_s, {5, 4, 5}},
        {u"EQU(8#17,N)OTE(L);"_s, {15, 17, 0}},       {u"GRT(R,2#11)OTE(L);"_s, {}},
        {u"LES(R,2.5e0)OTE(L);"_s, {}},               {u"NEQ(N,16#ff)OTE(L);"_s, {255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rung.toStdString());
        Program p;
        p.tags = tags_of({u"L"}, {u"N"}, {u"R"});
        p.ladders = {{u"Lad"_s, {c.rung}}};
        Writes w;
        for (const double n : c.n)
            w.push_back({{u"N"_s, n}});
        if (c.n.empty())
            for (const double r : {2.5, 3.5, 1.0, 4.0})
                w.push_back({{u"R"_s, r}});
        const Outcome o = run_program(p, w, int(w.size()));
        EXPECT_TRUE(o.run.load_errors.isEmpty()) << o.run.load_errors.toStdString();
        EXPECT_TRUE(o.run.refused.isEmpty()) << o.run.refused.toStdString();
        EXPECT_TRUE(o.warnings.isEmpty()) << o.warnings.join(u'\n').toStdString();
        EXPECT_EQ(o.run.differing().join(u' ').toStdString(), "") << context(o);
        EXPECT_NE(o.run.file.at(u"L"_s).indexOf(u'1'), -1) << context(o);  // the compare holds at times
    }
}

TEST(RllImportRewrites, NumbersInTheControllersFormsReadAsTheirValues)
{
    using hmi::logic::studio5000::plain_number;
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"16#10", u"16"},       {u"16#ff", u"255"},         {u"16#FFFF_FFFF", u"-1"}, {u"16#7FFF_FFFF", u"2147483647"},
        {u"8#17", u"15"},        {u"2#101", u"5"},           {u"-2#101", u"-5"},       {u"1_000", u"1000"},
        {u"+3", u"3"},           {u"-0", u"0"},              {u"1.5e1", u"15.0"},      {u"1.0E+01", u"10.0"},
        {u".5", u"0.5"},         {u"5.", u"5.0"},            {u"-2.5E-1", u"-0.25"},   {u"1_000.25", u"1000.25"},
        {u"16#", nullptr},       {u"16#G", nullptr},         {u"3#12", nullptr},       {u"_1", nullptr},
        {u"1_", nullptr},        {u"1e", nullptr},           {u".", nullptr},          {u"N1", nullptr},
        {u"1.5e1x", nullptr},    {u"", nullptr},
    };
    for (const auto& [text, want] : cases) {
        const std::optional<QString> got = plain_number(QString::fromUtf16(text));
        EXPECT_EQ(got.value_or(u"none"_s).toStdString(), want ? QString::fromUtf16(want).toStdString() : "none")
            << QString::fromUtf16(text).toStdString();
    }
    bool beyond = false;
    EXPECT_EQ(plain_number(u"16#1_0000_0000", &beyond).value_or(QString()).toStdString(), "4294967296");
    EXPECT_TRUE(beyond);
}

TEST(RllImportRewrites, ARungTheImportCannotConvertNeverStopsItsRoutineLoading)
{
    // Beside each rung, the plain "XIC(I0)OTE(B1);" in the same ladder (or
    // in both), which must run as in the file: every routine loads.
    struct Case {
        const char* what;
        QStringList lad, lad2;
    };
    const QString neighbour = u"XIC(I0)OTE(B1);"_s;
    const std::vector<Case> cases = {
        {"a timer's operands written '?'", {u"XIC(I0)TON(T1,?,?)XIC(T1.DN)OTE(B2);"_s, neighbour}, {}},
        {"an ending timer with '?'", {u"XIC(I0)TON(T1,?,?);"_s, u"XIC(T1.DN)OTE(B2);"_s, neighbour}, {}},
        {"a coil on a DINT's bit mid-rung", {u"XIC(I0)OTE(Word.1)XIC(I1)OTE(B2);"_s, neighbour}, {}},
        {"a coil on an element's bit mid-rung", {u"XIC(I0)OTE(Arr[1].2)XIC(I1)OTE(B2);"_s, neighbour}, {}},
        {"a MOV mid-rung", {u"XIC(I0)MOV(5,N)XIC(I1)OTE(B2);"_s, neighbour}, {}},
        {"a reset of another ladder's timer",
         {u"XIC(I1)RES(T0);"_s, neighbour},
         {u"XIC(I0)TON(T0,?,?);"_s, u"XIC(T0.DN)OTE(B3);"_s}},
        {"a reset of a timer a later ladder runs, mid-rung",
         {u"XIC(I1)RES(T0)OTE(B2);"_s, neighbour},
         {u"XIC(I0)TON(T0,500,0);"_s, u"XIC(T0.DN)OTE(B3);"_s}},
        {"a reset of an earlier ladder's timer",
         {u"XIC(I0)TON(T0,?,?);"_s, u"XIC(T0.DN)OTE(B3);"_s},
         {u"XIC(I1)RES(T0);"_s, neighbour}},
        {"a timer no ladder runs", {u"[XIC(I0),XIC(T1.DN)]OTE(B2);"_s, neighbour}, {}},
        {"a counter no ladder runs", {u"XIC(C1.DN)OTE(B2);"_s, u"GRT(C1.ACC,0)OTE(B3);"_s, neighbour}, {}},
        {"a timer no ladder runs, read negated", {u"XIO(T1.DN)OTE(B2);"_s, neighbour}, {}},
    };
    Writes w = inputs({0, 1, 1, 1, 1, 1, 1, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        p.tags = tags_of({u"I0", u"I1", u"B1", u"B2", u"B3"}, {u"Word", u"N"});
        p.more_tags = timer_tag(u"T1"_s, 300) + timer_tag(u"T0"_s, 500) + counter_tag(u"C1"_s, 2)
            + u"<Tag Name=\"Arr\" TagType=\"Base\" DataType=\"DINT\" Dimensions=\"4\"/>\n"_s;
        p.ladders = {{u"Lad"_s, c.lad}};
        if (!c.lad2.isEmpty())
            p.ladders.emplace_back(u"Lad2"_s, c.lad2);
        const Outcome o = run_program(p, w);
        EXPECT_TRUE(o.run.load_errors.isEmpty()) << o.run.load_errors.toStdString() << "\n" << context(o);
        EXPECT_TRUE(o.run.scan_faults.isEmpty()) << context(o);
        EXPECT_TRUE(o.run.refused.isEmpty()) << o.run.refused.toStdString();
        ASSERT_TRUE(o.run.soft.count(u"B1"_s)) << context(o);
        EXPECT_EQ(o.run.soft.at(u"B1"_s), o.run.file.at(u"B1"_s)) << context(o);
        EXPECT_EQ(o.unexcused.join(u' ').toStdString(), "") << context(o);
    }
}

TEST(RllImportRewrites, ACoilOnABlocksStatusBitIsWhatItsReadsRead)
{
    // The controller's coil writes the block's own bit, which the rungs
    // after it read (until the block runs again): the import reads and
    // writes the one bit, or warns naming the coil's rung.
    struct Case {
        const char* what;
        QStringList rungs;
        bool same;  // a block no rung runs: its bits are tags, read and written alike
    };
    const std::vector<Case> cases = {
        {"a coil on a timer's done bit", {u"XIC(I0)OTE(T0.DN);"_s, u"XIC(T0.DN)OTE(L);"_s}, true},
        {"a latch on a counter's done bit",
         {u"XIC(I0)OTL(C1.DN);"_s, u"XIC(C1.DN)OTE(L);"_s, u"XIC(I1)OTU(C1.DN);"_s}, true},
        {"a coil on the done bit of a timer the ladder runs",
         {u"XIC(I1)TON(T0,500,0);"_s, u"XIC(I0)OTE(T0.DN);"_s, u"XIC(T0.DN)OTE(L);"_s}, false},
        {"a coil on the done bit of a counter the ladder runs",
         {u"XIC(I1)CTU(C1,2,0);"_s, u"XIC(I0)OTL(C1.DN);"_s, u"XIC(C1.DN)OTE(L);"_s}, false},
        {"a coil on a timer's timing bit", {u"XIC(I0)OTE(T0.TT);"_s, u"XIC(T0.TT)OTE(L);"_s}, true},
    };
    Writes w = inputs({0, 1, 1, 0, 0, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 1, 0, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        p.tags = tags_of({u"I0", u"I1", u"L"});
        p.more_tags = timer_tag(u"T0"_s, 500) + counter_tag(u"C1"_s, 2);
        p.ladders = {{u"Lad"_s, c.rungs}};
        const Outcome o = run_program(p, w);
        EXPECT_TRUE(o.run.load_errors.isEmpty()) << o.run.load_errors.toStdString() << "\n" << context(o);
        EXPECT_TRUE(o.run.scan_faults.isEmpty()) << context(o);
        EXPECT_TRUE(o.run.refused.isEmpty()) << o.run.refused.toStdString();
        EXPECT_EQ(o.unexcused.join(u' ').toStdString(), "") << context(o);
        if (c.same) {
            EXPECT_EQ(o.run.differing().join(u' ').toStdString(), "") << context(o);
        }
        // The coil's rung is named, with the bit.
        const QString coil_rung = c.rungs[c.same ? 0 : 1];
        EXPECT_FALSE(o.warnings.filter(QStringLiteral("Lad: Rung %1: ").arg(c.same ? 1 : 2))
                         .filter(coil_rung.mid(coil_rung.indexOf(u"OT") + 4).section(u')', 0, 0))
                         .isEmpty())
            << context(o);
    }
}

namespace {

// Random programs of one or two ladders around what the import rewrites:
// one-shots (OSR, OSF, ONS) inside rungs with every kind of tail, compare
// numbers in every form the controller writes, timers with their operands
// written "?", a reset of a timer another ladder runs, reads of blocks no
// rung runs, coils on a block's status bit, and instructions the import
// has no record for in the middle of a rung; a guard rung that clears the
// one-shots' storage bits, or none.
class RewriteGen {
public:
    explicit RewriteGen(unsigned seed) : rng_(seed) {}

    Program make(Writes& writes)
    {
        Program p;
        p.tags = tags_of({u"I0", u"I1", u"I2", u"I3", u"B0", u"B1", u"B2", u"B3", u"G1", u"S1", u"S2", u"O1", u"O2"},
                         {u"N0", u"N1"});
        p.more_tags = timer_tag(u"T1"_s, 200) + timer_tag(u"T2"_s, 300) + timer_tag(u"T3"_s, 100)
            + counter_tag(u"C1"_s, 2) + counter_tag(u"C3"_s, 1);
        const int ladders = 1 + pick(2);
        QStringList storage;
        for (int l = 0; l < ladders; ++l) {
            QStringList rungs;
            for (int r = 2 + pick(4); r > 0; --r)
                rungs.append(rung(l, storage));
            p.ladders.emplace_back(u"Lad"_s + QString::number(l), rungs);
        }
        // The blocks run, each by one rung of one ladder.
        p.ladders[std::size_t(pick(ladders))].second.append(u"XIC(I2)TON(T1,?,?);"_s);
        p.ladders[std::size_t(pick(ladders))].second.append(u"XIC(I3)TON(T2,300,0)"_s
                                                            + (pick(2) ? u"OTE(B3)"_s : QString()) + u';');
        p.ladders[std::size_t(pick(ladders))].second.append(u"XIC(I1)CTU(C1,?,?);"_s);
        // The guard clears every one-shot's storage bit and the counter's
        // CU, as the export writes it, in the first ladder (or no guard).
        if (pick(4)) {
            storage.removeDuplicates();
            storage.append(u"C1.CU"_s);
            p.ladders[0].second.prepend(u"[XIO(G1)OTU("_s + storage.join(u")OTU("_s) + u"),OTE(G1)];"_s);
        }
        for (int k = 0; k < 10; ++k) {
            std::vector<std::pair<QString, double>> w;
            for (const char16_t* t : {u"I0", u"I1", u"I2", u"I3"})
                if (k == 0 || pick(2) == 0)
                    w.emplace_back(QString::fromUtf16(t), double(pick(2)));
            if (pick(3) == 0)
                w.emplace_back(u"N"_s + QString::number(pick(2)), double(pick(7) - 1));
            writes.push_back(w);
        }
        return p;
    }

private:
    std::mt19937 rng_;
    int pick(int n) { return int(rng_() % unsigned(n)); }

    QString bit() { return (pick(2) ? u"I"_s : u"B"_s) + QString::number(pick(4)); }
    // A number as the controller may write it: `v` in one of its forms.
    QString number(int v)
    {
        const auto bin = [](int x) { return QString::number(x, 2); };
        switch (v < 0 ? 9 : pick(10)) {
        case 0: return QString::number(v);
        case 1: return u"16#"_s + QString::number(v, 16).toUpper();
        case 2: return u"8#"_s + QString::number(v, 8);
        case 3: {
            QString b = bin(v);
            if (b.size() >= 2)
                b.insert(1, u'_');
            return u"2#"_s + b;
        }
        case 4: return u"+"_s + QString::number(v);
        case 5: return QString::number(v) + u'.';
        case 6: return QString::number(v) + u".0E+00"_s;
        case 7: return QString::number(v * 10) + u".0e-1"_s;
        case 8: return pick(2) ? u"."_s + QString::number(v) : QString::number(v) + u"_0.0e-1"_s;
        default: return v < 0 ? u"16#FFFF_FFFF"_s : u"2#0"_s + bin(v);
        }
    }
    QString compare()
    {
        static const char16_t* ops[] = {u"EQU", u"NEQ", u"LES", u"LEQ", u"GRT", u"GEQ"};
        const QString n = u"N"_s + QString::number(pick(2));
        const QString lit = pick(8) ? number(pick(5)) : number(-1);
        return QString::fromUtf16(ops[pick(6)]) + u'(' + (pick(2) ? n + u',' + lit : lit + u',' + n) + u')';
    }
    QString contact()
    {
        const int kind = pick(8);
        if (kind < 4)
            return (kind % 2 ? u"XIO("_s : u"XIC("_s) + bit() + u')';
        if (kind < 6)
            return compare();
        if (kind == 6)  // a block's status bit, run or not
            return u"XIC("_s + (pick(3) ? u"T1.DN"_s : pick(2) ? u"T3.DN"_s : u"C3.DN"_s) + u')';
        return u"XIC(O"_s + QString::number(1 + pick(2)) + u')';
    }
    QString head()
    {
        const int shape = pick(4);
        if (shape == 0)
            return contact();
        if (shape == 1)
            return contact() + contact();
        if (shape == 2)
            return u'[' + contact() + u',' + contact() + u']';
        return contact() + u'[' + contact() + u',' + contact() + u']';
    }
    QString coil() { return (pick(3) ? u"OTE(B"_s : pick(2) ? u"OTL(B"_s : u"OTU(B"_s) + QString::number(pick(3)) + u')'; }
    // What may follow a one-shot or end a rung.
    QString tail()
    {
        switch (pick(10)) {
        case 0: return coil();
        case 1: return u'[' + coil() + u',' + contact() + coil() + u']';
        case 2: return u"MOV("_s + number(pick(5)) + u",N1)"_s;
        case 3: return contact() + coil();
        case 4: return coil() + coil();
        case 5: return u'[' + contact() + coil() + u",MOV(3,N1)]"_s;
        case 6: return u"OTE(B2)"_s + contact() + coil();  // a coil mid-rung
        case 7: return u"RES(T"_s + QString::number(1 + pick(2)) + u')';
        case 8: return (pick(2) ? u"OTE(T3.DN)"_s : u"OTL(T1.DN)"_s);  // a coil on a status bit
        default: return u"TON(T3,?,?)"_s + contact() + coil();
        }
    }
    QString rung(int ladder, QStringList& storage)
    {
        if (pick(3) == 0)
            return head() + tail() + u';';
        // A one-shot inside the rung on its own storage bit.
        const int k = 1 + ladder;
        const QString s = u"S"_s + QString::number(k);
        const QString o = u"O"_s + QString::number(k);
        storage.append(s);
        const int kind = pick(3);
        const QString shot = kind == 0 ? u"OSR("_s + s + u',' + o + u')'
                           : kind == 1 ? u"OSF("_s + s + u',' + o + u')'
                                       : u"ONS("_s + s + u')';
        return head() + shot + tail() + u';';
    }
};

}  // namespace

TEST(RllImportRewrites, RandomRewrittenRungsRunAsTheFileOrAreWarnedByWhatTheyName)
{
    int compared = 0;
    int silent = 0;
    const auto [first_seed, last_seed] = rll_compare::seed_range(1, 300);
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
        RewriteGen gen(seed);
        Writes writes;
        const Program p = gen.make(writes);
        const Outcome o = run_program(p, writes);
        if (!o.run.load_errors.isEmpty() || !o.run.scan_faults.isEmpty() || !o.run.refused.isEmpty()
            || !o.unexcused.isEmpty()) {
            ADD_FAILURE() << "seed " << seed << ": " << o.unexcused.join(u' ').toStdString()
                          << " differ unwarned\nload: " << o.run.load_errors.toStdString()
                          << "\nrefused: " << o.run.refused.toStdString() << "\n" << context(o);
            return;
        }
        silent += o.warnings.isEmpty() ? 1 : 0;
        ++compared;
    }
    EXPECT_EQ(compared, int(last_seed - first_seed + 1));
    EXPECT_GT(silent, 0);
}

TEST(RllImportRewrites, ARungThatDoesNotParseLeavesItsRoutineLoading)
{
    // The controller refuses these rungs; the import keeps their text for
    // whoever rebuilds them, and the rungs beside them still run.
    for (const QString& bad : {u"XIC(I0)OTE(B2"_s, u"XIC(I0))OTE(B2);"_s, u"XIC(I0)[OTE(B2);"_s,
                               u"XIC(I0)OTE(B2);XIC(I1) 'quoted' (* note *)"_s}) {
        SCOPED_TRACE(bad.toStdString());
        Program p;
        p.tags = tags_of({u"I0", u"I1", u"B1", u"B2"});
        p.ladders = {{u"Lad"_s, {bad, u"XIC(I0)OTE(B1);"_s}}};
        const Outcome o = run_program(p, inputs({0, 1, 1, 0}), 4);
        EXPECT_TRUE(o.run.load_errors.isEmpty()) << o.run.load_errors.toStdString() << "\n" << context(o);
        EXPECT_TRUE(o.run.scan_faults.isEmpty()) << context(o);
        EXPECT_EQ(o.run.soft.at(u"B1"_s).toStdString(), "0 1 1 0") << context(o);
        EXPECT_FALSE(o.warnings.filter(u"Lad: Rung 1: could not parse"_s).isEmpty()) << context(o);
    }
}
