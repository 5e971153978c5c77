#include "features/help/ui/help_module.h"

#include "core/error_log.h"
#include "core/user_docs.h"
#include "dialogs/prompter.h"
#include "kit/feature_registration.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace hmi {

namespace {

// The window's panel background and accent colours.
constexpr QLatin1StringView PANEL_BG{"#f0f2f7"};
constexpr QLatin1StringView ACCENT{"#2563ab"};

}  // namespace

void HelpModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    commands.bind(QStringLiteral("_act_help"), [this, &host](bool) { show_usage_guide(host, options_.files.usage_guide); });
    commands.bind(QStringLiteral("_act_user_manual"), [this, &host](bool) {
        open_user_manual(host, options_.files.manual, options_.document_opener);
    });
    commands.bind(QStringLiteral("_act_open_demo"), [this, &host](bool) {
        // The projects folder is asked for only once the user agreed to
        // leave the open project (it may have to be created).
        if (!host.host_confirm_discard())
            return;
        const QString projects = options_.projects_dir ? options_.projects_dir() : host.host_projects_dir();
        open_demo_project(host, projects, options_.files.demo_source);
    });
    commands.bind(QStringLiteral("_act_about"), [&host](bool) { show_about(host); });
}

void show_usage_guide(FeatureHost& host, const QString& path)
{
    // Guarded: the window may be gone when the dialog returns.
    QPointer<QDialog> dialog = new QDialog(host.host_window());
    dialog->setWindowTitle(QStringLiteral("Tornelo Studio \u2014 Help"));
    dialog->resize(720, 640);
    dialog->setStyleSheet(QStringLiteral("background:") + PANEL_BG + u';');
    auto* layout = new QVBoxLayout(dialog);
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("help_browser"));
    browser->setOpenExternalLinks(true);
    browser->setStyleSheet(
        QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; padding:8px;"));
    browser->setMarkdown(usage_guide_markdown(path));
    layout->addWidget(browser, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setStyleSheet(QStringLiteral("QPushButton{background:") + ACCENT +
                         QStringLiteral(";color:white;padding:4px 14px;border-radius:4px;}"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    host.host_prompter().exec(dialog);
    delete dialog.data();
}

namespace {

Logger& log()
{
    return get_logger(u"help");
}

void no_pdf_viewer(FeatureHost& host, const QString& path)
{
    host.host_prompter().warning(host.host_window(), QStringLiteral("User Manual"),
                                 QStringLiteral("No PDF viewer could open the User Manual. It is here:\n") + path);
}

void open_with_url_opener(FeatureHost& host, const QString& path)
{
    if (!host.host_open_url(QUrl::fromLocalFile(path)))
        no_pdf_viewer(host, path);
}

}  // namespace

void open_user_manual(FeatureHost& host, const QString& path, const QString& opener)
{
    widgets::Prompter& prompter = host.host_prompter();
    if (!QFileInfo(path).isFile()) {
        prompter.warning(host.host_window(), QStringLiteral("User Manual"),
                         QStringLiteral("The User Manual was not found:\n") + path);
        return;
    }
    // The desktop's URL opener only says whether its launcher started: a
    // launcher that finds no viewer reports that on the terminal alone, so
    // the launcher is run here and its exit status read. The process belongs
    // to the window, so nothing reports to a window that is gone.
    QWidget* window = host.host_window();
    if (opener.isEmpty() || !window) {
        open_with_url_opener(host, path);
        return;
    }
    auto* process = new QProcess(window);
    // The launcher may live as long as the viewer it started: its output is
    // not kept (a full pipe would stall them), its messages go where the
    // program's own go.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::finished, process,
                     [process, &host, path](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         log().warning("Opening the User Manual with %s failed (exit status %d)", process->program(),
                                       code);
                         no_pdf_viewer(host, path);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, &host, path](QProcess::ProcessError e) {
        // A launcher that started and then failed ends in finished.
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        open_with_url_opener(host, path);
    });
    process->start(opener, {path});
}

void open_demo_project(FeatureHost& host, const QString& projects_dir, const QString& demo_source)
{
    widgets::Prompter& prompter = host.host_prompter();
    const QString copy = installed_demo_path(projects_dir);
    bool replace = false;
    if (QFileInfo(copy).isFile()) {
        QPointer<QMessageBox> box = new QMessageBox(host.host_window());
        box->setWindowTitle(QStringLiteral("Open Demo Project"));
        box->setText(QStringLiteral("You already have a copy of the demo project:\n") + copy);
        box->setInformativeText(
            QStringLiteral("Open your copy, or replace it with a fresh copy (your changes to the demo will be lost)?"));
        QPushButton* open_mine = box->addButton(QStringLiteral("Open My Copy"), QMessageBox::AcceptRole);
        QPushButton* fresh = box->addButton(QStringLiteral("Fresh Copy"), QMessageBox::DestructiveRole);
        open_mine->setObjectName(QStringLiteral("open_my_copy"));
        fresh->setObjectName(QStringLiteral("fresh_copy"));
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(open_mine);
        prompter.exec(box);
        if (!box)
            return;
        QAbstractButton* clicked = box->clickedButton();
        const bool chose_mine = clicked == open_mine;
        replace = clicked == fresh;
        delete box.data();
        if (!chose_mine && !replace)
            return;
    }
    QString installed;
    try {
        installed = install_demo_from(demo_source, projects_dir, replace);
    } catch (const std::exception& e) {
        prompter.warning(host.host_window(), QStringLiteral("Open Demo Project"), QString::fromUtf8(e.what()));
        return;
    }
    host.host_open_project(installed);
}

void show_about(FeatureHost& host)
{
    QWidget* window = host.host_window();
    QPointer<QMessageBox> box = new QMessageBox(window);
    box->setWindowTitle(QStringLiteral("About Tornelo Studio"));
    box->setTextFormat(Qt::RichText);
    box->setText(about_text());
    // As Qt's about box: the application's icon and one Ok button.
    if (window)
        box->setIconPixmap(window->windowIcon().pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Ok);
    host.host_prompter().exec(box);
    delete box.data();
}

TORNELO_REGISTER_FEATURE(HelpModule)

}  // namespace hmi
