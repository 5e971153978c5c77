/*
 * Turns the stored values of an alarm banner into what the evaluation and the views use. Reading
 * is tolerant: a priority passes through migrate_priority and a cap through alarm_log_cap, so odd
 * stored values end in a usable default. An occurrence is made in two steps, first the fields
 * taken from the row, then a Dict laid out on one shared key order. alarm_banner_summary picks the
 * banners out of all widget records and gathers what is needed to run them. The key table at the
 * end gives a new banner its defaults.
 */
#include "project/alarm_records.h"

#include "core/dict_changes.h"
#include "core/dict_shape.h"
#include "core/record.h"
#include "project/display_value_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hmi {

namespace {

// Position in ALARM_PRIORITIES by exact, case-sensitive comparison: "Low" 0, "Med" 1, "High" 2,
// and -1 for anything else, such as "high". The colour tables below are indexed with it, so their
// order must follow ALARM_PRIORITIES.
int priority_index(QStringView p)
{
    for (std::size_t i = 0; i < ALARM_PRIORITIES.size(); ++i)
        if (ALARM_PRIORITIES[i] == p)
            return int(i);
    return -1;
}

}  // namespace

QString alarm_priority_color(QStringView priority)
{
    static constexpr std::array<QStringView, 3> colors{u"#f5d90a", u"#f5921b", u"#e53935"};
    // Index 1 is the "Med" entry, which an unknown priority (-1) takes. The priority is not
    // migrated here, so "Critical" gets the "Med" colour unless the caller migrates it first.
    const int i = priority_index(priority);
    return (i < 0 ? colors[1] : colors[std::size_t(i)]).toString();
}

QString alarm_priority_text_color(QStringView priority)
{
    static constexpr std::array<QStringView, 3> colors{u"#1e2d4a", u"#1e2d4a", u"#ffffff"};
    const int i = priority_index(priority);
    return (i < 0 ? colors[1] : colors[std::size_t(i)]).toString();
}

QString migrate_priority(QStringView priority)
{
    const QStringView p = priority.trimmed();
    // The trimmed text is tested and returned, so " High " gives "High". Case is not folded:
    // "high" falls through to the last line and gives "Med".
    if (priority_index(p) >= 0)
        return p.toString();
    if (p == u"Medium")
        return QStringLiteral("Med");
    if (p == u"Critical")
        return QStringLiteral("High");
    return QStringLiteral("Med");
}

QString migrate_priority(const Value& priority)
{
    return priority.is_string() ? migrate_priority(QStringView(priority.as_string())) : QStringLiteral("Med");
}

// The row's tag is empty, so alarm_row_matches refuses it until a tag is entered. The condition is
// the text "1", not a number.
List default_alarm_rows()
{
    Dict row;
    row.set(QStringLiteral("tag"), Value(QString()));
    row.set(QStringLiteral("condition"), Value(QStringLiteral("1")));
    row.set(QStringLiteral("message"), Value(QStringLiteral("Alarm 1")));
    row.set(QStringLiteral("priority"), Value(QStringLiteral("Med")));
    row.set(QStringLiteral("group"), Value(QString()));
    return List{Value(row)};
}

bool alarm_row_usable(const Value& row)
{
    if (!row.is_dict())
        return false;
    const Dict d = row.as_dict();
    const Value* p = d.find(u"priority");
    // A missing priority is accepted, since the readers fill in "Med". A priority that is present
    // but null or a number makes the row unusable.
    return !p || p->is_string();
}

bool alarm_row_matches(const Value& row, const Value* tag_value)
{
    if (str(row, u"tag").isEmpty())
        return false;
    // A missing condition is read as empty text, and a null `tag_value` pointer as a null Value,
    // so value_matches gets two values in every case.
    const Value condition = row.as_dict().get(u"condition", Value(QString()));
    return value_matches(tag_value ? *tag_value : Value(), condition);
}

std::pair<QString, QString> _alarm_key(const Value& alarm)
{
    return {str(alarm, u"tag"), str(alarm, u"condition")};
}

Dict make_alarm_occurrence(const Value& row, const QString& occurred_at)
{
    return make_alarm_occurrence(alarm_occurrence_fields(row), occurred_at);
}

AlarmOccurrenceFields alarm_occurrence_fields(const Value& row)
{
    AlarmOccurrenceFields f;
    f.message = Value(str(row, u"message"));
    // A record without a priority gives "Med" at once; a row that is no record gives a null Value,
    // which migrate_priority also turns into "Med".
    const Value priority = row.is_dict() ? row.as_dict().get(u"priority", Value(QStringLiteral("Med"))) : Value();
    // A priority already in its normal form is shared, not copied.
    if (priority.is_string() && std::find(ALARM_PRIORITIES.begin(), ALARM_PRIORITIES.end(),
                                          QStringView(priority.as_string())) != ALARM_PRIORITIES.end())
        f.priority = priority;
    else
        f.priority = Value(migrate_priority(priority));
    f.group = Value(str(row, u"group"));
    return f;
}

