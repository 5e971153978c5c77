// What each name of an exported routine stands for. Random projects drawn
// from the language (nested control flow, RETURN, every declaration kind,
// names shared and colliding across routines, the program and the
// controller, two devices, sequences of every size) go through both
// exports; every identifier of every routine, in the source and in the
// file, is resolved to the storage it names: in the soft PLC one flat scope
// for every routine (a bound name is its device tag), in the L5X a program
// tag before a controller tag, in the SCL the block's own variable or a
// member of a data block, and each member read is the one the source reads
// (member accesses are spelt with and without blanks around the dot, and
// comments and line breaks stand now and then between any two tokens).
// Statements are matched in order, each with the chain of conditions it
// stands under. The map from soft PLC storage to the
// file's storage must be one to one over what the routines use, a bound
// name must reach its controller tag, and a statement without its match
// under the same conditions needs a warning that names the routine and the
// construct.
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/tia/scl_export.h"

#include "core/json.h"
#include "core/record.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/engine/engine.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <functional>
#include <optional>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

using namespace hmi;
using namespace hmi::logic;
using namespace Qt::Literals::StringLiterals;

namespace {

// ---------------------------------------------------------------- tokens

struct Tok {
    enum Kind { Ident, Local, Quoted, Str, Num, Op } kind;
    QString text;
    bool name = false;  // a word the soft PLC's parser took as a name, keyword-spelt or not
};

// What ends a line comment for a target: a line feed, and also a carriage
// return, a vertical tab, a form feed, FS, GS, RS, NEL or a line or
// paragraph separator.
bool ends_target_line(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0b || u == 0x0c || u == 0x1c || u == 0x1d || u == 0x1e || u == 0x85
           || u == 0x2028 || u == 0x2029;
}

// A file's text read as its target reads it.
std::vector<Tok> tokenize(const QString& s)
{
    std::vector<Tok> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    const auto ident_char = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (s.mid(i, 2) == u"//"_s) {
            while (i < n && !ends_target_line(s[i]))
                ++i;
        } else if (s.mid(i, 2) == u"(*"_s || s.mid(i, 2) == u"/*"_s) {
            const qsizetype end = s.indexOf(s[i + 1] == u'*' && s[i] == u'(' ? u"*)"_s : u"*/"_s, i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && s[j] != u'\'')
                j += s[j] == u'$' ? 2 : 1;
            out.push_back({Tok::Str, s.mid(i, j + 1 - i)});
            i = j + 1;
        } else if (c == u'"') {
            const qsizetype j = s.indexOf(u'"', i + 1);
            out.push_back({Tok::Quoted, s.mid(i + 1, j - i - 1)});
            i = j + 1;
        } else if (c == u'#' && i + 1 < n && ident_char(s[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && ident_char(s[j]))
                ++j;
            out.push_back({Tok::Local, s.mid(i + 1, j - i - 1)});
            i = j;
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && (ident_char(s[j]) || s[j] == u'#' || (s[j] == u'.' && j + 1 < n && s[j + 1].isDigit())))
                ++j;
            out.push_back({Tok::Num, s.mid(i, j - i)});
            i = j;
        } else if (ident_char(c)) {
            qsizetype j = i;
            while (j < n && ident_char(s[j]))
                ++j;
            // A typed literal: T#2S, TIME#1S.
            if (j < n && s[j] == u'#') {
                ++j;
                while (j < n && (ident_char(s[j]) || s[j] == u'.'))
                    ++j;
                out.push_back({Tok::Num, s.mid(i, j - i)});
            } else {
                out.push_back({Tok::Ident, s.mid(i, j - i)});
            }
            i = j;
        } else {
            static const QStringList two{u":="_s, u"<="_s, u">="_s, u"<>"_s, u".."_s, u"**"_s};
            const QString pair = s.mid(i, 2);
            const QString op = two.contains(pair) ? pair : QString(c);
            out.push_back({Tok::Op, op});
            i += op.size();
        }
    }
    return out;
}

// A source's tokens as the soft PLC's own lexer and parser read them: a
// word it takes as a name is one however it is spelt.
std::vector<Tok> source_tokenize(const QString& source)
{
    std::vector<SourceToken> read;
    try {
        read = source_tokens(source, SourceUnit::Routine);
    } catch (const ParseError&) {
        return tokenize(source);
    }
    std::vector<Tok> out;
    for (const SourceToken& t : read) {
        const QString text = source.mid(t.start, t.length);
        switch (t.kind) {
        case SourceToken::Kind::LineComment:
        case SourceToken::Kind::BlockComment: break;
        case SourceToken::Kind::Keyword: out.push_back({Tok::Ident, text}); break;
        case SourceToken::Kind::Name: out.push_back({Tok::Ident, text, true}); break;
        case SourceToken::Kind::Other:
            out.push_back({text.startsWith(u'\'') ? Tok::Str
                           : text.front().isLetterOrNumber() ? Tok::Num
                                                             : Tok::Op,
                           text});
            break;
        }
    }
    return out;
}

bool is_word(const Tok& t, const char16_t* w)
{
    return t.kind == Tok::Ident && !t.name && t.text.compare(QStringView(w), Qt::CaseInsensitive) == 0;
}

const QSet<QString>& keywords()
{
    static const QSet<QString> k{u"IF"_s,     u"THEN"_s,   u"ELSIF"_s,     u"ELSE"_s,   u"END_IF"_s,   u"CASE"_s,
                                 u"OF"_s,     u"END_CASE"_s, u"FOR"_s,     u"TO"_s,     u"BY"_s,       u"DO"_s,
                                 u"END_FOR"_s, u"WHILE"_s, u"END_WHILE"_s, u"REPEAT"_s, u"UNTIL"_s,    u"END_REPEAT"_s,
                                 u"RETURN"_s, u"EXIT"_s,   u"AND"_s,       u"OR"_s,     u"XOR"_s,      u"NOT"_s,
                                 u"MOD"_s,    u"TRUE"_s,   u"FALSE"_s,     u"CALL"_s,   u"VAR"_s,      u"END_VAR"_s};
    return k;
}

// ---------------------------------------------------------------- statements

// One simple statement with the conditions it stands under. `key` is its
// shape and theirs, every storage name as "ID"; `ids` the storage of each
// "ID" in key order; `words` the names as written, for warnings.
struct Leaf {
    QString key;
    QStringList ids;
    QStringList words;
    QString text;
    int depth = 0;
    QString literal_target;  // the storage a "X := 'text';" writes
    qsizetype own_words = 0;  // where the statement's words follow its conditions'
    QStringList members;      // the word after each "." of the key, in order
};

// Resolves a name in a statement: the storage, or empty when the token is
// no storage (a keyword, a function). `next` is the index after what it
// consumed.
struct Resolver {
    // (tokens, index) -> storage; may advance `i` past member chains that
    // belong to the storage name.
    std::function<QString(const std::vector<Tok>&, std::size_t&)> storage;
    // The leading statement forms of a call: (identity, kind) or empty.
    std::function<std::optional<std::pair<QString, QString>>(const std::vector<Tok>&)> call;
    // A statement the target spells in another form, as the source spells it.
    std::function<std::vector<Tok>(std::vector<Tok>)> normalize = [](std::vector<Tok> s) { return s; };
};

struct Frame {
    QString key;
    QStringList ids;
    QStringList words;
    QStringList members;
};

// An expression's tokens with its TRUE and FALSE operands of AND and OR
// folded as the soft PLC's grammar groups them (OR, XOR, AND, comparisons,
// sums, products, then NOT and a prefix minus): an AND (TRUE) or OR (FALSE)
// operand leaves the other, an operation of literals alone is its value.
// Both sides of a comparison are read so: a file that keeps the meaning
// reads as its source. `value` is the whole's value where it has one.
class Folder {
public:
    explicit Folder(const std::vector<Tok>& t) : t_(t) {}
    // None where the tokens are no one expression.
    std::optional<std::vector<Tok>> run(std::optional<bool>& value)
    {
        Part p = expr(1);
        if (!ok_ || i_ != t_.size())
            return std::nullopt;
        value = p.value;
        return p.toks;
    }

private:
    struct Part {
        std::vector<Tok> toks;
        std::optional<bool> value;
    };
    const std::vector<Tok>& t_;
    std::size_t i_ = 0;
    bool ok_ = true;

    bool word(const char16_t* w) const { return i_ < t_.size() && is_word(t_[i_], w); }
    bool op(const char16_t* o) const { return i_ < t_.size() && t_[i_].kind == Tok::Op && t_[i_].text == QStringView(o); }
    static Part literal(bool v) { return {{{Tok::Ident, v ? u"TRUE"_s : u"FALSE"_s}}, v}; }
    int level() const
    {
        if (word(u"OR"))
            return 1;
        if (word(u"XOR"))
            return 2;
        if (word(u"AND"))
            return 3;
        for (const char16_t* o : {u"=", u"<>", u"<", u">", u"<=", u">="}) {
            if (op(o))
                return 4;
        }
        if (op(u"+") || op(u"-"))
            return 5;
        if (op(u"*") || op(u"/") || word(u"MOD"))
            return 6;
        return 0;
    }
    Part expr(int min)
    {
        Part left = unary();
        for (;;) {
            const int lv = level();
            if (lv == 0 || lv < min || !ok_)
                return left;
            const Tok o = t_[i_++];
            Part right = expr(lv + 1);
            const bool is_and = lv == 3, is_or = lv == 1;
            if ((is_and && right.value == true) || (is_or && right.value == false))
                continue;
            if ((is_and && left.value == true) || (is_or && left.value == false)) {
                left = right;
                continue;
            }
            if (left.value && right.value && (is_and || is_or || lv == 2)) {
                left = literal(is_and ? *left.value && *right.value : is_or ? *left.value || *right.value : *left.value != *right.value);
                continue;
            }
            left.toks.push_back(o);
            left.toks.insert(left.toks.end(), right.toks.begin(), right.toks.end());
            left.value.reset();
        }
    }
    Part unary()
    {
        if (word(u"NOT") || op(u"-")) {
            const Tok o = t_[i_++];
            Part p = unary();
            if (o.kind == Tok::Ident && p.value)
                return literal(!*p.value);
            p.toks.insert(p.toks.begin(), o);
            p.value.reset();
            return p;
        }
        return primary();
    }
    Part primary()
    {
        if (i_ >= t_.size()) {
            ok_ = false;
            return {};
        }
        if (word(u"TRUE") || word(u"FALSE"))
            return literal(is_word(t_[i_++], u"TRUE"));
        if (op(u"(")) {
            ++i_;
            Part p = expr(1);
            if (!op(u")"))
                ok_ = false;
            ++i_;
            if (p.value)
                return p;
            p.toks.insert(p.toks.begin(), {Tok::Op, u"("_s});
            p.toks.push_back({Tok::Op, u")"_s});
            return p;
        }
        // A name with its members, indexes and arguments, or a literal.
        Part p{{t_[i_++]}, std::nullopt};
        while (i_ < t_.size() && (op(u".") || op(u"[") || op(u"("))) {
            if (op(u".")) {
                p.toks.push_back(t_[i_++]);
                if (i_ < t_.size())
                    p.toks.push_back(t_[i_++]);
                continue;
            }
            int depth = 0;
            do {
                if (op(u"(") || op(u"["))
                    ++depth;
                else if (op(u")") || op(u"]"))
                    --depth;
                p.toks.push_back(t_[i_++]);
            } while (i_ < t_.size() && depth > 0);
        }
        return p;
    }
};

// `toks` folded, or as they are where they are no one expression.
std::vector<Tok> folded(const std::vector<Tok>& toks, std::optional<bool>* value = nullptr)
{
    std::optional<bool> v;
    std::optional<std::vector<Tok>> out = Folder(toks).run(v);
    if (value)
        *value = out ? v : std::nullopt;
    return out ? *out : toks;
}

class BodyParser {
public:
    BodyParser(const std::vector<Tok>& t, const Resolver& r) : t_(t), r_(r) {}
    std::vector<Leaf> run()
    {
        list({});
        return leaves_;
    }

private:
    const std::vector<Tok>& t_;
    const Resolver& r_;
    std::size_t i_ = 0;
    std::vector<Frame> frames_;
    std::vector<Leaf> leaves_;
    bool in_case_ = false;

    bool at(const char16_t* w) const { return i_ < t_.size() && is_word(t_[i_], w); }
    bool at_op(const char16_t* op) const { return i_ < t_.size() && t_[i_].kind == Tok::Op && t_[i_].text == QStringView(op); }

