/*
 * Turns the brief's screens section into screen records in two passes over the shared BuildState.
 * build_screen_list settles the items, the upper and lower edge of the content area and the alarm
 * banner rows; build_screens then gives each item a heading, lets screen_kind pick the function
 * that appends its body, and stores the canvas with the allowed groups. The first pass reads the
 * alarm definitions and sequences, the second also the user groups, so those must be filled
 * beforehand.
 */
#include "brief_import/build_screens.h"

#include "brief_import/brief_values.h"
#include "brief_import/build_screen_kinds.h"
#include "brief_import/build_security.h"
#include "core/pycompat.h"
#include "project/screen_names.h"

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

Dict heading(std::int64_t x, std::int64_t y, std::int64_t w, const QString& text)
{
    return W(u"StaticLabel"_s, x, y, w, 28,
             Dict{{u"label"_s, text},
                  {u"font_size"_s, 11},
                  {u"font_bold"_s, true},
                  {u"text_color"_s, QString::fromUtf16(NAVY)},
                  {u"text_align_h"_s, u"Left"_s}});
}

List mode_buttons(std::int64_t x, std::int64_t y)
{
    // An empty state_tag leaves out both color_on and color_tag, which is how RESET gets no state
    // colour. The step of 150 between buttons is the width of 140 plus a gap of 10.
    const auto button = [y](std::int64_t left, const QString& label, const QString& tag, const QString& colour,
                            const QString& state_tag) {
        Dict kw{{u"label"_s, label}, {u"tag_name"_s, tag}, {u"button_mode"_s, u"momentary"_s}, {u"color_off"_s, colour}};
        if (!state_tag.isEmpty()) {
            kw.set(u"color_on"_s, colour);
            kw.set(u"color_tag"_s, state_tag);
        }
        kw.set(u"font_bold"_s, true);
        return W(u"PushButton"_s, left, y, 140, 50, kw);
    };
    return List{button(x, u"AUTO"_s, u"HMI_CMD.Auto_Mode"_s, QString::fromUtf16(GREEN), u"STATUS.Auto_Mode"_s),
                button(x + 150, u"MANUAL"_s, u"HMI_CMD.Man_Mode"_s, QString::fromUtf16(AMBER), u"STATUS.Man_Mode"_s),
                button(x + 300, u"RESET"_s, u"HMI_CMD.Reset"_s, u"#475569"_s, QString())};
}

namespace {

Dict banner_row(const QString& tag, const QString& condition, const QString& message, const QString& priority,
                const QString& group)
{
    return Dict{{u"tag"_s, tag},
                {u"condition"_s, condition},
                {u"message"_s, message},
                {u"priority"_s, priority},
                {u"group"_s, group}};
}

}  // namespace

List text_list_of(const QStringList& texts)
{
    List l;
    for (const QString& t : texts)
        l.append(t);
    return l;
}

