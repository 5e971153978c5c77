#include "logic/export/studio5000/timer_rewrite.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

using namespace detail;

namespace {

// A preset as the accumulator compares it: a name or number as written, a
// TIME literal in whole milliseconds ("T#500MS", "T#5S", "t#1m30s"); none
// for a literal of any other shape.
std::optional<QString> plain_preset(const QString& pt)
{
    static const QRegularExpression units =
        py_regex(u"^T#(?:(\\d+)D)?(?:(\\d+)H)?(?:(\\d+)M(?!S))?(?:(\\d+)S)?(?:(\\d+)MS)?$"_s,
                 QRegularExpression::CaseInsensitiveOption);
    if (!pt.startsWith(u"T#", Qt::CaseInsensitive))
        return pt;
    const QString plain = pt_expr_to_plain(pt);
    if (plain != pt)
        return plain;
    const QRegularExpressionMatch m = units.match(pt);
    if (!m.hasMatch() || pt.size() <= 2)
        return std::nullopt;
    static constexpr qint64 factor[] = {86400000, 3600000, 60000, 1000, 1};
    qint64 total = 0;
    for (int g = 1; g <= 5; ++g) {
        if (!m.hasCaptured(g))
            continue;
        bool ok = false;
        const qint64 n = m.captured(g).toLongLong(&ok);
        if (!ok || n > (std::numeric_limits<qint32>::max() - total) / factor[g - 1])
            return std::nullopt;
        total += n * factor[g - 1];
    }
    return QString::number(total);
}

// What an enable is whatever the variables hold: TRUE or FALSE in any
// letter case, in parentheses or under NOT (the soft PLC reads such a word
// in an expression as the literal, whatever variables are spelt like it);
// none for any other expression.
std::optional<bool> literal_enable(QStringView enable)
{
    bool negated = false;
    std::optional<bool> literal;
    int open = 0;
    qsizetype i = 0;
    while (i < enable.size()) {
        const QChar c = enable[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'(') {
            if (literal)
                return std::nullopt;
            ++open;
            ++i;
        } else if (c == u')') {
            if (!literal || --open < 0)
                return std::nullopt;
            ++i;
        } else if (c.isLetterOrNumber() || c == u'_') {
            qsizetype j = i;
            while (j < enable.size() && (enable[j].isLetterOrNumber() || enable[j] == u'_'))
                ++j;
            const QStringView word = enable.sliced(i, j - i);
            if (literal)
                return std::nullopt;
            if (word.compare(u"NOT", Qt::CaseInsensitive) == 0)
                negated = !negated;
            else if (word.compare(u"TRUE", Qt::CaseInsensitive) == 0)
                literal = true;
            else if (word.compare(u"FALSE", Qt::CaseInsensitive) == 0)
                literal = false;
            else
                return std::nullopt;
            i = j;
        } else {
            return std::nullopt;
        }
    }
    if (!literal || open != 0)
        return std::nullopt;
    return *literal != negated;
}

// A recognised call "N(IN := enable, PT := preset);" of a timer: where it
// stands in the code, from its name to its ";".
struct TimerCall {
    qsizetype start = 0, end = 0;
    qsizetype enable_start = 0, enable_end = 0;  // the enable as written after its ":="
    QString name;
    QString preset;  // as written
    QString plain;   // as the accumulator compares it (plain_preset)
    bool guarded = false;  // in an IF, CASE or loop, or after a RETURN: not run on every scan
};

bool word_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Whether a preset as the accumulator compares it is a number of plain
// digits, the same at every call; any other (a variable's name, or an
// expression, "-5" too) is taken at each call.
bool is_number(const QString& plain)
{
    if (plain.isEmpty() || !plain.front().isDigit())
        return false;
    bool ok = false;
    plain.toLongLong(&ok);
    return ok;
}

qsizetype skip_blanks(QStringView code, qsizetype at)
{
    while (at < code.size() && code[at].isSpace())
        ++at;
    return at;
}

// The argument "<word> :=" at `at` (blanks first); where what follows its
// ":=" starts, or -1.
qsizetype argument(QStringView code, qsizetype at, QStringView word)
{
    at = skip_blanks(code, at);
    if (!code.sliced(at).startsWith(word) || (at + word.size() < code.size() && word_char(code[at + word.size()])))
        return -1;
    at = skip_blanks(code, at + word.size());
    if (!code.sliced(at).startsWith(u":="))
        return -1;
    return at + 2;
}

bool ends_line(QChar c);

// Where a preset that is an expression ends (at the ")" that closes the
// call), from `at`; -1 unless it is a well-formed one that each evaluation
// within a call gives alike, as the soft PLC takes it once: names and
// numbers, "+", "-", "*" and parentheses on one line ("(P1)", "-P1",
// "P1 + 10"), a sign only where the preset or a parenthesis starts; no
// call, member, TIME literal, division or logical operator, which the
// export does not take apart.
qsizetype expression_preset_end(QStringView code, qsizetype at)
{
    int depth = 0;
    bool operand = true;  // an operand is due next
    bool may_sign = true;  // at the start or after "(": a sign may stand
    for (qsizetype i = at; i < code.size();) {
        const QChar c = code[i];
        if (word_char(c)) {
            if (!operand)
                return -1;
            const qsizetype start = i;
            while (i < code.size() && word_char(code[i]))
                ++i;
            const QStringView word = code.sliced(start, i - start);
            for (const QStringView op : {u"AND", u"OR", u"XOR", u"NOT", u"MOD", u"TRUE", u"FALSE"})
                if (word.compare(op, Qt::CaseInsensitive) == 0)
                    return -1;
            if (const qsizetype next = skip_blanks(code, i); next < code.size() && code[next] == u'(')
                return -1;  // a call
            operand = may_sign = false;
            continue;
        }
        if (c == u'(') {
            if (!operand)
                return -1;
            ++depth;
            may_sign = true;
        } else if (c == u')') {
            if (operand)
                return -1;
            if (depth == 0)
                return i;
            --depth;
        } else if (c == u'+' || c == u'-' || c == u'*') {
            // A sign only where the preset or a parenthesis starts: no two
            // operators in a row.
            if (operand && !(may_sign && c != u'*'))
                return -1;
            operand = true;
            may_sign = false;
        } else if (ends_line(c) || !c.isSpace()) {
            return -1;
        }
        ++i;
    }
    return -1;
}

// The rest of a call of timer `name` whose "(" ends at `at`: the enable up
// to the comma outside its parentheses and brackets, then the preset (a
// name, a number or a TIME literal of a shape the accumulator compares,
// or an expression of names and numbers as expression_preset_end reads
// one), ")" and ";".
std::optional<TimerCall> call_at(QStringView code, qsizetype start, qsizetype at, const QString& name)
{
    TimerCall c;
    c.start = start;
    c.name = name;
    qsizetype i = argument(code, at, u"IN");
    if (i < 0)
        return std::nullopt;
    c.enable_start = i;
    int depth = 0;
    for (; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == u'(' || ch == u'[') {
            ++depth;
        } else if (ch == u')' || ch == u']') {
            if (--depth < 0)
                return std::nullopt;
        } else if (ch == u';') {
            return std::nullopt;
        } else if (ch == u',' && depth == 0) {
            break;
        }
    }
    if (i >= code.size())
        return std::nullopt;
    c.enable_end = i;
    i = argument(code, i + 1, u"PT");
    if (i < 0)
        return std::nullopt;
    i = skip_blanks(code, i);
    const qsizetype preset = i;
    if (i + 1 < code.size() && (code[i] == u'T' || code[i] == u't') && code[i + 1] == u'#')
        i += 2;
    const qsizetype digits = i;
    while (i < code.size() && word_char(code[i]))
        ++i;
    qsizetype preset_end = i;
    i = skip_blanks(code, i);
    if (preset_end == digits || i >= code.size() || code[i] != u')') {
        // Not one word: an expression (no TIME literal in it), taken at
        // each call as a variable is.
        if (digits != preset)
            return std::nullopt;
        i = expression_preset_end(code, preset);
        if (i < 0)
            return std::nullopt;
        preset_end = i;
        while (code[preset_end - 1].isSpace())
            --preset_end;
    }
    c.preset = code.sliced(preset, preset_end - preset).toString();
    i = skip_blanks(code, i + 1);
    if (i >= code.size() || code[i] != u';')
        return std::nullopt;
    c.end = i + 1;
    std::optional<QString> plain = plain_preset(c.preset);
    if (!plain)
        return std::nullopt;
    c.plain = std::move(*plain);
    return c;
}

