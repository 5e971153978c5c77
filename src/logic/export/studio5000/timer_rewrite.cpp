#include "logic/export/studio5000/timer_rewrite.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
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
};

bool word_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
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

// The rest of a call of timer `name` whose "(" ends at `at`: the enable up
// to the comma outside its parentheses and brackets, then the preset (a
// name, a number or a TIME literal of a shape the accumulator compares),
// ")" and ";".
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
    if (i == digits)
        return std::nullopt;
    c.preset = code.sliced(preset, i - preset).toString();
    i = skip_blanks(code, i);
    if (i >= code.size() || code[i] != u')')
        return std::nullopt;
    i = skip_blanks(code, i + 1);
    if (i >= code.size() || code[i] != u';')
        return std::nullopt;
    c.end = i + 1;
    if (!plain_preset(c.preset))
        return std::nullopt;
    return c;
}

// A word followed by "(" (a call, of a timer or not) or by ".Q" or ".ET" (a
// read).
const QRegularExpression& use_re()
{
    static const QRegularExpression re = py_regex(u"\\b(?P<n>\\w+)(?:\\s*(?P<call>\\()|\\.(?P<m>Q|ET)\\b)"_s);
    return re;
}

// Every recognised call of a timer of `timer_names` in `code`, in text
// order, wherever it stands on its line.
std::vector<TimerCall> timer_calls(const QString& code, const QSet<QString>& timer_names)
{
    std::vector<TimerCall> out;
    if (!code.contains(u":="))
        return out;  // no call can be one: spare the search
    const QRegularExpression& use = use_re();
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = use.match(code, from);
        if (!m.hasMatch())
            break;
        from = m.capturedEnd();
        if (!m.hasCaptured(u"call") || !timer_names.contains(m.captured(u"n")))
            continue;
        if (std::optional<TimerCall> c = call_at(code, m.capturedStart(), m.capturedEnd(), m.captured(u"n"))) {
            from = c->end;
            out.push_back(std::move(*c));
        }
    }
    return out;
}

QString timer_block(const TimerCall& c, const QString& enable, const QString& indent, int scan_ms)
{
    const QString acc = c.name + QStringLiteral("ACC");
    const QString p = plain_preset(c.preset).value_or(c.preset);
    const QString s = QString::number(scan_ms);
    const std::optional<bool> literal = literal_enable(enable);
    QStringList lines;
    if (literal == false) {
        lines << acc + QStringLiteral(" := 0;");
    } else if (literal == true) {
        lines << QStringLiteral("IF (") + acc + u" + "_s + s + u") < ("_s + p + u") THEN"_s
              << indent + u"    "_s + acc + u" := "_s + acc + u" + "_s + s + u';'
              << indent + u"ELSE"_s
              << indent + u"    "_s + acc + u" := "_s + p + u';'
              << indent + u"END_IF;"_s;
    } else {
        lines << QStringLiteral("IF (") + enable + u") THEN"_s
              << indent + u"    IF ("_s + acc + u" + "_s + s + u") < ("_s + p + u") THEN"_s
              << indent + u"        "_s + acc + u" := "_s + acc + u" + "_s + s + u';'
              << indent + u"    ELSE"_s
              << indent + u"        "_s + acc + u" := "_s + p + u';'
              << indent + u"    END_IF;"_s
              << indent + u"ELSE"_s
              << indent + u"    "_s + acc + u" := 0;"_s
              << indent + u"END_IF;"_s;
    }
    return lines.join(u'\n');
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

}  // namespace

void collect_timer_calls(const QString& body, const QSet<QString>& timer_names, QHash<QString, QString>& out)
{
    if (timer_names.isEmpty())
        return;
    for (const TimerCall& c : timer_calls(body, timer_names))
        out.insert(c.name, *plain_preset(c.preset));
}

