#include "logic/export/studio5000/l5x_import.h"

#include "core/json.h"
#include "support/allocation_count.h"
#include "support/heap_peak.h"
#include "text_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
Value js(const char* s) { return json_parse(QString::fromUtf8(s)); }
QString fixture(const char* name) { return q(TORNELO_TEST_DATA_DIR "/l5x_rll/") + q(name); }

class L5xFiles : public ::testing::Test {
protected:
    QString write(const char* name, const QByteArray& body)
    {
        const QString path = dir_.filePath(q(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        return path;
    }
    QString error_of(const QString& path, const QString& routine = QString())
    {
        try {
            if (routine.isNull())
                list_rll_routines(path);
            else
                import_rll_routine(path, routine);
        } catch (const L5XImportError& e) {
            return q(e.what());
        }
        return q("<no error>");
    }
    QTemporaryDir dir_;
};

TEST_F(L5xFiles, ListsProgramRoutinesFirstAndBareNamesOtherwise)
{
    EXPECT_EQ(list_rll_routines(fixture("project.L5X")),
              (QStringList{q("ProgA/R1"), q("ProgA/R2"), q("ProgB/Main")}));
    // A routine-context export's Routine has no Type: it is no RLL routine.
    EXPECT_EQ(list_rll_routines(fixture("rung_context.L5X")), QStringList());

    const QString bare = write("bare.xml", R"J(<Routine Name="Pump" Type="RLL">
<RLLContent>
<Rung Number="0" Type="N"><Text><![CDATA[XIC(A)OTE(B);]]></Text></Rung>
</RLLContent>
</Routine>)J");
    EXPECT_EQ(list_rll_routines(bare), QStringList{q("Pump")});
    // A bare name may hold a slash of its own.
    const QString slashed = write("slashed.xml", R"J(<Root><Routine Name="L/gic" Type="RLL"/></Root>)J");
    EXPECT_EQ(list_rll_routines(slashed), QStringList{q("L/gic")});
    EXPECT_EQ(import_rll_routine(slashed, q("L/gic")).routine.as_dict().get(u"name"), Value("gic"));
    const RllImport pump = import_rll_routine(bare, q("Pump"));
    EXPECT_EQ(pump.routine.as_dict().keys(), (QStringList{q("ladder_id"), q("name"), q("rungs")}));
    EXPECT_TRUE(pump.routine.as_dict().get(u"ladder_id").is_null());
    EXPECT_EQ(pump.routine.as_dict().get(u"name"), Value("Pump"));
    EXPECT_TRUE(pump.tags.empty());
    EXPECT_TRUE(pump.warnings.isEmpty());

    const QString loose = write("loose.xml", R"J(<Root>
<Program Name="P"><Routines><Routine Name="S" Type="ST"/></Routines></Program>
<AddOnInstructionDefinitions><AddOnInstructionDefinition Name="A"><Routines>
<Routine Name="Logic" Type="RLL"><RLLContent><Rung><Text>OTE(First)</Text></Rung></RLLContent></Routine>
</Routines></AddOnInstructionDefinition></AddOnInstructionDefinitions>
<Routine Name="Logic" Type="RLL"><RLLContent><Rung><Text>OTE(Second)</Text></Rung></RLLContent></Routine>
<Routine Name="Lower" Type="rll"/><Routine Name="NoType"/>
</Root>)J");
    EXPECT_EQ(list_rll_routines(loose), (QStringList{q("Logic"), q("Logic")}));
    const Value first = import_rll_routine(loose, q("Logic")).routine;
    EXPECT_EQ(first.as_dict().get(u"rungs").as_list()[0].as_dict().get(u"outputs"),
              js(R"J([{"type":"coil","op":"OTE","tag":"First"}])J"));

    const QString odd = write("odd.xml", R"J(<Root>
<Program><Routines><Routine Name="R" Type="RLL"/></Routines></Program>
<Program Name="A"><Routines><Routine Name="B/C" Type="RLL"/></Routines></Program>
<Program Name="D/E"><Routines><Routine Name="F" Type="RLL"/></Routines></Program>
<Routine Name="Outside" Type="RLL"/>
</Root>)J");
    EXPECT_EQ(list_rll_routines(odd), (QStringList{q("/R"), q("A/B/C"), q("D/E/F")}));
    for (const QString& name : list_rll_routines(odd))
        EXPECT_NO_THROW(import_rll_routine(odd, name)) << name.toStdString();
    EXPECT_EQ(import_rll_routine(odd, q("A/B/C")).routine.as_dict().get(u"name"), Value("C"));
    EXPECT_EQ(import_rll_routine(odd, q("D/E/F")).routine.as_dict().get(u"name"), Value("F"));
    // A bare name finds a routine inside a program, a program path never
    // one outside every program.
    EXPECT_EQ(import_rll_routine(odd, q("R")).routine.as_dict().get(u"name"), Value("R"));
    EXPECT_EQ(error_of(odd, q("X/Outside")), q("RLL routine \"X/Outside\" not found in \"") + odd + q("\"."));
    EXPECT_EQ(error_of(fixture("project.L5X"), q("ProgA/S1")),
              q("RLL routine \"ProgA/S1\" not found in \"") + fixture("project.L5X") + q("\"."));

    const QString other = write("other.xml", "<html><body>not a project</body></html>");
    EXPECT_EQ(list_rll_routines(other), QStringList());
    EXPECT_EQ(error_of(other, q("Main")), q("RLL routine \"Main\" not found in \"") + other + q("\"."));
}

TEST_F(L5xFiles, ImportsRungsPresetsAndTags)
{
    const RllImport got = import_rll_routine(fixture("project.L5X"), q("ProgA/R1"));
    const Value want_rungs = js(R"J([
      {"comment":"Fill tank then start pump",
       "condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"Start","instance":""},
                                             {"type":"raw","text":"NOT T1.Q"}]},
       "outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":1000}]},
      {"comment":"",
       "condition":{"type":"series","items":[{"type":"fb_bit","instance":"T1","field":"Q"}]},
       "outputs":[{"type":"counter","fb_type":"CTU","instance":"C1","preset":12,"reset_condition":null,"acc_tag":""},
                  {"type":"timer","fb_type":"TON","instance":"T2","preset_ms":2500},
                  {"type":"timer","fb_type":"TON","instance":"T3","preset_ms":0},
                  {"type":"timer","fb_type":"TON","instance":"Big","preset_ms":40}]},
      {"comment":"","condition":{"type":"series","items":[]},"outputs":[]},
      {"comment":"","condition":{"type":"series","items":[]},"outputs":[]}])J");
    EXPECT_EQ(got.routine.as_dict().get(u"rungs"), want_rungs) << got.routine;
    EXPECT_EQ(got.routine.as_dict().get(u"name"), Value("R1"));
    // The file's own counter: the prescan stops a count already true on the
    // first scan, which the soft PLC counts.
    EXPECT_EQ(got.warnings.mid(0, 3),
              (QStringList{
                  q("Rung 2: CTU(C1): the controller's prescan sets its CU bit, so it does not count a rung already "
                    "true on the first scan, which no rung of this routine clears; imported as the soft PLC's "
                    "counter, which counts it there -- check the rung."),
                  q("Rung 3: no recognizable output instruction found at the end of this rung -- imported with an "
                    "empty outputs list; add the intended coil/timer/counter output by hand."),
                  q("Rung 4: no recognizable output instruction found at the end of this rung -- imported with an "
                    "empty outputs list; add the intended coil/timer/counter output by hand."),
              }));
    // C1 and Start are the controller's and a program's: the routine reads
    // its program's C1 (whose preset it takes) and the controller's Start.
    ASSERT_EQ(got.warnings.size(), 5) << got.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(got.warnings[3].startsWith(q("Tag 'C1' is declared in more than one scope: the controller's (COUNTER), "
                                             "program ProgA's (COUNTER) -- ")))
        << got.warnings[3].toStdString();
    EXPECT_TRUE(got.warnings[3].contains(q("imported as program ProgA's (COUNTER), the one this routine reads")));
    EXPECT_TRUE(got.warnings[4].startsWith(q("Tag 'Start' is declared in more than one scope: the controller's (BOOL), "
                                             "program ProgB's (BOOL) -- ")))
        << got.warnings[4].toStdString();
    EXPECT_TRUE(got.warnings[4].contains(q("imported as the controller's (BOOL), the one this routine reads")));
    QStringList names;
    for (const Value& tag : got.tags) {
        const Dict d = tag.as_dict();
        EXPECT_EQ(d.keys(), (QStringList{q("name"), q("data_type"), q("description"), q("plc_address")}));
        EXPECT_EQ(d.get(u"plc_address"), d.get(u"name"));
        EXPECT_EQ(d.get(u"description"), Value(""));
        names.append(d.get(u"name").as_string());
    }
    EXPECT_TRUE(names.contains(q("T1")) && names.contains(q("Cell.Ready")) && names.contains(q("Start")))
        << names.join(u' ').toStdString();

    // No trailing output with an operand: no instance, no tag data read.
    const RllImport main = import_rll_routine(fixture("project.L5X"), q("ProgB/Main"));
    EXPECT_EQ(main.routine.as_dict().get(u"rungs"), js("[]"));
    EXPECT_EQ(main.warnings.size(), 2) << main.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(main.warnings.value(1).contains(q("imported as program ProgB's (BOOL), the one this routine reads")));
}

