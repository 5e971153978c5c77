// The account key of the maker's AI gateway: what the user enters once in
// the AI account box, and what every gateway request carries as its account
// credential.
//
// It is kept in a file of its own beside the user's settings store, readable
// and writable by the user alone (mode 0600, set before the key is written),
// never in a project. The key goes only into that file and into the request
// header: no log line, message or error text holds it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace hmi {

// The longest account key accepted.
inline constexpr qsizetype MAX_ACCOUNT_KEY = 512;

// Where the key is kept: "ai_account_key" in the folder of the user's
// settings store (QSettings with no arguments). Call once the
// application's organisation and name are set.
QString default_account_key_path();

// Why a key cannot be used (a header value: printable ASCII without blanks,
// at most MAX_ACCOUNT_KEY characters, not empty), or nullopt when it can.
// The text never quotes the key.
std::optional<QString> account_key_problem(QStringView key);

// The stored key, trimmed; empty when there is none or it cannot be read
// or used. A file that others may read is made the user's alone first.
QByteArray read_account_key(const QString& path);

// Stores the key (trimmed) in place of any earlier one, in one step.
// Returns nullopt, or why it could not be stored (the key is not quoted).
std::optional<QString> write_account_key(const QString& path, QStringView key);

}  // namespace hmi
