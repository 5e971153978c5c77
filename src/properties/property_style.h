// The look of the properties panel: the style sheets every section shares.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

namespace hmi {

// Every section group box, and its title.
inline constexpr char GRP_SS[] = "color:#2563ab; border:1px solid #c8d0e0; margin-top:6px; border-radius:4px;";
inline constexpr char GRP_TITLE_SS[] = "subcontrol-origin:margin; left:6px;";
// Line edits, spin boxes and combo boxes of the form.
inline constexpr char EDIT_SS[] = "background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; padding:2px;";
// Spin boxes: EDIT_SS on the box alone, and flat buttons for the arrows of
// add_spin_arrows (with only EDIT_SS the buttons are bare bevels without
// arrows).
inline constexpr char SPIN_BUTTON_SS[] = "background:#ffffff; border:none; width:14px;";
// The "…" browse buttons of tag rows.
inline constexpr char BROWSE_SS[] =
    "background:#eef4ff; color:#2563ab; border:1px solid #c8d0e0; border-radius:3px; padding:1px 6px; "
    "font-size:9pt;";
// The panel itself.
inline constexpr char PANEL_SS[] = "background:#eef1f8; color:#1e2d4a; border-left:1px solid #c8d0e0;";
inline constexpr char TITLE_SS[] = "font-size:13pt; font-weight:bold; color:#2563ab;";
inline constexpr char SUBTITLE_SS[] = "font-size:9pt; color:#5577aa;";
inline constexpr char SEPARATOR_SS[] = "color:#c8d0e0;";
// The placeholder before the first selection, and the one a rebuild shows.
inline constexpr char FIRST_PLACEHOLDER_SS[] = "color:#8899bb; font-size:10pt;";
inline constexpr char PLACEHOLDER_SS[] = "color:#8899bb;";
// Hint lines under rows, and the italic "How" hint of the Write group.
inline constexpr char HINT_SS[] = "color:#6680aa; font-size:8pt;";
inline constexpr char HINT_ITALIC_SS[] = "color:#6680aa; font-size:8pt; font-style:italic;";
// A warning hint (no dialogs defined).
inline constexpr char HINT_WARN_SS[] = "color:#a05a2c; font-size:8pt;";
// The "No groups defined" line of the Authorization group.
inline constexpr char NO_GROUPS_SS[] = "color:#8899bb; font-size:9pt;";
// The "+ Add …" buttons under value lists.
inline constexpr char ADD_BUTTON_SS[] =
    "background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; border-radius:3px; padding:3px 8px; "
    "font-size:9pt;";
// The "×" button of a value-list row.
inline constexpr char REMOVE_BUTTON_SS[] =
    "background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; border-radius:3px; font-weight:bold;";
// The dash between the bounds of a range row.
inline constexpr char DASH_SS[] = "color:#8a97ad;";

// A tinted tile of a list (a curve, an image state, a lamp).
inline constexpr char TILE_SS[] = "background:#f0f4fc; border-radius:3px;";

// A tile: a plain widget that the form's sheet knows by its class, so that
// the rule for what lies on a tile looks at each part's ancestors' classes
// only. (A named look there would cost a property lookup on every ancestor
// of every part of the form, each time a part is styled.)
class PropertyTile : public QWidget {
    Q_OBJECT

public:
    // A plain QWidget draws its sheet's background by itself; a subclass is
    // told to.
    explicit PropertyTile(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }
};

// The looks the form's own parts share. The rules for them are one style
// sheet on the form column (form_style_sheet()), and a part takes its look
// by name (set_look): a new form is styled in one pass over its widgets, not
// one style-sheet parse and polish per editor. The rules give each part what
// its sheet of its own gave it (and its children: a combo box's list), and
// outrank the panel's and the scroll area's rules as that sheet did. The
// combo boxes of the form are all made in the Edit look (_styled_combo), and
// their lists are styled by the combo box's class alone, for the reason given
// at PropertyTile.
enum class Look : std::uint8_t {
    Edit,    // EDIT_SS: line edits and combo boxes
    Spin,    // EDIT_SS on the box, SPIN_BUTTON_SS on its buttons: spin boxes
    Group,   // GRP_SS: section group boxes (and group boxes inside them)
    Hint,    // HINT_SS: hint lines
    Browse,  // BROWSE_SS: the "…" buttons of tag rows
};
void set_look(QWidget* w, Look look);
// The sheet of the form column: the rules of every Look, and TILE_SS for a
// PropertyTile and everything on it.
QString form_style_sheet();

// The colour button of a colour row: "background:" + colour + "; border:1px solid #c8d0e0;".
QString color_button_style(const QString& color);
// A push-button or indicator colour swatch (… "; height:22px;").
QString color_swatch_style(const QString& color);
// The 24 × 24 swatch of a value-list row (… "; border-radius:3px;").
QString row_swatch_style(const QString& color);

}  // namespace hmi