    // Tokens up to (not including) a stop word, as a shape with its storage.
    Frame piece(const std::vector<const char16_t*>& stops)
    {
        Frame f;
        while (i_ < t_.size()) {
            bool stop = false;
            for (const char16_t* s : stops)
                stop = stop || (s[0] == u';' || s[0] == u':' ? at_op(s) : at(s));
            if (stop)
                break;
            const Tok& tok = t_[i_];
            if (tok.kind == Tok::Op && (tok.text == u"(" || tok.text == u")")) {
                ++i_;
                continue;
            }
            if (tok.kind == Tok::Str) {
                f.key += u" S"_s;
            } else if (tok.kind == Tok::Num) {
                f.key += u" N"_s;
            } else if (tok.kind == Tok::Op) {
                f.key += u' ' + tok.text;
                if (tok.text == u"." && i_ + 1 < t_.size()) {
                    f.key += u" M"_s;
                    // As spelt: a local's mark or a data block's quotes
                    // make it no member.
                    const Tok& member = t_[i_ + 1];
                    f.members.append(member.kind == Tok::Local    ? u'#' + member.text
                                     : member.kind == Tok::Quoted ? u'"' + member.text + u'"'
                                                                  : member.text);
                    ++i_;
                }
            } else if (tok.kind == Tok::Ident && !tok.name && keywords().contains(tok.text.toUpper())) {
                f.key += u' ' + tok.text.toUpper();
            } else if (tok.kind == Tok::Ident && i_ + 1 < t_.size() && t_[i_ + 1].kind == Tok::Op && t_[i_ + 1].text == u"(") {
                // A function: its name is no storage, its conversions differ.
            } else {
                std::size_t j = i_;
                const QString id = r_.storage(t_, j);
                f.key += u" ID"_s;
                f.ids.append(id);
                f.words.append(tok.text);
                i_ = j;
                continue;
            }
            ++i_;
        }
        return f;
    }

    // A condition up to its stop word, its literals folded; `value` where
    // it has one whatever the variables hold.
    Frame cond_piece(const char16_t* stop, std::optional<bool>* value = nullptr)
    {
        std::size_t to = i_;
        while (to < t_.size() && !is_word(t_[to], stop))
            ++to;
        const std::vector<Tok> toks = folded({t_.begin() + std::ptrdiff_t(i_), t_.begin() + std::ptrdiff_t(to)}, value);
        i_ = to;
        BodyParser sub(toks, r_);
        return sub.piece({});
    }

    // A statement list that never runs: its statements have no part.
    void dead(const std::vector<const char16_t*>& stops)
    {
        const std::size_t had = leaves_.size();
        const bool was = in_case_;
        in_case_ = false;
        list(stops);
        in_case_ = was;
        leaves_.resize(had);
    }

    // A statement list that runs as the statement does, under no condition of its own.
    void plain(const std::vector<const char16_t*>& stops)
    {
        const bool was = in_case_;
        in_case_ = false;
        list(stops);
        in_case_ = was;
    }

    void leaf(const Frame& f, const QString& text, const QString& literal_target = {})
    {
        Leaf l;
        for (const Frame& fr : frames_) {
            l.key += fr.key + u" |"_s;
            l.ids += fr.ids;
            l.words += fr.words;
            l.members += fr.members;
        }
        l.key += f.key;
        l.ids += f.ids;
        l.own_words = l.words.size();
        l.words += f.words;
        l.members += f.members;
        l.text = text;
        l.depth = int(frames_.size());
        l.literal_target = literal_target;
        leaves_.push_back(l);
    }

    void skip_semicolon()
    {
        if (at_op(u";"))
            ++i_;
    }

    // A CASE label ahead: tokens up to a ":" before any ";" or ":=".
    bool label_ahead() const
    {
        for (std::size_t j = i_; j < t_.size(); ++j) {
            if (t_[j].kind == Tok::Op && t_[j].text == u":")
                return true;
            if ((t_[j].kind == Tok::Op && (t_[j].text == u";" || t_[j].text == u":=")) || t_[j].kind == Tok::Ident)
                return false;
        }
        return false;
    }

    void list(const std::vector<const char16_t*>& stops)
    {
        while (i_ < t_.size()) {
            for (const char16_t* s : stops) {
                if (at(s))
                    return;
            }
            if (in_case_ && label_ahead())
                return;
            statement();
        }
    }

    void block(const QString& head, const Frame& cond, const std::vector<const char16_t*>& stops)
    {
        frames_.push_back({head + cond.key, cond.ids, cond.words, cond.members});
        const bool was = in_case_;
        in_case_ = false;
        list(stops);
        in_case_ = was;
        frames_.pop_back();
    }

    void statement()
    {
        if (at_op(u";")) {
            ++i_;
            return;
        }
        if (at(u"IF")) {
            // A branch whose condition is FALSE whatever the variables hold
            // never runs; one that is TRUE runs where those before it do
            // not, as an ELSE would, and none after it runs.
            int branch = 0;
            bool taken = false;
            // The ELSE runs where every condition before it is false: it
            // stands under all of them, so that a statement of the same
            // shape under another IF's ELSE is no match.
            Frame none;
            const std::vector<const char16_t*> stops{u"ELSIF", u"ELSE", u"END_IF"};
            do {
                ++i_;
                std::optional<bool> value;
                const Frame c = cond_piece(u"THEN", &value);
                ++i_;
                if (taken || value == false) {
                    dead(stops);
                } else if (value == true) {
                    branch == 0 ? plain(stops) : block(u"IFE"_s, none, stops);
                    taken = true;
                } else {
                    block(u"IF"_s + QString::number(branch), c, stops);
                    none.key += (branch ? u" ;"_s : QString()) + c.key;
                    none.ids += c.ids;
                    none.words += c.words;
                    none.members += c.members;
                    ++branch;
                }
            } while (at(u"ELSIF"));
            if (at(u"ELSE")) {
                ++i_;
                if (taken)
                    dead({u"END_IF"});
                else if (branch == 0)
                    plain({u"END_IF"});
                else
                    block(u"IFE"_s, none, {u"END_IF"});
            }
            ++i_;
            skip_semicolon();
            return;
        }
        if (at(u"CASE")) {
            ++i_;
            const Frame sel = piece({u"OF"});
            ++i_;
            while (i_ < t_.size() && !at(u"ELSE") && !at(u"END_CASE")) {
                Frame label = piece({u":"});
                ++i_;
                Frame f{sel.key + u" OF"_s + label.key, sel.ids + label.ids, sel.words + label.words, sel.members + label.members};
                frames_.push_back({u"CASE"_s + f.key, f.ids, f.words, f.members});
                const bool was = in_case_;
                in_case_ = true;
                list({u"ELSE", u"END_CASE"});
                in_case_ = was;
                frames_.pop_back();
            }
            if (at(u"ELSE")) {
                ++i_;
                frames_.push_back({u"CASEE"_s + sel.key, sel.ids, sel.words, sel.members});
                const bool was = in_case_;
                in_case_ = false;
                list({u"END_CASE"});
                in_case_ = was;
                frames_.pop_back();
            }
            ++i_;
            skip_semicolon();
            return;
        }
        if (at(u"FOR") || at(u"WHILE")) {
            const QString head = t_[i_].text.toUpper();
            ++i_;
            const Frame cond = head == u"WHILE" ? cond_piece(u"DO") : piece({u"DO"});
            ++i_;
            block(head, cond, {head == u"FOR" ? u"END_FOR" : u"END_WHILE"});
            ++i_;
            skip_semicolon();
            return;
        }
        if (at(u"REPEAT")) {
            ++i_;
            // The condition comes last: the body is read first, then given it.
            const std::size_t body_at = i_;
            int nest = 0;
            std::size_t j = i_;
            for (; j < t_.size(); ++j) {
                if (is_word(t_[j], u"REPEAT"))
                    ++nest;
                else if (is_word(t_[j], u"UNTIL") && nest-- == 0)
                    break;
            }
            i_ = j + 1;
            const Frame cond = cond_piece(u"END_REPEAT");
            const std::size_t after = i_ + 1;
            i_ = body_at;
            block(u"REPEAT"_s, cond, {u"UNTIL"});
            i_ = after;
            skip_semicolon();
            return;
        }
        // A simple statement: up to its ";".
        const std::size_t start = i_;
        std::size_t end = i_;
        while (end < t_.size() && !(t_[end].kind == Tok::Op && t_[end].text == u";"))
            ++end;
        const std::vector<Tok> stmt = r_.normalize({t_.begin() + std::ptrdiff_t(start), t_.begin() + std::ptrdiff_t(end)});
        QString text;
        for (const Tok& tok : stmt)
            text += (tok.kind == Tok::Local ? u"#"_s : QString()) + tok.text + u' ';
        if (const auto call = r_.call(stmt)) {
            QStringList words;
            for (const Tok& tok : stmt) {
                if (tok.kind != Tok::Op)
                    words.append(tok.text);
            }
            leaf({u' ' + call->second + u" ID"_s, {call->first}, words, {}}, text);
        } else {
            std::vector<Tok> own = stmt;
            // The value an assignment gives, its literals folded.
            const auto assign = std::find_if(own.begin(), own.end(), [](const Tok& x) { return x.kind == Tok::Op && x.text == u":="; });
            if (assign != own.end() && std::none_of(own.begin(), assign, [](const Tok& x) { return x.kind == Tok::Op && x.text == u"("; })) {
                const std::vector<Tok> value = folded({assign + 1, own.end()});
                own.erase(assign + 1, own.end());
                own.insert(own.end(), value.begin(), value.end());
            }
            own.push_back({Tok::Op, u";"_s});
            BodyParser sub(own, r_);
            const Frame f = sub.piece({u";"});
            QString literal;
            if (stmt.size() == 3 && stmt[1].text == u":=" && stmt[2].kind == Tok::Str && !f.ids.isEmpty())
                literal = f.ids.front();
            leaf(f, text, literal);
        }
        i_ = end;
        skip_semicolon();
    }
};

// ---------------------------------------------------------------- the project

struct Var {
    QString type;      // as declared
    QString section;   // VAR / VAR_IN_OUT
    QString start;     // initial value, or empty
};

struct Routine {
    QString name;
    std::vector<std::pair<QString, Var>> decls;  // in order
    Dict bindings;
    QString body;
};

struct Project {
    Value value;
    QString ns;  // the device prefix with the most device tags
    QSet<QString> instances;  // names declared as a block instance
};

const char* const kDeviceA[] = {"Out1", "Out2", "i", "G", "Count", "Level", "X1", "Run", "Speed", "Alarm", "Msg"};
const char* const kDeviceB[] = {"Lamp", "Horn", "Temp", "Out1"};
const char* const kSeqNames[] = {"Fill Tank", "Mix  Batch", "Dose"};
const char* const kStepNames[] = {"Open", "Open Valve", "Close  Lid", "Wait", "Drain", "Heat"};
const char* const kRoutineNames[] = {"Main", "Second", "Third", "Fourth"};

// The variable names of a project with one type each (the soft PLC takes
// a name declared again only with its first type): case twins, renames'
// targets, names of device tags.
struct Named {
    const char* name;
    const char* type;
};
const Named kVars[] = {{"Count", "DINT"}, {"count", "DINT"}, {"I", "DINT"},   {"I_1", "DINT"},  {"i_2", "DINT"},
                       {"K", "DINT"},     {"O1", "DINT"},    {"Level", "DINT"}, {"Out1", "DINT"}, {"Flag", "BOOL"},
                       {"G", "BOOL"},     {"Run", "BOOL"},   {"Msg", "STRING"}, {"Note", "STRING"}, {"R1", "REAL"},
                       {"Tm", "TIME"},    {"Hist", "ARRAY[1..3] OF DINT"},    {"T1", "TON"},    {"C1", "CTU"},
                       {"E1", "R_TRIG"},  {"V1", "Valve_Ctl"},
                       // Spelt like block words: names wherever the grammar
                       // cannot take the keyword, which is everywhere a
                       // variable stands.
                       {"Do", "DINT"},    {"Then", "BOOL"},  {"Of", "DINT"},   {"To", "DINT"}};

bool is_instance_type(const QString& t)
{
    return t == u"TON" || t == u"CTU" || t == u"R_TRIG" || t == u"Valve_Ctl";
}

