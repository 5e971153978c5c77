#include "logic/st/parser.h"

#include "logic/st/ast_builder.h"
#include "logic/st/interpreter.h"
#include "st_grammar.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string_view>

namespace hmi::logic {

ParseError::ParseError(int line, int column, QString message)
    : line_(line), column_(column), message_(std::move(message)), what_(text().toStdString()) {}

QString ParseError::text() const {
    return QStringLiteral("line %1, column %2: %3").arg(line_).arg(column_).arg(message_);
}

namespace {

using detail::AstBuilder;
using detail::Entry;
using detail::Pos;
using detail::Sv;

// ---------------------------------------------------------------- keywords

struct Keyword {
    std::string_view word;
    int token;
};

constexpr Keyword kKeywords[] = {
    {"TYPE", TK_KW_TYPE}, {"STRUCT", TK_KW_STRUCT}, {"END_STRUCT", TK_KW_END_STRUCT},
    {"END_TYPE", TK_KW_END_TYPE}, {"FUNCTION_BLOCK", TK_KW_FUNCTION_BLOCK},
    {"END_FUNCTION_BLOCK", TK_KW_END_FUNCTION_BLOCK}, {"VAR", TK_KW_VAR},
    {"VAR_INPUT", TK_KW_VAR_INPUT}, {"VAR_OUTPUT", TK_KW_VAR_OUTPUT},
    {"VAR_IN_OUT", TK_KW_VAR_IN_OUT}, {"END_VAR", TK_KW_END_VAR},
    {"BOOL", TK_KW_BOOL}, {"INT", TK_KW_INT}, {"DINT", TK_KW_DINT}, {"REAL", TK_KW_REAL},
    {"LREAL", TK_KW_LREAL}, {"STRING", TK_KW_STRING}, {"TIME", TK_KW_TIME}, {"DT", TK_KW_DT},
    {"DATE_AND_TIME", TK_KW_DATE_AND_TIME}, {"DATE_TIME", TK_KW_DATE_TIME},
    {"ARRAY", TK_KW_ARRAY}, {"OF", TK_KW_OF},
    {"IF", TK_KW_IF}, {"THEN", TK_KW_THEN}, {"ELSIF", TK_KW_ELSIF}, {"ELSE", TK_KW_ELSE},
    {"END_IF", TK_KW_END_IF}, {"CASE", TK_KW_CASE}, {"END_CASE", TK_KW_END_CASE},
    {"FOR", TK_KW_FOR}, {"TO", TK_KW_TO}, {"BY", TK_KW_BY}, {"DO", TK_KW_DO},
    {"END_FOR", TK_KW_END_FOR}, {"WHILE", TK_KW_WHILE}, {"END_WHILE", TK_KW_END_WHILE},
    {"REPEAT", TK_KW_REPEAT}, {"UNTIL", TK_KW_UNTIL}, {"END_REPEAT", TK_KW_END_REPEAT},
    {"CALL", TK_KW_CALL}, {"RETURN", TK_KW_RETURN}, {"EXIT", TK_KW_EXIT},
    {"AND", TK_KW_AND}, {"OR", TK_KW_OR}, {"XOR", TK_KW_XOR}, {"NOT", TK_KW_NOT},
    {"MOD", TK_KW_MOD}, {"TRUE", TK_KW_TRUE}, {"FALSE", TK_KW_FALSE},
};
constexpr std::size_t kLongestKeyword = 18;  // END_FUNCTION_BLOCK

// Keywords grouped by length, so that a word is compared with a handful of
// candidates at most.
struct KeywordIndex {
    std::array<std::uint8_t, kLongestKeyword + 2> first{};  // by length: [first[n], first[n + 1])
    std::array<Keyword, std::size(kKeywords)> sorted{};
};

constexpr KeywordIndex make_keyword_index() {
    KeywordIndex index;
    std::size_t at = 0;
    for (std::size_t len = 0; len <= kLongestKeyword; ++len) {
        index.first[len] = static_cast<std::uint8_t>(at);
        for (const Keyword& k : kKeywords) {
            if (k.word.size() == len) {
                index.sorted[at++] = k;
            }
        }
    }
    index.first[kLongestKeyword + 1] = static_cast<std::uint8_t>(at);
    return index;
}

constexpr KeywordIndex kKeywordIndex = make_keyword_index();

// The keyword token a word spells in any letter case, or 0.
int keyword_token(QStringView word) {
    const auto len = static_cast<std::size_t>(word.size());
    if (len > kLongestKeyword) {
        return 0;
    }
    // Keywords are ASCII, and so is every word the lexer reads: a character
    // beyond ASCII ("\u0143ALL") makes the word no keyword, whatever the
    // low byte of its code unit spells.
    std::array<char, kLongestKeyword> upper{};
    for (std::size_t i = 0; i < len; ++i) {
        const char16_t c = word[static_cast<qsizetype>(i)].unicode();
        if (c > 0x7f) {
            return 0;
        }
        upper[i] = static_cast<char>(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
    }
    const std::string_view w(upper.data(), len);
    for (std::size_t k = kKeywordIndex.first[len]; k < kKeywordIndex.first[len + 1]; ++k) {
        const Keyword& kw = kKeywordIndex.sorted[k];
        if (kw.word[0] == w[0] && kw.word == w) {
            return kw.token;
        }
    }
    return 0;
}

bool is_letter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool is_word_char(char16_t c) {
    return is_letter(c) || is_digit(c);
}

// ---------------------------------------------------------------- lexer

struct Token {
    int kind = TK_END;
    Sv value;
    Pos pos;
    ST_LTYPE location() const { return ST_LTYPE{pos.line, pos.column, pos.line, pos.column}; }
};

// Reads tokens on demand. Which of several readings a word or a number gets
// depends on what the parser can take next, so every call gets the parser.
class Lexer {
public:
    explicit Lexer(QStringView src, std::vector<SourceToken>* record = nullptr) : s_(src), record_(record) {}

    Token next(st_pstate* ps) {
        skip_separators();
        Token t;
        t.pos = here();
        if (i_ >= s_.size()) {
            t.kind = TK_END;
            t.pos = last_end_;
            t.value = Sv{static_cast<std::int32_t>(i_), 0};
            return t;
        }
        const qsizetype start = i_;
        const char16_t c = s_[i_].unicode();
        if (is_letter(c)) {
            t.kind = word(ps, t.pos);
        } else if (is_digit(c)) {
            t.kind = number(ps);
        } else if (c == u'\'') {
            t.kind = string();
        } else {
            t.kind = punctuation();
        }
        t.value = Sv{static_cast<std::int32_t>(start), static_cast<std::int32_t>(i_ - start)};
        if (record_ != nullptr) {
            SourceToken::Kind kind = SourceToken::Kind::Other;
            if (t.kind == TK_NAME) {
                kind = SourceToken::Kind::Name;
            } else if (is_letter(c) && keyword_token(s_.sliced(start, i_ - start)) == t.kind) {
                kind = SourceToken::Kind::Keyword;
            }
            record_->push_back({kind, start, i_ - start});
        }
        last_end_ = here();
        count_block(t.kind);
        return t;
    }

private:
    [[noreturn]] void error(Pos p, const QString& message) const {
        throw ParseError(p.line, p.column, message);
    }

    // Line and column of the current position. Code points are counted:
    // the low half of a surrogate pair takes no column.
    Pos here() const {
        return Pos{line_, static_cast<int>(i_ - line_start_ + 1 - lows_)};
    }

    // Steps over one character inside a comment or string, keeping count of
    // lines and code points.
    void step() {
        const char16_t c = s_[i_].unicode();
        ++i_;
        if (c == u'\n') {
            ++line_;
            line_start_ = i_;
            lows_ = 0;
        } else if (QChar::isLowSurrogate(c)) {
            ++lows_;
        }
    }

    void skip_separators() {
        while (i_ < s_.size()) {
            const char16_t c = s_[i_].unicode();
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
                step();
            } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'/') {
                const qsizetype from = i_;
                while (i_ < s_.size() && s_[i_] != u'\n') {
                    step();
                }
                if (record_ != nullptr) {
                    // A carriage return ahead of the line feed ends the line
                    // with it; any other stays in the comment.
                    const qsizetype to = i_ < s_.size() && i_ > from + 2 && s_[i_ - 1] == u'\r' ? i_ - 1 : i_;
                    record_->push_back({SourceToken::Kind::LineComment, from, to - from});
                }
            } else if (c == u'(' && i_ + 1 < s_.size() && s_[i_ + 1] == u'*') {
                const Pos open = here();
                const qsizetype from = i_;
                step();
                step();
                for (;;) {
                    if (i_ >= s_.size()) {
                        error(open, QStringLiteral("Unterminated comment"));
                    }
                    if (s_[i_] == u'*' && i_ + 1 < s_.size() && s_[i_ + 1] == u')') {
                        step();
                        step();
                        break;
                    }
                    step();
                }
                if (record_ != nullptr) {
                    record_->push_back({SourceToken::Kind::BlockComment, from, i_ - from});
                }
            } else {
                break;
            }
        }
    }

