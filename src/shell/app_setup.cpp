#include "shell/app_setup.h"

#include "core/app_paths.h"
#include "shell/main_window.h"
#include "widgets/types/widget_types.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <string_view>

namespace hmi {

void configure_application(QApplication& app, QStringView application_name)
{
    QCoreApplication::setOrganizationName(ORGANIZATION_NAME.toString());
    QCoreApplication::setApplicationName(application_name.toString());
    QApplication::setStyle(APPLICATION_STYLE.toString());
    app.setWindowIcon(QIcon(app_icon_path()));
    // Both editions build screens from the same widget types; without them
    // every record would load as a placeholder.
    widgets::register_widget_types();
}

bool answer_help_or_version(int argc, char** argv, QStringView usage, QStringView version)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const QStringView text = arg == "--help" || arg == "-h" ? usage : arg == "--version" ? version : QStringView();
        if (!text.isNull()) {
            const QByteArray out = text.toLocal8Bit() + '\n';
            std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

QPalette light_palette()
{
    struct RoleColour {
        QPalette::ColorRole role;
        const char* colour;
    };
    static constexpr RoleColour kTable[] = {
        {QPalette::Window, "#f5f6fa"},     {QPalette::WindowText, "#1e2d4a"},
        {QPalette::Base, "#ffffff"},       {QPalette::AlternateBase, "#eef1f8"},
        {QPalette::Text, "#1e2d4a"},       {QPalette::Button, "#e2e8f4"},
        {QPalette::ButtonText, "#1e2d4a"}, {QPalette::Highlight, "#2563ab"},
        {QPalette::HighlightedText, "#ffffff"}, {QPalette::Mid, "#c8d0e0"},
        {QPalette::Dark, "#b0bcd4"},
    };
    QPalette palette;
    for (const RoleColour& rc : kTable)
        palette.setColor(rc.role, QColor(QLatin1StringView(rc.colour)));  // every colour group
    return palette;
}

void end_with_main_window(MainWindow& window)
{
    // The program is the main window: no window a feature left behind,
    // shown or hidden, keeps it running.
    QObject::connect(&window, &MainWindow::_window_closed, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });
}

void apply_light_palette(QApplication& app)
{
    app.setPalette(light_palette());
}

QString app_icon_path()
{
#ifdef TORNELO_SOURCE_ROOT
    // A development build runs from its source tree.
    return join_path(join_path(QStringLiteral(TORNELO_SOURCE_ROOT), u"branding"), APP_ICON_FILE);
#else
    return join_path(application_dir(), APP_ICON_FILE);
#endif
}

}  // namespace hmi