class Generator {
public:
    // With `literals`, the forms a literal takes besides (IF blocks on a
    // literal with ELSIF and ELSE, literals beside comparisons and in
    // every spelling, an IF or a CASE after a statement on its line),
    // drawn apart: without, every earlier seed gives its project as before.
    explicit Generator(unsigned seed, bool literals = false)
        : rng_(seed), more_(seed ^ 0x5bd1e995u), dots_(seed ^ 0x9e3779b9u), gaps_(seed ^ 0x85ebca6bu),
          returns_(seed ^ 0xc2b2ae35u), lits_(seed ^ 0x27d4eb2fu), timers_(seed ^ 0x165667b1u), literals_(literals) {}

    Project make()
    {
        Project p;
        List tags;
        // Device tags: PLC always has more than AUX, so PLC is the device
        // namespace whatever the step tags number.
        std::vector<QString> a = pick_some(kDeviceA, 3, 10);
        std::vector<QString> b;
        if (chance(40))
            b = pick_some(kDeviceB, 1, std::min<int>(int(a.size()) - 1, 3));
        const auto type_of_tag = [](const QString& n) {
            return n == u"G" || n == u"Run" || n == u"Alarm" || n == u"Lamp" || n == u"Horn" ? u"BOOL"_s : u"DINT"_s;
        };
        for (const QString& n : a)
            tags.append(Dict{{u"name"_s, u"PLC:"_s + n}, {u"data_type"_s, type_of_tag(n)}});
        for (const QString& n : b)
            tags.append(Dict{{u"name"_s, u"AUX:"_s + n}, {u"data_type"_s, type_of_tag(n)}});
        p.ns = u"PLC"_s;
        // Sequences: 0-5 steps each.
        QStringList step_time_tags;
        for (const QString& seq : pick_some(kSeqNames, 0, 2)) {
            for (const QString& step : pick_some(kStepNames, 0, 5)) {
                for (const Value& e : codegen::step_tag_entries(codegen::step_tag_segment(seq), step))
                    tags.append(e.as_dict().deep_copy());
                step_time_tags.append(codegen::step_time_tag(codegen::step_tag_segment(seq), step));
            }
        }
        const bool fb = chance(50);
        List blocks;
        if (fb)
            blocks.append(Dict{{u"name"_s, u"Valve_Ctl"_s},
                               {u"source"_s, u"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n"
                                             u"  Q : BOOL;\nEND_VAR\nQ := Open;\nEND_FUNCTION_BLOCK\n"_s}});

        // Routines and what each declares.
        const int n_routines = std::uniform_int_distribution<int>(1, 4)(rng_);
        std::vector<Routine> routines(static_cast<std::size_t>(n_routines));
        for (int r = 0; r < n_routines; ++r)
            routines[std::size_t(r)].name = QString::fromLatin1(kRoutineNames[r]);
        // Bindings: a name to a tag of its type, each tag bound once.
        std::map<QString, QString> bound;  // variable -> tag
        QStringList free_tags;
        for (const QString& n : a)
            free_tags.append(u"PLC:"_s + n);
        for (const QString& n : b)
            free_tags.append(u"AUX:"_s + n);
        std::shuffle(free_tags.begin(), free_tags.end(), rng_);
        for (const Named& v : kVars) {
            const QString name = QString::fromLatin1(v.name);
            const QString type = QString::fromLatin1(v.type);
            if ((type != u"DINT" && type != u"BOOL") || !chance(35))
                continue;
            // Now and then a second name of the tag's type: two copies of
            // one tag in the soft PLC.
            if (more(20)) {
                const auto same = std::find_if(bound.begin(), bound.end(), [&](const auto& e) {
                    return e.second.contains(u':') && type_of_tag(e.second.section(u':', 1)) == type;
                });
                if (same != bound.end()) {
                    bound[name] = same->second;
                    continue;
                }
            }
            for (qsizetype k = 0; k < free_tags.size(); ++k) {
                const QString tag = free_tags[k];
                if (type_of_tag(tag.section(u':', 1)) == type) {
                    bound[name] = tag;
                    free_tags.removeAt(k);
                    break;
                }
            }
        }
        std::vector<QString> step_locals;
        for (qsizetype s = 0; s < step_time_tags.size(); ++s) {
            const QString local = u"S"_s + QString::number(s + 1) + u"_Time"_s;
            step_locals.push_back(local);
            bound[local] = step_time_tags[s];
        }
        QSet<QString> declared_once;
        for (int r = 0; r < n_routines; ++r) {
            Routine& rt = routines[std::size_t(r)];
            std::vector<const Named*> chosen;
            for (const Named& v : kVars) {
                if (QString::fromLatin1(v.type) == u"Valve_Ctl" && !fb)
                    continue;
                const bool rename_pair = qstrcmp(v.name, "I") == 0 || qstrcmp(v.name, "I_1") == 0;
                if (chance(rename_pair ? 60 : r == 0 ? 45 : 35))
                    chosen.push_back(&v);
            }
            for (const Named* v : chosen) {
                const QString name = QString::fromLatin1(v->name);
                Var var{QString::fromLatin1(v->type), u"VAR"_s, {}};
                const bool first = !declared_once.contains(name);
                if (bound.count(name))
                    var.section = first || chance(50) ? u"VAR_IN_OUT"_s : u"VAR"_s;
                else if (chance(30))
                    var.start = start_of(var.type);
                declared_once.insert(name);
                rt.decls.emplace_back(name, var);
                if (is_instance_type(var.type))
                    p.instances.insert(name);
            }
            // With the literals, now and then two more timers beside T1,
            // for a cascade of three.
            const bool has_timer = std::any_of(rt.decls.begin(), rt.decls.end(), [](const auto& d) { return d.first == u"T1"; });
            if (has_timer && timed(40)) {
                for (const QString& extra : {u"T2"_s, u"T3"_s}) {
                    rt.decls.emplace_back(extra, Var{u"TON"_s, u"VAR"_s, {}});
                    declared_once.insert(extra);
                    p.instances.insert(extra);
                }
            }
            // Step times in some routine.
            for (const QString& s : step_locals) {
                if (r == n_routines - 1 || chance(40)) {
                    if (!declared_once.contains(s)) {
                        rt.decls.emplace_back(s, Var{u"DINT"_s, u"VAR_IN_OUT"_s, {}});
                        declared_once.insert(s);
                    }
                }
            }
        }
        // Each binding in one routine: one that declares it, or any.
        // Now and then a name is bound again, in another routine, to another
        // tag of its type: the later binding is the one that holds.
        for (const auto& [name, tag] : bound) {
            if (!declared_once.contains(name))
                continue;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, routines.size() - 1)(rng_);
            routines[at].bindings.set(name, Value(tag));
            if (routines.size() < 2 || !tag.contains(u':') || !chance(15))
                continue;
            const QString type = type_of_tag(tag.section(u':', 1));
            const auto other = std::find_if(free_tags.begin(), free_tags.end(),
                                            [&](const QString& t) { return type_of_tag(t.section(u':', 1)) == type; });
            if (other == free_tags.end())
                continue;
            const std::size_t again = (at + std::uniform_int_distribution<std::size_t>(1, routines.size() - 1)(rng_)) % routines.size();
            routines[again].bindings.set(name, Value(*other));
            free_tags.erase(other);
        }
        // Bodies.
        routines_ = &routines;
        for (int r = 0; r < n_routines; ++r) {
            Routine& rt = routines[std::size_t(r)];
            scope_ = &rt;
            QString body;
            const int n = std::uniform_int_distribution<int>(2, 7)(rng_);
            for (int k = 0; k < n; ++k)
                body += statement(0, r, n_routines);
            rt.body = with_gaps(body);
        }
        List out;
        for (const Routine& rt : routines) {
            QString in_out;
            QString vars;
            for (const auto& [name, v] : rt.decls) {
                const QString line = u"  "_s + name + u" : "_s + v.type + (v.start.isEmpty() ? QString() : u" := "_s + v.start) + u";\n"_s;
                (v.section == u"VAR_IN_OUT" ? in_out : vars) += line;
            }
            QString source;
            if (!in_out.isEmpty())
                source += u"VAR_IN_OUT\n"_s + in_out + u"END_VAR\n"_s;
            if (!vars.isEmpty())
                source += u"VAR\n"_s + vars + u"END_VAR\n"_s;
            source += rt.body;
            Dict d{{u"name"_s, rt.name}, {u"source"_s, source}, {u"var_bindings"_s, rt.bindings}};
            if (rt.name == u"Main")
                d.set(u"is_main"_s, Value(true));
            out.append(d);
        }
        p.value = Dict{{u"tags"_s, tags}, {u"logic_routines"_s, out}, {u"logic_function_blocks"_s, blocks}};
        return p;
    }

