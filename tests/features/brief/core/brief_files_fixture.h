// File steps that fail on request, for the brief writer's and the brief
// update's fault loops: the Nth write, rename, time copy or to-do save
// throws, a failing write leaving half of its bytes behind as a crash would.
#pragma once

#include "features/brief/core/brief_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QStringList>

namespace hmi::brief::test {

using hmi::test::read_file;
using hmi::test::write_file;

// A text file's bytes as the brief files write them.
inline QByteArray text_file(const char* utf8)
{
    return platform_text(QByteArray(utf8));
}

class FaultyFiles : public BriefFiles {
public:
    explicit FaultyFiles(int fail_at) : fail_at_(fail_at) {}

    void write(const QString& path, const QByteArray& bytes) override
    {
        if (fires()) {
            BriefFiles::write(path, bytes.left(bytes.size() / 2));
            throw BriefFileError(QStringLiteral("Disk full: ") + path);
        }
        BriefFiles::write(path, bytes);
    }
    void rename(const QString& from, const QString& to) override
    {
        if (fires())
            throw BriefFileError(QStringLiteral("Access denied: ") + to);
        BriefFiles::rename(from, to);
    }
    void copy_times(const QString& like, const QString& path) override
    {
        if (fires())
            throw BriefFileError(QStringLiteral("Access denied: ") + path);
        BriefFiles::copy_times(like, path);
    }
    void save_todo(const QString& project_path, const TodoList& items) override
    {
        if (fires())
            throw BriefFileError(QStringLiteral("Disk full: ") + project_path);
        BriefFiles::save_todo(project_path, items);
    }

    // Whether the failure was reached.
    bool fired() const { return steps_ >= fail_at_; }

private:
    bool fires() { return ++steps_ == fail_at_; }
    int fail_at_;
    int steps_ = 0;
};

// The names in a folder, sorted.
inline QStringList names_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace hmi::brief::test
