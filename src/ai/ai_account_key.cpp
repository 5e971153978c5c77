/*
 * Keeps the account key in a small file and decides which keys are usable. Reading and writing go
 * through the same check, so a file edited by hand is held to the same rule as a key typed in.
 * Failures to write come back as text for the user, while failures to read come back as an empty
 * key.
 */
#include "ai/ai_account_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace hmi {

namespace {

constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

QString default_account_key_path()
{
    return QFileInfo(QSettings().fileName()).absolutePath() + QStringLiteral("/ai_account_key");
}

std::optional<QString> account_key_problem(QStringView key)
{
    if (key.isEmpty())
        return QStringLiteral("Enter the account key of your Tornelo AI account.");
    if (key.size() > MAX_ACCOUNT_KEY)
        return QStringLiteral("That is not an account key: it is longer than %1 characters.").arg(MAX_ACCOUNT_KEY);
    for (const QChar c : key) {
        // Both ends are shut out, leaving "!" (0x21) to "~" (0x7e). A line break could otherwise
        // end the header early.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("That is not an account key: it holds blanks or characters other than letters, "
                                  "digits and punctuation.");
    }
    return std::nullopt;
}

QByteArray read_account_key(const QString& path)
{
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (f.permissions() & others)
        f.setPermissions(OWNER_ONLY);
    // Two bytes beyond the longest key leave room for a line end. A longer key still shows at
    // least 513 characters and is refused, not cut short.
    const QByteArray key = f.read(MAX_ACCOUNT_KEY + 2).trimmed();
    if (account_key_problem(QString::fromLatin1(key)))
        return {};
    return key;
}

std::optional<QString> write_account_key(const QString& path, QStringView key)
{
    const QStringView trimmed = key.trimmed();
    if (const auto problem = account_key_problem(trimmed))
        return problem;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves the earlier key as it was.
    QSaveFile f(path);
    // The file is the user's alone before the key is in it.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(OWNER_ONLY))
        return QStringLiteral("The account key could not be stored: ") + f.errorString();
    f.write(trimmed.toLatin1() + '\n');
    // A failed write() also surfaces here, as commit() then returns false.
    if (!f.commit())
        return QStringLiteral("The account key could not be stored: ") + f.errorString();
    return std::nullopt;
}

}  // namespace hmi
