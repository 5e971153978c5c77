#include "features/builds/core/build_threads.h"

#include "features/builds/core/runtime_builder.h"

#include <exception>

namespace hmi {

void BuildRuntimeThread::run()
{
    try {
        // Windows first: when it fails, the Linux/Pi folder is left as it was
        // and nothing is reported as built.
        BuildOutput windows;
        if (_build_windows) {
            windows.folder = build_runtime_dist_windows(_root_dir);
            windows.package = build_runtime_installer_windows(_root_dir);
        }
        BuildOutput linux_build;
        if (_build_linux)
            linux_build = build_runtime_dist_linux(_root_dir);
        emit finished_ok(windows.folder, windows.package, linux_build.folder, linux_build.package);
    } catch (const std::exception& e) {
        emit finished_err(QString::fromUtf8(e.what()));
    }
}

void BuildDevToolThread::run()
{
    try {
        const BuildOutput designer = build_devtool_dist_linux(_root_dir);
        emit finished_ok(designer.folder, designer.package);
    } catch (const std::exception& e) {
        emit finished_err(QString::fromUtf8(e.what()));
    }
}

}  // namespace hmi
