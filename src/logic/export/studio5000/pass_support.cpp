#include "logic/export/studio5000/pass_support.h"

#include "core/py_lines.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "core/st_text_mask.h"
#include "logic/st/parser.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>

namespace hmi::logic::studio5000::detail {

using namespace Qt::Literals::StringLiterals;

QString leading_space(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && is_py_space(line[i].unicode()))
        ++i;
    return line.left(i).toString();
}

QString trailing_space(QStringView line)
{
    qsizetype i = line.size();
    while (i > 0 && is_py_space(line[i - 1].unicode()))
        --i;
    return line.mid(i).toString();
}

QString join_lf(const QStringList& lines) { return lines.join(u'\n'); }

QString lines_joined_lf(QString text)
{
    for (const QChar ch : std::as_const(text)) {
        const char16_t c = ch.unicode();
        if (c != u'\n' && (c <= 0x1E || c == 0x85 || c >= 0x2028) && is_py_line_break(c))
            return join_lf(py_splitlines(text));
    }
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

StatementLines::StatementLines(const QString& body)
    : body_(body), kinds_(std::size_t(body.size()), Kind::Code)
{
    const std::vector<StTextSpan> spans = st_text_spans(body_);
    for (const StTextSpan& span : spans) {
        std::fill(kinds_.begin() + span.from, kinds_.begin() + span.to,
                  span.kind == StTextSpan::Kind::String ? Kind::String : Kind::Comment);
    }
    // Only the last literal can be left open: it runs to the end.
    if (!spans.empty() && spans.back().kind == StTextSpan::Kind::String) {
        const StTextSpan& last = spans.back();
        last_open_ = last.to - last.from < 2 || body_[last.to - 1] != body_[last.from];
    }
    for_each_py_line(body_, [&](QStringView line) { lines_.push_back(line); });
    valid_utf16_ = QStringView(body_).isValidUtf16();
}

bool StatementLines::code_matches(qsizetype line, const QRegularExpression& pattern) const
{
    const QStringView text = lines_[std::size_t(line)];
    const qsizetype from = text.data() - body_.constData();
    // The library checks the subject's encoding from the offset to the end
    // on every search unless told not to: once per line, that alone grows
    // with the square of the body. The body was checked once when read; a
    // body that fails the check keeps the library's own check (and its
    // refusal) on each search.
    const QRegularExpression::MatchOptions options =
        valid_utf16_ ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption;
    if (next_.from < 0 || from < next_.from || from > next_.at || next_.pattern != pattern) {
        const QRegularExpressionMatch m = pattern.match(body_, from, QRegularExpression::NormalMatch, options);
        next_ = {pattern, from, m.hasMatch() ? m.capturedStart() : kNone};
    }
    const qsizetype end = from + text.size();
    if (next_.at >= end)
        return false;
    // The matches from there on, in order: the one after the last looked
    // at is where a search from any offset between the two would start,
    // so the next line is answered from it without searching again.
    for (auto it = pattern.globalMatch(body_, next_.at, QRegularExpression::NormalMatch, options); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype at = m.capturedStart();
        if (m.capturedLength() > 0)
            next_ = {pattern, m.capturedEnd(), it.hasNext() ? it.peekNext().capturedStart() : kNone};
        else
            next_.from = -1;
        if (at >= end)
            return false;
        if (kind(at) == Kind::Code)
            return true;
    }
    return false;
}

std::vector<LineStatement> StatementLines::statements(qsizetype line) const
{
    const QStringView text = lines_[std::size_t(line)];
    const qsizetype from = text.data() - body_.constData();
    // What stands between statements (comments, and the ";" of an empty
    // statement, which is dropped): kept with the statement before it, or
    // ahead of the line's first one.
    const auto is_code = [&](qsizetype i) {
        return kind(from + i) != Kind::Comment && !is_py_space(text[i].unicode());
    };
    const auto has_comment = [&](qsizetype a, qsizetype b) {
        for (qsizetype i = a; i < b; ++i) {
            if (kind(from + i) == Kind::Comment)
                return true;
        }
        return false;
    };
    const auto rstripped = [](QString t) {
        t.chop(trailing_space(t).size());
        return t;
    };
    std::vector<LineStatement> out;
    QString pending;
    const auto keep_between = [&](qsizetype a, qsizetype b) {
        if (has_comment(a, b))
            pending += text.sliced(a, b - a);
    };
    const auto start = [&](LineStatement s) {
        if (!pending.isEmpty()) {
            if (out.empty())
                s.before = pending;
            else
                out.back().after += rstripped(pending);
            pending.clear();
        }
        out.push_back(std::move(s));
    };
    // The line's own indentation and trailing space stay the caller's,
    // also where they stand inside a comment.
    const qsizetype n = text.size() - trailing_space(text).size();
    qsizetype a = std::min(leading_space(text).size(), n);
    while (a < n) {
        qsizetype b = a;
        while (b < n && !(text[b] == u';' && kind(from + b) == Kind::Code))
            ++b;
        qsizetype f = a;
        while (f < b && !is_code(f))
            ++f;
        if (f == b) {
            keep_between(a, b);
        } else if (b < n) {
            keep_between(a, f);
            start({{}, py_strip(text.sliced(f, b - f)) + u';', {}});
        } else {
            qsizetype l = b - 1;
            while (!is_code(l))
                --l;
            keep_between(a, f);
            // A literal still open at the line's end runs on to the next
            // line: a ";" added here would stand inside it.
            const qsizetype next = from + l + 1;
            const bool open = kind(from + l) == Kind::String
                && (next < qsizetype(kinds_.size()) ? kind(next) == Kind::String : last_open_);
            start({{}, text.sliced(f, l + 1 - f).toString() + (open ? u""_s : u";"_s), {}});
            keep_between(l + 1, n);
        }
        a = b + 1;
    }
    if (!pending.isEmpty() && !out.empty())
        out.back().after += rstripped(pending);
    return out;
}

QString statements_line(const QStringList& stmts, const QString& indent, const QString& trailing)
{
    return indent + stmts.join(u'\n' + indent) + trailing;
}

QString rewrite_statement_lines(const QString& body, const QRegularExpression& pattern,
                                const std::function<QStringList(const QString& stmt)>& rewrite)
{
    // The lines joined by LF as they are written: a line left as it stands
    // is copied in, never made a string of its own first.
    QString out;
    out.reserve(body.size() + body.size() / 8);
    const StatementLines lines(body);
    for (qsizetype i = 0; i < qsizetype(lines.lines().size()); ++i) {
        const QStringView line = lines.lines()[std::size_t(i)];
        if (i > 0)
            out += u'\n';
        const std::vector<LineStatement> stmts =
            lines.code_matches(i, pattern) ? lines.statements(i) : std::vector<LineStatement>();
        if (stmts.empty()) {
            out += line;
            continue;
        }
        QStringList rewritten;
        for (const LineStatement& stmt : stmts) {
            QStringList s = rewrite(stmt.stmt);
            s.front().prepend(stmt.before);
            s.back().append(stmt.after);
            rewritten += s;
        }
        out += statements_line(rewritten, leading_space(line), trailing_space(line));
    }
    return out;
}

QStringList split_args(QStringView args)
{
    QStringList out;
    for (QStringView a : args.split(u','))
        out.append(py_strip(a));
    return out;
}

QStringView word_before(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && is_py_space(text[end - 1].unicode()))
        --end;
    qsizetype start = end;
    while (start > 0 && (text[start - 1] == u'_' || text[start - 1].isLetterOrNumber()))
        --start;
    return text.sliced(start, end - start);
}

