// 10,000 TON and 10,000 CTU instances called once each per scan, each block
// type in a routine of its own run by the engine, beside a plain C++ loop
// doing the same arithmetic over as many timer and counter records in the
// same run: the timer reads the library clock, times from its start and
// compares with its preset; the counter detects its edge, counts with the
// overflow check and compares with its preset. The counters run a second
// time with an input computed, which the general call sequence passes.
//
// The plain loops get their inputs as run-time values and start on a cache
// line of their own, so the compiler cannot fold the constants of this file
// into them and the same loop is timed in every build, wherever the linker
// puts it. The first counter loop still gets its inputs once per loop, so
// the compiler may test them once for all counters; the second reads them
// for every counter, as each call of the program reads its own inputs (the
// variable and the two constants), which keeps them from being hoisted.
//
// Rounds are interleaved (per block type, each of its programs and loops
// once a round, after one round of warm-up); figures are medians, and each
// ratio is the median of the rounds' own ratios, with their range.
//
// `--ctu N` runs N scans of the counter program alone, for a profiler.
#include "bench_timing.h"
#include "core/clock.h"
#include "core/value.h"
#include "logic/engine/engine.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::logic;
using Steady = bench::Clock;
using bench::clobber;
using bench::median;
using bench::ns_since;
using bench::opaque;

constexpr int kBlocks = 10000;
constexpr int kRounds = 31;

Value routine(const QString& source)
{
    return Value(Dict{{QStringLiteral("name"), Value(QStringLiteral("Main"))},
                      {QStringLiteral("source"), Value(source)},
                      {QStringLiteral("is_main"), Value(true)}});
}

// One program of kBlocks calls of a block type, loaded into an engine of its own.
class Program {
public:
    Program(const QString& decl_type, const QString& call) : type_(decl_type)
    {
        QString source = QStringLiteral("VAR scan : DINT; pulse : BOOL;\n");
        for (int k = 0; k < kBlocks; ++k)
            source += QStringLiteral("  b_%1 : %2;\n").arg(k).arg(decl_type);
        source += QStringLiteral("END_VAR\nscan := scan + 1;\npulse := (scan MOD 2) = 1;\n");
        for (int k = 0; k < kBlocks; ++k)
            source += QStringLiteral("b_%1(%2);\n").arg(k).arg(call);
        if (!engine_.load(List{routine(source)}, List()).isEmpty()) {
            std::printf("stdlib_blocks: the %s program did not compile\n", qPrintable(decl_type));
            std::exit(1);
        }
    }

    double tick()
    {
        const auto t0 = Steady::now();
        engine_.tick(tags_);
        ++scans_;
        return ns_since(t0);
    }
    int scans() const { return scans_; }

    // Whether the last block's member holds what the scans so far must leave.
    void check(const char* member, std::int64_t expect, bool expect_bool) const
    {
        const StValue* last = engine_.snapshot().find(QStringLiteral("b_%1").arg(kBlocks - 1));
        const FbInstance& b = last->as_block();
        const StValue v = b.member(b.find_member(QString::fromLatin1(member)));
        if (engine_.last_errors().contains(QStringLiteral("_runtime")) ||
            (expect_bool ? v.as_bool() != bool(expect) : v.as_int() != expect))
            std::printf("stdlib_blocks: the %s blocks did not run as expected\n", qPrintable(type_));
    }

private:
    QString type_;
    LogicEngine engine_;
    FunctionTagIo tags_{nullptr, nullptr};
    int scans_ = 0;
};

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

inline bool count(Counter& c, bool cu, bool r, std::int64_t pv)
{
    if (r)
        c.cv = 0;
    else if (cu && !c.prev && __builtin_add_overflow(c.cv, 1, &c.cv))
        return false;
    c.prev = cu;
    c.q = c.cv >= pv;
    return true;
}

[[gnu::noinline, gnu::aligned(64)]] bool plain_counters(std::vector<Counter>& cs, bool cu, bool r, std::int64_t pv)
{
    for (Counter& c : cs) {
        if (!count(c, cu, r, pv))
            return false;
    }
    return true;
}

// The inputs of the counters, where each call reads them.
struct CounterInputs {
    bool cu = false;
    bool r = false;
    std::int64_t pv = 0;
};

[[gnu::noinline, gnu::aligned(64)]] bool plain_counters_read_each(std::vector<Counter>& cs, const volatile CounterInputs& in)
{
    for (Counter& c : cs) {
        if (!count(c, in.cu, in.r, in.pv))
            return false;
    }
    return true;
}

