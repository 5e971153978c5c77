// Where the Brief Builder page lies and which browser opens it.
//
// The page saves brief folders through the browser's File System Access API,
// which Microsoft Edge and Google Chrome have as installed, so it opens in one
// of them in app mode (a window of its own), with the user's ordinary
// profile; without either, in the default browser. The page is located and
// handed to the browser, never read.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace hmi {

inline constexpr QStringView PAGE = u"Project_Brief_Builder.html";

// The fixed places a browser is looked for first, in order: every Edge place
// before any Chrome place, the per-user folder last for each. Each begins
// with a %Name% reference to an environment variable.
inline const QStringList BROWSERS = {
    QStringLiteral("%ProgramFiles(x86)%/Microsoft/Edge/Application/msedge.exe"),
    QStringLiteral("%ProgramFiles%/Microsoft/Edge/Application/msedge.exe"),
    QStringLiteral("%LocalAppData%/Microsoft/Edge/Application/msedge.exe"),
    QStringLiteral("%ProgramFiles%/Google/Chrome/Application/chrome.exe"),
    QStringLiteral("%ProgramFiles(x86)%/Google/Chrome/Application/chrome.exe"),
    QStringLiteral("%LocalAppData%/Google/Chrome/Application/chrome.exe"),
};

// The page's absolute path, whether or not it exists: beside the running
// executable in a built package (`compiled`), else in tools/Project_Brief of
// the source tree this program was built from. Not given: a development
// build counts as not compiled.
QString page_path(std::optional<bool> compiled = std::nullopt);

// The Edge or Chrome executable: the first BROWSERS entry that, with its
// variables expanded (names in any letter case; an unset one stays and the
// entry is skipped), names a regular file; else "msedge", then "chrome" on
// the executable search path (its absolute folders only, never the current
// one). Empty when none is found.
QString find_browser();

// The file URL of the absolute path with its links resolved, percent-encoded
// from UTF-8 ("file:///srv/a%20b/%C3%A9.html").
QString file_url(const QString& path);

}  // namespace hmi