QString joined_member_access(const QString& code)
{
    if (!code.contains(u'.'))
        return code;
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    const auto starts_word = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    const auto in_word = [&](char16_t c) { return starts_word(c) || (c >= u'0' && c <= u'9'); };
    std::vector<bool> mask;
    QString out;
    qsizetype kept = 0;
    const qsizetype n = code.size();
    for (qsizetype at = 0; at < n; ++at) {
        if (code[at] != u'.' || (at > 0 && code[at - 1] == u'.') || (at + 1 < n && code[at + 1] == u'.'))
            continue;
        qsizetype before = at;
        while (before > 0 && blank(code[before - 1].unicode()))
            --before;
        qsizetype after = at + 1;
        while (after < n && blank(code[after].unicode()))
            ++after;
        if ((before == at && after == at + 1) || before == 0 || after == n || !starts_word(code[after].unicode()))
            continue;
        // What holds the member: a name ("V1") or an element ("A[2]"), not
        // a number.
        const char16_t last = code[before - 1].unicode();
        if (last != u']') {
            qsizetype start = before;
            while (start > 0 && in_word(code[start - 1].unicode()))
                --start;
            if (start == before || !starts_word(code[start].unicode()))
                continue;
        }
        if (mask.empty())
            mask = st_text_mask(code, true);
        if (mask[std::size_t(at)] || mask[std::size_t(before - 1)] || mask[std::size_t(after)])
            continue;
        out += QStringView(code).sliced(kept, before - kept);
        out += u'.';
        kept = after;
    }
    if (kept == 0)
        return code;
    out += QStringView(code).sliced(kept);
    return out;
}

