// The text mask the exports rewrite by, held against the soft PLC's own
// parser: on tricky texts, the string literals the parser reads are the
// mask's strings, and what the mask calls comments parses as nothing.
#include "core/st_text_mask.h"
#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

// The literals of a body of "m := '...';" statements, as the parser reads them.
QStringList parsed_literals(const QString& body)
{
    QStringList out;
    for (const StmtPtr& s : parse_routine(body).body) {
        const auto* assign = node_cast<Assign>(s);
        const auto* lit = assign ? node_cast<StringLit>(assign->value) : nullptr;
        out.append(lit ? lit->value : u"<not a literal>"_s);
    }
    return out;
}

// The same literals as the mask reads them; the comments blanked out leave
// a body that parses to the same statements.
QStringList masked_literals(const QString& body, QString& without_comments)
{
    QStringList out;
    without_comments = body;
    for (const StTextSpan& s : st_text_spans(body)) {
        if (s.kind == StTextSpan::Kind::String)
            out.append(body.sliced(s.from + 1, s.to - s.from - 2));
        else
            without_comments.replace(s.from, s.to - s.from, QString(s.to - s.from, u' '));
    }
    return out;
}

TEST(StTextMaskAgreement, StringsAndCommentsAreWhereTheParserFindsThem)
{
    const QString bodies[] = {
        u"m := '(* not a comment';\nm := 'x *)';"_s,
        u"(* it's *) m := 'a';\n// don't\nm := 'b';"_s,
        u"m := 'Price in US$';\nm := '$';\nm := '';\nm := '$$$';"_s,
        u"m := '$N50$ off'; m := 'a$0A';\nm := '$'; // y'\nm := '$(*';"_s,
        u"m := '// not a comment'; m := 'c';"_s,
        u"(* (* one level *) m := 'd';\n(* 'q *) m := 'e'; (* *)"_s,
        u"m := 'two\nlines'; (* a\n'b *) m := 'f';"_s,
        // Only a line feed ends a line comment: a carriage return alone runs
        // through it, that of a CR LF ends the line with it.
        u"m := 'g'; // x\rm := 'h';\nm := 'i';"_s,
        u"m := 'j'; // x\r\nm := 'k'; // y\r\r\nm := 'l';"_s,
    };
    for (const QString& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        QString without_comments;
        const QStringList masked = masked_literals(body, without_comments);
        EXPECT_EQ(parsed_literals(body), masked);
        EXPECT_EQ(parsed_literals(without_comments), masked);
    }
}

}  // namespace
}  // namespace hmi::logic
