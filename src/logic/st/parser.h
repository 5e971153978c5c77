// Parse entry points of Structured Text: a routine, a user-defined type, a
// function block. Every kind of bad input comes out as one ParseError.
//
// The parser is an LALR(1) automaton generated at build time. Keywords are
// matched in any letter case, and only where the grammar can take them: a
// word equal to a keyword is a plain name wherever that keyword could not
// stand ("Time : DINT;" declares a member named Time).
#pragma once

#include "logic/st/ast_nodes.h"

#include <QString>
#include <QStringView>

#include <optional>

#include <stdexcept>
#include <string>
#include <vector>

namespace hmi::logic {

class ParseError : public std::exception {
public:
    // line and column are 1-based (columns count code points); 0 when not known.
    ParseError(int line, int column, QString message);

    int line() const noexcept { return line_; }
    int column() const noexcept { return column_; }
    // The error without its position.
    const QString& message() const noexcept { return message_; }
    // "line L, column C: message".
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int line_;
    int column_;
    QString message_;
    std::string what_;
};

// Why the parser refuses a number literal of an expression (ASCII digits,
// with a "." or an exponent for a real one), or none: an integer literal must
// fit 64 bits, a real one always reads (beyond the double range as an
// infinity). A leading minus is not part of the literal.
std::optional<QString> number_literal_error(QStringView literal);

// Whether the word, in any ASCII letter case, is one of the language's
// keywords (its block and statement words, operators, TRUE and FALSE, and the
// names of its elementary types). A word with a character beyond ASCII is
// none, as the lexer reads it.
bool is_st_keyword(QStringView word);

// A call statement of a routine as it stands in its source: offsets count
// UTF-16 units from the start of the source.
struct CallSite {
    QString routine;            // the name as written
    qsizetype start = 0;        // its first token: CALL, or the name without it
    qsizetype name_start = 0;
    qsizetype name_length = 0;
    qsizetype end = 0;          // just past its ";"
    int line = 0;               // of its first token
    int column = 0;
    bool top_level = false;     // a statement of the body itself, inside no block
};

// The call statements of a routine's source ("CALL Name;" and "Name;", in
// any letter case, with comments anywhere between the tokens), in source
// order. A comment or a string holds none. Throws ParseError when the
// source is no routine; its initializers are not evaluated.
std::vector<CallSite> routine_call_sites(QStringView source);

// One token of a source as the soft PLC's lexer and parser read it, with
// where it stands: offsets count UTF-16 units from the start of the source.
// A word is a keyword only where the parser took it for one ("DO" in
// "WHILE c DO" is, "DO := 1;" assigns a variable named DO). A line comment
// runs from its "//" up to its line feed, not counting the line feed nor a
// carriage return just ahead of it: any other character, a carriage return
// alone included, is part of the comment.
struct SourceToken {
    enum class Kind : unsigned char {
        Keyword,       // a word the grammar takes as a keyword
        Name,          // a word the grammar takes as a name, keyword-spelt or not
        LineComment,   // "//" ...
        BlockComment,  // "(*" ... "*)"
        Other,         // punctuation and literals
    };
    Kind kind;
    qsizetype start = 0;
    qsizetype length = 0;
};

// Which program unit a source is.
enum class SourceUnit { Routine, FunctionBlock, Udt };

// Every token and comment of `source` in text order, read by the soft
// PLC's own lexer and parser, so what ends a comment, what is a keyword and
// where a statement ends are what the soft PLC runs by. Throws ParseError
// where the soft PLC refuses the source's syntax; its initializers are not
// evaluated.
std::vector<SourceToken> source_tokens(QStringView source, SourceUnit unit);

// Declaration blocks, then statements. Every ":= value" initializer is
// evaluated once, with no variables and no user types (check_initializer of
// interpreter.h), in the order VAR_INPUT, VAR_OUTPUT, VAR_IN_OUT, VAR; the
// first bad one is reported at its declaration's line, column 1, after any
// syntax error.
RoutineAst parse_routine(QStringView source);
// The same, with every token and comment of `source` as source_tokens gives
// them written into `tokens`: the tree and the tokens of one parse.
RoutineAst parse_routine(QStringView source, std::vector<SourceToken>& tokens);

// "TYPE" name ":" "STRUCT" members "END_STRUCT" "END_TYPE".
UdtDecl parse_udt(QStringView source);

// "FUNCTION_BLOCK" name blocks statements "END_FUNCTION_BLOCK". A VAR_IN_OUT
// block is refused. Initializers are checked as for a routine, in the order
// VAR_INPUT, VAR_OUTPUT, VAR.
FunctionBlockAst parse_function_block(QStringView source);

}  // namespace hmi::logic
