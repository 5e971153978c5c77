#include "core/user_docs.h"

#include "core/app_paths.h"
#include "core/error_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace hmi {

namespace fs = std::filesystem;

namespace {

// Relative path ("/"-separated) -> lowercase hex SHA-256.
using Manifest = std::map<QString, QString>;

bool is_metadata(const QString& rel)
{
    return rel == DEMO_MANIFEST_FILE || rel == DEMO_EARLIER_FILE || rel == DEMO_NOTICE_FILE;
}

// One of the demo project's own databases beside its file
// ("Tornelo_Demo_*.db*"): running the demo writes them, so they are no change
// of the user's.
bool is_demo_database(const QString& rel)
{
    const QString prefix = DEMO_FILE.chopped(4).toString() + QLatin1Char('_');
    return !rel.contains(QLatin1Char('/')) && rel.startsWith(prefix) && rel.indexOf(u".db", prefix.size()) >= 0;
}

QString file_sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

// The regular files under dir (no pipes or sockets, which could not be read
// through), hidden ones included, the metadata files left out.
// Databases of the demo get an empty hash unless `hash_databases`: they may
// be large, and they never decide whether a copy was changed.
Manifest manifest_of(const QString& dir, bool hash_databases)
{
    Manifest out;
    const QDir root(dir);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = root.relativeFilePath(path);
        if (is_metadata(rel))
            continue;
        out[rel] = hash_databases || !is_demo_database(rel) ? file_sha256(path) : QString();
    }
    return out;
}

QString manifest_text(const Manifest& manifest)
{
    QString text;
    for (const auto& [rel, hash] : manifest)
        text += hash + QStringLiteral("  ") + rel + QLatin1Char('\n');
    return text;
}