    // True when `text` at the current position matches, in any letter case.
    bool at_ci(qsizetype at, QStringView text) const {
        return at + text.size() <= s_.size() &&
               s_.sliced(at, text.size()).compare(text, Qt::CaseInsensitive) == 0;
    }

    // Where the first character of code at or after `at` stands: blanks,
    // line ends and comments are passed over (an unclosed comment runs to
    // the end). Nothing is consumed.
    qsizetype next_code(qsizetype at) const {
        const qsizetype n = s_.size();
        while (at < n) {
            const char16_t c = s_[at].unicode();
            const char16_t d = at + 1 < n ? s_[at + 1].unicode() : u'\0';
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
                ++at;
            } else if (c == u'/' && d == u'/') {
                while (at < n && s_[at] != u'\n') {
                    ++at;
                }
            } else if (c == u'(' && d == u'*') {
                const qsizetype close = s_.indexOf(u"*)", at + 2);
                at = close < 0 ? n : close + 2;
            } else {
                break;
            }
        }
        return at;
    }

    // Keeps count of the blocks open: an opener read as a keyword opens one,
    // its closer read as a keyword closes it.
    void count_block(int kind) {
        for (BlockCount& b : blocks_) {
            if (b.opens(kind)) {
                ++b.open;
            } else if (kind == b.closer) {
                --b.open;
            }
        }
    }

