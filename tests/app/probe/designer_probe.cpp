// The designer's process entry with prompts that nobody answers (file
// dialogs cancelled, message boxes closed). Once the window is up, it
// triggers each command named in TORNELO_PROBE_OPEN (command ids separated
// by commas), rejecting every modal dialog that one opens, leaves two
// windows of no parent open, and then closes the main window as the user
// would. It writes "OPENED <id>" for each
// command triggered, "CLOSED" once the close was asked for, and "EXITED
// <code>" when the entry returned, each on standard error. Lets a test see
// whether closing the main window ends the program.
#include "shell/command_table.h"
#include "shell/designer_start.h"
#include "shell/main_window.h"
#include "dialogs/prompter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    hmi::widgets::RecordingPrompter prompter;
    const QStringList ids = qEnvironmentVariable("TORNELO_PROBE_OPEN").split(u',', Qt::SkipEmptyParts);
    const int code = hmi::designer_main(argc, argv, &prompter, [&ids](hmi::MainWindow& window) {
        // A command that opens a modal dialog of its own returns once the
        // dialog is rejected.
        auto* rejecter = new QTimer(&window);
        QObject::connect(rejecter, &QTimer::timeout, rejecter, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        rejecter->start(20);
        for (const QString& id : ids) {
            const hmi::CommandRow* row = hmi::find_command(id);
            QAction* action = row && row->member ? window.*(row->member) : nullptr;
            if (!action || !action->isEnabled()) {
                say(QStringLiteral("NOT AVAILABLE ") + id);
                continue;
            }
            action->trigger();
            say(QStringLiteral("OPENED ") + id);
        }
        delete rejecter;
        // A window of its own that a feature left behind, shown, and one
        // shown where no screen shows it: neither keeps the program alive.
        auto* stray = new QWidget;
        stray->setWindowTitle(QStringLiteral("Left behind"));
        stray->show();
        auto* unseen = new QWidget;
        unseen->setAttribute(Qt::WA_DontShowOnScreen);
        unseen->show();
        window.close();
        say(QStringLiteral("CLOSED"));
    });
    say(QStringLiteral("EXITED %1").arg(code));
    return code;
}
