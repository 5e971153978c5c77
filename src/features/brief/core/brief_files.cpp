#include "features/brief/core/brief_files.h"

#include "core/app_paths.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

namespace hmi::brief {

BriefFileError::BriefFileError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

[[noreturn]] void fail(const QString& reason, const QString& path)
{
    throw BriefFileError(QStringLiteral("%1: %2").arg(reason, path));
}

bool sync_to_disk(QFile& file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

void BriefFiles::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        fail(file.errorString(), path);
    // The bytes reach the disk before the rename does: after a power loss
    // the target is the old file or the new one, never an empty one.
    if (!sync_to_disk(file))
        fail(QStringLiteral("Cannot flush the file to disk"), path);
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString(), path);
}

void BriefFiles::rename(const QString& from, const QString& to)
{
    // Replaces an existing target in one step, on Windows as well.
    std::error_code ec;
    std::filesystem::rename(fs_path(from), fs_path(to), ec);
    if (ec)
        fail(QString::fromLocal8Bit(ec.message()), to);
}

void BriefFiles::copy_times(const QString& like, const QString& path)
{
    const QFileInfo source(like);
    QFile file(path);
    // Append: write access without truncating, which setting times needs.
    if (!file.open(QIODevice::Append) ||
        !file.setFileTime(source.lastModified(), QFileDevice::FileModificationTime))
        fail(file.errorString(), path);
    // Not every file system keeps access times; the modification time is what
    // a backup must carry.
    file.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
}

void BriefFiles::save_todo(const QString& project_path, const TodoList& items)
{
    try {
        project_todo::save(project_path, items);
    } catch (const std::runtime_error& e) {
        throw BriefFileError(QString::fromStdString(e.what()));
    }
}

bool BriefFiles::remove(const QString& path)
{
    return QFile::remove(path);
}

BriefFiles& BriefFiles::system()
{
    static BriefFiles files;
    return files;
}

std::optional<QByteArray> read_if_exists(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString(), path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString(), path);
    return bytes;
}

QByteArray platform_text(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

void commit(BriefFiles& files, const QString& path, const QByteArray& bytes, const QString& times_of)
{
    const QString temp = path + QStringLiteral(".tmp");
    try {
        files.write(temp, bytes);
        if (!times_of.isEmpty())
            files.copy_times(times_of, temp);
        files.rename(temp, path);
    } catch (...) {
        if (QFileInfo(temp).isFile())
            files.remove(temp);
        throw;
    }
}

}  // namespace hmi::brief