    int word(st_pstate* ps, Pos at) {
        const qsizetype start = i_;
        while (i_ < s_.size() && is_word_char(s_[i_].unicode())) {
            ++i_;
        }
        const QStringView w = s_.sliced(start, i_ - start);
        if (i_ + 1 < s_.size() && s_[i_] == u'#' && is_digit(s_[i_ + 1].unicode())) {
            if (w.compare(u"T", Qt::CaseInsensitive) == 0) {
                return time_literal(start);
            }
            if (w.compare(u"DT", Qt::CaseInsensitive) == 0 ||
                w.compare(u"DATE_AND_TIME", Qt::CaseInsensitive) == 0) {
                return date_time_literal(start);
            }
        }
        const int kw = keyword_token(w);
        if (kw != 0 && st_token_acceptable(ps, kw)) {
            return kw;
        }
        // Where a statement can begin, a keyword or type name that cannot
        // stand there, followed by ";" or by the end of the text, would pass
        // for a call of a routine of its name: a stray END_IF left behind,
        // an AND or a REAL. It is an error: a closer without its block open,
        // or a word that joins a block's parts outside that block, is
        // reported as such; any other goes to the parser, whose error names
        // the word where it stands. (Elsewhere, and before ":=", "." or "[",
        // such a word is a name.)
        if (kw != 0 && st_token_acceptable(ps, TK_KW_CALL)) {
            const qsizetype next = next_code(i_);
            if (next >= s_.size() || s_[next] == u';') {
                for (const BlockCount& b : blocks_) {
                    if (kw != b.closer) {
                        continue;
                    }
                    if (b.open <= 0) {
                        error(at, QStringLiteral("'%1' without a matching '%2'")
                                      .arg(w, QLatin1StringView(b.opener_word)));
                    }
                    return kw;
                }
                // A word that joins a block's parts (ELSE, THEN, UNTIL...)
                // stands there as stray as a closer does.
                for (const BlockJoint& j : JOINTS) {
                    if (kw != j.word) {
                        continue;
                    }
                    const bool open = std::any_of(blocks_.begin(), blocks_.end(), [&](const BlockCount& b) {
                        return b.open > 0 && (b.opens(j.blocks[0]) || b.opens(j.blocks[1]));
                    });
                    if (!open) {
                        error(at, QStringLiteral("'%1' without a matching %2")
                                      .arg(w, QLatin1StringView(j.opener_words)));
                    }
                    return kw;
                }
                return kw;
            }
        }
        return TK_NAME;
    }

