/*
 * Turns the text of a condition into a verdict: its problems, its unknown words and, when there
 * are neither, the resolved Structured Text and the term rows. parse_condition() cuts the text
 * into tokens, lets unknown_words() look over them, then has Parser build a tree of Node by
 * recursive descent. Parser adds its problems to the same Result as that first pass, so both must
 * be done before ok is set. Broken input leaves null nodes in the tree, each with a problem
 * recorded; render() and to_terms() follow the pointers unchecked and so run only once ok is true.
 */
#include "brief_import/condition_parser.h"

#include <memory>
#include <vector>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

struct Node;
using NodePtr = std::unique_ptr<Node>;

// The kind decides which fields mean anything. A Chain has one joiner fewer than it has kids, and
// the single kid of a Group is a Chain, which to_terms() relies on when it unwraps brackets.
struct Node {
    enum Kind { Operand, Cmp, Not, Group, Chain } kind;
    QString text;                  // operand: its text; cmp: the operator
    QString type;                  // operand: its type
    std::vector<NodePtr> kids;     // cmp: left, right; not, group: inner; chain: items
    QStringList joiners;           // chain: joiners[i] stands before kids[i + 1]
};

NodePtr make(Node::Kind kind)
{
    auto n = std::make_unique<Node>();
    n->kind = kind;
    return n;
}

// Gives the comparison that holds exactly when op does not. It expects the spellings term() leaves
// behind: an "==" or "!=" would match no line here and fall through to ">".
QString invert(const QString& op)
{
    if (op == u"="_s) return u"<>"_s;
    if (op == u"<>"_s) return u"="_s;
    if (op == u"<"_s) return u">="_s;
    if (op == u">="_s) return u"<"_s;
    if (op == u">"_s) return u"<="_s;
    return u">"_s;  // "<="
}

Dict cmp_row(const QString& tag1, const QString& opr, const QString& tag2)
{
    return Dict{{u"tag1"_s, tag1}, {u"opr"_s, opr}, {u"tag2"_s, tag2}};
}

// Serves one text: pos_ only moves forward, and the tokens, the Result and the context are held by
// reference and must outlive it. Each parsing method leaves pos_ on the first token it did not
// use.
class Parser {
public:
    Parser(const std::vector<ExprToken>& tokens, Result& result, const TagContext& ctx)
        : toks_(tokens), res_(result), ctx_(ctx), refs_(result.refs)
    {
    }

    const ExprToken* peek() const { return pos_ < toks_.size() ? &toks_[pos_] : nullptr; }
    bool at_end() const { return pos_ >= toks_.size(); }
    bool is_kw(const ExprToken* t, std::initializer_list<const char16_t*> kws) const
    {
        if (!t || t->kind != TokenKind::Word)
            return false;
        const QString up = t->text.toUpper();
        for (const char16_t* k : kws)
            if (up == QStringView(k))
                return true;
        return false;
    }

    // Reads terms left to right without precedence, so A OR B AND C gives three kids and the
    // joiners OR, AND. A failed term is pushed as a null kid, which keeps joiners and kids in
    // step.
    NodePtr chain()
    {
        auto n = make(Node::Chain);
        n->kids.push_back(term());
        while (is_kw(peek(), {u"AND", u"OR", u"XOR"})) {
            n->joiners.append(peek()->text.toUpper());
            ++pos_;
            n->kids.push_back(term());
        }
        return n;
    }

