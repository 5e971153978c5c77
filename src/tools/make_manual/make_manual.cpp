// tornelo-make-manual <out.pdf> [--pictures-of <project.hmi> <folder>] [--pictures <folder>]... <chapter.md>...
//
// Writes the user manual. With --pictures-of it first draws a picture of
// every screen of the project into the folder (as "Export Pictures for
// Manual..." does); the chapters' pictures are read from that folder, then
// from each --pictures folder (pictures kept with the chapters).
#include "features/screen_pictures/ui/screen_pictures.h"
#include "manual_pdf.h"
#include "project/project_document.h"
#include "widgets/types/widget_types.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace {

void draw_screens(const QString& project, const QString& folder)
{
    const hmi::ProjectDocument doc = hmi::read_project_file(project).document;
    hmi::widgets::register_widget_types();
    // The manual shows screens only: no sequence renderer is given.
    hmi::export_pictures(doc.screens(), doc.masters(), doc.grid_settings(), doc.tags(), hmi::List(), folder);
}

}  // namespace

int main(int argc, char** argv)
{
    // Run by the build, where no display may be.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const auto usage = [] {
        std::fprintf(stderr,
                     "usage: tornelo-make-manual <out.pdf> [--pictures-of <project.hmi> <folder>] "
                     "[--pictures <folder>]... <chapter.md>...\n");
        return 2;
    };
    if (args.size() < 3)
        return usage();
    const QString pdf = args.at(1);
    args = args.mid(2);
    QStringList pictures;
    try {
        if (args.first() == QStringLiteral("--pictures-of")) {
            if (args.size() < 4)
                return usage();
            pictures << args.at(2);
            draw_screens(args.at(1), args.at(2));
            args = args.mid(3);
        }
        while (!args.isEmpty() && args.first() == QStringLiteral("--pictures")) {
            if (args.size() < 3)
                return usage();
            pictures << args.at(1);
            args = args.mid(2);
        }
        hmi::write_manual_pdf(args, pdf, pictures);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tornelo-make-manual: %s\n", e.what());
        return 1;
    }
    return 0;
}
