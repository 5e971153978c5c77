// Auto-bind by Name's fuzzy search: 1,300 variable paths against 1,500 tag
// names, the bounded search (normalized tags computed once, the two cheap
// bounds before each ratio) beside computing the ratio of every pair, in
// the same run. The results of both are compared; medians in milliseconds.
#include "bench_timing.h"

#include "logic/editing/tag_matching.h"

#include <QStringList>

#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace hmi::logic;
using hmi::bench::Clock;
using hmi::bench::median;
using hmi::bench::ms_since;

// Each name is two to four parts joined by style, with a number from 1 to 40 put straight after
// the last part, so "." can give Motor.Speed12. Parts are drawn with repetition, so Pump.Pump7 can
// occur, and so can equal names in one list.
QStringList names(int count, std::mt19937& rng, const char* style)
{
    const char* parts[] = {"Motor", "Pump", "Valve", "Tank", "Level", "Speed", "Start", "Stop", "Fault", "Run",
                           "Temp", "Press", "Flow", "Line", "Cell", "Axis", "Door", "Lamp", "Alarm", "Count"};
    QStringList out;
    for (int i = 0; i < count; ++i) {
        QString n;
        const int k = std::uniform_int_distribution<int>(2, 4)(rng);
        for (int j = 0; j < k; ++j) {
            if (j)
                n += QString::fromLatin1(style);
            // The upper bound 19 is inclusive and must stay the last index of parts.
            n += QString::fromLatin1(parts[std::uniform_int_distribution<int>(0, 19)(rng)]);
        }
        n += QString::number(std::uniform_int_distribution<int>(1, 40)(rng));
        out.append(n);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // --bounded: only the bounded search, for a profiler.
    const bool bounded_only = argc > 1 && std::string(argv[1]) == "--bounded";
    // One generator with a fixed seed feeds both lists in turn, so changing the number of paths or
    // their draws changes the tags as well.
    std::mt19937 rng(1300);
    const QStringList paths = names(1300, rng, ".");
    const QStringList tags = names(1500, rng, "_");

    std::vector<double> bounded_ms;
    std::vector<double> every_ms;
    int differences = 0;
    int found = 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<FuzzyMatch> bounded;
        auto t0 = Clock::now();
        // Normalizing the tags is inside the timed span, here and in the exhaustive search, so
        // both medians carry that cost.
        QStringList norm;
        for (const QString& t : tags)
            norm.append(normalize_name(t));
        for (const QString& p : paths)
            bounded.push_back(best_fuzzy_match(p, tags, &norm));
        bounded_ms.push_back(ms_since(t0));

        if (bounded_only)
            continue;
        std::vector<FuzzyMatch> every;
        t0 = Clock::now();
        QStringList norm2;
        for (const QString& t : tags)
            norm2.append(normalize_name(t));
        for (const QString& p : paths) {
            const SimilarityMatcher m(normalize_name(p));
            FuzzyMatch best;
            for (qsizetype i = 0; i < tags.size(); ++i) {
                const double r = m.ratio(norm2[i]);
                // The strict comparison keeps the first of several tags with equal scores.
                if (r > best.score)
                    best = {tags[i], r};
            }
            // The threshold is applied once the best is known; a score exactly at it still counts
            // as a match.
            if (best.score < FUZZY_THRESHOLD)
                best = {};
            every.push_back(best);
        }
        every_ms.push_back(ms_since(t0));

        // Both counts restart each round, so the printed figures are those of the last round, not
        // sums over five.
        differences = 0;
        found = 0;
        for (std::size_t i = 0; i < every.size(); ++i) {
            // Scores are compared exactly, and a path counts once even if tag and score both
            // differ.
            differences += (bounded[i].tag != every[i].tag || bounded[i].score != every[i].score) ? 1 : 0;
            found += bounded[i].tag ? 1 : 0;
        }
    }
    // In this mode every_ms stays empty, so the return must precede the speed-up division.
    if (bounded_only) {
        std::printf("bounded %.1f ms\n", median(bounded_ms));
        return 0;
    }
    std::printf("paths %lld x tags %lld: bounded %.1f ms, every ratio %.1f ms, speed-up %.1fx; "
                "%d of %lld paths matched, %d results differ\n",
                static_cast<long long>(paths.size()), static_cast<long long>(tags.size()), median(bounded_ms),
                median(every_ms), median(every_ms) / median(bounded_ms), found,
                static_cast<long long>(paths.size()), differences);
    // A differing result in the last round makes the exit status 1.
    return differences == 0 ? 0 : 1;
}
