#include "features/label_print/core/engine/printer_transport.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <windows.h>
#include <winspool.h>
#else
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#endif

namespace hmi::label {

namespace {

const QString& unavailable_text()
{
    static const QString text =
        QStringLiteral("The Windows print spooler interface is not installed: Windows printing is unavailable");
    return text;
}


// A text key, trimmed; the empty text when absent. A value that is no text
// (null included) is refused before anything is opened.
QString trimmed_text(const Dict& conn, QStringView key)
{
    const Value* v = conn.find(key);
    if (!v)
        return QString();
    if (!v->is_string())
        throw InvalidValueError(QLatin1Char('\'') + key.toString() + QStringLiteral("' is not a text: ") + py_repr(*v));
    return py_strip(v->as_string());
}

}  // namespace

PrinterTarget printer_target(const Value& connection)
{
    if (!connection.is_dict())
        throw InvalidValueError(QStringLiteral("the printer connection is not a map: ") + py_repr(connection));
    const Dict conn = connection.as_dict();
    const Value mode = conn.get(u"mode");
    PrinterTarget t;
    if (mode.is_string() && mode.as_string() == u"network") {
        t.network = true;
        t.host = trimmed_text(conn, u"host");
        if (t.host.isEmpty())
            throw PrinterError(QStringLiteral("Printer IP address is required"));
        // No port, or one that is null, 0, false or empty, is the default.
        const Value* port = conn.find(u"port");
        t.port = port && port->truthy() ? integer_conversion(*port, u"port") : DEFAULT_PORT;
        return t;
    }
    if (mode.is_string() && mode.as_string() == u"windows") {
        t.printer_name = trimmed_text(conn, u"printer_name");
        if (t.printer_name.isEmpty())
            throw PrinterError(QStringLiteral("Printer name is required"));
        return t;
    }
    throw PrinterError(QStringLiteral("Unknown connection mode '") + py_str(mode) + QLatin1Char('\''));
}

namespace {

[[noreturn]] void unreachable(const QString& host, std::int64_t port, const SocketError& error)
{
    throw PrinterError(QStringLiteral("Could not reach ") + host + u':' + QString::number(port) + QStringLiteral(" (") +
                           QString::fromUtf8(error.what()) + u')',
                       std::make_exception_ptr(error));
}

SocketError timed_out()
{
    return SocketError(QAbstractSocket::SocketTimeoutError, QStringLiteral("Socket operation timed out"));
}

SocketError socket_error(const QTcpSocket& socket)
{
    if (socket.error() == QAbstractSocket::UnknownSocketError)
        return timed_out();
    return SocketError(socket.error(), socket.errorString());
}

// Drops a connection whose bytes have not all left: a reset, so that the
// printer never receives the rest of a job that was reported as failed, and
// the system does not keep sending it after the socket is gone.
void reset(QTcpSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd != -1) {
        const linger off{1, 0};
#ifdef Q_OS_WIN
        ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), int(sizeof off));
#else
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &off, sizeof off);
#endif
    }
    socket.abort();
}

int remaining_ms(const QDeadlineTimer& deadline)
{
    return int(std::min<qint64>(deadline.remainingTime(), 1 << 30));
}

// Waits until the printer has acknowledged every byte handed to the system:
// an empty Qt buffer only means that the kernel holds them, and a job small
// enough for the socket buffers would otherwise count as delivered to a
// printer that never read it. Throws the time-out at the deadline, and the
// socket's error when the printer resets the connection first.
void wait_acknowledged(QTcpSocket& socket, const QString& host, std::int64_t port, const QDeadlineTimer& deadline)
{
#ifdef Q_OS_LINUX
    const int fd = int(socket.socketDescriptor());
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) {
            const SocketError error(QAbstractSocket::UnknownSocketError, qt_error_string(errno));
            reset(socket);
            unreachable(host, port, error);
        }
        if (unacknowledged == 0)
            return;
        if (deadline.hasExpired()) {
            reset(socket);
            unreachable(host, port, timed_out());
        }
        // A pause of a few milliseconds that only an error or a hang-up ends
        // early: the socket is left to Qt, and whatever the printer sends
        // back is neither read nor a reason to wake.
        pollfd pf{fd, 0, 0};
        if (::poll(&pf, 1, std::min(remaining_ms(deadline), 5)) > 0) {
            int code = 0;
            socklen_t len = sizeof code;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len);
            reset(socket);
            unreachable(host, port,
                        SocketError(QAbstractSocket::RemoteHostClosedError, qt_error_string(code ? code : ECONNRESET)));
        }
    }
