/*
 * Turns a log or recipe entry into the path of its database file, and turns paths into keys that
 * show whether two of them name one file. An entry's own file name wins; otherwise the name is
 * built from the project file's base name and the entry's cleaned name. Both routes ask
 * ProjectDbFolder for the directory, which probes the disk on first use and keeps the answer. The
 * overloads taking a bare project path build a temporary folder object, so each such call may
 * probe again.
 */
#include "core/entry_db_files.h"

#include "core/app_paths.h"
#include "core/pycompat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace hmi {

namespace {

bool saved(const std::optional<QString>& project_file)
{
    // An empty path counts as never saved, just like no path at all.
    return project_file && !project_file->isEmpty();
}

bool kept_in_file_name(char32_t c)
{
    // These three are separators or punctuation to Unicode, so the category switch below would
    // reject them.
    if (c == U' ' || c == U'_' || c == U'-')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Links on the way to one file: more than this is a loop.
constexpr int MAX_LINKS = 40;

}  // namespace

QString writable_db_dir(const QString& natural_dir)
{
    const QString probe = QDir(natural_dir).filePath(QStringLiteral(".tornelo_write_test"));
    QFile f(probe);
    if (f.open(QIODevice::WriteOnly)) {
        f.close();
        // A folder where the probe can be created but not removed is passed over too.
        if (QFile::remove(probe))
            return natural_dir;
    }
    const QString fallback = QDir(app_data_dir(true)).filePath(QStringLiteral("Data"));
    if (!QDir().mkpath(fallback))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(fallback).toStdString());
    return fallback;
}

QString project_db_dir(const QString& project_file)
{
    return writable_db_dir(QFileInfo(project_file).path());
}

QString sanitised_entry_name(const Value& name, const QString& default_name)
{
    if (name.is_null())
        return default_name;
    QString out;
    // Going by whole code points lets a letter outside the 16-bit range be classified as one
    // character, not as two surrogates.
    for (const char32_t c : name.to_text().toUcs4()) {
        if (kept_in_file_name(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('_');
    }
    // Only plain spaces need trimming, since tabs and other blanks have already become "_".
    qsizetype start = 0;
    qsizetype end = out.size();
    while (start < end && out[start] == QLatin1Char(' '))
        ++start;
    while (end > start && out[end - 1] == QLatin1Char(' '))
        --end;
    out = out.mid(start, end - start);
    return out.isEmpty() ? default_name : out;
}

const QString& ProjectDbFolder::path() const
{
    // If the lookup throws, path_ stays unset and the next call tries again.
    if (!path_)
        path_ = project_db_dir(*project_file_);
    return *path_;
}

QString entry_db_path(const std::optional<QString>& project_file, const Dict& entry,
                      const QString& default_name, QLatin1StringView suffix)
{
    return entry_db_path(ProjectDbFolder(project_file), entry, default_name, suffix);
}

QString entry_db_path(const ProjectDbFolder& folder, const Dict& entry, const QString& default_name,
                      QLatin1StringView suffix)
{
    const Value configured = entry.get(u"db_path");
    // A db_path of blanks only counts as not configured.
    const QString explicit_file = configured.is_null() ? QString() : py_strip(configured.to_text());
    if (!explicit_file.isEmpty())
        return resolve_db_file_name(folder, explicit_file);
    const std::optional<QString>& project_file = folder.project_file();
    if (!saved(project_file))
        return QString();
    const Value* name = entry.find(u"name");
    const QString n = sanitised_entry_name(name ? *name : Value(), default_name);
    // For example, project "plant.hmi" and entry "Pump 1/A" with the suffix "_datalog.db" give
    // "plant_Pump 1_A_datalog.db".
    const QString base = split_ext(QFileInfo(*project_file).fileName()).first;
    return QDir(folder.path()).filePath(base + QLatin1Char('_') + n + suffix);
}

QString resolve_db_file_name(const std::optional<QString>& project_file, const QString& name)
{
    return resolve_db_file_name(ProjectDbFolder(project_file), name);
}

QString resolve_db_file_name(const ProjectDbFolder& folder, const QString& name)
{
    // Must come before path(), which dereferences the project file; absolute names also avoid the
    // disk probe this way.
    if (QDir::isAbsolutePath(name) || !saved(folder.project_file()))
        return name;
    return QDir(folder.path()).filePath(name);
}

QString db_file_identity(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // "." and ".." go first as the database opens the file (core/database):
    // without regard to links.
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // A link to a file not made yet: SQLite makes the file it points at.
    for (int links = 0; info.isSymLink() && !info.exists() && links < MAX_LINKS; ++links)
        info.setFile(info.symLinkTarget());
    // Comes back empty when the file does not exist, which the steps below use as their test.
    QString identity = info.canonicalFilePath();
#ifdef Q_OS_UNIX
    // A file that is there is the file it is under any of its names: a hard
    // link or a path through a bind mount names the same table.
    if (struct stat st{}; !identity.isEmpty() && ::stat(QFile::encodeName(identity).constData(), &st) == 0)
        return QStringLiteral("file %1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
#endif
    if (identity.isEmpty()) {
        // Not there yet: the folder as the file system reads it, and the name.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        // With /data/link pointing to /srv/db, a missing /data/link/new.db becomes /srv/db/new.db.
        identity = folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                    : QDir(folder).filePath(info.fileName());
    }
#ifdef Q_OS_WIN
    return identity.toLower();
#else
    return identity;
#endif
}

bool same_db_file(const QString& a, const QString& b)
{
    // Both keys are made afresh because a file's key can change from a path to device and file
    // number once it is created. Two empty paths compare equal.
    return db_file_identity(a) == db_file_identity(b);
}

}  // namespace hmi
