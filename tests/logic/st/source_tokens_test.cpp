// The token stream the exports read a routine by, from the soft PLC's own
// lexer and parser: each word's role is the parser's, comments are where
// the lexer passes over them, and what it refuses is refused.
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each token as "<kind>:<text>": K keyword, N name, L line comment, B
// block comment, O anything else.
QStringList read(const QString& source)
{
    QStringList out;
    for (const SourceToken& t : source_tokens(source, SourceUnit::Routine)) {
        const char16_t kind = t.kind == SourceToken::Kind::Keyword        ? u'K'
                              : t.kind == SourceToken::Kind::Name         ? u'N'
                              : t.kind == SourceToken::Kind::LineComment  ? u'L'
                              : t.kind == SourceToken::Kind::BlockComment ? u'B'
                                                                          : u'O';
        out.append(QString(QChar(kind)) + u':' + source.mid(t.start, t.length));
    }
    return out;
}

TEST(SourceTokens, EachWordHasTheRoleTheParserGaveIt)
{
    EXPECT_EQ(read(u"VAR Do : DINT; END_VAR\nWHILE Do > 0 DO (* c *) Do := Do - 1; END_WHILE;"_s),
              (QStringList{u"K:VAR"_s, u"N:Do"_s, u"O::"_s, u"K:DINT"_s, u"O:;"_s, u"K:END_VAR"_s, u"K:WHILE"_s,
                           u"N:Do"_s, u"O:>"_s, u"O:0"_s, u"K:DO"_s, u"B:(* c *)"_s, u"N:Do"_s, u"O::="_s,
                           u"N:Do"_s, u"O:-"_s, u"O:1"_s, u"O:;"_s, u"K:END_WHILE"_s, u"O:;"_s}));
    EXPECT_EQ(read(u"X := 0; Then := T#2S; Else := 'a';"_s),
              (QStringList{u"N:X"_s, u"O::="_s, u"O:0"_s, u"O:;"_s, u"N:Then"_s, u"O::="_s, u"O:T#2S"_s, u"O:;"_s,
                           u"N:Else"_s, u"O::="_s, u"O:'a'"_s, u"O:;"_s}));
}

TEST(SourceTokens, ALineCommentRunsToItsLineFeed)
{
    // A carriage return alone, a form feed, NEL or a line separator stays
    // in the comment; that of a CR LF ends the line with the line feed.
    EXPECT_EQ(read(u"X := 1; // a\rX := 2;\u2028\f\u0085b\r\nY := 3; //\r\n// c"_s),
              (QStringList{u"N:X"_s, u"O::="_s, u"O:1"_s, u"O:;"_s, u"L:// a\rX := 2;\u2028\f\u0085b"_s, u"N:Y"_s,
                           u"O::="_s, u"O:3"_s, u"O:;"_s, u"L://"_s, u"L:// c"_s}));
    EXPECT_THROW(source_tokens(u"X := (* 1;"_s, SourceUnit::Routine), ParseError);
    EXPECT_THROW(source_tokens(u"X := 1"_s, SourceUnit::Routine), ParseError);
}

}  // namespace
}  // namespace hmi::logic
