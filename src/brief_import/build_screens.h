// The screens of a built project: the screen list with the layout bands and
// the alarm rows every banner watches, then one screen per listed item with
// its heading, the body its kind gets and its entry on master 1.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// A screen title label: a bold navy StaticLabel 28 high at (x, y), w wide.
Dict heading(std::int64_t x, std::int64_t y, std::int64_t w, const QString& text);

// The AUTO, MANUAL and RESET buttons, 140 x 50 each, at x, x + 150 and
// x + 300 on row y; AUTO and MANUAL coloured by their mode's status tag.
List mode_buttons(std::int64_t x, std::int64_t y);

// Fills s.scr_items, s.nav_bottom, s.top, s.bottom and s.alarm_entries from
// the brief's screens section, the alarm definitions and the sequences'
// step timeouts.
void build_screen_list(BuildState& s, const Value& brief);

// One screen item while its screen is built: the brief's record, its number
// from 1, its trimmed and upper-case names, the widgets so far (the heading
// first) and the first content row.
struct ScreenItem {
    Dict s;
    std::int64_t i = 0;
    QString nm;
    QString up;
    List ws;
    std::int64_t y0 = 0;
};

// The body kinds in the order the screen loop tries them.
enum class ScreenKind { Manual, Alarm, Settings, Operation, Placeholder };

// The kind the item gets: a manual name or a purpose mentioning "manual"
// first, then a name starting ALARM, a name starting SETTING when the build
// has sequences or recipe tags, an operation name or the first item, else a
// placeholder.
ScreenKind screen_kind(const BuildState& s, const ScreenItem& item);

// The item's text under key as given (not trimmed); empty when not given.
QString item_text(const Dict& item, QStringView key);

// The texts as a list of text values (a new list).
List text_list_of(const QStringList& texts);

// One ScreenEntry per item of s.scr_items into s.screens, every screen on
// master 1, with the to-dos the bodies add.
void build_screens(BuildState& s);

}  // namespace hmi::brief
