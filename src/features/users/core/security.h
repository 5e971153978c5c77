// The project's security model: password hashing and verification (in
// core/password_hash.h, which the project builders below the features share),
// and the user accounts of the project's `security` record.
//
// A password is only ever stored or checked as a salted PBKDF2-HMAC-SHA256
// hash, lower-case hexadecimal; no password is kept in the clear. Who is
// logged in, the security-enabled flag and the authorization rule live in the
// operator session (runtime/operator_session.h), owned by the project session;
// whether a login is asked for at all (login_required) is read from the
// record beside its defaults (project/project_document.h), which the window
// checks without this feature.
//
// The `security` record (top-level key of the project): `enabled` (false),
// `groups` (list of group names), `users` (list of accounts). An account:
// `username` (a missing one matches no login), `password_hash` (""),
// `salt` (""), `group` (""), `enabled` (true).
#pragma once

#include "core/password_hash.h"
#include "core/value.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace hmi {

// ----------------------------------------------------------- the record
// An account's fields, each with its default when missing.
std::optional<QString> account_username(const Value& account);  // none: no name
QString account_password_hash(const Value& account);
QString account_salt(const Value& account);
QString account_group(const Value& account);
bool account_enabled(const Value& account);
// A password is set: the stored hash is not empty.
bool account_has_password(const Value& account);

// The account could log in with the right password: enabled, named, and a
// stored hash and salt of the right form.
bool account_can_log_in(const Value& account);

// A new account as the Users tab adds it: the name, no password, the group,
// enabled. Keys in the order they are saved.
Dict new_user_account(const QString& username, const QString& group);

}  // namespace hmi
