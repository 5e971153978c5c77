#include "logic/export/studio5000/string_rewrite.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using namespace detail;

namespace {

// The next "Str_Lit_<n>" after `counter` that `taken` does not hold,
// entered in it. Skipping taken numbers (rather than suffixing a taken
// name) keeps the numbering running on across passes and routines.
QString new_literal_tag(int& counter, QSet<QString>& taken)
{
    QString name;
    do
        name = u"Str_Lit_"_s + QString::number(++counter);
    while (taken.contains(name));
    taken.insert(name);
    return name;
}

// How often each of `names` is written in the body: as an ":=" target and
// as the destination operand of the string instructions the passes write.
// Comments and literals are not told apart, which can only add writers.
// The keys are the views held in `names`.
QHash<QStringView, int> written_names(const QString& body, const QSet<QStringView>& names)
{
    static const QRegularExpression instruction = py_regex(u"\\b(COP|CONCAT|DELETE|RTOS)\\s*\\(([^()]*)\\)"_s);
    QHash<QStringView, int> writes;
    // An ":=" target: the plain name just before it, blanks between, not
    // a member or element of something else.
    const QStringView text = body;
    for (qsizetype at = text.indexOf(u":="); at >= 0; at = text.indexOf(u":=", at + 2)) {
        const QStringView word = word_before(text, at);
        const qsizetype start = word.data() - text.data();
        if (start > 0 && (text[start - 1] == u'.' || text[start - 1] == u']'))
            continue;
        if (const auto name = names.constFind(word); name != names.cend())
            ++writes[*name];
    }
    for (auto it = instruction.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringView func = m.capturedView(1);
        const qsizetype dest = func == u"CONCAT" ? 2 : func == u"DELETE" ? 3 : 1;
        const QList<QStringView> args = m.capturedView(2).split(u',');
        if (dest < args.size()) {
            if (const auto name = names.constFind(py_strip(args[dest])); name != names.cend())
                ++writes[*name];
        }
    }
    return writes;
}

}  // namespace