namespace {

// Block words after which a statement or a block's part begins, and block
// words that begin a block's part or end a block: a break or comment next
// to one the parser took as a keyword parts statements, not the tokens of
// one. A variable spelt like one ("DO := DO + 1;") is a name to the parser
// and so to this pass.
bool one_of(QStringView word, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](QStringView w) { return word.compare(w, Qt::CaseInsensitive) == 0; });
}

bool ends_statement_head(QStringView word)
{
    return one_of(word, {u"THEN", u"DO", u"OF", u"ELSE", u"REPEAT", u"VAR", u"VAR_INPUT", u"VAR_OUTPUT",
                         u"VAR_IN_OUT", u"END_VAR", u"END_IF", u"END_CASE", u"END_FOR", u"END_WHILE",
                         u"END_REPEAT", u"STRUCT", u"END_STRUCT", u"END_TYPE", u"END_FUNCTION_BLOCK"});
}

bool starts_block_part(QStringView word)
{
    return one_of(word, {u"ELSE", u"ELSIF", u"UNTIL", u"VAR", u"VAR_INPUT", u"VAR_OUTPUT", u"VAR_IN_OUT",
                         u"END_VAR", u"END_IF", u"END_CASE", u"END_FOR", u"END_WHILE", u"END_REPEAT",
                         u"END_STRUCT", u"END_TYPE", u"FUNCTION_BLOCK", u"END_FUNCTION_BLOCK", u"TYPE"});
}

bool is_comment(const SourceToken& t)
{
    return t.kind == SourceToken::Kind::LineComment || t.kind == SourceToken::Kind::BlockComment;
}

// Whether each token stands in a declaration block, from its VAR,
// VAR_INPUT, VAR_OUTPUT or VAR_IN_OUT to its END_VAR. The exports read a
// declaration by its words as written (the block's, the type's name) and
// take its variables from the parsed source, so a keyword there keeps the
// letter case its routine gave it.
std::vector<bool> in_declarations(const QString& code, const std::vector<SourceToken>& tokens)
{
    std::vector<bool> out(tokens.size(), false);
    bool inside = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SourceToken& t = tokens[i];
        const QStringView word = QStringView(code).sliced(t.start, t.length);
        if (t.kind == SourceToken::Kind::Keyword && one_of(word, {u"VAR", u"VAR_INPUT", u"VAR_OUTPUT", u"VAR_IN_OUT"}))
            inside = true;
        out[i] = inside;
        if (t.kind == SourceToken::Kind::Keyword && one_of(word, {u"END_VAR"}))
            inside = false;
    }
    return out;
}

}  // namespace

bool ends_line_outside_st(char16_t c)
{
    return c == u'\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85 || c == 0x2028
           || c == 0x2029;
}

QString statements_joined(const QString& code, SourceUnit unit)
{
    std::vector<SourceToken> tokens;
    try {
        tokens = source_tokens(code, unit);
    } catch (const ParseError&) {
        // The soft PLC refuses it: the export reports that of the source as
        // written.
        return code;
    }
    return statements_joined(code, tokens);
}

