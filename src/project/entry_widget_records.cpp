/*
 * Supplies the key tables from which a new combo box and a new date-time entry take their stored
 * values, and the sample items the combo box starts with. Both tables are function-local statics:
 * built on the first call, then handed out by reference, so callers share one constant object. The
 * mode and format texts come from datetime_value rather than being repeated here.
 */
#include "project/entry_widget_records.h"

#include "core/datetime_value.h"

namespace hmi {

List default_combo_items()
{
    List items;
    // The label counts from 1 and the value from 0, and both are texts: i = 2 gives "List Item 3"
    // with the value "2".
    for (int i = 0; i < 4; ++i)
        items.append(Dict{{QStringLiteral("label"), QStringLiteral("List Item %1").arg(i + 1)},
                          {QStringLiteral("value"), QString::number(i)}});
    return items;
}

const KeyTable& combo_box_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 180},
        {QStringLiteral("h"), 60},
        {QStringLiteral("label"), QStringLiteral("Combo Box")},
        {QStringLiteral("font_size"), 9},
        {QStringLiteral("items"), default_combo_items()},
        {QStringLiteral("text_tag_name"), QString()},
        {QStringLiteral("runtime_add_enabled"), false},
    };
    return table;
}

const KeyTable& date_time_entry_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 200},
        {QStringLiteral("h"), 50},
        {QStringLiteral("label"), QStringLiteral("Date / Time")},
        {QStringLiteral("font_bold"), true},
        {QStringLiteral("text_color"), QStringLiteral("#1a56b0")},
        {QStringLiteral("mode"), datetime_value::MODES[0].toString()},
        {QStringLiteral("date_format"), datetime_value::DEFAULT_DATE_FORMAT.toString()},
        {QStringLiteral("time_format"), datetime_value::DEFAULT_TIME_FORMAT.toString()},
        {QStringLiteral("write_enabled"), true},
        {QStringLiteral("min_text"), QString()},
        {QStringLiteral("max_text"), QString()},
        {QStringLiteral("background_enabled"), true},
        {QStringLiteral("bg_color"), QStringLiteral("#f8faff")},
    };
    return table;
}

}  // namespace hmi
