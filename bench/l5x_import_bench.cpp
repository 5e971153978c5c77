// Importing an RLL routine from a large L5X file: 20,000 rungs and 50,000
// TIMER tags (about 50 MB, generated at run time into a temporary folder),
// beside a bare QXmlStreamReader token loop over the same file in the same
// run (the file read and every token, nothing kept). The import reads the
// file once and tokenises it twice: the tag reader on a second thread while
// the routine's document is parsed and its rungs converted.
//
// The baseline turns namespace processing off, as the readers under test do;
// the loop with Qt's default (namespaces processed) stays as a second row, the
// baseline of earlier runs.
//
// A second file of a tenth of the rungs and tags (about 5 MB) goes through
// the same steps in the same rounds: the growth table gives each step's
// ratio of the large file's figures to the small one's (about 10 for time
// when the work is linear in the file).
//
// A third step imports the same files with every tenth rung a one-shot rung
// of the controller's own ("XIC(Start_n)OSR(Store_n,Shot_n);", its output
// read by XIO in the next rung and no first-run rung ahead): each is read
// as the controller's one-shot, after the import has looked for every use
// of its bits.
//
// A last table times runs of consecutive one-shot rungs (5,000, 20,000 and
// 40,000 in a row, "XIC(In_n)OSR(S_n,O_n);"), each run followed by one
// rung: one that reads every output bit (each one-shot an edge contact of
// that rung) or one that reads none (each the controller's own one-shot).
// Its growth column is the ratio to the 5,000 rungs' time: 8 at 40,000
// when the work is linear in the run.
//
// A table of array tags: files of a structure of 200 BOOLs and tags of it
// of Dimensions="1024" (each element of each array a tag of the import's
// list), 4 tags (819,200 tags, within the list's bound of 1,000,000) and 20
// (4,096,000, an 18 KB file), each imported once: the tags the list comes
// to, or its refusal, with the time and the peak resident memory.
//
// A table of nested structures, first (alone with the argument "nested"):
// files of a few kilobytes whose types multiply out, each imported once in
// a child process held to 4 GB of address space, which reports the tags
// the list comes to or its refusal, the time, the CPU time and the peak
// resident memory: a type `Loop` of four members of its own type and a
// BOOL (member names of 2, 256 and 1,000 characters), eight types of four
// members of the type before them (65,536 leaves of names of 56 and 76
// characters a level), an array of 1,024 elements of a structure of 200
// BOOLs with names of 120 and 160 characters, and four such arrays with
// names of 29 characters, near both bounds of the tag list. Release, one
// run each; "before" is the code before the tag reader refused types that
// contain themselves and bounded the characters of the names, "after" this
// build (tags, ms, peak RSS MB; the same CPU time as wall time):
//                               before                      after
//   Loop, names of 2 (1.2 KB)   349,527    864   255        refused  2   7
//   Loop, names of 256 (2.4 KB) out of 4 GB after 7,361 ms  refused  2   7
//   Loop, names of 1,000 (6 KB) out of 4 GB after 1,637 ms  refused  2   7
//   L0..L7, names of 55          65,538    513   145         65,538  491 146
//     (29,425,668 characters)
//   L0..L7, names of 75          65,538    702   246        refused  2   7
//     (39,911,428 characters)
//   Wide[1024], names of 120    204,802    194   176        204,802  203 176
//     (25,992,404 characters)
//   Wide[1024], names of 160    204,802    202   176        refused  7   8
//     (34,184,404 characters)
//   4 Wide[1024], names of 29   819,202    536   382        819,202  572 382
//     (30,241,604 characters)
//
// Rounds interleave the steps and the sizes; rows report medians with the
// fastest and slowest round, the ratio of the medians to the baseline's, and
// the peak resident memory of each (reset between them through
// /proc/self/clear_refs). The import's CPU time (all threads) is shown beside
// the wall-clock time.
#include "bench_timing.h"
#include "logic/export/studio5000/l5x_import.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace hmi;
using hmi::bench::Clock;
using hmi::bench::ms_since;

