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

// The body's lines with every string literal and comment blanked out (their
// line breaks kept, so the lines stay the body's own); empty when the
// lines do not come out the same.
QStringList code_lines(const QString& body, qsizetype count)
{
    const std::vector<bool> mask = text_mask(body, true);
    QString code = body;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (mask[std::size_t(i)] && !is_py_line_break(code[i].unicode()))
            code[i] = u' ';
    }
    QStringList lines = py_splitlines(code);
    if (lines.size() != count)
        lines.clear();
    return lines;
}

bool word_char(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Each word (a run of letters, digits and "_") of `code` before `to`, with
// its start.
template <typename F>
void for_each_word(QStringView code, qsizetype to, F&& f)
{
    for (qsizetype at = 0; at < to;) {
        if (!word_char(code[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < code.size() && word_char(code[end]))
            ++end;
        f(code.sliced(at, end - at), at);
        at = end;
    }
}

// How much deeper in IF, CASE and loops `code` stands at `to` than at its
// start.
int nesting_before(QStringView code, qsizetype to)
{
    static const QStringView opening[] = {u"IF", u"CASE", u"FOR", u"WHILE", u"REPEAT"};
    static const QStringView closing[] = {u"END_IF", u"END_CASE", u"END_FOR", u"END_WHILE", u"END_REPEAT"};
    int depth = 0;
    for_each_word(code, to, [&](QStringView word, qsizetype) {
        for (QStringView k : opening)
            depth += word.compare(k, Qt::CaseInsensitive) == 0 ? 1 : 0;
        for (QStringView k : closing)
            depth -= word.compare(k, Qt::CaseInsensitive) == 0 ? 1 : 0;
    });
    return depth;
}

// Whether `code` holds a RETURN, a CALL or a JSR call before `to`: from
// there on the tag may be met before a later assignment runs.
bool exit_before(QStringView code, qsizetype to)
{
    bool found = false;
    for_each_word(code, to, [&](QStringView word, qsizetype at) {
        if (word.compare(u"RETURN", Qt::CaseInsensitive) == 0 || word.compare(u"CALL", Qt::CaseInsensitive) == 0)
            found = true;
        else if (word.compare(u"JSR", Qt::CaseInsensitive) == 0) {
            qsizetype next = at + word.size();
            while (next < code.size() && is_py_space(code[next].unicode()))
                ++next;
            found = found || (next < code.size() && code[next] == u'(');
        }
    });
    return found;
}

// Whether a statement may begin at `at` of a line's code: only blanks before
// it, or a ";", a CASE label's ":", THEN, ELSE, DO or REPEAT. `labelled`
// tells the label.
bool statement_start(QStringView code, qsizetype at, bool& labelled)
{
    qsizetype before = at;
    while (before > 0 && is_py_space(code[before - 1].unicode()))
        --before;
    labelled = before > 0 && code[before - 1] == u':';
    if (before == 0 || labelled || code[before - 1] == u';')
        return true;
    const QStringView word = word_before(code, at);
    const qsizetype from = before - word.size();
    if (from > 0 && (code[from - 1] == u'.' || code[from - 1] == u'#'))
        return false;
    for (QStringView k : {u"THEN", u"ELSE", u"DO", u"REPEAT"}) {
        if (word.compare(k, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A STRING assignment the pass rewrites, in its line: the statement from
// its target to its ";", and a literal's text or the STRING it copies.
struct Assignment {
    qsizetype start = 0;
    qsizetype end = 0;
    QString dest;
    QString text;
    QString source;  // empty for a literal
    bool labelled = false;
};

// Every "Dest := 'text';" and "Dest := Src;" of a line whose names are
// STRINGs, wherever the statement stands among the line's others; none in
// a string or a comment (`code` is the line with them blanked out).
std::vector<Assignment> string_assignments(const QString& line, QStringView code, const QSet<QString>& string_names)
{
    static const QRegularExpression assign = py_regex(
        u"(?<![A-Za-z0-9_.\\]#])(?P<dest>[A-Za-z_][A-Za-z0-9_]*)\\s*:=\\s*"
        u"(?:'(?P<text>[^']*)'|(?P<source>[A-Za-z_][A-Za-z0-9_]*))\\s*;"_s);
    std::vector<Assignment> out;
    // Each search would check the whole line's UTF-16 again: a line of
    // many statements would cost its length once per statement.
    const QRegularExpression::MatchOptions checked = QStringView(line).isValidUtf16()
        ? QRegularExpression::DontCheckSubjectStringMatchOption
        : QRegularExpression::NoMatchOption;
    for (qsizetype from = 0; from < line.size();) {
        const QRegularExpressionMatch m = assign.match(line, from, QRegularExpression::NormalMatch, checked);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(u"dest");
        // A target the mask leaves is code, and so is all the statement:
        // blanks, ":=", then a literal that ends at its next quote or a
        // name, then ";".
        Assignment a;
        if (code[start] != line[start] || !statement_start(code, start, a.labelled)) {
            from = start + 1;
            continue;
        }
        from = m.capturedEnd();
        a.start = start;
        a.end = m.capturedEnd();
        a.dest = m.captured(u"dest");
        a.source = m.captured(u"source");
        a.text = m.captured(u"text");
        if (string_names.contains(a.dest) && (a.source.isEmpty() || string_names.contains(a.source)))
            out.push_back(std::move(a));
    }
    return out;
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
    // Only an assignment to a STRING changes anything: without one, the
    // lines are as they stand.
    if (string_names.isEmpty())
        return {lines_joined_lf(body), {}, {}};
    const QStringList lines = py_splitlines(body);
    // Each line's code, texts and comments aside: where a statement may
    // stand, and what comes before it. The breaks stand where the body's
    // do, so the lines pair up; should they not, every line is read as it
    // stands and every literal keeps its place.
    QStringList code = code_lines(body, lines.size());
    const bool code_usable = !code.isEmpty() || lines.isEmpty();
    if (!code_usable)
        code = lines;
    // First the STRING assignments of each line, and the literal ones of
    // each name: the text of the first and where it stands, whether
    // another text follows, and how many there are.
    struct Literals {
        QString first;
        bool differ = false;
        int count = 0;
        qsizetype first_line = 0;
        const Assignment* first_assignment = nullptr;
    };
    std::vector<std::vector<Assignment>> assigns(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(u":="))
            assigns[std::size_t(i)] = string_assignments(lines[i], code[i], string_names);
    }
    QHash<QString, Literals> literals;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (const Assignment& a : assigns[std::size_t(i)]) {
            if (!a.source.isEmpty())
                continue;
            Literals& l = literals[a.dest];
            if (l.count++ == 0) {
                l.first = a.text;
                l.first_line = i;
                l.first_assignment = &a;
            }
            else if (l.first != a.text)
                l.differ = true;
        }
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
    // What comes before each line, from its code, made at the first need:
    // the IF, CASE and loop nesting it stands in, the first line with a
    // RETURN or a call, and the first line each name (case-folded) appears
    // on. Within the assignment's own line, its code up to the assignment
    // tells the rest.
    struct Before {
        bool made = false;
        std::vector<int> depth;
        qsizetype first_exit = 0;
        QHash<QString, qsizetype> first_use;
    } before;
    const auto make_before = [&] {
        before.made = true;
        before.first_exit = code.size();
        before.depth.reserve(std::size_t(code.size()));
        int depth = 0;
        for (qsizetype i = 0; i < code.size(); ++i) {
            before.depth.push_back(depth);
            const QString& line = code[i];
            depth += nesting_before(line, line.size());
            if (before.first_exit == code.size() && exit_before(line, line.size()))
                before.first_exit = i;
            for_each_word(line, line.size(), [&](QStringView word, qsizetype) {
                const QString folded = word.toString().toCaseFolded();
                if (!before.first_use.contains(folded))
                    before.first_use.insert(folded, i);
            });
        }
    };
    const auto kept = [&](const QString& dest) {
        const Literals l = literals.value(dest);
        if (l.differ || writes.value(dest) > l.count)
            return Kept::WrittenHere;
        if (around.written_outside && around.written_outside->contains(dest))
            return Kept::WrittenOutside;
        if (declared_same.contains(dest))
            return Kept::No;
        if (l.count > 1)
            return Kept::WrittenHere;
        if (!before.made)
            make_before();
        const Assignment& a = *l.first_assignment;
        const QString& line = code[l.first_line];
        if (!code_usable || a.labelled || before.depth[std::size_t(l.first_line)] + nesting_before(line, a.start) != 0)
            return Kept::InBranch;
        if (!around.runs_every_scan)
            return Kept::NotEveryScan;
        if (before.first_exit < l.first_line || (before.first_exit == l.first_line && exit_before(line, a.start)))
            return Kept::AfterExit;
        const QString folded = dest.toCaseFolded();
        const qsizetype used = before.first_use.value(folded, l.first_line);
        bool read_before = used < l.first_line;
        if (used == l.first_line) {
            for_each_word(line, a.start, [&](QStringView word, qsizetype) {
                read_before = read_before || word.toString().toCaseFolded() == folded;
            });
        }
        return read_before ? Kept::AfterExit : Kept::No;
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
        const std::vector<Assignment>& found_here = assigns[std::size_t(i)];
        if (found_here.empty()) {
            out.append(line);
            continue;
        }
        // The line rebuilt around its assignments: each one that becomes
        // a start goes with the blanks after it (those before it too, at
        // the line's end), and a line left blank goes as well.
        QString rebuilt;
        qsizetype kept_from = 0;
        bool removed = false;
        for (const Assignment& a : found_here) {
            rebuilt += QStringView(line).sliced(kept_from, a.start - kept_from);
            kept_from = a.end;
            if (!a.source.isEmpty()) {
                rebuilt += u"COP("_s + a.source + u',' + a.dest + u",1);"_s;
                ++copies;
                continue;
            }
            const Kept why = why_kept.value(a.dest);
            if (why == Kept::No) {
                if (!reported.contains(a.dest)) {
                    reported.insert(a.dest);
                    result.initial_values.emplace_back(a.dest, a.text);
                    started.append(a.dest + u" := '"_s + a.text + u'\'');
                }
                removed = true;
                while (kept_from < line.size() && is_py_space(line[kept_from].unicode()))
                    ++kept_from;
                if (kept_from == line.size()) {
                    while (!rebuilt.isEmpty() && is_py_space(rebuilt.back().unicode()))
                        rebuilt.chop(1);
                }
                continue;
            }
            auto found = tag_of_text.constFind(a.text);
            if (found == tag_of_text.cend()) {
                const QString name = new_literal_tag(counter, taken);
                found = tag_of_text.insert(a.text, name);
                result.new_tags.emplace_back(name, u"STRING"_s);
                result.initial_values.emplace_back(name, a.text);
            }
            if (!reported.contains(a.dest + u'\'' + a.text)) {
                reported.insert(a.dest + u'\'' + a.text);
                warnings.append(routine_prefix(routine_name) + u"STRING tag '"_s + a.dest + u"' "_s
                                + kept_reason(why) + u", so its literal '"_s + a.text
                                + u"' can't become its Tag initial value -- hoisted into a new STRING tag '"_s
                                + *found + u"' with that text as its initial value and copied with COP("_s
                                + *found + u',' + a.dest + u",1) where it was assigned."_s);
            }
            rebuilt += u"COP("_s + *found + u',' + a.dest + u",1);"_s;
        }
        rebuilt += QStringView(line).sliced(kept_from);
        if (!removed || !py_strip(rebuilt).isEmpty())
            out.append(rebuilt);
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
    // A literal or comment in an argument stands aside while the statement
    // is taken apart, so that no ",", ";" or parenthesis in it counts.
    const SetAsideTexts texts = set_texts_aside(stmt);
    const QRegularExpressionMatch m = assign.match(texts.body);
    if (!m.hasMatch()) {
        warnings.append(routine_prefix(routine_name) + u'\'' + stmt
                        + u"' wasn't in a simple 'X := FUNC(...);' form and couldn't be auto-converted -- "
                          u"Rockwell's string instructions are statements, not expressions, so this will not "
                          u"compile in Studio 5000 as exported; convert by hand."_s);
        return stmt;
    }
    QStringList args = split_args(m.capturedView(u"args"));
    for (QString& arg : args)
        arg = texts.restore(arg);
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
    return rewrite_statement_lines(body, names, [&](const QString& stmt) {
        return QStringList{rockwellize_one_string_statement(stmt, routine_name, warnings)};
    });
}

HoistResult hoist_string_literal_args(const QString& body, const QString& routine_name, QSet<QString>& taken,
                                      QStringList& warnings)
{
    static const QRegularExpression call = py_regex(u"\\b(CONCAT|DELETE)\\s*\\(([^()]*)\\)"_s);
    static const QRegularExpression quoted(u"^'(?:[^'])*'$"_s);
    HoistResult result;
    // A body without either name holds no call: nothing to set aside.
    if (!body.contains(u"CONCAT") && !body.contains(u"DELETE")) {
        result.body = body;
        return result;
    }
    QHash<QString, QString> tag_of_text;
    int counter = 0;
    // Literals and comments stand aside: a call in a comment is no call,
    // and a "," or parenthesis in a literal splits no argument.
    const SetAsideTexts texts = set_texts_aside(body);
    const QString& code = texts.body;
    QString out;
    qsizetype kept = 0;
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString func = m.captured(1);
        QStringList args;
        bool replaced = false;
        for (const QString& aside : split_args(m.capturedView(2))) {
            const QString arg = texts.restore(aside);
            if (!quoted.match(arg).hasMatch()) {
                args.append(aside);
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
        out += QStringView(code).mid(kept, m.capturedStart() - kept);
        out += func + u'(' + args.join(u',') + u')';
        kept = m.capturedEnd();
    }
    out += QStringView(code).mid(kept);
    result.body = texts.restore(out);
    return result;
}

}  // namespace hmi::logic::studio5000
