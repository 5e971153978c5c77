#include "features/builds/ui/builds_module.h"

#include "dialogs/prompter.h"
#include "features/builds/core/build_threads.h"
#include "features/builds/core/runtime_builder.h"
#include "kit/feature_registration.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QUrl>
#include <QVBoxLayout>

namespace hmi {

namespace {

QProgressDialog* show_progress(QWidget* window, const QString& text, const QString& title)
{
    auto* progress = new QProgressDialog(text, QString(), 0, 0, window);
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::WindowModal);
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(0);
    progress->show();
    return progress;
}

void close_progress(QProgressDialog* progress)
{
    if (progress) {
        progress->close();
        progress->deleteLater();
    }
}

// Shows a folder in the file manager; says so when that fails.
void open_folder(FeatureHost& host, const QString& folder)
{
    if (!host.host_open_url(QUrl::fromLocalFile(folder)))
        host.host_prompter().warning(host.host_window(), QStringLiteral("Couldn't open Explorer"),
                                     QStringLiteral("The file manager could not open:\n") + folder);
}

}  // namespace

BuildsModule::BuildsModule(BuildsOptions options) : options_(std::move(options))
{
    if (options_.root_dir.isEmpty())
        options_.root_dir = development_tree_root();
}

BuildsModule::~BuildsModule()
{
    for (QThread* thread : {static_cast<QThread*>(_build_runtime_thread.data()),
                            static_cast<QThread*>(_build_devtool_thread.data())}) {
        if (thread) {
            thread->wait();
            delete thread;
        }
    }
}

void BuildsModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    commands.bind(QStringLiteral("_act_build_runtime"), [this, &host](bool) { _on_build_runtime(host); });
    commands.bind(QStringLiteral("_act_build_devtool"), [this, &host](bool) { _on_build_devtool(host); });
    if (options_.deploy_dialog)
        commands.bind(QStringLiteral("_act_deploy_device"), [this, &host](bool) { _on_deploy_device(host); });
}

