#include "logic/export/studio5000/bool_simplify.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/timer_rewrite.h"

#include "core/pycompat.h"
#include "core/st_text_mask.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using namespace detail;

namespace {

// The words and operators the reader tells apart, each token's one code
// found once, so that reading compares codes rather than texts.
enum class K : unsigned char {
    None,
    If,
    Then,
    Elsif,
    Else,
    EndIf,
    Case,
    Of,
    EndCase,
    For,
    To,
    By,
    Do,
    EndFor,
    While,
    EndWhile,
    Repeat,
    Until,
    EndRepeat,
    Call,
    Return,
    Exit,
    Or,
    Xor,
    And,
    Not,
    Mod,
    True,
    False,
    Semi,
    Colon,
    Assign,
    LParen,
    RParen,
    LBrack,
    RBrack,
    Comma,
    Dot,
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
};

K code_of(const SourceToken& t, QStringView word)
{
    if (t.kind == SourceToken::Kind::Keyword) {
        static constexpr std::pair<std::u16string_view, K> words[] = {
            {u"IF", K::If},
            {u"THEN", K::Then},
            {u"ELSIF", K::Elsif},
            {u"ELSE", K::Else},
            {u"END_IF", K::EndIf},
            {u"CASE", K::Case},
            {u"OF", K::Of},
            {u"END_CASE", K::EndCase},
            {u"FOR", K::For},
            {u"TO", K::To},
            {u"BY", K::By},
            {u"DO", K::Do},
            {u"END_FOR", K::EndFor},
            {u"WHILE", K::While},
            {u"END_WHILE", K::EndWhile},
            {u"REPEAT", K::Repeat},
            {u"UNTIL", K::Until},
            {u"END_REPEAT", K::EndRepeat},
            {u"CALL", K::Call},
            {u"RETURN", K::Return},
            {u"EXIT", K::Exit},
            {u"OR", K::Or},
            {u"XOR", K::Xor},
            {u"AND", K::And},
            {u"NOT", K::Not},
            {u"MOD", K::Mod},
            {u"TRUE", K::True},
            {u"FALSE", K::False},
        };
        for (const auto& [w, k] : words) {
            if (word.size() == qsizetype(w.size()) && word.compare(QStringView(w.data(), qsizetype(w.size())), Qt::CaseInsensitive) == 0)
                return k;
        }
        return K::None;
    }
    if (t.kind != SourceToken::Kind::Other || word.size() > 2)
        return K::None;
    const char16_t c = word[0].unicode();
    if (word.size() == 2) {
        const char16_t d = word[1].unicode();
        if (c == u':' && d == u'=')
            return K::Assign;
        if (c == u'<' && d == u'>')
            return K::Ne;
        if (c == u'<' && d == u'=')
            return K::Le;
        if (c == u'>' && d == u'=')
            return K::Ge;
        return K::None;
    }
    switch (c) {
    case u';': return K::Semi;
    case u':': return K::Colon;
    case u'(': return K::LParen;
    case u')': return K::RParen;
    case u'[': return K::LBrack;
    case u']': return K::RBrack;
    case u',': return K::Comma;
    case u'.': return K::Dot;
    case u'+': return K::Plus;
    case u'-': return K::Minus;
    case u'*': return K::Star;
    case u'/': return K::Slash;
    case u'=': return K::Eq;
    case u'<': return K::Lt;
    case u'>': return K::Gt;
    default: return K::None;
    }
}

// The code of a routine body as the soft PLC's parser reads it: its
// statements (IF with its ELSIF and ELSE branches, CASE, the loops,
// assignments and calls) and their expressions with the grammar's operator
// levels (OR, XOR, AND, comparisons, sums, products, then NOT and a
// prefix minus), each part with where it stands in the text, so that a
// literal is taken out by what it is an operand of, wherever the statement
// stands on its line.
struct Expr {
    enum Kind { Atom, Literal, Paren, Unary, Binary } kind = Atom;
    enum Op { None, Or, Xor, And, Compare, Other } op = None;
    qsizetype start = 0, end = 0;
    int kid_begin = 0, kid_count = 0;  // the expressions inside it, in text order, in the reader's kid list
    std::optional<bool> value;  // what it is whatever the variables hold
};

struct Hole {  // a part of a statement rendered on its own
    qsizetype start = 0, end = 0;
    int expr = -1;  // an expression, or
    int list = -1;  // a statement list
    bool condition = false;  // an IF's, ELSIF's or loop's whole condition
};

struct Branch {
    qsizetype word_start = 0, word_end = 0;  // IF or ELSIF
    int cond = -1;
    qsizetype then_end = 0;
    int body = -1;
};

struct Stmt {
    qsizetype start = 0, end = 0;  // its first token up to its ";" (or END word)
    std::vector<Hole> holes;
    bool is_if = false;
    bool is_call = false;  // a block's call
    std::vector<Branch> branches;
    qsizetype else_start = -1, else_end = -1;
    int else_body = -1;
    qsizetype end_word_start = 0;  // END_IF
};

struct List {
    qsizetype start = 0, end = 0;
    std::vector<int> stmts;
};

struct Unreadable {};

class Reader {
public:
    Reader(QStringView text, const std::vector<SourceToken>& tokens) : text_(text)
    {
        t_.reserve(tokens.size());
        codes_.reserve(tokens.size());
        // No more expressions than tokens, nor kids than twice as many.
        exprs.reserve(tokens.size());
        kid_list.reserve(2 * tokens.size());
        stmts.reserve(tokens.size() / 4);
        for (const SourceToken& t : tokens) {
            if (t.kind != SourceToken::Kind::LineComment && t.kind != SourceToken::Kind::BlockComment) {
                t_.push_back(t);
                codes_.push_back(code_of(t, text_.sliced(t.start, t.length)));
            }
        }
    }

