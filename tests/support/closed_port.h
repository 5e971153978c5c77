// A loopback port on which nothing listens, for tests of refused connects.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace hmi::test {

// The socket stays bound, never listening, until the process ends: a
// port merely closed again can be taken by another test's server before
// the connect that should be refused.
inline std::uint16_t held_closed_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return 1;
    }
    static std::mutex held_mutex;
    static std::vector<int> held;
    std::lock_guard lock(held_mutex);
    held.push_back(fd);
    return ntohs(addr.sin_port);
}

}  // namespace hmi::test
