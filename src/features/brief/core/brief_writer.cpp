#include "features/brief/core/brief_writer.h"

#include "brief_import/project_todo.h"
#include "core/app_paths.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "features/brief/core/brief_services.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <utility>
#include <vector>

namespace hmi::brief {

ProjectWriteRefused::ProjectWriteRefused(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// A brief value shown as text: absent or null is empty.
QString shown(const Value& v)
{
    if (v.is_string())
        return v.as_string();
    return v.is_null() ? QString() : v.to_text();
}

Value key_of(const Value& rec, QStringView key)
{
    return rec.is_dict() ? rec.as_dict().get(key) : Value();
}

bool same_folder(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// The files one write has put in place, with what each held before, so that a
// failed write can take them back.
class Undo {
public:
    explicit Undo(BriefFiles& files) : files_(files) {}

    // Commits `bytes` to `path`, remembering the old content.
    void commit_file(const QString& path, const QByteArray& bytes)
    {
        std::optional<QByteArray> old = read_if_exists(path);
        commit(files_, path, bytes);
        done_.push_back({path, std::move(old)});
    }
    void save_todo(const QString& project_path, const TodoList& items)
    {
        const QString path = project_todo::todo_path(project_path);
        std::optional<QByteArray> old = read_if_exists(path);
        files_.save_todo(project_path, items);
        done_.push_back({path, std::move(old)});
    }
    // Best effort: a file that cannot be restored stays as the write left it.
    void undo() noexcept
    {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            try {
                if (it->old)
                    commit(files_, it->path, *it->old);
                else
                    files_.remove(it->path);
            } catch (...) {
            }
        }
        done_.clear();
    }

private:
    struct Done {
        QString path;
        std::optional<QByteArray> old;
    };
    BriefFiles& files_;
    std::vector<Done> done_;
};

}  // namespace

QString project_file_path(const QString& out_dir, const QString& name)
{
#ifdef Q_OS_WIN
    // A bare drive ("D:") names that drive's current folder: no separator.
    if (out_dir.size() == 2 && out_dir[1] == u':' && out_dir[0].isLetter())
        return out_dir + name + QStringLiteral(".hmi");
#endif
    return join_path(out_dir, name + QStringLiteral(".hmi"));
}

QString build_base_path(const QString& project_path)
{
    const qsizetype sep = std::max(project_path.lastIndexOf(u'/'), project_path.lastIndexOf(u'\\'));
    return project_path.left(sep + 1) + split_ext(QStringView(project_path).mid(sep + 1)).first +
           QStringLiteral(".build_base.json");
}

QString notes_markdown(const Value& brief, const BuildReport& report)
{
    // Every text goes on one line: the checklist below is read back line by
    // line, and a text of several lines would become several items there (or
    // a heading that ends the list).
    using project_todo::one_line;
    const Value project = key_of(brief, u"project");
    const Value revision = key_of(brief, u"revision");
    QStringList lines;
    lines << QStringLiteral("# %1 \u2014 %2").arg(one_line(shown(key_of(project, u"project_name"))),
                                                   one_line(shown(key_of(project, u"machine_name"))));
    lines << QString();
    lines << QStringLiteral("Created from brief revision %1 by File \u203a New Project from Brief (rule-based import).")
                 .arg(revision.is_null() ? QStringLiteral("0") : one_line(shown(revision)));
    lines << QString() << QStringLiteral("## Created") << QString();
    for (const QString& text : report.created)
        lines << QStringLiteral("- ") + one_line(text);
    if (!report.users.empty()) {
        lines << QString() << QStringLiteral("## Users (temporary passwords: change them)") << QString();
        for (const BriefUser& user : report.users)
            lines << QStringLiteral("- %1 (%2)").arg(one_line(user.username), one_line(user.group));
    }
    lines << QString() << QStringLiteral("## Still to do") << QString();
    for (const QString& text : report.todo)
        lines << QStringLiteral("- [ ] ") + one_line(text);
    return lines.join(u'\n') + u'\n';
}

std::optional<QString> write_refusal(const Dict& applied, const QString& out_dir, const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("The brief's project name gives no file name (\".hmi\"): give the project a name with "
                              "letters A-Z, digits or \"_\" in the brief.");
    // A file where the folder, or a folder above it, would be made: no
    // folder can be made there.
    for (QString at = QDir::cleanPath(QDir(out_dir).absolutePath());;) {
        const QFileInfo info(at);
        if (info.exists() || info.isSymLink()) {
            if (!info.isDir())
                return QStringLiteral("Cannot create the folder: %1").arg(out_dir);
            break;
        }
        const QString up = info.path();
        if (up == at)
            break;
        at = up;
    }
    const QString path = project_file_path(out_dir, name);
    // The record and the notes are per folder: a second brief's project here
    // would take over the first one's.
    const QString recorded = applied_brief_folder(path);
    const QString folder = shown(applied.get(u"brief_folder"));
    if (!recorded.isEmpty() && !same_folder(recorded, folder))
        return QStringLiteral("%1 already holds the project of another brief (%2 names %3). "
                              "Choose another folder for this project.")
            .arg(QDir::toNativeSeparators(out_dir), QString::fromUtf16(APPLIED_FILE),
                 QDir::toNativeSeparators(recorded));
    // Nor may a second project of the same brief: the first one's next update
    // would read the second's revision and find nothing to merge.
    if (QFileInfo::exists(join_path(out_dir, APPLIED_FILE))) {
        const QStringList projects =
            QDir(out_dir).entryList({QStringLiteral("*.hmi")}, QDir::Files | QDir::Hidden | QDir::System);
        if (!projects.isEmpty() && !projects.contains(name + QStringLiteral(".hmi")))
            return QStringLiteral("%1 already holds the project %2 of this brief; %3 and the project notes belong "
                                  "to it. Choose another folder for this project.")
                .arg(QDir::toNativeSeparators(out_dir), projects.first(), QString::fromUtf16(APPLIED_FILE));
    }
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return path + QStringLiteral(" already exists");
    return std::nullopt;
}

QString write_project(const Dict& project, const BuildReport& report, const Dict& applied, const Value& brief,
                      const QString& out_dir, const QString& name, BriefFiles& files)
{
    if (const std::optional<QString> refusal = write_refusal(applied, out_dir, name))
        throw ProjectWriteRefused(*refusal);
    const QString path = project_file_path(out_dir, name);
    if (!QDir().mkpath(out_dir))
        throw BriefFileError(QStringLiteral("Cannot create the folder: %1").arg(out_dir));

    const QByteArray doc = platform_text(json_dump(Value(project), 1));
    Undo undo(files);
    try {
        undo.commit_file(build_base_path(path), doc);
        undo.commit_file(join_path(out_dir, APPLIED_FILE), platform_text(json_dump(Value(applied), 1)));
        undo.commit_file(join_path(out_dir, NOTES_FILE), platform_text(notes_markdown(brief, report).toUtf8()));
        undo.save_todo(path, project_todo::from_import(report.todo));
        // Last: a project file stands only beside the side files it needs.
        undo.commit_file(path, doc);
    } catch (...) {
        undo.undo();
        throw;
    }
    return path;
}

}  // namespace hmi::brief