StringLiteralResult rockwellize_string_literals(const QString& body, const QSet<QString>& string_names,
                                                const QString& routine_name, QSet<QString>& taken,
                                                QStringList& warnings, const InitialValues* declared)
{
    static const QRegularExpression literal_assign = py_regex(
        u"^(?P<label>\\d+\\s*:\\s*)?(?P<dest>[A-Za-z_][A-Za-z0-9_]*)\\s*:=\\s*'(?P<text>(?:[^'])*)'\\s*;$"_s);
    static const QRegularExpression var_copy = py_regex(
        u"^(?P<label>\\d+\\s*:\\s*)?(?P<dest>[A-Za-z_][A-Za-z0-9_]*)\\s*:=\\s*"
        u"(?P<source>[A-Za-z_][A-Za-z0-9_]*)\\s*;$"_s);
    const QStringList lines = py_splitlines(body);
    // First the literal assignments of each STRING name: the text of the
    // first, whether another text follows, and how many lines they are.
    struct Literals {
        QString first;
        bool differ = false;
        int lines = 0;
    };
    QHash<QString, Literals> literals;
    // Each line trimmed, and its literal assignment: the second walk reuses
    // them.
    QStringList trimmed_lines;
    trimmed_lines.reserve(lines.size());
    std::vector<QRegularExpressionMatch> assigns(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        trimmed_lines.append(py_strip(lines[i]));
        QRegularExpressionMatch a = literal_assign.match(trimmed_lines.back());
        if (!a.hasMatch() || !string_names.contains(a.captured(u"dest")))
            continue;
        assigns[std::size_t(i)] = a;
        Literals& l = literals[a.captured(u"dest")];
        if (l.lines++ == 0)
            l.first = a.captured(u"text");
        else if (l.first != a.captured(u"text"))
            l.differ = true;
    }
    if (declared) {
        for (const auto& [name, text] : *declared) {
            if (const auto l = literals.find(name); l != literals.end() && l->first != text)
                l->differ = true;
        }
    }
    QSet<QStringView> literal_dests;
    for (auto it = literals.cbegin(); it != literals.cend(); ++it)
        literal_dests.insert(it.key());
    const QHash<QStringView, int> writes =
        literals.isEmpty() ? QHash<QStringView, int>() : written_names(body, literal_dests);
    // A literal may become the initial value only when it is all the body
    // ever writes into its tag; otherwise the assignment must still run
    // where it stands, or the tag keeps whatever the other writer left.
    const auto only_writer = [&](const QString& dest) {
        const Literals l = literals.value(dest);
        return !l.differ && writes.value(dest) <= l.lines;
    };
    StringLiteralResult result;
    QHash<QString, QString> tag_of_text;
    QSet<QString> reported;
    int counter = 0;
    QStringList out;
    int assignments = 0;
    int copies = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString& trimmed = trimmed_lines[i];
        const QString indent = leading_space(line);
        const QRegularExpressionMatch& a = assigns[std::size_t(i)];
        if (a.hasMatch()) {
            const QString dest = a.captured(u"dest");
            const QString text = a.captured(u"text");
            if (only_writer(dest)) {
                if (!reported.contains(dest)) {
                    reported.insert(dest);
                    result.initial_values.emplace_back(dest, text);
                    ++assignments;
                }
                if (!a.captured(u"label").isEmpty())
                    out.append(indent + a.captured(u"label"));
                continue;
            }
            auto found = tag_of_text.constFind(text);
            if (found == tag_of_text.cend()) {
                const QString name = new_literal_tag(counter, taken);
                found = tag_of_text.insert(text, name);
                result.new_tags.emplace_back(name, u"STRING"_s);
                result.initial_values.emplace_back(name, text);
            }
            if (!reported.contains(dest + u'\'' + text)) {
                reported.insert(dest + u'\'' + text);
                warnings.append(routine_prefix(routine_name) + u"STRING tag '"_s + dest
                                + u"' is also written elsewhere in the routine (another assignment, a second "
                                  u"literal or a string instruction), so its literal '"_s
                                + text
                                + u"' can't become its Tag initial value -- hoisted into a new STRING tag '"_s
                                + *found + u"' with that text as its initial value and copied with COP("_s
                                + *found + u',' + dest + u",1) where it was assigned."_s);
            }
            out.append(indent + a.captured(u"label") + u"COP("_s + *found + u',' + dest + u",1);"_s);
            continue;
        }
        const QRegularExpressionMatch c = var_copy.match(trimmed);
        if (c.hasMatch() && string_names.contains(c.captured(u"dest"))
            && string_names.contains(c.captured(u"source"))) {
            out.append(indent + c.captured(u"label") + u"COP("_s + c.captured(u"source") + u','
                       + c.captured(u"dest") + u",1);"_s);
            ++copies;
            continue;
        }
        out.append(line);
    }
    if (assignments > 0 || copies > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(assignments)
                        + u" STRING literal assignment(s) became Tag initial values and "_s
                        + QString::number(copies)
                        + u" tag-to-tag STRING copy/copies became COP instructions, matching Tornelo's own "
                          u"Auto_Seq convention -- Studio 5000 doesn't allow a string literal to be "
                          u"assigned to a STRING tag with ':=' at runtime."_s);
    }
    result.body = join_lf(out);
    return result;
}