namespace {

constexpr int kRungs = 20000;
constexpr int kTags = 50000;
constexpr int kRounds = 5;
// The small file's share of the large one's rungs and tags.
constexpr int kScale = 10;

QByteArray make_rung(int i, bool own_one_shots)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray t = "T" + n;
    const QByteArray shot = own_one_shots && i % 10 == 1 ? "XIO(Shot_" + QByteArray::number(i - 1) + ")" : "";
    QByteArray text = shot + "XIC(Start_" + n + ")XIO(Stop_" + n + ")[XIC(" + t + ".DN),GEQ(Level_" + n +
                      ",100)XIC(Auto_Mode)]NEQ(Mode,2)XIC(Station_" + n + ".Ready)XIO(Fault_" + n + ")OSR(OS_" + n +
                      ")LES(Pressure_" + n + ",12.5)[XIC(Manual),XIC(Remote_" + n + ")XIO(Inhibit)]OTE(Motor_" + n +
                      ")[OTL(Latch_" + n + "),OTU(Reset_" + n + ")]TON(" + t + ",1500,0);";
    if (own_one_shots && i % 10 == 0)
        text = "XIC(Start_" + n + ")OSR(Store_" + n + ",Shot_" + n + ");";
    return "<Rung Number=\"" + n + "\" Type=\"N\">\n<Comment>\n<![CDATA[Rung " + n +
           ": start the station when ready\nand the pressure is below the limit; the timer holds the "
           "motor off until\nthe light curtain has been clear for its preset]]>\n</Comment>\n<Text>\n<![CDATA[" +
           text + "]]>\n</Text>\n</Rung>\n";
}

QByteArray make_tag(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "<Tag Name=\"T" + n +
           "\" TagType=\"Base\" DataType=\"TIMER\" Radix=\"NullType\" Constant=\"false\" "
           "ExternalAccess=\"Read/Write\">\n<Description>\n<![CDATA[Station timer " +
           n +
           ": holds the conveyor start after the light curtain clears; its preset is set in milliseconds from the "
           "recipe page of the operator panel and checked against the line's safety limits at every change]]>\n"
           "</Description>\n<Data Format=\"L5K\">\n<![CDATA[[0,1500,0]]]>\n</Data>\n"
           "<Data Format=\"Decorated\">\n<Structure DataType=\"TIMER\">\n"
           "<DataValueMember Name=\"PRE\" DataType=\"DINT\" Radix=\"Decimal\" Value=\"" +
           QByteArray::number(1000 + i % 5000) +
           "\"/>\n<DataValueMember Name=\"ACC\" DataType=\"DINT\" Radix=\"Decimal\" Value=\"0\"/>\n"
           "<DataValueMember Name=\"EN\" DataType=\"BOOL\" Value=\"0\"/>\n"
           "<DataValueMember Name=\"TT\" DataType=\"BOOL\" Value=\"0\"/>\n"
           "<DataValueMember Name=\"DN\" DataType=\"BOOL\" Value=\"0\"/>\n</Structure>\n</Data>\n</Tag>\n";
}

void write_file(const QString& path, int rungs, int tags, bool own_one_shots)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<RSLogix5000Content "
        "SchemaRevision=\"1.0\" TargetName=\"Big\" TargetType=\"Controller\">\n<Controller Use=\"Target\" "
        "Name=\"Big\">\n<Tags>\n");
    for (int i = 0; i < tags; ++i)
        f.write(make_tag(i));
    f.write(
        "</Tags>\n<Programs>\n<Program Name=\"MainProgram\">\n<Routines>\n<Routine Name=\"Main\" "
        "Type=\"RLL\">\n<RLLContent>\n");
    for (int i = 0; i < rungs; ++i)
        f.write(make_rung(i, own_one_shots));
    f.write(
        "</RLLContent>\n</Routine>\n</Routines>\n</Program>\n</Programs>\n</Controller>\n"
        "</RSLogix5000Content>\n");
}

// Every token of the file, nothing kept.
qsizetype token_loop(const QString& path, bool namespaces)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = f.readAll();
    QXmlStreamReader r(bytes);
    r.setNamespaceProcessing(namespaces);
    qsizetype tokens = 0;
    while (!r.atEnd()) {
        r.readNext();
        ++tokens;
    }
    return r.hasError() ? -1 : tokens;
}

// Returns freed memory to the system first, so that the peak of one step
// does not start from what the step before it left in the allocator.
void reset_peak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set since the last reset, in MB.
double peak_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

using Stats = bench::Spread;
constexpr auto stats = bench::spread;

// One file's steps and their figures, round after round.
struct Step {
    const char* label;
    std::function<void()> run;
    std::vector<double> ms, cpu, peak;
};

struct Size {
    int rungs, tags;
    QString path, one_shots_path;
    double mb = 0;
    std::vector<Step> steps;
};