    // The rest of a malformed literal, for its error message.
    [[noreturn]] void bad_literal(qsizetype start, const QString& what, bool letters) {
        qsizetype end = i_;
        while (end < s_.size()) {
            const char16_t c = s_[end].unicode();
            if (!(is_digit(c) || c == u'.' || c == u':' || c == u'-' ||
                  (letters && is_word_char(c)))) {
                break;
            }
            ++end;
        }
        i_ = start;
        error(here(), QStringLiteral("Invalid %1 literal '%2'")
                          .arg(what, s_.sliced(start, end - start)));
    }

    // T# followed by groups of digits and a unit (D, H, M, S, MS).
    int time_literal(qsizetype start) {
        ++i_;  // '#'
        for (;;) {
            const qsizetype digits = i_;
            while (i_ < s_.size() && is_digit(s_[i_].unicode())) {
                ++i_;
            }
            if (i_ == digits) {
                break;
            }
            if (at_ci(i_, u"MS")) {
                i_ += 2;
            } else if (i_ < s_.size() && QStringView(u"DHMSdhms").contains(s_[i_])) {
                ++i_;
            } else {
                bad_literal(start, QStringLiteral("time"), true);
            }
        }
        if (i_ < s_.size() && is_word_char(s_[i_].unicode())) {
            bad_literal(start, QStringLiteral("time"), true);
        }
        return TK_TIME_LIT;
    }

    // Digits, min to max of them.
    bool digits(int min, int max) {
        int n = 0;
        while (n < max && i_ < s_.size() && is_digit(s_[i_].unicode())) {
            ++i_;
            ++n;
        }
        return n >= min;
    }
    bool sep(char16_t c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    // DT# and year-month-day-hour:minute[:second[.fraction]]. The calendar is
    // checked when the literal's value is read.
    int date_time_literal(qsizetype start) {
        ++i_;  // '#'
        const bool ok = digits(4, 4) && sep(u'-') && digits(1, 2) && sep(u'-') && digits(1, 2) &&
                        sep(u'-') && digits(1, 2) && sep(u':') && digits(1, 2);
        if (!ok) {
            bad_literal(start, QStringLiteral("date/time"), false);
        }
        if (i_ + 1 < s_.size() && s_[i_] == u':' && is_digit(s_[i_ + 1].unicode())) {
            ++i_;
            digits(1, 2);
            if (i_ + 1 < s_.size() && s_[i_] == u'.' && is_digit(s_[i_ + 1].unicode())) {
                ++i_;
                digits(1, 3);
            }
        }
        return TK_DT_LIT;
    }

    // Digits with an optional fraction and exponent. Where the parser takes an
    // INTEGER (array bounds, CASE labels) a plain run of digits is one.
    int number(st_pstate* ps) {
        while (i_ < s_.size() && is_digit(s_[i_].unicode())) {
            ++i_;
        }
        const qsizetype int_end = i_;
        if (i_ + 1 < s_.size() && s_[i_] == u'.' && is_digit(s_[i_ + 1].unicode())) {
            ++i_;
            while (i_ < s_.size() && is_digit(s_[i_].unicode())) {
                ++i_;
            }
        }
        if (i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
            qsizetype j = i_ + 1;
            if (j < s_.size() && (s_[j] == u'+' || s_[j] == u'-')) {
                ++j;
            }
            if (j < s_.size() && is_digit(s_[j].unicode())) {
                i_ = j;
                while (i_ < s_.size() && is_digit(s_[i_].unicode())) {
                    ++i_;
                }
            }
        }
        if (st_token_acceptable(ps, TK_INTEGER)) {
            // A fraction or exponent is no part of an INTEGER: the digits are.
            i_ = int_end;
            return TK_INTEGER;
        }
        return TK_NUMBER;
    }

    // A quote, anything but a quote (line ends included), a quote.
    int string() {
        const Pos open = here();
        step();
        while (i_ < s_.size() && s_[i_] != u'\'') {
            step();
        }
        if (i_ >= s_.size()) {
            error(open, QStringLiteral("Unterminated string literal"));
        }
        step();
        return TK_STRING_LIT;
    }

    int punctuation() {
        const char16_t c = s_[i_].unicode();
        const char16_t d = i_ + 1 < s_.size() ? s_[i_ + 1].unicode() : u'\0';
        const auto two = [this](int kind) {
            i_ += 2;
            return kind;
        };
        const auto one = [this](int kind) {
            i_ += 1;
            return kind;
        };
        switch (c) {
        case u':': return d == u'=' ? two(TK_ASSIGN) : one(TK_COLON);
        case u';': return one(TK_SEMI);
        case u',': return one(TK_COMMA);
        case u'.': return d == u'.' ? two(TK_DOTDOT) : one(TK_DOT);
        case u'(': return one(TK_LPAREN);
        case u')': return one(TK_RPAREN);
        case u'[': return one(TK_LBRACK);
        case u']': return one(TK_RBRACK);
        case u'+': return one(TK_PLUS);
        case u'-': return one(TK_MINUS);
        case u'*': return one(TK_STAR);
        case u'/': return one(TK_SLASH);
        case u'=': return one(TK_COMPARE_OP);
        case u'<': return d == u'>' || d == u'=' ? two(TK_COMPARE_OP) : one(TK_COMPARE_OP);
        case u'>': return d == u'=' ? two(TK_COMPARE_OP) : one(TK_COMPARE_OP);
        default: break;
        }
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            // A control character would break the one-line message.
            error(here(), QStringLiteral("Unexpected character U+%1")
                              .arg(QString::number(c, 16).toUpper().rightJustified(4, u'0')));
        }
        const bool pair = QChar::isHighSurrogate(c) && QChar::isLowSurrogate(d);
        error(here(), QStringLiteral("Unexpected character '%1'").arg(s_.sliced(i_, pair ? 2 : 1)));
    }

