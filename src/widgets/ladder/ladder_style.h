// The drawing vocabulary every ladder widget shares: colours, sizes, the
// palette's instruction list, the drag payload texts, the energised-colour
// test and the one pen of every wire, rail and glyph line. GUI thread only.
#pragma once

#include "logic/ladder/rung_model.h"

#include <QColor>
#include <QPen>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

class QPainter;

namespace hmi::widgets::ladder {

inline constexpr QStringView C_ACCENT = u"#2563ab";
inline constexpr QStringView C_ELEM_BORDER = u"#9aacc9";
inline constexpr QStringView C_ELEM_SELECTED = u"#2563ab";
inline constexpr QStringView C_ELEM_BG = u"#ffffff";
// The caption of an element whose tag the project does not have.
inline constexpr QStringView C_MISSING_TAG = u"#cc2222";
inline constexpr QStringView C_OUTPUT_BG = u"#eef2f9";
inline constexpr QStringView C_LIVE_ON = u"#16a34a";
inline constexpr QStringView C_LIVE_FILL = u"#c9f2d6";
inline constexpr QStringView C_SYMBOL = u"#8a939e";
inline constexpr QStringView C_PALETTE_INK = u"#4a5f7a";
inline constexpr QStringView C_CANVAS_BG = u"#ffffff";

inline constexpr int LINE_W = 1;
inline constexpr int LIVE_LINE_W = 2;
inline constexpr int RAIL_W = 2;
inline constexpr int SYMBOL_H = 22;
inline constexpr int BOX_STUB_W = 6;
inline constexpr int LABEL_W = 60;
// The widest a contact's or coil's caption grows before its name is cut.
inline constexpr int LABEL_MAX_W = 150;
inline constexpr int LEAF_GAP = 4;
inline constexpr int WRAP_ROW_GAP = 10;
inline constexpr int PALETTE_ICON_W = 40;
inline constexpr int PALETTE_ICON_H = 26;
// A press must move farther than this (Manhattan length) to start a drag.
inline constexpr int DRAG_THRESHOLD = 6;

inline constexpr std::array<QStringView, 4> CONTACT_OP_LABELS{
    u"XIC (Normally Open)",
    u"XIO (Normally Closed)",
    u"OSR (Rising Edge / One Shot)",
    u"OSF (Falling Edge / One Shot)",
};

struct PaletteItem {
    QStringView kind;
    QStringView tooltip;
};
inline constexpr std::array<PaletteItem, 14> PALETTE_ITEMS{{
    {u"XIC", u"Contact \u2014 Normally Open"},
    {u"XIO", u"Contact \u2014 Normally Closed"},
    {u"OSR", u"Contact \u2014 Rising Edge (One Shot)"},
    {u"OSF", u"Contact \u2014 Falling Edge (One Shot)"},
    {u"COMPARE", u"Compare"},
    {u"FBBIT", u"Function Block Bit"},
    {u"BRANCH", u"Parallel Branch"},
    {u"OTE", u"Coil \u2014 Output Energize"},
    {u"OTL", u"Coil \u2014 Latch"},
    {u"OTU", u"Coil \u2014 Unlatch"},
    {u"TIMER", u"Timer (TON/TOF/TP)"},
    {u"COUNTER", u"Counter (CTU/CTD)"},
    {u"MOTION", u"Motion Instruction (MC_Power/MC_Home/MC_Move.../MC_Stop)"},
    {u"RAWST", u"Raw ST Action"},
}};

// Letter inside an edge contact ("P", "N"); empty for other ops.
QString edge_letter(QStringView op);
// Text of a labelled-box palette icon; empty for kinds not drawn as a box.
QString box_glyph_text(QStringView kind);

// Drag payloads: plain text of a prefix and a suffix. No prefix begins
// another, so a receiver tells them apart by the prefix alone.
inline constexpr QStringView MIME_PREFIX = u"ladder_element:";
inline constexpr QStringView ELEMENT_MOVE_PREFIX = u"ladder_move_element:";
inline constexpr QStringView RUNG_MIME_PREFIX = u"ladder_rung:";
QString palette_payload(QStringView kind);
QString element_move_payload(QStringView zone);
QString rung_payload(int position);
// The text after `prefix`, or none when `text` does not start with it.
std::optional<QString> payload_suffix(const QString& text, QStringView prefix);
// The rung position a rung payload carries: none for another payload or a
// suffix that is not a whole decimal number.
std::optional<int> rung_payload_position(const QString& text);

// Whether `color` is the energised colour (Qt colour equality).
bool is_live_color(const QColor& color);

// The pen of every wire and glyph line drawn by `p`: cosmetic, flat cap,
// LIVE_LINE_W wide when energised else LINE_W, times the device scale (m11,
// 1 when 0) snapped to whole device pixels, never below 1.
QPen wire_pen(const QPainter& p, const QColor& color);

}  // namespace hmi::widgets::ladder

#include <QPixmap>
#include <functional>

class QWidget;

namespace hmi::widgets::ladder {

// Starts a drag of plain `text` from `source` offering `action`, with
// `picture` as its image (none when null), and returns when it has ended.
// Injectable so a test can see the drag without a nested event loop.
using DragStart = std::function<void(QWidget* source, const QString& text, const QPixmap& picture,
                                     Qt::DropAction action)>;
// The real one, through QDrag.
void run_drag(QWidget* source, const QString& text, const QPixmap& picture, Qt::DropAction action);

}  // namespace hmi::widgets::ladder
