/*
 * Runs the build and deploy commands of the Tools menu from the GUI thread. A build command asks
 * first, shows a busy box, and starts a worker thread whose result signals are queued back to a
 * done or failed handler, which closes the box, clears the thread pointer and reports. The thread
 * pointers are shared by the start handlers, the end handlers and the destructor, which waits for
 * a build still recorded there. Deploying starts no thread here: it finds the Linux/Pi runtime
 * folder and hands it to the dialog callback from the options. The class at the end supplies that
 * callback for the registered module.
 */
#include "features/builds/ui/builds_module.h"

#include "dialogs/prompter.h"
#include "features/builds/core/build_threads.h"
#include "features/builds/core/runtime_builder.h"
#include "features/builds/ui/device_deploy_dialog.h"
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

// A range of 0 to 0 turns the bar into a busy indicator, since no progress value is set here.
// Minimum duration 0 shows the box without Qt's usual delay, and window modality blocks input to
// the main window, so its menus cannot start a second build meanwhile.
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

// Uses deleteLater rather than delete, because the callers run inside a slot whose context object
// is this very box; destroying it there would pull it away while Qt is still delivering its event.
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
    // An empty root is replaced by the tree this program came from, which is itself empty in a
    // packaged build; the builds and the development branch of the deploy command rely on this
    // path.
    if (options_.root_dir.isEmpty())
        options_.root_dir = development_tree_root();
}

BuildsModule::~BuildsModule()
{
    // The members are QPointers, so a thread that already deleted itself reads as null and is
    // skipped. Waiting comes before delete, since destroying a running QThread aborts the program;
    // the wait blocks the calling thread until the build ends.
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
    // The bindings keep the host by reference, so it must live as long as they can be invoked.
    commands.bind(QStringLiteral("_act_build_runtime"), [this, &host](bool) { _on_build_runtime(host); });
    commands.bind(QStringLiteral("_act_build_devtool"), [this, &host](bool) { _on_build_devtool(host); });
    // Calling an empty std::function would throw, so the command is bound only when there is a
    // dialog to run.
    if (options_.deploy_dialog)
        commands.bind(QStringLiteral("_act_deploy_device"), [this, &host](bool) { _on_deploy_device(host); });
}

std::pair<bool, bool> BuildsModule::_prompt_build_targets(FeatureHost& host)
{
    // Running the dialog spins a nested event loop in which the host window could go and take this
    // child with it. The QPointer then reads null, the targets stay false, and deleting null does
    // nothing.
    QPointer<QDialog> dialog = new QDialog(host.host_window());
    dialog->setWindowTitle(QStringLiteral("Build Runtime"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose which Runtime build(s) to produce:")));
    // The target of the machine the designer runs on is ticked, so a plain
    // OK builds something; a target that cannot be built here is greyed out
    // with the reason under it.
#ifdef Q_OS_WIN
    constexpr bool host_is_windows = true;
#else
    constexpr bool host_is_windows = false;
#endif
    // Returns a box named for lookup, such as windows_box, with windows_reason under it when
    // why_not is set. A reason both unticks and disables the box, so a target that cannot be built
    // cannot be chosen. The widgets get their parent when the layout takes them.
    const auto add_target = [&](const QString& name, const QString& text, bool host_target, const QString& why_not) {
        auto* box = new QCheckBox(text);
        box->setObjectName(name + QStringLiteral("_box"));
        box->setChecked(host_target && why_not.isEmpty());
        box->setEnabled(why_not.isEmpty());
        layout->addWidget(box);
        if (!why_not.isEmpty()) {
            auto* reason = new QLabel(why_not);
            reason->setObjectName(name + QStringLiteral("_reason"));
            reason->setWordWrap(true);
            reason->setIndent(24);
            layout->addWidget(reason);
        }
        return box;
    };
    QCheckBox* windows = add_target(QStringLiteral("windows"),
                                    QStringLiteral("Windows \u2014 compiled") + u' ' +
                                        QStringLiteral("(needs the Windows cross toolchain)"),
                                    host_is_windows, windows_runtime_unavailable(options_.root_dir));
    // A variable named plain linux would not compile under GCC's GNU dialects, which predefine
    // that word as a macro.
    QCheckBox* linux_box = add_target(QStringLiteral("linux"),
                                      QStringLiteral("Linux / Pi") + u' ' +
                                          QStringLiteral("\u2014 compiled for this PC's architecture, with its .deb"),
                                      !host_is_windows, linux_runtime_unavailable());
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
    // Said before anything starts: a target that cannot be built here would
    // fail only after the others had taken their time.
    QStringList refusals;
    if (build_windows)
        refusals << windows_runtime_unavailable(options_.root_dir);
    if (build_linux)
        refusals << linux_runtime_unavailable();
    // A buildable target contributes an empty string, dropped here. With both ticked and only
    // Windows refused, one message remains and neither build starts. The prompt already disables
    // refused targets, so this catches a reason that appeared while it was open.
    refusals.removeAll(QString());
    if (!refusals.isEmpty()) {
        host.host_prompter().critical(host.host_window(), QStringLiteral("Build Runtime"),
                                      refusals.join(QStringLiteral("\n\n")));
        return;
    }
    // One box covers the whole run; with both targets chosen it shows the Windows text throughout.
    QProgressDialog* progress =
        show_progress(host.host_window(),
                      build_windows ? QStringLiteral("Building Windows Runtime + installer (this will take a while)\u2026")
                                    : QStringLiteral("Building Linux/Pi Runtime\u2026"),
                      QStringLiteral("Build Runtime"));
    auto* thread = new BuildRuntimeThread(options_.root_dir, build_windows, build_linux);
    // Recorded before start, so the destructor can find and wait for the build from its first
    // moment.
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

// An empty path leaves its target out of the message, so a run with one target shows one paragraph
// before the closing question.
void BuildsModule::_on_build_runtime_done(FeatureHost& host, QProgressDialog* progress, const QString& windows_dir,
                                          const QString& installer, const QString& linux_dir,
                                          const QString& linux_package)
{
    (void)windows_dir;  // the installer is what is shown
    close_progress(progress);
    // Only forgets the thread; its deleteLater connection frees it.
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
    // With an installer its parent folder opens, so dist/Tornelo_Runtime_Setup.exe opens dist; a
    // Linux-only run opens the program folder itself.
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
    // Wired as for the runtime build: the handlers run in the box's thread, and the thread object
    // is freed after it has finished.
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
    // A packaged program carries the runtime next to itself, so the folder is resolved against
    // program_dir; a development build uses what Build Runtime left in dist under the tree. The
    // directory test comes before the dialog opens, since each case needs a different remedy in
    // its message.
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

namespace {

// The module the program registers: Deploy to Device runs the real dialog.
class RegisteredBuildsModule : public BuildsModule {
public:
    // The argument is evaluated before the base class exists, so the helper is static and touches
    // no member.
    RegisteredBuildsModule() : BuildsModule(with_deploy_dialog()) {}

private:
    static BuildsOptions with_deploy_dialog()
    {
        BuildsOptions options;
        options.deploy_dialog = [](QWidget* parent, const QString& runtime_dir,
                                   const std::optional<QString>& project_file) {
            // Declared before the dialog, which keeps a reference to it: locals are destroyed in
            // reverse order, so the prompter outlives the dialog. The hooks argument is left
            // default-constructed.
            widgets::QtPrompter prompter;
            DeviceDeployDialog dialog(runtime_dir, project_file, prompter, {}, parent);
            dialog.exec();
        };
        return options;
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(RegisteredBuildsModule)

}  // namespace hmi