#else
    // Elsewhere the send queue is not asked for: an empty Qt buffer, the
    // bytes handed to the system, counts as sent.
    Q_UNUSED(socket);
    Q_UNUSED(host);
    Q_UNUSED(port);
    Q_UNUSED(deadline);
#endif
}

// Opens a connection within `timeout`; throws the "Could not reach" error.
void connect_socket(QTcpSocket& socket, const QString& host, std::int64_t port, std::chrono::milliseconds timeout)
{
    if (port < 0 || port > 65535)
        unreachable(host, port, SocketError(QAbstractSocket::UnsupportedSocketOperationError,
                                            QStringLiteral("port out of range")));
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(int(timeout.count())))
        unreachable(host, port, socket_error(socket));
}

}  // namespace

QByteArray printer_payload(QStringView data)
{
    // Qt's encoder already writes one "?" for each lone surrogate.
    return data.toUtf8();
}

void _send_network(const QString& host, std::int64_t port, const QByteArray& data, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    connect_socket(socket, host, port, timeout);
    // The same time-out bounds the sending: every byte must have left by then.
    const QDeadlineTimer deadline(timeout);
    if (socket.write(data) != data.size())
        unreachable(host, port, socket_error(socket));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remaining_ms(deadline))) {
            const SocketError error = deadline.hasExpired() ? timed_out() : socket_error(socket);
            reset(socket);
            unreachable(host, port, error);
        }
    }
    wait_acknowledged(socket, host, port, deadline);
    // Nothing is queued any more: an orderly close, which the printer sees
    // as the end of the job.
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState &&
        !socket.waitForDisconnected(std::max(remaining_ms(deadline), 1))) {
        const SocketError error = socket_error(socket);
        reset(socket);
        unreachable(host, port, error);
    }
}

void _send_windows(SpoolerApi* spooler, const QString& printer_name, const QByteArray& data)
{
    if (!spooler)
        throw PrinterError(unavailable_text());
    SpoolerApi::Handle handle = nullptr;
    try {
        handle = spooler->open_printer(printer_name);
    } catch (...) {
        const std::exception_ptr cause = std::current_exception();
        throw PrinterError(QStringLiteral("Could not open printer '") + printer_name + QStringLiteral("' (") +
                               exception_message(cause) + u')',
                           cause);
    }
    std::exception_ptr failure;
    bool doc_started = false;
    try {
        spooler->start_doc(handle, QStringLiteral("Label"), QStringLiteral("RAW"));
        doc_started = true;
        spooler->start_page(handle);
        // The spooler may take fewer bytes than offered: the rest follows in
        // further calls, and a call that takes nothing ends the job as failed.
        const qint64 total = data.size();
        qint64 done = 0;
        do {
            const auto chunk = std::uint32_t(std::min<qint64>(total - done, qint64{1} << 30));
            const std::uint32_t wrote = std::min(spooler->write(handle, data.constData() + done, chunk), chunk);
            if (wrote == 0 && chunk > 0)
                throw SpoolerError(0, QStringLiteral("wrote %1 of %2 bytes").arg(done).arg(total));
            done += wrote;
        } while (done < total);
        spooler->end_page(handle);
    } catch (...) {
        failure = std::current_exception();
    }
    if (doc_started) {
        try {
            spooler->end_doc(handle);
        } catch (...) {
            // The first failure is the one that tells what went wrong.
            if (!failure)
                failure = std::current_exception();
        }
    }
    std::optional<PrinterError> error;
    if (failure)
        error.emplace(QStringLiteral("Failed writing to printer '") + printer_name + QStringLiteral("' (") +
                          exception_message(failure) + u')',
                      failure);
    // A failing close reports its own error in place of the one on its way.
    spooler->close_printer(handle);
    if (error)
        throw *error;
}

void _test_windows(SpoolerApi* spooler, const QString& printer_name)
{
    if (!spooler)
        throw PrinterError(unavailable_text());
    try {
        spooler->close_printer(spooler->open_printer(printer_name));
    } catch (...) {
        const std::exception_ptr cause = std::current_exception();
        throw PrinterError(QStringLiteral("Could not open printer '") + printer_name + QStringLiteral("' (") +
                               exception_message(cause) + u')',
                           cause);
    }
}

void send(const Value& connection, QStringView data)
{
    const QByteArray payload = printer_payload(data);
    const PrinterTarget t = printer_target(connection);
    if (t.network)
        _send_network(t.host, t.port, payload);
    else
        _send_windows(windows_spooler(), t.printer_name, payload);
}