QString rockwellize_timers(const QString& body, const QSet<QString>& timer_names, int scan_ms,
                           const QString& routine_name, QStringList& warnings,
                           const QHash<QString, QString>* called_elsewhere)
{
    if (timer_names.isEmpty())
        return body;

    QStringList names(timer_names.cbegin(), timer_names.cend());
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });

    // Every recognised call, wherever it stands on its line, and the last
    // preset of each instance: a read before the first call sees the state
    // the previous scan left, which the last call of that scan set.
    const std::vector<TimerCall> calls = timer_calls(body, timer_names);
    QHash<QString, QString> last_pt;
    for (const TimerCall& c : calls)
        last_pt.insert(c.name, *plain_preset(c.preset));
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
    // a timer noted as left as written.
    const QRegularExpression& use = use_re();
    const auto reads = [&](qsizetype from, qsizetype to, QString& out) {
        qsizetype kept = from;
        while (from < to) {
            const QRegularExpressionMatch r = use.match(body, from);
            if (!r.hasMatch() || r.capturedEnd() > to)
                break;
            const QString n = r.captured(u"n");
            if (r.hasCaptured(u"call")) {
                from = r.capturedEnd();
                if (timer_names.contains(n) && !unconverted.contains(n))
                    unconverted.insert(n, py_strip(line_at(body, r.capturedStart()).toString()));
                continue;
            }
            if (!timer_names.contains(n)) {
                // The member may itself start a read ("X.ET.Q" of a timer ET).
                from = r.capturedStart(u"m");
                continue;
            }
            from = r.capturedEnd();
            out += QStringView(body).sliced(kept, r.capturedStart() - kept);
            out += r.captured(u"m") == u"Q" ? u'(' + n + u"ACC >= "_s + last_pt.value(n, u"0"_s) + u')' : n + u"ACC"_s;
            kept = r.capturedEnd();
            reads_rewritten.insert(n);
        }
        out += QStringView(body).sliced(kept, to - kept);
    };
    QString out;
    out.reserve(body.size() + qsizetype(calls.size()) * 160);
    qsizetype kept = 0;
    for (const TimerCall& c : calls) {
        reads(kept, c.start, out);
        // The enable reads what the timers hold before this call.
        QString enable;
        reads(c.enable_start, c.enable_end, enable);
        last_pt.insert(c.name, *plain_preset(c.preset));
        out += timer_block(c, enable, leading_space(line_at(body, c.start)), scan_ms);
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
                      u"the generated L5X. An accumulator counts the scan that enables its timer as a whole "
                      u"period, where the soft PLC's timer starts from 0 on that scan: its .Q turns TRUE one "
                      u"scan sooner and its .ET reads one period more while it runs (and with a preset of 0 "
                      u"its .Q reads TRUE while it is off)."_s);
    // A call left as written never advances the accumulator that its reads
    // now test.
    for (const QString& n : names) {
        const bool read = reads_rewritten.contains(n);
        if (!unconverted.contains(n)) {
            // No call at all: the reads test an accumulator that stays 0, a
            // .Q read against the preset 0 is always TRUE.
            if (read && !called.contains(n) && !(called_elsewhere && !called_elsewhere->value(n).isEmpty())) {
                warnings.append(routine_prefix(routine_name) + u"TON instance '"_s + n
                                + u"' is never called in this routine -- its .Q and .ET reads now use the "
                                  u"accumulator '"_s
                                + n + u"ACC', which nothing advances (its .Q reads as always TRUE); "
                                  u"convert them by hand."_s);
            }
            continue;
        }
        // Without reads the call still stays, naming an instance the export
        // does not declare (only its accumulator).
        warnings.append(routine_prefix(routine_name) + u'\'' + unconverted.value(n) + u"' calls TON instance '"_s + n
                        + u"' in a form that couldn't be auto-converted (expected '"_s + n
                        + (read ? u"(IN:=..., PT:=T#<n>MS);' on one line) -- its .Q and .ET reads now use the "
                                  u"accumulator '"_s
                                      + n + u"ACC', which this call never advances; convert it by hand."_s
                                : u"(IN:=..., PT:=<preset>);' on one line) -- left as written, but only its "
                                  u"accumulator '"_s
                                      + n + u"ACC' is declared, so Studio 5000 will reject this call; convert it by "
                                            u"hand."_s));
    }
    return join_lf(py_splitlines(out));
}

}  // namespace hmi::logic::studio5000