    // The body's statements, read to its end.
    int read_body()
    {
        const int list = read_list(0, {});
        if (i_ < t_.size())
            throw Unreadable{};
        lists[std::size_t(list)].end = text_.size();
        return list;
    }

    std::vector<Expr> exprs;
    std::vector<int> kid_list;  // every expression's kids, each one's together
    std::vector<Stmt> stmts;
    std::vector<List> lists;

    std::span<const int> kids(const Expr& e) const
    {
        return std::span<const int>(kid_list).subspan(std::size_t(e.kid_begin), std::size_t(e.kid_count));
    }

private:
    QStringView text_;
    std::vector<SourceToken> t_;
    std::vector<K> codes_;  // of each token of t_
    std::size_t i_ = 0;

    QStringView word(std::size_t k) const { return text_.sliced(t_[k].start, t_[k].length); }
    qsizetype end_of(std::size_t k) const { return t_[k].start + t_[k].length; }
    qsizetype here() const { return i_ < t_.size() ? t_[i_].start : text_.size(); }
    bool kw(K w) const { return i_ < t_.size() && codes_[i_] == w && t_[i_].kind == SourceToken::Kind::Keyword; }
    bool op(K o) const { return i_ < t_.size() && codes_[i_] == o && t_[i_].kind == SourceToken::Kind::Other; }
    bool name() const { return i_ < t_.size() && t_[i_].kind == SourceToken::Kind::Name; }
    qsizetype take_kw(K w)
    {
        if (!kw(w))
            throw Unreadable{};
        return end_of(i_++);
    }
    qsizetype take_op(K o)
    {
        if (!op(o))
            throw Unreadable{};
        return end_of(i_++);
    }
    qsizetype take_name()
    {
        if (!name())
            throw Unreadable{};
        return end_of(i_++);
    }
    // The ";" a statement may end with; where it ends.
    qsizetype optional_semicolon(qsizetype end)
    {
        return op(K::Semi) ? end_of(i_++) : end;
    }

    // A label of a CASE branch ahead: no statement starts with a number,
    // a minus, TRUE or FALSE.
    bool label_ahead() const
    {
        if (i_ >= t_.size())
            return false;
        return (t_[i_].kind == SourceToken::Kind::Other && (text_[t_[i_].start].isDigit() || codes_[i_] == K::Minus))
            || kw(K::True) || kw(K::False);
    }

