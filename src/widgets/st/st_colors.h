// The colours of the Structured Text editors and their windows. In a
// namespace of their own: hmi and hmi::widgets already hold colours of
// these names (the main window's, the touch dialogs'), and two inline
// variables of one name would be one symbol.
#pragma once

#include <QLatin1StringView>
#include <QString>

namespace hmi::widgets::st {

inline constexpr QLatin1StringView C_ACCENT{"#2563ab"};         // accent buttons, the system-routine label
inline constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};       // window and bar backgrounds
inline constexpr QLatin1StringView C_ERROR{"#cc2222"};          // error texts
inline constexpr QLatin1StringView C_OK{"#1a8a4a"};             // success texts
inline constexpr QLatin1StringView C_ERROR_LINE_BG{"#ffd2d2"};  // the error-line mark
inline constexpr QLatin1StringView C_FOUND_LINE_BG{"#fff2b2"};  // the found-line mark

// The style sheet of an editor window (and of the windows built around these
// editors), and of its emphasised button (OK, Close).
inline QString panel_style()
{
    return QStringLiteral("background:") + C_PANEL_BG + QStringLiteral("; color:#1e2d4a;");
}
inline QString accent_button_style()
{
    return QStringLiteral("QPushButton{background:") + C_ACCENT +
           QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}");
}

}  // namespace hmi::widgets::st