QString statements_joined(const QString& code, const std::vector<SourceToken>& tokens)
{
    // A line comment runs to the line feed for the soft PLC; a target
    // ends it at any other line end too, which would make code of the rest.
    // Each such character inside one is a blank there (same length, so
    // every offset stays).
    QString text = code;
    for (const SourceToken& t : tokens) {
        if (t.kind != SourceToken::Kind::LineComment)
            continue;
        for (qsizetype at = t.start; at < t.start + t.length; ++at) {
            if (ends_line_outside_st(text[at].unicode()))
                text[at] = u' ';
        }
    }
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    // Comments taken out of the statement being read: block comments go
    // ahead of line comments, which run to the line's end.
    QStringList pending_blocks;
    QStringList pending_lines;
    qsizetype kept = 0;
    qsizetype gap_from = 0;
    const SourceToken* prev = nullptr;
    std::size_t i = 0;
    std::vector<std::size_t> comments;
    const auto word = [&](const SourceToken* t) { return QStringView(text).sliced(t->start, t->length); };
    for (;;) {
        comments.clear();
        while (i < tokens.size() && is_comment(tokens[i]))
            comments.push_back(i++);
        const SourceToken* next = i < tokens.size() ? &tokens[i] : nullptr;
        const qsizetype gap_to = next ? next->start : n;
        // A line break among the gap's blanks (not inside its comments).
        bool broken = false;
        qsizetype at = gap_from;
        for (const std::size_t c : comments) {
            for (; at < tokens[c].start && !broken; ++at)
                broken = text[at] == u'\n' || text[at] == u'\r';
            at = tokens[c].start + tokens[c].length;
        }
        for (; at < gap_to && !broken; ++at)
            broken = text[at] == u'\n' || text[at] == u'\r';
        const bool parts = !prev || !next || word(prev) == u";"
                           || (prev->kind == SourceToken::Kind::Keyword && ends_statement_head(word(prev)))
                           || (next->kind == SourceToken::Kind::Keyword && starts_block_part(word(next)));
        const bool pending = !pending_blocks.isEmpty() || !pending_lines.isEmpty();
        if (broken || !comments.empty() || (parts && pending)) {
            out += QStringView(text).sliced(kept, gap_from - kept);
            if (parts) {
                // The comments taken out of the statement follow its end.
                if (pending) {
                    for (const QString& c : std::as_const(pending_blocks))
                        out += u' ' + c;
                    for (const QString& c : std::as_const(pending_lines))
                        out += u' ' + c;
                    // A line comment ends at a line feed only: the one
                    // that follows, or one of its own. A carriage return
                    // alone would leave it running on over the code of
                    // the next line (a target ends the line there).
                    qsizetype first = gap_from;
                    while (first < gap_to && (text[first] == u' ' || text[first] == u'\t'))
                        ++first;
                    const bool line_feed_follows =
                        first < gap_to
                        && (text[first] == u'\n' || (text[first] == u'\r' && first + 1 < gap_to && text[first + 1] == u'\n'));
                    if (!pending_lines.isEmpty() && !line_feed_follows)
                        out += u'\n';
                    pending_blocks.clear();
                    pending_lines.clear();
                }
                out += QStringView(text).sliced(gap_from, gap_to - gap_from);
            } else {
                for (const std::size_t c : comments) {
                    const SourceToken& t = tokens[c];
                    (t.kind == SourceToken::Kind::LineComment ? pending_lines : pending_blocks)
                        .append(text.sliced(t.start, t.length));
                }
                // One blank stands for the gap, none before the ";".
                if (word(next) != u";")
                    out += u' ';
            }
            kept = gap_to;
        }
        if (!next)
            break;
        prev = next;
        gap_from = next->start + next->length;
        ++i;
    }
    out += QStringView(text).sliced(kept);
    return out;
}

namespace {

// The spellings of `word` in other letter cases: the upper, the lower and
// the capitalised one first, then every other, each handed to `take` until
// it takes one (returns true).
template <class Take>
bool each_letter_case(const QString& word, Take take)
{
    for (const QString& spelt : {word.toUpper(), word.toLower(), word.left(1).toUpper() + word.mid(1).toLower()}) {
        if (take(spelt))
            return true;
    }
    std::vector<qsizetype> letters;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i].isLetter())
            letters.push_back(i);
    }
    // Keywords are at most 18 characters long: every case is counted.
    QString spelt = word.toLower();
    for (std::uint32_t upper = 0; upper < (std::uint32_t(1) << letters.size()); ++upper) {
        for (std::size_t k = 0; k < letters.size(); ++k)
            spelt[letters[k]] = (upper >> k) & 1 ? spelt[letters[k]].toUpper() : spelt[letters[k]].toLower();
        if (take(spelt))
            return true;
    }
    return false;
}

