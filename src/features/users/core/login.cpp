#include "features/users/core/login.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "features/users/core/security.h"

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"users.login");
}

// A hash and salt of the stored form that no password hashes to in
// practice: the key an attempt derives when it checked no account.
const QString& stand_in_hash()
{
    static const QString h(HASH_BYTES * 2, QLatin1Char('0'));
    return h;
}
const QString& stand_in_salt()
{
    static const QString s(SALT_BYTES * 2, QLatin1Char('0'));
    return s;
}

}  // namespace

std::optional<LoginResult> try_login(const Value& security, const QString& username, const QString& password,
                                     PasswordCheck check)
{
    const QString name = py_strip(username);
    bool named = false;        // some account has this name
    bool enabled_one = false;  // one of them is enabled
    bool checked = false;      // a password was checked
    for (const Value& account : list_of(security, u"users")) {
        if (account_username(account) != name)
            continue;
        named = true;
        if (!account_enabled(account))
            continue;
        enabled_one = true;
        const QString hash = account_password_hash(account);
        const QString salt = account_salt(account);
        if (hash.isEmpty() || salt.isEmpty())
            continue;  // no password set: never logs in
        if (!is_stored_hash(hash) || !is_hex(salt)) {
            log().warning("Login: the stored password of user %s is damaged; that account cannot log in", name);
            continue;
        }
        checked = true;
        if (check(password, hash, salt)) {
            log().info("Login accepted for user %s", name);
            return LoginResult{name, account_group(account)};
        }
    }
    if (!checked)
        (void)check(password, stand_in_hash(), stand_in_salt());
    if (!named)
        log().info("Login refused: no account has the name typed");
    else if (!enabled_one)
        log().info("Login refused for user %s: the account is disabled", name);
    else
        log().info("Login refused for user %s: wrong password", name);
    return std::nullopt;
}

}  // namespace hmi
