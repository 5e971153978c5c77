/*
 * Lays out the header master in pixels, from the panel size, the brief's project texts and the
 * screen list, and leaves the widgets in s.master. build_header asks logo_keys for the image,
 * which takes its file from logo_attachment and checks place, kind, size and type before embedding
 * it. A refused logo becomes a to-do and the header is built without it, while a file that cannot
 * be read ends the build with an exception. The screen items, access groups, alarm entries and
 * panel measures in the state have to be set first.
 */
#include "brief_import/build_header.h"

#include "brief_import/brief_values.h"
#include "brief_import/build_screens.h"
#include "brief_import/build_security.h"
#include "core/pycompat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

// Whether the first bytes of a file are those of an image format every
// panel's image reader has: PNG, JPEG, BMP, GIF or ICO.
bool is_image_header(const QByteArray& head)
{
    // The ICO signature contains zero bytes, so it needs a QByteArray with its length given. As a
    // plain literal it would end at the first zero and be an empty prefix, which matches every
    // file.
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF") || head.startsWith("GIF87a")
        || head.startsWith("GIF89a") || head.startsWith("BM") || head.startsWith(QByteArray("\0\0\1\0", 4));
}

// Rounds down for negative values too: -16 by 3 gives -6, where C++ division gives -5. An empty
// result becomes 0, but the divisors used here are 2 and a count of at least 1.
std::int64_t floor_quotient(std::int64_t a, std::int64_t b)
{
    return floor_div(a, b).value_or(0);
}

}  // namespace

Dict logo_attachment(const Value& brief)
{
    for (const Value& v : rows(section(brief, u"attachments"), u"files")) {
        const Dict f = row_dict(v, u"files");
        // A matching name without a saved path does not end the search; a later file can still be
        // the logo. "Plant_LOGO.png" matches because the name is lowered first.
        if (raw_text(f, u"name").toLower().contains(u"logo"_s) && !raw_text(f, u"saved_path").isEmpty())
            return f;
    }
    return Dict();
}

Dict logo_keys(BuildState& s, const Value& brief, const QString& brief_dir)
{
    const Dict logo = logo_attachment(brief);
    if (logo.empty() || brief_dir.isEmpty())
        return Dict();
    const QString name = raw_text(logo, u"name");
    const QString saved = raw_text(logo, u"saved_path");
    // filePath returns an absolute saved path unchanged, so the folder check further down has to
    // cover that case as well as relative paths.
    const QFileInfo given(QDir(brief_dir).filePath(saved));
    // exists follows links, so a link to nothing counts as no file. This case gives no to-do.
    if (!given.exists())
        return Dict();
    // Adds the to-do and returns the empty record, so each check can refuse and leave in one
    // statement.
    const auto refused = [&](const QString& why) {
        s.todo(u"Header logo: attachment "_s + name + u" ("_s + saved + u") "_s + why
               + u" -- it was not embedded; place the logo in the Dev Tool."_s);
        return Dict();
    };
    // Links and ".." are resolved first, so neither can lead out of the
    // folder; whatever is embedded ends up on every panel the project goes to.
    const QString folder = QFileInfo(brief_dir).canonicalFilePath();
    const QString file = given.canonicalFilePath();
    // The added slash keeps out sibling folders that share a prefix: with the folder /briefs/a,
    // the file /briefs/ab/logo.png would otherwise pass.
    if (folder.isEmpty() || !file.startsWith(folder + u'/'))
        return refused(u"lies outside the brief folder"_s);
    const QFileInfo info(file);
    if (!info.isFile())
        return refused(u"is not a file"_s);
    // Tested before the file is read, so an oversized file is not loaded first. A file of exactly
    // the limit is accepted.
    if (info.size() > LOGO_MAX_BYTES)
        return refused(u"is larger than "_s + QString::number(LOGO_MAX_BYTES / (1024 * 1024)) + u" MB"_s);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        image_data(file);  // throws the file's open error
    // Sixteen bytes cover the longest signature, the 8 bytes of PNG. A shorter file yields fewer
    // bytes and simply fails to match.
    if (!is_image_header(f.read(16)))
        return refused(u"is not a PNG, JPEG, BMP, GIF or ICO image"_s);
    return Dict{{u"image_data"_s, image_data(file)}, {u"image_name"_s, name}};
}