QString rockwellize_one_string_statement(const QString& stmt, const QString& routine_name, QStringList& warnings)
{
    static const QRegularExpression assign = py_regex(
        u"^(?P<dest>[A-Za-z_][A-Za-z0-9_.\\[\\]]*)\\s*:=\\s*"
        u"(?P<func>CONCAT|DELETE|REAL_TO_STRING)\\s*\\((?P<args>[^;()]*)\\)\\s*;$"_s);
    const QRegularExpressionMatch m = assign.match(stmt);
    if (!m.hasMatch()) {
        warnings.append(routine_prefix(routine_name) + u'\'' + stmt
                        + u"' wasn't in a simple 'X := FUNC(...);' form and couldn't be auto-converted -- "
                          u"Rockwell's string instructions are statements, not expressions, so this will not "
                          u"compile in Studio 5000 as exported; convert by hand."_s);
        return stmt;
    }
    const QStringList args = split_args(m.capturedView(u"args"));
    const QString func = m.captured(u"func");
    const QString dest = m.captured(u"dest");
    if (func == u"CONCAT" && args.size() == 2)
        return u"CONCAT("_s + args[0] + u',' + args[1] + u',' + dest + u");"_s;
    if (func == u"DELETE" && args.size() == 3)
        return u"DELETE("_s + args[0] + u',' + args[2] + u',' + args[1] + u',' + dest + u");"_s;
    if (func == u"REAL_TO_STRING" && args.size() == 1) {
        warnings.append(routine_prefix(routine_name) + u"'REAL_TO_STRING("_s + args[0]
                        + u")' was converted to Rockwell's RTOS instruction -- RTOS takes no format argument "
                          u"at all (Source, Dest only; confirmed against Rockwell's own instruction "
                          u"reference) and always uses its own fixed internal formatting, which won't "
                          u"exactly match Tornelo's own str(float) formatting, so any code that slices "
                          u"specific character positions out of the result (this routine's DELETE calls "
                          u"do) may need the position numbers adjusted by hand after checking the actual "
                          u"output in Studio 5000."_s);
        return u"RTOS("_s + args[0] + u',' + dest + u");"_s;
    }
    warnings.append(routine_prefix(routine_name) + u'\'' + stmt + u"' has an unexpected argument count for "_s
                    + func
                    + u" and wasn't converted -- this line will not compile in Studio 5000 as exported; "
                      u"convert it to Rockwell's statement-style instruction syntax by hand."_s);
    return stmt;
}

QString rockwellize_string_funcs(const QString& body, const QString& routine_name, QStringList& warnings)
{
    static const QRegularExpression names = py_regex(u"\\b(CONCAT|DELETE|REAL_TO_STRING)\\s*\\("_s);
    QStringList out;
    for (const QString& line : py_splitlines(body)) {
        if (!names.match(line).hasMatch()) {
            out.append(line);
            continue;
        }
        QStringList converted;
        for (const QString& stmt : line_statements(line))
            converted.append(rockwellize_one_string_statement(stmt, routine_name, warnings));
        out.append(statements_line(converted, leading_space(line), trailing_space(line)));
    }
    return join_lf(out);
}

HoistResult hoist_string_literal_args(const QString& body, const QString& routine_name, QSet<QString>& taken,
                                      QStringList& warnings)
{
    static const QRegularExpression call = py_regex(u"\\b(CONCAT|DELETE)\\s*\\(([^()]*)\\)"_s);
    static const QRegularExpression quoted(u"^'(?:[^'])*'$"_s);
    HoistResult result;
    QHash<QString, QString> tag_of_text;
    int counter = 0;
    QString out;
    qsizetype kept = 0;
    for (auto it = call.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString func = m.captured(1);
        QStringList args;
        bool replaced = false;
        for (const QString& arg : split_args(m.capturedView(2))) {
            if (!quoted.match(arg).hasMatch()) {
                args.append(arg);
                continue;
            }
            const QString text = arg.mid(1, arg.size() - 2);
            auto found = tag_of_text.constFind(text);
            if (found == tag_of_text.cend()) {
                const QString name = new_literal_tag(counter, taken);
                found = tag_of_text.insert(text, name);
                result.new_tags.emplace_back(name, u"STRING"_s);
                result.initial_values.emplace_back(name, text);
                warnings.append(routine_prefix(routine_name) + u"the literal "_s + arg
                                + u" used directly inside "_s + func
                                + u"(...) isn't accepted by Studio 5000 (its string instructions only take a "
                                  u"STRING tag for each operand, never a literal) -- hoisted into a new STRING "
                                  u"tag '"_s
                                + name + u"' with that text as its initial value."_s);
            }
            args.append(*found);
            replaced = true;
        }
        if (!replaced)
            continue;
        out += QStringView(body).mid(kept, m.capturedStart() - kept);
        out += func + u'(' + args.join(u',') + u')';
        kept = m.capturedEnd();
    }
    out += QStringView(body).mid(kept);
    result.body = out;
    return result;
}

}  // namespace hmi::logic::studio5000
