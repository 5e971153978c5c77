// The designer executable: the main window in Edit mode with a blank project.
#include "hmi/app_setup.h"
#include "hmi/core/app_paths.h"
#include "hmi/core/error_log.h"
#include "hmi/core/version.h"
#include "hmi/crash_handler.h"
#include "hmi/main_window.h"
#include "hmi/widgets/prompter.h"

#include <QApplication>

#include <exception>

int main(int argc, char** argv)
{
    hmi::install_terminate_handler();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    hmi::GuardedApplication app(argc, argv);
    try {
        hmi::configure_application(app, hmi::DESIGNER_APPLICATION_NAME);
        hmi::setup_logging(hmi::resolve_log_dir(hmi::application_dir()),
                           QStringLiteral("DEVTOOL_VERSION ") + QLatin1StringView(hmi::DEVTOOL_VERSION));
        hmi::apply_light_palette(app);
        hmi::widgets::QtPrompter prompter;
        hmi::MainWindow window({.prompter = &prompter});
        window.show();
        return app.exec();
    } catch (...) {
        hmi::report_unhandled_exception(std::current_exception());
        return 1;
    }
}
