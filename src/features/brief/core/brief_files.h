// The file steps of the brief import and the brief update, behind one small
// interface so that a test can make any single write or rename fail.
//
// Every file goes in whole: commit() writes the bytes to "<target>.tmp" in
// the target's folder and renames that over the target, so a reader sees the
// old file or the new one, never part of one.
#pragma once

#include "brief_import/project_todo.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace hmi::brief {

// A file step failed; what() is the operating system's reason and the path.
class BriefFileError : public std::runtime_error {
public:
    explicit BriefFileError(const QString& message);
};

class BriefFiles {
public:
    virtual ~BriefFiles() = default;

    // Creates or truncates `path` and writes `bytes` as they are.
    virtual void write(const QString& path, const QByteArray& bytes);
    // Moves `from` over `to` in one step, replacing a file there.
    virtual void rename(const QString& from, const QString& to);
    // Gives `path` the modification and access times of `like`.
    virtual void copy_times(const QString& like, const QString& path);
    // The project's to-do list, through the to-do store (its own temporary
    // file and rename).
    virtual void save_todo(const QString& project_path, const TodoList& items);
    // Removes a file; false when it could not (cleanup never throws).
    virtual bool remove(const QString& path);

    // The real file system.
    static BriefFiles& system();
};

// The bytes of `path`; none when nothing is there. Throws BriefFileError when
// a file is there but cannot be read.
std::optional<QByteArray> read_if_exists(const QString& path);

// `text` with the platform's line ends (CR LF on Windows, as written).
QByteArray platform_text(QByteArray text);

// Writes `bytes` to "<path>.tmp" and renames it over `path`; on failure the
// temporary file is removed and the target is as it was. With `times_of`,
// the new file gets that file's modification and access times.
void commit(BriefFiles& files, const QString& path, const QByteArray& bytes, const QString& times_of = QString());

}  // namespace hmi::brief