std::pair<bool, bool> BuildsModule::_prompt_build_targets(FeatureHost& host)
{
    QPointer<QDialog> dialog = new QDialog(host.host_window());
    dialog->setWindowTitle(QStringLiteral("Build Runtime"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose which Runtime build(s) to produce:")));
    auto* windows = new QCheckBox(QStringLiteral("Windows \u2014 compiled") + u' ' +
                                  QStringLiteral("(needs the Windows cross toolchain)"));
    windows->setObjectName(QStringLiteral("windows_box"));
    windows->setChecked(true);
    auto* linux_box = new QCheckBox(QStringLiteral("Linux / Pi") + u' ' +
                                    QStringLiteral("\u2014 compiled for this PC's architecture, with its .deb"));
    linux_box->setObjectName(QStringLiteral("linux_box"));
    linux_box->setChecked(true);
    layout->addWidget(windows);
    layout->addWidget(linux_box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const int result = host.host_prompter().exec(dialog);
    std::pair<bool, bool> targets{false, false};
    if (dialog && result == QDialog::Accepted)
        targets = {windows->isChecked(), linux_box->isChecked()};
    delete dialog.data();
    return targets;
}

void BuildsModule::_on_build_runtime(FeatureHost& host)
{
    const auto [build_windows, build_linux] = _prompt_build_targets(host);
    if (!build_windows && !build_linux)
        return;
    QProgressDialog* progress =
        show_progress(host.host_window(),
                      build_windows ? QStringLiteral("Building Windows Runtime + installer (this will take a while)\u2026")
                                    : QStringLiteral("Building Linux/Pi Runtime\u2026"),
                      QStringLiteral("Build Runtime"));
    auto* thread = new BuildRuntimeThread(options_.root_dir, build_windows, build_linux);
    _build_runtime_thread = thread;
    // Queued to the progress box's (the GUI) thread; the thread object goes
    // once its thread has finished, even when the handler ran first.
    QObject::connect(thread, &BuildRuntimeThread::finished_ok, progress,
                     [this, &host, progress](const QString& w, const QString& i, const QString& l, const QString& p) {
                         _on_build_runtime_done(host, progress, w, i, l, p);
                     });
    QObject::connect(thread, &BuildRuntimeThread::finished_err, progress,
                     [this, &host, progress](const QString& m) { _on_build_runtime_failed(host, progress, m); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void BuildsModule::_on_build_runtime_done(FeatureHost& host, QProgressDialog* progress, const QString& windows_dir,
                                          const QString& installer, const QString& linux_dir,
                                          const QString& linux_package)
{
    (void)windows_dir;  // the installer is what is shown
    close_progress(progress);
    _build_runtime_thread = nullptr;
    QStringList lines;
    if (!installer.isEmpty())
        lines << QStringLiteral("Windows installer ready at:\n") + installer +
                     QStringLiteral("\n(this is what to send a customer)");
    if (!linux_dir.isEmpty()) {
        QString line = QStringLiteral("Linux/Pi build ready at:\n") + linux_dir;
        if (!linux_package.isEmpty())
            line += QStringLiteral("\nInstallable package:\n") + linux_package;
        lines << line;
    }
    const QString text = lines.join(QStringLiteral("\n\n")) +
                         QStringLiteral("\n\nTo update an already-deployed PC, run the installer again (it upgrades "
                                        "in place) or copy the Linux/Pi folder over the old one.\n\nOpen the build "
                                        "folder now?");
    if (host.host_prompter().information(host.host_window(), QStringLiteral("Runtime Built"), text,
                                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    open_folder(host, installer.isEmpty() ? linux_dir : QFileInfo(installer).absolutePath());
}

void BuildsModule::_on_build_runtime_failed(FeatureHost& host, QProgressDialog* progress, const QString& message)
{
    close_progress(progress);
    _build_runtime_thread = nullptr;
    host.host_prompter().critical(host.host_window(), QStringLiteral("Build Failed"), message);
}

void BuildsModule::_on_build_devtool(FeatureHost& host)
{
    if (host.host_prompter().question(
            host.host_window(), QStringLiteral("Build Development Tool"),
            QStringLiteral("This compiles the Development Tool from this source tree and makes its installable "
                           "package. The compile takes several minutes the first time and is faster on later "
                           "rebuilds. It needs the compiler and libraries that scripts/install-deps installs; "
                           "nothing is downloaded.\n\nStart the build now?")) != QMessageBox::Yes)
        return;
    QProgressDialog* progress =
        show_progress(host.host_window(), QStringLiteral("Building Development Tool + installer (this will take a while)\u2026"),
                      QStringLiteral("Build Development Tool"));
    auto* thread = new BuildDevToolThread(options_.root_dir);
    _build_devtool_thread = thread;
    QObject::connect(thread, &BuildDevToolThread::finished_ok, progress,
                     [this, &host, progress](const QString& d, const QString& i) {
                         _on_build_devtool_done(host, progress, d, i);
                     });
    QObject::connect(thread, &BuildDevToolThread::finished_err, progress,
                     [this, &host, progress](const QString& m) { _on_build_devtool_failed(host, progress, m); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void BuildsModule::_on_build_devtool_done(FeatureHost& host, QProgressDialog* progress, const QString& designer_dir,
                                          const QString& installer)
{
    (void)designer_dir;
    close_progress(progress);
    _build_devtool_thread = nullptr;
    if (host.host_prompter().information(host.host_window(), QStringLiteral("Development Tool Built"),
                                         QStringLiteral("Installer ready at:\n") + installer +
                                             QStringLiteral("\n\nOpen the build folder now?"),
                                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    open_folder(host, QFileInfo(installer).absolutePath());
}

void BuildsModule::_on_build_devtool_failed(FeatureHost& host, QProgressDialog* progress, const QString& message)
{
    close_progress(progress);
    _build_devtool_thread = nullptr;
    host.host_prompter().critical(host.host_window(), QStringLiteral("Build Failed"), message);
}

void BuildsModule::_on_deploy_device(FeatureHost& host)
{
    widgets::Prompter& prompter = host.host_prompter();
    const bool packaged = !host.host_development_build();
    const QString program_dir =
        options_.program_dir.isEmpty() ? QCoreApplication::applicationDirPath() : options_.program_dir;
    const QString folder = packaged ? QDir(program_dir).absoluteFilePath(LINUX_RUNTIME_DIR.toString())
                                    : QDir(options_.root_dir).filePath(QStringLiteral("dist/") + LINUX_RUNTIME_DIR.toString());
    if (!QFileInfo(folder).isDir()) {
        prompter.warning(
            host.host_window(), QStringLiteral("No Build Found"),
            packaged ? QStringLiteral("This Development Tool installation is missing its bundled "
                                      "Tornelo_Runtime_LinuxPi folder:\n\n") +
                           folder +
                           QStringLiteral("\n\nIt needs to be rebuilt with a Linux/Pi Runtime build available to "
                                          "bundle (Tools -> Build Runtime\u2026 on the machine that built this "
                                          "installer, before packaging the Development Tool installer).")
                     : QStringLiteral("No Linux/Pi Runtime build found.\n\nRun Tools -> Build Runtime\u2026 first "
                                      "(make sure the Linux/Pi target is included), then try Deploy to Device "
                                      "again."));
        return;
    }
    options_.deploy_dialog(host.host_window(), folder, host.host_current_file());
}

TORNELO_REGISTER_FEATURE(BuildsModule)

}  // namespace hmi
