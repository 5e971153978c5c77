// The user manual and the demo project shipped in the "docs" folder next to
// the executable, and the user's own copy of the demo in the projects folder.
//
// The shipped demo is never opened where it lies (an installed program
// folder is not writable, and edits must never change the shipped project):
// it is always opened from a copy.
//
// Each copy records what it was made from (DEMO_MANIFEST_FILE: the SHA-256 of
// every shipped file), so that a newer program can tell whether the user
// changed it: an unchanged copy is replaced by the newer shipped demo, its
// databases with it (retained values of the old demo must not outlive it); a
// changed copy is kept, and the user is told once where the newer demo is.
#pragma once

#include <QString>
#include <QStringView>

#include <stdexcept>

namespace hmi {

inline constexpr QStringView DOCS_DIR_NAME = u"docs";
inline constexpr QStringView MANUAL_FILE = u"Tornelo_User_Manual.pdf";
inline constexpr QStringView DEMO_DIR = u"Tornelo_Demo";
inline constexpr QStringView DEMO_FILE = u"Tornelo_Demo.hmi";
// In the user's copy: what it was made from, one "<sha256>  <path>" line per
// shipped file (the sha256sum format).
inline constexpr QStringView DEMO_MANIFEST_FILE = u".shipped.sha256";
// In the shipped folder: the SHA-256 of every earlier shipped
// Tornelo_Demo.hmi, one a line ('#' starts a comment), so that a copy made
// before copies recorded their source is still known by its project file.
// The demo generator keeps it.
inline constexpr QStringView DEMO_EARLIER_FILE = u".earlier.sha256";
// In a copy that was kept because the user changed it: the shipped demo the
// user was last told about.
inline constexpr QStringView DEMO_NOTICE_FILE = u".newer_demo_told";

// The shipped demo project file is missing. what() is
// "Demo project not found:\n<path>".
class DemoNotFoundError : public std::runtime_error {
public:
    explicit DemoNotFoundError(const QString& path);
    const QString& path() const noexcept { return path_; }

private:
    QString path_;
};

// <folder of the executable>/docs.
QString docs_dir();
// docs_dir()/Tornelo_User_Manual.pdf.
QString manual_path();
// docs_dir()/Tornelo_Demo.
QString demo_source_dir();
// projects_root/Tornelo_Demo/Tornelo_Demo.hmi, whether or not it exists.
QString installed_demo_path(const QString& projects_root);

// Copies the shipped demo folder to projects_root/Tornelo_Demo (creating
// projects_root) and returns installed_demo_path(projects_root). An existing
// copy is kept untouched unless `replace`. The copy is made in a temporary
// sibling first and then renamed into place, so a copy that fails part-way
// leaves the user's existing copy (or no copy) as it was. Throws
// DemoNotFoundError before changing anything when the shipped project file
// is missing, and std::runtime_error (std::filesystem::filesystem_error) for
// errors of copying.
QString install_demo(const QString& projects_root, bool replace = false);
// The same from another demo folder. A new copy records what it was made
// from (DEMO_MANIFEST_FILE).
QString install_demo_from(const QString& source_dir, const QString& projects_root, bool replace);

enum class DemoRefresh {
    NoCopy,          // no copy in projects_root
    NoShippedDemo,   // nothing shipped to compare with
    UpToDate,        // made from the shipped demo as it is
    Refreshed,       // unchanged copy of an older demo: replaced by the shipped one
    Kept,            // changed by the user, kept; the user is to be told
    KeptToldBefore,  // the same, and already told about this shipped demo
};

// Brings the user's copy in projects_root up to the shipped demo in
// source_dir. A copy made from an older demo (by its record, or for a copy
// without one, by a project file equal to an earlier shipped one) that the
// user did not change (every file as it was made, nothing added; the
// project's own databases "Tornelo_Demo_*.db*" do not count) is replaced
// whole, databases included, as install_demo_from with `replace`. A changed
// copy is never touched, except for the note of what the user was told.
// Throws std::runtime_error for errors of reading or copying.
DemoRefresh refresh_demo_copy(const QString& source_dir, const QString& projects_root);

// At program start: refresh_demo_copy from <app_dir>/docs/Tornelo_Demo for
// the copies in <app_dir>/Projects and, with a home_dir, in the designer's
// fallback folders under <home_dir>/Documents. Logs what it did (a kept copy
// once per shipped demo, naming where the newer demo is); never throws.
void refresh_installed_demos(const QString& app_dir, const QString& home_dir = QString());

}  // namespace hmi
