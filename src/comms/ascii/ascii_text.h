// Line terminators and command encoding shared by the ASCII text drivers.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace hmi::comms::ascii {

// "CR", "LF" or "CRLF" when the setting is exactly one of them, else "CR".
QString terminator_name(const Value& setting);
// The bytes of a terminator name; CR for a name that is none of the three.
QByteArray terminator_bytes(const QString& name);
// The command as ASCII; a character outside it throws DriverFailure
// (BadAddress) with the original language's encoding error text.
QByteArray encode_strict(const QString& command);
// The command as ASCII, each character outside it sent as '?'.
QByteArray encode_replacing(const QString& command);
// A received line as text: decode_ascii_replace then py_strip, made in one
// allocation (none for a line of whitespace only). A byte outside ASCII
// becomes U+FFFD, never whitespace, so the ends can be stripped as bytes.
QString strip_decode(QByteArrayView raw);
// decode_ascii_replace(raw) into `out`, whose buffer is written over when
// nothing else holds it and it has the room, else replaced: a reader making
// text of line after line allocates only for a line something kept.
void decode_ascii_replace_into(QString& out, QByteArrayView raw);
// The bytes strip_decode makes its text of: `raw` without the ASCII
// whitespace at its ends; empty exactly when that text is.
QByteArrayView strip_ascii_space(QByteArrayView raw);

}  // namespace hmi::comms::ascii
