#include "hmi/runtime_start.h"

#include "hmi/app_setup.h"
#include "hmi/core/app_paths.h"
#include "hmi/core/error_log.h"
#include "hmi/core/hang_watchdog.h"
#include "hmi/core/json.h"
#include "hmi/core/project_paths.h"
#include "hmi/core/value.h"
#include "hmi/core/version.h"
#include "hmi/widgets/prompter.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>

#include <memory>
#include <stdexcept>

namespace hmi {

namespace {

// Reads and parses the project document. Stands in for the project loader,
// which also migrates and checks the document.
Value read_project_document(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: '%2'").arg(f.errorString(), path).toStdString());
    return json_parse(f.readAll());
}

}  // namespace

QString runtime_version_label()
{
    return QStringLiteral("RUNTIME_VERSION ") + QLatin1StringView(RUNTIME_VERSION);
}

int run_runtime(QApplication& app, const RuntimeStart& start)
{
    widgets::Prompter& prompter = *start.prompter;
    const QString label = runtime_version_label();
    const QString log_dir = resolve_log_dir(start.app_dir);
    setup_logging(log_dir, label);
    start_hang_watchdog(&app, join_path(log_dir, FREEZE_DUMP_FILE_NAME), label);
    apply_light_palette(app);

    const std::optional<QString> path =
        resolve_project_path(start.app_dir, start.args, [&prompter](const QString& start_dir) {
            return std::optional<QString>(prompter.get_open_file_name(
                nullptr, OPEN_PROJECT_CAPTION.toString(), start_dir, PROJECT_FILE_FILTER.toString()));
        });
    if (!path)
        return 0;

    auto window = std::make_unique<QMainWindow>();
    try {
        const Value document = read_project_document(*path);
        Q_UNUSED(document);
    } catch (const std::exception& e) {
        get_logger(u"crash").exception("Failed to load project %s", *path);
        prompter.critical(window.get(), QStringLiteral("Error"),
                          QStringLiteral("Failed to load project:\n") + QString::fromUtf8(e.what()));
        return 1;
    }

    window->setWindowTitle(QStringLiteral("Tornelo Runtime v%1 \u2014 %2")
                               .arg(QLatin1StringView(RUNTIME_VERSION), *path));
    auto* note = new QLabel(QStringLiteral("The project was read, but the operator window is not built yet: "
                                           "screens, devices and Run mode are not available in this version."));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setMargin(24);
    window->setCentralWidget(note);
    window->show();
    return app.exec();
}

}  // namespace hmi
