#include "support/sshd_fixture.h"

#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hmi::test {

using namespace std::chrono_literals;

namespace {

int free_loopback_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t len = sizeof a;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Whether sshd itself listens on `port`: a connection that greets with the
// SSH banner. A bare connect is not enough: another process that took the
// port meanwhile, or a connect to a port in the ephemeral range that meets
// itself, would pass for sshd.
bool greets(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (ok) {
        sockaddr_in self{};
        socklen_t len = sizeof self;
        ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0 && self.sin_port != a.sin_port;
    }
    if (ok) {
        char banner[4] = {};
        std::size_t got = 0;
        QDeadlineTimer deadline(2s);
        while (ok && got < sizeof banner) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) != 1) {
                ok = false;
                break;
            }
            const ssize_t n = ::recv(fd, banner + got, sizeof banner - got, 0);
            if (n <= 0)
                ok = false;
            else
                got += std::size_t(n);
        }
        ok = ok && std::memcmp(banner, "SSH-", 4) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

}  // namespace

bool ssh_keygen(const QString& path)
{
    return QProcess::execute(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", path}) == 0;
}

SshdServer::SshdServer()
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")) || QStandardPaths::findExecutable("ssh").isEmpty() ||
        QStandardPaths::findExecutable("sftp").isEmpty()) {
        unavailable_ = QStringLiteral("openssh-server and openssh-client are needed (scripts/install-deps)");
        return;
    }
    if (::geteuid() == 0 && !QDir().mkpath(QStringLiteral("/run/sshd"))) {
        unavailable_ = QStringLiteral("sshd's privilege separation folder /run/sshd cannot be made");
        return;
    }
    if (!dir_.isValid() || !ssh_keygen(path("host_key")) || !ssh_keygen(path("host_key2")) ||
        !ssh_keygen(path("client_key")) || !ssh_keygen(path("stranger_key"))) {
        unavailable_ = QStringLiteral("throwaway keys cannot be made");
        return;
    }
    write_file(path("authorized_keys"), read_file(path("client_key.pub")));
    port_ = free_loopback_port();
    if (port_ == 0)
        unavailable_ = QStringLiteral("no free loopback port");
}

SshdServer::~SshdServer() { stop(); }

QString SshdServer::start(const char* host_key, const QString& extra_config)
{
    // The port was free when it was chosen; another test's process may have
    // taken it since (sshd then cannot bind it): a few tries, each on a port
    // free anew.
    QString why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0 && (port_ = free_loopback_port()) == 0)
            return QStringLiteral("no free loopback port");
        bool taken = false;
        why = start_on_port(host_key, extra_config, &taken);
        if (why.isEmpty() || !taken)
            return why;
    }
    return why;
}

QString SshdServer::start_on_port(const char* host_key, const QString& extra_config, bool* taken)
{
    QString sftp_server = QStringLiteral("/usr/lib/openssh/sftp-server");
    write_file(path("sshd_config"),
               QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\nAuthorizedKeysFile %4\n"
                              "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                              "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin yes\n"
                              "Subsystem sftp %5\n%6\n")
                   .arg(port_)
                   .arg(path(host_key), path("sshd.pid"), path("authorized_keys"), sftp_server, extra_config)
                   .toUtf8());
    sshd_.start(QStringLiteral("/usr/sbin/sshd"), {"-D", "-e", "-f", path("sshd_config")});
    if (!sshd_.waitForStarted())
        return sshd_.errorString();
    QDeadlineTimer deadline(10s);
    while (!greets(port_)) {
        sshd_.waitForReadyRead(50);  // wakes early when sshd reports a problem
        if (deadline.hasExpired() || sshd_.state() != QProcess::Running) {
            stop();
            const QString err = QString::fromLocal8Bit(sshd_.readAllStandardError()).trimmed();
            *taken = err.contains(QStringLiteral("Address already in use")) ||
                     err.contains(QStringLiteral("Cannot bind any address"));
            return err.isEmpty() ? QStringLiteral("sshd did not answer on port %1").arg(port_) : err;
        }
    }
    return QString();
}

void SshdServer::stop()
{
    if (sshd_.state() != QProcess::NotRunning) {
        sshd_.terminate();
        if (!sshd_.waitForFinished(hmi::test::HANG_GUARD_MS)) {
            sshd_.kill();
            sshd_.waitForFinished();
        }
    }
}

comms::ssh::SshOptions SshdServer::options() const
{
    comms::ssh::SshOptions o;
    o.known_hosts_path = path("ssh_known_hosts");
    o.extra_options = {"-o", "IdentityFile=" + path("client_key"), "-o", "IdentitiesOnly=yes"};
    return o;
}

QString SshdServer::user()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

}  // namespace hmi::test
