// The other end of a loopback TCP connection the test holds, as the system
// lists it in /proc/net/tcp: what a server that closed its end still
// leaves queued there for the test's end.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

namespace hmi::test {

struct TcpEnd {
    int state = 0;        // 1 established, 4 FIN-WAIT-1, ...
    qint64 unsent = 0;    // bytes it still holds to send
    bool orphan = false;  // its program closed it: the system alone holds it
};

// The end opposite the test's socket `fd`; nullopt once the system no
// longer lists it (closed, and nothing kept of it).
inline std::optional<TcpEnd> other_end_of(int fd)
{
    sockaddr_in own{}, peer{};
    socklen_t size = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0)
        return std::nullopt;
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return std::nullopt;
    // As /proc/net/tcp writes them: the address's 32 bits as the machine
    // holds them, in hex, and the port.
    const auto text = [](const sockaddr_in& a) {
        return QByteArray::number(quint32(a.sin_addr.s_addr), 16).toUpper().rightJustified(8, '0') + ':'
               + QByteArray::number(ntohs(a.sin_port), 16).toUpper().rightJustified(4, '0');
    };
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> field = line.simplified().split(' ');
        if (field.size() < 5 || field[1] != text(peer) || field[2] != text(own))
            continue;
        return TcpEnd{field[3].toInt(nullptr, 16), field[4].split(':').value(0).toLongLong(nullptr, 16),
                      field.value(9) == "0"};
    }
    return std::nullopt;
}

}  // namespace hmi::test
