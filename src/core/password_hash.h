// Password hashing: salted PBKDF2-HMAC-SHA256, lower-case hexadecimal.
//
// In core because the project builders below the features write user
// accounts too; the users feature keeps the account record and the login.
#pragma once

#include <QString>

#include <stdexcept>
#include <utility>

namespace hmi {

// PBKDF2 iteration count of every stored password.
inline constexpr int PBKDF2_ITERATIONS = 100000;
// Bytes of a salt drawn for a new password.
inline constexpr int SALT_BYTES = 16;
// Bytes of the derived key (the SHA-256 digest size).
inline constexpr int HASH_BYTES = 32;

// A salt that is not hexadecimal (an odd number of digits, or a character
// that is no hexadecimal digit). The message never holds the salt itself.
class InvalidSaltError : public std::runtime_error {
public:
    InvalidSaltError();
};

// (hash_hex, salt_hex): the lower-case hexadecimal of the 32-byte key derived
// from the password's UTF-8 bytes (as typed, not trimmed), and of the salt.
// salt_hex given and not empty: the salt it spells (either letter case);
// otherwise 16 new bytes from the system's secure random source. Throws
// InvalidSaltError for a salt that is not hexadecimal, and std::runtime_error
// when no random bytes can be had.
std::pair<QString, QString> hash_password(const QString& password, const QString& salt_hex = QString());

// Whether the password hashes to password_hash with salt_hex. False, without
// hashing, when the hash or the salt is empty (an account without a password
// never logs in). The comparison is exact (a stored hash in upper case or of
// another length never matches) and takes the same time wherever the two
// first differ. Throws InvalidSaltError like hash_password.
bool verify_password(const QString& password, const QString& password_hash, const QString& salt_hex);

// True for a text of an even number of hexadecimal digits, either case
// (the empty text included).
bool is_hex(const QString& text);
// True for exactly 64 lower-case hexadecimal digits: the only form a stored
// hash can match.
bool is_stored_hash(const QString& text);

}  // namespace hmi
