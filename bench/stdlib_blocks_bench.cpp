// 10,000 TON and 10,000 CTU instances called once each per scan, each block
// type in a routine of its own run by the engine, beside a plain C++ loop
// doing the same arithmetic over as many timer and counter records in the
// same run: the timer reads the library clock, times from its start and
// compares with its preset; the counter detects its edge, counts with the
// overflow check and compares with its preset. The counters run a second
// time with an input computed, which the general call sequence passes.
//
// The plain loops get their inputs as run-time values (the program's calls
// read theirs from variables) and start on a cache line of their own, so
// the compiler cannot fold the constants of this file into them and the
// same loop is timed in every build, wherever the linker puts it.
#include "bench_timing.h"
#include "core/clock.h"
#include "core/value.h"
#include "logic/engine/engine.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::logic;
using Steady = bench::Clock;
using bench::clobber;
using bench::ns_since;
using bench::opaque;

constexpr int kBlocks = 10000;
constexpr int kRounds = 30;

Value routine(const QString& source)
{
    return Value(Dict{{QStringLiteral("name"), Value(QStringLiteral("Main"))},
                      {QStringLiteral("source"), Value(source)},
                      {QStringLiteral("is_main"), Value(true)}});
}

double run_engine(const QString& decl_type, const QString& call, const char* check_member, std::int64_t expect,
                  bool expect_bool)
{
    QString source = QStringLiteral("VAR scan : DINT; pulse : BOOL;\n");
    for (int k = 0; k < kBlocks; ++k)
        source += QStringLiteral("  b_%1 : %2;\n").arg(k).arg(decl_type);
    source += QStringLiteral("END_VAR\nscan := scan + 1;\npulse := (scan MOD 2) = 1;\n");
    for (int k = 0; k < kBlocks; ++k)
        source += QStringLiteral("b_%1(%2);\n").arg(k).arg(call);
    LogicEngine engine;
    if (!engine.load(List{routine(source)}, List()).isEmpty()) {
        std::printf("stdlib_blocks: the program did not compile\n");
        return 0;
    }
    FunctionTagIo tags(nullptr, nullptr);
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = Steady::now();
        engine.tick(tags);
        best = std::min(best, ns_since(t0));
    }
    const StValue* last = engine.snapshot().find(QStringLiteral("b_%1").arg(kBlocks - 1));
    const FbInstance& b = last->as_block();
    const StValue v = b.member(b.find_member(QString::fromLatin1(check_member)));
    if (engine.last_errors().contains(QStringLiteral("_runtime")) ||
        (expect_bool ? v.as_bool() != bool(expect) : v.as_int() != expect))
        std::printf("stdlib_blocks: the %s blocks did not run as expected\n", qPrintable(decl_type));
    return best;
}

struct Timer {
    bool q = false;
    std::int64_t et = 0;
    std::optional<std::int64_t> since;
};

[[gnu::noinline, gnu::aligned(64)]] void plain_timers(std::vector<Timer>& ts, const hmi::Clock& clock, bool in, std::int64_t pt)
{
    using namespace std::chrono;
    for (Timer& t : ts) {
        const std::int64_t now = duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
        if (in) {
            if (!t.since)
                t.since = now;
            t.et = std::min(pt, now - *t.since);
            t.q = t.et >= pt;
        } else {
            t.since.reset();
            t.et = 0;
            t.q = false;
        }
    }
}

struct Counter {
    std::int64_t cv = 0;
    bool q = false;
    bool prev = false;
};

[[gnu::noinline, gnu::aligned(64)]] bool plain_counters(std::vector<Counter>& cs, bool cu, bool r, std::int64_t pv)
{
    for (Counter& c : cs) {
        if (r)
            c.cv = 0;
        else if (cu && !c.prev && __builtin_add_overflow(c.cv, 1, &c.cv))
            return false;
        c.prev = cu;
        c.q = c.cv >= pv;
    }
    return true;
}

}  // namespace

int main()
{
    std::printf("stdlib_blocks: %d instances of a block called once per scan (best of %d rounds)\n", kBlocks, kRounds);

    const double ton = run_engine(QStringLiteral("TON"), QStringLiteral("IN := TRUE, PT := T#1h"), "Q", 0, true);
    std::vector<Timer> timers(kBlocks);
    const auto clock = hmi::Clock::steady();
    double plain_ton = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = Steady::now();
        plain_timers(timers, *clock, opaque(true), opaque(std::int64_t(3600000)));
        clobber(timers.data());
        plain_ton = std::min(plain_ton, ns_since(t0));
    }
    std::printf("  TON: scan %8.1f us  %6.1f ns each   plain C++ %6.1f ns each   ratio %5.1fx\n", ton / 1e3,
                ton / kBlocks, plain_ton / kBlocks, ton / plain_ton);

    const double ctu =
        run_engine(QStringLiteral("CTU"), QStringLiteral("CU := pulse, R := FALSE, PV := 1000"), "CV", kRounds / 2, false);
    std::vector<Counter> counters(kBlocks);
    double plain_ctu = 1e30;
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = Steady::now();
        ok = plain_counters(counters, round % 2 == 0, opaque(false), opaque(std::int64_t(1000))) && ok;
        clobber(counters.data());
        plain_ctu = std::min(plain_ctu, ns_since(t0));
    }
    std::printf("  CTU: scan %8.1f us  %6.2f ns each   plain C++ %6.2f ns each   ratio %5.1fx%s\n", ctu / 1e3,
                ctu / kBlocks, plain_ctu / kBlocks, ctu / plain_ctu, ok ? "" : " (overflow?)");

    // The same calls with one input computed: they take the general call
    // sequence, which passes the inputs on the value stack.
    const double general = run_engine(QStringLiteral("CTU"), QStringLiteral("CU := pulse, R := FALSE, PV := 1000 + 0"),
                                      "CV", kRounds / 2, false);
    std::printf("  CTU, PV computed: scan %8.1f us  %6.1f ns each   ratio %5.1fx (general call sequence)\n",
                general / 1e3, general / kBlocks, general / plain_ctu);
    return 0;
}
