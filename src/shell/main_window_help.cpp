// The Help menu: the usage guide, the user manual in the desktop's PDF
// viewer, the user's copy of the demo project, and the About box.
#include "shell/main_window.h"

#include "core/app_paths.h"
#include "core/user_docs.h"
#include "core/version.h"
#include "dialogs/prompter.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace hmi {

// Serves the Help menu's commands, with each message or dialog run modally through the window's
// prompter. The guide is read from disk on every call and rendered as Markdown, while the manual
// goes by its path to the window's URL opener. Opening the demo is the one command that can
// replace the current project: it settles unsaved edits first, then the choice of copy, then the
// installation, and opens the path that this returned.
QString MainWindow::_help_file_path()
{
    // A development build reads the guide from its source tree, so an edit
    // shows without a rebuild; a packaged build ships it beside the program.
#ifdef TORNELO_SOURCE_ROOT
    return join_path(QStringLiteral(TORNELO_SOURCE_ROOT), u"HELP.md");
#else
    return join_path(application_dir(), u"HELP.md");
#endif
}

void MainWindow::_on_show_help()
{
    const QString path = _help_file_path();
    QString text;
    // Set only when the file opened and was read to the end without an error. An empty guide
    // therefore counts as read and shows a blank page.
    bool read = false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        read = file.error() == QFileDevice::NoError;
        // Bytes that are not UTF-8 show as replacement characters.
        text = QString::fromUtf8(bytes);
    }
    // A read that broke off halfway is replaced as a whole, so a truncated guide is not shown as
    // if complete.
    if (!read)
        text = QStringLiteral("# Help file not found\n\nExpected it at:\n\n`") + path +
               QStringLiteral("`\n\nSee CHANGELOG.md / UPDATE_LOG.md in the project folder instead.");

    // Lives on the stack: the modal exec below must return before it goes out of scope. The
    // widgets created with new get the dialog as parent through its layouts and are deleted with
    // it.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Tornelo Studio \u2014 Help"));
    dialog.resize(720, 640);
    dialog.setStyleSheet(QStringLiteral("background:") + QString(C_PANEL_BG) + u';');
    auto* layout = new QVBoxLayout(&dialog);
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("help_browser"));
    browser->setOpenExternalLinks(true);
    browser->setStyleSheet(
        QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; padding:8px;"));
    browser->setMarkdown(text);
    layout->addWidget(browser, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setStyleSheet(QStringLiteral("QPushButton{background:") + QString(C_ACCENT) +
                         QStringLiteral(";color:white;padding:4px 14px;border-radius:4px;}"));
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    _prompter->exec(&dialog);
}

void MainWindow::_on_open_user_manual()
{
    const QString path = manual_path();
    // A directory of that name counts as not found too.
    if (!QFileInfo(path).isFile()) {
        _prompter->warning(this, QStringLiteral("User Manual"), QStringLiteral("The User Manual was not found:\n") + path);
        return;
    }
    if (!_url_opener(QUrl::fromLocalFile(path)))
        _prompter->warning(this, QStringLiteral("User Manual"),
                           QStringLiteral("No PDF viewer could open the User Manual. It is here:\n") + path);
}

void MainWindow::_on_open_demo_project()
{
    // Asked before anything is installed, so a refusal leaves the demo copy on disk untouched.
    if (!_confirm_discard())
        return;
    const QString projects = _projects_dir();
    const QString copy = installed_demo_path(projects);
    // Stays false when no copy exists yet, since there is nothing to replace.
    bool replace = false;
    if (QFileInfo(copy).isFile()) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Open Demo Project"));
        box.setText(QStringLiteral("You already have a copy of the demo project:\n") + copy);
        box.setInformativeText(
            QStringLiteral("Open your copy, or replace it with a fresh copy (your changes to the demo will be lost)?"));
        QPushButton* open_mine = box.addButton(QStringLiteral("Open My Copy"), QMessageBox::AcceptRole);
        QPushButton* fresh = box.addButton(QStringLiteral("Fresh Copy"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        // Enter picks the choice that keeps the user's changes.
        box.setDefaultButton(open_mine);
        _prompter->exec(&box);
        // Only the two named buttons go on. Cancel, or a null pointer when no button was clicked,
        // leaves the open project and the copy as they are.
        QAbstractButton* clicked = box.clickedButton();
        if (clicked != open_mine && clicked != fresh)
            return;
        replace = clicked == fresh;
    }
    // Open My Copy comes through here as well, with replace false.
    QString installed;
    try {
        installed = install_demo(projects, replace);
    } catch (const std::exception& e) {
        // The current project stays open, because the switch comes only after a successful
        // install.
        _prompter->warning(this, QStringLiteral("Open Demo Project"), QString::fromUtf8(e.what()));
        return;
    }
    _open_project_path(installed);
}

void MainWindow::_on_show_about()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Tornelo Studio"));
    // Set explicitly, so the markup does not depend on Qt's text detection.
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<h3>Tornelo Studio</h3><p>Version ") + QLatin1StringView(DEVTOOL_VERSION) +
                QStringLiteral("<br>Project file format ") + QString::number(PROJECT_FORMAT_VERSION) +
                QStringLiteral("</p>") +
                QStringLiteral("<p>A screen designer for building industrial HMI/SCADA projects \u2014 screens, "
                               "widgets, tags, alarms, recipes, reports, and data logging \u2014 and exporting "
                               "them as a standalone Runtime.</p><p>See <b>Help \u2192 Help\u2026</b> for the full "
                               "usage guide.</p>"));
    // As Qt's about box: the application's icon and one Ok button.
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setStandardButtons(QMessageBox::Ok);
    _prompter->exec(&box);
}

}  // namespace hmi
