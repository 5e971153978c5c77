// The soft-PLC scan: one routine of 10,000 statements x_i := x_i + 1, and one
// FOR loop of 100,000 iterations over an array (a[i] := a[i] + 1), each run
// as a scan of the interpreter.
//
// Beside each, in the same run:
//  - a plain C++ loop over an array (the compiler may vectorise it: a floor
//    no interpreter reaches, printed for reference);
//  - the same additions over the same number of separate variables with the
//    dialect's overflow check, compiled without vectorisation: what a scan
//    must do at the least (the ratio to aim at);
//  - Debian's Lua 5.4 running the equivalent program, a peer interpreter
//    (x[i] = x[i] + 1 written out 10,000 times, and a numeric for loop).
#include "bench_timing.h"
#include "logic/st/interpreter.h"
#include "logic/st/parser.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace hmi::logic;
using hmi::bench::clobber;
using hmi::bench::Clock;
using hmi::bench::ns_since;

constexpr int kStatements = 10000;
constexpr int kIterations = 100000;
constexpr int kRounds = 40;

// x := x + 1 on every variable, each addition checked for overflow as the
// dialect requires, one variable at a time.
[[gnu::noinline, gnu::optimize("no-tree-vectorize")]] bool add_one_checked(std::int64_t* xs, int n)
{
    for (int i = 0; i < n; ++i) {
        if (__builtin_add_overflow(xs[i], 1, &xs[i])) [[unlikely]]
            return false;
    }
    return true;
}

struct Loaded {
    std::shared_ptr<Types> types = std::make_shared<Types>();
    std::unique_ptr<Interpreter> interp = std::make_unique<Interpreter>(types);
    Routine body;
};

void load(Loaded& l, const QString& source)
{
    const RoutineAst ast = parse_routine(source);
    for (const VarDecl& d : ast.var_local)
        l.interp->scope().declare(d.name, initial_value(d, *l.types));
    l.body = l.interp->compile(ast.body);
}

