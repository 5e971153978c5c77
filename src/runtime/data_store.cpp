#include "runtime/data_store.h"

#include "runtime/project_databases.h"

#include <QFile>
#include <QSaveFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace hmi {

std::shared_ptr<Database> DbRegistry::find(const QString& path) const
{
    for (const auto& [p, db] : open_) {
        if (p == path)
            return db;
    }
    return nullptr;
}

std::shared_ptr<Database> DbRegistry::open(const QString& path)
{
    if (auto db = find(path))
        return db;
    // The short busy time-out of the project's files: the GUI thread never
    // waits seconds for a file another program holds locked.
    auto db = Database::open(path);
    db->set_busy_timeout(GUI_BUSY_TIMEOUT);
    open_.emplace_back(path, db);
    return db;
}

void DbRegistry::close(const QString& path)
{
    const auto it = std::find_if(open_.begin(), open_.end(), [&](const auto& e) { return e.first == path; });
    if (it == open_.end())
        return;
    const std::shared_ptr<Database> db = it->second;
    open_.erase(it);
    const bool still_used =
        std::any_of(open_.begin(), open_.end(), [&](const auto& e) { return e.second == db; });
    // The process keeps one connection per file; drop it from the cache too
    // once no path text holds it, so the file is closed for real.
    if (!still_used)
        Database::close(db->path());
}

void DbRegistry::close_all()
{
    while (!open_.empty())
        close(open_.front().first);
}

QStringList DbRegistry::paths() const
{
    QStringList out;
    for (const auto& e : open_)
        out.append(e.first);
    return out;
}

QString sql_quote(const QString& name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString stored_text(const Value& value)
{
    return value.is_null() ? QString() : value.to_text();
}

QString key_text(const Value& value)
{
    return value.to_text();
}

QString csv_field(const QString& text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
                       || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!quote)
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

void write_csv_file(const QString& path, const std::vector<QStringList>& records)
{
    // Written beside the target and renamed over it on success, so a failed
    // export never leaves a truncated file behind.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
    QByteArray out;
    for (const QStringList& record : records) {
        QStringList fields;
        fields.reserve(record.size());
        for (const QString& field : record)
            fields.append(csv_field(field));
        // A record of one empty field would read back as an empty line,
        // which readers skip: it is written quoted.
        if (record.size() == 1 && record.front().isEmpty())
            fields.front() = QStringLiteral("\"\"");
        out += fields.join(QLatin1Char(',')).toUtf8();
        out += "\r\n";
    }
    if (f.write(out) != out.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
}

}  // namespace hmi