    struct BlockCount {
        int closer;
        std::array<int, 4> openers;  // 0: none
        const char* opener_word;
        int open = 0;
        bool opens(int kind) const {
            return kind != 0 && std::find(openers.begin(), openers.end(), kind) != openers.end();
        }
    };
    // A word that stands only inside the blocks its openers open.
    struct BlockJoint {
        int word;
        std::array<int, 2> blocks;  // openers; 0: none
        const char* opener_words;
    };
    static constexpr std::array<BlockJoint, 8> JOINTS{{
        {TK_KW_ELSE, {TK_KW_IF, TK_KW_CASE}, "'IF' or 'CASE'"},
        {TK_KW_ELSIF, {TK_KW_IF, 0}, "'IF'"},
        {TK_KW_THEN, {TK_KW_IF, 0}, "'IF'"},
        {TK_KW_DO, {TK_KW_WHILE, TK_KW_FOR}, "'WHILE' or 'FOR'"},
        {TK_KW_UNTIL, {TK_KW_REPEAT, 0}, "'REPEAT'"},
        {TK_KW_OF, {TK_KW_CASE, 0}, "'CASE'"},
        {TK_KW_TO, {TK_KW_FOR, 0}, "'FOR'"},
        {TK_KW_BY, {TK_KW_FOR, 0}, "'FOR'"},
    }};
    std::array<BlockCount, 9> blocks_{{
        {TK_KW_END_IF, {TK_KW_IF}, "IF"},
        {TK_KW_END_CASE, {TK_KW_CASE}, "CASE"},
        {TK_KW_END_FOR, {TK_KW_FOR}, "FOR"},
        {TK_KW_END_WHILE, {TK_KW_WHILE}, "WHILE"},
        {TK_KW_END_REPEAT, {TK_KW_REPEAT}, "REPEAT"},
        {TK_KW_END_VAR, {TK_KW_VAR, TK_KW_VAR_INPUT, TK_KW_VAR_OUTPUT, TK_KW_VAR_IN_OUT}, "VAR"},
        {TK_KW_END_STRUCT, {TK_KW_STRUCT}, "STRUCT"},
        {TK_KW_END_TYPE, {TK_KW_TYPE}, "TYPE"},
        {TK_KW_END_FUNCTION_BLOCK, {TK_KW_FUNCTION_BLOCK}, "FUNCTION_BLOCK"},
    }};

