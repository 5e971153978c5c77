// Parsing Structured Text: 200 routines of 200 lines each, as a project load
// or a check of all logic does. The baseline reads the same bytes in the same
// run (UTF-8 decoding and a line count), the least any consumer of the
// sources does.
#include "bench_timing.h"
#include "logic/st/parser.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// These sizes fix the workload at 200 × 200 = 40,000 lines per pass. main computes its throughput
// from them and not from a count of the text, so make_routine has to return exactly kLines lines.
constexpr int kRoutines = 200;
constexpr int kLines = 200;
constexpr int kRuns = 15;

// A routine in the style of generated and hand-written logic: declarations,
// then assignments, IFs, timer calls, CASE and FOR blocks and comments.
QByteArray make_routine(int n) {
    QByteArray s;
    int lines = 0;
    // Appends one line and counts it. The text must hold no line break of its own, or the count
    // falls behind the real number of lines.
    auto line = [&](const QByteArray& text) {
        s += text;
        s += '\n';
        ++lines;
    };
    line("// Routine " + QByteArray::number(n) + ": generated for the benchmark");
    line("VAR_INPUT");
    line("    Start_PB, Stop_PB : BOOL;");
    line("    Level_Raw : INT;");
    line("END_VAR");
    line("VAR_OUTPUT Motor_Run : BOOL; Level_Pct : REAL; END_VAR");
    line("VAR");
    line("    T_On, T_Off : TON;");
    line("    Pulse_ON_Time : REAL := 4.0;");
    line("    Counts : ARRAY[0..9] OF DINT;");
    line("    Step : INT := 0; i : INT;");
    line("    Started : DT := DT#2026-01-01-00:00:00;");
    line("END_VAR");
    int k = 0;
    // Whole blocks are added without trimming. The 13 header lines plus 13 rounds of six blocks
    // (14 lines a round) make 195, and one more IF block of four lines ends the loop at 199. A
    // longer block started at 198 would overshoot kLines.
    while (lines < kLines - 1) {
        const QByteArray id = QByteArray::number(k++);
        // k has already moved past id here: the first pass has id 0 but k = 1, so it starts with
        // the IF block.
        switch (k % 6) {
        case 0:
            line("Level_Pct := (Level_Raw - 0) / (27648 - 0) * (100.0 - 0.0) + 0.0; // scale " + id);
            break;
        case 1:
            line("IF Start_PB AND NOT Stop_PB THEN");
            line("    Motor_Run := TRUE; Counts[" + QByteArray::number(k % 10) + "] := Counts[" +
                 QByteArray::number(k % 10) + "] + 1;");
            line("ELSIF Stop_PB OR Level_Pct > 95.5 THEN Motor_Run := FALSE;");
            line("END_IF;");
            break;
        case 2:
            line("T_On(IN := Motor_Run AND Level_Pct >= 10.0, PT := T#1500MS);");
            line("T_Off(IN := NOT Motor_Run, PT := T#2s500ms);");
            break;
        case 3:
            line("CASE Step OF");
            line("    0: IF T_On.Q THEN Step := 10; END_IF;");
            line("    10, 20: Step := Step + 10; (* advance *)");
            line("    ELSE Step := 0;");
            line("END_CASE;");
            break;
        case 4:
            line("FOR i := 0 TO 9 BY 1 DO Counts[i] := Counts[i] MOD 1000; END_FOR;");
            break;
        default:
            line("Message_" + id + " := CONCAT('Level ', REAL_TO_STRING(Level_Pct));");
            break;
        }
    }
    // Fills what the blocks left short; with the present sizes that is one line.
    while (lines < kLines) {
        line("CALL IO_Mapping;");
    }
    return s;
}

using hmi::bench::seconds_since;

}  // namespace

int main() {
    std::vector<QByteArray> files;
    qsizetype bytes = 0;
    for (int i = 0; i < kRoutines; ++i) {
        files.push_back(make_routine(i));
        bytes += files.back().size();
    }

    double best_read = 1e9;
    double best_parse = 1e9;
    // Both loops add their results here and the exit code depends on the sum, which keeps the
    // compiler from dropping the timed work.
    std::size_t sink = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        for (const QByteArray& f : files) {
            const QString text = QString::fromUtf8(f);
            sink += static_cast<std::size_t>(text.count(u'\n'));
        }
        best_read = std::min(best_read, seconds_since(t0));

        t0 = std::chrono::steady_clock::now();
        for (const QByteArray& f : files) {
            // Decoding is repeated inside the timed section, so the parse time includes it, as the
            // baseline does.
            const QString text = QString::fromUtf8(f);
            sink += hmi::logic::parse_routine(text).body.size();
        }
        best_parse = std::min(best_parse, seconds_since(t0));
    }

    const double lines = double(kRoutines) * kLines;
    std::printf("st_parse: %d routines x %d lines, %.1f KiB (best of %d runs)\n", kRoutines, kLines,
                double(bytes) / 1024.0, kRuns);
    std::printf("  read bytes (decode + count lines): %8.3f ms\n", best_read * 1e3);
    std::printf("  parse_routine (decode + parse):    %8.3f ms  %6.2f M lines/s  %6.1f MiB/s\n",
                best_parse * 1e3, lines / best_parse / 1e6, double(bytes) / best_parse / 1048576.0);
    // Each side is its own fastest run, so the two times may come from different runs.
    std::printf("  parse / read: %.1fx\n", best_parse / best_read);
    return sink == 0 ? 1 : 0;
}