private:
    std::mt19937 rng_;
    // The draws of the forms added later (two names bound to one tag, a
    // STRING another routine declares), apart from the others'.
    std::mt19937 more_;
    // How each member access is spelt ("V1.Q", "V1 . Q" ...), apart again.
    std::mt19937 dots_;
    // Which comments and line breaks stand between a body's tokens, apart
    // again.
    std::mt19937 gaps_;
    // Which line ends of a body are a carriage return alone, apart again.
    std::mt19937 returns_;
    // The literals' forms, apart again.
    std::mt19937 lits_;
    // With the literals: a timer's read on the line of its call, its enable
    // a literal, a long chain beside a literal; apart again.
    std::mt19937 timers_;
    bool literals_ = false;
    Routine* scope_ = nullptr;
    const std::vector<Routine>* routines_ = nullptr;

    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    bool more(int percent) { return std::uniform_int_distribution<int>(0, 99)(more_) < percent; }
    bool lit(int percent) { return literals_ && std::uniform_int_distribution<int>(0, 99)(lits_) < percent; }
    bool timed(int percent) { return literals_ && std::uniform_int_distribution<int>(0, 99)(timers_) < percent; }

    // "a OR b OR ... OR FALSE" (or AND ... TRUE, or a literal the target
    // refuses) of tens to hundreds of operands: the soft PLC keeps it flat.
    QString long_chain(const QStringList& bools)
    {
        static const char16_t* const ends[][2] = {{u" OR ", u"FALSE"}, {u" AND ", u"(TRUE)"}, {u" or ", u"(false)"},
                                                  {u" OR ", u"TRUE"},  {u" AND ", u"FALSE"}};
        const auto& end = ends[std::uniform_int_distribution<std::size_t>(0, std::size(ends) - 1)(timers_)];
        const int n = std::uniform_int_distribution<int>(20, 400)(timers_);
        QString out = bools[std::uniform_int_distribution<qsizetype>(0, bools.size() - 1)(timers_)];
        for (int k = 1; k < n; ++k)
            out += QString::fromUtf16(end[0]) + bools[std::uniform_int_distribution<qsizetype>(0, bools.size() - 1)(timers_)];
        return out + QString::fromUtf16(end[0]) + QString::fromUtf16(end[1]);
    }
    template <std::size_t N>
    QString one_of(const char16_t* const (&forms)[N])
    {
        return QString::fromUtf16(forms[std::uniform_int_distribution<std::size_t>(0, N - 1)(lits_)]);
    }

    // A condition that is a literal, spelt any way the soft PLC reads one.
    QString literal_condition()
    {
        static const char16_t* const forms[] = {u"(TRUE)", u"(FALSE)", u"TRUE",       u"FALSE",      u"(true)",
                                                u"false",  u"( FALSE )", u"NOT (TRUE)", u"NOT FALSE", u"(NOT TRUE)",
                                                u"(True)", u"not (false)"};
        return one_of(forms);
    }

    // A literal beside an operator: of AND or OR (in any letter case),
    // beside a comparison, which binds tighter, or under NOT.
    std::optional<QString> literal_operand(const QStringList& bools)
    {
        if (bools.isEmpty())
            return std::nullopt;
        static const char16_t* const forms[] = {
            u"%1 OR (FALSE) = %2", u"%1 AND (TRUE) = %2", u"%2 <> (FALSE) OR %1", u"%2 = (TRUE) AND %1",
            u"%1 or (false)",      u"(TRUE) AND %1",      u"%1 AND (TRUE)",       u"(FALSE) OR %1",
            u"%1 OR (FALSE) AND %2", u"NOT (FALSE) AND %1", u"%1 AND TRUE OR %2",  u"%1 XOR (FALSE)",
            u"(%1 OR FALSE) = %2",  u"%1 AND (FALSE) OR %2",
        };
        const QString a = bools[std::uniform_int_distribution<qsizetype>(0, bools.size() - 1)(lits_)];
        const QString b = bools[std::uniform_int_distribution<qsizetype>(0, bools.size() - 1)(lits_)];
        return one_of(forms).replace(u"%1"_s, a).replace(u"%2"_s, b);
    }
    QString dot()
    {
        static const char16_t* const spelt[] = {u".", u".", u".", u".", u".", u".", u" . ", u". ", u" .", u"\t.\n  "};
        return QString::fromUtf16(spelt[std::uniform_int_distribution<int>(0, 9)(dots_)]);
    }

    // The body with a comment or a line break now and then at any boundary
    // of two tokens: between a name and its ":=", around a member's ".",
    // inside a call or an expression. The soft PLC reads them all as one
    // blank.
    QString with_gaps(const QString& body)
    {
        // Every line-end form too: a carriage return alone or before a line
        // feed is a blank to the soft PLC, and a line comment runs on
        // through any but a line feed, so the statement after a carriage
        // return, a form feed, NEL or a line separator in one is comment.
        static const char16_t* const gaps[] = {u" (* c *) ", u"(*c*)", u" // c\n", u"\n", u"\n  ", u" (* a\n  b *)\n",
                                               u"\r", u"\r\n  ", u" // c\r\n", u" // c\rX := 9;\n",
                                               u" // c\u2028X := 9;\n", u" // c\fX := 9;\n", u" // c\u0085X := 9;\r\n",
                                               u" // c\u2029\u000bX := 9;\n"};
        const auto word_char = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
        QString out;
        const qsizetype n = body.size();
        for (qsizetype i = 0; i < n;) {
            qsizetype j = i + 1;
            const QChar c = body[i];
            if (c == u'\'') {
                while (j < n && body[j] != u'\'')
                    ++j;
                j = std::min(n, j + 1);
            } else if (word_char(c)) {
                while (j < n && (word_char(body[j]) || (body[j] == u'#' && j + 1 < n && word_char(body[j + 1]))
                                 || (body[j] == u'.' && c.isDigit() && j + 1 < n && body[j + 1].isDigit())))
                    ++j;
            } else if (j < n && QStringList{u":="_s, u"<="_s, u">="_s, u"<>"_s, u".."_s, u"**"_s, u"=>"_s}.contains(body.mid(i, 2))) {
                ++j;
            }
            // Now and then a statement's line ends in a carriage return
            // alone: a blank to the soft PLC, a line end to a target, right
            // after the comments the joining pass moves behind the ";".
            if (c == u'\n' && std::uniform_int_distribution<int>(0, 99)(returns_) < 15)
                out += u'\r';
            else
                out += body.mid(i, j - i);
            if (!c.isSpace() && std::uniform_int_distribution<int>(0, 99)(gaps_) < 20)
                out += QString::fromUtf16(gaps[std::uniform_int_distribution<int>(0, int(std::size(gaps)) - 1)(gaps_)]);
            i = j;
        }
        return out;
    }

    // The STRINGs other routines of the project declare and this one not.
    QStringList strings_elsewhere() const
    {
        QStringList out;
        for (const Routine& r : *routines_) {
            if (&r == scope_)
                continue;
            for (const auto& decl : r.decls) {
                const QString& name = decl.first;
                if (decl.second.type == u"STRING" && !out.contains(name)
                    && std::none_of(scope_->decls.begin(), scope_->decls.end(), [&](const auto& d) { return d.first == name; }))
                    out.append(name);
            }
        }
        return out;
    }

    template <std::size_t N>
    std::vector<QString> pick_some(const char* const (&pool)[N], int lo, int hi)
    {
        std::vector<QString> all;
        for (const char* s : pool)
            all.push_back(QString::fromUtf8(s));
        std::shuffle(all.begin(), all.end(), rng_);
        all.resize(std::size_t(std::uniform_int_distribution<int>(lo, std::max(lo, std::min<int>(hi, int(N))))(rng_)));
        return all;
    }

    static QString start_of(const QString& type)
    {
        if (type == u"DINT")
            return u"3"_s;
        if (type == u"BOOL")
            return u"TRUE"_s;
        if (type == u"STRING")
            return u"'start'"_s;
        if (type == u"REAL")
            return u"1.5"_s;
        if (type == u"TIME")
            return u"T#1S"_s;
        return {};
    }

    QStringList of_type(const QString& type) const
    {
        QStringList out;
        for (const auto& [name, v] : scope_->decls) {
            if (v.type == type)
                out.append(name);
        }
        return out;
    }

    QString any(const QStringList& l) { return l[std::uniform_int_distribution<qsizetype>(0, l.size() - 1)(rng_)]; }

    QString int_expr()
    {
        const QStringList ints = of_type(u"DINT"_s);
        if (ints.isEmpty() || chance(25))
            return QString::number(std::uniform_int_distribution<int>(0, 9)(rng_));
        const QString a = any(ints);
        switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
        case 0: return a + u" + 1"_s;
        case 1: return a + u" - "_s + any(ints);
        case 2: {
            const QStringList hist = of_type(u"ARRAY[1..3] OF DINT"_s);
            if (!hist.isEmpty())
                return hist.front() + u"[2] + "_s + a;
            return a;
        }
        default: {
            const QStringList ctu = of_type(u"CTU"_s);
            if (!ctu.isEmpty())
                return ctu.front() + dot() + u"CV + "_s + a;
            return a;
        }
        }
    }

    QString bool_expr()
    {
        QStringList bools = of_type(u"BOOL"_s);
        for (const char* t : {"TON", "CTU", "R_TRIG", "Valve_Ctl"}) {
            for (const QString& inst : of_type(QString::fromLatin1(t)))
                bools.append(inst + dot() + u"Q"_s);
        }
        if (lit(25)) {
            if (const std::optional<QString> e = literal_operand(bools))
                return *e;
        }
        if (!bools.isEmpty() && timed(3))
            return long_chain(bools);
        const QStringList strings = of_type(u"STRING"_s);
        if (!strings.isEmpty() && chance(20))
            return any(strings) + u" = 'busy'"_s;
        if (bools.isEmpty() || chance(25))
            return int_expr() + u" > 3"_s;
        if (chance(30))
            return u"NOT "_s + any(bools);
        if (chance(30))
            return any(bools) + u" AND "_s + int_expr() + u" < 5"_s;
        return any(bools);
    }

    QString indent(int depth) const { return QString(2 * depth, u' '); }

    QString statement(int depth, int routine, int n_routines)
    {
        const QString in = indent(depth);
        if (depth < 3 && lit(12))
            return literal_if(depth, routine, n_routines);
        const int kind = std::uniform_int_distribution<int>(0, depth >= 2 ? 4 : 11)(rng_);
        switch (kind) {
        case 0:
        case 1: {
            const QStringList ints = of_type(u"DINT"_s);
            if (!ints.isEmpty())
                return in + any(ints) + u" := "_s + int_expr() + u";\n"_s;
            [[fallthrough]];
        }
        case 2: {
            const QStringList bools = of_type(u"BOOL"_s);
            if (!bools.isEmpty())
                return in + any(bools) + u" := "_s + bool_expr() + u";\n"_s;
            [[fallthrough]];
        }
        case 3: {
            QStringList strings = of_type(u"STRING"_s);
            // A STRING only another routine declares is this one's too.
            if (const QStringList elsewhere = strings_elsewhere(); !elsewhere.isEmpty() && more(50))
                strings = elsewhere;
            if (!strings.isEmpty()) {
                const QString s = any(strings);
                if (strings.size() > 1 && chance(30))
                    return in + s + u" := "_s + any(strings) + u";\n"_s;
                return in + s + u" := '"_s + (chance(50) ? u"busy"_s : u"idle"_s) + u"';\n"_s;
            }
            [[fallthrough]];
        }
        case 4: {
            // A block call, a routine call, a real or an array element.
            for (const char* t : {"TON", "CTU", "R_TRIG", "Valve_Ctl"}) {
                const QStringList insts = of_type(QString::fromLatin1(t));
                if (insts.isEmpty() || !chance(40))
                    continue;
                const QString b = bool_expr();
                if (qstrcmp(t, "TON") == 0) {
                    // A flasher: a timer restarted by its own done bit.
                    if (timed(15))
                        return in + insts.front() + u"(IN := NOT "_s + insts.front() + dot() + u"Q, PT := T#40MS);\n"_s;
                    // A cascade: each timer enabled by the one before, on
                    // one line or on lines of their own.
                    if (insts.size() >= 3 && timed(40)) {
                        QString cascade = in + insts[0] + u"(IN := "_s + b + u", PT := T#50MS);"_s;
                        for (qsizetype k = 1; k < 3; ++k)
                            cascade += (timed(50) ? u"\n"_s + in : u" "_s) + insts[k] + u"(IN := "_s + insts[k - 1] + dot()
                                       + u"Q, PT := T#50MS);"_s;
                        return cascade + u"\n"_s;
                    }
                    static const char16_t* const literal_enables[] = {u"true", u"False", u"(TRUE)", u"( false )",
                                                                      u"NOT fAlSe", u"TRUE", u"NOT (true)"};
                    const QString enable = timed(25) ? QString::fromUtf16(literal_enables[std::uniform_int_distribution<std::size_t>(
                                                           0, std::size(literal_enables) - 1)(timers_)])
                                                     : b;
                    QString call = in + insts.front() + u"(IN := "_s + enable + u", PT := T#"_s
                                   + (chance(50) ? u"2S"_s : u"500MS"_s) + u");"_s;
                    // Its reads on its line, after the call and before the
                    // next statement.
                    const QStringList bool_vars = of_type(u"BOOL"_s);
                    if (!bool_vars.isEmpty() && timed(50))
                        call += u" "_s + bool_vars.front() + u" := "_s + insts.front() + dot() + u"Q;"_s;
                    if (timed(30))
                        call += u" IF "_s + insts.front() + dot() + u"Q THEN "_s + assignment(QString()).trimmed() + u" END_IF;"_s;
                    return call + u"\n"_s;
                }
                if (qstrcmp(t, "CTU") == 0)
                    return in + insts.front() + u"(CU := "_s + b + u", PV := 5);\n"_s;
                if (qstrcmp(t, "R_TRIG") == 0)
                    return in + insts.front() + u"(CLK := "_s + b + u");\n"_s;
                return in + insts.front() + u"(Open := "_s + b + u");\n"_s;
            }
            if (routine + 1 < n_routines && chance(50))
                return in + u"CALL "_s + QString::fromLatin1(kRoutineNames[std::uniform_int_distribution<int>(routine + 1, n_routines - 1)(rng_)]) + u";\n"_s;
            const QStringList reals = of_type(u"REAL"_s);
            if (!reals.isEmpty() && chance(50))
                return in + reals.front() + u" := "_s + reals.front() + u" * 2.0;\n"_s;
            const QStringList hist = of_type(u"ARRAY[1..3] OF DINT"_s);
            if (!hist.isEmpty())
                return in + hist.front() + u"[1] := "_s + int_expr() + u";\n"_s;
            return assignment(in);
        }
        case 5:
        case 6: {
            QString s = in + u"IF "_s + bool_expr() + u" THEN\n"_s + body(depth + 1, routine, n_routines);
            if (chance(30))
                s += indent(depth + 1) + u"RETURN;\n"_s;
            for (int k = 0, n = std::uniform_int_distribution<int>(0, 2)(rng_); k < n; ++k)
                s += in + u"ELSIF "_s + bool_expr() + u" THEN\n"_s + body(depth + 1, routine, n_routines);
            if (chance(50))
                s += in + u"ELSE\n"_s + body(depth + 1, routine, n_routines);
            return s + in + u"END_IF;\n"_s;
        }
        case 7: {
            const QStringList ints = of_type(u"DINT"_s);
            if (ints.isEmpty())
                return statement(depth, routine, n_routines);
            QString s = in + u"CASE "_s + any(ints) + u" OF\n"_s;
            s += in + u"  1:\n"_s + body(depth + 2, routine, n_routines);
            s += in + u"  2, 3:\n"_s + body(depth + 2, routine, n_routines);
            if (chance(50))
                s += in + u"ELSE\n"_s + body(depth + 1, routine, n_routines);
            return s + in + u"END_CASE;\n"_s;
        }
        case 8: {
            const QStringList ints = of_type(u"DINT"_s);
            if (ints.isEmpty())
                return statement(depth, routine, n_routines);
            return in + u"FOR "_s + any(ints) + u" := 1 TO 3 DO\n"_s + body(depth + 1, routine, n_routines) + in + u"END_FOR;\n"_s;
        }
        case 9:
            return in + u"WHILE "_s + bool_expr() + u" DO\n"_s + body(depth + 1, routine, n_routines) + in + u"END_WHILE;\n"_s;
        case 10:
            return in + u"REPEAT\n"_s + body(depth + 1, routine, n_routines) + in + u"UNTIL "_s + bool_expr() + u"\n"_s + in
                + u"END_REPEAT;\n"_s;
        default:
            if (routine + 1 < n_routines)
                return in + u"CALL "_s + QString::fromLatin1(kRoutineNames[std::uniform_int_distribution<int>(routine + 1, n_routines - 1)(rng_)]) + u";\n"_s;
            return statement(depth, routine, n_routines);
        }
    }

    // An assignment to a variable of the routine. The language has no empty
    // statement, so a routine that declares nothing to assign to gets a
    // counter of its own (never bound, so any routine may declare it).
    QString assignment(const QString& in)
    {
        QStringList ints = of_type(u"DINT"_s);
        if (ints.isEmpty()) {
            const QStringList bools = of_type(u"BOOL"_s);
            if (!bools.isEmpty())
                return in + any(bools) + u" := "_s + bool_expr() + u";\n"_s;
            scope_->decls.emplace_back(u"N1"_s, Var{u"DINT"_s, u"VAR"_s, {}});
            ints = of_type(u"DINT"_s);
        }
        return in + any(ints) + u" := "_s + int_expr() + u";\n"_s;
    }

    QString body(int depth, int routine, int n_routines)
    {
        QString s;
        for (int k = 0, n = std::uniform_int_distribution<int>(1, 2)(rng_); k < n; ++k)
            s += statement(depth, routine, n_routines);
        // Now and then an IF or a CASE after a statement on its line.
        if (depth < 3 && lit(25)) {
            const QString in = indent(depth);
            QString block;
            switch (std::uniform_int_distribution<int>(0, 2)(lits_)) {
            case 0: block = literal_if(depth, routine, n_routines); break;
            case 1: block = if_block(depth, routine, n_routines); break;
            default: block = case_block(depth, routine, n_routines); break;
            }
            s += assignment(in).chopped(1) + u' ' + block.mid(in.size());
        }
        return s;
    }

    // An IF on a literal, with ELSIF branches (on literals too, now and
    // then) and an ELSE.
    QString literal_if(int depth, int routine, int n_routines)
    {
        const QString in = indent(depth);
        QString s = in + u"IF "_s + literal_condition() + u" THEN\n"_s + body(depth + 1, routine, n_routines);
        for (int k = 0, n = std::uniform_int_distribution<int>(0, 2)(lits_); k < n; ++k)
            s += in + u"ELSIF "_s + (lit(35) ? literal_condition() : bool_expr()) + u" THEN\n"_s + body(depth + 1, routine, n_routines);
        if (lit(60))
            s += in + u"ELSE\n"_s + body(depth + 1, routine, n_routines);
        return s + in + u"END_IF;\n"_s;
    }

    QString if_block(int depth, int routine, int n_routines)
    {
        const QString in = indent(depth);
        QString s = in + u"IF "_s + bool_expr() + u" THEN\n"_s + body(depth + 1, routine, n_routines);
        if (lit(30))
            s += in + u"ELSIF "_s + bool_expr() + u" THEN\n"_s + body(depth + 1, routine, n_routines);
        if (lit(60))
            s += in + u"ELSE\n"_s + body(depth + 1, routine, n_routines);
        return s + in + u"END_IF;\n"_s;
    }

    QString case_block(int depth, int routine, int n_routines)
    {
        const QStringList ints = of_type(u"DINT"_s);
        if (ints.isEmpty())
            return if_block(depth, routine, n_routines);
        const QString in = indent(depth);
        QString s = in + u"CASE "_s + any(ints) + u" OF\n"_s + in + u"  1:\n"_s + body(depth + 2, routine, n_routines);
        if (lit(70))
            s += in + u"ELSE\n"_s + body(depth + 1, routine, n_routines);
        return s + in + u"END_CASE;\n"_s;
    }
};