struct Ratio {
    std::vector<double> of_rounds;
    void add(double a, double b) { of_rounds.push_back(a / b); }
    void print() const
    {
        std::printf("ratio %5.1fx [%.1f-%.1f]", median(of_rounds),
                    *std::min_element(of_rounds.begin(), of_rounds.end()),
                    *std::max_element(of_rounds.begin(), of_rounds.end()));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const QString ctu_call = QStringLiteral("CU := pulse, R := FALSE, PV := 1000");
    if (argc > 2 && QByteArray(argv[1]) == "--ctu") {
        Program ctu(QStringLiteral("CTU"), ctu_call);
        std::vector<double> t;
        for (int n = std::atoi(argv[2]); n > 0; --n)
            t.push_back(ctu.tick());
        std::printf("CTU scan %.3f us (median of %zu)\n", median(t) / 1e3, t.size());
        return 0;
    }

    std::printf("stdlib_blocks: %d instances of a block called once per scan (median of %d interleaved rounds)\n",
                kBlocks, kRounds);
    Program ton(QStringLiteral("TON"), QStringLiteral("IN := TRUE, PT := T#1h"));
    Program ctu(QStringLiteral("CTU"), ctu_call);
    // The same calls with one input computed: they take the general call
    // sequence, which passes the inputs on the value stack.
    Program general(QStringLiteral("CTU"), QStringLiteral("CU := pulse, R := FALSE, PV := 1000 + 0"));

    std::vector<Timer> timers(kBlocks);
    std::vector<Counter> counters(kBlocks);
    std::vector<Counter> counters_read(kBlocks);
    volatile CounterInputs inputs;
    inputs.pv = 1000;
    const auto clock = hmi::Clock::steady();
    bool ok = true;

    std::vector<double> t_ton, t_plain_ton, t_ctu, t_plain, t_plain_read, t_general;
    Ratio r_ton, r_ctu, r_ctu_read, r_general;
    // Each block type's rounds against its loops, so a round finds the
    // caches as the other program of the same block type left them.
    for (int round = -1; round < kRounds; ++round) {
        const double e_ton = ton.tick();
        const auto t0 = Steady::now();
        plain_timers(timers, *clock, opaque(true), opaque(std::int64_t(3600000)));
        clobber(timers.data());
        const double p_ton = ns_since(t0);
        if (round < 0)
            continue;
        t_ton.push_back(e_ton);
        t_plain_ton.push_back(p_ton);
        r_ton.add(e_ton, p_ton);
    }
    for (int round = -1; round < kRounds; ++round) {
        const double e_ctu = ctu.tick();
        // The loops count on the scans the program counts on: pulse is TRUE
        // on odd scans.
        const bool cu = ctu.scans() % 2 == 1;
        auto t0 = Steady::now();
        ok = plain_counters(counters, cu, opaque(false), opaque(std::int64_t(1000))) && ok;
        clobber(counters.data());
        const double p_ctu = ns_since(t0);

        inputs.cu = cu;
        t0 = Steady::now();
        ok = plain_counters_read_each(counters_read, inputs) && ok;
        clobber(counters_read.data());
        const double p_read = ns_since(t0);

        const double e_general = general.tick();
        if (round < 0)
            continue;
        t_ctu.push_back(e_ctu);
        t_plain.push_back(p_ctu);
        t_plain_read.push_back(p_read);
        t_general.push_back(e_general);
        r_ctu.add(e_ctu, p_ctu);
        r_ctu_read.add(e_ctu, p_read);
        r_general.add(e_general, p_read);
    }
    ton.check("Q", 0, true);
    ctu.check("CV", (ctu.scans() + 1) / 2, false);
    general.check("CV", (general.scans() + 1) / 2, false);

    std::printf("  TON: scan %8.1f us  %6.1f ns each   plain C++ %6.1f ns each   ", median(t_ton) / 1e3,
                median(t_ton) / kBlocks, median(t_plain_ton) / kBlocks);
    r_ton.print();
    std::printf("\n  CTU: scan %8.1f us  %6.2f ns each   plain C++, inputs once a loop  %6.2f ns each   ",
                median(t_ctu) / 1e3, median(t_ctu) / kBlocks, median(t_plain) / kBlocks);
    r_ctu.print();
    std::printf("%s\n", ok ? "" : " (overflow?)");
    std::printf("  CTU:                                  plain C++, inputs every call %6.2f ns each   ",
                median(t_plain_read) / kBlocks);
    r_ctu_read.print();
    std::printf("\n  CTU, PV computed: scan %8.1f us  %6.1f ns each   against inputs every call ",
                median(t_general) / 1e3, median(t_general) / kBlocks);
    r_general.print();
    std::printf(" (general call sequence)\n");
    return 0;
}