// The text of a small file, or none when it cannot be read.
std::optional<QString> read_text(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

void write_text(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

bool is_sha256_hex(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// A copy's record of what it was made from; none when missing or not in the
// form this program writes (then the copy counts as one without a record).
std::optional<Manifest> read_manifest(const QString& path)
{
    const std::optional<QString> text = read_text(path);
    if (!text)
        return std::nullopt;
    Manifest out;
    for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringView hash = QStringView(line).left(64);
        const QString rel = line.mid(66);
        if (line.size() <= 66 || line.mid(64, 2) != u"  " || !is_sha256_hex(hash) || is_metadata(rel))
            return std::nullopt;
        out[rel] = hash.toString();
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

QSet<QString> earlier_project_hashes(const QString& source_dir)
{
    QSet<QString> out;
    const std::optional<QString> text = read_text(join_path(source_dir, DEMO_EARLIER_FILE));
    for (const QString& line : text ? text->split(QLatin1Char('\n')) : QStringList()) {
        const QString hash = line.trimmed().toLower();
        if (is_sha256_hex(hash))
            out.insert(hash);
    }
    return out;
}

// The copy holds exactly what it was made with: every file as it was made,
// nothing missing and nothing added, the demo's databases aside.
bool unchanged_since(const Manifest& present, const Manifest& made_from)
{
    for (const auto& [rel, hash] : present) {
        if (is_demo_database(rel))
            continue;
        const auto it = made_from.find(rel);
        if (it == made_from.end() || it->second != hash)
            return false;
    }
    for (const auto& [rel, hash] : made_from)
        if (!is_demo_database(rel) && !present.count(rel))
            return false;
    return true;
}

}  // namespace

DemoNotFoundError::DemoNotFoundError(const QString& path)
    : std::runtime_error(QStringLiteral("Demo project not found:\n%1").arg(path).toStdString()), path_(path)
{
}

QString docs_dir()
{
    return join_path(application_dir(), DOCS_DIR_NAME);
}

QString manual_path()
{
    return join_path(docs_dir(), MANUAL_FILE);
}

QString demo_source_dir()
{
    return join_path(docs_dir(), DEMO_DIR);
}

QString installed_demo_path(const QString& projects_root)
{
    return join_path(join_path(projects_root, DEMO_DIR), DEMO_FILE);
}

QString install_demo(const QString& projects_root, bool replace)
{
    return install_demo_from(demo_source_dir(), projects_root, replace);
}

QString install_demo_from(const QString& source_dir, const QString& projects_root, bool replace)
{
    const QString shipped = join_path(source_dir, DEMO_FILE);
    if (!QFileInfo(shipped).isFile())
        throw DemoNotFoundError(shipped);

    const QString dest = join_path(projects_root, DEMO_DIR);
    const QString result = installed_demo_path(projects_root);
    const bool have_copy = QFileInfo(dest).isDir();
    if (have_copy && !replace)
        return result;

    // Build the new copy beside the old one; only a complete copy is renamed
    // into place, so a failure never costs the user the copy they had.
    const fs::path root = fs_path(projects_root);
    const fs::path target = fs_path(dest);
    const QString partial_dir = join_path(projects_root, QStringLiteral(".%1.partial").arg(DEMO_DIR));
    const fs::path partial = fs_path(partial_dir);
    const fs::path previous = fs_path(join_path(projects_root, QStringLiteral(".%1.old").arg(DEMO_DIR)));
    fs::create_directories(root);
    fs::remove_all(partial);  // left over from an interrupted install
    try {
        fs::copy(fs_path(source_dir), partial, fs::copy_options::recursive);
        // The new copy records what it was made from (a stray note of an
        // earlier notice never comes along).
        std::error_code no_notice;
        fs::remove(fs_path(join_path(partial_dir, DEMO_NOTICE_FILE)), no_notice);
        write_text(join_path(partial_dir, DEMO_MANIFEST_FILE), manifest_text(manifest_of(partial_dir, true)));
        if (have_copy) {
            fs::remove_all(previous);
            fs::rename(target, previous);
            try {
                fs::rename(partial, target);
            } catch (...) {
                std::error_code ec;
                fs::rename(previous, target, ec);
                throw;
            }
            std::error_code ec;
            fs::remove_all(previous, ec);  // a leftover is cleared by the next install
        } else {
            fs::rename(partial, target);
        }
    } catch (...) {
        std::error_code ec;
        fs::remove_all(partial, ec);
        throw;
    }
    return result;
}

DemoRefresh refresh_demo_copy(const QString& source_dir, const QString& projects_root)
{
    const QString copy_dir = join_path(projects_root, DEMO_DIR);
    if (!QFileInfo(copy_dir).isDir())
        return DemoRefresh::NoCopy;
    if (!QFileInfo(join_path(source_dir, DEMO_FILE)).isFile())
        return DemoRefresh::NoShippedDemo;
    const Manifest shipped = manifest_of(source_dir, true);
    const QString manifest_path = join_path(copy_dir, DEMO_MANIFEST_FILE);
    std::optional<Manifest> made_from = read_manifest(manifest_path);
    const bool recorded = made_from.has_value();
    std::optional<Manifest> present;
    if (!recorded) {
        // A copy made before copies kept a record: known only by its project
        // file, when that is one the program shipped.
        present = manifest_of(copy_dir, false);
        const auto project = present->find(DEMO_FILE.toString());
        if (project != present->end()) {
            const auto current = shipped.find(DEMO_FILE.toString());
            const bool current_one = current != shipped.end() && current->second == project->second;
            if (current_one || earlier_project_hashes(source_dir).contains(project->second))
                made_from = Manifest{{project->first, project->second}};
        }
    }
    if (made_from && *made_from == shipped) {
        if (!recorded)
            write_text(manifest_path, manifest_text(shipped));
        return DemoRefresh::UpToDate;
    }
    if (!present)
        present = manifest_of(copy_dir, false);
    if (made_from && unchanged_since(*present, *made_from)) {
        install_demo_from(source_dir, projects_root, true);
        return DemoRefresh::Refreshed;
    }
    // The user's own work: kept as it is. The note says which shipped demo
    // the user has been told about, so the word is given once per demo.
    const QString notice_path = join_path(copy_dir, DEMO_NOTICE_FILE);
    const QString shipped_text = manifest_text(shipped);
    if (read_text(notice_path) == shipped_text)
        return DemoRefresh::KeptToldBefore;
    write_text(notice_path, shipped_text);
    return DemoRefresh::Kept;
}

void refresh_installed_demos(const QString& app_dir, const QString& home_dir)
{
    Logger& log = get_logger(u"docs");
    const QString source = join_path(join_path(app_dir, DOCS_DIR_NAME), DEMO_DIR);
    QStringList roots{join_path(app_dir, u"Projects")};
    if (!home_dir.isEmpty()) {
        const QString documents = join_path(home_dir, u"Documents");
        roots << join_path(documents, u"Orvane Projects") << join_path(documents, u"Tornelo Projects");
    }
    for (const QString& root : roots) {
        const QString copy = join_path(root, DEMO_DIR);
        try {
            switch (refresh_demo_copy(source, root)) {
            case DemoRefresh::Refreshed:
                log.info("The demo project copy %s was made from an older demo and had no changes: replaced by the "
                         "new demo (its databases too).",
                         copy);
                break;
            case DemoRefresh::Kept:
                log.warning("Your copy of the demo project has changes and is kept as it is: %s. The new demo "
                            "project is in %s; Help > Open Demo Project > Fresh Copy replaces your copy with it.",
                            copy, source);
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            log.warning("The demo project copy %s could not be brought up to date: %s", copy, e.what());
        }
    }
}

}  // namespace hmi
