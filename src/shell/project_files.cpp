// The project file commands (see shell/project_files.h).
#include "shell/project_files.h"

#include "shell/main_window.h"

#include "runtime/ai_usage_ledger.h"
#include "core/app_paths.h"
#include "core/error_log.h"
#include "project/project_document.h"
#include "core/project_paths.h"
#include "core/recent_projects.h"
#include "core/version.h"
#include "dialogs/prompter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace hmi {

namespace {

constexpr QLatin1StringView PROJECT_EXTENSION{".hmi"};

// Where the save dialogs start: the open project's folder, and for a project
// never saved the projects folder. A recent project's folder (the demo copy,
// say) is no place for a new project's file and side databases.
QString save_start_dir(ProjectFiles& files, MainWindow& w)
{
    if (const std::optional<QString> file = w._current_file(); file && !file->isEmpty())
        return files.browse_start_dir();
    try {
        return ProjectFiles::projects_dir();
    } catch (const std::exception&) {
        return files.browse_start_dir();
    }
}
constexpr QLatin1StringView FORMAT_WARNING_TITLE{"Project Format Warning"};

QString project_filter()
{
    return QStringLiteral("HMI Project (*.hmi);;All Files (*)");
}

QString error_text(const std::exception& e)
{
    if (const auto* file_error = dynamic_cast<const ProjectFileError*>(&e))
        return file_error->message();
    return QString::fromUtf8(e.what());
}

// Absolute and normalised; letter case is not folded.
QString absolute_path(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A copy with the content and the time stamps of the original. Failures are
// left to the caller to notice (or not).
bool copy_keeping_times(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
    const QFileInfo original(from);
    QFile copy(to);
    if (!copy.open(QIODevice::ReadWrite))
        return false;
    return copy.setFileTime(original.lastModified(), QFileDevice::FileModificationTime) &&
           copy.setFileTime(original.lastRead(), QFileDevice::FileAccessTime);
}

// "&3  Mixer.hmi": the number is the entry's mnemonic for 1 to 9; an "&" of
// the name shows as itself.
QString recent_entry_text(int number, const QString& path)
{
    QString name = QFileInfo(path).fileName();
    name.replace(u'&', QStringLiteral("&&"));
    const QString prefix = number <= 9 ? QStringLiteral("&") : QString();
    return prefix + QString::number(number) + QStringLiteral("  ") + name;
}

}  // namespace

ProjectFiles::ProjectFiles(MainWindow& window, const PanelModelSource& panel_models)
    : _w(window), _panel_models(panel_models)
{
}


// ---------------------------------------------------------------------------
// New and Close Project

void ProjectFiles::new_project()
{
    if (!_w._confirm_discard())
        return;
    _w.session()._flush_internal_retention();
    _w._reset_to_blank_project(choose_panel_model());
}

std::optional<Dict> ProjectFiles::choose_panel_model()
{
    // Without a model database New goes on as when the picker is skipped,
    // with the default grid.
    if (!_panel_models.choose_model)
        return std::nullopt;
    return _panel_models.choose_model(&_w);
}

void ProjectFiles::close_project()
{
    if (_w._unsaved) {
        save();
        // The save dialog was cancelled or writing failed (and was reported).
        if (_w._unsaved)
            return;
    }
    // The blank project's reset stores pending retained values first.
    _w._reset_to_blank_project(std::nullopt);
}

// ---------------------------------------------------------------------------
// Open

void ProjectFiles::open()
{
    if (!_w._confirm_discard())
        return;
    const QString path = _w.prompter().get_open_file_name(&_w, QStringLiteral("Open Project"), browse_start_dir(),
                                                       project_filter());
    if (path.isEmpty())
        return;
    open_path(path);
}

void ProjectFiles::open_path(const QString& path)
{
    try {
        _w._load_project(path);
        _w._set_current_file(path);
        _w._update_title();
        _w._unsaved = false;
        add_recent_project(path);
        if (_w._format_compat_warning && !_w._format_compat_warning->isEmpty())
            _w.prompter().warning(&_w, QString(FORMAT_WARNING_TITLE), *_w._format_compat_warning);
        for (const QString& warning : _w._load_warnings)
            _w.prompter().warning(&_w, LOAD_WARNING_TITLE.toString(), warning);
    } catch (const std::exception& e) {
        // The parser's message alone does not say which file it was about.
        get_logger(u"crash").exception("Failed to load project %s", path);
        _w.prompter().critical(&_w, QStringLiteral("Error"),
                            QStringLiteral("Failed to load: ") + QDir::toNativeSeparators(path) + u'\n' +
                                error_text(e));
    }
}

// ---------------------------------------------------------------------------
// Save and Save As

void ProjectFiles::save()
{
    std::optional<QString> file = _w._current_file();
    if (!file || file->isEmpty()) {
        const QString chosen = _w.prompter().get_save_file_name(&_w, QStringLiteral("Save Project"),
                                                             save_start_dir(*this, _w), project_filter());
        if (chosen.isEmpty())
            return;
        file = with_extension(chosen, PROJECT_EXTENSION, QStringLiteral("Save Project"));
        if (!file)
            return;
        // Before anything is written: the AI cost ledger follows the new file.
        _w._set_current_file(file);
    }
    if (!confirm_newer_format_overwrite(*file))
        return;
    try {
        _w._save_project(*file);
        if (_w._newer_format_file && absolute_path(*_w._newer_format_file) == absolute_path(*file))
            _w._newer_format_file.reset();
        _w._update_title();
        _w._unsaved = false;
        add_recent_project(*file);
    } catch (const std::exception& e) {
        _w.prompter().critical(&_w, QStringLiteral("Error"), QStringLiteral("Failed to save: ") + error_text(e));
    }
}

void ProjectFiles::save_as()
{
    const QString chosen = _w.prompter().get_save_file_name(&_w, QStringLiteral("Save Project As"),
                                                         save_start_dir(*this, _w), project_filter());
    if (chosen.isEmpty())
        return;
    const std::optional<QString> path = with_extension(chosen, PROJECT_EXTENSION, QStringLiteral("Save Project As"));
    if (!path)
        return;

    // The AI cost history goes with the project to its new name, unless the
    // new name already has one of its own.
    const std::optional<QString> old = _w._current_file();
    if (old && !old->isEmpty() && absolute_path(*old) != absolute_path(*path)) {
        const QString from = ledger_path(*old);
        const QString to = ledger_path(*path);
        if (QFileInfo(from).isFile() && !QFileInfo::exists(to) && !copy_keeping_times(from, to))
            get_logger(u"ai").warning("Couldn't copy the AI cost ledger %s to %s", from, to);
    }

    _w._set_current_file(path);
    save();
}

std::optional<QString> ProjectFiles::with_extension(const QString& path, const QString& extension,
                                                   const QString& title)
{
    if (path.endsWith(extension))
        return path;
    const QString full = path + extension;
    if (!QFileInfo::exists(full))
        return full;
    // The file dialog asked about the name as typed, not about this one.
    const auto answer = _w.prompter().question(
        &_w, title, QFileInfo(full).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes ? std::optional<QString>(full) : std::nullopt;
}

bool ProjectFiles::is_newer_format_file(const QString& path) const
{
    return _w._newer_format_file && absolute_path(*_w._newer_format_file) == absolute_path(path);
}

bool ProjectFiles::confirm_newer_format_overwrite(const QString& path)
{
    if (!is_newer_format_file(path))
        return true;
    const QString text =
        QStringLiteral("\"") + QFileInfo(path).fileName() +
        QStringLiteral("\" was saved by a newer version of Tornelo. Saving it here writes it in this version's "
                       "project format (v%1); what only the newer version understands may be lost.\n\n"
                       "Save anyway?")
            .arg(PROJECT_FORMAT_VERSION);
    return _w.prompter().question(&_w, QString(FORMAT_WARNING_TITLE), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

// ---------------------------------------------------------------------------
// Recent projects and project folders

void ProjectFiles::rebuild_recent_menu(QMenu* menu)
{
    menu->clear();
    const QStringList paths = load_recent_projects();
    if (paths.isEmpty()) {
        menu->addAction(QStringLiteral("(No recent projects)"))->setEnabled(false);
        return;
    }
    int number = 0;
    for (const QString& path : paths) {
        QAction* entry = menu->addAction(recent_entry_text(++number, path));
        entry->setToolTip(path);
        entry->setStatusTip(path);
        QObject::connect(entry, &QAction::triggered, &_w, [this, path] { open_recent(path); });
    }
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    // Shown as emptied the next time the menu opens.
    QObject::connect(menu->addAction(QStringLiteral("Clear Recent List")), &QAction::triggered, &_w,
            [] { save_recent_projects({}); });
}

void ProjectFiles::open_recent(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        // The open project is not touched: no discard question either.
        const auto answer = _w.prompter().question(&_w, QStringLiteral("Project Not Found"),
                                                QStringLiteral("This project no longer exists:\n") + path +
                                                    QStringLiteral("\n\nRemove it from the recent list?"));
        if (answer == QMessageBox::Yes)
            remove_recent_project(path);
        return;
    }
    if (!_w._confirm_discard())
        return;
    open_path(path);
}

QString ProjectFiles::projects_dir()
{
    return designer_projects_dir(application_dir(), QDir::homePath());
}

QString ProjectFiles::browse_start_dir()
{
    if (const std::optional<QString> file = _w._current_file(); file && !file->isEmpty())
        return QFileInfo(*file).path();
    for (const QString& recent : load_recent_projects()) {
        const QString folder = QFileInfo(recent).path();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    try {
        return projects_dir();
    } catch (const std::exception& e) {
        // The file dialog then starts where it likes; the command goes on.
        get_logger(u"projects").warning("No projects folder: %s", e.what());
        return QString();
    }
}

}  // namespace hmi
