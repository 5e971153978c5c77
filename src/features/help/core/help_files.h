// Where the Help menu finds its files, and the texts it shows.
//
// The usage guide HELP.md lies at the root of the source tree in a
// development build (an edit shows without a rebuild) and beside the
// executable in a packaged build; the user manual and the shipped demo
// project lie in the documentation folder beside the executable. The user
// always works on a copy of the demo in the projects folder, never on the
// shipped one.
#pragma once

#include <QString>

namespace hmi {

struct HelpFiles {
    // HELP.md; its existence is not checked.
    QString usage_guide;
    // The user manual PDF.
    QString manual;
    // The shipped demo project folder (holding Tornelo_Demo.hmi).
    QString demo_source;
};

// The files of this build.
HelpFiles default_help_files();

// The usage guide's Markdown: the file read as UTF-8 (bytes that are not
// UTF-8 show as replacement characters), or, when it cannot be read, a
// "Help file not found" page naming the expected path.
QString usage_guide_markdown(const QString& path);

// The About box's rich text: the designer version and the project file
// format.
QString about_text();

}  // namespace hmi