TEST_F(L5xFiles, ReadAndParseFailuresCarryTheirPrefix)
{
    const QString missing = dir_.filePath(q("missing.L5X"));
    EXPECT_TRUE(error_of(missing).startsWith(q("Could not read file: "))) << error_of(missing).toStdString();
    EXPECT_TRUE(error_of(missing, q("R")).startsWith(q("Could not read file: ")));
    EXPECT_TRUE(error_of(dir_.path()).startsWith(q("Could not read file: "))) << error_of(dir_.path()).toStdString();

    const std::vector<std::pair<const char*, QByteArray>> hostile = {
        {"broken", "<Routine Name=\"R\" Type=\"RLL\"><RLLContent></Routine>"},
        {"empty", ""},
        {"doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                    "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text>&g;&g;&g;&g;&g;</Text></Rung>"
                    "</RLLContent></Routine>"},
        {"external", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><Routine Name=\"R\" Type=\"RLL\"/>"},
        {"undeclared", "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text>&x;</Text></Rung></RLLContent></Routine>"},
    };
    for (const auto& [name, body] : hostile) {
        const QString path = write(name, body);
        EXPECT_TRUE(error_of(path).startsWith(q("Invalid L5X file: "))) << name << ": " << error_of(path).toStdString();
        EXPECT_TRUE(error_of(path, q("R")).startsWith(q("Invalid L5X file: "))) << name;
    }
}

