// The check boxes of the light panels and dialogs.
//
// A style sheet that gives a panel or dialog its background (a rule for
// every widget under it) leaves the platform's check-box indicator drawn in
// the panel's own colours: unchecked, it all but disappears. These rules
// draw the indicator with a visible border in every state; add them to the
// sheet of such a panel or dialog.
#pragma once

namespace hmi::widgets {

inline constexpr char CHECK_BOX_SS[] =
    "QCheckBox::indicator { width:13px; height:13px; border:1px solid #8a97ad; border-radius:2px;"
    " background:#ffffff; }"
    "QCheckBox::indicator:hover { border-color:#2563ab; }"
    "QCheckBox::indicator:checked { image:url(:/dialogs/check.xpm); }"
    "QCheckBox::indicator:disabled { border-color:#a0aabb; background:#f0f2f7; }"
    "QCheckBox::indicator:checked:disabled { image:url(:/dialogs/check_disabled.xpm); }";

}  // namespace hmi::widgets