    QStringView s_;
    std::vector<SourceToken>* record_;  // where every token and comment read goes, if anywhere
    qsizetype i_ = 0;
    int line_ = 1;
    qsizetype line_start_ = 0;
    int lows_ = 0;  // low surrogates between line_start_ and i_
    Pos last_end_{1, 1};
};

struct PStateDeleter {
    void operator()(st_pstate* ps) const { st_pstate_delete(ps); }
};

// Runs the parser for one program unit; the builder holds the tree after.
void run_parser(QStringView source, Entry entry, AstBuilder& builder,
                std::vector<SourceToken>* record = nullptr) {
    if (source.size() >= std::numeric_limits<std::int32_t>::max()) {
        throw ParseError(0, 0, QStringLiteral("Source text too long"));
    }
    std::unique_ptr<st_pstate, PStateDeleter> ps(st_pstate_new());
    if (!ps) {
        throw std::bad_alloc();
    }
    Lexer lexer(source, record);
    Token t;
    t.pos = Pos{1, 1};
    t.kind = entry == Entry::Routine ? TK_START_ROUTINE
           : entry == Entry::Udt     ? TK_START_UDT
                                     : TK_START_FB;
    int status = YYPUSH_MORE;
    for (;;) {
        builder.set_lookahead(t.value);
        ST_LTYPE loc = t.location();
        status = st_push_parse(ps.get(), t.kind, &t.value, &loc, builder);
        if (status != YYPUSH_MORE) {
            break;
        }
        t = lexer.next(ps.get());
    }
    if (const auto& f = builder.syntax_failure()) {
        throw ParseError(f->pos.line, f->pos.column, f->message);
    }
    if (status != 0) {
        throw ParseError(t.pos.line, t.pos.column, QStringLiteral("Syntax error"));
    }
    if (const auto& f = builder.build_failure()) {
        if (!f->positioned) {
            throw ParseError(0, 0, f->message);
        }
        throw ParseError(f->pos.line, f->pos.column, f->message);
    }
}

void check_initializers(const std::vector<VarDecl>& decls) {
    for (const VarDecl& decl : decls) {
        if (!decl.init) {
            continue;
        }
        if (auto fault = check_initializer(decl)) {
            throw ParseError(decl.line, 1, *fault);
        }
    }
}

}  // namespace

bool is_st_keyword(QStringView word) {
    return keyword_token(word) != 0;
}

RoutineAst parse_routine(QStringView source) {
    AstBuilder builder(source, Entry::Routine);
    run_parser(source, Entry::Routine, builder);
    RoutineAst routine = builder.take_routine();
    check_initializers(routine.var_input);
    check_initializers(routine.var_output);
    check_initializers(routine.var_inout);
    check_initializers(routine.var_local);
    return routine;
}

RoutineAst parse_routine(QStringView source, std::vector<SourceToken>& tokens) {
    AstBuilder builder(source, Entry::Routine);
    tokens.clear();
    run_parser(source, Entry::Routine, builder, &tokens);
    RoutineAst routine = builder.take_routine();
    check_initializers(routine.var_input);
    check_initializers(routine.var_output);
    check_initializers(routine.var_inout);
    check_initializers(routine.var_local);
    return routine;
}

std::vector<CallSite> routine_call_sites(QStringView source) {
    AstBuilder builder(source, Entry::Routine);
    run_parser(source, Entry::Routine, builder);
    return builder.call_sites();
}

std::vector<SourceToken> source_tokens(QStringView source, SourceUnit unit) {
    const Entry entry = unit == SourceUnit::Routine       ? Entry::Routine
                      : unit == SourceUnit::FunctionBlock ? Entry::FunctionBlock
                                                          : Entry::Udt;
    AstBuilder builder(source, entry);
    std::vector<SourceToken> tokens;
    run_parser(source, entry, builder, &tokens);
    return tokens;
}

UdtDecl parse_udt(QStringView source) {
    AstBuilder builder(source, Entry::Udt);
    run_parser(source, Entry::Udt, builder);
    return builder.take_udt();
}

FunctionBlockAst parse_function_block(QStringView source) {
    AstBuilder builder(source, Entry::FunctionBlock);
    run_parser(source, Entry::FunctionBlock, builder);
    FunctionBlockAst fb = builder.take_function_block();
    check_initializers(fb.var_input);
    check_initializers(fb.var_output);
    check_initializers(fb.var_local);
    return fb;
}

}  // namespace hmi::logic