// `code` with each keyword spelt exactly as one of `names` in a letter case
// none of them has: the soft PLC reads a keyword in any case, and the
// passes, which find names by their spelling, leave it. `spelling` holds
// the form each word has taken so far, so that every source gives a word
// the same one. A keyword every case of which is a name stays as written
// and goes to `stuck`, once.
QString keywords_spelt_apart(const QString& code, const std::vector<SourceToken>& tokens, const QSet<QString>& names,
                             QHash<QString, QString>& spelling, QStringList& stuck)
{
    QString out = code;
    const std::vector<bool> declaring = in_declarations(code, tokens);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const SourceToken& t = tokens[k];
        if (t.kind != SourceToken::Kind::Keyword || declaring[k])
            continue;
        const QString word = code.sliced(t.start, t.length);
        if (!names.contains(word))
            continue;
        auto it = spelling.find(word);
        if (it == spelling.end()) {
            QString free;
            if (!each_letter_case(word, [&](const QString& spelt) {
                    free = spelt;
                    return !names.contains(spelt);
                }))
                free = word;
            it = spelling.insert(word, free);
        }
        if (*it == word) {
            if (!stuck.contains(word))
                stuck.append(word);
            continue;
        }
        out.replace(t.start, t.length, *it);
    }
    return out;
}

}  // namespace

QString KeywordSpelling::pattern_of(const QString& upper) const
{
    const QString spelt = of(upper);
    return spelt == upper ? upper : u"(?:"_s + upper + u'|' + QRegularExpression::escape(spelt) + u')';
}

Value with_code_spelt_plainly(const Value& project, QStringList* warnings, KeywordSpelling* respelt)
{
    if (!project.is_dict())
        return project;
    // Every routine shares one variable scope in the soft PLC, and the
    // passes rename, mark and share names by spelling across routines and
    // the blocks' interfaces: a keyword spelt as a name of any source (or a
    // binding's variable) would be taken for it. The names spelt like a
    // keyword, gathered from every source first.
    struct Source {
        QStringView key;
        qsizetype index;
        std::optional<std::vector<SourceToken>> tokens;  // none: the soft PLC refuses it
    };
    std::vector<Source> sources;
    QSet<QString> keyword_names;
    for (const QStringView key : {u"logic_routines", u"logic_function_blocks"}) {
        const Value entries = project.as_dict().get(key);
        if (!entries.is_list())
            continue;
        for (qsizetype i = 0; i < entries.as_list().size(); ++i) {
            const Value& entry = entries.as_list().at(i);
            const QString source = text_field(entry, u"source");
            const SourceUnit unit = key == u"logic_routines" ? SourceUnit::Routine : SourceUnit::FunctionBlock;
            Source& read = sources.emplace_back(Source{key, i, std::nullopt});
            try {
                read.tokens = source_tokens(source, unit);
            } catch (const ParseError&) {
                // The export reports that of the source as written.
            }
            if (read.tokens) {
                for (const SourceToken& t : *read.tokens) {
                    const QStringView word = QStringView(source).sliced(t.start, t.length);
                    if (t.kind == SourceToken::Kind::Name && is_st_keyword(word))
                        keyword_names.insert(word.toString());
                }
            }
            const Value bindings = entry.is_dict() ? entry.as_dict().get(u"var_bindings") : Value();
            if (bindings.is_dict()) {
                for (const auto& [local, target] : bindings.as_dict()) {
                    qsizetype end = 0;
                    while (end < local.size() && local[end] != u'.' && local[end] != u'[')
                        ++end;
                    const QString root = local.left(end).trimmed();
                    if (is_st_keyword(root))
                        keyword_names.insert(root);
                }
            }
        }
    }
    std::optional<Dict> out;
    QHash<QString, QString> spelling;
    for (const Source& s : sources) {
        const Value& entry = project.as_dict().get(s.key).as_list().at(s.index);
        const QString source = text_field(entry, u"source");
        QString joined;
        if (!s.tokens) {
            joined = joined_member_access(source);
        } else {
            QStringList stuck;
            const QString apart =
                keyword_names.isEmpty() ? source : keywords_spelt_apart(source, *s.tokens, keyword_names, spelling, stuck);
            if (warnings) {
                const QString lead = (s.key == u"logic_routines" ? u"Routine '"_s : u"Function block '"_s)
                    + text_field(entry, u"name") + u"': "_s;
                for (const QString& word : std::as_const(stuck))
                    warnings->append(lead + u"the keyword '"_s + word
                                     + u"' is spelt as a variable of the project in every letter case -- the export, "
                                       u"which finds a variable by its spelling, may rename or move it as that "
                                       u"variable; rename the variables in Tornelo and re-export."_s);
            }
            // Respelt, the source keeps its tokens where they stood.
            joined = joined_member_access(statements_joined(apart, *s.tokens));
        }
        if (joined == source)
            continue;
        if (!out)
            out = project.as_dict().deep_copy();
        out->get(s.key).as_list().at(s.index).as_dict().set(u"source"_s, Value(std::move(joined)));
    }
    if (respelt) {
        for (auto it = spelling.cbegin(); it != spelling.cend(); ++it) {
            if (it.key() != *it)
                respelt->respelt.insert(it.key(), *it);
        }
    }
    return out ? Value(*out) : project;
}

