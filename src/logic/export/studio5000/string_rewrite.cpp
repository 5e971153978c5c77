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

// Why a literal assignment keeps its place rather than becoming the tag's
// starting text.
enum class Kept { No, WrittenHere, WrittenOutside, InBranch, AfterExit, NotEveryScan };

QString kept_reason(Kept why)
{
    switch (why) {
    case Kept::WrittenHere:
        return u"is also written elsewhere in the routine (another assignment, a second literal or a string "
               u"instruction)"_s;
    case Kept::WrittenOutside:
        return u"is also written by another routine or bound to a tag (every routine shares one variable scope)"_s;
    case Kept::InBranch:
        return u"is assigned inside a branch (IF, CASE or a loop), where it runs only when the branch does"_s;
    case Kept::AfterExit:
        return u"is assigned after a RETURN, a call or a read of the tag, which meet the tag before the "
               u"assignment runs"_s;
    case Kept::NotEveryScan:
        return u"is assigned in a routine other than the main one, which runs only when it is called"_s;
    case Kept::No:
        break;
    }
    return {};
}

bool line_break(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || (u >= 0x1C && u <= 0x1E) || u == 0x85
        || u == 0x2028 || u == 0x2029;
}

// The body's lines with every string literal and comment blanked out (their
// line breaks kept, so the lines stay the body's own); empty when the
// lines do not come out the same.
QStringList code_lines(const QString& body, qsizetype count)
{
    const std::vector<bool> mask = text_mask(body, true);
    QString code = body;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (mask[std::size_t(i)] && !line_break(code[i]))
            code[i] = u' ';
    }
    QStringList lines = py_splitlines(code);
    if (lines.size() != count)
        lines.clear();
    return lines;
}

}  // namespace

QSet<QString> code_writes(const QString& body)
{
    QSet<QString> out;
    const std::vector<bool> mask = text_mask(body, true);
    const QStringView text = body;
    for (qsizetype at = text.indexOf(u":="); at >= 0; at = text.indexOf(u":=", at + 2)) {
        if (mask[std::size_t(at)])
            continue;
        const QStringView word = word_before(text, at);
        const qsizetype start = word.data() - text.data();
        if (word.isEmpty() || (start > 0 && (text[start - 1] == u'.' || text[start - 1] == u']')))
            continue;
        out.insert(word.toString().toCaseFolded());
    }
    for (qsizetype at = text.indexOf(u"=>"); at >= 0; at = text.indexOf(u"=>", at + 2)) {
        if (mask[std::size_t(at)])
            continue;
        qsizetype from = at + 2;
        while (from < text.size() && text[from].isSpace())
            ++from;
        qsizetype to = from;
        while (to < text.size() && (text[to].isLetterOrNumber() || text[to] == u'_'))
            ++to;
        if (to > from && (to == text.size() || (text[to] != u'.' && text[to] != u'[')))
            out.insert(text.sliced(from, to - from).toString().toCaseFolded());
    }
    return out;
}

