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

QString timer_block(const QRegularExpressionMatch& m, const QString& indent, int scan_ms, const KeywordSpelling& keywords)
{
    const QString acc = m.captured(1) + QStringLiteral("ACC");
    const QString enable = m.captured(2);
    const QString p = plain_preset(m.captured(3)).value_or(m.captured(3));
    const QString s = QString::number(scan_ms);
    const QString trimmed = py_strip(enable);
    QStringList lines;
    if (trimmed == u"FALSE"_s || trimmed == keywords.of(u"FALSE"_s)) {
        lines << acc + QStringLiteral(" := 0;");
    } else if (trimmed == u"TRUE"_s || trimmed == keywords.of(u"TRUE"_s)) {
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

// A recognised call of one of `timer_names` on `line`: no match when there
// is none.
QRegularExpressionMatch timer_call(const QString& line, const QSet<QString>& timer_names)
{
    // Blanks may stand around the parentheses and the ":=" of either
    // argument; the enable text keeps what follows its ":=". The preset is
    // a name, a number or a TIME literal.
    static const QRegularExpression call_re = py_regex(
        QStringLiteral("(\\w+)\\s*\\(\\s*IN\\s*:=(.*?),\\s*PT\\s*:=\\s*([Tt]#\\w+|\\w+)\\s*\\)\\s*;"));
    if (!line.contains(u"IN") || !line.contains(u":="))
        return {};  // no call can match: spare the search
    QRegularExpressionMatch m = call_re.match(line);
    if (m.hasMatch() && timer_names.contains(m.captured(1)) && plain_preset(m.captured(3)))
        return m;
    return {};
}

}  // namespace

void collect_timer_calls(const QString& body, const QSet<QString>& timer_names, QHash<QString, QString>& out)
{
    if (timer_names.isEmpty())
        return;
    for (const QString& line : py_splitlines(body)) {
        if (const QRegularExpressionMatch m = timer_call(line, timer_names); m.hasMatch())
            out.insert(m.captured(1), *plain_preset(m.captured(3)));
    }
}

QString rockwellize_timers(const QString& body, const QSet<QString>& timer_names, int scan_ms,
                           const QString& routine_name, QStringList& warnings,
                           const QHash<QString, QString>* called_elsewhere, const KeywordSpelling* keywords)
{
    if (timer_names.isEmpty())
        return body;

    QStringList names(timer_names.cbegin(), timer_names.cend());
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    // Instance names are identifiers: a read or call is any word followed by
    // ".Q", ".ET" or "(", kept when the word is one of the timers. One
    // pattern for all names keeps the cost per line independent of their
    // number.
    static const QRegularExpression read_re = py_regex(u"\\b(?P<n>\\w+)\\.(?P<m>Q|ET)\\b"_s);
    static const QRegularExpression any_call_re = py_regex(u"\\b(?P<n>\\w+)\\s*\\("_s);

    const QStringList lines = py_splitlines(body);
    // Which line holds a recognised call, and the last preset of each
    // instance: a read above the first call sees the state the previous
    // scan left, which the last call of that scan set.
    std::vector<QRegularExpressionMatch> calls(std::size_t(lines.size()));
    QHash<QString, QString> last_pt;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QRegularExpressionMatch m = timer_call(lines[i], timer_names);
        if (m.hasMatch()) {
            last_pt.insert(m.captured(1), *plain_preset(m.captured(3)));
            calls[std::size_t(i)] = std::move(m);
        }
    }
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
    QHash<QString, QString> unconverted;  // instance -> its first call left as written
    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch& m = calls[std::size_t(i)];
        if (m.hasMatch()) {
            last_pt.insert(m.captured(1), *plain_preset(m.captured(3)));
            out.append(line.left(m.capturedStart()) + timer_block(m, leading_space(line), scan_ms, keywords ? *keywords : KeywordSpelling())
                       + line.mid(m.capturedEnd()));
            continue;
        }
        if (!line.contains(u'.') && !line.contains(u'(')) {
            out.append(line);
            continue;
        }
        for (auto it = any_call_re.globalMatch(line); it.hasNext();) {
            const QString n = it.next().captured(u"n");
            if (timer_names.contains(n) && !unconverted.contains(n))
                unconverted.insert(n, py_strip(line));
        }
        QString text;
        qsizetype kept = 0;
        for (qsizetype from = 0;;) {
            const QRegularExpressionMatch r = read_re.match(line, from);
            if (!r.hasMatch())
                break;
            const QString n = r.captured(u"n");
            if (!timer_names.contains(n)) {
                // The member may itself start a read ("X.ET.Q" of a timer ET).
                from = r.capturedStart(u"m");
                continue;
            }
            from = r.capturedEnd();
            text += QStringView(line).mid(kept, r.capturedStart() - kept);
            text += r.captured(u"m") == u"Q" ? u'(' + n + u"ACC >= "_s + last_pt.value(n, u"0"_s) + u')'
                                             : n + u"ACC"_s;
            kept = r.capturedEnd();
            reads_rewritten.insert(n);
        }
        text += QStringView(line).mid(kept);
        out.append(text);
    }

    warnings.append(routine_prefix(routine_name) + QString::number(names.size())
                    + u" TON instance(s) ("_s + names.join(QStringLiteral(", "))
                    + u") replaced with manual DINT scan accumulators -- Studio 5000 rejects TON as a "
                      u"directly declarable tag type unless 'IEC 61131-3 compliant timer/counter "
                      u"instructions' is enabled project-wide, which this export can't guarantee. "
                      u"Requires the exported task to actually run periodically at the assumed "_s
                    + QString::number(scan_ms)
                    + u"ms rate for the accumulated time to be accurate -- see the MainTask's Rate in "
                      u"the generated L5X."_s);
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
    return join_lf(out);
}

}  // namespace hmi::logic::studio5000
