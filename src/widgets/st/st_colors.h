// The colours of the Structured Text editors and their windows. In a
// namespace of their own: hmi and hmi::widgets already hold colours of
// these names (the main window's, the touch dialogs'), and two inline
// variables of one name would be one symbol.
#pragma once

#include <QLatin1StringView>

namespace hmi::widgets::st {

inline constexpr QLatin1StringView C_ACCENT{"#2563ab"};         // accent buttons, the system-routine label
inline constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};       // window and bar backgrounds
inline constexpr QLatin1StringView C_ERROR{"#cc2222"};          // error texts
inline constexpr QLatin1StringView C_OK{"#1a8a4a"};             // success texts
inline constexpr QLatin1StringView C_ERROR_LINE_BG{"#ffd2d2"};  // the error-line mark
inline constexpr QLatin1StringView C_FOUND_LINE_BG{"#fff2b2"};  // the found-line mark

}  // namespace hmi::widgets::st
