#include "support/pfeiffer_peer.h"

#include <poll.h>

namespace hmi::test {

PfeifferPeer::PfeifferPeer()
{
    start();
}

PfeifferPeer::~PfeifferPeer()
{
    stop();
}

void PfeifferPeer::set_value(const QString& command, const QByteArray& value)
{
    set_answer(command, {Part{value + "\r\x06", 0}});
}

void PfeifferPeer::set_answer(const QString& command, QList<Part> parts)
{
    std::lock_guard lk(mutex_);
    answers_.insert(command, std::move(parts));
}

std::vector<QString> PfeifferPeer::commands() const
{
    std::lock_guard lk(mutex_);
    return commands_;
}

void PfeifferPeer::clear_commands()
{
    std::lock_guard lk(mutex_);
    commands_.clear();
}

bool PfeifferPeer::wait_for_commands(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return int(commands_.size()) >= n; });
}

bool PfeifferPeer::wait_for_answers(int n, int ms) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return answers_sent_ >= n; });
}

void PfeifferPeer::serve_connection(int fd)
{
    for (;;) {
        QByteArray line;
        if (!wait_readable(fd) || !read_line(fd, &line))
            return;
        const QString command = QString::fromLatin1(line.chopped(1));
        QList<Part> parts;
        {
            std::lock_guard lk(mutex_);
            commands_.push_back(command);
            parts = answers_.value(command, {Part{QByteArray(1, '\x15'), 0}});
        }
        changed_.notify_all();
        bool sent = true;
        for (const Part& p : parts) {
            if (p.delay_ms > 0)
                ::poll(nullptr, 0, p.delay_ms);  // the device's own pace
            sent = sent && send_bytes(fd, p.bytes);
        }
        {
            std::lock_guard lk(mutex_);
            ++answers_sent_;
        }
        changed_.notify_all();
        if (!sent)
            return;
    }
}

}  // namespace hmi::test
