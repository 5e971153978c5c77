// The peak memory of the process while an OPC UA peer sends values that are
// small on the wire and large once decoded: a Variant array of 16,000 arrays
// of 1,000 Booleans (16 MB on the wire).
//   answer - a server answers the driver's Read of one node with it; the
//            driver reads `count` times, then reads an honest value 3 times
//            and an array of 1 M Doubles once.
//   write  - a client with an activated session writes it to a REAL variable
//            of our server `count` times (in 246 chunks), then an honest
//            value 3 times.
// The peer runs in a child process, so the figures are the receiver's own:
// the high-water mark of resident memory (VmHWM) and the resident memory
// (VmRSS) at the start, after the baseline (the same wire size of honest
// data: one 16 MB ByteString), after the hostile messages and after the
// honest ones, with the status each got. Run one mode per process.
//
//   opcua_decoded_size_bench [answer|write, default answer] [count, default 3]
#include "comms/opcua/opcua_driver.h"
#include "comms/opcua/opcua_server_stack.h"

#include "support/opcua_raw_client.h"
#include "support/opcua_scripted_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::ua;
using hmi::comms::ua::testing::holding;
using hmi::comms::ua::testing::nested_booleans;
using hmi::comms::ua::testing::RawClient;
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

void report(const char* phase, const QString& outcome)
{
    std::printf("%-22s VmHWM %8.1f MB   VmRSS %8.1f MB   %s\n", phase, status_kb("VmHWM") / 1024.0,
                status_kb("VmRSS") / 1024.0, outcome.toUtf8().constData());
    std::fflush(stdout);
}

Variant baseline_bytes()
{
    return Variant::of(QByteArray(16'000'000, 'x'));
}

// Starts `child` in a process of its own, which gets the pipe's write end;
// returns the read end.
template <class Child>
int spawn(Child child, int* in_to_child)
{
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        std::exit(1);
    if (::fork() == 0) {
        ::close(up[0]);
        ::close(down[1]);
        child(up[1], down[0]);
        std::_Exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    *in_to_child = down[1];
    return up[0];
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

int run_answer(int count)
{
    int to_child = -1;
    const int from_child = spawn(
        [](int up, int down) {
            const ScriptedServer server({
                {QStringLiteral("Nested"), holding(nested_booleans(16'000))},
                {QStringLiteral("Bytes"), holding(baseline_bytes())},
                {QStringLiteral("Doubles"), holding(Variant::array_of(BuiltinType::Double, std::vector<Scalar>(1 << 20, Scalar(0.5))))},
                {QStringLiteral("Honest"), holding(Variant::of(1.5f))},
            });
            write_line(up, std::to_string(server.port()));
            (void)read_line(down);  // until the parent is done
        },
        &to_child);
    const int port = std::stoi(read_line(from_child));
    report("start", {});

    OpcUaDriver driver;
    Dict settings;
    settings.set(QStringLiteral("url"), Value(QStringLiteral("opc.tcp://127.0.0.1:%1/").arg(port)));
    if (!driver.connect(settings)) {
        std::printf("connect failed: %s\n", driver.last_error().toUtf8().constData());
        return 1;
    }
    const auto read = [&](const char* node) {
        const Value v = driver.read_tag(QString::fromLatin1(node));
        return v.is_null() ? QStringLiteral("failed: ") + driver.last_error().left(160)
                           : QStringLiteral("read a %1").arg(v.is_list() ? QStringLiteral("list") : QStringLiteral("value"));
    };
    report("baseline 16 MB bytes", read("ns=1;s=Bytes"));
    QString outcome;
    for (int i = 0; i < count; ++i)
        outcome = read("ns=1;s=Nested");
    report("nested answers", outcome);
    for (int i = 0; i < 3; ++i)
        outcome = read("ns=1;s=Honest");
    report("honest answers", outcome);
    report("1 M Doubles (8 MB)", read("ns=1;s=Doubles"));
    driver.disconnect();
    write_line(to_child, "done");
    ::wait(nullptr);
    return 0;
}

int run_write(int count)
{
    int to_child = -1;
    const int from_child = spawn(
        [count](int up, int down) {
            const int port = std::stoi(read_line(down));
            RawClient client{std::uint16_t(port)};
            client.open_channel();
            const NodeId token = client.new_session();
            const auto write = [&](Variant value) {
                WriteRequest w;
                w.request_header.authentication_token = token;
                w.nodes_to_write = {
                    WriteValue{NodeId::make_string(QStringLiteral("Level"), 2), ATTRIBUTE_VALUE, {}, holding(std::move(value))}};
                const QByteArray body = encode_message(w);
                const QByteArray answer = client.call(body);
                Reader r(answer);
                const std::uint32_t type = decode_message_type(r);
                ResponseHeader h;
                decode(r, h);
                if (h.service_result.is_bad() || type != WriteResponse::ENCODING_ID)
                    return QStringLiteral("%1 bytes: %2").arg(body.size()).arg(h.service_result.name());
                return QStringLiteral("%1 bytes: %2").arg(body.size()).arg(decode_message<WriteResponse>(answer).results.at(0).name());
            };
            write_line(up, write(baseline_bytes()).toStdString());
            QString outcome;
            for (int i = 0; i < count; ++i)
                outcome = write(nested_booleans(16'000));
            write_line(up, outcome.toStdString());
            for (int i = 0; i < 3; ++i)
                outcome = write(Variant::of(2.5f));
            write_line(up, outcome.toStdString());
        },
        &to_child);

    ServerSettings settings;
    settings.port = 0;
    settings.bind_address = QStringLiteral("127.0.0.1");
    Server server(settings);
    const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:bench"));
    const NodeId folder = server.add_folder(NodeId::make_numeric(85), ns, QStringLiteral("F"));
    server.add_variable(folder, NodeId::make_string(QStringLiteral("Level"), ns), QStringLiteral("Level"),
                        Variant::of(0.0f), true);
    server.start();
    report("start", {});
    write_line(to_child, std::to_string(server.port()));
    report("baseline 16 MB bytes", QString::fromStdString(read_line(from_child)));
    report("nested writes", QString::fromStdString(read_line(from_child)));
    report("honest writes", QString::fromStdString(read_line(from_child)));
    ::wait(nullptr);
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool write = argc > 1 && !std::strcmp(argv[1], "write");
    const int count = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("%s, %d nested value(s) of 16,000 x 1,000 Booleans\n", write ? "write" : "answer", count);
    return write ? run_write(count) : run_answer(count);
}
