/*
 * Picks the sequences that can be offered and words the choices and final reports, without
 * changing any record. Step, tag and column counts taken from a record go through `list_size`, so
 * a record with a missing or malformed list reads as having zero entries.
 */
#include "features/autogen/core/settings_commands.h"

#include "logic/codegen/record_fields.h"

namespace hmi::autogen {

namespace {

// A missing key and a value of another type both count as 0, which also keeps `as_list` from being
// called on something that isn't a list.
qsizetype list_size(const Dict& record, QStringView key)
{
    const Value v = record.get(key);
    return v.is_list() ? v.as_list().size() : 0;
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

}  // namespace

List sequences_with_steps(const List& sequences)
{
    List out;
    // Entries that aren't dicts are dropped too, so positions in the result can differ from those
    // in `sequences`.
    for (const Value& s : sequences)
        if (s.is_dict() && list_size(s.as_dict(), u"steps") > 0)
            out.append(s);
    return out;
}

QString sequence_choice_text(const Dict& sequence)
{
    return logic::codegen::text_field(sequence, u"name") + QStringLiteral(" (") +
           QString::number(list_size(sequence, u"steps")) + QStringLiteral(" steps)");
}

QString settings_screen_report(const QString& screen_name, qsizetype chosen, qsizetype total, qsizetype added,
                               const std::optional<Dict>& recipe)
{
    QString text = QStringLiteral("Created screen ") + quoted(screen_name) + QStringLiteral(" with ") +
                   QString::number(chosen) + QStringLiteral(" of ") + QString::number(total) +
                   QStringLiteral(" step(s) as Grid View widgets, created ") + QString::number(added) +
                   QStringLiteral(" new tag(s).");
    // The sentence depends on the optional being set, not on its content: a recipe without tags is
    // still reported, with 0 column(s).
    if (recipe)
        text += QStringLiteral(" Generated/updated Recipe ") + quoted(logic::codegen::text_field(*recipe, u"name")) +
                QStringLiteral(" with ") + QString::number(list_size(*recipe, u"tags")) + QStringLiteral(" column(s).");
    return text;
}

// The two numbers are independent: an entry holding 8 tags of which 3 had to be created reads "now
// has 8 tag(s), created 3 new tag(s)."
QString data_log_report(const Dict& entry, qsizetype created)
{
    return QStringLiteral("Data Log ") + quoted(logic::codegen::text_field(entry, u"name")) +
           QStringLiteral(" now has ") + QString::number(list_size(entry, u"tags")) + QStringLiteral(" tag(s), created ") +
           QString::number(created) + QStringLiteral(" new tag(s).");
}

}  // namespace hmi::autogen