// A word followed by "(" (a call, of a timer or not) or by ".Q" or ".ET" (a
// read), a member word too ("ET" of "X.ET.Q" starts a read of its own).
struct Use {
    qsizetype start = 0, name_end = 0;
    qsizetype end = 0;      // past the "(" of a call, or past the member
    qsizetype member = -1;  // where "Q" or "ET" starts; -1 for a call
    bool guarded = false;   // in an IF, CASE or loop, or after a RETURN
    QStringView name(QStringView code) const { return code.sliced(start, name_end - start); }
};

bool is_word(QStringView word, QStringView keyword) { return word.compare(keyword, Qt::CaseInsensitive) == 0; }

// Every use of `code` in text order, read in one pass over it, each with
// whether a block or a RETURN before it keeps it from running on every
// scan (the blocks' words counted where they stand as words, not as
// members).
std::vector<Use> uses_of(QStringView code)
{
    std::vector<Use> out;
    int depth = 0;
    bool returned = false;
    const qsizetype n = code.size();
    qsizetype i = 0;
    while (i < n) {
        if (!word_char(code[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && word_char(code[i]))
            ++i;
        const QStringView word = code.sliced(start, i - start);
        if ((start == 0 || code[start - 1] != u'.') && word.size() >= 2 && word.size() <= 10) {
            if (is_word(word, u"IF") || is_word(word, u"CASE") || is_word(word, u"FOR") || is_word(word, u"WHILE")
                || is_word(word, u"REPEAT"))
                ++depth;
            else if (is_word(word, u"END_IF") || is_word(word, u"END_CASE") || is_word(word, u"END_FOR")
                     || is_word(word, u"END_WHILE") || is_word(word, u"END_REPEAT"))
                depth = std::max(0, depth - 1);
            else if (is_word(word, u"RETURN"))
                returned = true;
        }
        Use u;
        u.start = start;
        u.name_end = i;
        u.guarded = depth > 0 || returned;
        if (const qsizetype j = skip_blanks(code, i); j < n && code[j] == u'(') {
            u.end = j + 1;
            out.push_back(u);
        } else if (i + 1 < n && code[i] == u'.') {
            const qsizetype m = i + 1;
            qsizetype e = -1;
            if (code[m] == u'Q')
                e = m + 1;
            else if (m + 1 < n && code[m] == u'E' && code[m + 1] == u'T')
                e = m + 2;
            if (e > 0 && (e >= n || !word_char(code[e]))) {
                u.member = m;
                u.end = e;
                out.push_back(u);
            }
        }
    }
    return out;
}

QString name_of(QStringView code, const Use& u)
{
    return QString::fromRawData(code.data() + u.start, u.name_end - u.start);
}

// Every recognised call of a timer of `timer_names` in `code`, in text
// order, wherever it stands on its line.
std::vector<TimerCall> timer_calls(const QString& code, const std::vector<Use>& uses, const QSet<QString>& timer_names)
{
    std::vector<TimerCall> out;
    if (!code.contains(u":="))
        return out;  // no call can be one: spare the search
    qsizetype from = 0;
    for (const Use& u : uses) {
        if (u.start < from)
            continue;
        from = u.end;
        if (u.member >= 0)
            continue;
        const QString n = name_of(code, u);
        if (!timer_names.contains(n))
            continue;
        if (std::optional<TimerCall> c = call_at(code, u.start, u.end, QString(n.data(), n.size()))) {
            c->guarded = u.guarded;
            from = c->end;
            out.push_back(std::move(*c));
        }
    }
    return out;
}

// The statements of a call on the timer's accumulator and its enable tag,
// appended to `out`: the scan whose call finds the timer enabled and the
// last call did not starts it from 0, as the soft PLC's timer starts its
// time then; each later call finding it enabled counts one scan period, up
// to the preset. A timer whose preset may change between calls (tags with
// a RUN and a Q) counts its RUN instead, which runs on past the preset
// (held at the largest DINT), so that a preset raised later is reached at
// once where that time has passed it; the call takes the preset as it
// stands, as the soft PLC's timer does, and leaves the Q and ET it gives in
// the Q tag and the accumulator for every read until the next call.
void append_timer_block(QString& out, const TimerCall& c, const TimerTags& tags, const QString& enable,
                        const QString& indent, int scan_ms)
{
    const QString& p = c.plain;
    const QString s = QString::number(scan_ms);
    const QString& acc = tags.acc;
    const QString& en = tags.en;
    const QString& run = tags.run;
    const QString& q = tags.q;
    const bool latched = !q.isEmpty();
    const std::optional<bool> literal = literal_enable(enable);
    // Piece by piece into `out`: a block per call, many thousand in a long
    // routine, makes no text of its own.
    const auto put = [&out](std::initializer_list<QStringView> pieces) {
        for (const QStringView piece : pieces)
            out += piece;
    };
    // The counting, `in` deeper than the call's own indentation.
    const auto count = [&](QStringView in) {
        put({u"IF ", en, u" THEN\n"});
        if (latched) {
            const QString held = QString::number(std::numeric_limits<qint32>::max() - qint64(scan_ms));
            const QString top = QString::number(std::numeric_limits<qint32>::max());
            put({indent, in, u"    IF ", run, u" < ", held, u" THEN\n"});
            put({indent, in, u"        ", run, u" := ", run, u" + ", s, u";\n"});
            put({indent, in, u"    ELSE\n"});
            put({indent, in, u"        ", run, u" := ", top, u";\n"});
        } else {
            put({indent, in, u"    IF (", acc, u" + ", s, u") < (", p, u") THEN\n"});
            put({indent, in, u"        ", acc, u" := ", acc, u" + ", s, u";\n"});
            put({indent, in, u"    ELSE\n"});
            put({indent, in, u"        ", acc, u" := ", p, u";\n"});
        }
        put({indent, in, u"    END_IF;\n"});
        put({indent, in, u"END_IF;\n"});
        put({indent, in, en, u" := TRUE;"});
        if (latched) {
            put({u"\n", indent, in, q, u" := ", run, u" >= (", p, u");\n"});
            put({indent, in, u"IF ", q, u" THEN\n"});
            put({indent, in, u"    ", acc, u" := ", p, u";\n"});
            put({indent, in, u"ELSE\n"});
            put({indent, in, u"    ", acc, u" := ", run, u";\n"});
            put({indent, in, u"END_IF;"});
        }
    };
    // A call finding the enable off, `in` deeper likewise.
    const auto stop = [&](QStringView in) {
        if (latched)
            put({run, u" := 0;\n", indent, in});
        put({acc, u" := 0;\n", indent, in, en, u" := FALSE;"});
        if (latched)
            put({u"\n", indent, in, q, u" := FALSE;"});
    };
    if (literal == false) {
        stop(QStringView());
    } else if (literal == true) {
        count(QStringView());
    } else {
        put({u"IF (", enable, u") THEN\n", indent, u"    "});
        count(u"    ");
        put({u"\n", indent, u"ELSE\n", indent, u"    "});
        stop(u"    ");
        put({u"\n", indent, u"END_IF;"});
    }
}

// A read of the .Q of the timer of `tags` against `preset`: a positive number is reached
// only while the timer runs (its accumulator is 0 while it is off); any
// other preset only counts while the last call enabled it, as the soft
// PLC's .Q is FALSE while its timer is off.
QString q_read(const TimerTags& tags, const QString& preset)
{
    bool ok = false;
    const qint64 n = preset.toLongLong(&ok);
    if (ok && n > 0)
        return u'(' + tags.acc + u" >= "_s + preset + u')';
    return u'(' + tags.en + u" AND "_s + tags.acc + u" >= "_s + preset + u')';
}

// Whether a character ends a line, as the line splitting of the passes
// reads one.
bool ends_line(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0b || u == 0x0c || u == 0x1c || u == 0x1d || u == 0x1e || u == 0x85
           || u == 0x2028 || u == 0x2029;
}

// The line of `code` that holds `at`, without its line end.
QStringView line_at(QStringView code, qsizetype at)
{
    qsizetype from = at;
    while (from > 0 && !ends_line(code[from - 1]))
        --from;
    qsizetype to = at;
    while (to < code.size() && !ends_line(code[to]))
        ++to;
    return code.sliced(from, to - from);
}

// `timer` as the stem of one of its tags ending in `suffix`: every
// character no identifier holds as "_", runs of "_" as one, "N" before a
// leading digit, cut to leave `suffix` room within 40.
QString tag_candidate(QStringView timer, QStringView suffix)
{
    if (timer.size() + suffix.size() <= kMaxStudioNameLen && is_valid_studio_identifier(timer)) {
        // What the rule below leaves of such a name: all of it.
        QString out;
        out.reserve(timer.size() + suffix.size());
        out += timer;
        out += suffix;
        return out;
    }
    QString stem;
    stem.reserve(timer.size());
    for (const QChar c : timer) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (plain)
            stem.append(c);
        else if (!stem.endsWith(u'_'))
            stem.append(u'_');
    }
    if (stem.isEmpty())
        stem = QStringLiteral("Tmr");
    if (stem[0].isDigit())
        stem.prepend(u'N');
    stem.truncate(kMaxStudioNameLen - suffix.size());
    return stem + suffix.toString();
}

// The first tag of `timer` ending in `kind` ("ACC", "EN"), then "<kind>_1",
// "<kind>_2", ..., that no name of `taken_folded` has and Studio 5000
// takes; entered there. `next_number` keeps, for each first tag, the
// number after the last one given: timers whose names are cut to one stem
// share their numbers, and the thousandth is not tried against the 999
// taken before it.
QString free_tag(const QString& timer, QStringView kind, QSet<QString>& taken_folded,
                 QHash<QString, int>& next_number)
{
    QString candidate = tag_candidate(timer, kind);
    QString folded = candidate.toCaseFolded();  // folded once a candidate: thousands of timers fold it
    const QString first = folded;
    int n = next_number.value(first, 0);
    if (n > 0) {
        candidate = tag_candidate(timer, kind.toString() + u'_' + QString::number(n));
        folded = candidate.toCaseFolded();
    }
    while (taken_folded.contains(folded) || is_reserved_word(candidate) || !is_valid_studio_identifier(candidate)) {
        ++n;
        candidate = tag_candidate(timer, kind.toString() + u'_' + QString::number(n));
        folded = candidate.toCaseFolded();
    }
    next_number.insert(first, n + 1);
    taken_folded.insert(std::move(folded));
    return candidate;
}

// The sentence naming the tags of the timers of `names` whose tags are not
// "<name>ACC" and "<name>EN" (another name has one, or one would pass 40
// characters); empty when all are.
template <class TagsOf>
QString renamed_tags_said(const QStringList& names, const TagsOf& tags_of)
{
    QStringList said;
    for (const QString& n : names) {
        const TimerTags& t = tags_of(n);
        // Compared in place: no text made for each of thousands of timers.
        const auto is = [&n](const QString& tag, QStringView suffix) {
            return tag.size() == n.size() + suffix.size() && tag.startsWith(n) && tag.endsWith(suffix);
        };
        if (t.q.isEmpty()) {
            if (!is(t.acc, u"ACC") || !is(t.en, u"EN"))
                said.append(u"'"_s + n + u"' as '"_s + t.acc + u"' and '"_s + t.en + u'\'');
        } else if (!is(t.acc, u"ACC") || !is(t.en, u"EN") || !is(t.run, u"RUN") || !is(t.q, u"Q")) {
            said.append(u"'"_s + n + u"' as '"_s + t.acc + u"', '"_s + t.en + u"', '"_s + t.run + u"' and '"_s + t.q
                        + u'\'');
        }
    }
    if (said.isEmpty())
        return QString();
    return u" Where '<timer>ACC' or '<timer>EN' (or, for a timer with a variable preset, '<timer>RUN' or "
           u"'<timer>Q') is another name of the project in any letter case or passes 40 characters, the timer's "
           u"tags are named otherwise: "_s
        + said.join(u", "_s) + u'.';
}

// The sentence naming the timers of `names` that take their preset at each
// call through their RUN and Q tags; empty when none does.
template <class TagsOf>
QString latched_said(const QStringList& names, const TagsOf& tags_of)
{
    QStringList latched;
    for (const QString& n : names) {
        if (!tags_of(n).q.isEmpty())
            latched.append(n);
    }
    if (latched.isEmpty())
        return QString();
    return u" A timer whose preset is a variable ("_s + latched.join(u", "_s)
        + u") takes it at each call, as the soft PLC's timer does: a DINT tag named after it with 'RUN' holds the "
          u"time its enable has been on, which runs on past the preset, a BOOL tag with 'Q' the Q its last call "
          u"gave, and its accumulator the ET that call gave, which its .Q and .ET reads read until the next call, "
          u"so a preset changed before or after the call runs as in the soft PLC."_s;
}

}  // namespace

