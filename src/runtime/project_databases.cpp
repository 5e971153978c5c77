/*
 * Opens, shares and closes the SQLite files beside a project, with one entry in files_ per cleaned
 * absolute path. Free functions work out where such a file lies and whether a name read from a tag
 * may be used. An entry gets its writer and RetentionFile on first demand. Retained values go from
 * save() into queued_, and a posted job carries them through writing_ into the file; load() lays
 * both over what it reads, so values not yet landed are seen too. mutex_ guards that state between
 * callers and the job.
 */
#include "runtime/project_databases.h"

#include "core/app_paths.h"
#include "core/database_writer.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/soft_plc_retention_db.h"
#include "runtime/internal_tags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace hmi {

namespace {

using Clock = std::chrono::steady_clock;

// Past the deadline the difference is negative, so it is raised to zero: a file whose turn comes
// late gets no wait at all instead of a negative one.
std::chrono::milliseconds left_until(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Different spellings of one path must give one key, or a file would get two entries: with /p as
// the working directory, "a.db" and "x/../a.db" both become "/p/a.db". Links are not resolved and
// letter case is kept.
QString connection_key(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

DatabaseError closed_error(const QString& path)
{
    return named_error(path, DatabaseError(QStringLiteral("the database is closed"), SQLITE_MISUSE));
}

// The values of `from` over those of `into`, as the texts that are stored.
void overlay(Dict& into, const Dict& from)
{
    for (const auto& [key, value] : from)
        into.set(key, Value(retention_text(value)));
}

}  // namespace

QString project_side_db_path(const std::optional<QString>& project_file, QLatin1StringView suffix)
{
    if (!project_file || project_file->isEmpty())
        return QString();
    // The project's extension is dropped before the suffix is added: "line1.json" with "_x.db"
    // gives "line1_x.db" in the writable folder for the project's directory.
    const QFileInfo info(*project_file);
    const QString base = split_ext(info.fileName()).first;
    return QDir(writable_db_dir(info.path())).filePath(base + suffix);
}

namespace {

bool saved(const std::optional<QString>& project_file)
{
    return project_file && !project_file->isEmpty();
}

}  // namespace

QString db_file_tag_text(const std::optional<QString>& project_file, const QString& path)
{
    if (!saved(project_file))
        return path;
    const QFileInfo info(path);
    QString folder = QDir::cleanPath(info.path());
    QString project_folder = QDir::cleanPath(project_db_dir(*project_file));
#ifdef Q_OS_WIN
    // Windows paths differ in case without naming different folders, so both sides are lowered for
    // the comparison; the text returned keeps its case.
    folder = folder.toLower();
    project_folder = project_folder.toLower();
#endif
    return folder == project_folder ? info.fileName() : path;
}

QString strip_nul_padding(const QString& text)
{
    // Only null characters at the two ends go; one in the middle stays. A text of nothing but
    // nulls ends with start equal to end and gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == QChar(0))
        ++start;
    while (end > start && text[end - 1] == QChar(0))
        --end;
    return text.mid(start, end - start);
}

QString db_file_from_tag(const Value& value)
{
    QString file = strip_nul_padding(value.is_null() ? QString() : py_strip(value.to_text()));
    if (file.isEmpty())
        return file;
    // "recipes" becomes "recipes.db", while "recipes.dat" keeps its own extension. Null or blank
    // values have already returned empty, so no bare ".db" is made of them.
    if (split_ext(file).second.isEmpty())
        file += QLatin1String(".db");
    return file;
}

// An empty result means the name is accepted; otherwise it is the reason for the refusal. The
// checks on the name's form come first because they hold for an unsaved project too, which has no
// files of its own to compare with.
QString tag_file_refusal(const std::optional<QString>& project_file, const QString& file,
                         QLatin1StringView foreign_suffix)
{
    const bool bare = std::none_of(file.begin(), file.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (!bare || file.startsWith(QLatin1String("..")))
        return QStringLiteral("only a file name in the project's database folder may be given");
    // SQLite keeps its journal, write-ahead log and shared memory under the database's name plus
    // these endings.
    for (const char* side : {"-journal", "-wal", "-shm"}) {
        if (file.endsWith(QLatin1String(side), Qt::CaseInsensitive))
            return QStringLiteral("it names a side file of a database");
    }
    if (!saved(project_file))
        return QString();
    const QString project_name = QFileInfo(*project_file).fileName();
    const QString base = split_ext(project_name).first;
    const QString own = QStringLiteral("it names one of the project's own files");
    if (file.compare(project_name, Qt::CaseInsensitive) == 0)
        return own;
    for (const QLatin1StringView suffix :
         {INTERNAL_RETAIN_SUFFIX, SOFT_PLC_RETAIN_SUFFIX, COMBO_ITEMS_SUFFIX, DIGITAL_TWIN_SUFFIX}) {
        if (file.compare(base + suffix, Qt::CaseInsensitive) == 0)
            return own;
    }
    // This catches names derived from the project's that the fixed list lacks: for "line1.json",
    // whatever starts with "line1_" and ends with foreign_suffix is refused.
    if (file.startsWith(base + QLatin1Char('_'), Qt::CaseInsensitive) && file.endsWith(foreign_suffix, Qt::CaseInsensitive))
        return own;
    return QString();
}

DatabaseError named_error(const QString& path, const DatabaseError& error)
{
    return DatabaseError(QFileInfo(path).fileName(), error);
}

std::shared_ptr<Database> open_project_db(const QString& path)
{
    return naming_file(path, [&] {
        auto db = Database::open(path);
        db->set_busy_timeout(GUI_BUSY_TIMEOUT);
        return db;
    });
}

// --- RetentionFile --------------------------------------------------------------

RetentionFile::RetentionFile(std::shared_ptr<Database> db, std::shared_ptr<DatabaseWriter> writer)
    : path_(db->path()), db_(std::move(db)), writer_(std::move(writer))
{
}

Dict RetentionFile::load()
{
    std::shared_ptr<Database> db;
    Dict before;
    {
        std::lock_guard lk(mutex_);
        if (!db_)
            throw closed_error(path_);
        // The handle copied here keeps the connection alive through the read, which runs without
        // the lock so that save() need not wait for the disk.
        db = db_;
        // A batch may land after the read has passed it and be gone from writing_ before the
        // second lock; this copy is then its one source. queued_ goes last as the newer: A=1 being
        // written and A=2 queued gives A=2.
        overlay(before, writing_);
        overlay(before, queued_);
    }
    Dict stored = naming_file(path_, [&] {
        create_retention_table(*db);
        return load_values(*db);
    });
    // What was queued before the read, and what was queued while it ran,
    // is newer than the file.
    stored.update(before);
    std::lock_guard lk(mutex_);
    overlay(stored, writing_);
    overlay(stored, queued_);
    return stored;
}

void RetentionFile::save(const Dict& values)
{
    if (values.empty())
        return;
    std::shared_ptr<DatabaseWriter> writer;
    {
        std::lock_guard lk(mutex_);
        if (!writer_)
            throw closed_error(path_);
        // A later save of a key replaces the queued value, so many saves before the job runs cost
        // one write with the last value of each key.
        for (const auto& [key, value] : values)
            queued_.set(key, value);
        if (job_posted_)
            return;  // the queued job takes these as well
        job_posted_ = true;
        writer = writer_;
    }
    try {
        // Posted with mutex_ released, since write() takes it. The job's own handle keeps this
        // object alive until it has run, so the object must be owned by a shared_ptr.
        writer->post([self = shared_from_this()](Database& db) { self->write(db); });
    } catch (...) {
        std::lock_guard lk(mutex_);
        // The values stay queued, but the flag must fall, or later saves would count on a job that
        // was never posted.
        job_posted_ = false;
        throw;
    }
}

void RetentionFile::write(Database& db)
{
    Dict batch;
    {
        std::lock_guard lk(mutex_);
        batch = std::exchange(queued_, Dict());
        // From here on a save() posts a job of its own, because this one has already taken its
        // batch.
        job_posted_ = false;
        // While the batch is in neither the queue nor the file, load() and unsaved() find it here.
        writing_ = batch;
    }
    // Happens when an earlier run, such as a repeat after a failure, already took what this job
    // was posted for.
    if (batch.empty())
        return;
    try {
        create_retention_table(db);
        save_values(db, batch);
    } catch (const DatabaseError& e) {
        const QString error = QString::fromUtf8(named_error(path_, e).what());
        std::lock_guard lk(mutex_);
        requeue(batch);
        // Remembered only once written: a line the log held back is said again.
        const bool said = failure_log_.isEmpty() || error == last_error_
                          || get_logger(u"tags").error("%s (%s): %s", failure_log_, path_, error);
        last_error_ = said ? error : QString();
        throw;
    } catch (...) {
        std::lock_guard lk(mutex_);
        requeue(batch);
        throw;
    }
    std::lock_guard lk(mutex_);
    writing_ = Dict();
    // The same error is logged once while it lasts; after a good write it counts as new again.
    last_error_.clear();
}

// The caller holds mutex_. With a batch of A=1 and B=2 and A=3 saved meanwhile, the queue ends as
// A=3 and B=2.
void RetentionFile::requeue(const Dict& batch)
{
    // Back in the queue unless saved anew meanwhile; the writer runs the job
    // again, and it takes them all.
    for (const auto& [key, value] : batch)
        if (!queued_.contains(key))
            queued_.set(key, value);
    writing_ = Dict();
    job_posted_ = true;
}

void RetentionFile::set_failure_log(const QString& text)
{
    std::lock_guard lk(mutex_);
    failure_log_ = text;
}

std::size_t RetentionFile::unsaved() const
{
    std::lock_guard lk(mutex_);
    // Merged first so that a key both being written and queued anew counts once.
    Dict all;
    all.update(writing_);
    all.update(queued_);
    return std::size_t(all.size());
}

void RetentionFile::close()
{
    std::lock_guard lk(mutex_);
    db_.reset();
    writer_.reset();
}

// --- ProjectDatabases -----------------------------------------------------------

ProjectDatabases::~ProjectDatabases()
{
    close_all();
}

QString ProjectDatabases::path_for(QLatin1StringView suffix) const
{
    return project_side_db_path(project_file_, suffix);
}

// The reference points into files_ and holds only until the next insert or erase. If opening
// throws, no entry is left behind.
ProjectDatabases::File& ProjectDatabases::file(const QString& path)
{
    const QString key = connection_key(path);
    auto it = files_.find(key);
    if (it == files_.end())
        it = files_.insert(key, File{open_project_db(path), nullptr, nullptr});
    return *it;
}

std::shared_ptr<Database> ProjectDatabases::open(const QString& path)
{
    return file(path).db;
}

std::shared_ptr<DatabaseWriter> ProjectDatabases::writer(const QString& path)
{
    File& f = file(path);
    if (!f.writer)
        f.writer = std::make_shared<DatabaseWriter>(f.db);
    return f.writer;
}

std::shared_ptr<RetentionFile> ProjectDatabases::retention(const QString& path, const QString& failure_log)
{
    std::shared_ptr<DatabaseWriter> w = writer(path);
    // Looked up after writer(), which may have inserted the entry.
    File& f = file(path);
    if (!f.retention)
        f.retention = std::make_shared<RetentionFile>(f.db, std::move(w));
    if (!failure_log.isEmpty())
        f.retention->set_failure_log(failure_log);
    return f.retention;
}

RetentionStore ProjectDatabases::retention_store(const QString& failure_log)
{
    // Both functions capture this, so the store must not outlive the object. Each call looks the
    // file up again, so one closed in between is reopened.
    return RetentionStore{
        [this, failure_log](const QString& path) { return retention(path, failure_log)->load(); },
        [this, failure_log](const QString& path, const Dict& values) { retention(path, failure_log)->save(values); },
    };
}

bool ProjectDatabases::is_open(const QString& path) const
{
    return files_.contains(connection_key(path));
}

bool ProjectDatabases::flush(std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    bool landed = true;
    // The deadline is shared: with 2000 ms and a first flush taking 1500, the next gets 500.
    // flush() stands left of && so that a failed file does not keep the others from being flushed.
    for (const File& f : std::as_const(files_))
        if (f.writer)
            landed = f.writer->flush(left_until(deadline)) && landed;
    return landed;
}

std::size_t ProjectDatabases::close_file(const QString& key, File& f, std::chrono::milliseconds wait)
{
    std::size_t dropped = 0;
    // The writer closes first, while the connection and the RetentionFile its jobs use are still
    // there.
    if (f.writer)
        dropped = f.writer->close(wait);
    if (f.retention)
        f.retention->close();
    f = File{};
    // The connection closes once nobody holds it any more.
    Database::close(key);
    return dropped;
}

void ProjectDatabases::close(const QString& path, std::chrono::milliseconds wait)
{
    const QString key = connection_key(path);
    auto it = files_.find(key);
    if (it == files_.end())
        return;
    File f = std::move(*it);
    files_.erase(it);
    close_file(key, f, wait);
}

std::size_t ProjectDatabases::close_all(std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    std::size_t dropped = 0;
    // files_ is emptied before the closing starts, so a second call, such as the destructor's,
    // finds nothing left to close.
    QHash<QString, File> files = std::exchange(files_, {});
    for (auto it = files.begin(); it != files.end(); ++it)
        dropped += close_file(it.key(), it.value(), left_until(deadline));
    return dropped;
}

}  // namespace hmi