// Deep brackets in one rung and deep element nesting cost one placeholder
// and nothing else.
TEST_F(L5xFiles, DeepNestingImportsAsPlaceholders)
{
    const QByteArray brackets = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray elements = QByteArray("<x>").repeated(50000) + QByteArray("</x>").repeated(50000);
    const QString path = write("deep.xml", "<Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text>" + brackets +
                                               "OTE(A)</Text></Rung><Rung><Text>OTE(B)</Text>" + elements +
                                               "</Rung></RLLContent></Routine>");
    const RllImport got = import_rll_routine(path, q("R"));
    const List rungs = got.routine.as_dict().get(u"rungs").as_list();
    ASSERT_EQ(rungs.size(), 2);
    EXPECT_EQ(rungs[0].as_dict().get(u"outputs").as_list()[0].as_dict().get(u"type"), Value("raw_st"));
    EXPECT_EQ(rungs[1].as_dict().get(u"outputs"), js(R"J([{"type":"coil","op":"OTE","tag":"B"}])J"));
    ASSERT_EQ(got.warnings.size(), 1);
    EXPECT_TRUE(got.warnings[0].startsWith(q("Rung 1: could not parse this rung's logic (branches nested deeper")))
        << got.warnings[0].toStdString();
}

// The tag reader refuses a file whose structures expand beyond any
// controller's tag count; the routine still imports, and the tag list is
// the last warning.
TEST_F(L5xFiles, TagReaderFailureBecomesTheTagListWarning)
{
    QByteArray members_b;
    QByteArray members_c;
    QByteArray members_leaf;
    for (int i = 0; i < 101; ++i) {
        const QByteArray name = "m" + QByteArray::number(i);
        if (i < 100) {
            members_b += "<Member Name=\"" + name + "\" DataType=\"B\"/>";
            members_c += "<Member Name=\"" + name + "\" DataType=\"C\"/>";
        }
        members_leaf += "<Member Name=\"" + name + "\" DataType=\"DINT\"/>";
    }
    const QString path = write("explode.L5X",
                               "<RSLogix5000Content><Controller><DataTypes>"
                               "<DataType Name=\"A\" Class=\"User\"><Members>" + members_b + "</Members></DataType>"
                               "<DataType Name=\"B\" Class=\"User\"><Members>" + members_c + "</Members></DataType>"
                               "<DataType Name=\"C\" Class=\"User\"><Members>" + members_leaf + "</Members></DataType>"
                               "</DataTypes><Tags><Tag Name=\"X\" DataType=\"A\"/></Tags><Programs><Program Name=\"P\">"
                               "<Routines><Routine Name=\"R\" Type=\"RLL\"><RLLContent><Rung><Text>OTE(A)</Text></Rung>"
                               "<Rung><Text>XIC(</Text></Rung></RLLContent></Routine></Routines></Program></Programs>"
                               "</Controller></RSLogix5000Content>");
    const RllImport got = import_rll_routine(path, q("P/R"));
    EXPECT_EQ(got.routine.as_dict().get(u"rungs").as_list().size(), 2);
    EXPECT_TRUE(got.tags.empty());
    ASSERT_EQ(got.warnings.size(), 2);
    EXPECT_TRUE(got.warnings[0].startsWith(q("Rung 2: could not parse")));
    EXPECT_EQ(got.warnings[1], q("Could not read this file's tag list (Invalid L5X file: its structures expand to more "
                                 "than 1000000 tags) -- routine imported with no tags; add its referenced tags by "
                                 "hand."));
}