Dict make_alarm_occurrence(const AlarmOccurrenceFields& fields, const QString& occurred_at, bool active)
{
    // Every occurrence has the same keys in the same order: they are laid
    // out once, and each record takes them without comparing any.
    static const Dict shape = [] {
        Dict d;
        for (const QString& key : {QStringLiteral("message"), QStringLiteral("occurred_at"),
                                   QStringLiteral("active"), QStringLiteral("priority"), QStringLiteral("group"),
                                   QStringLiteral("ack")})
            d.set(key, Value());
        return d;
    }();
    // The values are paired with the keys of `shape` by position alone, so this order must stay
    // that of the key list above. A new field has to be added at the same place in both.
    Value values[] = {fields.message, Value(occurred_at), Value(active), fields.priority, fields.group, Value(false)};
    return dict_with_values(shape, values);
}

QString alarm_occurrence_priority(const Value& entry)
{
    if (!entry.is_dict())
        return QStringLiteral("Med");
    return migrate_priority(entry.as_dict().get(u"priority", Value(QStringLiteral("Med"))));
}

AlarmOccurrenceView view_alarm_occurrence(const Value& entry)
{
    AlarmOccurrenceView v;
    // For an entry that is no record only the priority is filled in. The other texts stay empty
    // and both flags false, so it shows as "Cleared" and "No".
    if (!entry.is_dict()) {
        v.priority = QStringLiteral("Med");
        return v;
    }
    v.occurred_at = str(entry, u"occurred_at");
    v.message = str(entry, u"message");
    v.priority = alarm_occurrence_priority(entry);
    v.group = str(entry, u"group");
    v.active = flag(entry, u"active");
    v.ack = flag(entry, u"ack");
    return v;
}

// The order of the cases matters for the float: NaN compares false with everything, so it is taken
// out before the range tests. Examples: true gives 1, -5 gives 0, 12.9 gives 12, and a text gives
// ALARM_MAX_LOG_ENTRIES.
qsizetype alarm_log_cap(const Value& stored)
{
    if (stored.is_bool())
        return stored.as_bool() ? 1 : 0;
    if (stored.is_int())
        return qsizetype(std::max<std::int64_t>(0, stored.as_int()));
    if (stored.is_float()) {
        const double d = stored.as_float();
        if (std::isnan(d))
            return ALARM_MAX_LOG_ENTRIES;
        if (d <= 0)
            return 0;
        // Converting a double that does not fit the integer type is undefined, so large values,
        // infinity included, are limited before the cast.
        if (d >= double(std::numeric_limits<qsizetype>::max() / 2))
            return std::numeric_limits<qsizetype>::max() / 2;
        return qsizetype(std::floor(d));
    }
    return ALARM_MAX_LOG_ENTRIES;
}

void trim_alarm_log(List& log, qsizetype cap)
{
    // With 205 entries and a cap of 200, extra is 5 and the five oldest go. A negative cap counts
    // as 0 and empties the log; a log within its cap is not touched.
    const qsizetype extra = log.size() - std::max<qsizetype>(0, cap);
    if (extra > 0)
        erase_front(log, extra);
}

std::optional<AlarmBannerSummary> alarm_banner_summary(const Value& widget_record)
{
    if (!widget_record.is_dict())
        return std::nullopt;
    return alarm_banner_summary(widget_record.as_dict());
}

std::optional<AlarmBannerSummary> alarm_banner_summary(const Dict& widget_record)
{
    // The type is compared where it is stored, through the const handle (a
    // read is no change): this runs over every widget record of the
    // project, and almost none is a banner.
    const Value* type = widget_record.find(u"type");
    if (!type || !type->is_string() || type->as_string() != ALARM_BANNER_TYPE)
        return std::nullopt;
    // str and list_of take a Value, so the record is wrapped, but only after the type test has
    // turned away the records that are no banner.
    const Value record(widget_record);
    AlarmBannerSummary s;
    s.widget_id = str(record, u"widget_id");
    if (s.widget_id.isEmpty())
        return std::nullopt;
    s.record = widget_record;
    s.alarms = list_of(record, u"alarms");
    s.max_log_entries = alarm_log_cap(s.record.get(u"max_log_entries", Value(ALARM_MAX_LOG_ENTRIES)));
    s.active_message_out_tag = str(record, u"active_message_out_tag");
    return s;
}

QStringList alarm_row_tags(const List& alarms)
{
    QStringList tags;
    for (const Value& row : alarms) {
        const QString tag = str(row, u"tag");
        // Tags are compared as stored, without trimming. Rows with the tags A, B, empty, A give A,
        // B.
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
    }
    return tags;
}

}  // namespace hmi

namespace hmi {

const KeyTable& alarm_banner_keys()
{
    // Built on the first call and kept, so every caller gets a reference to the same table.
    static const KeyTable table = [] {
        List widths;
        for (int w : ALARM_LOG_COL_DEFAULT_WIDTHS)
            widths.append(Value(w));
        return KeyTable{
            {QStringLiteral("w"), 320},
            {QStringLiteral("h"), 40},
            {QStringLiteral("label"), QStringLiteral("Alarms")},
            {QStringLiteral("alarms"), Value(default_alarm_rows())},
            {QStringLiteral("color_active"), QStringLiteral("#c53030")},
            {QStringLiteral("color_idle"), QStringLiteral("#334155")},
            {QStringLiteral("display_mode"), QStringLiteral("Popup")},
            {QStringLiteral("max_log_entries"), ALARM_MAX_LOG_ENTRIES},
            {QStringLiteral("column_widths"), Value(widths)},
            {QStringLiteral("config_column_widths"), Value(List())},
            {QStringLiteral("active_message_out_tag"), QString()},
        };
    }();
    return table;
}

}  // namespace hmi