void build_screen_list(BuildState& s, const Value& brief)
{
    const Dict screens = section(brief, u"screens");
    s.scr_items = List();
    for (const Value& v : rows(screens, u"items")) {
        Dict item = row_dict(v, u"items");
        // Rows without a name drop out before numbering, so the screen numbers given later have no
        // gaps.
        if (text(item, u"name").isEmpty())
            continue;
        // A name the screen rule refuses (a path, a line break, a direction
        // mark) is built, its tab and its screen alike, with those
        // characters made "-".
        const QString name = py_strip(py_str(item.get(u"name")));
        if (const QString fault = screen_name_fault(name); !fault.isEmpty()) {
            const QString fitted = fit_screen_name(name);
            s.todo(fault + u"; the screen is built as "_s + fitted.toUpper() + u"; rename it in the brief."_s);
            // Each key is copied and only the name replaced, so purpose and access still apply to
            // the renamed screen.
            Dict renamed;
            for (const auto& [key, value] : item)
                renamed.set(key, value);
            renamed.set(u"name"_s, fitted);
            item = renamed;
        }
        s.scr_items.append(item);
    }
    // With no usable item the build falls back on three screens, which screen_kind turns into an
    // operation, a manual and an alarm screen.
    if (s.scr_items.empty())
        for (const char16_t* name : {u"AUTO", u"MAN", u"ALARMS"})
            s.scr_items.append(Dict{{u"name"_s, QString::fromUtf16(name)}});

    s.nav_bottom = raw_text(screens, u"navigation").toLower().contains(u"bottom"_s);
    s.head_h = 64;
    s.tab_h = 48;
    // Header, gap, tabs if on top, gap: 64 + 4 + 48 + 8 = 124, or 76 with navigation at the
    // bottom. The lower edge is SH - 8, or SH - 60 when the tabs sit there.
    s.top = s.head_h + 4 + (s.nav_bottom ? 0 : s.tab_h) + 8;
    s.bottom = s.SH - (s.nav_bottom ? s.tab_h + 4 : 0) - 8;

    s.alarm_entries = List();
    for (const AlarmDef& d : s.alarm_defs)
        s.alarm_entries.append(banner_row(u"ALARMS."_s + d.member, u"1"_s, d.message, d.priority, QString()));
    for (const Value& seq : s.sequences) {
        const Dict q = seq.as_dict();
        const QString name = py_str(q.get(u"name"));
        for (const Value& step : q.get(u"steps").as_list()) {
            const Dict st = step.as_dict();
            // A missing or zero timeout gives no row. For step 3 "Open valve" of a sequence Fill,
            // the row watches Fill.Alarm_ID for "3" with the message "Fill: step 3 Open valve
            // timed out".
            if (!st.get(u"timeout_secs").truthy())
                continue;
            const QString number = py_str(st.get(u"step_number"));
            s.alarm_entries.append(banner_row(name + u".Alarm_ID"_s, number,
                                              name + u": step "_s + number + u' ' + py_str(st.get(u"description"))
                                                  + u" timed out"_s,
                                              u"Med"_s, name));
        }
    }
}

QString item_text(const Dict& item, QStringView key)
{
    const Value v = item.get(key);
    return v.truthy() ? py_str(v) : QString();
}

// The order of the tests decides overlaps: a screen AUTO whose purpose mentions manual becomes a
// manual screen, and ALARMS stays an alarm screen even as item 1.
ScreenKind screen_kind(const BuildState& s, const ScreenItem& item)
{
    const QString& up = item.up;
    if (up == u"MAN" || up == u"MANUAL" || item_text(item.s, u"purpose").toLower().contains(u"manual"_s))
        return ScreenKind::Manual;
    if (up.startsWith(u"ALARM"_s))
        return ScreenKind::Alarm;
    // Without sequences or recipe tags a settings screen falls through: operation when it is item
    // 1, else placeholder.
    if (up.startsWith(u"SETTING"_s) && (!s.sequences.empty() || !s.recipe_tags.empty()))
        return ScreenKind::Settings;
    if (up == u"AUTO" || up == u"MAIN" || up == u"HOME" || up == u"OVERVIEW" || item.i == 1)
        return ScreenKind::Operation;
    return ScreenKind::Placeholder;
}

void build_screens(BuildState& s)
{
    s.screens = List();
    std::int64_t i = 0;
    for (const Value& v : s.scr_items) {
        ScreenItem item;
        item.s = v.as_dict();
        item.i = ++i;
        item.nm = py_strip(py_str(item.s.get(u"name")));
        item.up = item.nm.toUpper();
        const QString purpose = item_text(item.s, u"purpose");
        item.ws.append(heading(16, s.top, s.SW - 32,
                               purpose.isEmpty() ? item.up : item.up + u"  \u2014  "_s + purpose));
        // The 28 px heading plus a gap of 8; with tabs on top the body starts at 124 + 36 = 160.
        item.y0 = s.top + 36;
        switch (screen_kind(s, item)) {
        case ScreenKind::Manual:
            manual_screen(s, item);
            break;
        case ScreenKind::Alarm:
            alarm_screen(s, item);
            break;
        case ScreenKind::Settings:
            settings_screen(s, item);
            break;
        case ScreenKind::Operation:
            operation_screen(s, item);
            break;
        case ScreenKind::Placeholder:
            placeholder_screen(s, item);
            break;
        }
        // The body must have appended its widgets by now, as the canvas is made from item.ws. An
        // empty allowed_groups means open to everyone.
        Dict entry;
        entry.set(u"screen_id"_s, item.i);
        entry.set(u"name"_s, item.up);
        entry.set(u"canvas"_s, s.canvas(item.ws));
        entry.set(u"allowed_groups"_s, text_list_of(access(s, item_text(item.s, u"access"), item.nm)));
        entry.set(u"master_id"_s, 1);
        s.screens.append(entry);
    }
}

}  // namespace hmi::brief