    int read_list(qsizetype from, std::initializer_list<K> stops, bool in_case = false)
    {
        List l;
        l.start = from;
        while (i_ < t_.size()) {
            bool stop = false;
            for (const K s : stops)
                stop = stop || kw(s);
            if (stop || (in_case && label_ahead()))
                break;
            l.stmts.push_back(read_statement());
        }
        l.end = here();
        lists.push_back(std::move(l));
        return int(lists.size() - 1);
    }

    Hole expr_hole(bool condition = false)
    {
        const int e = read_expr(1);
        return {exprs[std::size_t(e)].start, exprs[std::size_t(e)].end, e, -1, condition};
    }
    Hole list_hole(int list) const
    {
        return {lists[std::size_t(list)].start, lists[std::size_t(list)].end, -1, list, false};
    }

    int read_statement()
    {
        Stmt s;
        s.start = here();
        qsizetype end = s.start;
        if (kw(K::If)) {
            s.is_if = true;
            do {
                Branch b;
                b.word_start = t_[i_].start;
                b.word_end = end_of(i_++);
                const Hole cond = expr_hole(true);
                b.cond = cond.expr;
                s.holes.push_back(cond);
                b.then_end = take_kw(K::Then);
                b.body = read_list(b.then_end, {K::Elsif, K::Else, K::EndIf});
                s.holes.push_back(list_hole(b.body));
                s.branches.push_back(b);
            } while (kw(K::Elsif));
            if (kw(K::Else)) {
                s.else_start = t_[i_].start;
                s.else_end = end_of(i_++);
                s.else_body = read_list(s.else_end, {K::EndIf});
                s.holes.push_back(list_hole(s.else_body));
            }
            s.end_word_start = here();
            end = optional_semicolon(take_kw(K::EndIf));
        } else if (kw(K::Case)) {
            ++i_;
            s.holes.push_back(expr_hole());
            take_kw(K::Of);
            while (i_ < t_.size() && !kw(K::Else) && !kw(K::EndCase)) {
                while (i_ < t_.size() && !op(K::Colon))
                    ++i_;
                const qsizetype colon = take_op(K::Colon);
                s.holes.push_back(list_hole(read_list(colon, {K::Else, K::EndCase}, true)));
            }
            if (kw(K::Else)) {
                const qsizetype from = end_of(i_++);
                s.holes.push_back(list_hole(read_list(from, {K::EndCase})));
            }
            end = optional_semicolon(take_kw(K::EndCase));
        } else if (kw(K::For)) {
            ++i_;
            take_name();
            take_op(K::Assign);
            s.holes.push_back(expr_hole());
            take_kw(K::To);
            s.holes.push_back(expr_hole());
            if (kw(K::By)) {
                ++i_;
                s.holes.push_back(expr_hole());
            }
            const qsizetype from = take_kw(K::Do);
            s.holes.push_back(list_hole(read_list(from, {K::EndFor})));
            end = optional_semicolon(take_kw(K::EndFor));
        } else if (kw(K::While)) {
            ++i_;
            s.holes.push_back(expr_hole(true));
            const qsizetype from = take_kw(K::Do);
            s.holes.push_back(list_hole(read_list(from, {K::EndWhile})));
            end = optional_semicolon(take_kw(K::EndWhile));
        } else if (kw(K::Repeat)) {
            const qsizetype from = end_of(i_++);
            s.holes.push_back(list_hole(read_list(from, {K::Until})));
            take_kw(K::Until);
            s.holes.push_back(expr_hole(true));
            end = optional_semicolon(take_kw(K::EndRepeat));
        } else if (kw(K::Call)) {
            ++i_;
            take_name();
            end = take_op(K::Semi);
        } else if (kw(K::Return) || kw(K::Exit)) {
            ++i_;
            end = take_op(K::Semi);
        } else {
            take_name();
            if (op(K::LParen)) {
                // A block's call: each argument "Name := expression".
                s.is_call = true;
                ++i_;
                while (!op(K::RParen)) {
                    take_name();
                    take_op(K::Assign);
                    s.holes.push_back(expr_hole());
                    if (!op(K::Comma))
                        break;
                    ++i_;
                }
                take_op(K::RParen);
            } else if (!op(K::Semi)) {
                read_trailers(nullptr, &s.holes);
                take_op(K::Assign);
                s.holes.push_back(expr_hole());
            }
            end = take_op(K::Semi);
        }
        s.end = end;
        stmts.push_back(std::move(s));
        return int(stmts.size() - 1);
    }