void measure(Step& step)
{
    reset_peak();
    const double c0 = bench::cpu_ms();
    const auto t0 = Clock::now();
    step.run();
    step.ms.push_back(ms_since(t0));
    step.cpu.push_back(bench::cpu_ms() - c0);
    step.peak.push_back(peak_mb());
}

void print_size(const Size& size)
{
    std::printf("file: %.1f MB, %d rungs, %d tags; %d rounds, medians (fastest..slowest) in ms\n", size.mb,
                size.rungs, size.tags, kRounds);
    std::printf("%-22s %10s %22s %8s %10s %8s %12s\n", "", "median", "(fastest..slowest)", "x base", "CPU ms",
                "x base", "peak RSS MB");
    const double base_ms = bench::median(size.steps.front().ms), base_cpu = bench::median(size.steps.front().cpu);
    for (const Step& step : size.steps) {
        const Stats t = stats(step.ms);
        const double cpu = bench::median(step.cpu);
        std::printf("%-22s %10.0f (%8.0f..%8.0f) %8.2f %10.0f %8.2f %12.0f\n", step.label, t.median, t.lo, t.hi,
                    t.median / base_ms, cpu, cpu / base_cpu, bench::median(step.peak));
    }
}

// A routine of `n` consecutive one-shot rungs and the rung after them,
// which reads every output bit or none.
void write_one_shot_run(const QString& path, int n, bool read_all)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<RSLogix5000Content>\n<Controller "
            "Use=\"Target\" Name=\"Big\">\n<Tags>\n<Tag Name=\"All\" DataType=\"BOOL\"/>\n</Tags>\n<Programs>\n"
            "<Program Name=\"MainProgram\" MainRoutineName=\"Main\">\n<Routines>\n<Routine Name=\"Main\" "
            "Type=\"RLL\">\n<RLLContent>\n");
    for (int i = 0; i < n; ++i) {
        const QByteArray k = QByteArray::number(i);
        f.write("<Rung Number=\"" + k + "\" Type=\"N\"><Text><![CDATA[XIC(In_" + k + ")OSR(S_" + k + ",O_" + k +
                ");]]></Text></Rung>\n");
    }
    QByteArray reader;
    if (read_all)
        for (int i = 0; i < n; ++i)
            reader += "XIC(O_" + QByteArray::number(i) + ")";
    else
        reader = "XIC(In_0)";
    f.write("<Rung Number=\"" + QByteArray::number(n) + "\" Type=\"N\"><Text><![CDATA[" + reader +
            "OTE(All);]]></Text></Rung>\n</RLLContent>\n</Routine>\n</Routines>\n</Program>\n</Programs>\n"
            "</Controller>\n</RSLogix5000Content>\n");
}

// The import of runs of consecutive one-shot rungs, by the run's length.
bool time_one_shot_runs(const QTemporaryDir& dir)
{
    constexpr int kRunRounds = 3;
    const int lengths[] = {5000, 20000, 40000};
    bool complete = true;
    std::printf("consecutive one-shot rungs; %d rounds, medians (fastest..slowest) in ms\n", kRunRounds);
    std::printf("%-28s %8s %10s %22s %8s %12s\n", "", "rungs", "median", "(fastest..slowest)", "x 5,000",
                "peak RSS MB");
    for (const bool read_all : {true, false}) {
        double first = 0;
        for (const int n : lengths) {
            const QString path = dir.filePath(QStringLiteral("run_%1_%2.L5X").arg(n).arg(read_all));
            write_one_shot_run(path, n, read_all);
            Step step{read_all ? "read by the next rung" : "read by no rung",
                      [&complete, path, n, read_all] {
                          const logic::studio5000::RllImport got =
                              logic::studio5000::import_rll_routine(path, QStringLiteral("MainProgram/Main"));
                          // Edge contacts fold into the reader; the
                          // controller's own one-shots come back as two
                          // rungs each.
                          const qsizetype expected = read_all ? 1 : 2 * qsizetype(n) + 1;
                          complete = complete && got.routine.as_dict().get(u"rungs").as_list().size() == expected;
                      },
                      {},
                      {},
                      {}};
            for (int round = 0; round < kRunRounds; ++round)
                measure(step);
            const Stats t = stats(step.ms);
            if (first == 0)
                first = t.median;
            std::printf("%-28s %8d %10.0f (%8.0f..%8.0f) %8.2f %12.0f\n", step.label, n, t.median, t.lo, t.hi,
                        t.median / first, bench::median(step.peak));
        }
    }
    return complete;
}