TimerTagTable timer_tag_names(const QSet<QString>& timers, QSet<QString>& taken_folded,
                              const QSet<QString>& variable_presets)
{
    QStringList names(timers.cbegin(), timers.cend());
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    TimerTagTable out;
    out.reserve(names.size());
    QHash<QString, int> next_number;
    for (const QString& n : names) {
        TimerTags t;
        t.acc = free_tag(n, u"ACC", taken_folded, next_number);
        t.en = free_tag(n, u"EN", taken_folded, next_number);
        if (variable_presets.contains(n)) {
            t.run = free_tag(n, u"RUN", taken_folded, next_number);
            t.q = free_tag(n, u"Q", taken_folded, next_number);
        }
        out.insert(n, std::move(t));
    }
    return out;
}

void add_missing_timer_tags(TimerTagTable& table, const QSet<QString>& timers,
                            const std::function<void(QSet<QString>& taken_folded)>& add_taken,
                            const QSet<QString>& variable_presets)
{
    QSet<QString> untagged;
    for (const QString& n : timers) {
        if (!table.contains(n))
            untagged.insert(n);
    }
    if (untagged.isEmpty())
        return;
    QSet<QString> taken;
    add_taken(taken);
    for (const TimerTags& t : std::as_const(table)) {
        for (const QString* tag : {&t.acc, &t.en, &t.run, &t.q}) {
            if (!tag->isEmpty())
                taken.insert(tag->toCaseFolded());
        }
    }
    table.insert(timer_tag_names(untagged, taken, variable_presets));
}

