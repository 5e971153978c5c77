#include "comms/kit/serial_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace hmi::comms {

namespace {

QString errno_text(int e)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(e, buf, sizeof buf));
}

}  // namespace

bool serial_baud_constant(int baud, unsigned int* speed)
{
    static const std::pair<int, speed_t> table[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const auto& entry : table)
        if (entry.first == baud) {
            *speed = entry.second;
            return true;
        }
    return false;
}

SerialLine::~SerialLine()
{
    close();
}

bool SerialLine::open(const Options& o, QString* error)
{
    close();
    auto refuse = [error](const QString& text) {
        *error = text;
        return false;
    };
    speed_t speed{};
    if (!serial_baud_constant(o.baudrate, &speed))
        return refuse(QStringLiteral("Invalid baud rate: %1").arg(o.baudrate));
    if (o.bytesize < 5 || o.bytesize > 8)
        return refuse(QStringLiteral("Invalid char len: %1").arg(o.bytesize));
    if (o.stopbits != 1 && o.stopbits != 1.5 && o.stopbits != 2)
        return refuse(QStringLiteral("Invalid stop bit specification: %1").arg(o.stopbits));
    static const QString parities = QStringLiteral("NEOMS");
    if (o.parity.size() != 1 || !parities.contains(o.parity))
        return refuse(QStringLiteral("Invalid parity: '%1'").arg(o.parity));
    if (!(o.timeout_s >= 0) || !std::isfinite(o.timeout_s))
        return refuse(QStringLiteral("Invalid timeout: %1").arg(o.timeout_s));

    const QByteArray path = o.port.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(QStringLiteral("could not open port %1: %2").arg(o.port, errno_text(errno)));
    auto give_up = [&](const QString& text) {
        ::close(fd);
        return refuse(QStringLiteral("could not open port %1: %2").arg(o.port, text));
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return give_up(errno == EWOULDBLOCK ? QStringLiteral("the port is in use by another program")
                                            : errno_text(errno));
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return give_up(errno_text(errno));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= o.bytesize == 5 ? CS5 : o.bytesize == 6 ? CS6 : o.bytesize == 7 ? CS7 : CS8;
    // Linux has no 1.5 stop bits; two come closest.
    if (o.stopbits != 1)
        tio.c_cflag |= CSTOPB;
    switch (o.parity[0].toLatin1()) {
    case 'E': tio.c_cflag |= PARENB; break;
    case 'O': tio.c_cflag |= PARENB | PARODD; break;
    case 'M': tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        return give_up(errno_text(errno));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return give_up(errno_text(errno));
    std::scoped_lock both(read_mutex_, write_mutex_);
    wake_fd_ = wake;
    timeout_ms_ = int(std::min(o.timeout_s * 1000.0, 24.0 * 3600 * 1000));
    buf_pos_ = buf_len_ = 0;
    closed_.store(false);
    fd_.store(fd, std::memory_order_release);
    return true;
}

void SerialLine::close() noexcept
{
    if (fd_.load() < 0)
        return;
    closed_.store(true);
    const int wake = wake_fd_;
    if (wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
    std::scoped_lock both(read_mutex_, write_mutex_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);  // releases the lock too
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
    buf_pos_ = buf_len_ = 0;
}

int SerialLine::wait(short events, int ms, QString* error)
{
    for (;;) {
        pollfd p[2] = {{fd_.load(), events, 0}, {wake_fd_, POLLIN, 0}};
        const int r = ::poll(p, 2, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            *error = errno_text(errno);
            return -1;
        }
        if (r == 0)
            return 0;
        if (p[1].revents || (p[0].revents & POLLNVAL)) {
            *error = QStringLiteral("port closed");
            return -1;
        }
        return 1;
    }
}

SerialLine::Read SerialLine::read_byte(char* out, QString* error)
{
    std::lock_guard lock(read_mutex_);
    if (closed_.load() || fd_.load() < 0) {
        *error = QStringLiteral("port closed");
        return Read::Failed;
    }
    if (buf_pos_ < buf_len_) {
        *out = buf_[buf_pos_++];
        return Read::Byte;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int w = wait(POLLIN, int(std::max<long long>(0, left.count())), error);
        if (w == 0)
            return Read::TimedOut;
        if (w < 0)
            return Read::Failed;
        const ssize_t n = ::read(fd_.load(), buf_, sizeof buf_);
        if (n > 0) {
            buf_pos_ = 1;
            buf_len_ = int(n);
            *out = buf_[0];
            return Read::Byte;
        }
        if (n == 0) {
            *error = QStringLiteral("device reports readiness to read but returned no data "
                                    "(device disconnected or multiple access on port?)");
            return Read::Failed;
        }
        if (errno == EINTR || errno == EAGAIN)
            continue;
        *error = QStringLiteral("read failed: ") + errno_text(errno);
        return Read::Failed;
    }
}

void SerialLine::discard_input()
{
    std::lock_guard lock(read_mutex_);
    buf_pos_ = buf_len_ = 0;
    if (fd_.load() >= 0)
        ::tcflush(fd_.load(), TCIFLUSH);
}

bool SerialLine::write_all(QByteArrayView bytes, QString* error)
{
    std::lock_guard lock(write_mutex_);
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (closed_.load() || fd_.load() < 0) {
            *error = QStringLiteral("port closed");
            return false;
        }
        const ssize_t n = ::write(fd_.load(), p, std::size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (wait(POLLOUT, -1, error) < 0)
                return false;
            continue;
        }
        *error = QStringLiteral("write failed: ") + errno_text(errno);
        return false;
    }
    return true;
}

}  // namespace hmi::comms