// Lua 5.4 running the two programs; best ns per run of each, or nothing when
// lua5.4 is not installed.
std::optional<std::pair<double, double>> run_lua()
{
    const QString lua = QStandardPaths::findExecutable(QStringLiteral("lua5.4"));
    if (lua.isEmpty())
        return std::nullopt;
    // The tables are locals of the functions that use them (registers, as
    // the scan's variables are slots), not upvalues.
    QByteArray script = "local vars = {}\nfor i = 1, " + QByteArray::number(kStatements) +
                        " do vars[i] = 0 end\nlocal function straight()\n  local x = vars\n";
    for (int i = 1; i <= kStatements; ++i)
        script += "x[" + QByteArray::number(i) + "] = x[" + QByteArray::number(i) + "] + 1\n";
    script += "end\nlocal array = {}\nfor i = 1, " + QByteArray::number(kIterations) +
              " do array[i] = 0 end\nlocal function loop()\n  local a = array\n  for i = 1, " +
              QByteArray::number(kIterations) + " do a[i] = a[i] + 1 end\nend\n"
              "local function best(f, calls)\n"
              "  local b = math.huge\n"
              "  for r = 1, " + QByteArray::number(kRounds) + " do\n"
              "    local t0 = os.clock()\n"
              "    for c = 1, calls do f() end\n"
              "    b = math.min(b, (os.clock() - t0) / calls)\n"
              "  end\n"
              "  return b\n"
              "end\n"
              "print(string.format('%.1f %.1f', best(straight, 20) * 1e9, best(loop, 2) * 1e9))\n";
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("scan.lua")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return std::nullopt;
    file.close();
    QProcess p;
    p.start(lua, {file.fileName()});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    return std::make_pair(parts[0].toDouble(), parts[1].toDouble());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString straight = QStringLiteral("VAR\n");
    for (int i = 0; i < kStatements; ++i)
        straight += QStringLiteral("  x_%1 : DINT;\n").arg(i);
    straight += QStringLiteral("END_VAR\n");
    for (int i = 0; i < kStatements; ++i)
        straight += QStringLiteral("x_%1 := x_%1 + 1;\n").arg(i);

    const QString loop = QStringLiteral(
        "VAR a : ARRAY[0..%1] OF DINT; i : DINT; END_VAR\n"
        "FOR i := 0 TO %1 DO a[i] := a[i] + 1; END_FOR;\n")
                             .arg(kIterations - 1);

    Loaded s, f;
    load(s, straight);
    load(f, loop);

    std::vector<std::int64_t> xs(kStatements), cs(kStatements), as(kIterations), ca(kIterations);
    double best_straight = 1e30, best_loop = 1e30, best_xs = 1e30, best_as = 1e30, best_cs = 1e30, best_ca = 1e30;
    std::size_t faults = 0;
    bool checked = true;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        faults += std::size_t(s.interp->execute_routine(s.body, QStringLiteral("Main")).size());
        best_straight = std::min(best_straight, ns_since(t0));

        t0 = Clock::now();
        for (int i = 0; i < kStatements; ++i)
            xs[std::size_t(i)] = xs[std::size_t(i)] + 1;
        clobber(xs.data());
        best_xs = std::min(best_xs, ns_since(t0));

        t0 = Clock::now();
        checked = add_one_checked(cs.data(), kStatements) && checked;
        clobber(cs.data());
        best_cs = std::min(best_cs, ns_since(t0));

        t0 = Clock::now();
        faults += std::size_t(f.interp->execute_routine(f.body, QStringLiteral("Main")).size());
        best_loop = std::min(best_loop, ns_since(t0));

        t0 = Clock::now();
        for (int i = 0; i < kIterations; ++i)
            as[std::size_t(i)] = as[std::size_t(i)] + 1;
        clobber(as.data());
        best_as = std::min(best_as, ns_since(t0));

        t0 = Clock::now();
        checked = add_one_checked(ca.data(), kIterations) && checked;
        clobber(ca.data());
        best_ca = std::min(best_ca, ns_since(t0));
    }

    // Check that the scans did the work.
    const hmi::logic::StValue& last = s.interp->scope().get(QStringLiteral("x_9999"));
    const hmi::logic::StValue& a0 = f.interp->scope().get(QStringLiteral("a")).as_array().items[0];
    if (faults != 0 || !checked || last.as_int() != kRounds || a0.as_int() != kRounds) {
        std::printf("st_scan: wrong result (%zu faults)\n", faults);
        return 1;
    }
    const auto lua = run_lua();

    std::printf("st_scan (best of %d rounds)\n", kRounds);
    auto line = [&](const char* what, int n, double scan, double plain, double check, std::optional<double> peer) {
        std::printf("  %s\n", what);
        std::printf("    ST scan %9.1f us  %6.2f ns each\n", scan / 1e3, scan / n);
        std::printf("    C++ plain loop (may vectorise)          %6.2f ns each   ST / plain   %6.1fx\n", plain / n,
                    scan / plain);
        std::printf("    C++ separate variables, overflow-checked %5.2f ns each   ST / checked %6.1fx\n", check / n,
                    scan / check);
        if (peer)
            std::printf("    Lua 5.4                                 %6.2f ns each   ST / Lua     %6.2fx\n",
                        *peer / n, scan / *peer);
        else
            std::printf("    Lua 5.4: lua5.4 not installed (scripts/install-deps installs it)\n");
    };
    line("10000 statements x_i := x_i + 1", kStatements, best_straight, best_xs, best_cs,
         lua ? std::optional<double>(lua->first) : std::nullopt);
    line("FOR of 100000 a[i] := a[i] + 1", kIterations, best_loop, best_as, best_ca,
         lua ? std::optional<double>(lua->second) : std::nullopt);
    return 0;
}
