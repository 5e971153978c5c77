// One login attempt against the project's accounts.
#pragma once

#include "core/value.h"
#include "features/users/core/security.h"
#include "runtime/operator_session.h"

#include <QString>

#include <optional>

namespace hmi {

// Walks `users` of the security record in list order and returns the first
// account whose `username` equals the typed name (trimmed at both ends; the
// stored name exactly, letter case included), that is enabled (missing:
// enabled) and whose password verifies against the typed password (taken as
// typed). None when no account does.
//
// An account whose stored hash or salt is malformed never matches: that is
// logged (the account's name, never the hash, the salt or the password) and
// the walk goes on, so one damaged record cannot stop the others from logging
// in, and the operator sees the same refusal as for a wrong password. Every
// outcome is logged with its result, and with the user name only when it is
// an account's name: operators sometimes type a password into the name field.
//
// Every attempt derives one key at least: when no account's password was
// checked (no such name, the account disabled, without a password or
// damaged), the typed password is hashed against a stand-in salt, so the
// time a refusal takes does not tell whether a user name exists.
//
// `check` is the password check (verify_password; a stand-in in tests).
using PasswordCheck = bool (*)(const QString& password, const QString& password_hash, const QString& salt_hex);
std::optional<LoginResult> try_login(const Value& security, const QString& username, const QString& password,
                                     PasswordCheck check = verify_password);

}  // namespace hmi
