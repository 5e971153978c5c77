// The runtime executable: loads one project and shows it to the operator.
#include "hmi/app_setup.h"
#include "hmi/core/app_paths.h"
#include "hmi/core/hang_watchdog.h"
#include "hmi/crash_handler.h"
#include "hmi/runtime_start.h"
#include "hmi/widgets/prompter.h"

#include <QApplication>

#include <exception>

int main(int argc, char** argv)
{
    hmi::register_sigusr1();
    hmi::install_terminate_handler();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    hmi::GuardedApplication app(argc, argv);
    try {
        hmi::configure_application(app, hmi::RUNTIME_APPLICATION_NAME);
        hmi::widgets::QtPrompter prompter;
        hmi::RuntimeStart start;
        start.app_dir = hmi::application_dir();
        start.args = QCoreApplication::arguments().mid(1);
        start.prompter = &prompter;
        return hmi::run_runtime(app, start);
    } catch (...) {
        hmi::report_unhandled_exception(std::current_exception());
        return 1;
    }
}