void build_header(BuildState& s, const Value& brief, const QString& brief_dir)
{
    const Dict project = section(brief, u"project");
    // The title falls back from the machine name to the project name and then to the state's own
    // name.
    QString title = text(project, u"machine_name");
    if (title.isEmpty())
        title = text(project, u"project_name");
    if (title.isEmpty())
        title = py_strip(s.name);
    // Empty parts are left out, so the dot appears only between two texts. The project name is
    // listed here even when it already serves as the title.
    QStringList sub;
    for (const char16_t* key : {u"project_name", u"customer"}) {
        const QString t = text(project, key);
        if (!t.isEmpty())
            sub.append(t);
    }
    const QString subtitle = sub.join(u" \u00b7 "_s);

    // For SW = 1024 the title width is 512 - 140 = 372; starting at x = 132 it ends at 504, 8 px
    // before the mode label at 512.
    const std::int64_t SW = s.SW;
    // A panel narrower than 280 px leaves no room for the title, never a
    // negative width.
    const std::int64_t title_w = std::max<std::int64_t>(0, floor_quotient(SW, 2) - 140);
    const QString navy = QString::fromUtf16(NAVY);

    Dict image{{u"label"_s, u"Logo"_s}, {u"scale_mode"_s, u"Fit"_s}};
    // update adds the image keys to the defaults. With no usable logo it adds nothing, and the
    // widget keeps just its "Logo" label and scale mode.
    image.update(logo_keys(s, brief, brief_dir));

    List m;
    m.append(W(u"ShapeWidget"_s, 0, 0, SW, s.head_h,
               Dict{{u"fill_color"_s, u"#ffffff"_s}, {u"border_color"_s, u"#ffffff"_s}, {u"border_width"_s, 0}}));
    m.append(W(u"ShapeWidget"_s, 0, s.head_h, SW, 4,
               Dict{{u"fill_color"_s, s.accent}, {u"border_color"_s, s.accent}, {u"border_width"_s, 0}}));
    m.append(W(u"ImageWidget"_s, 12, 6, 110, 52, image));
    m.append(W(u"StaticLabel"_s, 132, 4, title_w, 32,
               Dict{{u"label"_s, title},
                    {u"font_size"_s, 16},
                    {u"font_bold"_s, true},
                    {u"text_color"_s, navy},
                    {u"text_align_h"_s, u"Left"_s}}));
    m.append(W(u"StaticLabel"_s, 132, 34, title_w, 26,
               Dict{{u"label"_s, subtitle},
                    {u"font_size"_s, 10},
                    {u"text_color"_s, u"#475569"_s},
                    {u"text_align_h"_s, u"Left"_s}}));
    // Both maps are keyed by the same mode numbers, so a new mode needs an entry in each, one for
    // its text and one for its colour.
    m.append(W(u"StaticLabel"_s, floor_quotient(SW, 2), 12, 120, 40,
               Dict{{u"label"_s, QString()},
                    {u"message_enabled"_s, true},
                    {u"message_tag"_s, u"STATUS.Mode_No"_s},
                    {u"message_map"_s, List{Dict{{u"value"_s, u"1"_s}, {u"message"_s, u"MANUAL"_s}},
                                            Dict{{u"value"_s, u"2"_s}, {u"message"_s, u"AUTO"_s}}}},
                    {u"show_frame"_s, true},
                    {u"color_tag"_s, u"STATUS.Mode_No"_s},
                    {u"color_map"_s, List{Dict{{u"value"_s, u"1"_s}, {u"color"_s, QString::fromUtf16(AMBER)}},
                                          Dict{{u"value"_s, u"2"_s}, {u"color"_s, QString::fromUtf16(GREEN)}}}},
                    {u"font_size"_s, 13},
                    {u"font_bold"_s, true},
                    {u"text_color"_s, u"#ffffff"_s},
                    {u"text_align_h"_s, u"Center"_s}}));
    // Placed from the right edge: this column ends at SW - 150, 10 px before the alarm banner,
    // which itself ends 12 px before the edge.
    m.append(W(u"StaticLabel"_s, SW - 360, 6, 210, 26,
               Dict{{u"label"_s, QString()},
                    {u"tag_name"_s, u"_Date_Time_Str"_s},
                    {u"font_size"_s, 10},
                    {u"text_color"_s, navy},
                    {u"text_align_h"_s, u"Right"_s}}));
    m.append(W(u"StaticLabel"_s, SW - 360, 34, 210, 26,
               Dict{{u"label"_s, QString()},
                    {u"tag_name"_s, u"System.CurrentUser"_s},
                    {u"font_size"_s, 10},
                    {u"text_color"_s, QString::fromUtf16(BLUE)},
                    {u"text_align_h"_s, u"Right"_s}}));
    m.append(W(u"AlarmBannerWidget"_s, SW - 140, 8, 128, 50,
               Dict{{u"label"_s, u"Alarms"_s}, {u"display_mode"_s, u"Popup"_s}, {u"alarms"_s, s.alarm_entries}}));
    // The tab bar sits at the panel's bottom edge or directly under the accent strip, whose height
    // is the 4 added here.
    const std::int64_t ty = s.nav_bottom ? s.SH - s.tab_h : s.head_h + 4;
    m.append(W(u"ShapeWidget"_s, 0, ty, SW, s.tab_h,
               Dict{{u"fill_color"_s, u"#e8eef4"_s},
                    {u"border_color"_s, QString::fromUtf16(BORDER)},
                    {u"border_width"_s, 1}}));

    // Counts as one when there are no screens, which keeps the division below from having a zero
    // divisor.
    const std::int64_t n = std::max<std::int64_t>(1, s.scr_items.size());
    // The 24 is a 12 px margin on both sides. For SW = 1024, 8 screens give 1000 / 8 = 125 px
    // each, while 4 screens would give 250 and are capped at 160.
    const std::int64_t bw = std::min<std::int64_t>(160, floor_quotient(SW - 24, n));
    std::int64_t i = 0;
    for (const Value& v : s.scr_items) {
        const Dict item = v.as_dict();
        const QStringList g = access_groups(s.groups, item_text(item, u"access"));
        // Each tab is drawn 10 px narrower than its slot to leave a gap. The target is the item's
        // position plus 1, so screen ids must run from 1 in the order of s.scr_items. The auth
        // mode depends on whether the item's access yields any groups.
        m.append(W(u"PushButton"_s, 12 + i * bw, ty + 6, bw - 10, s.tab_h - 12,
                   Dict{{u"label"_s, py_strip(py_str(item.get(u"name"))).toUpper()},
                        {u"button_mode"_s, u"screen"_s},
                        {u"target_screen_id"_s, i + 1},
                        {u"color_off"_s, navy},
                        {u"color_on"_s, s.accent},
                        {u"font_bold"_s, true},
                        {u"font_size"_s, 10},
                        {u"style_3d"_s, false},
                        {u"allowed_groups"_s, text_list_of(g)},
                        {u"auth_mode"_s, g.isEmpty() ? u"Hidden"_s : u"Disabled"_s}}));
        ++i;
    }
    s.master = m;
}

}  // namespace hmi::brief
