/*
 * Collects which step flags request each SEQ_OUT member, writes those requests as Structured Text,
 * and ties a generated sequence routine to the sequence's tags. The result of seq_output_requests
 * is the input of seq_outputs_body. sequence_routine stands apart: it runs the generator, then
 * reads the declarations out of the generated text and adds bindings for the variables it
 * recognises. Both paths spell step flags as `<sequence>_STEP.<step>`, the name build_sequence
 * gives the tags.
 */
#include "brief_import/sequence_outputs.h"

#include "core/pycompat.h"
#include "logic/codegen/sequence_codegen.h"

#include <QRegularExpression>

#include <stdexcept>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

// A record that is no dict fails like one without the key. A name that is not text is converted.
QString name_of(const Value& rec)
{
    const Value* v = rec.is_dict() ? rec.as_dict().find(u"name") : nullptr;
    if (!v)
        throw std::out_of_range("name");
    return v->is_string() ? v->as_string() : v->to_text();
}

// A missing key, a null and a value of another type all read as an empty list, so the loops below
// pass over them.
List list_or_empty(const Value& rec, QStringView key)
{
    const Value v = rec.is_dict() ? rec.as_dict().get(key) : Value();
    return v.is_list() ? v.as_list() : List();
}

}  // namespace

Dict seq_output_requests(const List& sequences)
{
    Dict req;
    for (const Value& seq : sequences) {
        for (const Value& step : list_or_empty(seq, u"steps")) {
            const List members = list_or_empty(step, u"seq_outputs");
            // Leaving before name_of means a step that requests nothing may lack a name without a
            // throw.
            if (members.empty())
                continue;
            const QString flag = name_of(seq) + u"_STEP."_s + name_of(step);
            for (const Value& m : members) {
                const QString key = m.is_string() ? m.as_string() : m.to_text();
                List flags = req.get(key).is_list() ? req.get(key).as_list() : List();
                // The key is set at the first request, which fixes the member's place in the
                // output.
                if (!req.contains(key))
                    req.set(key, flags);
                flags.append(flag);
            }
        }
    }
    return req;
}

QString seq_outputs_body(const Dict& requests)
{
    QString out = u"// AUTO output requests from the sequences' step actions: ON while a step that\n"
                  u"// lists the output is active (Output_Program passes SEQ_OUT in AUTO).\n"_s;
    // Pump requested by Fill_STEP.Open and Drain_STEP.Run gives "SEQ_OUT.Pump := Fill_STEP.Open OR
    // Drain_STEP.Run;".
    for (const auto& [member_name, flags] : requests) {
        QStringList names;
        for (const Value& f : flags.as_list())
            names.append(f.as_string());
        out += u"SEQ_OUT."_s + member_name + u" := "_s + names.join(u" OR "_s) + u";\n"_s;
    }
    return out;
}

logic::codegen::GeneratedRoutine sequence_routine(const Dict& seq, const logic::codegen::KnownTags& known)
{
    return sequence_routine(seq, known, logic::codegen::array_groups_from_tags(known));
}

logic::codegen::GeneratedRoutine sequence_routine(const Dict& seq, const logic::codegen::KnownTags& known,
                                                  const logic::codegen::ArrayGroups& groups)
{
    logic::codegen::GeneratedRoutine r = logic::codegen::generate_sequence_st(seq, known, groups);
    const QString n = name_of(seq);
    // Matches an indented declaration with a one-word type, such as "  Fill_Alarm_ID : DINT;", and
    // captures the name. A declaration with an initial value does not match.
    static const QRegularExpression decl = py_regex(u"\\A\\s+(\\w+)\\s*:\\s*\\w+;"_s);
    const QString step_prefix = u"STEP_"_s + n + u'_';
    // The lines of str.splitlines(), read in place: only the few that may
    // declare a variable are looked at further.
    const QStringView source(r.source);
    const qsizetype size = source.size();
    for (qsizetype start = 0, i = 0; start < size; start = i) {
        // Every line break is at most U+001E, U+0085 or from U+2028 on: the
        // other characters skip the full test.
        for (; i < size; ++i) {
            const char16_t c = source[i].unicode();
            if ((c <= 0x1E || c == 0x85 || c >= 0x2028) && is_py_line_break(c))
                break;
        }
        const QStringView line = source.sliced(start, i - start);
        // Steps over the line break, so that `i` is the start of the next line; a carriage return
        // and line feed count as one break.
        if (i < size)
            i += (source[i] == u'\r' && i + 1 < size && source[i + 1] == u'\n') ? 2 : 1;
        // No blank, word or colon comes before a declaration's colon, so it
        // is the line's first; most lines are statements, whose first colon
        // starts ":=".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || colon + 1 >= line.size() || line.at(colon + 1) == u'=')
            continue;
        const QRegularExpressionMatch m = decl.match(line);
        if (!m.hasMatch())
            continue;
        const QString v = m.captured(1);
        // Names are compared in full or by prefix. For sequence Fill, Fill_Auto_Seq_Step goes to
        // Fill.Step, and STEP_Fill_Open to Fill_STEP.Open. Other variables keep whatever the
        // generator bound.
        if (v == n + u"_Auto_Seq_Step"_s)
            r.var_bindings.set(v, n + u".Step"_s);
        else if (v == n + u"_Auto_Seq_Desc"_s)
            r.var_bindings.set(v, n + u".Desc"_s);
        else if (v == n + u"_Alarm_ID"_s)
            r.var_bindings.set(v, n + u".Alarm_ID"_s);
        else if (v.startsWith(step_prefix))
            r.var_bindings.set(v, n + u"_STEP."_s + v.mid(step_prefix.size()));
    }
    return r;
}

}  // namespace hmi::brief
