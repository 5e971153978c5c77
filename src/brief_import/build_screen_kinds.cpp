/*
 * Fills the widget lists of the manual, alarm, settings, operation and placeholder screens. The
 * builders append widget dictionaries to item.ws at pixel positions worked out from s.SW, s.top,
 * s.bottom and item.y0, so these must be set before the call. Inputs, outputs, recipe values and
 * steps run down a column and then continue in the next one to the right. manual_screen() calls
 * input_panel() for the area beside its buttons; the manual, operation and placeholder screens can
 * also leave to-dos in s for work to be done by hand.
 */
#include "brief_import/build_screen_kinds.h"

#include "core/pycompat.h"
#include "logic/codegen/sequence_step_tags.h"

#include <QSet>

#include <algorithm>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

// At least 1 even when the space is too small or negative, because callers divide by the result.
// 300 px at a pitch of 44 gives 6 rows.
std::int64_t rows_per_column(std::int64_t space, std::int64_t pitch)
{
    return std::max<std::int64_t>(1, floor_div(space, pitch).value_or(1));
}

// "03 Pump_On": the point's number with at least two digits, then its member.
QString numbered(const IoPoint& p)
{
    return u"%1 "_s.arg(p.index, 2, 10, QChar(u'0')) + p.member;
}

// The member of a dotted tag name: all after the first ".".
QString member_of(const QString& tag)
{
    // Without a dot indexOf() gives -1 and mid(0) returns the whole name, so an ungrouped tag
    // still gets a label.
    return tag.mid(tag.indexOf(u'.') + 1);
}

void append_all(List& ws, const List& widgets)
{
    for (const Value& w : widgets)
        ws.append(w);
}

// The button writes the manual command but takes its colour from a separate tag, so it can show
// the output or feedback state rather than the command.
Dict toggle(const QString& label, const QString& member, const QString& colour_tag, int font_size)
{
    return Dict{{u"label"_s, label},
                {u"tag_name"_s, u"MAN_CMD."_s + member},
                {u"button_mode"_s, u"toggle"_s},
                {u"color_off"_s, u"#64748b"_s},
                {u"color_on"_s, QString::fromUtf16(GREEN)},
                {u"color_tag"_s, colour_tag},
                {u"font_size"_s, font_size},
                {u"font_bold"_s, true},
                {u"style_3d"_s, false}};
}

}  // namespace

// Places one row per actuator, then a grid of the digital outputs that no row covered, then the
// inputs to the right. The first two stages are linked by covered, which holds the members that
// already have a button.
void manual_screen(BuildState& s, ScreenItem& item)
{
    append_all(item.ws, mode_buttons(16, s.bottom - 56));
    const std::int64_t cols_o = s.SW >= 1200 ? 3 : 2;
    QSet<QString> covered;
    std::int64_t ya = item.y0;
    std::size_t output_sides = 0;
    struct Side {
        QString label, out, fb;
    };
    for (const ActuatorRec& a : s.acts) {
        std::vector<Side> sides;
        if (!a.out_a.isEmpty())
            sides.push_back({a.label_a, a.out_a, a.fb_a});
        if (!a.out_b.isEmpty())
            sides.push_back({a.label_b, a.out_b, a.fb_b});
        // Counted before the fit test, so the outputs of a skipped actuator show up as a shortfall
        // in the check at the end.
        output_sides += sides.size();
        // A row that does not fit leaves this and every later actuator to
        // the output grid.
        if (sides.empty() || ya + 44 > s.bottom - 64)
            continue;
        item.ws.append(W(u"StaticLabel"_s, 16, ya, 160, 38,
                         Dict{{u"label"_s, a.name},
                              {u"font_size"_s, 9},
                              {u"font_bold"_s, true},
                              {u"text_align_h"_s, u"Left"_s}}));
        std::int64_t j = 0;
        for (const Side& side : sides) {
            const QString member = member_of(side.out);
            covered.insert(member);
            // Two sides stand at x 180 and 300; an actuator with only side B uses the first place.
            // The colour follows the feedback tag if there is one, else the output itself.
            item.ws.append(W(u"PushButton"_s, 180 + 120 * j, ya, 114, 38,
                             toggle(side.label.toUpper(), member, side.fb.isEmpty() ? side.out : side.fb, 8)));
            ++j;
        }
        ya += 44;
    }
    std::vector<const IoPoint*> rest;
    for (const IoPoint& p : s.DOS)
        if (!covered.contains(p.member))
            rest.push_back(&p);
    if (!covered.empty())
        ya += 8;
    // The 64 px keep the grid clear of the mode buttons at s.bottom - 56. With s.bottom 700 and ya
    // 196, 440 px hold 10 rows, so the output with k = 13 goes to column 1, row 3, at x 221 and y
    // 328.
    const std::int64_t per = rows_per_column(s.bottom - 64 - ya, 44);
    std::int64_t k = 0;
    for (const IoPoint* p : rest) {
        const std::int64_t c = k / per;
        const std::int64_t r = k % per;
        item.ws.append(W(u"PushButton"_s, 16 + 205 * c, ya + 44 * r, 198, 38,
                         toggle(numbered(*p), p->member, u"OUTPUTS."_s + p->member, p->member.size() > 24 ? 7 : 8)));
        ++k;
    }
    input_panel(s, item, cols_o);
    // The buttons are placed even when they need more than cols_o columns, and the extra columns
    // then reach into the input panel, hence the to-do. A skipped actuator row triggers it too,
    // even if the grid took over its outputs.
    if (std::int64_t(rest.size()) > per * cols_o || std::size_t(covered.size()) < output_sides)
        s.todo(u"Screen "_s + item.nm + u": "_s + QString::number(s.DOS.size())
               + u" outputs don't all fit -- rearrange in the Dev Tool."_s);
}

