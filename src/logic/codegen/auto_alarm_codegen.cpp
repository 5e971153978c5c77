/*
 * Turns an alarm configuration into one IF/ELSIF chain that writes an alarm ID, and derives banner
 * rows from alarms and from sequence steps. The generator checks the whole configuration before it
 * writes anything, then declares the tags auto_alarm_tags lists and renders one branch per alarm.
 * IDs converted during the checks are reused by position when the branches are written, so both
 * passes must walk the same alarm list. Where the generator throws on an unusable alarm, the
 * banner functions leave the row out.
 */
#include "logic/codegen/auto_alarm_codegen.h"

#include "core/pycompat.h"
#include "logic/codegen/raw_text.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/sequence_parts.h"
#include "logic/codegen/st_names.h"
#include "logic/codegen/tag_declarations.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <optional>

namespace hmi::logic::codegen {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw CodegenError(message.toStdString());
}

// Expects trimmed text. auto_alarm_tags filters with this test and the generator refuses a target
// by it, so a target that gets past the check is also in the list the local names are built from.
bool dropped(const QString& tag)
{
    return tag.isEmpty() || is_literal(tag) || is_reserved_reference(tag);
}

bool is_raw(const Dict& row)
{
    return text_field(row, u"type") == u"Raw ST";
}

// An alarm ID as a whole number: an integer as it is, a float truncated
// toward zero, a text of an optionally signed decimal integer (blanks and
// leading zeros allowed). nullopt for anything else.
std::optional<std::int64_t> whole_id(const Value& id)
{
    if (id.is_int())
        return id.as_int();
    if (id.is_float()) {
        const double x = std::trunc(id.as_float());
        // The bound lies a little under 2^63 (about 9.223e18), so the cast below cannot overflow;
        // NaN and the infinities fail the finite test. 12.9 gives 12 and -0.5 gives 0.
        if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
            return std::nullopt;
        return std::int64_t(x);
    }
    if (id.is_string())
        return parse_plain_int(id.as_string());
    return std::nullopt;
}

// Whether a token a Raw ST condition offers stands in the text on its own
// though the collection drops it: a reserved word other than an operator,
// or a name whose first part is one ("CV.Out", "Q"). It would be written
// undeclared.
bool undeclarable(const QString& token)
{
    static const QSet<QString> operators{QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("XOR"),
                                         QStringLiteral("NOT"), QStringLiteral("MOD")};
    return !is_literal(token) && is_reserved_reference(token) && !operators.contains(token.toUpper());
}

// Any text other than OR counts as AND, a blank one included; letter case and surrounding blanks
// do not matter.
QString join_word(const Dict& row)
{
    return text_field(row, u"join").trimmed().compare(u"OR", Qt::CaseInsensitive) == 0 ? QStringLiteral("OR")
                                                                                       : QStringLiteral("AND");
}

}  // namespace

QStringList auto_alarm_tags(const Dict& config)
{
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QString& candidate) {
        const QString tag = candidate.trimmed();
        if (!dropped(tag) && !seen.contains(tag)) {
            seen.insert(tag);
            out << tag;
        }
    };
    // Added first, so the target leads the list even when a condition reads it too; the later
    // mention is then a duplicate and is skipped.
    add(text_field(config, u"target_tag"));
    for (const Dict& alarm : records_of(config.get(u"alarms")))
        for (const Dict& row : records_of(alarm.get(u"conditions"))) {
            if (is_raw(row)) {
                // The empty set says that the routine has no block names of its own for the
                // scanner to leave out.
                raw_tags(text_field(row, u"value"), {}, [&add](const QString& tag, QStringView) { add(tag); });
            } else {
                add(text_field(row, u"value"));
            }
        }
    return out;
}