    // ".Member" and "[index]" steps after a name: their indexes as kids of
    // an expression or holes of a statement.
    void read_trailers(std::vector<int>* kids, std::vector<Hole>* holes)
    {
        for (;;) {
            if (op(K::Dot)) {
                ++i_;
                take_name();
            } else if (op(K::LBrack)) {
                ++i_;
                const Hole index = expr_hole();
                if (kids)
                    kids->push_back(index.expr);
                else
                    holes->push_back(index);
                take_op(K::RBrack);
            } else {
                return;
            }
        }
    }

    int add(Expr e, std::span<const int> kids = {})
    {
        e.kid_begin = int(kid_list.size());
        e.kid_count = int(kids.size());
        kid_list.insert(kid_list.end(), kids.begin(), kids.end());
        exprs.push_back(e);
        return int(exprs.size() - 1);
    }

    // The operator ahead with its level (0: none).
    int level(Expr::Op& which) const
    {
        if (kw(K::Or)) {
            which = Expr::Or;
            return 1;
        }
        if (kw(K::Xor)) {
            which = Expr::Xor;
            return 2;
        }
        if (kw(K::And)) {
            which = Expr::And;
            return 3;
        }
        which = Expr::Compare;
        if (op(K::Eq) || op(K::Ne) || op(K::Lt) || op(K::Gt) || op(K::Le) || op(K::Ge))
            return 4;
        which = Expr::Other;
        if (op(K::Plus) || op(K::Minus))
            return 5;
        if (op(K::Star) || op(K::Slash) || kw(K::Mod))
            return 6;
        which = Expr::None;
        return 0;
    }

    int read_expr(int min_level)
    {
        int left = read_unary();
        for (;;) {
            Expr::Op which = Expr::None;
            const int lv = level(which);
            if (lv == 0 || lv < min_level)
                return left;
            ++i_;
            const int right = read_expr(lv + 1);
            Expr e;
            e.kind = Expr::Binary;
            e.op = which;
            e.start = exprs[std::size_t(left)].start;
            e.end = exprs[std::size_t(right)].end;
            const std::optional<bool> a = exprs[std::size_t(left)].value;
            const std::optional<bool> b = exprs[std::size_t(right)].value;
            if (a && b && which == Expr::And)
                e.value = *a && *b;
            else if (a && b && which == Expr::Or)
                e.value = *a || *b;
            else if (a && b && which == Expr::Xor)
                e.value = *a != *b;
            const int pair[] = {left, right};
            left = add(e, pair);
        }
    }

    int read_unary()
    {
        if (kw(K::Not) || op(K::Minus)) {
            const bool is_not = kw(K::Not);
            Expr e;
            e.kind = Expr::Unary;
            e.start = t_[i_++].start;
            const int operand = read_unary();
            e.end = exprs[std::size_t(operand)].end;
            if (is_not && exprs[std::size_t(operand)].value)
                e.value = !*exprs[std::size_t(operand)].value;
            const int one[] = {operand};
            return add(e, one);
        }
        return read_primary();
    }

