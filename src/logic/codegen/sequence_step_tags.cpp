/*
 * Builds and takes apart the names of a step's tags, with tag_name as the one place that joins
 * segment, suffix and step name. Creation, listing and renaming all walk STEP_TAG_GROUPS, so their
 * results share its order. The name builders use the segment as given; a caller holding a plain
 * sequence name first gets the segment from step_tag_segment or step_tag_segment_of.
 */
#include "logic/codegen/sequence_step_tags.h"

#include "core/pycompat.h"
#include "logic/codegen/st_names.h"

namespace hmi::logic::codegen {

namespace {

QString tag_name(const QString& prefix, QLatin1StringView suffix, const QString& step_name)
{
    return prefix + suffix + u'.' + step_name;
}

}  // namespace

QString step_tag_segment(const QString& seq_name)
{
    return sanitize_name(py_strip(seq_name));
}

QString step_tag_segment_of(const QString& seq_name, const QString& step_name, const QString& stored_time_tag)
{
    const QString ending = TIME_SUFFIX + u'.' + step_name;
    // "Fill_Tank_Settings_Time.Open" for step "Open" gives "Fill_Tank". A tag consisting of the
    // ending alone would leave an empty segment, hence the size test.
    if (stored_time_tag.endsWith(ending) && stored_time_tag.size() > ending.size())
        return stored_time_tag.first(stored_time_tag.size() - ending.size());
    return step_tag_segment(seq_name);
}

List step_tag_entries(const QString& seq_name, const QString& step_name)
{
    List out;
    for (const StepTagGroup& g : STEP_TAG_GROUPS)
        out.append(Value(Dict{{QStringLiteral("name"), Value(tag_name(seq_name, g.suffix, step_name))},
                              {QStringLiteral("data_type"), Value(QString(g.data_type))}}));
    return out;
}

QStringList step_tag_names(const QString& seq_name, const QString& step_name)
{
    QStringList out;
    for (const StepTagGroup& g : STEP_TAG_GROUPS)
        out << tag_name(seq_name, g.suffix, step_name);
    return out;
}

QString step_time_tag(const QString& seq_name, const QString& step_name)
{
    return tag_name(seq_name, TIME_SUFFIX, step_name);
}

QString step_timeout_tag(const QString& seq_name, const QString& step_name)
{
    return tag_name(seq_name, TIMEOUT_SUFFIX, step_name);
}

QString step_min_tag(const QString& seq_name, const QString& step_name)
{
    // The minimum and maximum are picked by position, so the first two groups must keep their
    // places in the table.
    return tag_name(seq_name, STEP_TAG_GROUPS[0].suffix, step_name);
}

QString step_max_tag(const QString& seq_name, const QString& step_name)
{
    return tag_name(seq_name, STEP_TAG_GROUPS[1].suffix, step_name);
}

Dict rename_step_tag_names(const QString& old_time_tag, const QString& old_step_name,
                           const QString& new_step_name)
{
    Dict out;
    if (old_step_name.isEmpty())
        return out;
    const QString ending = TIME_SUFFIX + u'.' + old_step_name;
    // The dot and step name in the ending keep a "_Settings_Time_Max.Open" tag from matching.
    if (!old_time_tag.endsWith(ending))
        return out;
    // Whatever precedes the ending is kept unchanged, so "Dev:Fill_Settings_Time.Open" renamed to
    // "Shut" becomes "Dev:Fill_Settings_Time.Shut", and the other five follow with the same
    // prefix.
    const QString prefix = old_time_tag.first(old_time_tag.size() - ending.size());
    for (const StepTagGroup& g : STEP_TAG_GROUPS)
        out.set(tag_name(prefix, g.suffix, old_step_name), Value(tag_name(prefix, g.suffix, new_step_name)));
    return out;
}

}  // namespace hmi::logic::codegen