// Two passes: the first only validates and collects the IDs, the second writes text. With target T
// and one alarm, ID 5 and message "High", whose rows are A (ON) and OR B (OFF), the branch reads
// "IF (A) OR (NOT B) THEN  // Alarm 5: High" followed by "T := 5;", provided each tag keeps its
// own name as its local name.
GeneratedRoutine generate_auto_alarm_st(const Dict& config, const KnownTags& known_tags)
{
    const std::vector<Dict> alarms = records_of(config.get(u"alarms"));
    if (alarms.empty())
        fail(QStringLiteral("Add at least one alarm before generating ST."));
    std::vector<std::int64_t> ids;
    QSet<std::int64_t> seen;
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        const Dict& alarm = alarms[i];
        const QString n = QString::number(i + 1);
        const Value id = alarm.get(u"id");
        // Tested ahead of the conversion, so that a missing or blank ID is reported as missing
        // rather than as no whole number.
        if (id.is_null() || text_field(alarm, u"id").trimmed().isEmpty())
            fail(QStringLiteral("Alarm #") + n + QStringLiteral(" needs an ID before generating ST."));
        const std::optional<std::int64_t> whole = whole_id(id);
        if (!whole)
            fail(QStringLiteral("Alarm #") + n + QStringLiteral("'s ID (") + single_line(id.repr()) +
                 QStringLiteral(") must be a whole number."));
        // Compared after conversion: 7, 7.9 and the text "007" all become 7 and clash. The target
        // tag carries nothing but the number, so two alarms sharing one could not be told apart by
        // a banner row.
        if (seen.contains(*whole))
            fail(QStringLiteral("Alarm ID ") + QString::number(*whole) +
                 QString::fromUtf16(u" is used by more than one alarm \u2014 IDs must be unique."));
        seen.insert(*whole);
        ids.push_back(*whole);
        if (text_field(alarm, u"message").trimmed().isEmpty())
            fail(QStringLiteral("Alarm #") + n + QStringLiteral(" needs a Message before generating ST."));
        const std::vector<Dict> rows = records_of(alarm.get(u"conditions"));
        if (rows.empty())
            fail(QStringLiteral("Alarm #") + n + QStringLiteral(" needs at least one condition row before generating ST."));
        // A row must name tags (or literals): anything else would stand
        // undeclared in the routine.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const QString row_name = QStringLiteral("Alarm #") + n + QStringLiteral(": condition row ") + QString::number(r + 1);
            if (is_raw(rows[r])) {
                // The routine has no array groups to resolve an indirect
                // reference with.
                raw_tags(text_field(rows[r], u"value"), {}, [&row_name](const QString& tag, QStringView indirect) {
                    // Throwing from the callback ends the scan, so the first fault in the text is
                    // the one reported.
                    if (!indirect.isEmpty())
                        fail(row_name + QStringLiteral(" reads '") + single_line(indirect) +
                             QStringLiteral("', an indirect reference, not a tag."));
                    if (undeclarable(tag))
                        fail(row_name + QStringLiteral(" uses '") + single_line(tag) +
                             QStringLiteral("', a reserved word, not a tag."));
                });
                continue;
            }
            const QString value = text_field(rows[r], u"value").trimmed();
            if (value.isEmpty())
                fail(row_name + QStringLiteral(" names no tag."));
            // A literal is accepted as a condition; it gets no declaration and is written into the
            // expression as it stands.
            if (!is_literal(value) && is_reserved_reference(value))
                fail(row_name + QStringLiteral(" names '") + single_line(value) + QStringLiteral("', a reserved word, not a tag."));
        }
    }
    const QString target = text_field(config, u"target_tag").trimmed();
    if (target.isEmpty())
        fail(QStringLiteral("Set a Target Tag before generating ST."));
    if (dropped(target))
        fail(QStringLiteral("The Target Tag '") + single_line(target) +
             QStringLiteral("' is a literal or a reserved word, not a tag."));

    // The declarations, the conditions and the assignment all take their names from this one map,
    // which keeps the declared and the used spelling of a tag the same.
    const LocalNameMap locals = build_local_name_map(auto_alarm_tags(config));
    GeneratedRoutine out;
    QString src = QStringLiteral("// Auto-generated by the Auto Alarms dialog.\n"
                                 "// Regenerating will overwrite this routine's source.\n");
    // The returned type is only a fallback for tags the project does not know: the target has to
    // hold an ID, while the other tags are read as truths.
    append_tag_declarations(src, out.var_bindings, locals, known_tags, [&target](const QString& tag) {
        return tag == target ? QStringView(AUTO_ALARM_DEFAULT_TARGET_TYPE) : QStringView(u"BOOL");
    });

    // Empty groups and types are enough here, since the checks above have refused every indirect
    // reference in a Raw ST row.
    const ArrayGroups no_groups;
    const KnownTags no_types;
    TempAllocator alloc{QStringLiteral("Alarm")};
    const QSet<QString> no_own;
    GenContext ctx{locals, no_groups, no_types, alloc, no_own};
    // Dereferenced without a test: this relies on the target check above and on auto_alarm_tags
    // listing the target under the same trimmed spelling.
    const QString& target_local = *locals.find(target);
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        QStringList parts;
        const std::vector<Dict> rows = records_of(alarms[i].get(u"conditions"));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The join of the first row is ignored. Rows are not grouped, so Structured Text's
            // precedence applies: A, OR B, AND C reads as A OR (B AND C).
            if (r > 0)
                parts << join_word(rows[r]);
            if (is_raw(rows[r])) {
                QString text = substitute_raw(text_field(rows[r], u"value"), ctx).text.trimmed();
                // A blank Raw ST row still has to leave an operand between the joins. As TRUE it
                // changes nothing after an AND; as an alarm's only row it makes the condition hold
                // on every scan.
                parts << parenthesized_raw(text.isEmpty() ? QStringLiteral("TRUE") : text);
            } else {
                const QString local = local_name(text_field(rows[r], u"value").trimmed(), locals);
                // Only the exact text "OFF" negates the tag; with any other value the row holds
                // while the tag is TRUE.
                parts << (text_field(rows[r], u"onoff") == u"OFF" ? QStringLiteral("(NOT ") + local + u')'
                                                                  : u'(' + local + u')');
            }
        }
        const QString id = QString::number(ids[i]);
        // ELSIF gives earlier alarms priority: when several conditions hold, the first in the list
        // sets the ID. The message stands in a line comment, so it is reduced to a single line; a
        // line break in it would otherwise spill text into the code.
        src += (i == 0 ? QStringLiteral("IF ") : QStringLiteral("ELSIF ")) + parts.join(u' ') +
               QStringLiteral(" THEN  // Alarm ") + id + QStringLiteral(": ") +
               single_line(text_field(alarms[i], u"message").trimmed()) + u'\n';
        src += QStringLiteral("    ") + target_local + QStringLiteral(" := ") + id + QStringLiteral(";\n");
    }
    // Without this branch the target would keep the last ID after its condition has cleared.
    src += QStringLiteral("ELSE\n    ") + target_local + QStringLiteral(" := 0;\nEND_IF;\n\n");
    out.source = std::move(src);
    return out;
}

