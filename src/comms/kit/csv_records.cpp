/*
 * Guesses how a delimited text is written and splits it into records of cells. csv_sample cuts off
 * the leading part, sniff_csv_dialect derives a dialect from it, and read_csv_records applies a
 * dialect to the text; the calls share no state, so the dialect is all that links them. Sniffing
 * looks first for quoted fields beside a delimiter, then for a delimiter whose count per line is
 * steady, and settles for the default dialect when neither gives one. The reader is a character
 * state machine that throws CsvError when a field grows too long.
 */
#include "comms/kit/csv_records.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>

namespace hmi::comms {

namespace {

// Longest field the reader accepts, like common CSV readers.
constexpr qsizetype kFieldLimit = 131072;
// Characters of the file that the dialect is sniffed from.
constexpr qsizetype kSampleChars = 4096;

// A position in this string is also the candidate's index in the tables of guess_delimiter; the
// order sets no preference.
const QString kCandidates = QStringLiteral(",;\t");

// ---- sniffing ---------------------------------------------------------------

// A small insertion-ordered counter: ties go to the key seen first.
struct Counter {
    std::vector<std::pair<QString, int>> items;
    void add(const QString& key)
    {
        for (auto& [k, n] : items) {
            if (k == key) {
                ++n;
                return;
            }
        }
        items.emplace_back(key, 1);
    }
    int count(const QString& key) const
    {
        for (const auto& [k, n] : items)
            if (k == key)
                return n;
        return 0;
    }
    QString most_common() const
    {
        QString best;
        int best_n = -1;
        for (const auto& [k, n] : items) {
            if (n > best_n) {
                best = k;
                best_n = n;
            }
        }
        return best;
    }
};

// A quote may be known while the delimiter is empty; sniff_csv_dialect then keeps the quote and
// takes the delimiter and the space rule from guess_delimiter.
struct QuoteGuess {
    QString quote;  // empty: no quoted field found
    bool double_quote = false;
    QString delimiter;  // empty: none among the candidates
    bool skip_initial_space = false;
};

// Stage one: quoted fields standing next to a delimiter or a line end.
QuoteGuess guess_quote_and_delimiter(const QString& data)
{
    // Tried in this order: a delimiter on both sides, a field at a line's start, one at a line's
    // end, one alone on its line. The first pattern that matches anywhere ends the search; the
    // last has no delim or space group.
    static const char* const patterns[] = {
        R"((?P<delim>[^\w\n"'])(?P<space> ?)(?P<quote>["']).*?(?P=quote)(?P=delim))",
        R"((?:^|\n)(?P<quote>["']).*?(?P=quote)(?P<delim>[^\w\n"'])(?P<space> ?))",
        R"((?P<delim>[^\w\n"'])(?P<space> ?)(?P<quote>["']).*?(?P=quote)(?:$|\n))",
        R"((?:^|\n)(?P<quote>["']).*?(?P=quote)(?:$|\n))",
    };
    // Quoted fields may hold line breaks, so the dot must match them; \w must cover letters beyond
    // ASCII, or such a letter beside a quote would pass for a delimiter.
    const auto options = QRegularExpression::DotMatchesEverythingOption |
                         QRegularExpression::MultilineOption |
                         QRegularExpression::UseUnicodePropertiesOption;
    QuoteGuess g;
    Counter quotes;
    Counter delims;
    int spaces = 0;
    bool matched = false;
    for (const char* pattern : patterns) {
        const QRegularExpression re(QString::fromLatin1(pattern), options);
        const bool has_delim = re.namedCaptureGroups().contains(QStringLiteral("delim"));
        const bool has_space = re.namedCaptureGroups().contains(QStringLiteral("space"));
        auto it = re.globalMatch(data);
        while (it.hasNext()) {
            const auto m = it.next();
            // Set even when the character beside the quotes is no candidate: |"a"| ends the search
            // with a known quote and no delimiter.
            matched = true;
            const QString quote = m.captured(QStringLiteral("quote"));
            if (!quote.isEmpty())
                quotes.add(quote);
            if (!has_delim)
                continue;
            const QString delim = m.captured(QStringLiteral("delim"));
            if (!delim.isEmpty() && kCandidates.contains(delim))
                delims.add(delim);
            if (has_space && !m.captured(QStringLiteral("space")).isEmpty())
                ++spaces;
        }
        if (matched)
            break;
    }
    if (!matched)
        return g;

    g.quote = quotes.most_common();
    if (!delims.items.empty()) {
        g.delimiter = delims.most_common();
        // True only if as many matches had a space as had the winning delimiter: three commas with
        // three spaces give true, with two spaces false.
        g.skip_initial_space = delims.count(g.delimiter) == spaces;
    }
    // A third quote between two delimiters means quotes inside quoted fields
    // are written doubled.
    const QString d = QRegularExpression::escape(g.delimiter);
    const QString q = g.quote;
    // With a comma, "say ""hi""",x matches, as more than two quotes stand before the next comma;
    // "a","b" does not.
    const QString dq = QStringLiteral("((%1)|^)\\W*%2[^%1\\n]*%2[^%1\\n]*%2\\W*((%1)|$)").arg(d, q);
    g.double_quote = QRegularExpression(dq, QRegularExpression::MultilineOption |
                                                QRegularExpression::UseUnicodePropertiesOption)
                         .match(data)
                         .hasMatch();
    return g;
}