// ---------------------------------------------------------------- the soft PLC's side

// The soft PLC as its engine loads the project: one scope of every name the
// routines that parse declare, typed and started by the name's first
// declaration; a binding holds when that declaration is no local VAR, and
// of two bindings of one name the later one holds.
struct SoftPlc {
    QHash<QString, QString> bound;        // variable -> device tag
    QHash<QString, QString> binder;       // variable -> the routine binding it
    QHash<QString, QString> kinds;        // variable -> section of its first declaration
    QSet<QString> started;                // variables with a declared start
    QHash<QString, int> writes;           // variable -> assignments project-wide
    QSet<QString> routines;               // the routines that take part
    QStringList faults;                   // why the project does not load as written
};

std::vector<Tok> body_tokens(const QString& source)
{
    // Everything after the last END_VAR.
    const std::vector<Tok> all = source_tokenize(source);
    std::size_t from = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (is_word(all[k], u"END_VAR"))
            from = k + 1;
    }
    return {all.begin() + std::ptrdiff_t(from), all.end()};
}

SoftPlc soft_plc(const Value& project)
{
    SoftPlc s;
    const Dict pd = project.as_dict();
    const List routines = pd.get(u"logic_routines").as_list();
    const Value fb_value = pd.get(u"logic_function_blocks");
    const List blocks = fb_value.is_list() ? fb_value.as_list() : List();
    std::vector<std::pair<Dict, RoutineAst>> taken;
    for (const Value& r : routines) {
        if (!flag(r, u"enabled", true))
            continue;
        const Dict d = r.as_dict();
        try {
            taken.emplace_back(d, parse_routine(d.get(u"source").as_string()));
        } catch (const ParseError& e) {
            s.faults.append(u"routine '"_s + d.get(u"name").as_string() + u"' does not parse: "_s + e.text());
        }
    }
    for (const Value& b : blocks) {
        try {
            parse_function_block(b.as_dict().get(u"source").as_string());
        } catch (const ParseError& e) {
            s.faults.append(u"function block '"_s + b.as_dict().get(u"name").as_string() + u"' does not parse: "_s + e.text());
        }
    }
    for (const auto& [d, ast] : taken) {
        s.routines.insert(d.get(u"name").as_string());
        const std::pair<const std::vector<VarDecl>*, const char16_t*> sections[] = {
            {&ast.var_input, u"input"}, {&ast.var_output, u"output"}, {&ast.var_inout, u"inout"}, {&ast.var_local, u"local"}};
        for (const auto& [decls, kind] : sections) {
            for (const VarDecl& v : *decls) {
                if (s.kinds.contains(v.name))
                    continue;
                s.kinds.insert(v.name, QString::fromUtf16(kind));
                if (v.init)
                    s.started.insert(v.name);
            }
        }
        // The assignments that can run: none in a branch on a literal that
        // never runs.
        Resolver any;
        any.storage = [](const std::vector<Tok>&, std::size_t& i) {
            ++i;
            return u"x"_s;
        };
        any.call = [](const std::vector<Tok>&) { return std::optional<std::pair<QString, QString>>(); };
        const std::vector<Tok> t = body_tokens(d.get(u"source").as_string());
        for (const Leaf& l : BodyParser(t, any).run()) {
            const QStringList words = l.text.split(u' ');
            if (words.size() > 1 && words[1] == u":=")
                ++s.writes[words[0]];
        }
    }
    for (const auto& [d, ast] : taken) {
        const Value bindings = d.get(u"var_bindings");
        for (const auto& [name, tag] : bindings.is_dict() ? bindings.as_dict() : Dict()) {
            const QString kind = s.kinds.value(name);
            if (kind.isEmpty() || kind == u"local")
                continue;
            s.bound.insert(name, tag.as_string());
            s.binder.insert(name, d.get(u"name").as_string());
        }
    }
    // The engine itself: it must load the project cleanly, with the
    // variables and the bound tags the model above gives it.
    LogicEngine engine;
    for (const QString& e : engine.load(routines, List(), blocks))
        s.faults.append(u"the soft PLC does not load it: "_s + e);
    QSet<QString> names;
    const LogicSnapshot snapshot = engine.snapshot();
    for (const auto& entry : snapshot.entries())
        names.insert(entry.first);
    if (names != QSet<QString>(s.kinds.keyBegin(), s.kinds.keyEnd()))
        s.faults.append(u"the soft PLC's variables are not the names the routines declare"_s);
    QStringList tags = s.bound.values();
    tags.removeDuplicates();
    tags.sort();
    QStringList engine_tags = engine.bound_tags();
    engine_tags.sort();
    if (tags != engine_tags)
        s.faults.append(u"the soft PLC binds the tags "_s + engine_tags.join(u", "_s) + u", not "_s + tags.join(u", "_s));
    return s;
}

// ---------------------------------------------------------------- the targets' sides

struct Target {
    std::map<QString, std::vector<Tok>> bodies;  // routine -> body
    // L5X: lower-case tag name -> data type / alias base.
    QHash<QString, QString> program_tags;
    QHash<QString, QString> controller_tags;
    QHash<QString, QString> aliases;
    QSet<QString> aois;
    // L5X: each instruction's parameters of its positional call, after the
    // instance: its inputs, then its outputs, as the file names them.
    struct Positional {
        QStringList inputs, outputs;
    };
    QHash<QString, Positional> aoi_parameters;
    // Lower-case names of the instructions' parameters and locals (L5X),
    // the blocks' variables (SCL): what a member may be renamed to.
    QSet<QString> members;
    // SCL: block -> lower-case variable -> type.
    QHash<QString, QHash<QString, QString>> block_vars;
    QSet<QString> routine_blocks;
};

QString xml_unescape(QString s)
{
    s.replace(u"&quot;"_s, u"\""_s).replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&apos;"_s, u"'"_s);
    return s.replace(u"&amp;"_s, u"&"_s);
}

