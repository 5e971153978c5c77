// Starts the npm OPC UA server of tests/peers/opcua_server.mjs on a free
// loopback port, installing it first where it is missing. Header-only, so the
// benchmarks use it as the tests do.
#pragma once

#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace hmi::test {

class OpcUaPeer {
public:
    OpcUaPeer() = default;
    ~OpcUaPeer() { stop(); }
    OpcUaPeer(const OpcUaPeer&) = delete;
    OpcUaPeer& operator=(const OpcUaPeer&) = delete;

    // Installs the npm packages where missing (once per machine). False, with
    // why(), when npm cannot install them.
    bool install()
    {
        if (!npm_dir_.isEmpty())
            return true;
        if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty()) {
            why_ = QStringLiteral("bash is missing");
            return false;
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("bash"),
                {QStringLiteral(TORNELO_SOURCE_DIR "/scripts/opcua-test-peer")});
        if (!p.waitForFinished(600'000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            why_ = QStringLiteral("npm could not install node-opcua-server: ") +
                   QString::fromLocal8Bit(p.readAllStandardError()).trimmed().right(400);
            return false;
        }
        npm_dir_ = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().section('\n', -1);
        return true;
    }

    // Starts the server with `bench_nodes` extra nodes, on `port` (0: a free
    // one); with `bench_change_ms`, every bench node changes that often.
    // False, with why(), when it does not come up.
    bool start(int bench_nodes = 0, int port = 0, int bench_change_ms = 0)
    {
        if (!install())
            return false;
        if (!pki_) {
            pki_ = std::make_unique<QTemporaryDir>();
            if (!pki_->isValid()) {
                why_ = QStringLiteral("no temporary folder");
                return false;
            }
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = port != 0 ? port : free_port();
            bench_nodes_ = bench_nodes;
            bench_change_ms_ = bench_change_ms;
            if (launch())
                return true;
            if (port != 0)
                break;
        }
        return false;
    }

    // Starts it again on the same port (after kill()).
    bool restart() { return launch(); }

    // Ends the server as an orderly shutdown would.
    void stop()
    {
        if (!process_)
            return;
        process_->closeWriteChannel();
        if (!process_->waitForFinished(hmi::test::HANG_GUARD_MS)) {
            process_->kill();
            process_->waitForFinished(5'000);
        }
        process_.reset();
    }

    // Ends it at once, as a crash or a pulled cable would.
    void kill()
    {
        if (!process_)
            return;
        process_->kill();
        process_->waitForFinished(5'000);
        process_.reset();
    }

    // One line of the server's own commands ("limit 3", "random 10", "reads":
    // see opcua_server.mjs); its answer, once in force, or empty when none
    // came.
    QByteArray command(const QByteArray& line)
    {
        if (!process_)
            return {};
        process_->readAllStandardOutput();
        process_->write(line + '\n');
        // Its answer is "ok" or "reads N"; other lines are its own warnings.
        QByteArray out;
        QDeadlineTimer deadline(hmi::test::HANG_GUARD_MS);
        while (!deadline.hasExpired()) {
            const QList<QByteArray> lines = out.split('\n');
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {  // whole lines only
                if (lines[i] == "ok" || lines[i].startsWith("reads "))
                    return lines[i];
            }
            if (!process_->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
            out += process_->readAllStandardOutput();
        }
        return {};
    }

    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo").arg(port_); }
    int port() const { return port_; }
    QString npm_dir() const { return npm_dir_; }
    QString why() const { return why_; }

private:
    static int free_port()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    bool launch()
    {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->start(QStringLiteral("node"),
                        {QStringLiteral(TORNELO_SOURCE_DIR "/tests/peers/opcua_server.mjs"), npm_dir_,
                         QString::number(port_), pki_->path(), QString::number(bench_nodes_),
                         QString::number(bench_change_ms_)});
        if (!process_->waitForStarted(hmi::test::HANG_GUARD_MS)) {
            why_ = QStringLiteral("node could not be started");
            process_.reset();
            return false;
        }
        // The server prints "ready <url>" once it listens (other lines are its
        // own warnings).
        QByteArray out;
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            if (!process_->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
            out += process_->readAllStandardOutput();
            if (out.contains("\nready ") || out.startsWith("ready "))
                return true;
        }
        why_ = QStringLiteral("OPC UA test server did not start: ") +
               QString::fromLocal8Bit(process_->readAllStandardError()).right(400);
        kill();
        return false;
    }

    QString npm_dir_;
    QString why_;
    int port_ = 0;
    int bench_nodes_ = 0;
    int bench_change_ms_ = 0;
    std::unique_ptr<QTemporaryDir> pki_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace hmi::test