// A file of `arrays` tags of 1,024 elements of a structure of 200 BOOLs.
void write_array_file(const QString& path, int arrays)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<RSLogix5000Content>\n<Controller "
            "Use=\"Target\" Name=\"Big\">\n<DataTypes>\n<DataType Name=\"Wide\" Family=\"NoFamily\" "
            "Class=\"User\">\n<Members>\n");
    for (int k = 0; k < 200; ++k)
        f.write("<Member Name=\"B" + QByteArray::number(k) + "\" DataType=\"BOOL\" Dimension=\"0\"/>\n");
    f.write("</Members>\n</DataType>\n</DataTypes>\n<Tags>\n<Tag Name=\"I0\" DataType=\"BOOL\"/>\n"
            "<Tag Name=\"B0\" DataType=\"BOOL\"/>\n");
    for (int k = 0; k < arrays; ++k)
        f.write("<Tag Name=\"W" + QByteArray::number(k) + "\" TagType=\"Base\" DataType=\"Wide\" "
                "Dimensions=\"1024\"/>\n");
    f.write("</Tags>\n<Programs>\n<Program Name=\"MainProgram\" MainRoutineName=\"Main\">\n<Routines>\n"
            "<Routine Name=\"Main\" Type=\"RLL\">\n<RLLContent>\n<Rung Number=\"0\" Type=\"N\"><Text><![CDATA["
            "XIC(I0)OTE(B0);]]></Text></Rung>\n</RLLContent>\n</Routine>\n</Routines>\n</Program>\n</Programs>\n"
            "</Controller>\n</RSLogix5000Content>\n");
}

// The import of the array files, once each.
void time_array_tags(const QTemporaryDir& dir)
{
    std::printf("array tags of 1,024 elements of a structure of 200 BOOLs, imported once\n");
    std::printf("%-10s %10s %12s %10s %12s  %s\n", "arrays", "file KB", "tags", "ms", "peak RSS MB", "tag list");
    for (const int arrays : {4, 20}) {
        const QString path = dir.filePath(QStringLiteral("arrays_%1.L5X").arg(arrays));
        write_array_file(path, arrays);
        qsizetype tags = 0;
        bool refused = false;
        Step step{"arrays",
                  [&] {
                      const logic::studio5000::RllImport got =
                          logic::studio5000::import_rll_routine(path, QStringLiteral("MainProgram/Main"));
                      tags = got.tags.size();
                      refused = !got.warnings.filter(QStringLiteral("Could not read this file's tag list")).isEmpty();
                  },
                  {},
                  {},
                  {}};
        measure(step);
        std::printf("%-10d %10.1f %12lld %10.0f %12.0f  %s\n", arrays, double(QFile(path).size()) / 1024.0,
                    static_cast<long long>(tags), step.ms.front(), step.peak.front(), refused ? "refused" : "read");
    }
}

// A file of the types `types` and the tags `tags`, and a routine that
// reads neither.
void write_nested_file(const QString& path, const QByteArray& types, const QByteArray& tags)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<RSLogix5000Content>\n<Controller "
            "Use=\"Target\" Name=\"Big\">\n<DataTypes>\n" + types + "</DataTypes>\n<Tags>\n"
            "<Tag Name=\"I0\" DataType=\"BOOL\"/>\n<Tag Name=\"B0\" DataType=\"BOOL\"/>\n" + tags +
            "</Tags>\n<Programs>\n<Program Name=\"MainProgram\" MainRoutineName=\"Main\">\n<Routines>\n"
            "<Routine Name=\"Main\" Type=\"RLL\">\n<RLLContent>\n<Rung Number=\"0\" Type=\"N\"><Text><![CDATA["
            "XIC(I0)OTE(B0);]]></Text></Rung>\n</RLLContent>\n</Routine>\n</Routines>\n</Program>\n</Programs>\n"
            "</Controller>\n</RSLogix5000Content>\n");
}

QByteArray member_name(int chars, int k)
{
    const QByteArray n = QByteArray::number(k);
    return QByteArray(std::max(0, chars - int(n.size())), 'm') + n;
}

QByteArray data_type(const QByteArray& name, const QByteArray& members)
{
    return "<DataType Name=\"" + name + "\" Family=\"NoFamily\" Class=\"User\">\n<Members>\n" + members +
           "</Members>\n</DataType>\n";
}

