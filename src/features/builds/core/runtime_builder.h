// Builds of the runtime and the designer from the development tree.
//
// Each build runs the tree's own packaging script, `scripts/package
// <component> <dist folder>`, which configures a release build of the tree,
// compiles the program and makes its installable package (CPack) and its
// plain folder in `dist` under the root. Nothing is downloaded. The script's
// whole output goes to a log in `dist`; a failure is reported with its exit
// status, the last lines of the output and the log's path.
//
// Windows programs cannot be built here without a cross toolchain; those
// targets are refused with a message that says what is missing.
//
// Only one build runs on a tree at a time, whichever window or command line
// started it: a lock file in `dist` makes a second one fail at once.
#pragma once

#include <QString>

#include <stdexcept>

namespace hmi {

inline constexpr QStringView LINUX_RUNTIME_DIR = u"Tornelo_Runtime_LinuxPi";
inline constexpr QStringView LINUX_DESIGNER_DIR = u"Tornelo_Studio_Linux";
// The CMake toolchain file a Windows cross build needs, under the root.
inline constexpr QStringView WINDOWS_TOOLCHAIN_FILE = u"cmake/toolchain-windows.cmake";

// A build that failed; the message is ready to show.
class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The root of the development tree this program was built from; empty in a
// packaged build.
QString development_tree_root();

// What a build left in dist.
struct BuildOutput {
    QString folder;   // the plain program folder
    QString package;  // the installable package
};

// The runtime for Linux / Raspberry Pi panels: dist/Tornelo_Runtime_LinuxPi
// (the program, its start and autostart scripts, an empty Projects folder)
// and its Debian package. Throws BuildError.
BuildOutput build_runtime_dist_linux(const QString& root);

// The designer for Linux: dist/Tornelo_Studio_Linux (with a copy of the
// Linux/Pi runtime folder when one was built) and its Debian package. Throws
// BuildError.
BuildOutput build_devtool_dist_linux(const QString& root);

// The Windows runtime folder and installer. Refused (BuildError) unless the
// tree has a Windows cross toolchain file; with one, the script builds them.
BuildOutput build_runtime_dist_windows(const QString& root);

// The text that refuses a Windows build on this machine.
QString windows_build_refusal(const QString& root);

}  // namespace hmi