    int read_primary()
    {
        if (i_ >= t_.size())
            throw Unreadable{};
        Expr e;
        e.start = t_[i_].start;
        if (kw(K::True) || kw(K::False)) {
            e.kind = Expr::Literal;
            e.value = kw(K::True);
            e.end = end_of(i_++);
            return add(std::move(e));
        }
        if (op(K::LParen)) {
            ++i_;
            const int inner = read_expr(1);
            e.kind = Expr::Paren;
            e.value = exprs[std::size_t(inner)].value;
            e.end = take_op(K::RParen);
            const int one[] = {inner};
            return add(e, one);
        }
        if (name()) {
            e.end = end_of(i_++);
            std::vector<int> kids;  // a call's arguments, or the indexes of its steps
            if (op(K::LParen)) {
                ++i_;
                while (!op(K::RParen)) {
                    kids.push_back(read_expr(1));
                    if (!op(K::Comma))
                        break;
                    ++i_;
                }
                e.end = take_op(K::RParen);
            } else if (op(K::Dot) || op(K::LBrack)) {
                read_trailers(&kids, nullptr);
                e.end = end_of(i_ - 1);
            }
            return add(e, kids);
        }
        // A number, a text, a time or date literal.
        const QStringView w = word(i_);
        if (t_[i_].kind != SourceToken::Kind::Other || !(w.front().isLetterOrNumber() || w.front() == u'\'' || w.front() == u'"'))
            throw Unreadable{};
        e.end = end_of(i_++);
        return add(std::move(e));
    }
};

bool word_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool blank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A statement rendered, and how many characters of its line it takes
// with it: the blanks before it, the blanks and line end after it.
struct Rendered {
    QString text;
    qsizetype before = 0, after = 0;
};

class Writer {
public:
    Writer(QStringView text, const Reader& r, const KeywordSpelling& keywords, const QSet<QString>* timers)
        : text_(text), r_(r), keywords_(keywords), timers_(timers) {}

    int collapsed = 0;  // IF statements with a literal condition
    int removed = 0;    // AND (TRUE) / OR (FALSE) operands
    int left = 0;       // literals written where a target refuses one

    QString list(int index)
    {
        const List& l = r_.lists[std::size_t(index)];
        QString out;
        qsizetype kept = l.start;
        for (const int s : l.stmts) {
            const Stmt& st = r_.stmts[std::size_t(s)];
            const Rendered x = statement(st);
            out += text_.sliced(kept, st.start - x.before - kept);
            out += x.text;
            kept = st.end + x.after;
        }
        out += text_.sliced(kept, l.end - kept);
        return out;
    }

private:
    QStringView text_;
    const Reader& r_;
    const KeywordSpelling& keywords_;
    const QSet<QString>* timers_;
    // One expression being written: its stage, and where in it.
    enum Stage : unsigned char { Start, Kids, Replaced };
    struct Frame {
        int index;
        bool refused;
        Stage stage = Start;
        std::size_t kid = 0;
        qsizetype kept = 0;  // Kids: the text copied up to here
        qsizetype mark = 0;  // Replaced: where the operand kept in its place starts in `out`
    };
    std::vector<Frame> stack_;

    QString slice(qsizetype from, qsizetype to) const { return text_.sliced(from, to - from).toString(); }

