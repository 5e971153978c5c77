// Cost of one error.log record through the logger tree (format, time stamp,
// lock, write) beside the simplest baseline: fprintf of the same line to an
// unbuffered FILE. Also the cost of a call below the level (dropped without
// formatting). Then a peer's flood: a client that writes a 16 MB text that
// changes at every write to a REAL tag for 12 s, refused each time, and what
// reaches error.log (its size, rotations and rate) and what each refusal
// costs. Run by hand: build/release/bin/error_log_bench
#include "core/error_log.h"
#include "runtime/tag_router.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

template <class F>
double ns_per_call(int n, F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f(i);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    hmi::setup_logging(tmp.path(), QStringLiteral("bench"));
    hmi::Logger& log = hmi::get_logger(u"comms.ModbusDriver");
    constexpr int n = 100000;

    // A record that changes every time from one place: the first
    // LOG_NEW_LINES_BURST new lines and then LOG_BURST_RECORDS are written,
    // the rest held back and counted, so this is mostly the cost of a record
    // held back.
    const double logger = ns_per_call(n, [&](int i) {
        log.warning("Read failed at %s:%d register %04X: %s", "192.168.0.10", 502, i & 0xffff, "timeout");
    });
    const double dropped = ns_per_call(n, [&](int i) { log.debug("poll %d", i); });

    std::FILE* f = std::fopen(tmp.filePath("baseline.log").toLocal8Bit().constData(), "a");
    std::setvbuf(f, nullptr, _IONBF, 0);
    const double baseline = ns_per_call(n, [&](int i) {
        std::fprintf(f, "2025-03-04 07:12:55,318 WARNING  [tornelo.comms.ModbusDriver] Read failed at %s:%d register %04X: %s\n",
                     "192.168.0.10", 502, i & 0xffff, "timeout");
    });
    std::fclose(f);

    // The flood, in a folder of its own.
    QTemporaryDir flood_dir;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(flood_dir.path(), QStringLiteral("flood"));
    hmi::TagRouter router;
    router.set_tags(hmi::List{hmi::Value(hmi::Dict{{"name", hmi::Value("HostCopy")},
                                                   {"data_type", hmi::Value("REAL")}})});
    QString value(16 * 1024 * 1024, u'x');
    std::int64_t refused = 0;
    const std::clock_t cpu0 = std::clock();
    const auto f0 = std::chrono::steady_clock::now();
    constexpr auto flood_for = std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() - f0 < flood_for) {
        value[int(refused % 8)] = QChar(u'a' + int(refused % 26));  // a new value each time
        value[value.size() - 1] = QChar(u'a' + int(refused % 23));
        if (router.write(QStringLiteral("HostCopy"), hmi::Value(value), hmi::WriteOrigin::OpcUa).status ==
            hmi::WriteStatus::Refused)
            ++refused;
    }
    const double flood_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
    const double cpu_s = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    hmi::app_logger().info("flood over");  // brings the last count
    hmi::detail::reset_logging_for_tests();
    qint64 log_bytes = 0;
    int files = 0;
    for (const QFileInfo& f : QDir(flood_dir.path()).entryInfoList({QStringLiteral("error.log*")}, QDir::Files)) {
        log_bytes += f.size();
        ++files;
    }

    std::printf("error.log record:      %8.0f ns/record\n", logger);
    std::printf("fprintf baseline:      %8.0f ns/record  (ratio %.2f)\n", baseline, logger / baseline);
    std::printf("debug call (dropped):  %8.1f ns/call\n", dropped);
    std::printf("flood: %lld refusals of a changing 16 MB value in %.1f s (%.0f/s), %.2f ms CPU each\n",
                static_cast<long long>(refused), flood_s, double(refused) / flood_s, 1000.0 * cpu_s / double(refused));
    std::printf("flood: error.log %lld bytes in %d file(s), %.0f bytes/s\n", static_cast<long long>(log_bytes),
                files, double(log_bytes) / flood_s);
    return 0;
}
