// The section of the static label: Label (alignment, frame and its colour
// map), Messages (the message tag and its map) and Write. Every row reads and
// writes the label's record keys, so the label class and a placeholder that
// keeps a label record are edited alike.
#include "properties/builtin_sections.h"

#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace hmi {

using widgets::HMIWidget;

namespace {

// The colour a new frame-colour row starts with.
constexpr QStringView NEW_FRAME_ROW_COLOR = u"#fff3b0";

// The same text serves as both halves of a pair, so the combo displays exactly what the record
// stores: "Left" is shown and "Left" is written.
QList<std::pair<QString, Value>> text_items(std::initializer_list<QStringView> texts)
{
    QList<std::pair<QString, Value>> items;
    for (QStringView t : texts)
        items.append({t.toString(), t.toString()});
    return items;
}

PropertiesPanel::Hook hook(const char* signature)
{
    // The closure keeps the pointer, not a copy of the characters. Pass a string literal, as the
    // callers here do; a temporary buffer would be gone by the time the hook runs.
    return [signature](HMIWidget& t) { call_hook(t, signature); };
}

// A tag row on `key`, stored as typed, then the hook.
void tag_row(PropertiesPanel& panel, QFormLayout* g, const QString& label, HMIWidget* w, const QString& key,
             const char* after)
{
    panel._tag_key_row(g, label, w, key, hook(after));
}

// A new entry's value is the number of entries before it, as text.
QString count_text(qsizetype count)
{
    return QString::number(count);
}

// The rows that change how the frame looks share the _apply_frame() hook, and the two alignment
// rows share _apply_alignment(), so an edit shows without a new build of the form.
void build_label_group(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    const PropertiesPanel::Target target = panel._target_of(w);
    QFormLayout* g = panel._add_group(form, QStringLiteral("Label"));
    panel._combo_row(g, QStringLiteral("Horizontal Align:"), w, QStringLiteral("text_align_h"),
                     text_items({u"Left", u"Center", u"Right"}), QStringLiteral("Center"),
                     hook("_apply_alignment()"));
    panel._combo_row(g, QStringLiteral("Vertical Align:"), w, QStringLiteral("text_align_v"),
                     text_items({u"Top", u"Middle", u"Bottom"}), QStringLiteral("Middle"),
                     hook("_apply_alignment()"));
    QCheckBox* frame = panel._check_row(g, QStringLiteral(""), QStringLiteral("Frame"), w, QStringLiteral("show_frame"),
                                        false, hook("_apply_frame()"));
    frame->setToolTip(QStringLiteral("Show a background box around the label text."));
    panel._color_row(g, QStringLiteral("Frame default color:"), w, QStringLiteral("color_default"),
                     QStringLiteral("#ffffff"), hook("_apply_frame()"));
    tag_row(panel, g, QStringLiteral("Frame Color Tag:"), w, QStringLiteral("color_tag"), "_apply_frame()");
    g->addRow(panel._hint_label(QStringLiteral(
        "When Frame Color Tag is set (and Frame is on), the box uses the first row below whose Value matches the "
        "tag's current value (checked in order). Default color above is used if none match."), g->parentWidget()));
    // One list reference serves both the row builder and add_value_list, so the two work on the
    // same color_map entries.
    const PropertiesPanel::ListRef list = PropertiesPanel::record_list(target, QStringLiteral("color_map"));
    const std::function<void()> apply_frame = [target] {
        // The target can be empty when a row calls back later, so it is read at the time of the
        // call and not when the section is built.
        if (HMIWidget* t = *target)
            call_hook(*t, "_apply_frame()");
    };
    add_value_list(
        panel, g, w, list,
        [panel = &panel, list, apply_frame](int idx, const std::function<void()>& refresh) -> QWidget* {
            // The row gets refresh to have the rows built again, and apply_frame to bring the
            // frame up to date after a change.
            return panel->_build_color_map_row(list, idx, refresh, apply_frame);
        },
        QStringLiteral("+ Add Color"),
        [](qsizetype count) {
            // With two rows present, count is 2 and the new row starts with the value "2". This is
            // a starting value and no key: after a removal it can equal that of another row, and
            // the order of the rows then decides.
            return Dict{{QStringLiteral("value"), count_text(count)},
                        {QStringLiteral("color"), NEW_FRAME_ROW_COLOR.toString()}};
        },
        apply_frame);
}

// Follows the pattern of the frame colours: a tag, a fallback and an ordered list. Here
// refresh_labels() is the hook, since what changes is the text and not the box.
void build_messages_group(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    const PropertiesPanel::Target target = panel._target_of(w);
    QFormLayout* g = panel._add_group(form, QStringLiteral("Messages"));
    QCheckBox* enable = panel._check_row(g, QString(), QStringLiteral("Enable multiple messages"), w,
                                         QStringLiteral("message_enabled"), false);
    enable->setToolTip(QStringLiteral(
        "When enabled, Message Tag below selects one of the messages\nbelow instead of showing the static Label text."));
    tag_row(panel, g, QStringLiteral("Message Tag:"), w, QStringLiteral("message_tag"), "refresh_labels()");
    QLineEdit* def = panel._text_row(g, QStringLiteral("Default message:"), w, QStringLiteral("message_default"));
    def->setPlaceholderText(QStringLiteral("shown when no row below matches"));
    g->addRow(panel._hint_label(QStringLiteral(
        "Shows the first row below whose Value matches Message Tag's current value (checked in order); Default "
        "message above is used if none match."), g->parentWidget()));
    add_value_list(
        panel, g, w, PropertiesPanel::record_list(target, QStringLiteral("message_map")),
        [panel = &panel, target](int idx, const std::function<void()>& refresh) -> QWidget* {
            // Unlike the colour row, the message row builder takes the widget itself, so the
            // target is read for each row built. With no widget there is no row, and null is
            // returned.
            HMIWidget* t = *target;
            return t ? panel->_build_message_map_row(t, idx, refresh) : nullptr;
        },
        QStringLiteral("+ Add Message"),
        [](qsizetype count) {
            // The message starts empty for the user to fill in; the value is counted as for the
            // colours, so the first row gets "0".
            return Dict{{QStringLiteral("value"), count_text(count)}, {QStringLiteral("message"), QString()}};
        },
        [target] {
            // Runs for changes to the list, so the label shows the right message for the present
            // tag value straight away.
            if (HMIWidget* t = *target)
                call_hook(*t, "refresh_labels()");
        });
}

// Stores a single key, write_enabled; the rest is explanation. The group has no tag row of its
// own, as its first hint points the user to the Tag field.
void build_write_group(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Write"));
    g->addRow(panel._hint_label(
        QStringLiteral("Lets the operator type a new value into this label at runtime \u2014 writes to the Tag above."),
        g->parentWidget()));
    // Off unless the record says otherwise, and without a hook: switching it runs no extra step
    // here.
    QCheckBox* enable = panel._check_row(g, QStringLiteral(""), QStringLiteral("Enable write"), w,
                                         QStringLiteral("write_enabled"), false);
    enable->setToolTip(QStringLiteral(
        "When enabled, an edit badge (\u270e) appears on the widget and\ndouble-clicking the label in Run mode makes it "
        "editable.\nEnter writes the new value to Tag; Escape cancels."));
    QLabel* how = panel._hint_label(QStringLiteral("How: double-click the label while running."), g->parentWidget());
    how->setStyleSheet(QLatin1StringView(HINT_ITALIC_SS));
    g->addRow(how);
}

// Kept for the next label: every handler reaches the widget through the
// section's target.
void build_label_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // The order of the calls is the order of the groups on the form.
    build_label_group(panel, form, w);
    build_messages_group(panel, form, w);
    build_write_group(panel, form, w);
}

}  // namespace

void add_label_sections(SectionRegistry& registry)
{
    // Kept lets the same form serve the next label. A handler that captured the widget of the
    // first build would go on editing that label, so new rows have to use the target too.
    registry.add(QStringLiteral("StaticLabel"), build_label_section, SectionReuse::Kept);
}

}  // namespace hmi