StringLiteralResult rockwellize_string_literals(const QString& body, const QSet<QString>& string_names,
                                                const QString& routine_name, QSet<QString>& taken,
                                                QStringList& warnings, const InitialValues* declared,
                                                const LiteralSurroundings& around)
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
        qsizetype first_line = 0;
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
        if (l.lines++ == 0) {
            l.first = a.captured(u"text");
            l.first_line = i;
        }
        else if (l.first != a.captured(u"text"))
            l.differ = true;
    }
    QSet<QString> declared_same;  // a declared start that every literal of the name repeats
    if (declared) {
        for (const auto& [name, text] : *declared) {
            if (const auto l = literals.find(name); l != literals.end()) {
                if (l->first != text)
                    l->differ = true;
                else
                    declared_same.insert(name);
            }
        }
    }
    QSet<QStringView> literal_dests;
    for (auto it = literals.cbegin(); it != literals.cend(); ++it)
        literal_dests.insert(it.key());
    const QHash<QStringView, int> writes =
        literals.isEmpty() ? QHash<QStringView, int>() : written_names(body, literal_dests);
    // A literal may become the initial value only when it is all the
    // project ever writes into its tag, and the tag holds it whenever it is
    // read: either it is the tag's declared start, or its one assignment
    // runs first, before anything meets the tag, on every scan. Otherwise
    // the assignment must still run where it stands, or the tag holds the
    // text before the soft PLC's variable does, or keeps it after another
    // writer.
    // What comes before each line, from the code alone (texts and comments
    // aside), made at the first need: the IF, CASE and loop nesting it
    // stands in, the first line with a RETURN or a call, and the first line
    // each name (case-folded) appears on.
    struct Before {
        bool made = false;
        bool usable = false;
        std::vector<int> depth;
        qsizetype first_exit = 0;
        QHash<QString, qsizetype> first_use;
    } before;
    const auto make_before = [&] {
        before.made = true;
        const QStringList code = code_lines(body, lines.size());
        if (code.isEmpty())
            return;  // unreadable: every literal keeps its place
        static const QRegularExpression nesting = py_regex(
            u"\\b(?:(IF|CASE|FOR|WHILE|REPEAT)|(END_IF|END_CASE|END_FOR|END_WHILE|END_REPEAT))\\b"_s,
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression exit =
            py_regex(u"\\b(?:RETURN|CALL)\\b|\\bJSR\\s*\\("_s, QRegularExpression::CaseInsensitiveOption);
        before.usable = true;
        before.first_exit = code.size();
        before.depth.reserve(std::size_t(code.size()));
        int depth = 0;
        for (qsizetype i = 0; i < code.size(); ++i) {
            before.depth.push_back(depth);
            const QString& line = code[i];
            for (auto it = nesting.globalMatch(line); it.hasNext();)
                depth += it.next().hasCaptured(1) ? 1 : -1;
            if (before.first_exit == code.size() && exit.match(line).hasMatch())
                before.first_exit = i;
            for (qsizetype at = 0; at < line.size();) {
                if (!line[at].isLetterOrNumber() && line[at] != u'_') {
                    ++at;
                    continue;
                }
                qsizetype to = at;
                while (to < line.size() && (line[to].isLetterOrNumber() || line[to] == u'_'))
                    ++to;
                const QString word = line.sliced(at, to - at).toCaseFolded();
                if (!before.first_use.contains(word))
                    before.first_use.insert(word, i);
                at = to;
            }
        }
    };
    const auto kept = [&](const QString& dest) {
        const Literals l = literals.value(dest);
        if (l.differ || writes.value(dest) > l.lines)
            return Kept::WrittenHere;
        if (around.written_outside && around.written_outside->contains(dest))
            return Kept::WrittenOutside;
        if (declared_same.contains(dest))
            return Kept::No;
        if (l.lines > 1)
            return Kept::WrittenHere;
        if (!before.made)
            make_before();
        if (!before.usable || !assigns[std::size_t(l.first_line)].captured(u"label").isEmpty()
            || before.depth[std::size_t(l.first_line)] != 0)
            return Kept::InBranch;
        if (!around.runs_every_scan)
            return Kept::NotEveryScan;
        if (before.first_exit < l.first_line || before.first_use.value(dest.toCaseFolded(), l.first_line) < l.first_line)
            return Kept::AfterExit;
        return Kept::No;
    };
    QHash<QString, Kept> why_kept;
    for (auto it = literals.cbegin(); it != literals.cend(); ++it)
        why_kept.insert(it.key(), kept(it.key()));
    StringLiteralResult result;
    QHash<QString, QString> tag_of_text;
    QSet<QString> reported;
    int counter = 0;
    QStringList out;
    QStringList started;  // "Dest := 'text'" of each literal that became a start
    int copies = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString& trimmed = trimmed_lines[i];
        const QString indent = leading_space(line);
        const QRegularExpressionMatch& a = assigns[std::size_t(i)];
        if (a.hasMatch()) {
            const QString dest = a.captured(u"dest");
            const QString text = a.captured(u"text");
            const Kept why = why_kept.value(dest);
            if (why == Kept::No) {
                if (!reported.contains(dest)) {
                    reported.insert(dest);
                    result.initial_values.emplace_back(dest, text);
                    started.append(dest + u" := '"_s + text + u'\'');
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
                warnings.append(routine_prefix(routine_name) + u"STRING tag '"_s + dest + u"' "_s
                                + kept_reason(why) + u", so its literal '"_s + text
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
    if (!started.isEmpty() || copies > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(started.size())
                        + u" STRING literal assignment(s) became Tag initial values"_s
                        + (started.isEmpty() ? QString() : u" ("_s + started.join(u", "_s) + u')')
                        + u" and "_s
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
