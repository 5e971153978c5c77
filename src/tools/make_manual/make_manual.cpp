// tornelo-make-manual <out.pdf> <chapter.md>...: writes the user manual.
#include "manual_pdf.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    // Run by the build, where no display may be.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tornelo-make-manual <out.pdf> <chapter.md>...\n");
        return 2;
    }
    try {
        hmi::write_manual_pdf(args.mid(2), args.at(1));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tornelo-make-manual: %s\n", e.what());
        return 1;
    }
    return 0;
}