void collect_timer_calls(const QString& body, const QSet<QString>& timer_names, QHash<QString, QString>& out,
                         QSet<QString>* called)
{
    if (timer_names.isEmpty() || !body.contains(u":="))
        return;
    for (const TimerCall& c : timer_calls(body, uses_of(body), timer_names)) {
        out.insert(c.name, c.plain);
        if (called)
            called->insert(c.name);
    }
}

bool names_a_preset(QStringView code)
{
    for (qsizetype at = code.indexOf(u"PT"); at >= 0; at = code.indexOf(u"PT", at + 2)) {
        if (at > 0 && word_char(code[at - 1]))
            continue;
        const qsizetype i = argument(code, at, u"PT");
        if (i < 0)
            continue;
        const qsizetype v = skip_blanks(code, i);
        if (v >= code.size())
            continue;
        if ((code[v] == u'T' || code[v] == u't') && v + 1 < code.size() && code[v + 1] == u'#')
            continue;
        // Plain decimal digits ending the argument are a number as is_number
        // reads one; anything else (a name, an expression, "1_000") may not
        // be, and is left to it.
        qsizetype e = v;
        while (e < code.size() && code[e].isDigit())
            ++e;
        const qsizetype after = skip_blanks(code, e);
        if (e > v && after < code.size() && (code[after] == u',' || code[after] == u')'))
            continue;
        return true;
    }
    return false;
}

