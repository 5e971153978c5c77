// What the ASCII TCP flood test's session process and the flood benchmark
// share: a network namespace's loopback brought up, a connection from a
// given loopback address, SIGTERM taken on the event loop, and the project:
// two server-mode ASCII TCP devices, "flood" on port 9004 (host as given)
// and "other" on port 9005 (host 127.0.0.1), with the tags Flood.Rx,
// Flood.Count and Other.Count.
#pragma once

#include "core/value.h"
#include "project/project_document.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace hmi::test {

// Brings up "lo" (down in a fresh network namespace); true when it is up.
inline bool bring_up_loopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok && !(ifr.ifr_flags & IFF_UP)) {
        ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    ::close(fd);
    return ok;
}

// A non-blocking connection from `from` to 127.0.0.1:`port`; -1 on failure.
inline int dial_loopback(const char* from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// SIGTERM runs `on_stop` on the event loop (through a pipe, as the runtime
// takes it); false when there is no pipe.
inline bool take_sigterm_on_event_loop(std::function<void()> on_stop)
{
    static int pipe_fds[2] = {-1, -1};
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [on_stop = std::move(on_stop)] { on_stop(); });
    struct sigaction action {};
    action.sa_handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

inline ProjectDocument ascii_flood_project(const char* flood_host)
{
    const auto tag = [](const char* name, const char* device, const char* address, const char* type) {
        return Value(Dict{{"name", Value(name)},
                          {"device_id", Value(device)},
                          {"plc_address", Value(address)},
                          {"data_type", Value(type)}});
    };
    const auto device = [](const char* id, const char* host, int port) {
        return Value(Dict{{"device_id", Value(id)},
                          {"name", Value(id)},
                          {"protocol", Value("ascii_tcp")},
                          {"enabled", Value(true)},
                          {"connection",
                           Value(Dict{{"host", Value(host)}, {"port", Value(port)}, {"mode", Value("server")}})}});
    };
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", Value(List{tag("Flood.Rx", "flood", "ATCP:RX", "STRING"),
                                tag("Flood.Count", "flood", "ATCP:RX_COUNT", "DINT"),
                                tag("Other.Count", "other", "ATCP:RX_COUNT", "DINT")}));
    doc.set(u"device_io_modules", Value(List{device("flood", flood_host, 9004), device("other", "127.0.0.1", 9005)}));
    return doc;
}

}  // namespace hmi::test