QByteArray member(const QByteArray& name, const QByteArray& type)
{
    return "<Member Name=\"" + name + "\" DataType=\"" + type + "\" Dimension=\"0\" Radix=\"NullType\" "
           "Hidden=\"false\" ExternalAccess=\"Read/Write\"/>\n";
}

// The type Loop: four members of its own type and a BOOL.
QByteArray loop_type(int name_chars)
{
    QByteArray members;
    for (int k = 0; k < 4; ++k)
        members += member(member_name(name_chars, k), "Loop");
    return data_type("Loop", members + member(member_name(name_chars, 4), "BOOL"));
}

// Types L0 .. L7, each of four members of the type before it (L0's BOOLs).
QByteArray nested_types(int name_chars)
{
    QByteArray out;
    for (int level = 0; level < 8; ++level) {
        QByteArray members;
        for (int k = 0; k < 4; ++k)
            members += member(member_name(name_chars, k), level ? "L" + QByteArray::number(level - 1) : "BOOL");
        out += data_type("L" + QByteArray::number(level), members);
    }
    return out;
}

QByteArray wide_type(int name_chars)
{
    QByteArray members;
    for (int k = 0; k < 200; ++k)
        members += member(member_name(name_chars, k), "BOOL");
    return data_type("Wide", members);
}