    // Appends expression `root` to `out` with every AND (TRUE) and OR
    // (FALSE) operand taken out, counting the literals left where a target
    // refuses one (`refused`: whether the expression is an operand, or a
    // condition's whole). A chain of one operator, which the soft PLC
    // keeps flat however long it is, nests as deep as it is long in the
    // tree: the walk keeps its own stack, not one call per operand.
    void expr(int root, bool refused, QString& out)
    {
        std::vector<Frame>& stack = stack_;  // kept between expressions: no allocation each
        stack.clear();
        stack.push_back({root, refused});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Expr& e = r_.exprs[std::size_t(f.index)];
            if (f.stage == Start) {
                if (e.kind == Expr::Literal && f.refused)
                    ++left;
                f.stage = Kids;
                f.kept = e.start;
                if (e.kind == Expr::Binary && (e.op == Expr::And || e.op == Expr::Or)) {
                    // The operand that leaves the other as it is: TRUE for
                    // AND, FALSE for OR. The other takes the operation's
                    // place; as an operand of the operator it takes it
                    // from, it binds at least as tightly as that operator,
                    // so the expression around reads it as it read the
                    // operation, and it stands where the operation stood.
                    const bool identity = e.op == Expr::And;
                    int kept = -1;
                    const std::span<const int> kids = r_.kids(e);
                    if (r_.exprs[std::size_t(kids[1])].value == identity)
                        kept = kids[0];
                    else if (r_.exprs[std::size_t(kids[0])].value == identity)
                        kept = kids[1];
                    if (kept >= 0) {
                        ++removed;
                        f.stage = Replaced;
                        f.mark = out.size();
                        const bool where = f.refused;
                        stack.push_back({kept, where});
                        continue;
                    }
                }
            }
            if (f.stage == Replaced) {
                // No word run into the one before or after it.
                if (out.size() > f.mark) {
                    if (e.start > 0 && word_char(text_[e.start - 1]) && word_char(out[f.mark]))
                        out.insert(f.mark, u' ');
                    if (e.end < text_.size() && word_char(text_[e.end]) && word_char(out.back()))
                        out.append(u' ');
                }
                stack.pop_back();
                continue;
            }
            if (f.kid < std::size_t(e.kid_count)) {
                const int k = r_.kid_list[std::size_t(e.kid_begin) + f.kid++];
                const Expr& kid = r_.exprs[std::size_t(k)];
                out += text_.sliced(f.kept, kid.start - f.kept);
                f.kept = kid.end;
                // An operand of an operator is refused as a literal; a
                // parenthesis stands where the expression it holds stands.
                const bool operand = e.kind == Expr::Unary || e.kind == Expr::Binary || (e.kind == Expr::Paren && f.refused);
                stack.push_back({k, operand});
                continue;
            }
            out += text_.sliced(f.kept, e.end - f.kept);
            stack.pop_back();
        }
    }

    QString expr(int index, bool refused)
    {
        QString out;
        expr(index, refused, out);
        return out;
    }

    QString hole(const Hole& h) { return h.expr >= 0 ? expr(h.expr, h.condition) : list(h.list); }

    Rendered statement(const Stmt& s)
    {
        if (s.is_if) {
            const bool literal = std::any_of(s.branches.begin(), s.branches.end(),
                                             [&](const Branch& b) { return r_.exprs[std::size_t(b.cond)].value.has_value(); });
            if (literal) {
                ++collapsed;
                return literal_if(s);
            }
        }
        QString out;
        qsizetype kept = s.start;
        // The literal enable of a timer's call, which the timer rewrite
        // takes out: not one the file holds.
        std::optional<std::pair<qsizetype, qsizetype>> enable;
        if (s.is_call && timers_)
            enable = literal_timer_enable(text_, s.start, *timers_);
        for (const Hole& h : s.holes) {
            out += text_.sliced(kept, h.start - kept);
            const int left_before = left;
            out += hole(h);
            if (enable && h.start >= enable->first && h.end <= enable->second)
                left = left_before;
            kept = h.end;
        }
        out += text_.sliced(kept, s.end - kept);
        return {out, 0, 0};
    }

