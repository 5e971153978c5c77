// A real sshd on a free loopback port with throwaway host and client keys, a
// config of its own and key login for the user running the tests. The
// client options pin into the fixture's own store and offer its key.
#pragma once

#include "comms/ssh/ssh_session.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace hmi::test {

class SshdServer {
public:
    SshdServer();
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Why the machine cannot run sshd here (a test skips then); empty when it can.
    QString unavailable() const { return unavailable_; }
    // Starts sshd with `host_key` (a key name of the fixture: "host_key" or
    // "host_key2") and further config lines; waits until it greets with its
    // banner. On another free port when another process took the fixture's
    // meanwhile. The reason when it does not start.
    QString start(const char* host_key = "host_key", const QString& extra_config = QString());
    void stop();

    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    int port() const { return port_; }
    // Options that log in with the client key and pin into the fixture's store.
    comms::ssh::SshOptions options() const;
    // The user running the tests: the one sshd lets in with the client key.
    static QString user();

private:
    // No spaces: sshd's config and the client's options split at them.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tornelo-sshd-XXXXXX")};
    QProcess sshd_;
    QString start_on_port(const char* host_key, const QString& extra_config, bool* taken);

    QString unavailable_;
    int port_ = 0;
};

bool ssh_keygen(const QString& path);

}  // namespace hmi::test
