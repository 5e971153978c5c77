// Writes the demo project: make_demo <path to Tornelo_Demo.hmi>.
//
// When the new file differs from the one it replaces, the replaced file's
// SHA-256 is added to the earlier-versions list beside it (.earlier.sha256),
// so that the program still knows a user's untouched copy of it and can
// refresh that copy with the new demo.
#include "demo_builder.h"

#include "core/user_docs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

std::optional<QByteArray> read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Adds the hash to the list unless it is there already; false on an error.
bool remember_earlier(const QString& list_path, const QByteArray& hash)
{
    const QByteArray list = read_bytes(list_path).value_or(QByteArray());
    for (const QByteArray& line : list.split('\n'))
        if (line.trimmed() == hash)
            return true;
    QFile file(list_path);
    if (!file.open(QIODevice::Append))
        return false;
    QByteArray add = list.isEmpty() || list.endsWith('\n') ? QByteArray() : QByteArray("\n");
    if (list.isEmpty())
        add += "# SHA-256 of every earlier shipped Tornelo_Demo.hmi (written by tornelo_make_demo)\n";
    add += hash + '\n';
    return file.write(add) == add.size();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s docs/Tornelo_Demo/Tornelo_Demo.hmi\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    try {
        const std::optional<QByteArray> before = read_bytes(path);
        hmi::save_project_file(path, hmi::test::build_demo_project());
        const std::optional<QByteArray> after = read_bytes(path);
        if (before && after && *before != *after) {
            const QString list = QFileInfo(path).dir().filePath(hmi::DEMO_EARLIER_FILE.toString());
            if (!remember_earlier(list, sha256(*before))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(list));
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