void input_panel(const BuildState& s, ScreenItem& item, std::int64_t cols_o)
{
    // Starts 20 px right of the output grid's last column step: x 651 for three columns, 446 for
    // two.
    const std::int64_t xi = 16 + 205 * cols_o + 20;
    const std::int64_t per_i = rows_per_column(s.bottom - 64 - item.y0, 34);
    std::int64_t k = 0;
    // k is shared by both loops below, so the analog inputs carry on in the cell after the last
    // digital one. With 15 rows per column, k = 17 is column 1, row 2.
    const auto place = [&](const IoPoint& p) {
        const std::int64_t x = xi + 300 * (k / per_i);
        const std::int64_t y = item.y0 + 34 * (k % per_i);
        ++k;
        if (p.kind == u"DI") {
            item.ws.append(W(u"Indicator"_s, x, y, 290, 30,
                             Dict{{u"label"_s, numbered(p)},
                                  {u"tag_name"_s, p.tag},
                                  {u"color_on"_s, QString::fromUtf16(GREEN)},
                                  {u"color_off"_s, u"#cbd5e1"_s}}));
            return;
        }
        item.ws.append(W(u"StaticLabel"_s, x, y, 170, 30,
                         Dict{{u"label"_s, u"AI "_s + p.member}, {u"font_size"_s, 9}, {u"text_align_h"_s, u"Left"_s}}));
        item.ws.append(W(u"NumericDisplay"_s, x + 172, y, 118, 30,
                         Dict{{u"label"_s, QString()}, {u"tag_name"_s, p.tag}, {u"decimals"_s, 2}}));
    };
    for (const IoPoint& p : s.DIS)
        place(p);
    for (const IoPoint& p : s.AIS)
        place(p);
}

void alarm_screen(const BuildState& s, ScreenItem& item)
{
    item.ws.append(W(u"PushButton"_s, s.SW - 196, s.top - 4, 180, 40,
                     Dict{{u"label"_s, u"RESET"_s},
                          {u"tag_name"_s, u"HMI_CMD.Reset"_s},
                          {u"button_mode"_s, u"momentary"_s},
                          {u"color_off"_s, u"#475569"_s},
                          {u"font_bold"_s, true}}));
    // The entries are copied at this moment: s.alarm_entries must be complete by now, and later
    // changes to it do not reach the widget.
    item.ws.append(W(u"AlarmBannerWidget"_s, 16, item.y0, s.SW - 32, s.bottom - item.y0,
                     Dict{{u"label"_s, u"Alarm list"_s},
                          {u"display_mode"_s, u"Fixed"_s},
                          {u"alarms"_s, s.alarm_entries.deep_copy()}}));
}

// A time held in a tag can be edited on the screen within 0 to 86400; a time without a tag is
// shown as plain text.
Dict step_time_cell(std::int64_t x, std::int64_t y, bool has_tag, const QString& tag, const Value& secs)
{
    if (has_tag)
        return W(u"NumericDisplay"_s, x, y, 110, 34,
                 Dict{{u"label"_s, QString()},
                      {u"tag_name"_s, tag},
                      {u"write_enabled"_s, true},
                      {u"decimals"_s, 0},
                      {u"tag_min"_s, 0},
                      {u"tag_max"_s, 86400}});
    // A missing or non-numeric value counts as 0, and 0 shows as a dash; 2.5 reads "2.5 (fixed)".
    const double v = secs.to_double().value_or(0.0);
    return W(u"StaticLabel"_s, x, y, 110, 34,
             Dict{{u"font_size"_s, 8},
                  {u"label"_s, v != 0.0 ? format_g(v) + u" (fixed)"_s : u"\u2014"_s},
                  {u"text_align_h"_s, u"Center"_s},
                  {u"show_frame"_s, true}});
}

