// The colours of the Ladder Designer windows.
#pragma once

#include <QLatin1StringView>
#include <QString>

namespace hmi::ladder_ui {

// Holds the ladder windows' colours and joins them into Qt style sheet text; both builders end
// with a semicolon, so further properties can be appended.
inline constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};
inline constexpr QLatin1StringView C_PANEL_TEXT{"#1e2d4a"};
inline constexpr QLatin1StringView C_OK{"#1a8a4a"};
inline constexpr QLatin1StringView C_ERROR{"#cc2222"};

inline QString panel_style()
{
    return QStringLiteral("background:") + C_PANEL_BG + QStringLiteral("; color:") + C_PANEL_TEXT + u';';
}

inline QString status_style(bool ok)
{
    return QStringLiteral("color:") + (ok ? C_OK : C_ERROR) + QStringLiteral("; font-weight:bold;");
}

}  // namespace hmi::ladder_ui
