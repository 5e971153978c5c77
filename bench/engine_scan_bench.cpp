// The soft-PLC engine's scan as Run mode drives it, each beside a plain C++
// loop doing the same work in the same run:
//  - one scan with 1,000 and with 10,000 bound inputs and as many bound
//    outputs, nothing changing: every input read from the host's tag cache
//    (a name -> value hash) and stored, o_k := i_k for each pair, every
//    output compared with the value last written and not written. The
//    baseline reads the same cache by the same names into an array of
//    values, copies, and compares each output with its last written value.
//  - CALL of 1,000 routines from Main, each adding one to its own counter
//    with the overflow check; the baseline calls 1,000 functions through
//    pointers doing the same.
#include "bench_logic.h"
#include "bench_timing.h"
#include "core/value.h"
#include "logic/engine/engine.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::logic;
using bench::clobber;
using Cache = bench::CacheIo;
using bench::routine;
using bench::Clock;
using bench::ns_since;

constexpr int kRounds = 30;

// The same work as the engine's scan of the I/O program, written out.
struct PlainIo {
    std::vector<QString> in_tags, out_tags;
    std::vector<Value> inputs, outputs, written;

    [[gnu::noinline]] int scan(const QHash<QString, Value>& cache)
    {
        for (std::size_t k = 0; k < in_tags.size(); ++k) {
            const Value v = cache.value(in_tags[k]);
            if (!v.is_null())
                inputs[k] = v;
        }
        for (std::size_t k = 0; k < inputs.size(); ++k)
            outputs[k] = inputs[k];
        int changed = 0;
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (!(outputs[k] == written[k])) {
                written[k] = outputs[k];
                ++changed;
            }
        }
        return changed;
    }
};

void io_scan(int n)
{
    const bench::IoCopyProgram program =
        bench::io_copy_program(n, QStringLiteral("Plant.In_"), QStringLiteral("Plant.Out_"));
    const QString& source = program.source;
    const Dict& bindings = program.bindings;
    Cache cache;
    PlainIo plain;
    for (int k = 0; k < n; ++k) {
        cache.values.insert(program.in_tags[k], Value(k));
        cache.values.insert(program.out_tags[k], Value(k));
    }
    plain.in_tags = std::vector<QString>(program.in_tags.cbegin(), program.in_tags.cend());
    plain.out_tags = std::vector<QString>(program.out_tags.cbegin(), program.out_tags.cend());
    plain.inputs.resize(std::size_t(n));
    plain.outputs.resize(std::size_t(n));
    plain.written.resize(std::size_t(n));
    LogicEngine engine;
    if (!engine.load(List{routine(QStringLiteral("Main"), source, true, bindings)}, List()).isEmpty()) {
        std::printf("engine_scan: the I/O program did not compile\n");
        return;
    }
    engine.tick(cache);  // the first scan writes every output once
    plain.scan(cache.values);
    cache.writes = 0;
    double best_engine = 1e30, best_plain = 1e30;
    int changed = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        engine.tick(cache);
        best_engine = std::min(best_engine, ns_since(t0));
        t0 = Clock::now();
        changed += plain.scan(cache.values);
        clobber(plain.written.data());
        best_plain = std::min(best_plain, ns_since(t0));
    }
    if (cache.writes != 0 || changed != 0 || engine.last_errors().contains(QStringLiteral("_runtime")))
        std::printf("engine_scan: unexpected writes or faults\n");
    std::printf("  %5d inputs + %5d outputs, none changed: scan %8.1f us   plain C++ %8.1f us   ratio %5.1fx\n", n, n,
                best_engine / 1e3, best_plain / 1e3, best_engine / best_plain);
}

constexpr int kRoutines = 1000;
std::int64_t g_counters[kRoutines];

template <int K>
[[gnu::noinline]] bool bump()
{
    return !__builtin_add_overflow(g_counters[K], 1, &g_counters[K]);
}

template <int... K>
constexpr auto make_table(std::integer_sequence<int, K...>)
{
    return std::array<bool (*)(), sizeof...(K)>{&bump<K>...};
}

void call_routines()
{
    List routines;
    QString main = QStringLiteral("VAR c_0 : DINT; END_VAR\n");
    for (int k = 0; k < kRoutines; ++k) {
        routines.append(routine(QStringLiteral("R%1").arg(k),
                                QStringLiteral("VAR c_%1 : DINT; END_VAR\nc_%1 := c_%1 + 1;\n").arg(k), false));
        main += QStringLiteral("CALL R%1;\n").arg(k);
    }
    routines.append(routine(QStringLiteral("Main"), main, true));
    LogicEngine engine;
    if (!engine.load(routines, List()).isEmpty()) {
        std::printf("engine_scan: the CALL program did not compile\n");
        return;
    }
    static constexpr auto table = make_table(std::make_integer_sequence<int, kRoutines>());
    Cache cache;
    double best_engine = 1e30, best_plain = 1e30;
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        engine.tick(cache);
        best_engine = std::min(best_engine, ns_since(t0));
        t0 = Clock::now();
        for (int k = 0; k < kRoutines; ++k)
            ok = table[std::size_t(k)]() && ok;
        clobber(g_counters);
        best_plain = std::min(best_plain, ns_since(t0));
    }
    const LogicSnapshot snap = engine.snapshot();  // the value lives in it
    const StValue* last = snap.find(QStringLiteral("c_999"));
    if (!ok || !last || last->as_int() != kRounds)
        std::printf("engine_scan: the CALL program did not run\n");
    std::printf("  CALL of %d routines:                          scan %8.1f us   plain C++ %8.1f us   ratio %5.1fx\n",
                kRoutines, best_engine / 1e3, best_plain / 1e3, best_engine / best_plain);
}

}  // namespace

int main()
{
    std::printf("engine_scan (best of %d rounds)\n", kRounds);
    io_scan(1000);
    io_scan(10000);
    call_routines();
    return 0;
}
