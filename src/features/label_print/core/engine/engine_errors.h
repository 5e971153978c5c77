// The kinds of error the label engine raises, defined once for every part of
// it (label records, generators, the printer transport, the tag bridge, the
// print watch and the engine's PLC drivers). Each is an ordinary error
// (std::runtime_error) whose message is ready to show, so a caller that
// catches all ordinary errors catches them too; a caller that must tell one
// kind from another (the bridge answering an unknown tag, a driver that is
// not connected) catches the kind.
#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace hmi::label {

// A key or name that is not there.
class LookupError : public std::runtime_error {
public:
    explicit LookupError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A missing key of a record, or a name nobody knows; carries the key.
class NotFoundError : public LookupError {
public:
    // The message names the key: "missing key 'width_mm'".
    explicit NotFoundError(const QString& key)
        : LookupError(QStringLiteral("missing key '") + key + QLatin1Char('\'')), key_(key)
    {
    }
    NotFoundError(const QString& key, const QString& message) : LookupError(message), key_(key) {}
    const QString& key() const noexcept { return key_; }

private:
    QString key_;
};

// A value of the wrong kind or form: a text where a number is needed, a
// text that holds no whole number, a null where a value is required.
class InvalidValueError : public std::runtime_error {
public:
    explicit InvalidValueError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A link that is not up; "Not connected" unless told otherwise.
class ConnectionError : public std::runtime_error {
public:
    ConnectionError() : ConnectionError(QStringLiteral("Not connected")) {}
    explicit ConnectionError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A number beyond what can be represented (an integer beyond 64 bits, an
// infinite length).
class OverflowError : public std::runtime_error {
public:
    explicit OverflowError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// An operation that the other side refused or that failed for a reason of
// its own (a controller refusing a read).
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace hmi::label
