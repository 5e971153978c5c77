// What both executables set up before any window exists: the application's
// identity (which selects the per-user settings store), style, icon and the
// fixed light palette.
#pragma once

#include <QPalette>
#include <QString>
#include <QStringView>

class QApplication;

namespace hmi {

class MainWindow;

inline constexpr QStringView ORGANIZATION_NAME = u"Orvane";
inline constexpr QStringView RUNTIME_APPLICATION_NAME = u"Orvane Runtime";
inline constexpr QStringView DESIGNER_APPLICATION_NAME = u"Orvane Studio";
inline constexpr QStringView APPLICATION_STYLE = u"Fusion";
inline constexpr QStringView APP_ICON_FILE = u"tornelo.ico";

// Organisation and application name, the "Fusion" style and the window icon.
void configure_application(QApplication& app, QStringView application_name);

// The fixed light palette, each role the same in every colour group.
QPalette light_palette();
void apply_light_palette(QApplication& app);

// Ends the event loop, and with it the program, once `window` has closed,
// whatever other windows the features still have open or hidden.
void end_with_main_window(MainWindow& window);

// Answers "--help" (or "-h") with `usage` and "--version" with `version`,
// printed on standard output, when argv (the program path first) holds one
// of them; false, printing nothing, when it holds neither. Called before the
// application object exists, so that it needs no display.
bool answer_help_or_version(int argc, char** argv, QStringView usage, QStringView version);

// tornelo.ico in the folder of the executable, or in "branding" at the root
// of the source tree for a development build; not checked for existence (a
// missing file gives an empty icon).
QString app_icon_path();

}  // namespace hmi