    NodePtr term()
    {
        const ExprToken* t = peek();
        if (is_kw(t, {u"NOT"}) || (t && t->text == u"("_s)) {
            // Every NOT and "(" is one level deeper; past the limit the rest
            // of the text is given up, so a deep text never exhausts the stack.
            if (depth_ >= MAX_CONDITION_DEPTH) {
                res_.problems.append(u"brackets and NOT are nested more than %1 deep"_s.arg(MAX_CONDITION_DEPTH));
                // At the end of the tokens peek() is null, so every enclosing chain stops;
                // given_up_ keeps the groups still open from each reporting a missing bracket.
                pos_ = toks_.size();
                given_up_ = true;
                return nullptr;
            }
            // NOT (A) takes two levels, one for the NOT and one for the bracket. The count drops
            // again on the way out, so brackets side by side do not add up.
            ++depth_;
            NodePtr n = is_kw(t, {u"NOT"}) ? negation() : group();
            --depth_;
            return n;
        }
        const ExprToken* start = t;
        NodePtr a = operand();
        if (!a)
            return nullptr;
        const ExprToken* next = peek();
        // An assignment is no comparison: ":=" stays unread, and the caller finds it where a
        // joiner, a bracket or the end should be.
        if (next && next->kind == TokenKind::Op && next->text != u":="_s) {
            ++pos_;
            QString op = next->text;
            if (op == u"=="_s)
                op = u"="_s;
            else if (op == u"!="_s)
                op = u"<>"_s;
            NodePtr b = operand();
            if (!b)
                return nullptr;
            auto c = make(Node::Cmp);
            c->text = op;
            c->kids.push_back(std::move(a));
            c->kids.push_back(std::move(b));
            return c;
        }
        // An operand that stands alone must be a truth value; "?" passes because there is no known
        // type to judge. A lone 5 gives "5 is a number value: compare it, e.g. 5 > 0".
        if (a->type != u"BOOL"_s && a->type != u"?"_s) {
            const QString what = a->type == u"NUM"_s ? u"number"_s : a->type;
            res_.problems.append(start->text + u" is a "_s + what + u" value: compare it, e.g. "_s + start->text
                                 + u" > 0"_s);
        }
        return a;
    }

    NodePtr negation()
    {
        ++pos_;
        // NOT covers the whole term after it, comparison included: NOT A > 5 negates A > 5, not A.
        NodePtr inner = term();
        if (!inner)
            return nullptr;
        auto n = make(Node::Not);
        n->kids.push_back(std::move(inner));
        return n;
    }

    NodePtr group()
    {
        ++pos_;
        NodePtr inner = chain();
        if (peek() && peek()->text == u")"_s)
            ++pos_;
        else if (!given_up_)
            res_.problems.append(u"a ( has no matching )"_s);
        auto n = make(Node::Group);
        n->kids.push_back(std::move(inner));
        return n;
    }

    // Uses up one token in every case but the end of the text, even a token it refuses, so an
    // error still moves the parser on. A malformed number keeps its node, which lets later
    // mistakes be reported too.
    NodePtr operand()
    {
        const ExprToken* t = peek();
        if (!t) {
            res_.problems.append(u"the condition ends too early"_s);
            return nullptr;
        }
        auto n = make(Node::Operand);
        if (t->kind == TokenKind::Num) {
            ++pos_;
            if (const std::optional<QString> problem = number_problem(*t))
                res_.problems.append(*problem);
            n->text = t->text;
            n->type = u"NUM"_s;
            return n;
        }
        if (is_kw(t, {u"TRUE", u"FALSE"})) {
            ++pos_;
            n->text = t->text.toUpper();
            n->type = u"BOOL"_s;
            return n;
        }
        if (is_foreign_word(*t)) {
            // A word of another script stands where a tag would: the
            // pre-pass lists it as unknown; it never resolves.
            ++pos_;
            n->text = t->text;
            n->type = u"?"_s;
            return n;
        }
        if (t->kind != TokenKind::Word || is_keyword(t->text)) {
            res_.problems.append(u"expected a tag name at \""_s + t->text + u'"');
            ++pos_;
            return nullptr;
        }
        ++pos_;
        const Resolution r = resolve(ctx_, t->text, ResolveMode::Cond);
        if (r.tag)
            refs_.add(*r.tag);
        n->text = r.tag ? *r.tag : t->text;
        n->type = r.tag ? r.type : u"?"_s;
        return n;
    }

private:
    const std::vector<ExprToken>& toks_;
    Result& res_;
    const TagContext& ctx_;
    OnceList refs_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool given_up_ = false;  // past the nesting limit: nothing more is reported
};