List default_alarm_entries(const Dict& config)
{
    List out;
    const QString target = text_field(config, u"target_tag").trimmed();
    if (target.isEmpty())
        return out;
    for (const Dict& alarm : records_of(config.get(u"alarms"))) {
        const QString message = text_field(alarm, u"message").trimmed();
        // The same conversion as in the generator, so the banner compares with the number the
        // routine writes: an ID stored as "007" gives the condition "7".
        const std::optional<std::int64_t> id = whole_id(alarm.get(u"id"));
        if (message.isEmpty() || !id)
            continue;
        out.append(Value(Dict{{QStringLiteral("tag"), Value(target)},
                              {QStringLiteral("condition"), Value(QString::number(*id))},
                              {QStringLiteral("message"), Value(message)},
                              {QStringLiteral("priority"), Value(QStringLiteral("Med"))},
                              {QStringLiteral("group"), Value(QString())}}));
    }
    return out;
}

// Follows each sequence to its linked routine, looks up the tag bound to that sequence's alarm ID
// variable and adds a row for each numbered step that times out. The rows watch the bound project
// tag, not the routine's local variable.
List step_timeout_alarm_entries(const List& sequences, const List& logic_routines)
{
    QHash<QString, Dict> routines;  // by the routine_id's repr: ids compare as stored
    for (const Dict& r : records_of(Value(logic_routines)))
        routines.insert(r.get(u"routine_id").repr(), r);
    List out;
    for (const Dict& seq : records_of(Value(sequences))) {
        const Value linked = seq.get(u"linked_routine_id");
        // A sequence with no link, or with a link to a routine that is not in the list, adds no
        // rows.
        if (linked.is_null() || !routines.contains(linked.repr()))
            continue;
        const Value bindings = routines.value(linked.repr()).get(u"var_bindings");
        if (!bindings.is_dict())
            continue;
        const QString target = text_field(bindings.as_dict(), sequence_alarm_id_var(text_field(seq, u"name"))).trimmed();
        if (target.isEmpty())
            continue;
        for (const Dict& step : records_of(seq.get(u"steps"))) {
            const Value number = step.get(u"step_number");
            if (number.is_null())
                continue;
            // A step whose timeout is no number of seconds makes no row (its
            // routine is refused).
            try {
                if (!step_times_out(step))
                    continue;
            } catch (const CodegenError&) {
                continue;
            }
            QString label = text_field(step, u"name").trimmed();
            // An unnamed step with number 30 gets the message "Alarm Step_30" and the condition
            // "30".
            if (label.isEmpty())
                label = QStringLiteral("Step_") + number.to_text();
            out.append(Value(Dict{{QStringLiteral("tag"), Value(target)},
                                  {QStringLiteral("condition"), Value(number.to_text())},
                                  {QStringLiteral("message"), Value(QStringLiteral("Alarm ") + label)},
                                  {QStringLiteral("priority"), Value(QStringLiteral("Med"))},
                                  {QStringLiteral("group"), Value(text_field(seq, u"name"))}}));
        }
    }
    return out;
}

}  // namespace hmi::logic::codegen