    // An IF some condition of which is a literal: the branches that can
    // run, in their order. A FALSE one never runs; a TRUE one runs
    // whenever the branches before it do not, as an ELSE, and those after
    // it never.
    Rendered literal_if(const Stmt& s)
    {
        std::vector<const Branch*> kept;
        const Branch* always = nullptr;
        for (const Branch& b : s.branches) {
            const std::optional<bool> v = r_.exprs[std::size_t(b.cond)].value;
            if (v == false)
                continue;
            if (v == true) {
                always = &b;
                break;
            }
            kept.push_back(&b);
        }
        const int otherwise = always ? always->body : s.else_body;
        if (kept.empty())
            return unwrapped(s, otherwise);
        QString out = slice(s.branches.front().word_start, s.branches.front().word_end);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const Branch& b = *kept[k];
            if (k > 0)
                out += slice(b.word_start, b.word_end);
            const Expr& cond = r_.exprs[std::size_t(b.cond)];
            out += slice(b.word_end, cond.start) + expr(b.cond, true) + slice(cond.end, b.then_end) + list(b.body);
        }
        if (always)
            out += keywords_.of(u"ELSE"_s) + list(always->body);
        else if (s.else_body >= 0)
            out += slice(s.else_start, s.else_end) + list(s.else_body);
        out += slice(s.end_word_start, s.end);
        return {out, 0, 0};
    }

    // The IF replaced by the one branch that runs (none: by nothing). Where
    // the IF and its END_IF stand alone on their lines, so do the branch's
    // lines, one level less indented.
    Rendered unwrapped(const Stmt& s, int body)
    {
        QString inner = body >= 0 ? list(body) : QString();
        qsizetype line_start = s.start;
        while (line_start > 0 && blank(text_[line_start - 1]))
            --line_start;
        const bool starts_line = line_start == 0 || text_[line_start - 1] == u'\n';
        qsizetype after = s.end;
        while (after < text_.size() && blank(text_[after]))
            ++after;
        const bool ends_line = after == text_.size() || text_[after] == u'\n'
                               || (text_[after] == u'\r' && after + 1 < text_.size() && text_[after + 1] == u'\n');
        qsizetype first = 0;
        while (first < inner.size() && (blank(inner[first]) || inner[first] == u'\r'))
            ++first;
        qsizetype last = inner.size();
        while (last > 0 && blank(inner[last - 1]))
            --last;
        const bool empty = inner.trimmed().isEmpty();
        const bool own_lines = (first == inner.size() || inner[first] == u'\n') && (last == 0 || inner[last - 1] == u'\n');
        if (starts_line && ends_line && (empty || own_lines)) {
            const qsizetype eat_after = after == text_.size() ? after - s.end : after - s.end + (text_[after] == u'\r' ? 2 : 1);
            if (empty)
                return {QString(), s.start - line_start, eat_after};
            inner = inner.sliced(first + 1, last - first - 1);
            return {dedented(inner, text_.sliced(line_start, s.start - line_start)), s.start - line_start, eat_after};
        }
        // Inline: the branch's code where the IF stood (a line comment
        // keeps the line end after it).
        qsizetype lead = 0;
        while (lead < inner.size() && inner[lead].isSpace())
            ++lead;
        return {inner.mid(lead, last - lead), 0, 0};
    }

    // `lines` with the indentation of its first line taken back to
    // `indent` wherever a line starts with it, but inside a text.
    static QString dedented(const QString& lines, QStringView indent)
    {
        qsizetype w = 0;
        while (w < lines.size() && blank(lines[w]))
            ++w;
        const QString deeper = lines.left(w);
        if (!deeper.startsWith(indent) || deeper.size() <= indent.size())
            return lines;
        const std::vector<bool> in_text = st_text_mask(lines, false);
        QString out;
        qsizetype at = 0;
        while (at < lines.size()) {
            qsizetype end = lines.indexOf(u'\n', at);
            end = end < 0 ? lines.size() : end + 1;
            const QStringView line = QStringView(lines).sliced(at, end - at);
            if (!in_text[std::size_t(at)] && line.startsWith(deeper)) {
                out += indent;
                out += line.sliced(deeper.size());
            } else {
                out += line;
            }
            at = end;
        }
        return out;
    }
};

// Whether the code spells TRUE or FALSE outside its texts and comments.
bool spells_literal(const QString& body)
{
    static const QRegularExpression literal = py_regex(u"\\b(?:TRUE|FALSE)\\b"_s, QRegularExpression::CaseInsensitiveOption);
    const std::vector<bool> mask = st_text_mask(body, true);
    for (auto it = literal.globalMatch(body); it.hasNext();) {
        if (!mask[std::size_t(it.next().capturedStart())])
            return true;
    }
    return false;
}

QString left_warning(const QString& routine_name, int n)
{
    return routine_prefix(routine_name) + (n > 0 ? QString::number(n) + u" "_s : QString())
        + u"TRUE/FALSE literal(s) left as written where taking them out would change what the code does (an "
          u"operand of a comparison, of NOT or XOR, an 'AND (FALSE)' or 'OR (TRUE)', a loop's condition) or "
          u"where the code could not be read -- Studio 5000 rejects a bare TRUE/FALSE literal there. Simplify "
          u"by hand."_s;
}

