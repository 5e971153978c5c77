// Pieces the rewrite passes share: line splitting and joining, indentation,
// the split of one line into statements, and a record field as text.
#pragma once

#include "core/value.h"
#include "logic/st/parser.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <limits>
#include <vector>

namespace hmi::logic::studio5000::detail {

// The leading white space (as strip() sees it) of a line.
QString leading_space(QStringView line);
// The trailing white space of a line.
QString trailing_space(QStringView line);
// The lines joined by single LF characters, no final break.
QString join_lf(const QStringList& lines);
// join_lf(py_splitlines(text)) without splitting a text whose every line
// break is already a line feed: it only loses the one at its end.
QString lines_joined_lf(QString text);
// One statement of a line: its code trimmed, ending in one ";" (added
// where the line ends without one), and the comments written around it,
// kept apart so that a pass rewriting the statement leaves them as they
// stand. `before` (comments ahead of a line's first statement, with the
// space after them) goes in front of what the statement becomes, `after`
// (comments after it, with the space ahead of them) behind it.
struct LineStatement {
    QString before;
    QString stmt;
    QString after;
};
// A body read line by line (as py_splitlines splits it) with its string
// literals and comments found over the whole text, so that a comment
// opened on an earlier line is still a comment on this one.
class StatementLines {
public:
    explicit StatementLines(const QString& body);
    // The lines, as views into the body.
    const std::vector<QStringView>& lines() const { return lines_; }
    // Whether `pattern` matches the line at a character of its code, not
    // in one of its literals or comments.
    bool code_matches(qsizetype line, const QRegularExpression& pattern) const;
    // The line's statements, split at each ";" of its code, empty ones
    // dropped; no ";" is added inside a literal that runs on past the
    // line's end. Empty where the line holds no code.
    std::vector<LineStatement> statements(qsizetype line) const;

private:
    enum class Kind : unsigned char { Code, String, Comment };
    Kind kind(qsizetype at) const { return kinds_[std::size_t(at)]; }
    QString body_;
    std::vector<Kind> kinds_;
    std::vector<QStringView> lines_;
    bool last_open_ = false;  // the body ends inside a literal
    bool valid_utf16_ = false;  // no lone surrogate: searches skip the library's check
    static constexpr qsizetype kNone = std::numeric_limits<qsizetype>::max();  // no match
    // Where the first match of `pattern` at or after `from` starts (none:
    // past every offset): a search from any offset up to it finds the same
    // match, so lines that hold none are answered without searching the
    // rest of the body again for each of them.
    struct NextMatch {
        QRegularExpression pattern;
        qsizetype from = -1;
        qsizetype at = -1;
    };
    mutable NextMatch next_;
};
// The statements written back on lines of their own at `indent`, with
// `trailing` after the last.
QString statements_line(const QStringList& stmts, const QString& indent, const QString& trailing);
// `body` with each line whose code matches `pattern` (not in a literal or
// a comment) written as its statements, each replaced by the lines
// `rewrite` makes of it (the statement's comments before the first and
// after the last) on lines of their own at the line's indentation; every
// other line as it stands, the lines joined by LF.
QString rewrite_statement_lines(const QString& body, const QRegularExpression& pattern,
                                const std::function<QStringList(const QString& stmt)>& rewrite);
// Arguments split at every "," (parentheses not counted), each trimmed.
QStringList split_args(QStringView args);
// Whether a binding's variable is a path into one (an element "Arr[1]", a
// member "S.X"), not a whole variable.
bool binds_part_of_variable(const QString& bound);
// The warning for such a binding, which the file does not carry: the
// variable is exported whole as one of the routine's own, so its part never
// reaches the tag. `product` names the target ("Studio 5000").
QString part_binding_warning(const QString& routine_name, const QString& bound, const QString& tag,
                             const QString& product);
// "Routine '<name>': ", the start of every warning of the passes.
QString routine_prefix(const QString& routine_name);
// A record field as text; missing or not a text reads as empty.
QString text_field(const Value& record, QStringView key);
// The run of letters, digits and "_" ending at the last non-blank character
// before `at`: empty when that character is none of them. A view into `text`.
QStringView word_before(QStringView text, qsizetype at);
// `code` with every member access of its code spelt without blanks: the
// soft PLC reads "V1 . Q" and "V1.Q" alike, and every pass takes a word
// after "." for a member, never a variable of the routine to rename, mark
// or move, so each reads the one form. A range's ".." stays as written.
QString joined_member_access(const QString& code);
// Whether a character ends a line for a target though not for the soft
// PLC, whose line comment runs to the line feed: a carriage return alone,
// a vertical tab, a form feed, the separators FS, GS and RS, NEL, and the
// Unicode line and paragraph separators.
bool ends_line_outside_st(char16_t c);
// `code` (a unit of the kind `unit` says) with every statement on one line
// and no comment inside it, read by the soft PLC's own lexer and parser: a
// line break or comment between two tokens of one statement (between a
// name and its ":=", "." or "(", inside an expression or a call) becomes
// one blank, and the comments so taken out follow the statement's end (its
// ";", or the THEN, DO, OF, ELSE or REPEAT of its block's head, where the
// parser took the word for that keyword and not for a name), a line
// comment among them ended by the line feed that follows there or by one
// of its own (a carriage return alone ends none). The soft PLC
// reads blanks, line breaks and comments between tokens alike, so the
// meaning stays, and every pass, which reads neighbouring tokens and a
// statement on its line, meets one spelling. Breaks and comments between
// statements and block words stay where they stand. Each character of a
// line comment that ends a line only for a target (ends_line_outside_st)
// becomes a blank, so the comment ends where the soft PLC ends it.
// Keywords spelt as names are respelt by with_code_spelt_plainly, which
// knows the names of every source. A source the soft PLC refuses is
// returned as it stands. Linear in the source.
QString statements_joined(const QString& code, SourceUnit unit);
// The same with the source's tokens as source_tokens gave them.
QString statements_joined(const QString& code, const std::vector<SourceToken>& tokens);
// The project with the source of each routine and function block so
// joined, its statements first, then its member accesses; the project
// itself where none changes. Before that, a keyword spelt exactly as a
// name of any routine or function block, or as a binding's variable
// ("DO" in "WHILE DO > 0 DO", DO a variable), takes a letter case no
// such name has (outside the declaration blocks, which the exports read
// by their words as written): the routines share one variable
// scope, and the passes rename, mark and share a variable by its spelling
// in every routine that spells it, so that TRUE stays the literal in one
// routine while another declares a variable TRUE. A keyword every case of
// which is a name stays, with a warning in `warnings` naming its routine
// or function block. `spelling` gets each keyword spelling so changed.
struct KeywordSpelling;
Value with_code_spelt_plainly(const Value& project, QStringList* warnings = nullptr,
                              KeywordSpelling* spelling = nullptr);
// How the code spells its keywords once with_code_spelt_plainly has run: as
// its routine wrote each, but a keyword spelt as a variable of the project
// in another letter case. A pass that finds a keyword by its upper-case
// spelling reads the form the upper case took too, so that the keyword
// keeps its part whatever names the routines declare.
struct KeywordSpelling {
    QHash<QString, QString> respelt;  // a keyword as written -> as the code spells it now
    // How the code spells a keyword written `upper`.
    QString of(const QString& upper) const { return respelt.value(upper, upper); }
    // A pattern's alternatives for the keyword written `upper`: it, and the
    // form it took.
    QString pattern_of(const QString& upper) const;
};
// The names a source uses as code: outside its strings and comments, not a
// member after "." nor a controller tag after a device prefix ("Dev:").
// Read by hand, one character at a time: a pattern search per word costs
// more than the whole scan.
QSet<QString> names_used(const QString& source);
// Each whole word of `body`'s code (outside its literals and, with
// `comments`, its comments; a word of letters or digits of any script and
// "_", as a pattern's "\b" reads one), not after ".", that `find` gives a
// text for (null: not a name looked for), not a literal's type nor a
// keyword argument, handed to use(start, end, text). It costs in
// proportion to the body however many names are looked for: each word is
// looked up as a view of the body, nothing copied.
void for_each_name_use(const QString& body, bool comments, const std::function<const QString*(QStringView)>& find,
                       const std::function<void(qsizetype, qsizetype, const QString&)>& use);
// Whether the word of `text` ending at `end` is the type of a typed literal
// ("T" of T#2S, "INT" of INT#5): a "#" follows it at once. It names no
// variable, so no rename or prefix may touch it.
bool literal_type_at(QStringView text, qsizetype end);
// Whether the name at [from, to) of `text` is a keyword argument of a
// call ("(Name :=", ", Name =>"): it names the called block's parameter,
// never a variable of the calling code.
bool keyword_argument(QStringView text, qsizetype from, qsizetype to);
// Which characters of `body` stand inside a string literal ('...' or
// "...", ended by the next quote of its kind, as the soft PLC reads them:
// "$" escapes nothing) and, with `comments`, inside a
// comment ("//" to the line feed, "(* *)", "/* */"); quotes inside comments
// open nothing.
std::vector<bool> text_mask(const QString& body, bool comments);
// A body whose string literals and comments stand aside while passes that
// rewrite code run over it: each one is a single placeholder character
// (from the private use area), which no pattern of a pass takes for a
// name, a call or a literal, and restore() puts the texts back. A body that
// already holds a character restore() would take for one of its texts, or
// has more texts than there are placeholders, is kept as it stands (then
// `pieces` is empty).
struct SetAsideTexts {
    QString body;
    QStringList pieces;
    QString restore(const QString& rewritten) const;
};
SetAsideTexts set_texts_aside(const QString& body);
// Whether a string literal of `body` holds a Unicode line or paragraph
// separator (U+2028, U+2029): a character neither target's STRING holds.
bool literal_holds_separator(const QString& body);
// Whether `c` is a character set_texts_aside may stand for a text with.
bool is_placeholder(QChar c);
// `name` with every pattern metacharacter escaped, for building a pattern.
inline QString escaped(const QString& name) { return QRegularExpression::escape(name); }

}  // namespace hmi::logic::studio5000::detail