// Stage two: the candidate that occurs the same number of times on (nearly)
// every line, judged ten lines at a time.
std::pair<QString, bool> guess_delimiter(const QString& sample)
{
    QStringList lines;
    for (const QString& l : sample.split(QLatin1Char('\n')))
        if (!l.isEmpty())
            lines.append(l);
    const qsizetype n_lines = lines.size();
    const qsizetype chunk = std::min<qsizetype>(10, n_lines);

    // Per candidate: (occurrences on a line -> lines), in first-seen order.
    std::vector<std::vector<std::pair<qsizetype, int>>> freq(kCandidates.size());
    // Per candidate: the mode (occurrences, lines showing it less all others).
    std::vector<std::optional<std::pair<qsizetype, qsizetype>>> modes(kCandidates.size());
    std::vector<int> found;  // candidate indexes in the order they qualified

    // Called only once a candidate has qualified, so a first line exists. "a, b, c" counts 2 and 2
    // and gives true; "a, b,c" counts 2 and 1 and gives false.
    auto skip_space = [&](QChar d) {
        return lines[0].count(d) == lines[0].count(QString(d) + QLatin1Char(' '));
    };

    int iteration = 0;
    // The counts in freq carry over from block to block, so each round judges all lines read so
    // far.
    for (qsizetype start = 0, end = chunk; start < n_lines; start = end, end += chunk) {
        ++iteration;
        for (qsizetype i = start; i < std::min(end, n_lines); ++i) {
            for (qsizetype c = 0; c < kCandidates.size(); ++c) {
                const qsizetype f = lines[i].count(kCandidates[c]);
                auto& table = freq[c];
                auto it = std::find_if(table.begin(), table.end(), [f](const auto& e) { return e.first == f; });
                if (it == table.end())
                    table.emplace_back(f, 1);
                else
                    ++it->second;
            }
        }
        for (qsizetype c = 0; c < kCandidates.size(); ++c) {
            const auto& table = freq[c];
            if (table.size() == 1 && table[0].first == 0)
                continue;
            auto best = table.begin();
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it->second > best->second)
                    best = it;
            qsizetype others = 0;
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it != best)
                    others += it->second;
            // A line that departs from the mode weighs twice, once missing and once subtracted.
            // With 29 lines of two commas and one of three, the mode is (2, 28), a share of 0.93;
            // one such line among only ten leaves 8 of 10, too few to qualify.
            modes[c] = std::make_pair(best->first, static_cast<qsizetype>(best->second) - others);
        }
        const double total = static_cast<double>(std::min<qsizetype>(chunk * iteration, n_lines));
        double consistency = 1.0;
        const double threshold = 0.9;
        // The bar drops in steps of 0.01 until a candidate passes, so a perfectly regular one
        // beats one at 0.95 instead of tying with it.
        while (found.empty() && consistency >= threshold) {
            for (qsizetype c = 0; c < kCandidates.size(); ++c) {
                if (!modes[c])
                    continue;
                const auto [occurrences, lines_with] = *modes[c];
                // A candidate missing from most lines has a mode of zero occurrences and must not
                // win by that regularity.
                if (occurrences > 0 && lines_with > 0 &&
                    static_cast<double>(lines_with) / total >= consistency &&
                    std::find(found.begin(), found.end(), c) == found.end())
                    found.push_back(static_cast<int>(c));
            }
            consistency -= 0.01;
        }
        if (found.size() == 1) {
            const QChar d = kCandidates[found[0]];
            return {QString(d), skip_space(d)};
        }
        if (found.size() > 1)
            break;  // no later chunk changes the set; pick by preference
    }
    if (found.empty())
        return {QString(), false};
    // Several candidates passed at the same bar: comma goes before tab, tab before semicolon.
    for (const QChar d : {QLatin1Char(','), QLatin1Char('\t'), QLatin1Char(';')}) {
        if (std::find(found.begin(), found.end(), kCandidates.indexOf(d)) != found.end())
            return {QString(d), skip_space(d)};
    }
    return {QString(), false};
}

// The first `n` characters (code points) of the text.
QString leading_chars(const QString& text, qsizetype n)
{
    qsizetype units = 0;
    // A surrogate pair is two units but one character, so the cut never splits a pair.
    for (qsizetype chars = 0; chars < n && units < text.size(); ++chars)
        units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

}  // namespace

// Line ends play no part in the cut, so the sample's last line may be incomplete and look
// irregular to guess_delimiter.
QString csv_sample(const QString& text)
{
    return leading_chars(text, kSampleChars);
}