QSet<QString> names_used(const QString& source)
{
    const auto starts_word = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    const auto in_word = [&](char16_t c) { return starts_word(c) || (c >= u'0' && c <= u'9'); };
    const std::vector<bool> mask = st_text_mask(source, true);
    QSet<QString> out;
    const qsizetype n = source.size();
    for (qsizetype at = 0; at < n;) {
        if (!starts_word(source[at].unicode())) {
            ++at;
            continue;
        }
        qsizetype end = at + 1;
        while (end < n && in_word(source[end].unicode()))
            ++end;
        // "Dev:Name" is a controller tag the export writes as "Name"; after
        // a CASE label ("1:Name") the name is the routine's own use.
        const auto device_prefixed = [&] {
            if (at == 0 || source[at - 1] != u':')
                return false;
            const QStringView device = word_before(source, at - 1);
            return !device.isEmpty() && !device.front().isDigit();
        };
        if (!mask[std::size_t(at)] && !(at > 0 && source[at - 1] == u'.') && !device_prefixed())
            out.insert(source.sliced(at, end - at));
        at = end;
    }
    return out;
}

namespace {

// Whether the character at `at` of `text` is a word character as "\b"
// reads one with Unicode properties (a letter or a digit of any script,
// or "_"), and in `units` how many UTF-16 units it takes.
bool word_char_at(QStringView text, qsizetype at, qsizetype& units)
{
    const char16_t c = text[at].unicode();
    units = 1;
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && QChar::isLowSurrogate(text[at + 1].unicode())) {
        units = 2;
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text[at + 1].unicode()));
    }
    return QChar::isLetterOrNumber(c);
}

}  // namespace

void for_each_name_use(const QString& body, bool comments, const std::function<const QString*(QStringView)>& find,
                       const std::function<void(qsizetype, qsizetype, const QString&)>& use)
{
    std::vector<bool> mask;
    const qsizetype n = body.size();
    qsizetype units = 1;
    for (qsizetype at = 0; at < n;) {
        if (!word_char_at(body, at, units)) {
            at += units;
            continue;
        }
        const qsizetype start = at;
        while (at < n && word_char_at(body, at, units))
            at += units;
        if (start > 0 && body[start - 1] == u'.')
            continue;
        const QString* text = find(QStringView(body).sliced(start, at - start));
        if (!text)
            continue;
        if (mask.empty())
            mask = st_text_mask(body, comments);
        if (mask[static_cast<std::size_t>(start)] || literal_type_at(body, at) || keyword_argument(body, start, at))
            continue;
        use(start, at, *text);
    }
}

bool literal_type_at(QStringView text, qsizetype end) { return end < text.size() && text[end] == u'#'; }

