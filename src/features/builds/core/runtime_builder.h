// Builds of the runtime and the designer from the development tree.
//
// Each build takes the tree's build lock (`dist/.standalone_build.lock`),
// runs the tree's own packaging script, `scripts/package <component>
// <staging folder> <dist folder>`, which compiles the program in release
// form, installs its component into the staging folder and leaves its Debian
// package (CPack) in `dist`; the script's output is relayed to
// `dist/<program>_compile.log`. The builder then completes the staging folder
// and swaps it in for the old distribution folder by renaming, still under
// the lock, so a failed build leaves the old folder whole. Nothing is
// downloaded.
//
// Windows programs are built only with a Windows cross toolchain; without one
// those targets are refused with a message that says what is missing.
#pragma once

#include "features/builds/core/build_runner.h"

#include <QString>

#include <functional>
#include <optional>

namespace hmi {

inline constexpr QStringView LINUX_RUNTIME_DIR = u"Tornelo_Runtime_LinuxPi";
inline constexpr QStringView LINUX_DESIGNER_DIR = u"Tornelo_Studio_Linux";
inline constexpr QStringView WINDOWS_RUNTIME_DIR = u"Tornelo_Runtime_Windows";
// The CMake toolchain file a Windows cross build needs, under the root.
inline constexpr QStringView WINDOWS_TOOLCHAIN_FILE = u"cmake/toolchain-windows.cmake";
// Loaded at run time, so no library scan sees them: the windowing plugins,
// the XCB cursor library they open, and the ODBC driver for SQL Server.
inline constexpr const char* UNLINKED_RUNTIME_PACKAGES[] = {"qt6-qpa-plugins", "libxcb-cursor0", "tdsodbc"};

// What the builds take from outside, replaceable in tests.
struct BuildHooks {
    // Whether a Debian package is installed.
    std::function<bool(const QString&)> package_installed = debian_package_installed;
    // Where progress lines and the children's output go besides the logs.
    BuildLineEcho echo = echo_to_stdout;
};

// The root of the development tree this program was built from; empty in a
// packaged build.
QString development_tree_root();

// What a build left in dist.
struct BuildOutput {
    QString folder;   // the program folder
    QString package;  // the installable package (.deb, setup program)
};

// The runtime for Linux / Raspberry Pi panels, compiled for this machine's
// architecture: dist/Tornelo_Runtime_LinuxPi (tornelo-runtime, start.sh,
// install_autostart.sh, packages.txt, ARCH, an empty Projects folder) and its
// Debian package. Throws BuildError.
BuildOutput build_runtime_dist_linux(const QString& root, const BuildHooks& hooks = {});

// The designer for Linux: dist/Tornelo_Studio_Linux (the designer, HELP.md,
// docs, the Project Brief Builder page when the tree has one, the label
// designer when it builds, and a copy of the Linux/Pi runtime folder when one
// was built) and its Debian package. Throws BuildError; the optional pieces
// only write a line.
BuildOutput build_devtool_dist_linux(const QString& root, const BuildHooks& hooks = {});

// The Windows runtime folder dist/Tornelo_Runtime_Windows (with an empty
// Projects folder). Refused (BuildError) unless the tree has a Windows cross
// toolchain file.
QString build_runtime_dist_windows(const QString& root, const BuildHooks& hooks = {});

// The text that refuses a Windows build on this machine.
QString windows_build_refusal(const QString& root);

// Why a runtime target cannot be built on this machine, said before a build
// starts; empty when it can. Windows needs the tree's cross toolchain file,
// Linux / Pi a Linux machine (the packaging script and Debian's tools).
QString windows_runtime_unavailable(const QString& root);
QString linux_runtime_unavailable();

// Completes a staged runtime (the installed `tornelo-runtime`, `packages.txt`
// and `ARCH`) with the tree's start.sh and install_autostart.sh (mode 0755)
// and an empty Projects folder, and swaps it in at `final_dir`. Throws
// BuildError, leaving an old folder at `final_dir` whole.
void assemble_linux_runtime_folder(const QString& root, const QString& staging, const QString& final_dir);

// Copies dist/Tornelo_Runtime_LinuxPi into the designer folder `dist_dir`,
// or writes the skip line when there is none. Throws BuildError when the copy
// fails. The line names `final_dir` (the folder the staging folder
// `dist_dir` is for) when given.
void bundle_linux_runtime_dist(const QString& root, const QString& dist_dir, const BuildLineEcho& line,
                               const QString& final_dir = {});

// Runs <workspace>/Menkor/build.sh and copies the folder it built (the one
// its marker dist/last_build_dir.txt names, else dist/Menkor_Windows) into
// `dist_dir`/Menkor. Never throws: every problem is one line, and an old
// Menkor folder stays until the new copy is complete; when `dist_dir` is
// staged for `final_dir`, a failed build copies final_dir's old Menkor in.
// Its build's output goes to dist/Menkor_compile.log and to `line`.
void build_and_bundle_menkor(const QString& root, const QString& dist_dir, const BuildLineEcho& line,
                             const QString& final_dir = {});

// ---------------------------------------------------------------- Windows installers

// How ISCC is looked for: the executable search path, the user name of the
// per-user install, and the file test of the install folders.
struct IsccSearch {
    QString path;
    std::optional<QString> username;
    std::function<bool(const QString&)> is_file;
    static IsccSearch from_system();
};
// The three install folders' ISCC.exe, in search order; {user} is the user.
QStringList iscc_candidates();
// ISCC on the search path first, then the install folders; throws BuildError.
QString find_iscc(const IsccSearch& search);
// Runs ISCC on <root>/installer/<iss_name> over `source_dir`, writing into
// <root>/dist; returns the setup program's path. Throws BuildError, also when
// ISCC exits with 0 but wrote no setup program.
QString build_installer(const QString& root, const QString& iss_name, const QString& source_dir,
                        const QString& version, const IsccSearch& search = IsccSearch::from_system());
// dist/Tornelo_Runtime_Setup.exe from dist/Tornelo_Runtime_Windows.
QString build_runtime_installer_windows(const QString& root);

}  // namespace hmi