// The pass over a body that spells a literal, read from its tokens.
QString simplified(const QString& body, const std::vector<SourceToken>& tokens, const QString& routine_name,
                   QStringList& warnings, const KeywordSpelling& keywords, const QSet<QString>* timers)
{
    QString out;
    int collapsed = 0;
    int removed = 0;
    int left = 0;
    try {
        Reader reader(body, tokens);
        const int root = reader.read_body();
        Writer writer(body, reader, keywords, timers);
        out = writer.list(root);
        collapsed = writer.collapsed;
        removed = writer.removed;
        // Counted as the rewrite is written: each literal where the code
        // written puts it, an operand taken out passing its place on to
        // the one kept.
        left = writer.left;
    } catch (const Unreadable&) {
        warnings.append(left_warning(routine_name, 0));
        return body;
    }
    if (collapsed > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(collapsed)
                        + u" IF statement(s) with a TRUE/FALSE literal as a condition simplified to the branches "
                          u"that can run -- Studio 5000 rejects a bare TRUE/FALSE literal as an IF or ELSIF "
                          u"condition."_s);
    }
    if (removed > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(removed)
                        + u" 'AND (TRUE)'/'OR (FALSE)' identity fragment(s) removed -- Studio 5000 rejects "
                          u"a bare TRUE/FALSE literal anywhere in a boolean expression, not just as an IF "
                          u"statement's whole condition."_s);
    }
    if (left > 0)
        warnings.append(left_warning(routine_name, left));
    return out;
}

}  // namespace

QString simplify_bool_literals(const QString& body, const QString& routine_name, QStringList& warnings,
                               const KeywordSpelling& keywords, const QSet<QString>* timers)
{
    // Most bodies spell no literal: nothing to read.
    if (!spells_literal(body))
        return body;
    std::vector<SourceToken> tokens;
    try {
        tokens = source_tokens(body, SourceUnit::Routine);
    } catch (const ParseError&) {
        warnings.append(left_warning(routine_name, 0));
        return body;
    }
    return simplified(body, tokens, routine_name, warnings, keywords, timers);
}

QString simplify_bool_literals(const QString& body, const std::vector<SourceToken>& tokens,
                               const QString& routine_name, QStringList& warnings, const KeywordSpelling& keywords,
                               const QSet<QString>* timers)
{
    return spells_literal(body) ? simplified(body, tokens, routine_name, warnings, keywords, timers) : body;
}

QString simplify_bool_literal_comparisons(const QString& body, const QSet<QString>& bool_names,
                                          const QString& routine_name, QStringList& warnings)
{
    static const QRegularExpression compare = py_regex(
        u"\\(\\s*(?P<tag>[A-Za-z_][A-Za-z0-9_.\\[\\]]*)\\s*(?P<op>=|<>)\\s*(?P<lit>[01])\\s*\\)"_s);
    QString out;
    out.reserve(body.size());
    qsizetype kept = 0;
    int count = 0;
    for (auto it = compare.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString tag = m.captured(u"tag");
        if (!bool_names.contains(tag))
            continue;
        out += QStringView(body).mid(kept, m.capturedStart() - kept);
        kept = m.capturedEnd();
        ++count;
        const bool is_true = (m.captured(u"op") == u"=") == (m.captured(u"lit") == u"1");
        out += is_true ? tag : u"NOT "_s + tag;
    }
    out += QStringView(body).mid(kept);
    if (count > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(count)
                        + u" BOOL-tag comparison(s) against a numeric literal (e.g. 'Tag = 1') were "
                          u"simplified to a bare BOOL reference (or 'NOT Tag') -- Studio 5000 rejects "
                          u"comparing a BOOL tag directly against a DINT/INT literal."_s);
    }
    return out;
}

}  // namespace hmi::logic::studio5000