void settings_screen(const BuildState& s, ScreenItem& item)
{
    std::int64_t y = item.y0;
    if (!s.recipe_tags.empty()) {
        item.ws.append(W(u"RecipeWidget"_s, 16, y, 360, 110, Dict{{u"label"_s, u"Recipe"_s}}));
        std::int64_t k = 0;
        for (const QString& tag : s.recipe_tags) {
            // Six tags go to a column; the 52 px pitch is an 18 px label, a 32 px field and 2 px
            // of gap. The eighth tag (k = 7) lands at x 660 in the second row.
            const std::int64_t x = 400 + 260 * (k / 6);
            const std::int64_t top = y + 52 * (k % 6);
            ++k;
            item.ws.append(W(u"StaticLabel"_s, x, top, 250, 18,
                             Dict{{u"label"_s, member_of(tag)}, {u"font_size"_s, 8}, {u"text_align_h"_s, u"Left"_s}}));
            item.ws.append(W(u"NumericDisplay"_s, x, top + 18, 250, 32,
                             Dict{{u"label"_s, QString()},
                                  {u"tag_name"_s, tag},
                                  {u"write_enabled"_s, true},
                                  {u"decimals"_s, 2},
                                  {u"tag_min"_s, -1000000000.0},
                                  {u"tag_max"_s, 1000000000.0}}));
        }
        // Moves below the taller of the recipe widget and the first tag column: two tags need only
        // 104 px, so 120 + 10 applies, while six or more give 312 + 10.
        y += std::max<std::int64_t>(120, 52 * std::min<std::int64_t>(s.recipe_tags.size(), 6)) + 10;
    }
    if (s.sequences.empty())
        return;
    // Only the first sequence's steps: the others are set in the Sequence
    // Designer.
    const Dict seq = s.sequences[0].as_dict();
    const QString name = py_str(seq.get(u"name"));
    const List steps = seq.get(u"steps").as_list();
    item.ws.append(heading(16, y, s.SW - 32, name + u": step delay / timeout (s)"_s));
    y += 30;
    // One pair of headings per step column, for two columns at most. The offsets 175 and 290 and
    // the column width 410 must match those of the cells below.
    for (std::int64_t c = 0; c < 2 && c < steps.size(); ++c) {
        for (const auto& [dx, label] : {std::pair{175, u"Delay s"_s}, std::pair{290, u"Timeout s"_s}})
            item.ws.append(W(u"StaticLabel"_s, 16 + 410 * c + dx, y, 110, 18,
                             Dict{{u"label"_s, label},
                                  {u"font_size"_s, 8},
                                  {u"font_bold"_s, true},
                                  {u"text_align_h"_s, u"Center"_s}}));
    }
    y += 20;
    const std::int64_t per = rows_per_column(s.bottom - y, 40);
    std::int64_t k = 0;
    for (const Value& v : steps) {
        const Dict st = v.as_dict();
        const std::int64_t x = 16 + 410 * (k / per);
        const std::int64_t top = y + 40 * (k % per);
        ++k;
        const QString step = py_str(st.get(u"name"));
        // Both cells build their tag from this one segment, so the timeout tag also depends on the
        // step's time_tag. Whether a cell is editable is still decided separately: a step can have
        // an editable delay beside a fixed timeout.
        const QString segment = logic::codegen::step_tag_segment_of(name, step, py_str(st.get(u"time_tag")));
        item.ws.append(W(u"StaticLabel"_s, x, top, 170, 34,
                         Dict{{u"label"_s, py_str(st.get(u"step_number")) + u' ' + py_str(st.get(u"description"))},
                              {u"font_size"_s, 8},
                              {u"text_align_h"_s, u"Left"_s}}));
        item.ws.append(step_time_cell(x + 175, top, st.get(u"time_tag").truthy(),
                                      logic::codegen::step_time_tag(segment, step), st.get(u"time_secs")));
        item.ws.append(step_time_cell(x + 290, top, st.get(u"timeout_tag").truthy(),
                                      logic::codegen::step_timeout_tag(segment, step), st.get(u"timeout_secs")));
    }
}