Target read_l5x(const QString& text)
{
    Target t;
    static const QRegularExpression tag(uR"re(<Tag Name="([^"]*)" TagType="(\w+)"(?: DataType="([^"]*)")?(?:[^>]*AliasFor="([^"]*)")?)re"_s);
    const qsizetype programs = text.indexOf(u"<Programs>"_s);
    const qsizetype controller_tags = text.lastIndexOf(u"<Tags>"_s, programs);
    for (auto m = tag.globalMatch(text); m.hasNext();) {
        const auto x = m.next();
        const QString name = xml_unescape(x.captured(1)).toLower();
        const bool program = x.capturedStart() > programs;
        if (x.capturedStart() < controller_tags)
            continue;
        (program ? t.program_tags : t.controller_tags).insert(name, x.captured(3));
        if (x.captured(2) == u"Alias")
            t.aliases.insert((program ? u"p:"_s : u"c:"_s) + name, xml_unescape(x.captured(4)).toLower());
    }
    static const QRegularExpression aoi(uR"re(<AddOnInstructionDefinition Name="([^"]*)"(.*?)</AddOnInstructionDefinition>)re"_s,
                                        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression parameter(uR"re(<Parameter Name="([^"]*)"[^>]*Usage="(\w+)"[^>]*Required="true")re"_s);
    for (auto m = aoi.globalMatch(text); m.hasNext();) {
        const auto x = m.next();
        const QString name = x.captured(1).toLower();
        t.aois.insert(name);
        Target::Positional& p = t.aoi_parameters[name];
        for (auto q = parameter.globalMatch(x.captured(2)); q.hasNext();) {
            const auto y = q.next();
            (y.captured(2) == u"Output" ? p.outputs : p.inputs).append(xml_unescape(y.captured(1)));
        }
    }
    static const QRegularExpression member(uR"re(<(?:Parameter|LocalTag) Name="([^"]*)")re"_s);
    for (auto m = member.globalMatch(text); m.hasNext();)
        t.members.insert(xml_unescape(m.next().captured(1)).toLower());
    static const QRegularExpression routine(uR"re(<Routine Name="([^"]*)" Type="ST">\s*<STContent>(.*?)</STContent>)re"_s,
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression line(uR"re(<!\[CDATA\[(.*?)\]\]>)re"_s);
    for (auto m = routine.globalMatch(text, programs); m.hasNext();) {
        const auto x = m.next();
        QString body;
        for (auto l = line.globalMatch(x.captured(2)); l.hasNext();)
            body += l.next().captured(1) + u'\n';
        t.bodies[xml_unescape(x.captured(1))] = tokenize(body);
    }
    return t;
}

bool atomic(const QString& type)
{
    static const QSet<QString> a{u"BOOL"_s, u"SINT"_s, u"INT"_s, u"DINT"_s, u"LINT"_s, u"REAL"_s, u"LREAL"_s, u"STRING"_s, u"TIME"_s};
    return a.contains(type.toUpper());
}

// Follows the member chain after tokens[i] into the name when the storage
// is a structure of tags (step tags), not a block.
QString member_chain(const std::vector<Tok>& t, std::size_t& i)
{
    QString path;
    while (i + 1 < t.size() && t[i].kind == Tok::Op && t[i].text == u"." && t[i + 1].kind == Tok::Ident) {
        path += u'.' + t[i + 1].text.toLower();
        i += 2;
    }
    return path;
}

Resolver l5x_resolver(const Target& t)
{
    Resolver r;
    r.storage = [&t](const std::vector<Tok>& toks, std::size_t& i) {
        const QString name = toks[i].text.toLower();
        ++i;
        if (t.program_tags.contains(name)) {
            if (const auto a = t.aliases.constFind(u"p:"_s + name); a != t.aliases.constEnd())
                return u"ctag:"_s + *a;
            return u"ptag:"_s + name;
        }
        if (t.controller_tags.contains(name)) {
            QString base = name;
            if (const auto a = t.aliases.constFind(u"c:"_s + name); a != t.aliases.constEnd())
                base = *a;
            if (!atomic(t.controller_tags.value(name)) && !t.aois.contains(t.controller_tags.value(name).toLower()))
                return u"ctag:"_s + base + member_chain(toks, i);
            return u"ctag:"_s + base;
        }
        return u"undeclared:"_s + name;
    };
    r.normalize = [](std::vector<Tok> s) {
        // Studio 5000 takes no text literal in an assignment: one left as
        // written matches nothing.
        if (s.size() == 3 && s[1].text == u":=" && s[2].kind == Tok::Str)
            return std::vector<Tok>{s[0], {Tok::Op, u":="_s}, {Tok::Op, u"'refused'"_s}};
        // COP(Src,Dest,1) is Dest := Src; a Str_Lit_<n> source holds a text.
        if (s.size() == 8 && is_word(s[0], u"COP") && s[1].text == u"(" && s[3].text == u"," && s[5].text == u",") {
            static const QRegularExpression lit(u"^Str_Lit_\\d+$"_s);
            const Tok src = lit.match(s[2].text).hasMatch() ? Tok{Tok::Str, u"'text'"_s} : s[2];
            return std::vector<Tok>{s[4], {Tok::Op, u":="_s}, src};
        }
        return s;
    };
    r.call = [&t, r](const std::vector<Tok>& s) -> std::optional<std::pair<QString, QString>> {
        if (s.size() >= 3 && is_word(s[0], u"JSR") && s[1].text == u"(")
            return std::pair{u"routine:"_s + s[2].text.toLower(), u"CALL"_s};
        if (s.size() >= 3 && s[0].kind == Tok::Ident && s[1].text == u"(") {
            const QString first = s[0].text.toLower();
            if (t.aois.contains(first) && s[2].kind == Tok::Ident) {
                std::size_t k = 2;
                return std::pair{r.storage(s, k), u"INST"_s};
            }
            if (t.program_tags.contains(first) || t.controller_tags.contains(first)) {
                std::size_t k = 0;
                return std::pair{r.storage(s, k), u"INST"_s};
            }
        }
        return std::nullopt;
    };
    return r;
}

Target read_scl(const QString& text, const QString& db)
{
    Target t;
    static const QRegularExpression block(uR"re(FUNCTION_BLOCK "([^"]*)"(.*?)\nBEGIN\n(.*?)\nEND_FUNCTION_BLOCK)re"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression var(uR"re(^\s*(\w+)\s*:\s*([^;:]+?)\s*(?::=[^;]*)?;)re"_s, QRegularExpression::MultilineOption);
    for (auto m = block.globalMatch(text); m.hasNext();) {
        const auto x = m.next();
        QHash<QString, QString>& vars = t.block_vars[x.captured(1)];
        for (auto v = var.globalMatch(x.captured(2)); v.hasNext();) {
            const auto y = v.next();
            vars.insert(y.captured(1).toLower(), y.captured(2));
            t.members.insert(y.captured(1).toLower());
        }
        t.bodies[x.captured(1)] = tokenize(x.captured(3));
    }
    Q_UNUSED(db);
    return t;
}

Resolver scl_resolver(const Target& t, const QString& block)
{
    Resolver r;
    static const QHash<QString, QString> none;
    const auto found = t.block_vars.constFind(block);
    const QHash<QString, QString>* vars = found == t.block_vars.constEnd() ? &none : &*found;
    r.storage = [vars, block](const std::vector<Tok>& toks, std::size_t& i) {
        const Tok& tok = toks[i];
        ++i;
        if (tok.kind == Tok::Quoted) {
            // A data block member: the whole path names it.
            return u"global:"_s + tok.text.toLower() + member_chain(toks, i);
        }
        const QString name = tok.text.toLower();
        if (vars->contains(name))
            return u"static:"_s + block + u':' + name;
        return (tok.kind == Tok::Local ? u"undeclared:#"_s : u"plctag:"_s) + name;
    };
    r.call = [vars, r](const std::vector<Tok>& s) -> std::optional<std::pair<QString, QString>> {
        if (s.size() >= 2 && s[0].kind == Tok::Local && s[1].text == u"(") {
            const QString type = vars->value(s[0].text.toLower());
            if (type.startsWith(u"\"FB_"_s) && type != u"\"FB_Valve_Ctl\"")
                return std::pair{u"routine:"_s + type.mid(1, type.size() - 2).toLower(), u"CALL"_s};
            std::size_t k = 0;
            return std::pair{r.storage(s, k), u"INST"_s};
        }
        return std::nullopt;
    };
    return r;
}

// ---------------------------------------------------------------- the check

Resolver soft_plc_resolver(const SoftPlc& s, const QSet<QString>& instances)
{
    Resolver r;
    r.storage = [&s](const std::vector<Tok>& toks, std::size_t& i) {
        const QString name = toks[i].text;
        ++i;
        // Each bound name is a copy of its tag of its own: read as the
        // scan begins, written back as it ends.
        if (const auto b = s.bound.constFind(name); b != s.bound.constEnd())
            return u"tag:"_s + *b + u'|' + name;
        if (s.kinds.contains(name))
            return u"var:"_s + name;
        return u"undeclared:"_s + name;
    };
    r.call = [&s, &instances, r](const std::vector<Tok>& st) -> std::optional<std::pair<QString, QString>> {
        if (st.size() >= 2 && is_word(st[0], u"CALL"))
            return std::pair{u"routine:"_s + st[1].text, u"CALL"_s};
        if (st.size() >= 2 && st[1].text == u"(" && instances.contains(st[0].text)) {
            std::size_t k = 0;
            return std::pair{r.storage(st, k), u"INST"_s};
        }
        Q_UNUSED(s);
        return std::nullopt;
    };
    return r;
}

// How many names of a source statement its export spells the same, or
// renamed with a "_<n>" suffix: what tells two statements of one shape
// apart when only one of them has a counterpart in the file.
bool spelled_as(const QString& w, const QString& x)
{
    return x.compare(w, Qt::CaseInsensitive) == 0 || (x.startsWith(w + u'_', Qt::CaseInsensitive) && x.mid(w.size() + 1).toInt() > 0);
}

int spelled_alike(const Leaf& a, const Leaf& b)
{
    int n = 0;
    for (const QString& w : a.words)
        n += std::any_of(b.words.begin(), b.words.end(), [&](const QString& x) { return spelled_as(w, x); });
    return n;
}

// The longest common subsequence of keys: source index -> export index. Of
// the longest, the one pairing the most names spelled alike.
std::vector<int> align(const std::vector<Leaf>& a, const std::vector<Leaf>& b)
{
    const std::size_t n = a.size(), m = b.size();
    constexpr long kMatch = 1L << 20;
    // Of two calls of one shape, the one of the same instance first (a
    // timer's call, which the L5X makes statements on its accumulator, may
    // name more of a block call's words than the block's own call does).
    constexpr long kSameInstance = 1L << 16;
    const auto same_instance = [&](const Leaf& x, const Leaf& y) {
        if (!x.key.endsWith(u" INST ID"_s) || x.own_words >= x.words.size())
            return false;
        const QStringList called = y.words.mid(y.own_words, 2);
        return std::any_of(called.begin(), called.end(), [&](const QString& w) { return spelled_as(x.words[x.own_words], w); });
    };
    const auto gain = [&](std::size_t i, std::size_t j) {
        if (a[i].key != b[j].key)
            return -1L;
        return kMatch + spelled_alike(a[i], b[j]) + (same_instance(a[i], b[j]) ? kSameInstance : 0L);
    };
    std::vector<std::vector<long>> best(n + 1, std::vector<long>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            best[i][j] = std::max(best[i + 1][j], best[i][j + 1]);
            if (const long g = gain(i, j); g > 0)
                best[i][j] = std::max(best[i][j], g + best[i + 1][j + 1]);
        }
    }
    std::vector<int> out(n, -1);
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (const long g = gain(i, j); g > 0 && best[i][j] == g + best[i + 1][j + 1]) {
            out[i] = int(j);
            ++i;
            ++j;
        } else if (best[i][j] == best[i + 1][j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

bool warning_names(const QStringList& warnings, const QString& routine, const QStringList& words)
{
    for (const QString& w : warnings) {
        if (!w.contains(u'\'' + routine + u'\''))
            continue;
        for (const QString& word : words) {
            // Quoted, or in a list in parentheses: "(T1)", "(T1, T2, T3)".
            for (const QString& form : {u'\'' + word + u'\'', u'(' + word + u')', u'(' + word + u',', u", "_s + word + u')',
                                        u", "_s + word + u','}) {
                if (w.contains(form))
                    return true;
            }
        }
    }
    return false;
}

enum class Format { L5x, Scl };

// The tag of a bound name's storage, "tag:<tag>|<name>".
QString bound_tag(const QString& storage)
{
    return storage.mid(4).section(u'|', 0, 0);
}

// Whether the file may give two storages of the soft PLC one: two copies
// of one tag that no code writes (they never differ), or that a warning
// names with the tag.
bool copies_excused(const SoftPlc& s, const QStringList& warnings, const QString& a, const QString& b)
{
    if (!a.startsWith(u"tag:"_s) || !b.startsWith(u"tag:"_s) || bound_tag(a) != bound_tag(b))
        return false;
    const QString var_a = a.section(u'|', 1), var_b = b.section(u'|', 1);
    if (s.writes.value(var_a) == 0 && s.writes.value(var_b) == 0)
        return true;
    return std::any_of(warnings.begin(), warnings.end(), [&](const QString& w) {
        return w.contains(u'\'' + var_a + u'\'') && w.contains(u'\'' + var_b + u'\'') && w.contains(u'\'' + bound_tag(a) + u'\'');
    });
}

// The storage the L5X call `call` ("Type(Inst,in1,..,out1,..)") writes
// the output `member` of instance `inst` to: the operand in that output's
// place. None where the call is not one of `inst`, or not in that form.
std::optional<QString> output_operand(const Target& t, const Resolver& target, const QString& call, const QString& inst,
                                      const QString& member)
{
    const std::vector<Tok> toks = tokenize(call);
    if (toks.size() < 3 || toks[0].kind != Tok::Ident || toks[1].text != u"(")
        return std::nullopt;
    const auto found = t.aoi_parameters.constFind(toks[0].text.toLower());
    if (found == t.aoi_parameters.cend())
        return std::nullopt;
    std::vector<std::vector<Tok>> args(1);
    int depth = 0;
    for (std::size_t k = 2; k < toks.size(); ++k) {
        const Tok& tok = toks[k];
        if (tok.kind == Tok::Op && (tok.text == u"(" || tok.text == u"["))
            ++depth;
        if (tok.kind == Tok::Op && (tok.text == u")" || tok.text == u"]") && depth-- == 0)
            break;
        if (depth == 0 && tok.kind == Tok::Op && tok.text == u",")
            args.emplace_back();
        else
            args.back().push_back(tok);
    }
    const Target::Positional& p = *found;
    if (qsizetype(args.size()) != 1 + p.inputs.size() + p.outputs.size() || args[0].size() != 1
        || !spelled_as(inst, args[0][0].text))
        return std::nullopt;
    for (qsizetype k = 0; k < p.outputs.size(); ++k) {
        const std::vector<Tok>& operand = args[std::size_t(1 + p.inputs.size() + k)];
        if (!spelled_as(member, p.outputs[k]) || operand.empty() || operand[0].kind != Tok::Ident)
            continue;
        // "Inst.Out" in its place: the call writes the output nowhere else.
        if (operand.size() > 1 && operand[1].text == u"." && spelled_as(inst, operand[0].text))
            return std::nullopt;
        std::size_t at = 0;
        return target.storage(operand, at);
    }
    return std::nullopt;
}

// Whether a file's tokens hold a TRUE or FALSE that is a condition's whole
// or an operand of an operator (parentheses aside).
bool refuses_literal(const std::vector<Tok>& t)
{
    const auto paren = [&](std::size_t k, const char16_t* p) { return t[k].kind == Tok::Op && t[k].text == QStringView(p); };
    const auto binds = [](const Tok& x, std::initializer_list<const char16_t*> words) {
        if (x.kind == Tok::Op)
            return x.text == u"=" || x.text == u"<>" || x.text == u"<" || x.text == u">" || x.text == u"<=" || x.text == u">=";
        return std::any_of(words.begin(), words.end(), [&](const char16_t* w) { return is_word(x, w); });
    };
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (!is_word(t[k], u"TRUE") && !is_word(t[k], u"FALSE"))
            continue;
        std::size_t before = k;
        while (before > 0 && paren(before - 1, u"("))
            --before;
        std::size_t after = k + 1;
        while (after < t.size() && paren(after, u")"))
            ++after;
        if ((before > 0 && binds(t[before - 1], {u"IF", u"ELSIF", u"WHILE", u"UNTIL", u"AND", u"OR", u"XOR", u"NOT"}))
            || (after < t.size() && binds(t[after], {u"THEN", u"DO", u"AND", u"OR", u"XOR", u"END_REPEAT"})))
            return true;
    }
    return false;
}

// The problems of one export, each storage reported once; none: it keeps
// the soft PLC's meaning.
QStringList identity_problems(const Project& p, const SoftPlc& s, Format format, const QString& text, const QStringList& warnings)
{
    const Target t = format == Format::L5x ? read_l5x(text) : read_scl(text, u"HMI_Tags"_s);
    const Resolver source = soft_plc_resolver(s, p.instances);
    QHash<QString, std::pair<QString, QString>> to_target;  // soft PLC -> (target, where)
    QHash<QString, std::pair<QString, QString>> to_source;  // target -> (soft PLC, where)
    QStringList problems;
    QSet<QString> reported;
    const auto report = [&](const QString& storage, const QString& problem) {
        if (!reported.contains(storage)) {
            reported.insert(storage);
            problems.append(problem);
        }
    };
    // One storage of the soft PLC, `word` in the source, and what the file
    // gives it at `where`: bound names reach their controller tags, and the
    // map stays one to one.
    const auto check = [&](const QString& routine, const QString& from, const QString& to, const QString& word, const QString& where) {
        if (from.startsWith(u"tag:"_s)) {
            const QString tag = bound_tag(from);
            const bool device = tag.contains(u':');
            const bool ours = !device || tag.startsWith(p.ns + u':');
            const bool is_tag = to.startsWith(u"ctag:"_s) || to.startsWith(u"global:"_s);
            if (ours && !is_tag)
                report(from, where + u": '"_s + word + u"' is bound to tag '"_s + tag
                    + u"' (in routine '"_s + s.binder.value(word) + u"'), and the file gives it '"_s + to
                                 + u"', no controller tag"_s);
            // And the controller tag is the one named after the bound
            // tag (blanks and runs of '_' as one '_'): of two
            // bindings, the one that holds.
            static const QRegularExpression run(u"[ _]+"_s);
            static const QRegularExpression holder(u"^(ctag:|global:hmi_tags\\.)"_s);
            const auto tag_name = [](QString n) { return n.toLower().replace(run, u"_"_s); };
            const QString reached = QString(to).remove(holder);
            if (ours && is_tag && tag_name(reached) != tag_name(device ? tag.section(u':', 1) : tag))
                report(from, where + u": '"_s + word + u"' is bound to tag '"_s + tag + u"' (in routine '"_s
                                 + s.binder.value(word) + u"'), and the file gives it '"_s + to + u"'"_s);
            if (!ours && !warning_names(warnings, routine, {word}) && !is_tag
                && !std::any_of(warnings.begin(), warnings.end(), [&](const QString& w) { return w.contains(u'\'' + word + u'\''); }))
                report(from, where + u": '"_s + word + u"' is bound to excluded tag '"_s + tag + u"' without a warning"_s);
        }
        if (to.startsWith(u"undeclared:"_s))
            report(to, where + u": '"_s + to.mid(to.indexOf(u':') + 1) + u"' names nothing the file declares"_s);
        const auto f = to_target.constFind(from);
        // A variable the file cannot share (a block instance in SCL)
        // may be split, when a warning says so for this routine.
        if (f != to_target.constEnd() && f->first != to && !warning_names(warnings, routine, {word}))
            report(from, u"soft PLC '"_s + from + u"' is one variable, the file splits it: '"_s + f->first + u"' at "_s
                + f->second + u" and '"_s + to + u"' at "_s + where);
        const auto g = to_source.constFind(to);
        if (g != to_source.constEnd() && g->first != from && !copies_excused(s, warnings, g->first, from))
            report(to, u"soft PLC '"_s + g->first + u"' and '"_s + from + u"' are distinct, the file makes both '"_s + to
                + u"': at "_s + g->second + u" and at "_s + where);
        if (f == to_target.constEnd())
            to_target.insert(from, {to, where});
        if (g == to_source.constEnd())
            to_source.insert(to, {from, where});
    };
    for (const Value& r : p.value.as_dict().get(u"logic_routines").as_list()) {
        const QString routine = r.as_dict().get(u"name").as_string();
        const QString block = format == Format::L5x ? routine : u"FB_"_s + routine;
        const auto body = t.bodies.find(block);
        if (body == t.bodies.end()) {
            problems.append(u"routine '"_s + routine + u"' has no body in the file"_s);
            continue;
        }
        // Studio 5000 refuses a bare TRUE or FALSE as a condition or an
        // operand: one the L5X keeps needs a warning naming the routine.
        if (format == Format::L5x && refuses_literal(body->second)
            && std::none_of(warnings.begin(), warnings.end(), [&](const QString& w) {
                   return w.startsWith(u"Routine '"_s + routine + u"': "_s) && w.contains(u"left as written"_s);
               }))
            problems.append(u"routine '"_s + routine + u"': the file keeps a bare TRUE or FALSE Studio 5000 refuses, and no "
                                                        u"warning names the routine"_s);
        const std::vector<Tok> src_tokens = body_tokens(r.as_dict().get(u"source").as_string());
        const std::vector<Leaf> src = BodyParser(src_tokens, source).run();
        const Resolver target = format == Format::L5x ? l5x_resolver(t) : scl_resolver(t, block);
        std::vector<Leaf> out = BodyParser(body->second, target).run();
        if (format == Format::L5x) {
            // A timer's call is written as statements on its accumulator
            // and its enable tag, which the warning naming the timer stands for: none of them
            // is the match of another statement (a timer enabled by FALSE
            // is one "T1ACC := 0;" at the top, shaped like many).
            std::erase_if(out, [&](const Leaf& l) {
                if (l.own_words >= l.words.size())
                    return false;
                const QString& w = l.words[l.own_words];
                const qsizetype tail = w.endsWith(u"ACC"_s, Qt::CaseInsensitive) ? 3
                                       : w.endsWith(u"EN"_s, Qt::CaseInsensitive) ? 2
                                                                                   : 0;
                if (tail == 0)
                    return false;
                const QString inst = w.chopped(tail);
                return std::any_of(p.instances.begin(), p.instances.end(),
                                   [&](const QString& i) { return i.compare(inst, Qt::CaseInsensitive) == 0; });
            });
        }
        const std::vector<int> match = align(src, out);
        for (std::size_t i = 0; i < src.size(); ++i) {
            const Leaf& a = src[i];
            if (match[i] < 0) {
                // A text the file can only give as a starting value: the one
                // writer of its variable, at the top, over no declared start.
                if (a.depth == 0 && !a.literal_target.isEmpty() && a.literal_target.startsWith(u"var:"_s)) {
                    const QString var = a.literal_target.mid(4);
                    if (s.writes.value(var) == 1 && !s.started.contains(var))
                        continue;
                }
                // A text's assignment is excused by a warning that names
                // its variable; another statement by one naming any of its
                // names.
                if (warning_names(warnings, routine, a.literal_target.isEmpty() ? a.words : QStringList{a.words.back()}))
                    continue;
                // "X := Inst.Out;" right after the call of Inst (or after
                // other such copies) the L5X writes through the positional
                // call's own operand for that output: the operand in its
                // place must name X's storage, however the file spells it (a
                // bound name is its controller tag there).
                static const QString copy_shape = u" ID := ID . M"_s;
                static const QString call_shape = u" INST ID"_s;
                if (format == Format::L5x && a.key.endsWith(copy_shape) && a.words.size() >= 2 && !a.members.isEmpty()) {
                    const QString& dest = a.words[a.words.size() - 2];
                    const QString& inst = a.words[a.words.size() - 1];
                    const QString conditions = a.key.chopped(copy_shape.size());
                    std::optional<std::size_t> call;
                    for (std::size_t k = i; k-- > 0;) {
                        const Leaf& c = src[k];
                        if (c.key == a.key && c.words.back() == inst)
                            continue;
                        if (c.key.endsWith(call_shape) && c.key.chopped(call_shape.size()) == conditions
                            && c.own_words < c.words.size() && c.words[c.own_words] == inst)
                            call = k;
                        break;
                    }
                    if (call && match[*call] >= 0) {
                        const Leaf& b = out[std::size_t(match[*call])];
                        if (const std::optional<QString> to = output_operand(t, target, b.text, inst, a.members.back())) {
                            const QString where = u"routine '"_s + routine + u"' '"_s + a.text.trimmed() + u"' -> '"_s
                                                + b.text.trimmed() + u'\'';
                            check(routine, a.ids[a.ids.size() - 2], *to, dest, where);
                            continue;
                        }
                    }
                }
                problems.append(u"routine '"_s + routine + u"': statement '"_s + a.text.trimmed()
                                + u"' has no match under the same conditions, and no warning names the routine and it"_s);
                continue;
            }
            const Leaf& b = out[std::size_t(match[i])];
            const QString where = u"routine '"_s + routine + u"' '"_s + a.text.trimmed() + u"' -> '"_s + b.text.trimmed() + u'\'';
            for (qsizetype k = 0; k < a.ids.size(); ++k)
                check(routine, a.ids[k], b.ids[k], a.words[k], where);
            // And each member is the one the source reads, or the name the
            // file gives that member where it declares it under another.
            for (qsizetype k = 0; k < a.members.size() && k < b.members.size(); ++k) {
                const QString& from = a.members[k];
                const QString& to = b.members[k];
                if (from.compare(to, Qt::CaseInsensitive) != 0
                    && !(spelled_as(from, to) && t.members.contains(to.toLower()) && !t.members.contains(from.toLower())))
                    problems.append(where + u": member '"_s + a.members[k] + u"' is read as '"_s + b.members[k] + u'\'');
            }
        }
    }
    return problems;
}

// The problems of one export; a project the soft PLC does not load as
// written has only those: no file is checked against a wrong model.
QStringList identity_problems(const Project& p, Format format, const QString& text, const QStringList& warnings)
{
    const SoftPlc s = soft_plc(p.value);
    if (!s.faults.isEmpty())
        return s.faults;
    return identity_problems(p, s, format, text, warnings);
}

struct Exported {
    QString l5x, scl;
    QStringList l5x_warnings, scl_warnings;
};

Exported export_both(const Value& project)
{
    studio5000::L5xExportOptions o;
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    const studio5000::L5xDocument l = studio5000::build_l5x_document(project, o);
    const tia::SclSource s = tia::build_scl_source(project);
    return {l.text, s.text, l.warnings, s.warnings};
}

// Both files' problems, "L5X: ..." / "SCL: ...", or why the project itself
// does not load, "project: ...".
QStringList problems_of(const Project& p)
{
    const SoftPlc s = soft_plc(p.value);
    QStringList out;
    for (const QString& x : s.faults)
        out.append(u"project: "_s + x);
    if (!out.isEmpty())
        return out;
    const Exported e = export_both(p.value);
    for (const QString& x : identity_problems(p, s, Format::L5x, e.l5x, e.l5x_warnings))
        out.append(u"L5X: "_s + x);
    for (const QString& x : identity_problems(p, s, Format::Scl, e.scl, e.scl_warnings))
        out.append(u"SCL: "_s + x);
    return out;
}

// A crafted project; its block instances are read from its sources.
Project crafted(const char* json)
{
    Project p{json_parse(QString::fromUtf8(json)), u"PLC"_s, {}};
    static const QRegularExpression inst(uR"(^\s*(\w+)\s*:\s*(TON|CTU|R_TRIG|Valve_Ctl)\s*;)"_s, QRegularExpression::MultilineOption);
    for (const Value& r : p.value.as_dict().get(u"logic_routines").as_list()) {
        for (auto m = inst.globalMatch(r.as_dict().get(u"source").as_string()); m.hasNext();)
            p.instances.insert(m.next().captured(1));
    }
    return p;
}

QString device_tags(int n)
{
    QString out;
    for (int k = 1; k <= n; ++k)
        out += u"{\"name\":\"PLC:X"_s + QString::number(k) + u"\",\"data_type\":\"DINT\"},"_s;
    return out;
}

QString step_tags(const char* seq, std::initializer_list<const char*> steps)
{
    List tags;
    for (const char* step : steps) {
        for (const Value& e : codegen::step_tag_entries(codegen::step_tag_segment(QString::fromUtf8(seq)), QString::fromUtf8(step)))
            tags.append(e.as_dict().deep_copy());
    }
    const QString text = QString::fromUtf8(json_dump_compact(Value(tags)));
    return text.mid(1, text.size() - 2);
}

}  // namespace

TEST(ExportIdentity, TheCheckerFindsEachKnownChangeOfMeaning)
{
    // Each project changes what the soft PLC runs in the file named, as the
    // exports stood: the checker must say so.
    const QString seq = step_tags("Fill Tank", {"Open", "Heat", "Drain"});
    const QString mix = step_tags("Mix  Batch", {"Open"});
    const struct {
        const char* what;
        QString json;
        std::vector<Format> formats;
    } cases[] = {
        {"a name two routines declare is one variable",
         uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nVAR\n  Count : DINT;\nEND_VAR\nCount := Count + 1;\nCALL Second;\nO1 := Count;\n","var_bindings":{"O1":"PLC:Out1"}},
            {"name":"Second","source":"VAR\n  Count : DINT;\nEND_VAR\nCount := Count + 1;\n"}]})"_s,
         {Format::Scl}},
        {"a binding reaches the routine that declares its name unbound",
         uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nO1 := 1;\nCALL Second;\n","var_bindings":{"O1":"PLC:Out1"}},
            {"name":"Second","source":"VAR\n  O1 : DINT;\nEND_VAR\nO1 := O1 + 98;\n"}]})"_s,
         {Format::L5x, Format::Scl}},
        {"no rename lands on a declared name",
         uR"({"tags":[{"name":"PLC:i","data_type":"DINT"},{"name":"PLC:Out1","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\nEND_VAR\nVAR\n  I : DINT;\n  I_1 : DINT;\nEND_VAR\nI := 5;\nI_1 := 7;\nO1 := I;\n","var_bindings":{"O1":"PLC:Out1"}}]})"_s,
         {Format::L5x}},
        {"a text assigned in a branch stays in the branch",
         uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:G","data_type":"BOOL"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : DINT;\n  G : BOOL;\nEND_VAR\nVAR\n  Msg : STRING;\nEND_VAR\nIF G THEN\n  Msg := 'busy';\nEND_IF;\nIF Msg = 'busy' THEN\n  O1 := O1 + 1;\nEND_IF;\n","var_bindings":{"O1":"PLC:Out1","G":"PLC:G"}}]})"_s,
         {Format::L5x}},
        {"a text assigned in another routine's branch stays there",
         uR"({"tags":[{"name":"PLC:G","data_type":"BOOL"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR\n  Msg : STRING;\nEND_VAR\nMsg := 'idle';\nCALL Second;\n"},
            {"name":"Second","source":"VAR_IN_OUT\n  G : BOOL;\nEND_VAR\nVAR\n  Msg : STRING;\nEND_VAR\nIF G THEN\n  Msg := 'busy';\nEND_IF;\n","var_bindings":{"G":"PLC:G"}}]})"_s,
         {Format::L5x}},
        {"step tags do not push the device namespace out",
         u"{\"tags\":["_s + device_tags(8) + seq + uR"(],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O : DINT;\nEND_VAR\nO := O + 1;\n","var_bindings":{"O":"PLC:X1"}}]})"_s,
         {Format::L5x, Format::Scl}},
        {"step tags of a sequence named with two blanks stay",
         u"{\"tags\":["_s + device_tags(8) + mix + uR"(],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  T_Open : DINT;\nEND_VAR\nT_Open := T_Open + 1;\n","var_bindings":{"T_Open":"Mix__Batch_Settings_Time.Open"}}]})"_s,
         {Format::L5x, Format::Scl}},
        {"two names bound to one tag are two copies of it",
         uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  A : DINT;\n  B : DINT;\n  O2 : DINT;\nEND_VAR\nA := A + 1;\nO2 := B;\n","var_bindings":{"A":"PLC:Out1","B":"PLC:Out1","O2":"PLC:Out2"}}]})"_s,
         {Format::L5x, Format::Scl}},
        {"a text assigned to a STRING another routine declares is no raw assignment",
         uR"({"tags":[{"name":"PLC:G","data_type":"BOOL"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  G : BOOL;\nEND_VAR\nIF G THEN\n  Msg := 'idle';\nEND_IF;\nCALL Second;\n","var_bindings":{"G":"PLC:G"}},
            {"name":"Second","source":"VAR\n  Msg : STRING;\nEND_VAR\nIF Msg = 'idle' THEN\n  G := FALSE;\nEND_IF;\n"}]})"_s,
         {Format::L5x}},
        {"an output copied through the call's argument onto a renamed tag is that tag",
         uR"({"tags":[{"name":"PLC:Run","data_type":"BOOL"}],"logic_function_blocks":[{"name":"Valve_Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nQ := Open;\nEND_FUNCTION_BLOCK\n"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR\n  Run : BOOL;\n  V1 : Valve_Ctl;\nEND_VAR\nIF NOT Run THEN\n  V1(Open := TRUE);\n  Run := V1.Q;\nEND_IF;\n"}]})"_s,
         {Format::L5x, Format::Scl}},
        {"a member spelt with blanks around its dot is the instance's",
         uR"({"tags":[{"name":"PLC:Run","data_type":"BOOL"},{"name":"PLC:Out1","data_type":"BOOL"}],"logic_function_blocks":[{"name":"Valve_Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Run : BOOL;\nEND_VAR\nRun := Open;\nEND_FUNCTION_BLOCK\n"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  O1 : BOOL;\nEND_VAR\nVAR\n  Run : BOOL;\n  V1 : Valve_Ctl;\nEND_VAR\nV1(Open := NOT Run);\nRun := NOT Run;\nO1 := V1 . Run;\n","var_bindings":{"O1":"PLC:Out1"}}]})"_s,
         {Format::L5x, Format::Scl}},
        {"no rename lands on a name bound to a tag",
         uR"({"tags":[{"name":"PLC:i","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],"logic_routines":[
            {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  I_1 : DINT;\nEND_VAR\nVAR\n  I : DINT;\nEND_VAR\nI := 5;\nI_1 := I;\n","var_bindings":{"I_1":"PLC:Out2"}}]})"_s,
         {Format::L5x}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Project p = crafted(c.json.toUtf8().constData());
        const Exported e = export_both(p.value);
        for (const Format f : c.formats) {
            const QStringList problems = f == Format::L5x ? identity_problems(p, f, e.l5x, e.l5x_warnings)
                                                          : identity_problems(p, f, e.scl, e.scl_warnings);
            EXPECT_EQ(problems.join(u'\n').toStdString(), "") << (f == Format::L5x ? "L5X" : "SCL");
        }
    }
}

