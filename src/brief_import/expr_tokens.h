// The shared lower layer of the brief's expression language: the tokenizer,
// the six keywords, one word resolved to a full tag name through the tag
// context, the pre-pass that collects the words naming nothing, and the
// verdict record every parsed expression comes back in.
//
// Words and numbers are ASCII, as the Structured Text grammar's names and
// numbers are: a word holding a letter or digit of another script is one
// "bad" token, so an expression using one never becomes Structured Text the
// parser refuses. A bad token holding a letter is still a word the user
// wrote, unknown to the brief, so prose in any script reads as plain text.
#pragma once

#include "brief_import/brief_context.h"
#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace hmi::brief {

enum class TokenKind { Paren, Op, Num, Word, Bad };

struct ExprToken {
    TokenKind kind;
    QString text;
    friend bool operator==(const ExprToken&, const ExprToken&) = default;
};

// "paren", "op", "num", "word" or "bad".
QString kind_name(TokenKind kind);

std::vector<ExprToken> tokenize(QStringView text);

// Whether the word, upper-cased, is AND, OR, XOR, NOT, TRUE or FALSE.
bool is_keyword(QStringView word);

// A word read in a condition ("cond": an actuator side means its feedback)
// or as a step action's target or value ("act": its output).
enum class ResolveMode { Cond, Act };

struct Resolution {
    std::optional<QString> tag;       // the full tag name
    QString type;                     // its data type, "BOOL" for a side, "?" for nothing
    std::optional<QString> problem;
};
Resolution resolve(const TagContext& ctx, const QString& word, ResolveMode mode);

// Whether the token is a word of another script: a "bad" token holding a
// letter. It names no tag and never resolves.
bool is_foreign_word(const ExprToken& token);

// Why the Structured Text parser would refuse a number token (its leading
// minus aside), in the parser's own words, or none: an integer beyond 64 bits.
std::optional<QString> number_problem(const ExprToken& token);

// The words of `tokens` (keywords aside) that name nothing, each once as
// written, words of other scripts among them, and the resolution problems,
// each once.
struct UnknownWords {
    QStringList unknown;
    QStringList problems;
};
UnknownWords unknown_words(const TagContext& ctx, const std::vector<ExprToken>& tokens, ResolveMode mode);

// The verdict of one parsed expression.
struct Result {
    QString kind;        // "condition" or "actions"
    QString text;        // the expression as given
    bool ok = false;
    QString resolved;    // with full tag names; only when ok
    List terms;          // condition term rows; only when ok
    List actions;        // parsed actions; only when ok
    QStringList unknown;
    QStringList problems;
    QStringList refs;    // full tag names used, first-seen order

    // "structured", "plain_text" (unknown words) or "invalid".
    QString status() const;
};

// Appends texts to a list unless it holds them already; the set beside the
// list keeps a long expression's words linear to collect.
class OnceList {
public:
    explicit OnceList(QStringList& list);
    void add(const QString& text);

private:
    QStringList& list_;
    QSet<QString> seen_;
};

}  // namespace hmi::brief