void collect_variable_presets(const QString& body, const QSet<QString>& timer_names, QSet<QString>& out)
{
    if (timer_names.isEmpty())
        return;
    for (const TimerCall& c : timer_calls(body, uses_of(body), timer_names)) {
        if (!is_number(c.plain))
            out.insert(c.name);
    }
}

std::optional<std::pair<qsizetype, qsizetype>> literal_timer_enable(QStringView code, qsizetype at,
                                                                    const QSet<QString>& timer_names)
{
    qsizetype i = at;
    while (i < code.size() && word_char(code[i]))
        ++i;
    if (i == at || (at > 0 && word_char(code[at - 1])))
        return std::nullopt;
    const QString name = code.sliced(at, i - at).toString();
    if (!timer_names.contains(name))
        return std::nullopt;
    i = skip_blanks(code, i);
    if (i >= code.size() || code[i] != u'(')
        return std::nullopt;
    const std::optional<TimerCall> c = call_at(code, at, i + 1, name);
    if (!c || !literal_enable(code.sliced(c->enable_start, c->enable_end - c->enable_start)))
        return std::nullopt;
    return std::pair{c->enable_start, c->enable_end};
}

QString rockwellize_timers(const QString& body, const QSet<QString>& timer_names, int scan_ms,
                           const QString& routine_name, QStringList& warnings,
                           const QHash<QString, QString>* called_elsewhere, const QSet<QString>* called_by_others,
                           const TimerTagTable* tags)
{
    if (timer_names.isEmpty())
        return body;

    // The body's uses, read once; every recognised call, wherever it stands
    // on its line, and the last preset of each instance: a read before the
    // first call sees the state the previous scan left, which the last call
    // of that scan set.
    const std::vector<Use> uses = uses_of(body);
    const std::vector<TimerCall> calls = timer_calls(body, uses, timer_names);
    QHash<QString, QString> last_pt;
    QHash<QString, int> call_count;
    QSet<QString> guarded;
    QSet<QString> variable_presets;
    for (const TimerCall& c : calls) {
        last_pt.insert(c.name, c.plain);
        ++call_count[c.name];
        if (c.guarded)
            guarded.insert(c.name);
        if (!is_number(c.plain))
            variable_presets.insert(c.name);
    }

    // Each timer's tags: the ones chosen for its scope, and for a timer
    // given none, free ones beside every name the body uses.
    TimerTagTable table = tags ? *tags : TimerTagTable();
    add_missing_timer_tags(
        table, timer_names,
        [&](QSet<QString>& taken) {
            for (const QString& w : names_used(body))
                taken.insert(w.toCaseFolded());
            for (const QString& n : timer_names)
                taken.insert(n.toCaseFolded());
        },
        variable_presets);
    const auto tags_of = [&table](const QString& name) -> const TimerTags& { return *table.constFind(name); };
    // A timer with tags for its Q and its time takes its preset at each
    // call, and its reads read what the call left.
    const auto latched = [&](const QString& name) { return !tags_of(name).q.isEmpty(); };
    // A timer without them that a call gives a variable preset: the
    // variable each such call names.
    QHash<QString, QString> unlatched_variable;

    QStringList names(timer_names.cbegin(), timer_names.cend());
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    // Recognised calls have a preset; an instance without one is never
    // called in a form the rewrite knows, here or in another routine.
    const QSet<QString> called(last_pt.keyBegin(), last_pt.keyEnd());
    if (called_elsewhere) {
        for (const QString& n : timer_names) {
            const auto it = called_elsewhere->constFind(n);
            if (it != called_elsewhere->cend() && !it->isEmpty() && !called.contains(n))
                last_pt.insert(n, *it);
        }
    }

    QSet<QString> reads_rewritten;
    QHash<QString, QString> unconverted;  // instance -> the line of its first call left as written
    // The code from `from` to `to` with each read of a timer rewritten
    // against the preset its last call so far gave, and each other call of
    // a timer noted as left as written. The ranges come in text order: the
    // uses are walked on from where the last range left them.
    std::size_t next = 0;
    const auto reads = [&](qsizetype from, qsizetype to, QString& out) {
        qsizetype kept = from;
        while (next < uses.size() && uses[next].start < from)
            ++next;
        for (std::size_t k = next; k < uses.size(); ++k) {
            const Use& u = uses[k];
            if (u.start < from)
                continue;
            if (u.end > to)
                break;
            next = k + 1;
            const QString n = name_of(body, u);
            if (u.member < 0) {
                from = u.end;
                if (timer_names.contains(n) && !unconverted.contains(n))
                    unconverted.insert(QString(n.data(), n.size()), py_strip(line_at(body, u.start).toString()));
                continue;
            }
            if (!timer_names.contains(n)) {
                // The member may itself start a read ("X.ET.Q" of a timer ET).
                from = u.member;
                continue;
            }
            from = u.end;
            out += QStringView(body).sliced(kept, u.start - kept);
            const QString name(n.data(), n.size());
            const TimerTags& t = tags_of(name);
            if (body[u.member] != u'Q')
                out += t.acc;
            else if (latched(name))
                out += t.q;
            else
                out += q_read(t, last_pt.value(name, u"0"_s));
            kept = u.end;
            reads_rewritten.insert(name);
        }
        out += QStringView(body).sliced(kept, to - kept);
    };
    QString out;
    {
        // Room for every call's block (its fixed text, its tags and preset
        // repeated, lines of a usual indentation): one buffer for all.
        qsizetype room = body.size();
        for (const TimerCall& c : calls) {
            const TimerTags& t = tags_of(c.name);
            room += 360 + 6 * t.acc.size() + 3 * t.en.size() + 2 * c.plain.size() + (c.enable_end - c.enable_start);
            if (!t.q.isEmpty())
                room += 300 + 8 * t.run.size() + 4 * t.q.size();
        }
        out.reserve(room);
    }
    qsizetype kept = 0;
    // The indentation of the line of the last call: many calls may share
    // a long line.
    qsizetype line_from = -1, line_to = -1;
    QString indent;
    for (const TimerCall& c : calls) {
        reads(kept, c.start, out);
        // The enable reads what the timers hold before this call.
        QString enable;
        reads(c.enable_start, c.enable_end, enable);
        // What the enable's range left of the uses is the call's own.
        while (next < uses.size() && uses[next].start < c.end)
            ++next;
        last_pt.insert(c.name, c.plain);
        if (c.start < line_from || c.start >= line_to) {
            const QStringView line = line_at(body, c.start);
            line_from = line.data() - body.constData();
            line_to = line_from + line.size();
            indent = leading_space(line);
        }
        if (!latched(c.name) && !is_number(c.plain) && !unlatched_variable.contains(c.name))
            unlatched_variable.insert(c.name, c.plain);
        append_timer_block(out, c, tags_of(c.name), enable, indent, scan_ms);
        kept = c.end;
    }
    reads(kept, body.size(), out);

    warnings.append(routine_prefix(routine_name) + QString::number(names.size())
                    + u" TON instance(s) ("_s + names.join(QStringLiteral(", "))
                    + u") replaced with manual DINT scan accumulators -- Studio 5000 rejects TON as a "
                      u"directly declarable tag type unless 'IEC 61131-3 compliant timer/counter "
                      u"instructions' is enabled project-wide, which this export can't guarantee. "
                      u"Requires the exported task to actually run periodically at the assumed "_s
                    + QString::number(scan_ms)
                    + u"ms rate for the accumulated time to be accurate -- see the MainTask's Rate in "
                      u"the generated L5X. An accumulator starts from 0 on the scan whose call enables its timer, "
                      u"as the soft PLC's timer does, and counts one period on each later call that finds it "
                      u"enabled (a BOOL tag named after the timer with 'EN' holds whether the last call enabled "
                      u"it): a timer called once every scan runs as in the soft PLC."_s
                    + latched_said(names, tags_of) + renamed_tags_said(names, tags_of));
    // A call left as written never advances the accumulator that its reads
    // now test.
    for (const QString& n : names) {
        const bool read = reads_rewritten.contains(n);
        // Counted per call: a timer called more or less often than once a
        // scan counts other than the time that passes.
        QStringList why;
        if (call_count.value(n) > 1)
            why << QString::number(call_count.value(n)) + u" calls in this routine"_s;
        if (guarded.contains(n))
            why << u"a call under an IF, CASE or loop, or after a RETURN"_s;
        if (called.contains(n) && called_by_others && called_by_others->contains(n))
            why << u"calls in other routines too"_s;
        if (const auto v = unlatched_variable.constFind(n); v != unlatched_variable.cend()) {
            warnings.append(routine_prefix(routine_name) + u"TON instance '"_s + n + u"' takes its preset from '"_s + *v
                            + u"', and the export has no tags here for the Q and the time its call gives -- its "
                              u"accumulator stops at the preset of the call that reaches it and its .Q compares with "
                              u"the preset as it stands at the read, so it runs apart from the soft PLC's once '"_s
                            + *v + u"' changes; give it a number as its preset, or convert it by hand."_s);
        }
        if (!why.isEmpty()) {
            warnings.append(routine_prefix(routine_name) + u"TON instance '"_s + n
                            + u"' is not called exactly once every scan ("_s + why.join(u"; "_s)
                            + u") -- its accumulator counts one scan period for each call that finds it enabled, "
                              u"where the soft PLC's timer counts the time that passes, so its .Q and .ET differ "
                              u"from the soft PLC's; call it once a scan, outside any IF, CASE or loop."_s);
        }
        if (!unconverted.contains(n)) {
            // No call at all: the reads test an accumulator that stays 0.
            if (read && !called.contains(n) && !(called_elsewhere && !called_elsewhere->value(n).isEmpty())) {
                warnings.append(routine_prefix(routine_name) + u"TON instance '"_s + n
                                + u"' is never called in this routine -- its .Q and .ET reads now use the "
                                  u"accumulator '"_s
                                + tags_of(n).acc + u"', which nothing advances (its .Q reads as FALSE, its .ET as 0); "
                                  u"convert them by hand."_s);
            }
            continue;
        }
        // Without reads the call still stays, naming an instance the export
        // does not declare (only its accumulator).
        warnings.append(routine_prefix(routine_name) + u'\'' + unconverted.value(n) + u"' calls TON instance '"_s + n
                        + u"' in a form that couldn't be auto-converted (expected '"_s + n
                        + (read ? u"(IN:=..., PT:=T#<n>MS);' on one line) -- its .Q and .ET reads now use "_s
                                      + (tags_of(n).q.isEmpty()
                                             ? u"the accumulator '"_s + tags_of(n).acc + u"', which"_s
                                             : u"'"_s + tags_of(n).q + u"' and the accumulator '"_s + tags_of(n).acc
                                                   + u"', which"_s)
                                      + u" this call never advances; convert it by hand."_s
                                : u"(IN:=..., PT:=<preset>);' on one line) -- left as written, but only its "
                                  u"accumulator '"_s
                                      + tags_of(n).acc + u"' is declared, so Studio 5000 will reject this call; convert it by "
                                            u"hand."_s));
    }
    return lines_joined_lf(std::move(out));
}

}  // namespace hmi::logic::studio5000
