// Credentials out of texts that are logged or shown.
//
// One rule for error.log (the logger applies it to every record), the
// connection dialogs' messages and anything else that shows a connect
// request or a failure text:
//  - the user-info of every URL ("opc.tcp://alice:pw@host") becomes "***",
//    whatever it holds: the user-info runs from "://" to the last "@" before
//    the next white space (or before the next URL, when one follows with an
//    "@" of this one between), so a password holding quotes, ":", "/" or "@"
//    goes with it;
//  - the value of every record key that names a secret ('password',
//    "Password", 'db_password', 'passwd', 'pwd', 'pass', 'db_pass',
//    'passphrase', 'secret', 'token', 'api_key', in a record's repr or JSON
//    form, nested or not) becomes '***';
//  - the password of a connection string ("PWD=secret", "Password={a;b}")
//    becomes "***".
// A text without either is returned unchanged. Where a URL is followed by an
// "@" of other text with no white space between, more than the user-info is
// hidden; a secret is never left in clear for the sake of the rest.
//
// Pure; safe from any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace hmi {

QString redact_credentials(QStringView text);

}  // namespace hmi