QStringList list_windows_printers(SpoolerApi* spooler)
{
    return spooler ? spooler->enum_printers() : QStringList();
}

QStringList list_windows_printers()
{
    return list_windows_printers(windows_spooler());
}

void test_connection(const Value& connection)
{
    const PrinterTarget t = printer_target(connection);
    if (!t.network) {
        _test_windows(windows_spooler(), t.printer_name);
        return;
    }
    QTcpSocket socket;
    connect_socket(socket, t.host, t.port, std::chrono::seconds(DEFAULT_TIMEOUT));
    socket.abort();  // nothing was written, nothing is lost
}

// ---------------------------------------------------------------- the Windows spooler

#ifdef Q_OS_WIN

namespace {

// winspool.drv, loaded at run time so that a system without it only turns
// HAVE_WINDOWS_SPOOLER false.
class WindowsSpooler final : public SpoolerApi {
public:
    static std::unique_ptr<WindowsSpooler> load()
    {
        HMODULE lib = ::LoadLibraryW(L"winspool.drv");
        if (!lib)
            return nullptr;
        auto s = std::unique_ptr<WindowsSpooler>(new WindowsSpooler);
        bool ok = true;
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::GetProcAddress(lib, name));
            ok = ok && fn != nullptr;
        };
        get(s->enum_, "EnumPrintersW");
        get(s->open_, "OpenPrinterW");
        get(s->start_doc_, "StartDocPrinterW");
        get(s->start_page_, "StartPagePrinter");
        get(s->write_, "WritePrinter");
        get(s->end_page_, "EndPagePrinter");
        get(s->end_doc_, "EndDocPrinter");
        get(s->close_, "ClosePrinter");
        if (!ok)
            return nullptr;
        return s;
    }

    QStringList enum_printers() override
    {
        const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
        DWORD needed = 0, count = 0;
        enum_(flags, nullptr, 1, nullptr, 0, &needed, &count);
        QByteArray buf(qsizetype(needed), Qt::Uninitialized);
        if (!enum_(flags, nullptr, 1, reinterpret_cast<LPBYTE>(buf.data()), needed, &needed, &count))
            fail();
        QStringList names;
        const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buf.constData());
        for (DWORD i = 0; i < count; ++i)
            names << QString::fromWCharArray(info[i].pName);
        return names;
    }
    Handle open_printer(const QString& name) override
    {
        HANDLE h = nullptr;
        std::wstring w = name.toStdWString();
        if (!open_(w.data(), &h, nullptr))
            fail();
        return h;
    }
    void start_doc(Handle h, const QString& doc_name, const QString& data_type) override
    {
        std::wstring doc = doc_name.toStdWString(), type = data_type.toStdWString();
        DOC_INFO_1W info{doc.data(), nullptr, type.data()};
        if (start_doc_(h, 1, reinterpret_cast<LPBYTE>(&info)) == 0)
            fail();
    }
    void start_page(Handle h) override { check(start_page_(h)); }
    std::uint32_t write(Handle h, const char* data, std::uint32_t n) override
    {
        DWORD wrote = 0;
        check(write_(h, const_cast<char*>(data), n, &wrote));
        return wrote;
    }
    void end_page(Handle h) override { check(end_page_(h)); }
    void end_doc(Handle h) override { check(end_doc_(h)); }
    void close_printer(Handle h) override { check(close_(h)); }

private:
    WindowsSpooler() = default;
    [[noreturn]] static void fail()
    {
        const DWORD code = ::GetLastError();
        throw SpoolerError(code, qt_error_string(int(code)));
    }
    static void check(BOOL ok)
    {
        if (!ok)
            fail();
    }

    decltype(&::EnumPrintersW) enum_ = nullptr;
    decltype(&::OpenPrinterW) open_ = nullptr;
    decltype(&::StartDocPrinterW) start_doc_ = nullptr;
    decltype(&::StartPagePrinter) start_page_ = nullptr;
    decltype(&::WritePrinter) write_ = nullptr;
    decltype(&::EndPagePrinter) end_page_ = nullptr;
    decltype(&::EndDocPrinter) end_doc_ = nullptr;
    decltype(&::ClosePrinter) close_ = nullptr;
};

}  // namespace

SpoolerApi* windows_spooler()
{
    static const std::unique_ptr<WindowsSpooler> spooler = WindowsSpooler::load();
    return spooler.get();
}

#else

SpoolerApi* windows_spooler()
{
    return nullptr;
}

#endif

const bool HAVE_WINDOWS_SPOOLER = windows_spooler() != nullptr;

}  // namespace hmi::label