void operation_screen(BuildState& s, ScreenItem& item)
{
    const std::int64_t row = s.bottom - 60;
    append_all(item.ws, mode_buttons(16, row));
    for (const auto& [x, label, tag, colour] :
         {std::tuple{480, u"START"_s, u"HMI_CMD.Start"_s, GREEN}, std::tuple{660, u"STOP"_s, u"HMI_CMD.Stop"_s, RED}})
        item.ws.append(W(u"PushButton"_s, x, row, 170, 50,
                         Dict{{u"label"_s, label},
                              {u"tag_name"_s, tag},
                              {u"button_mode"_s, u"momentary"_s},
                              {u"color_off"_s, QString::fromUtf16(colour)},
                              {u"style_3d"_s, true},
                              {u"font_bold"_s, true}}));
    // The lamp stands right of STOP (660 + 170) with a gap, narrowed on a
    // screen too small for its 200 px beside the buttons.
    constexpr std::int64_t after_stop = 660 + 170 + 16;
    // At a width of 1280 the lamp sits at 850 with its full 200 px. At 1024 min() gives 808, which
    // would cover STOP, so max() holds 846 and the width shrinks to 162; it never goes under 80.
    const std::int64_t alarm_x = std::max(after_stop, std::min<std::int64_t>(850, s.SW - 216));
    const std::int64_t alarm_w = std::clamp<std::int64_t>(s.SW - 16 - alarm_x, 80, 200);
    // Starting at s.bottom - 52 with a height of 34 centres the lamp on the 50 px buttons, which
    // start at s.bottom - 60.
    item.ws.append(W(u"Indicator"_s, alarm_x, s.bottom - 52, alarm_w, 34,
                     Dict{{u"label"_s, u"Alarm"_s},
                          {u"tag_name"_s, u"STATUS.Any_Alarm"_s},
                          {u"color_on"_s, QString::fromUtf16(RED)}}));
    std::int64_t k = 0;
    for (const Value& seq : s.sequences) {
        const QString name = py_str(seq.as_dict().get(u"name"));
        // The sequence name doubles as the tag group: its Step and Desc members feed the two
        // fields, so their own labels stay empty.
        const std::int64_t top = item.y0 + 60 * k++;
        item.ws.append(W(u"StaticLabel"_s, 16, top, 90, 46,
                         Dict{{u"label"_s, QString()},
                              {u"tag_name"_s, name + u".Step"_s},
                              {u"show_frame"_s, true},
                              {u"font_size"_s, 16},
                              {u"font_bold"_s, true},
                              {u"text_color"_s, u"#ffffff"_s},
                              {u"color_default"_s, QString::fromUtf16(NAVY)},
                              {u"text_align_h"_s, u"Center"_s}}));
        item.ws.append(W(u"StaticLabel"_s, 112, top, s.SW - 128, 46,
                         Dict{{u"label"_s, QString()},
                              {u"tag_name"_s, name + u".Desc"_s},
                              {u"show_frame"_s, true},
                              {u"font_size"_s, 13},
                              {u"font_bold"_s, true},
                              {u"text_align_h"_s, u"Left"_s}}));
    }
    const QString content = item_text(item.s, u"content");
    s.todo(u"Screen "_s + item.nm + u": standard operator controls placed -- design the process view"_s
           + (content.isEmpty() ? QString() : u" (brief: "_s + content + u')') + u'.');
}

void placeholder_screen(BuildState& s, ScreenItem& item)
{
    const QString purpose = item_text(item.s, u"purpose");
    const QString content = item_text(item.s, u"content");
    // Without a purpose the screen name takes its place on the label. The to-do names the screen
    // in any case and quotes the brief only when a purpose is given.
    item.ws.append(W(u"StaticLabel"_s, 16, item.y0, s.SW - 32, 120,
                     Dict{{u"show_frame"_s, true},
                          {u"color_default"_s, u"#fff7ed"_s},
                          {u"font_size"_s, 10},
                          {u"text_align_h"_s, u"Left"_s},
                          {u"label"_s, u"To design: "_s + (purpose.isEmpty() ? item.nm : purpose)
                                           + (content.isEmpty() ? QString() : u"\nContent: "_s + content)}}));
    s.todo(u"Screen "_s + item.nm + u": placeholder only -- design it"_s
           + (purpose.isEmpty() ? QString() : u" (brief: "_s + purpose + u"; "_s + content + u')') + u'.');
}

}  // namespace hmi::brief