// The import of the nested files, each in a child process.
void time_nested_types(const QTemporaryDir& dir)
{
    struct Case {
        const char* what;
        QByteArray types, tags;
    };
    const std::vector<Case> cases = {
        {"Loop, names of 2", loop_type(2), "<Tag Name=\"T\" DataType=\"Loop\"/>\n"},
        {"Loop, names of 256", loop_type(256), "<Tag Name=\"T\" DataType=\"Loop\"/>\n"},
        {"Loop, names of 1,000", loop_type(1000), "<Tag Name=\"T\" DataType=\"Loop\"/>\n"},
        {"L0..L7, names of 55", nested_types(55), "<Tag Name=\"T\" DataType=\"L7\"/>\n"},
        {"L0..L7, names of 75", nested_types(75), "<Tag Name=\"T\" DataType=\"L7\"/>\n"},
        {"Wide[1024], names of 120", wide_type(120), "<Tag Name=\"W\" DataType=\"Wide\" Dimensions=\"1024\"/>\n"},
        {"Wide[1024], names of 160", wide_type(160), "<Tag Name=\"W\" DataType=\"Wide\" Dimensions=\"1024\"/>\n"},
        // Near both bounds: 819,200 tags of some 31,000,000 characters.
        {"4 Wide[1024], names of 29", wide_type(29),
         "<Tag Name=\"W0\" DataType=\"Wide\" Dimensions=\"1024\"/>\n<Tag Name=\"W1\" DataType=\"Wide\" "
         "Dimensions=\"1024\"/>\n<Tag Name=\"W2\" DataType=\"Wide\" Dimensions=\"1024\"/>\n<Tag Name=\"W3\" "
         "DataType=\"Wide\" Dimensions=\"1024\"/>\n"},
    };
    constexpr rlim_t kLimit = rlim_t(4) << 30;
    // The address sanitizer maps more than that for its shadow memory.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kLimited = false;
#else
    constexpr bool kLimited = true;
#endif
    if (kLimited)
        std::printf("nested structures, imported once in a child process held to %d GB of address space\n",
                    int(kLimit >> 30));
    else
        std::printf("nested structures, imported once in a child process (no limit under the sanitizer)\n");
    std::printf("%-26s %8s %10s %14s %10s %10s %12s  %s\n", "", "file KB", "tags", "name chars", "ms", "CPU ms",
                "peak RSS MB", "tag list");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString path = dir.filePath(QStringLiteral("nested_%1.L5X").arg(i));
        write_nested_file(path, c.types, c.tags);
        std::fflush(stdout);
        int out[2];
        if (pipe(out) != 0)
            return;
        const auto t0 = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            const rlimit limit{kLimit, kLimit};
            if (kLimited)
                setrlimit(RLIMIT_AS, &limit);
            long long tags = -1, chars = 0;
            int refused = 0;
            try {
                const logic::studio5000::RllImport got =
                    logic::studio5000::import_rll_routine(path, QStringLiteral("MainProgram/Main"));
                tags = got.tags.size();
                for (const Value& t : got.tags)
                    chars += t.as_dict().get(u"name").as_string().size();
                refused = !got.warnings.filter(QStringLiteral("Could not read this file's tag list")).isEmpty();
            } catch (const std::bad_alloc&) {
                tags = -2;
            }
            const long long figures[] = {tags, chars, refused};
            if (write(out[1], figures, sizeof figures) != sizeof figures)
                _exit(2);
            _exit(0);
        }
        close(out[1]);
        long long figures[3] = {-3, 0, 0};
        const bool got_figures = read(out[0], figures, sizeof figures) == sizeof figures;
        close(out[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double ms = ms_since(t0);
        const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        const char* outcome = !got_figures || figures[0] < 0 ? "ran out of memory or failed"
                              : figures[2]                   ? "refused"
                                                             : "read";
        std::printf("%-26s %8.1f %10lld %14lld %10.0f %10.0f %12.0f  %s\n", c.what,
                    double(QFile(path).size()) / 1024.0, got_figures && figures[0] >= 0 ? figures[0] : 0LL,
                    figures[1], ms, cpu, double(usage.ru_maxrss) / 1024.0, outcome);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // First, while the process holds little that its children would count
    // as theirs.
    time_nested_types(dir);
    if (argc > 1 && std::string(argv[1]) == "nested")
        return 0;
    std::vector<Size> sizes{{kRungs / kScale, kTags / kScale, dir.filePath(QStringLiteral("small.L5X")),
                             dir.filePath(QStringLiteral("small_one_shots.L5X")), 0, {}},
                            {kRungs, kTags, dir.filePath(QStringLiteral("big.L5X")),
                             dir.filePath(QStringLiteral("big_one_shots.L5X")), 0, {}}};
    qsizetype sink = 0;
    bool complete = true;
    for (Size& size : sizes) {
        write_file(size.path, size.rungs, size.tags, false);
        write_file(size.one_shots_path, size.rungs, size.tags, true);
        size.mb = double(QFile(size.path).size()) / (1024.0 * 1024.0);
        const QString path = size.path, one_shots_path = size.one_shots_path;
        const int rungs = size.rungs, tags = size.tags;
        size.steps.push_back({"QXmlStreamReader loop", [&sink, path] { sink += token_loop(path, false); }, {}, {}, {}});
        size.steps.push_back({"  (namespaces on)", [&sink, path] { sink += token_loop(path, true); }, {}, {}, {}});
        size.steps.push_back({"import_rll_routine",
                              [&sink, &complete, path, rungs, tags] {
                                  const logic::studio5000::RllImport got =
                                      logic::studio5000::import_rll_routine(path, QStringLiteral("MainProgram/Main"));
                                  sink += got.tags.size() + got.warnings.size();
                                  complete = complete &&
                                             got.routine.as_dict().get(u"rungs").as_list().size() == rungs &&
                                             got.tags.size() >= tags;
                              },
                              {},
                              {},
                              {}});
        size.steps.push_back({"  (own one-shots)",
                              [&sink, &complete, one_shots_path, rungs] {
                                  const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(
                                      one_shots_path, QStringLiteral("MainProgram/Main"));
                                  sink += got.tags.size() + got.warnings.size();
                                  // Each one-shot rung comes back as the two rungs it runs.
                                  complete = complete &&
                                             got.routine.as_dict().get(u"rungs").as_list().size() ==
                                                 rungs + (rungs + 9) / 10;
                              },
                              {},
                              {},
                              {}});
    }
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < sizes.front().steps.size(); ++i) {
            for (Size& size : sizes)
                measure(size.steps[i]);
        }
    }
    bench::clobber(&sink);
    if (!complete) {
        std::fprintf(stderr, "import incomplete\n");
        return 1;
    }
    for (const Size& size : sizes)
        print_size(size);
    const Size &small = sizes.front(), &large = sizes.back();
    std::printf("growth, %d / %d rungs (ratio of the medians; goal: time and CPU <= 11)\n", small.rungs, large.rungs);
    std::printf("%-22s %10s %10s %12s\n", "", "time", "CPU", "peak RSS");
    for (std::size_t i = 0; i < small.steps.size(); ++i) {
        const Step &s = small.steps[i], &l = large.steps[i];
        std::printf("%-22s %10.2f %10.2f %12.2f\n", s.label, bench::median(l.ms) / bench::median(s.ms),
                    bench::median(l.cpu) / bench::median(s.cpu), bench::median(l.peak) / bench::median(s.peak));
    }
    if (!time_one_shot_runs(dir)) {
        std::fprintf(stderr, "one-shot run import incomplete\n");
        return 1;
    }
    time_array_tags(dir);
    return 0;
}