// The import takes the routine and the tag list from one read of the file,
// even when the file is replaced meanwhile: the first reader gets its
// document through a named pipe, and before that pipe ends the path holds
// another document, which a second read would bring.
TEST_F(L5xFiles, RungsAndTagsComeFromOneReadOfTheFile)
{
    const QString path = dir_.filePath(q("project.L5X"));
    const QByteArray fifo = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const auto document = [](const QByteArray& tag) {
        return "<RSLogix5000Content><Controller><Tags><Tag Name=\"" + tag +
               "\" DataType=\"BOOL\"/></Tags><Programs><Program Name=\"P\"><Routines><Routine Name=\"R\" "
               "Type=\"RLL\"><RLLContent><Rung><Text>XIC(" +
               tag + ")OTE(Out);</Text></Rung></RLLContent></Routine></Routines></Program></Programs></Controller>"
                     "</RSLogix5000Content>";
    };
    const QString replacement = write("replacement.L5X", document("Second"));
    std::thread writer([&] {
        // A reader that stops early costs a write error, not the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(fifo.constData(), O_WRONLY);  // waits for the first reader
        if (fd < 0)
            return;
        const QByteArray body = document("First");
        for (qsizetype at = 0; at < body.size();) {
            const ssize_t n = ::write(fd, body.constData() + at, std::size_t(body.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        QFile::rename(path, path + q(".pipe"));
        QFile::rename(replacement, path);
        ::close(fd);
    });
    RllImport got;
    try {
        got = import_rll_routine(path, q("P/R"));
    } catch (const L5XImportError& e) {
        ADD_FAILURE() << e.what();
    }
    // Should the import never have opened the pipe, this reader releases the
    // writer from its wait.
    const int release = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0)
        ::close(release);

    EXPECT_EQ(got.tags, js(R"J([{"name":"First","data_type":"BOOL","description":"","plc_address":"First"}])J"))
        << Value(got.tags);
    EXPECT_EQ(got.routine.is_dict() ? got.routine.as_dict().get(u"rungs") : Value(),
              js(R"J([{"comment":"",
                       "condition":{"type":"series","items":[{"type":"contact","op":"XIC","tag":"First","instance":""}]},
                       "outputs":[{"type":"coil","op":"OTE","tag":"Out"}]}])J"));
    EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
}

// A file of `n` rungs, each with a TIMER tag of its own.
QByteArray sized_file(int n)
{
    QByteArray tags, rungs;
    for (int i = 0; i < n; ++i) {
        const QByteArray k = QByteArray::number(i);
        tags += "<Tag Name=\"T" + k +
                "\" DataType=\"TIMER\"><Data Format=\"Decorated\"><Structure DataType=\"TIMER\">"
                "<DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"" +
                QByteArray::number(100 + i) + "\"/></Structure></Data></Tag>";
        rungs += "<Rung Number=\"" + k + "\" Type=\"N\"><Comment><![CDATA[Rung " + k +
                 "]]></Comment><Text><![CDATA[XIC(Start_" + k + ")[XIC(T" + k + ".DN),GEQ(Level_" + k +
                 ",100)]OTE(Motor_" + k + ")TON(T" + k + ",1500,0);]]></Text></Rung>";
    }
    return "<RSLogix5000Content><Controller><Tags>" + tags +
           "</Tags><Programs><Program Name=\"P\"><Routines><Routine Name=\"R\" Type=\"RLL\"><RLLContent>" + rungs +
           "</RLLContent></Routine></Routines></Program></Programs></Controller></RSLogix5000Content>";
}

// An import's work grows with the file alone: the allocations per rung are
// the same at 50 and at 2,000 rungs, and so are the heap blocks, which count
// the texts as well, and near enough the bytes they take (a text copied
// whole per rung would take ever more).
TEST_F(L5xFiles, ImportAllocatesTheSameForEveryRung)
{
    struct PerRung {
        double allocations, blocks, bytes;
    };
    const auto per_rung = [this](int n) {
        const QString path = write("sized.L5X", sized_file(n));
        const hmi::test::AllocationCount count;
        const RllImport got = import_rll_routine(path, q("P/R"));
        const long long allocations = count.count();
        const long long blocks = count.blocks(), bytes = count.bytes();
        EXPECT_EQ(got.routine.as_dict().get(u"rungs").as_list().size(), n);
        EXPECT_EQ(got.tags.size(), n);
        EXPECT_TRUE(got.warnings.isEmpty()) << got.warnings.join(u'\n').toStdString();
        return PerRung{double(allocations) / n, double(blocks) / n, double(bytes) / n};
    };
    const PerRung small = per_rung(50);
    const PerRung large = per_rung(2000);
    EXPECT_LE(large.allocations, small.allocations * 1.05) << small.allocations << " per rung at 50 rungs";
    EXPECT_LE(large.blocks, small.blocks * 1.05) << small.blocks << " heap blocks per rung at 50 rungs";
    EXPECT_LE(large.bytes, small.bytes * 1.5) << small.bytes << " bytes per rung at 50 rungs";
}

// The most heap an import holds at once is not much more than the records
// it returns: the file's bytes, its document and the parsed rungs are let go
// of as they are used up, not held beside the converted rungs to the end
// (which took as much again as the result). The files are large enough
// that what another thread of the process allocates meanwhile (some 100 KB
// at most) is lost beside the result: at 50 rungs it was not, and a loaded
// machine failed the bound now and then.
TEST_F(L5xFiles, ImportHoldsLittleBesideItsResult)
{
    for (const int n : {500, 2000}) {
        const QString path = write("sized.L5X", sized_file(n));
        const std::size_t start = hmi::test::heap_in_use();
        std::size_t peak = 0, held = 0;
        {
            const hmi::test::HeapPeak watch;
            const RllImport got = import_rll_routine(path, q("P/R"));
            held = hmi::test::heap_in_use() - start;
            peak = watch.above_start();
            EXPECT_EQ(got.routine.as_dict().get(u"rungs").as_list().size(), n);
        }
        EXPECT_LE(double(peak), 1.5 * double(held)) << n << " rungs: " << held << " bytes held by the result";
    }
}

}  // namespace
