// The memory and processor time of the driver's side while an OPC UA server
// answers scalar tags' nodes with large arrays, polled as the main PLC is
// (every 250 ms), the subscriber keeping each tag's latest value as the tag
// cache does:
//   one     - one REAL tag answered with 1 M Doubles (8 MB on the wire);
//   eight   - eight REAL tags answered with 200,000 Doubles each;
//   control - the same tags answered with one Double each.
// `shaped` (the default) tells the driver what the tags hold, as Run mode
// does; `unshaped` leaves it to take any shape, as it does for tags of no
// type (and as it did for every tag before it knew their shapes).
// The server runs in a child process, so the figures are the receiver's own:
// VmHWM (peak) and VmRSS (held) at the start, after the polls and after the
// disconnect, the values and tag values handed on, and the processor time
// against the wall time.
//
//   opcua_scalar_array_bench [one|eight|control] [shaped|unshaped] [seconds, default 10]
#include "comms/opcua/opcua_driver.h"

#include "support/opcua_scripted_server.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::ua;
using hmi::comms::ua::testing::holding;
using hmi::comms::ua::testing::ScriptedServer;

namespace {

long status_kb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

double cpu_seconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void report(const char* phase, const std::string& outcome = {})
{
    std::printf("%-16s VmHWM %8.1f MB   VmRSS %8.1f MB   %s\n", phase, status_kb("VmHWM") / 1024.0,
                status_kb("VmRSS") / 1024.0, outcome.c_str());
    std::fflush(stdout);
}

std::string read_line(int fd)
{
    std::string s;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        s += c;
    return s;
}

void write_line(int fd, const std::string& s)
{
    const std::string line = s + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        std::_Exit(1);
}

Variant doubles(int n)
{
    return Variant::array_of(BuiltinType::Double, std::vector<Scalar>(std::size_t(n), Scalar(0.25)));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "one";
    const bool shaped = !(argc > 2 && !std::strcmp(argv[2], "unshaped"));
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    const int tags = mode == "one" ? 1 : 8;
    const int elements = mode == "one" ? 1 << 20 : mode == "eight" ? 200'000 : 0;
    std::printf("%s (%d tag(s), %d elements each), %s, %d s\n", mode.c_str(), tags, elements,
                shaped ? "shaped" : "unshaped", seconds);

    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return 1;
    if (::fork() == 0) {
        ::close(up[0]);
        ::close(down[1]);
        ScriptedServer::Values values;
        for (int i = 0; i < tags; ++i)
            values.emplace(QStringLiteral("Tag%1").arg(i), holding(elements ? doubles(elements) : Variant::of(0.25)));
        const ScriptedServer server(std::move(values));
        write_line(up[1], std::to_string(server.port()));
        (void)read_line(down[0]);  // until the parent is done
        std::_Exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    const int port = std::stoi(read_line(up[0]));
    report("start");

    auto driver = std::make_shared<OpcUaDriver>();
    Dict settings;
    settings.set(QStringLiteral("url"), Value(QStringLiteral("opc.tcp://127.0.0.1:%1/").arg(port)));
    if (!driver->connect(settings)) {
        std::printf("connect failed: %s\n", driver->last_error().toUtf8().constData());
        return 1;
    }
    QStringList addresses;
    BaseDriver::ValueShapes shapes;
    for (int i = 0; i < tags; ++i) {
        addresses << QStringLiteral("ns=1;s=Tag%1").arg(i);
        shapes.insert(addresses.back(), 0);  // REAL tags
    }
    if (shaped)
        driver->expect_value_shapes(shapes);
    std::mutex mutex;
    std::map<QString, Value> latest;  // as the tag cache keeps them
    std::atomic<long long> handed{0};
    for (const QString& a : addresses)
        driver->subscribe(a, [&, a](const Value& v) {
            ++handed;
            std::lock_guard lock(mutex);
            latest[a] = v;
        });
    const double cpu_before = cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    driver->start_polling(addresses, 250);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    driver->stop_polling();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = cpu_seconds() - cpu_before;
    long long held = 0;
    {
        std::lock_guard lock(mutex);
        for (const auto& [a, v] : latest)
            held += v.is_list() ? v.as_list().size() : 1;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%lld values handed on, %lld tag values held, %.2f of a core; %s", handed.load(),
                  held, cpu / wall, driver->last_error().left(90).toUtf8().constData());
    report("after polls", text);
    driver->disconnect();
    {
        std::lock_guard lock(mutex);
        latest.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    report("disconnected");
    write_line(down[1], "done");
    ::wait(nullptr);
    return 0;
}