TEST(ExportIdentity, TheCheckerReadsAFoldedOutputWhereTheCallWritesIt)
{
    // "Flag := V1.Q;" right after the call is the call's output operand in
    // the L5X, where the bound Flag is its controller tag Run: the same
    // storage, however the file spells it. An operand of other storage is
    // a change of meaning.
    const Project p = crafted(R"({"tags":[{"name":"PLC:Run","data_type":"BOOL"}],"logic_function_blocks":[{"name":"Valve_Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nQ := Open;\nEND_FUNCTION_BLOCK\n"}],"logic_routines":[
        {"name":"Main","is_main":true,"source":"VAR_IN_OUT\n  Flag : BOOL;\nEND_VAR\nVAR\n  V1 : Valve_Ctl;\nEND_VAR\nV1(Open := NOT Flag);\nFlag := V1 . Q;\n","var_bindings":{"Flag":"PLC:Run"}}]})");
    const Exported e = export_both(p.value);
    const QString folded = u"Valve_Ctl(V1,NOT Run,Run);"_s;
    ASSERT_TRUE(e.l5x.contains(folded)) << e.l5x.toStdString();
    EXPECT_EQ(identity_problems(p, Format::L5x, e.l5x, e.l5x_warnings).join(u'\n').toStdString(), "");
    const QString elsewhere = QString(e.l5x).replace(folded, u"Valve_Ctl(V1,NOT Run,V1);"_s);
    EXPECT_NE(identity_problems(p, Format::L5x, elsewhere, e.l5x_warnings), QStringList());
}

