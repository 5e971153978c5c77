// Alarm banner records: the banner's constants, its rows (AlarmBannerRow),
// the occurrences it logs (AlarmOccurrence) and the summary that the
// project-wide evaluation reads from a banner's widget record.
//
// The banner widget, the background evaluation and the alarm rows editor all
// read these, so that their verdicts and texts agree. A log is a List of
// occurrence Dicts, oldest first; the Dicts are shared handles, so a row's
// open entry, the log and every view of it see the very same record, and a
// log is only ever edited in place (append, trim from the front, remove,
// set a field), never replaced. The evaluation keeps a log's newest
// occurrences compact until the log is read (project/alarm_log.h).
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace hmi {

inline constexpr std::array<QStringView, 3> ALARM_PRIORITIES{u"Low", u"Med", u"High"};
inline constexpr std::array<QStringView, 2> ALARM_DISPLAY_MODES{u"Popup", u"Fixed"};
inline constexpr std::array<QStringView, 6> ALARM_LOG_COLS{u"Date/Time", u"Message", u"Priority",
                                                          u"Group",     u"Status",  u"ACK"};
inline constexpr std::array<int, 6> ALARM_LOG_COL_DEFAULT_WIDTHS{130, 220, 100, 100, 100, 100};
inline constexpr int ALARM_MAX_LOG_ENTRIES = 200;
// The bounds of a cap set through the banner (a loaded cap is kept as stored).
inline constexpr int ALARM_MIN_CAP = 10;
inline constexpr int ALARM_MAX_CAP = 5000;
// "%Y-%m-%d %H:%M:%S" in Qt's notation.
inline constexpr QStringView ALARM_TIME_FORMAT = u"yyyy-MM-dd HH:mm:ss";

// Background and text colour of a still-active occurrence's row; a priority
// without an entry takes the "Med" colours.
QString alarm_priority_color(QStringView priority);
QString alarm_priority_text_color(QStringView priority);

// The normalised priority: trimmed; one of ALARM_PRIORITIES as it stands,
// "Medium" as "Med", "Critical" as "High", anything else "Med".
QString migrate_priority(QStringView priority);
// The same for a stored value: absent, empty and non-text as "Med".
QString migrate_priority(const Value& priority);

// The rows a new banner starts with: one row, condition "1", "Alarm 1", "Med".
List default_alarm_rows();

// Whether the evaluation can use a row: a record whose priority, when
// present, is a text. Other rows are kept for saving and skipped.
bool alarm_row_usable(const Value& row);
// Whether a row with this tag value is active: a non-empty tag whose value
// matches the row's condition (value_matches; an empty condition never does).
bool alarm_row_matches(const Value& row, const Value* tag_value);

// A row's identity in the background evaluation: (tag, condition), so that
// editing a row's message, priority or group keeps its alarm state.
std::pair<QString, QString> _alarm_key(const Value& alarm);

// A new occurrence of `row`: message, occurred_at, active true, migrated
// priority, group, ack false, in that order.
Dict make_alarm_occurrence(const Value& row, const QString& occurred_at);
// What an occurrence takes from its row, read once: an evaluation that logs
// many occurrences of rows it knows unchanged reads each row only when it
// changes, and makes each occurrence from these.
struct AlarmOccurrenceFields {
    Value message;
    Value priority;  // migrated
    Value group;
};
AlarmOccurrenceFields alarm_occurrence_fields(const Value& row);
// `active` false: the occurrence as a clear leaves it.
Dict make_alarm_occurrence(const AlarmOccurrenceFields& fields, const QString& occurred_at, bool active = true);

// An occurrence's fields as the tables and the report show them; an entry
// that is no record reads as blank (and stays in the log as it was).
struct AlarmOccurrenceView {
    QString occurred_at;
    QString message;
    QString priority;  // migrated
    QString group;
    bool active = false;
    bool ack = false;
    QString status() const { return active ? QStringLiteral("ACTIVE") : QStringLiteral("Cleared"); }
    QString ack_text() const { return ack ? QStringLiteral("Yes") : QStringLiteral("No"); }
};
AlarmOccurrenceView view_alarm_occurrence(const Value& entry);
// Its priority alone, as the view gives it.
QString alarm_occurrence_priority(const Value& entry);

// A stored log cap as the evaluation uses it: a whole number as it is, a
// fraction rounded down, a negative cap as 0, a cap that is no number as the
// default 200.
qsizetype alarm_log_cap(const Value& stored);
// Removes the oldest entries until at most `cap` remain (in place).
void trim_alarm_log(List& log, qsizetype cap);

// The widget type of an alarm banner's record.
inline constexpr QStringView ALARM_BANNER_TYPE = u"AlarmBannerWidget";

// What the background evaluation reads of one banner record.
struct AlarmBannerSummary {
    QString widget_id;
    Dict record;     // the live widget record (rows are read from it)
    List alarms;     // the record's `alarms` (an empty list when it is no list)
    qsizetype max_log_entries = ALARM_MAX_LOG_ENTRIES;
    QString active_message_out_tag;
};
// The summary of a banner record, or nothing for a record that is no banner
// or has no widget id.
std::optional<AlarmBannerSummary> alarm_banner_summary(const Value& widget_record);
std::optional<AlarmBannerSummary> alarm_banner_summary(const Dict& widget_record);

// The distinct non-empty row tags of a banner, in row order.
QStringList alarm_row_tags(const List& alarms);

}  // namespace hmi

namespace hmi {
// What a new banner writes beyond the common widget keys: its size and label,
// then its own keys in their saved order.
const KeyTable& alarm_banner_keys();
}  // namespace hmi
