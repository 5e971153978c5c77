// The runtime launcher: a two-line Windows batch file that starts the
// designer without a console window on a project file with `--run`, so the
// project opens directly in Run mode:
//
//   @echo off<CR LF>
//   start "" "<designer program>" "<project file>" --run<CR LF>
//
// The designer is one program that opens without a console window, so its
// quoted path stands where a windowless script launcher and its entry script
// would stand. Both paths are absolute; a "%" in them is doubled (a single
// one would be read as the start of a variable).
//
// The file is plain 8-bit text in the launcher's code page, without a
// byte-order mark: the system's ANSI code page on Windows; elsewhere
// Windows-1252, the code page of western Windows installations, so a file
// made here reads the same on the panel PC.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace hmi {

// A text the launcher cannot hold: a character outside its code page, or a
// double quote (which would end the quoted path early). The message names the
// text and is ready to show.
class LauncherEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The proposed launcher: the project's folder (absolute) and its base name without the
// last extension, then "_Run.bat" (Line.old.hmi -> Line.old_Run.bat).
QString proposed_launcher_path(const QString& project_file);

// The chosen name with ".bat" appended unless it already ends so; the test
// is case-sensitive ("Start.BAT" -> "Start.BAT.bat").
QString with_bat_suffix(const QString& chosen);

// The name of the launcher's code page on this system.
QString launcher_code_page();

// `text` in the launcher's code page; throws LauncherEncodingError.
QByteArray encode_for_launcher(const QString& text);

// The whole file for the designer program and the project file (both made
// absolute by the caller); throws LauncherEncodingError.
QByteArray launcher_bytes(const QString& program, const QString& project_file);

// Writes the file whole or not at all (an existing file is replaced); throws
// std::runtime_error with the system's message.
void write_launcher(const QString& path, const QByteArray& bytes);

}  // namespace hmi