CsvDialect sniff_csv_dialect(QStringView sample_view)
{
    const QString sample = sample_view.toString();
    QuoteGuess g = guess_quote_and_delimiter(sample);
    if (g.delimiter.isEmpty()) {
        const auto [delim, skip] = guess_delimiter(sample);
        g.delimiter = delim;
        g.skip_initial_space = skip;
    }
    if (g.delimiter.isEmpty())
        return CsvDialect{};  // plain comma-separated values
    CsvDialect d;
    d.delimiter = g.delimiter[0];
    // A sample without quoted fields still gets a quote character, so that the reader recognises
    // such a field further down.
    d.quote = g.quote.isEmpty() ? QLatin1Char('"') : g.quote[0];
    d.double_quote = g.double_quote;
    d.skip_initial_space = g.skip_initial_space;
    return d;
}

// Feeds each physical line to process character by character, then signals eol. A record is
// complete when that eol brings the state back to StartRecord, so a quoted field can run over
// several lines. A blank line yields an empty record, and rows are not padded to equal length.
std::vector<QStringList> read_csv_records(QStringView text, const CsvDialect& dialect)
{
    enum class State { StartRecord, StartField, InField, InQuotedField, QuoteInQuotedField, EatCrnl };
    std::vector<QStringList> records;
    QStringList fields;
    QString field;
    State state = State::StartRecord;
    bool field_pending = false;  // a started field not yet saved (for end of input)

    auto save_field = [&] {
        fields.append(field);
        field.clear();
        field_pending = false;
    };
    auto add_char = [&](QChar c) {
        // Tested before appending: a field may hold exactly kFieldLimit UTF-16 units, and the next
        // one throws. A quote left open can end here, since it draws later lines into its field.
        if (field.size() >= kFieldLimit)
            throw CsvError(QStringLiteral("field larger than field limit (%1)").arg(kFieldLimit).toStdString());
        field.append(c);
        field_pending = true;
    };
    const QChar delim = dialect.delimiter;
    const QChar quote = dialect.quote;

    // One character, or the end of a physical line (eol).
    auto process = [&](QChar c, bool eol) {
        const bool line_break = !eol && (c == QLatin1Char('\n') || c == QLatin1Char('\r'));
        switch (state) {
        case State::StartRecord:
            if (eol)
                return;  // a blank line: a record without cells
            if (line_break) {
                state = State::EatCrnl;
                return;
            }
            state = State::StartField;
            [[fallthrough]];
        // A line that ends here still saves a cell: "a," gives two, the second empty. Only at a
        // field's start does a quote open a quoted field; skipped spaces leave the state as it is,
        // so a quote after them still counts.
        case State::StartField:
            if (eol || line_break) {
                save_field();
                state = eol ? State::StartRecord : State::EatCrnl;
            } else if (c == quote) {
                state = State::InQuotedField;
                field_pending = true;
            } else if (c == QLatin1Char(' ') && dialect.skip_initial_space) {
            } else if (c == delim) {
                save_field();
            } else {
                add_char(c);
                state = State::InField;
            }
            return;
        case State::InField:
            if (eol || line_break) {
                save_field();
                state = eol ? State::StartRecord : State::EatCrnl;
            } else if (c == delim) {
                save_field();
                state = State::StartField;
            } else {
                add_char(c);
            }
            return;
        case State::InQuotedField:
            // The line break was already added as ordinary characters, so eol adds nothing and the
            // field stays open into the next line.
            if (eol) {
            } else if (c == quote) {
                // With double_quote, "a""b" reads as a"b. Without it the second quote closes the
                // field and the rest is plain text, giving a"b" instead.
                state = dialect.double_quote ? State::QuoteInQuotedField : State::InField;
            } else {
                add_char(c);
            }
            return;
        case State::QuoteInQuotedField:
            if (!eol && c == quote) {
                add_char(c);
                state = State::InQuotedField;
            } else if (!eol && c == delim) {
                save_field();
                state = State::StartField;
            } else if (eol || line_break) {
                save_field();
                state = eol ? State::StartRecord : State::EatCrnl;
            } else {
                // Text after a closing quote joins the field.
                add_char(c);
                state = State::InField;
            }
            return;
        // The last field was saved at the break character; the LF of a CR LF is swallowed here.
        case State::EatCrnl:
            if (eol)
                state = State::StartRecord;
            return;
        }
    };

    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // One physical line, its terminator (CR LF, LF or CR) included.
        qsizetype end = i;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        // CR LF counts as one terminator; taken as two, it would add a blank record.
        if (end < n)
            end += (text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n')) ? 2 : 1;
        for (qsizetype k = i; k < end; ++k)
            process(text[k], false);
        // Also completes a last line that has no terminator.
        process(QChar(), true);
        i = end;
        if (state == State::StartRecord) {
            records.push_back(fields);
            fields.clear();
        }
    }
    // The input ended inside a record (a quoted field left open).
    if (state != State::StartRecord && (field_pending || state == State::InQuotedField)) {
        save_field();
        records.push_back(fields);
    }
    return records;
}

}  // namespace hmi::comms
