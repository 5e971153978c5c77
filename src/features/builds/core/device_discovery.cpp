// The scan of this machine's /24 networks for SSH: plain TCP connects and
// reverse look-ups, nothing sent.
#include "features/builds/core/device_deploy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace hmi::device_deploy {

namespace {

QString prefix_of(const QString& ip)
{
    const QStringList parts = ip.split(u'.');
    return parts.size() == 4 ? parts.mid(0, 3).join(u'.') : QString();
}

}  // namespace

QStringList local_subnet_prefixes()
{
    // Every adapter's IPv4 address, not only the default route's: a PC on
    // Wi-Fi may also be wired straight to an isolated device network.
    std::set<QString> prefixes;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            const QString ip = QString::fromLatin1(text);
            const QString p = prefix_of(ip);
            if (!ip.startsWith(u"127.") && !p.isEmpty())
                prefixes.insert(p);
        }
    }
    ::freeifaddrs(list);
    return QStringList(prefixes.begin(), prefixes.end());
}

bool probe_tcp(const QString& ip, int port, std::chrono::milliseconds timeout)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(&p, 1, int(timeout.count())) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    ::close(fd);
    return ok;
}

QString reverse_lookup(const QString& ip)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr) != 1)
        return {};
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromLocal8Bit(host);
}

std::vector<DiscoveredDevice> discover_devices(const std::function<void(const DiscoveredDevice&)>& on_found,
                                               const DiscoveryOptions& options)
{
    const QStringList prefixes = options.prefixes();
    if (prefixes.isEmpty())
        return {};
    if (options.max_workers < 1)
        throw std::invalid_argument("max_workers must be at least 1");
    QStringList addresses;
    for (const QString& p : prefixes) {
        for (int host = 1; host <= 254; ++host)
            addresses << p + u'.' + QString::number(host);
    }
    struct Slot {
        bool done = false;
        std::optional<DiscoveredDevice> device;
        std::exception_ptr error;
    };
    std::vector<Slot> results(size_t(addresses.size()));
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    const auto probe_loop = [&] {
        for (;;) {
            const qsizetype i = next.fetch_add(1);
            if (i >= addresses.size() || stop)
                return;
            Slot result;
            try {
                const QString& ip = addresses[i];
                if (options.probe(ip, options.port, options.timeout)) {
                    DiscoveredDevice d{ip, options.lookup(ip)};
                    if (on_found)
                        on_found(d);
                    result.device = d;
                }
            } catch (...) {
                result.error = std::current_exception();
            }
            result.done = true;
            std::lock_guard lock(mutex);
            results[size_t(i)] = std::move(result);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    const int count = int(std::min<qsizetype>(options.max_workers, addresses.size()));
    workers.reserve(size_t(count));
    for (int w = 0; w < count; ++w)
        workers.emplace_back(probe_loop);
    std::vector<DiscoveredDevice> found;
    std::exception_ptr error;
    for (size_t i = 0; i < results.size() && !error; ++i) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return results[i].done; });
        if (results[i].error)
            error = results[i].error;
        else if (results[i].device)
            found.push_back(*results[i].device);
    }
    stop = true;
    for (std::thread& t : workers)
        t.join();
    if (error)
        std::rethrow_exception(error);
    return found;
}

}  // namespace hmi::device_deploy