// Brackets from the text come back through Group nodes. The only ones added stand around a negated
// comparison or a second NOT: in Structured Text NOT binds tighter than ">", so NOT A > 5 has to
// be written NOT (A > 5).
QString render(const Node& n)
{
    switch (n.kind) {
    case Node::Operand: return n.text;
    case Node::Cmp: return render(*n.kids[0]) + u' ' + n.text + u' ' + render(*n.kids[1]);
    case Node::Not: {
        const Node& in = *n.kids[0];
        if (in.kind == Node::Operand || in.kind == Node::Group)
            return u"NOT "_s + render(in);
        return u"NOT ("_s + render(in) + u')';
    }
    case Node::Group: return u'(' + render(*n.kids[0]) + u')';
    case Node::Chain: break;
    }
    QString out = render(*n.kids[0]);
    for (qsizetype i = 0; i < n.joiners.size(); ++i)
        out += u' ' + n.joiners[i] + u' ' + render(*n.kids[std::size_t(i + 1)]);
    return out;
}

// Fits a term into one comparison row, or returns nullopt and leaves the caller to store raw text.
// A gives A = 1, NOT A gives A = 0 and NOT A > 5 gives A <= 5. A bracket may hold a whole chain
// and is not looked into, so NOT (A > 5) stays raw.
std::optional<Dict> simple_term(const Node& n)
{
    switch (n.kind) {
    case Node::Operand:
        if ((n.type == u"BOOL"_s || n.type == u"?"_s) && n.text != u"TRUE"_s && n.text != u"FALSE"_s)
            return cmp_row(n.text, u"="_s, u"1"_s);
        return std::nullopt;
    case Node::Cmp:
        if (n.kids[0]->kind == Node::Operand && n.kids[1]->kind == Node::Operand)
            return cmp_row(n.kids[0]->text, n.text, n.kids[1]->text);
        return std::nullopt;
    case Node::Not: {
        const Node& in = *n.kids[0];
        if (in.kind == Node::Operand) {
            if (std::optional<Dict> row = simple_term(in))
                return cmp_row(row->get(u"tag1").as_string(), u"="_s, u"0"_s);
            return std::nullopt;
        }
        if (in.kind == Node::Cmp)
            if (std::optional<Dict> row = simple_term(in))
                return cmp_row(row->get(u"tag1").as_string(), invert(row->get(u"opr").as_string()),
                               row->get(u"tag2").as_string());
        return std::nullopt;
    }
    case Node::Group:
    case Node::Chain: break;
    }
    return std::nullopt;
}

List to_terms(const Node& chain)
{
    // One XOR turns the whole chain into a single raw row. Only this chain's own joiners count: an
    // XOR inside a bracket affects just the row of that bracket.
    if (chain.joiners.contains(u"XOR"_s))
        return List{Dict{{u"raw_st"_s, render(chain)}}};
    // Brackets around the whole condition carry no meaning, so (A AND B) gives the same two rows
    // as A AND B.
    if (chain.kids.size() == 1 && chain.kids[0]->kind == Node::Group)
        return to_terms(*chain.kids[0]->kids[0]);
    List rows;
    for (std::size_t i = 0; i < chain.kids.size(); ++i) {
        const Node& item = *chain.kids[i];
        Dict row = simple_term(item).value_or(Dict{{u"raw_st"_s, render(item)}});
        // The first row has no join. A AND NOT B OR C > 5 gives A = 1, then AND with B = 0, then
        // OR with C > 5.
        if (i > 0) {
            Dict joined{{u"join"_s, chain.joiners[qsizetype(i - 1)]}};
            joined.update(row);
            row = joined;
        }
        rows.append(row);
    }
    return rows;
}

}  // namespace

std::optional<Result> parse_condition(const QString& text, const TagContext& ctx)
{
    const std::vector<ExprToken> tokens = tokenize(text);
    if (tokens.empty())
        return std::nullopt;
    Result res;
    res.kind = u"condition"_s;
    res.text = text;
    UnknownWords pre = unknown_words(ctx, tokens, ResolveMode::Cond);
    res.unknown = std::move(pre.unknown);
    res.problems = std::move(pre.problems);
    Parser p(tokens, res, ctx);
    NodePtr tree = p.chain();
    // Tokens left over are reported only when nothing else was, since an earlier problem can
    // itself be why parsing stopped short. For A B the message names B.
    if (!p.at_end() && res.problems.isEmpty())
        res.problems.append(u'"' + p.peek()->text + u"\" was not expected here"_s);
    res.ok = res.unknown.isEmpty() && res.problems.isEmpty();
    if (res.ok) {
        res.resolved = render(*tree);
        res.terms = to_terms(*tree);
    }
    return res;
}

}  // namespace hmi::brief
