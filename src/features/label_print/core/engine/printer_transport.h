// The printer transport: a finished ZPL or TSPL stream delivered byte for
// byte, as its UTF-8 encoding with nothing added, to a label printer over a
// raw TCP connection (port 9100 by default) or as a RAW job on a Windows print
// queue; beside it the listing of the Windows queues and the connection test
// of a printer setup. Nothing is kept between calls; everything runs and
// blocks on the caller's thread (the print watch's own), with no event loop.
//
// A PrinterConnection is a Dict: "mode" ("network" or "windows", compared
// exactly), "host" and "port" for the network, "printer_name" for a queue.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace hmi::label {

constexpr int DEFAULT_PORT = 9100;
// Seconds: the bound of each connection attempt, and of the sending.
constexpr int DEFAULT_TIMEOUT = 5;

// Whether the Windows print spooler could be loaded (decided once, at load).
extern const bool HAVE_WINDOWS_SPOOLER;

// The one error of printing: a message ready to show that names the target,
// and, where a lower layer failed, that failure as its cause.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString& message, std::exception_ptr cause = nullptr)
        : std::runtime_error(message.toStdString()), cause_(std::move(cause))
    {
    }
    // The socket or spooler error this one reports; null for a bad record.
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

// A failed socket operation: its code (QAbstractSocket::SocketError) and the
// system's description.
class SocketError : public std::runtime_error {
public:
    SocketError(int code, const QString& text) : std::runtime_error(text.toStdString()), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// A failed spooler call: the system error code and its description.
class SpoolerError : public std::runtime_error {
public:
    SpoolerError(std::uint32_t code, const QString& text) : std::runtime_error(text.toStdString()), code_(code) {}
    std::uint32_t code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

// The Windows spooler calls the transport makes, one method each; each
// throws SpoolerError when its call fails. The real one exists only on
// Windows; tests hand a fake to the functions that take one.
class SpoolerApi {
public:
    using Handle = void*;
    virtual ~SpoolerApi() = default;
    // EnumPrinters, local queues and the user's connections, level 1.
    virtual QStringList enum_printers() = 0;
    virtual Handle open_printer(const QString& name) = 0;
    // StartDocPrinter, level 1: the document name, no output file, "RAW".
    virtual void start_doc(Handle h, const QString& doc_name, const QString& data_type) = 0;
    virtual void start_page(Handle h) = 0;
    // WritePrinter: the count of bytes the spooler took.
    virtual std::uint32_t write(Handle h, const char* data, std::uint32_t n) = 0;
    virtual void end_page(Handle h) = 0;
    virtual void end_doc(Handle h) = 0;
    virtual void close_printer(Handle h) = 0;
};

// This system's spooler, or null where there is none (HAVE_WINDOWS_SPOOLER).
SpoolerApi* windows_spooler();

// The command text as the printer receives it: UTF-8, a lone surrogate as
// "?", everything else (control characters, line ends) unchanged.
QByteArray printer_payload(QStringView data);

// Where a checked printer connection points: the trimmed host and the port
// (null, 0, false and the empty text mean DEFAULT_PORT), or the trimmed
// queue name.
struct PrinterTarget {
    bool network = false;
    QString host;
    std::int64_t port = 0;
    QString printer_name;
};

// The checks send() and test_connection() make first, in this order: the
// mode ("Unknown connection mode '...'"), the host ("Printer IP address is
// required") or queue name ("Printer name is required"), then the port's
// conversion. The record errors are PrinterErrors; a host or name that is no
// text, or a port that holds no whole number, is an InvalidValueError.
PrinterTarget printer_target(const Value& connection);

// Sends `data` to the printer of `connection`. Returns once the printer has
// acknowledged every byte (on Linux; elsewhere once the system holds them)
// and the connection is closed, or once the spool job has ended and the
// queue is closed. Throws PrinterError for every failure it recognises; a
// host or printer name that is no text, or a port that holds no whole
// number, fails first with InvalidValueError.
void send(const Value& connection, QStringView data);

// The names of the Windows print queues, in the spooler's order; empty where
// there is no spooler. A failing enumeration throws SpoolerError.
QStringList list_windows_printers();
QStringList list_windows_printers(SpoolerApi* spooler);

// Checks that the printer of `connection` can be reached, without sending a
// byte or starting a job: a TCP connection opened and closed, or the queue
// opened and closed. Throws PrinterError as send() does.
void test_connection(const Value& connection);

// The two paths of send() and test_connection(), for the tests: the network
// path with its time-out, and the spooler paths against a given spooler
// (null: none).
void _send_network(const QString& host, std::int64_t port, const QByteArray& data,
                   std::chrono::milliseconds timeout = std::chrono::seconds(DEFAULT_TIMEOUT));
void _send_windows(SpoolerApi* spooler, const QString& printer_name, const QByteArray& data);
void _test_windows(SpoolerApi* spooler, const QString& printer_name);

}  // namespace hmi::label