bool keyword_argument(QStringView text, qsizetype from, qsizetype to)
{
    qsizetype before = from;
    while (before > 0 && text[before - 1].isSpace())
        --before;
    if (before == 0 || (text[before - 1] != u'(' && text[before - 1] != u','))
        return false;
    qsizetype after = to;
    while (after < text.size() && text[after].isSpace())
        ++after;
    const QStringView rest = text.mid(after, 2);
    return rest == u":=" || rest == u"=>";
}

std::vector<bool> text_mask(const QString& body, bool comments)
{
    return st_text_mask(body, comments);
}

namespace {

constexpr char16_t kFirstPlaceholder = 0xE000;
constexpr char16_t kLastPlaceholder = 0xF8FF;

}  // namespace

bool literal_holds_separator(const QString& body)
{
    if (!body.contains(QChar(0x2028)) && !body.contains(QChar(0x2029)))
        return false;
    for (const StTextSpan& s : st_text_spans(body)) {
        if (s.kind != StTextSpan::Kind::String)
            continue;
        const QStringView text = QStringView(body).sliced(s.from, s.to - s.from);
        if (text.contains(QChar(0x2028)) || text.contains(QChar(0x2029)))
            return true;
    }
    return false;
}

bool is_placeholder(QChar c) { return c.unicode() >= kFirstPlaceholder && c.unicode() <= kLastPlaceholder; }

SetAsideTexts set_texts_aside(const QString& body)
{
    SetAsideTexts out;
    const std::vector<StTextSpan> spans = st_text_spans(body);
    // Only a character restore() would take for one of these texts makes
    // the body ambiguous; others of the range (such as the export's own
    // marks for line breaks in literals) pass through unchanged.
    const auto taken_for_piece = [&](QChar c) {
        return is_placeholder(c) && std::size_t(c.unicode() - kFirstPlaceholder) < spans.size();
    };
    if (spans.empty() || spans.size() > std::size_t(kLastPlaceholder - kFirstPlaceholder + 1)
        || std::any_of(body.cbegin(), body.cend(), taken_for_piece)) {
        out.body = body;
        return out;
    }
    out.body.reserve(body.size());
    qsizetype kept = 0;
    for (const StTextSpan& span : spans) {
        out.body += QStringView(body).sliced(kept, span.from - kept);
        out.body += QChar(char16_t(kFirstPlaceholder + out.pieces.size()));
        out.pieces.append(body.mid(span.from, span.to - span.from));
        kept = span.to;
    }
    out.body += QStringView(body).sliced(kept);
    return out;
}

QString SetAsideTexts::restore(const QString& rewritten) const
{
    if (pieces.isEmpty())
        return rewritten;
    QString out;
    out.reserve(rewritten.size() + 64);
    // The text between two placeholders goes in one piece: a character at
    // a time costs more than the whole rewrite pass.
    const QStringView text = rewritten;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype k = is_placeholder(c) ? qsizetype(c.unicode() - kFirstPlaceholder) : -1;
        if (k < 0 || k >= pieces.size())
            continue;
        out += text.sliced(kept, i - kept);
        out += pieces[k];
        kept = i + 1;
    }
    out += text.sliced(kept);
    return out;
}

bool binds_part_of_variable(const QString& bound) { return bound.contains(u'[') || bound.contains(u'.'); }

QString part_binding_warning(const QString& routine_name, const QString& bound, const QString& tag,
                             const QString& product)
{
    qsizetype end = 0;
    while (end < bound.size() && (bound[end].isLetterOrNumber() || bound[end] == u'_'))
        ++end;
    const QString variable = bound.left(end);
    return routine_prefix(routine_name) + u"variable '"_s + variable + u"' has its part '"_s + bound
        + u"' bound to tag '"_s + tag + u"', and "_s + product
        + u" cannot alias part of a variable -- '"_s + variable
        + u"' is exported as a variable of the routine's own, so nothing in the file reads or writes '"_s + tag
        + u"' through it; copy between '"_s + bound + u"' and the tag by hand."_s;
}

QString routine_prefix(const QString& routine_name)
{
    return QStringLiteral("Routine '") + routine_name + QStringLiteral("': ");
}

QString text_field(const Value& record, QStringView key)
{
    if (!record.is_dict())
        return {};
    const Value v = record.as_dict().get(key);
    return v.is_string() ? v.as_string() : QString();
}

}  // namespace hmi::logic::studio5000::detail
