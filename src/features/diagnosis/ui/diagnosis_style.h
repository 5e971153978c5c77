// The look that the diagnosis windows share.
#pragma once

#include <QLatin1StringView>
#include <QString>

namespace hmi {

// Window background and text colour of every diagnosis window; their tables
// and source views are white.
inline constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};
inline constexpr QLatin1StringView C_PANEL_TEXT{"#1e2d4a"};
// The status line while there are errors, and while there are none.
inline constexpr QLatin1StringView C_ERROR{"#cc2222"};
inline constexpr QLatin1StringView C_OK{"#1a8a4a"};

inline QString panel_style()
{
    return QStringLiteral("background:") + C_PANEL_BG + QStringLiteral("; color:") + C_PANEL_TEXT +
           QStringLiteral(";");
}
inline QString table_style()
{
    return QStringLiteral("background:#ffffff; color:") + C_PANEL_TEXT + QStringLiteral(";");
}
inline QString status_style(bool ok)
{
    return QStringLiteral("color:") + (ok ? C_OK : C_ERROR) + QStringLiteral(";");
}

}  // namespace hmi
