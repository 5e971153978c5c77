// A leak detector of our own speaking the 3G ASCII command set on a
// loopback port: each command (its text without CR) is answered by the
// bytes set for it, sent in parts with a pause before each part where
// asked (a late acknowledgement); a command without an answer set gets a
// bare NAK. It records the commands it received.
#pragma once

#include "support/loopback_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace hmi::test {

class PfeifferPeer : public LoopbackServer {
public:
    struct Part {
        QByteArray bytes;
        int delay_ms = 0;
    };

    PfeifferPeer();
    ~PfeifferPeer() override;

    // The answer to a command: its value, CR and ACK.
    void set_value(const QString& command, const QByteArray& value);
    void set_answer(const QString& command, QList<Part> parts);

    std::vector<QString> commands() const;
    void clear_commands();
    bool wait_for_commands(int n, int ms) const;
    // Waits until n answers were sent in full (or their connection was gone).
    bool wait_for_answers(int n, int ms) const;

private:
    void serve_connection(int fd) override;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QHash<QString, QList<Part>> answers_;
    std::vector<QString> commands_;
    int answers_sent_ = 0;
};

}  // namespace hmi::test
