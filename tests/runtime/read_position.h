// How far this process has read a file through descriptors of its own:
// for tests that wait until a reader is part-way through a file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace hmi::test {

// How far this process has read the file `file` through a descriptor of
// its own now; -1 while it holds none.
inline qint64 read_here(const struct stat& file)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    qint64 at = -1;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat st {};
        if (entry->d_name[0] == '.' || ::fstatat(::dirfd(fds), entry->d_name, &st, 0) != 0 ||
            st.st_ino != file.st_ino || st.st_dev != file.st_dev)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + QString::fromLatin1(entry->d_name));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("pos:"))
                at = std::max(at, line.mid(4).trimmed().toLongLong());
        }
    }
    ::closedir(fds);
    return at;
}

}  // namespace hmi::test
