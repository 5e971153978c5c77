/*
 * Turns a SCALE assignment into stores to an instance's members, an SCL call and a read of the
 * instance's Out. The body-level function passes its statements one by one to the single-statement
 * function, which hands back either seven lines with a new instance, or the statement itself with
 * a warning. Both work on the caller's `taken` and `warnings`, so a name given to one statement is
 * out of reach for the next.
 */
#include "logic/export/studio5000/scale_rewrite.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include "core/pycompat.h"

#include <QRegularExpression>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using namespace detail;

ScaleStatement rockwellize_one_scale_statement(const QString& stmt, const QString& routine_name,
                                               QSet<QString>& taken, QStringList& warnings,
                                               QHash<QString, int>* next_suffix)
{
    // The argument class admits no parenthesis, so a nested call such as "X :=
    // SCALE(ABS(v),0,10,0,100);" doesn't match and is left with the warning.
    static const QRegularExpression assign = py_regex(
        u"^(?P<dest>[A-Za-z_][A-Za-z0-9_.\\[\\]]*)\\s*:=\\s*SCALE\\s*\\((?P<args>[^;()]*)\\)\\s*;$"_s);
    // A literal or comment in an argument stands aside while the statement
    // is taken apart, so that no ",", ";" or parenthesis in it counts.
    const SetAsideTexts texts = set_texts_aside(stmt);
    const QRegularExpressionMatch m = assign.match(texts.body);
    if (!m.hasMatch()) {
        warnings.append(routine_prefix(routine_name) + u'\'' + stmt
                        + u"' wasn't in a simple 'X := SCALE(...);' form and couldn't be auto-converted -- "
                          u"Rockwell's real SCL instruction operates on a structured tag instance, not a "
                          u"plain expression, so this will not compile in Studio 5000 as exported; convert "
                          u"it by hand."_s);
        return {{stmt}, std::nullopt};
    }
    QStringList args = split_args(m.capturedView(u"args"));
    for (QString& arg : args)
        arg = texts.restore(arg);
    if (args.size() != 5) {
        warnings.append(routine_prefix(routine_name) + u'\'' + stmt + u"' has "_s
                        + QString::number(args.size())
                        + u" argument(s), expected 5 (val, inMin, inMax, outMin, outMax) -- not converted; "
                          u"this will not compile in Studio 5000 as exported, convert it by hand."_s);
        return {{stmt}, std::nullopt};
    }
    const QString dest = m.captured(u"dest");
    // A member or element destination ("Tank.Level", "Out[2]") still gives a
    // legal tag name.
    QString base = dest;
    // "Tank.Level" becomes "Tank_Level" and asks for "Tank_Level_SCL"; a plain "Tank_Level" asks
    // for the same name, and `taken` keeps the two apart.
    base.replace(u'.', u'_').replace(u'[', u'_').replace(u']', u'_');
    const QString wanted = base + u"_SCL"_s;
    // The lookup creates a zero counter on first use. The pointer is used for this call only,
    // since a later insertion may move the hash's entries.
    const QString inst = make_studio_safe_name(wanted, taken, next_suffix ? &(*next_suffix)[wanted] : nullptr);
    // Each name added here must also be returned as the instance: build_st_routine takes the
    // reported names out of a lent set again.
    taken.insert(inst);
    // The five inputs are stored before SCL runs, and Out is read after it, so the destination
    // gets this execution's result.
    return {{inst + u".In := "_s + args[0] + u';', inst + u".InRawMin := "_s + args[1] + u';',
             inst + u".InRawMax := "_s + args[2] + u';', inst + u".InEUMin := "_s + args[3] + u';',
             inst + u".InEUMax := "_s + args[4] + u';', u"SCL("_s + inst + u");"_s,
             dest + u" := "_s + inst + u".Out;"_s},
            std::pair{inst, u"SCALE"_s}};
}

ScaleResult rockwellize_scale(const QString& body, const QString& routine_name, QSet<QString>& taken,
                              QStringList& warnings)
{
    static const QRegularExpression scale_call = py_regex(u"\\bSCALE\\s*\\("_s);
    ScaleResult result;
    QHash<QString, int> next_suffix;
    result.body = rewrite_statement_lines(body, scale_call, [&](const QString& stmt) {
        ScaleStatement s = rockwellize_one_scale_statement(stmt, routine_name, taken, warnings, &next_suffix);
        if (s.instance)
            result.instances.push_back(*s.instance);
        // A member isn't moved from implicitly on return, so without the move the list would be
        // copied.
        return std::move(s.lines);
    });
    return result;
}

}  // namespace hmi::logic::studio5000
