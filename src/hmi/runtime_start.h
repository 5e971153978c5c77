// Start-up of the runtime after the application object exists: logs, hang
// watchdog, palette, the project path, the project document and the window.
//
// The operator window (MainWindow with its Run mode) is not built yet: a
// plain placeholder window stands in for it, titled as the real one will be.
#pragma once

#include <QString>
#include <QStringList>

class QApplication;

namespace hmi {

namespace widgets {
class Prompter;
}

inline constexpr QStringView FREEZE_DUMP_FILE_NAME = u"freeze_dump.log";

struct RuntimeStart {
    QString app_dir;            // folder of the executable
    QStringList args;           // command-line arguments after the program path
    widgets::Prompter* prompter = nullptr;  // every dialog goes through it
};

// "RUNTIME_VERSION 1.11.243": the label of the log's start record and the
// hang watchdog's start entry.
QString runtime_version_label();

// Runs the runtime until its event loop ends and returns the process's exit
// code: 0 when no project was chosen or the loop ended, 1 when the project
// failed to load ("Failed to load project:" shown). Other errors propagate.
int run_runtime(QApplication& app, const RuntimeStart& start);

}  // namespace hmi
