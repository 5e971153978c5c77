/*
 * Parses the expressions of a brief and reports each outcome as one row. check_brief() walks the
 * sections in a fixed order and hands each text, with a label of where it stands, to a Check
 * object. That object holds the tag context, built once from the brief and the extra tags, and
 * collects the rows. Conditions and actions go through their parsers, the actuators' output and
 * feedback cells through the I/O tag lookup.
 */
#include "brief_import/expression_check.h"

#include "brief_import/action_parser.h"
#include "brief_import/brief_context.h"
#include "brief_import/brief_values.h"
#include "brief_import/condition_parser.h"
#include "core/pycompat.h"

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString SEP = u" \u203A "_s;

List texts(const QStringList& list)
{
    List out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

// A place's text, or empty when it is not given or only white space. Only
// texts are checked; a value of another type is read as its text form.
QString place_text(const Value& rec, QStringView key)
{
    // A record that is not a map reads as one without the key, and a value that is not truthy
    // counts as not given.
    const Value v = rec.is_dict() ? rec.as_dict().get(key) : Value();
    if (!v.truthy())
        return {};
    return v.is_string() ? v.as_string() : v.to_text();
}

// The name a row of a list is shown by: its value as the brief holds it, or
// the fallback when it is absent or empty.
QString shown(const Value& rec, QStringView key, const QString& fallback)
{
    const Value v = rec.is_dict() ? rec.as_dict().get(key) : Value();
    // Only null and empty text fall back, so a name of 0 or false is still shown as its text form.
    if (v.is_null() || (v.is_string() && v.as_string().isEmpty()))
        return fallback;
    return v.is_string() ? v.as_string() : v.to_text();
}

class Check {
public:
    Check(const Dict& brief, const Dict& extra) : ctx_(build_context(brief, extra)) {}

    void expression(const QString& where, const QString& text, bool actions)
    {
        // Blank text gives no row, and neither does text for which the parser returns no result.
        // The row keeps the text as given, outer blanks included.
        if (py_strip(text).isEmpty())
            return;
        const std::optional<Result> r = actions ? parse_actions(text, ctx_) : parse_condition(text, ctx_);
        if (!r)
            return;
        rows_.append(row(where, r->kind, text, r->status(), r->resolved, texts(r->unknown), texts(r->problems)));
    }

    // Checks a cell that has to name a single I/O tag; want is 'O' for the output cells and 'I'
    // for the feedback cells.
    void reference(const QString& where, const QString& text, QChar want)
    {
        const QString trimmed = py_strip(text);
        if (trimmed.isEmpty())
            return;
        const TagContext::IoRef ref = ctx_.io_tag(text, want);
        // A found tag makes the row structured. Without one the wording of the problem decides: a
        // text containing "not in the I/O list" counts as plain_text, the rest as invalid, so this
        // phrase must stay the same as the one io_tag() reports.
        const QString status = !ref.tag.isEmpty() ? u"structured"_s
                               : ref.problem && ref.problem->contains(u"not in the I/O list"_s) ? u"plain_text"_s
                                                                                                : u"invalid"_s;
        rows_.append(row(where, u"tag_reference"_s, text, status, ref.tag,
                         status == u"plain_text"_s ? List{trimmed} : List(),
                         ref.problem ? List{*ref.problem} : List()));
    }

    // Read directly by check_brief() after its last call.
    List rows_;

private:
    static Dict row(const QString& where, const QString& kind, const QString& text, const QString& status,
                    const QString& resolved, const List& not_recognised, const List& problems)
    {
        return Dict{{u"where"_s, where},       {u"kind"_s, kind},
                    {u"text"_s, text},         {u"status"_s, status},
                    {u"resolved"_s, resolved}, {u"not_recognised"_s, not_recognised},
                    {u"problems"_s, problems}};
    }

    TagContext ctx_;
};

}  // namespace

List check_brief(const Dict& brief, const Dict& extra_tags)
{
    Check check(brief, extra_tags);
    check.expression(u"Modes & control"_s + SEP + u"Conditions to start an AUTO cycle"_s,
                     place_text(section(brief, u"control"), u"start_conditions"), false);

    const List actuators = rows(section(brief, u"actuators"), u"items");
    for (qsizetype n = 0; n < actuators.size(); ++n) {
        const Value& a = actuators[n];
        // Labels count rows from 1: a second actuator without a name gives "Actuators › row 2 ›
        // Output A".
        const QString pre = u"Actuators"_s + SEP + shown(a, u"name", u"row "_s + QString::number(n + 1)) + SEP;
        check.reference(pre + u"Output A"_s, place_text(a, u"out_a"), u'O');
        check.reference(pre + u"Output B"_s, place_text(a, u"out_b"), u'O');
        check.reference(pre + u"Feedback A"_s, place_text(a, u"fb_a"), u'I');
        check.reference(pre + u"Feedback B"_s, place_text(a, u"fb_b"), u'I');
        check.expression(pre + u"Manual interlock"_s, place_text(a, u"manual_interlock"), false);
    }

    const List sequences = rows(section(brief, u"sequences"), u"items");
    for (qsizetype n = 0; n < sequences.size(); ++n) {
        const Value& s = sequences[n];
        // A nameless sequence is labelled by its bare number, a nameless step below by "?".
        const QString pre = u"Sequences"_s + SEP + shown(s, u"name", QString::number(n + 1)) + SEP;
        check.expression(pre + u"Start condition"_s, place_text(s, u"start_condition"), false);
        for (const Value& step : rows(s, u"steps")) {
            const QString at = pre + shown(step, u"name", u"?"_s) + SEP;
            check.expression(at + u"Actions"_s, place_text(step, u"actions"), true);
            check.expression(at + u"Next step when"_s, place_text(step, u"transition"), false);
        }
    }

    const List alarms = rows(section(brief, u"alarms"), u"items");
    for (qsizetype n = 0; n < alarms.size(); ++n) {
        const Value& a = alarms[n];
        check.expression(u"Alarms"_s + SEP + shown(a, u"message", u"row "_s + QString::number(n + 1)) + SEP
                             + u"Condition"_s,
                         place_text(a, u"trigger"), false);
    }
    return check.rows_;
}

}  // namespace hmi::brief
