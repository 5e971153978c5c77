/*
 * Turns a brief folder into a project file in two stages: run builds the whole project in memory,
 * then the dialog previews it and writes it on request. The dialog keeps the built parts as
 * members, and _refresh recomputes the preview, the refusal text and the Create button from them
 * at each change of the folder field. _do_create leaves the written path in created_path before it
 * accepts, and run copies that path out before deleting the dialog.
 */
#include "features/brief/ui/new_from_brief_dialog.h"

#include "brief_import/brief_load.h"
#include "core/app_paths.h"
#include "dialogs/prompter.h"
#include "dialogs/wait_cursor.h"
#include "features/brief/core/brief_writer.h"
#include "features/brief/core/new_brief_page.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <utility>

namespace hmi {

namespace {

const QString TITLE = QStringLiteral("New Project from Brief");

QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

QString NewFromBriefDialog::run(widgets::Prompter& prompter, QWidget* parent, const QString& start_dir)
{
    const QString folder = prompter.get_existing_directory(
        parent, QStringLiteral("Select the brief folder (the one containing brief.json)"), start_dir);
    if (folder.isEmpty())
        return {};
    // Tested before anything is read, so picking the wrong folder gives a hint about which one to
    // choose instead of a loader error.
    if (!QFileInfo::exists(join_path(folder, brief::BRIEF_FILE))) {
        prompter.warning(parent, TITLE,
                         QStringLiteral("That folder has no brief.json. Pick the folder the Project Brief Builder "
                                        "saved (e.g. <Project>_Brief)."));
        return {};
    }
    Value brief;
    // Optional so that it can be declared here and filled inside the try. The catch returns, so it
    // holds a value wherever it is used below.
    std::optional<brief::BuildResult> built;
    {
        // The inner braces end the wait cursor before the dialog opens.
        widgets::WaitCursor wait;
        try {
            brief = brief::load_brief(folder);
            built = brief::build_project(brief, folder);
        } catch (const std::exception& e) {
            // Restored by hand, because the guard's destructor would run only after the error box
            // had been closed.
            wait.restore();
            prompter.critical(parent, TITLE, QStringLiteral("Could not read or import the brief:\n") + error_text(e));
            return {};
        }
    }
    // Deleted here unless its parent went first while it was open.
    QPointer<NewFromBriefDialog> dialog =
        new NewFromBriefDialog(prompter, std::move(brief), folder, std::move(built->project),
                               std::move(built->report), std::move(built->applied), parent);
    const int result = prompter.exec(dialog);
    // The pointer is null if the parent was destroyed during exec, so it is tested before
    // created_path is read. The path is copied out because the next line destroys its owner.
    const QString created = (dialog && result == QDialog::Accepted) ? dialog->created_path : QString();
    delete dialog.data();
    return created;
}

// _name is worked out from the member _brief, since the parameter has been moved from by then.
// This needs _brief to stay declared before _name in the class, because members are initialised in
// declaration order.
NewFromBriefDialog::NewFromBriefDialog(widgets::Prompter& prompter, Value brief, QString brief_dir, Dict project,
                                       brief::BuildReport report, Dict applied, QWidget* parent)
    : QDialog(parent),
      _prompter(prompter),
      _brief(std::move(brief)),
      _brief_dir(std::move(brief_dir)),
      _project(std::move(project)),
      _report(std::move(report)),
      _applied(std::move(applied)),
      _name(brief::project_folder_name(_brief))
{
    setWindowTitle(TITLE);
    resize(820, 640);
    auto* layout = new QVBoxLayout(this);
    _view = new QTextBrowser;
    layout->addWidget(_view, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Save the project in:")));
    // Made absolute and cleaned before the parent is taken. With a trailing slash,
    // "/home/u/Pump_Brief/" would give itself as its path; cleaned to "/home/u/Pump_Brief" it
    // gives "/home/u".
    const QString brief_abs = QDir::cleanPath(QDir(_brief_dir).absolutePath());
    _out = new QLineEdit(QDir::toNativeSeparators(QFileInfo(brief_abs).path()));
    row->addWidget(_out, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"));
    row->addWidget(browse);
    layout->addLayout(row);
    _refusal = new QLabel;
    _refusal->setWordWrap(true);
    // Plain text keeps characters such as "<" in a folder name from being read as markup.
    _refusal->setTextFormat(Qt::PlainText);
    _refusal->setStyleSheet(QStringLiteral("color:#c0392b;"));
    _refusal->hide();
    layout->addWidget(_refusal);
    connect(_out, &QLineEdit::textChanged, this, &NewFromBriefDialog::_refresh);
    connect(browse, &QPushButton::clicked, this, &NewFromBriefDialog::_browse);

    _btns = new QDialogButtonBox(QDialogButtonBox::Cancel);
    _create = _btns->addButton(QStringLiteral("Create Project"), QDialogButtonBox::AcceptRole);
    // Accepted only by a successful write, so an accepted dialog always
    // holds a written project.
    connect(_btns, &QDialogButtonBox::accepted, this, &NewFromBriefDialog::_do_create);
    connect(_btns, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(_btns);
    // Has to come last, as _refresh uses _view, _refusal and _create. The field's first text was
    // set before the signal was connected, so nothing else fills the preview at the start.
    _refresh();
}

QString NewFromBriefDialog::_target() const
{
    // _refresh and _do_create trim the text in the same way, so the path checked is the path
    // written.
    return brief::project_file_path(_out->text().trimmed(), _name);
}

void NewFromBriefDialog::_refresh()
{
    const QString out = _out->text().trimmed();
    _view->setHtml(brief::new_brief_page::html(_brief, _report, out, _name));
    const QString target = _target();
    // exists() follows links and is false for a dangling one; the second test counts that name as
    // taken too.
    const bool taken = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    // A blank folder gets no refusal text, yet the button stays disabled through the isEmpty test
    // below.
    const std::optional<QString> refusal =
        out.isEmpty() ? std::nullopt : brief::write_refusal(_applied, out, _name);
    _refusal->setText(refusal.value_or(QString()));
    _refusal->setVisible(refusal.has_value());
    _create->setEnabled(!out.isEmpty() && !refusal);
    _create->setToolTip(taken ? QStringLiteral("A project with this name already exists in that folder -- choose "
                                               "another folder (updating an existing project from a newer brief "
                                               "revision is separate).")
                              : QString());
}

void NewFromBriefDialog::_browse()
{
    const QString folder = _prompter.get_existing_directory(this, QStringLiteral("Save the project in"), _out->text());
    // Changing the text fires textChanged, which runs _refresh; a cancelled picker leaves the
    // field as it was.
    if (!folder.isEmpty())
        _out->setText(folder);
}

void NewFromBriefDialog::_do_create()
{
    // created_path is assigned only when write_project returns, so after a failure it keeps its
    // former value and the user can try another folder.
    try {
        created_path =
            brief::write_project(_project, _report, _applied, _brief, _out->text().trimmed(), _name);
    } catch (const std::exception& e) {
        _prompter.critical(this, TITLE, QStringLiteral("Could not create the project:\n") + error_text(e));
        return;
    }
    accept();
}

}  // namespace hmi