TEST(ExportIdentity, RandomProjectsKeepEveryVariableAndStatement)
{
    // CI's seeds and those beyond them that once failed (an output copied
    // through a call onto a renamed tag; a timer's call read as a block's;
    // an output copied through a call onto a bound name; a statement under
    // an ELSE matched to one under a timer's ELSE); IDENTITY_SEEDS=
    // first..last runs others by hand.
    unsigned first = 1, last = 300;
    std::vector<unsigned> seeds{704, 1307, 1492, 12565, 16965};
    if (const char* range = std::getenv("IDENTITY_SEEDS")) {
        std::sscanf(range, "%u..%u", &first, &last);
        seeds.clear();
    }
    for (unsigned seed = first; seed <= last; ++seed)
        seeds.push_back(seed);
    for (const unsigned seed : seeds) {
        const Project p = Generator(seed).make();
        const QStringList problems = problems_of(p);
        if (!problems.isEmpty()) {
            const Exported e = export_both(p.value);
            ADD_FAILURE() << "seed " << seed << "\n" << problems.join(u'\n').toStdString() << "\n"
                          << json_dump(p.value).toStdString() << "\nL5X warnings:\n" << e.l5x_warnings.join(u'\n').toStdString()
                          << "\nSCL warnings:\n" << e.scl_warnings.join(u'\n').toStdString();
            break;
        }
    }
}

TEST(ExportIdentity, RandomProjectsWithLiteralsKeepEveryStatementThatRuns)
{
    // The projects of the seeds above, with the forms a literal takes
    // besides: IF blocks on a literal with ELSIF and ELSE, literals beside
    // comparisons and in every spelling, an IF or a CASE after a statement
    // on its line. A statement that never runs has no part; every other
    // difference needs a warning naming the routine.
    // The plain run takes the first hundred; IDENTITY_LITERAL_SEEDS=
    // first..last takes others, as the shards of seeds 101 to 3100 that
    // CTest runs side by side do (thousands in one run take minutes under
    // the sanitizers).
    unsigned first = 1, last = 100;
    if (const char* range = std::getenv("IDENTITY_LITERAL_SEEDS"))
        std::sscanf(range, "%u..%u", &first, &last);
    for (unsigned seed = first; seed <= last; ++seed) {
        const Project p = Generator(seed, true).make();
        const QStringList problems = problems_of(p);
        if (!problems.isEmpty()) {
            const Exported e = export_both(p.value);
            ADD_FAILURE() << "seed " << seed << "\n" << problems.join(u'\n').toStdString() << "\n"
                          << json_dump(p.value).toStdString() << "\nL5X warnings:\n" << e.l5x_warnings.join(u'\n').toStdString()
                          << "\nSCL warnings:\n" << e.scl_warnings.join(u'\n').toStdString();
            break;
        }
    }
}
