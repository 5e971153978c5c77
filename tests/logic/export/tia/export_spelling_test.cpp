// Both exports read a routine's code however it is spelt: a comment or a
// line break between a name and its ":=", its member's "." or what it is
// assigned changes nothing the files do or warn of.
#include "core/json.h"
#include "logic/export/tia/both_exports.h"
#include "logic/export/tia/target_escape.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <optional>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

QString json_text(const QString& s)
{
    QString out;
    for (const QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x85 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            out += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

// `text` as a target reads its code: each comment gone, a line comment
// ended at the first line end of any form (line feed, carriage return,
// vertical tab, form feed, FS, GS, RS, NEL, line and paragraph separator).
QString target_code(const QString& text)
{
    const auto line_end = [](char16_t c) {
        return c == u'\n' || c == u'\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85
               || c == 0x2028 || c == 0x2029;
    };
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        if (text.mid(i, 2) == u"//"_s) {
            while (i < text.size() && !line_end(text[i].unicode()))
                ++i;
        } else if (text.mid(i, 2) == u"(*"_s) {
            const qsizetype end = text.indexOf(u"*)"_s, i + 2);
            i = end < 0 ? text.size() : end + 2;
            out += u' ';
        } else if (text[i] == u'\'') {
            const qsizetype end = text.indexOf(u'\'', i + 1);
            const qsizetype to = end < 0 ? text.size() : end + 1;
            out += text.mid(i, to - i);
            i = to;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The routines' ST text in the L5X, each line's CDATA joined.
QString l5x_st_text(const studio5000::L5xDocument& doc)
{
    static const QRegularExpression line(u"<Line Number=\"\\d+\">\\s*<!\\[CDATA\\[(.*?)\\]\\]>"_s,
                                         QRegularExpression::DotMatchesEverythingOption);
    QStringList out;
    for (auto it = line.globalMatch(doc.text); it.hasNext();)
        out.append(it.next().captured(1));
    return out.join(u'\n');
}

}  // namespace

TEST(ExportSpelling, AWriteSpeltWithACommentOrABreakBeforeItsAssignmentIsSeen)
{
    // A and B are two copies of PLC:Out1, and A is written: the soft PLC's
    // B reads the tag as the scan began, the files' one tag reads A's new
    // value. Each spelling of the write is warned of in both files.
    const QString writes[] = {
        u"A (* c *) := A + 1;"_s,
        u"A // c\n:= A + 1;"_s,
        u"A\n  :=\n  A + 1;"_s,
        u"A(*c*):=A+1;"_s,
    };
    for (const QString& write : writes) {
        SCOPED_TRACE(write.toStdString());
        const QString source = u"VAR_IN_OUT\n  A : DINT;\n  B : DINT;\n  O2 : DINT;\nEND_VAR\n"_s + write + u"\nO2 := B;\n"_s;
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
            "var_bindings":{"A":"PLC:Out1","B":"PLC:Out1","O2":"PLC:Out2"}}]})"_s);
        EXPECT_EQ(soft_plc_scans(project, u"PLC:Out2"_s, 3), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
        const Files f = export_both(project);
        for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings}) {
            EXPECT_EQ(w->filter(QRegularExpression(u"^Variables 'A' and 'B' are bound to one tag, 'PLC:Out1'"_s)).size(), 1)
                << w->join(u'\n').toStdString();
        }
    }
}

TEST(ExportSpelling, AVariableSpeltLikeAKeywordIsANameWhereTheSoftPlcTakesOne)
{
    // The soft PLC takes a keyword for a name wherever the keyword cannot
    // stand: each such variable, written with a comment before its ":=",
    // is one of two copies of PLC:Out1, and both files warn of that as they
    // do of any other name.
    const char* const keywords[] = {
        "TYPE",    "STRUCT",   "END_STRUCT", "END_TYPE", "FUNCTION_BLOCK", "END_FUNCTION_BLOCK", "VAR",
        "VAR_INPUT", "VAR_OUTPUT", "VAR_IN_OUT", "END_VAR", "BOOL",     "INT",    "DINT",     "REAL",
        "LREAL",   "STRING",   "TIME",       "DT",       "DATE_AND_TIME", "DATE_TIME", "ARRAY", "OF",
        "IF",      "THEN",     "ELSIF",      "ELSE",     "END_IF",   "CASE",   "END_CASE", "FOR",   "TO",
        "BY",      "DO",       "END_FOR",    "WHILE",    "END_WHILE", "REPEAT", "UNTIL",   "END_REPEAT",
        "CALL",    "RETURN",   "EXIT",       "AND",      "OR",       "XOR",    "NOT",      "MOD",   "TRUE", "FALSE",
    };
    QStringList taken;
    for (const char* keyword : keywords) {
        for (const QString& name : {QString::fromLatin1(keyword), QString::fromLatin1(keyword).toLower().replace(0, 1, QChar(keyword[0]))}) {
            const QString source = u"VAR_IN_OUT\n  "_s + name + u" : DINT;\n  B : DINT;\n  O2 : DINT;\nEND_VAR\nO2 := B;\n"_s
                                   + name + u" (* c *) := B + 1;\n"_s;
            try {
                parse_routine(source);
            } catch (const ParseError&) {
                continue;  // the keyword stands there: no variable of its name
            }
            taken.append(name);
            SCOPED_TRACE(source.toStdString());
            const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"}],
                "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
                "var_bindings":{")"_s + name + uR"(":"PLC:Out1","B":"PLC:Out1","O2":"PLC:Out2"}}]})"_s);
            EXPECT_EQ(soft_plc_scans(project, u"PLC:Out2"_s, 3), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
            const Files f = export_both(project);
            const QRegularExpression warned(u"^Variables '(B' and '%1|%1' and 'B)' are bound to one tag, 'PLC:Out1'"_s.arg(QRegularExpression::escape(name)));
            for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings})
                EXPECT_EQ(w->filter(warned).size(), 1) << w->join(u'\n').toStdString();
        }
    }
    for (const char* block_word : {"DO", "Do", "THEN", "Then", "OF", "Of", "ELSE", "Else", "VAR", "Var"})
        EXPECT_TRUE(taken.contains(QString::fromLatin1(block_word))) << block_word << " " << taken.join(u' ').toStdString();
}

TEST(ExportSpelling, AKeywordSpeltLikeARenamedVariableStaysTheKeyword)
{
    // DO, THEN and OF are variables here, written in the letter case of the
    // keywords beside them. Both files rename each variable (no target
    // takes the name), and every keyword stays one: renaming by spelling
    // alone would write "WHILE DO_1 > 0 DO_1".
    const QString fb = u"FUNCTION_BLOCK Fb1\nVAR_INPUT\n  DO : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : DINT;\n  THEN : DINT;\nEND_VAR\n"
                       u"Q := 0;\nWHILE DO > 0 DO DO := DO - 1; Q := Q + 1; END_WHILE;\nIF Q > 1 THEN THEN := 1; END_IF;\n"
                       u"END_FUNCTION_BLOCK\n"_s;
    const QString source = u"VAR_IN_OUT\n  O2 : DINT;\nEND_VAR\nVAR\n  F : Fb1;\n  OF : DINT;\nEND_VAR\nOF := 3;\n"
                           u"F(DO := OF);\nO2 := F.Q;\nCASE OF OF 3: O2 := O2 + 10; END_CASE;\nFOR OF := 1 TO 2 DO O2 := O2 + OF; END_FOR;\n"_s;
    const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out2","data_type":"DINT"}],
        "logic_function_blocks":[{"name":"Fb1","source":")"_s + json_text(fb) + uR"("}],
        "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
        "var_bindings":{"O2":"PLC:Out2"}}]})"_s);
    EXPECT_EQ(soft_plc_scans(project, u"PLC:Out2"_s, 1), QStringList{u"16"_s});
    const Files f = export_both(project);
    const QRegularExpression::PatternOption ci = QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression shapes[] = {
        QRegularExpression(u"\\bWHILE #?DO_1 > 0 DO #?DO_1 := #?DO_1 - 1;"_s, ci),
        QRegularExpression(u"\\bIF #?Q(_1)? > 1 THEN #?THEN_1 := 1; END_IF;"_s, ci),
        QRegularExpression(u"\\bCASE #?OF_1 OF 3:"_s, ci),
        QRegularExpression(u"\\bFOR #?OF_1 := 1 TO 2 DO "_s, ci),
    };
    for (const QString& code : {target_code(l5x_st_text(f.l5x)), target_code(f.scl.text)}) {
        for (const QRegularExpression& shape : shapes)
            EXPECT_TRUE(code.contains(shape)) << shape.pattern().toStdString() << "\n" << code.toStdString();
    }
}

TEST(ExportSpelling, ALineCommentEndsInBothFilesWhereTheSoftPlcEndsIt)
{
    // The soft PLC ends a line comment at its line feed only: a carriage
    // return alone, a form feed, NEL or a line separator runs through it,
    // and the "X := 2;" after one is comment. A target ends a line comment
    // at each of them, so each file must hold that statement as live code
    // exactly where the soft PLC runs it.
    struct Case {
        const char16_t* end;
        const char* runs;  // O after a scan
    };
    const Case cases[] = {{u"\n", "2"},   {u"\r\n", "2"},  {u"\r", "1"},     {u"\u2028", "1"}, {u"\u2029", "1"},
                          {u"\f", "1"},   {u"\v", "1"},     {u"\u0085", "1"}, {u"\u001c", "1"}, {u"\r\r\n", "2"}};
    static const QRegularExpression assigns_two(u"\\bX\\s*:=\\s*2\\s*;"_s);
    for (const Case& c : cases) {
        const QString end = QString::fromUtf16(c.end);
        SCOPED_TRACE(json_text(end).toStdString());
        const QString source = u"VAR_IN_OUT\n  O : DINT;\nEND_VAR\nVAR\n  X : DINT;\nEND_VAR\nX := 1; // c"_s + end
                               + u"X := 2;\nO := X;\n"_s;
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
            "var_bindings":{"O":"PLC:Out1"}}]})"_s);
        EXPECT_EQ(soft_plc_scans(project, u"PLC:Out1"_s, 1), QStringList{QString::fromLatin1(c.runs)});
        const Files f = export_both(project);
        const bool runs_two = QString::fromLatin1(c.runs) == u"2";
        const QString st = target_code(l5x_st_text(f.l5x));
        EXPECT_EQ(st.contains(assigns_two), runs_two) << st.toStdString();
        const QString scl = target_code(f.scl.text);
        EXPECT_EQ(scl.contains(assigns_two), runs_two) << scl.toStdString();
    }
}

// The text of the first literal on the line holding `marker`, its "$"
// escapes read as the target reads them.
QString literal_on_line(const QString& text, const QString& marker)
{
    const qsizetype at = text.indexOf(marker);
    const qsizetype open = text.indexOf(u'\'', at);
    const qsizetype line_end = text.indexOf(u'\n', open);
    QString out;
    for (qsizetype i = open + 1; i < text.size() && text[i] != u'\''; ++i) {
        if (i == line_end)
            return u"<split at its line's end>"_s;
        if (text[i] != u'$' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        qsizetype length = 0;
        const std::optional<QChar> e = target_escape(text, i + 1, length);
        if (!e)
            return u"<unknown escape>"_s;
        out += *e;
        i += length;
    }
    return out;
}

TEST(ExportSpelling, ALiteralKeepsEveryLineEndCharacterInBothFiles)
{
    // The soft PLC reads a literal's text as it stands, line ends of every
    // form included; each file writes them as escapes on the literal's one
    // line, the carriage return as one too.
    const QString text = u"a\nb\rc\r\nd\u000be\ff\u001cg\u001dh\u001ei\u0085j"_s;
    const QString source = u"VAR\n  Msg : STRING;\n  X : DINT;\nEND_VAR\nIF Msg = '"_s + text + u"' THEN X := 1; END_IF;\n"_s;
    const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],
        "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"("}]})"_s);
    const Files f = export_both(project);
    EXPECT_EQ(json_text(literal_on_line(l5x_st_text(f.l5x), u"IF Msg"_s)).toStdString(), json_text(text).toStdString());
    EXPECT_EQ(json_text(literal_on_line(f.scl.text, u"IF #Msg"_s)).toStdString(), json_text(text).toStdString());
    // A function block's literal too: the L5X writes its body as the Add-On
    // Instruction's lines.
    const QString fb = u"FUNCTION_BLOCK Fb1\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nVAR\n  S : STRING;\nEND_VAR\nQ := S = '"_s + text
                       + u"';\nEND_FUNCTION_BLOCK\n"_s;
    const Value with_block = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],
        "logic_function_blocks":[{"name":"Fb1","source":")"_s + json_text(fb) + uR"("}],
        "logic_routines":[{"name":"Main","is_main":true,"source":"VAR\n  F : Fb1;\nEND_VAR\nF();\n"}]})"_s);
    const Files g = export_both(with_block);
    EXPECT_EQ(json_text(literal_on_line(l5x_st_text(g.l5x), u"Q_1 :="_s)).toStdString(), json_text(text).toStdString());
    EXPECT_EQ(json_text(literal_on_line(g.scl.text, u"#Q :="_s)).toStdString(), json_text(text).toStdString());
}

TEST(ExportSpelling, ALiteralWithALineOrParagraphSeparatorStaysOnItsLineAndIsWarned)
{
    // The soft PLC's text holds U+2028 and U+2029 as characters; no STRING
    // of either target holds them, and a reader ends a line at each. Each
    // file keeps the literal on its line, as its UTF-8 bytes, and says the
    // text differs, naming the routine or the function block.
    for (const QString& text : {u"a\u2028b"_s, u"a\u2029b"_s}) {
        SCOPED_TRACE(json_text(text).toStdString());
        const QString source = u"VAR\n  Msg : STRING;\n  X : DINT;\nEND_VAR\nIF Msg = '"_s + text + u"' THEN X := 1; END_IF;\n"_s;
        const QString fb = u"FUNCTION_BLOCK Fb1\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nVAR\n  S : STRING;\nEND_VAR\nQ := S = '"_s + text
                           + u"';\nEND_FUNCTION_BLOCK\n"_s;
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out1","data_type":"DINT"}],
            "logic_function_blocks":[{"name":"Fb1","source":")"_s + json_text(fb) + uR"("}],
            "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"("}]})"_s);
        const Files f = export_both(project);
        const QString bytes = text.contains(QChar(0x2028)) ? u"a\u00e2\u0080\u00a8b"_s : u"a\u00e2\u0080\u00a9b"_s;
        EXPECT_EQ(json_text(literal_on_line(l5x_st_text(f.l5x), u"IF Msg"_s)).toStdString(), json_text(bytes).toStdString());
        EXPECT_EQ(json_text(literal_on_line(f.scl.text, u"IF #Msg"_s)).toStdString(), json_text(bytes).toStdString());
        EXPECT_EQ(json_text(literal_on_line(f.scl.text, u"#Q :="_s)).toStdString(), json_text(bytes).toStdString());
        EXPECT_EQ(json_text(literal_on_line(l5x_st_text(f.l5x), u"Q_1 :="_s)).toStdString(), json_text(bytes).toStdString());
        static const QRegularExpression main_warned(u"^Routine 'Main': a string literal holds a Unicode line or paragraph separator"_s);
        static const QRegularExpression fb_warned(u"^Function block 'Fb1': a string literal holds a Unicode line or paragraph separator"_s);
        EXPECT_EQ(f.l5x.warnings.filter(main_warned).size(), 1) << f.l5x.warnings.join(u'\n').toStdString();
        EXPECT_EQ(f.scl.warnings.filter(main_warned).size(), 1) << f.scl.warnings.join(u'\n').toStdString();
        EXPECT_EQ(f.scl.warnings.filter(fb_warned).size(), 1) << f.scl.warnings.join(u'\n').toStdString();
        EXPECT_EQ(f.l5x.warnings.filter(fb_warned).size(), 1) << f.l5x.warnings.join(u'\n').toStdString();
    }
}

TEST(ExportSpelling, ALiteralWithALineOrParagraphSeparatorMovedIntoATagIsItsUtf8Bytes)
{
    // A text the L5X gives as a tag's starting value (the one assignment at
    // the top) or as a literal tag (one under a condition) holds the
    // escapes of the separator's UTF-8 bytes, as its warning says.
    for (const QString& text : {u"a\u2028b"_s, u"a\u2029b"_s}) {
        const QString bytes = text.contains(QChar(0x2028)) ? u"a$E2$80$A8b$00"_s : u"a$E2$80$A9b$00"_s;
        for (const QString& assigned : {u"Msg := '"_s + text + u"';\n"_s, u"IF X = 0 THEN Msg := '"_s + text + u"'; END_IF;\n"_s}) {
            SCOPED_TRACE(json_text(assigned).toStdString());
            const QString source = u"VAR_IN_OUT\n  Txt : STRING;\nEND_VAR\nVAR\n  Msg : STRING;\n  X : DINT;\nEND_VAR\n"_s + assigned
                                   + u"Txt := Msg;\n"_s;
            const Value project = json_parse(uR"({"tags":[{"name":"PLC:Shown","data_type":"STRING"}],
                "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
                "var_bindings":{"Txt":"PLC:Shown"}}]})"_s);
            const Files f = export_both(project);
            EXPECT_TRUE(f.l5x.text.contains(u"<Data Format=\"L5K\">[5,'"_s + bytes)) << f.l5x.text.toStdString();
            EXPECT_EQ(f.l5x.warnings.filter(u"Routine 'Main': a string literal holds a Unicode line or paragraph separator"_s).size(), 1)
                << f.l5x.warnings.join(u'\n').toStdString();
            EXPECT_TRUE(f.l5x.warnings.filter(u"written as '?'"_s).isEmpty()) << f.l5x.warnings.join(u'\n').toStdString();
        }
    }
}

TEST(ExportSpelling, AFunctionBlockCallWithCommentsBesideItIsPositionalInTheL5xOrWarned)
{
    // Studio 5000 takes an Add-On Instruction call in positional form only.
    // A comment between the instance and its "(", inside the arguments, or
    // beside the call on its line (where the joining pass puts the comments
    // it takes out of a statement) leaves the call what it is: each must
    // reach the L5X positional, or be warned of, naming the routine and the
    // instance. The SCL keeps the keyword call.
    const QString calls[] = {
        u"V (* c *) (Xx := 3);"_s,   u"V // c\n(Xx := 3);"_s,      u"V(Xx (* c *) := 3);"_s,
        u"V(Xx := 3); // note"_s,     u"(* a *) V(Xx := 3); (* b *)"_s, u"V(Xx := 3); O3 := 1;"_s,
        u"IF O3 = 0 THEN V(Xx := 3); END_IF;"_s,
    };
    const QString fb = u"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Xx : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : DINT;\nEND_VAR\n"
                       u"Q := Xx + 1;\nEND_FUNCTION_BLOCK\n"_s;
    static const QRegularExpression keyword_call(u"\\bV\\s*\\("_s);
    static const QRegularExpression positional(u"\\bValve_Ctl\\(V,3,"_s);
    for (const QString& call : calls) {
        SCOPED_TRACE(call.toStdString());
        const QString source = u"VAR_IN_OUT\n  O2 : DINT;\nEND_VAR\nVAR\n  V : Valve_Ctl;\n  O3 : DINT;\nEND_VAR\n"_s + call
                               + u"\nO2 := V.Q;\n"_s;
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Out2","data_type":"DINT"}],
            "logic_function_blocks":[{"name":"Valve_Ctl","source":")"_s + json_text(fb) + uR"("}],
            "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
            "var_bindings":{"O2":"PLC:Out2"}}]})"_s);
        EXPECT_EQ(soft_plc_scans(project, u"PLC:Out2"_s, 1), QStringList{u"4"_s});
        const Files f = export_both(project);
        const QString st = target_code(l5x_st_text(f.l5x));
        const bool warned =
            !f.l5x.warnings.filter(QRegularExpression(u"^Routine 'Main': .*'V'.*keyword form"_s)).isEmpty();
        EXPECT_TRUE(st.contains(positional) || warned) << st.toStdString() << f.l5x.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(!st.contains(keyword_call) || warned) << st.toStdString() << f.l5x.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(target_code(f.scl.text).contains(QRegularExpression(u"#V\\s*\\(Xx := 3\\)"_s))) << f.scl.text.toStdString();
    }
}

TEST(ExportSpelling, AMemberAfterACommentIsTheInstancesNotARenamedLocal)
{
    // The routine's own Run is renamed (a controller tag is named Run);
    // V1's member Run is the block's output, however its dot is spelt.
    const QString reads[] = {u"V1 (* c *) . Run"_s, u"V1.(* c *)Run"_s, u"V1 // c\n.\nRun"_s, u"V1 (* c *).Run"_s};
    for (const QString& read : reads) {
        SCOPED_TRACE(read.toStdString());
        const QString source = u"VAR_IN_OUT\n  Lamp : BOOL;\nEND_VAR\nVAR\n  Run : BOOL;\n  V1 : Valve_Ctl;\nEND_VAR\n"
                               u"V1(Open := TRUE);\nRun := NOT Run;\nLamp := "_s + read + u";\n"_s;
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Run","data_type":"BOOL"},{"name":"PLC:Lamp","data_type":"BOOL"}],
            "logic_function_blocks":[{"name":"Valve_Ctl","source":"FUNCTION_BLOCK Valve_Ctl\nVAR_INPUT\n  Open : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Run : BOOL;\nEND_VAR\nRun := Open;\nEND_FUNCTION_BLOCK\n"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"(",
            "var_bindings":{"Lamp":"PLC:Lamp"}}]})"_s);
        const Files f = export_both(project);
        const QString st = l5x_st_text(f.l5x);
        EXPECT_TRUE(st.contains(u"Lamp := V1.Run;"_s)) << st.toStdString();
        EXPECT_TRUE(st.contains(u"Run_1 := NOT Run_1;"_s)) << st.toStdString();
        EXPECT_FALSE(st.contains(u".Run_1"_s)) << st.toStdString();
        EXPECT_TRUE(f.scl.text.contains(u"\"HMI_Tags\".Lamp := #V1.Run;"_s)) << f.scl.text.toStdString();
        EXPECT_FALSE(f.scl.text.contains(u".#Run"_s)) << f.scl.text.toStdString();
        EXPECT_FALSE(f.scl.text.contains(u". #Run"_s)) << f.scl.text.toStdString();
    }
}

TEST(ExportSpelling, ATextAssignedHoweverItIsSpeltIsNoAssignmentInTheL5x)
{
    // Studio 5000 takes no ":=" of a text to a STRING: each becomes a COP
    // or the tag's starting text, whether a comment or a line break stands
    // in the assignment, and whether the STRING is this routine's or one
    // that another routine declares and binds.
    const QString texts[] = {
        u"Msg2 (* c *) := 'a';"_s,
        u"Msg2 :=\n  'a';"_s,
        u"Msg2\n:= (* c *) 'a' (* d *);"_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString source = u"VAR\n  Msg2 : STRING;\n  N : DINT;\nEND_VAR\nN := N + 1;\n"_s + text + u"\nText := 'a$$b';\n"_s;
        const Value project = json_parse(uR"({"tags":[{"name":"PLC:Shown","data_type":"STRING"}],
            "logic_routines":[{"name":"Main","is_main":true,"source":")"_s + json_text(source) + uR"("},
            {"name":"Panel","source":"VAR_IN_OUT\n  Text : STRING;\nEND_VAR\n","var_bindings":{"Text":"PLC:Shown"}}]})"_s);
        const Files f = export_both(project);
        const QString st = l5x_st_text(f.l5x);
        static const QRegularExpression raw(u":=\\s*'"_s);
        EXPECT_FALSE(st.contains(raw)) << st.toStdString() << "\n" << f.l5x.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(st.contains(QRegularExpression(u"COP\\(\\w+,Shown,1\\);"_s))) << st.toStdString();
    }
}

TEST(ExportSpelling, ThousandsOfLongNamesAreEachBoundOrDeclared)
{
    // Two thousand bound and two thousand own names of thirty characters: each
    // bound one reaches its tag, each own one is the routine's, in both
    // files.
    constexpr int kNames = 2000;
    const auto name = [](const char* lead, int i) { return QString::fromLatin1(lead) + u"_%1"_s.arg(i, 4, 10, QChar(u'0')).rightJustified(30 - 5, u'x'); };
    QString tags = u"["_s;
    QString bindings;
    QString source = u"VAR_IN_OUT\n"_s;
    for (int i = 0; i < kNames; ++i) {
        source += u"  "_s + name("Bound", i) + u" : DINT;\n"_s;
        tags += (i ? u","_s : QString()) + uR"({"name":"PLC:)"_s + name("Tagxx", i) + uR"(","data_type":"DINT"})"_s;
        bindings += (i ? u","_s : QString()) + u'"' + name("Bound", i) + uR"(":"PLC:)"_s + name("Tagxx", i) + u'"';
    }
    source += u"END_VAR\nVAR\n"_s;
    for (int i = 0; i < kNames; ++i)
        source += u"  "_s + name("Local", i) + u" : DINT;\n"_s;
    source += u"END_VAR\n"_s;
    for (int i = 0; i < kNames; ++i)
        source += name("Local", i) + u" := "_s + name("Local", i) + u" + 1;\n"_s + name("Bound", i) + u" := "_s + name("Local", i) + u";\n"_s;
    const Value project = json_parse(uR"({"tags":)"_s + tags + uR"(],"logic_routines":[{"name":"Main","is_main":true,"source":")"_s
                                     + json_text(source) + uR"(","var_bindings":{)"_s + bindings + u"}}]}"_s);
    ASSERT_EQ(name("Bound", 7).size(), 30);
    const Files f = export_both(project);
    const QString st = l5x_st_text(f.l5x);
    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE(i);
        const QString local = name("Local", i);
        const QString bound = name("Bound", i);
        const QString tag = name("Tagxx", i);
        ASSERT_TRUE(st.contains(tag + u" := "_s + local + u';')) << st.left(2000).toStdString();
        ASSERT_TRUE(f.l5x.text.contains(u"<Tag Name=\""_s + local + u'"')) << local.toStdString();
        ASSERT_FALSE(st.contains(bound));
        ASSERT_TRUE(f.scl.text.contains(u"\"HMI_Tags\"."_s + tag + u" := #"_s + local + u';')) << f.scl.text.left(3000).toStdString();
        ASSERT_TRUE(f.scl.text.contains(u'#' + local + u" := #"_s + local + u" + 1;"_s));
    }
}

TEST(ExportSpelling, ACommentMovedBeforeACarriageReturnEndsWhereTheSoftPlcEndsIt)
{
    // The joining pass moves the comment out of the first statement and
    // behind its ";", where a carriage return alone follows: a blank to the
    // soft PLC, whose line comment runs on to the line feed. The comment
    // must end there with a line feed of its own, or every later pass reads
    // the code after the carriage return as comment, which both targets
    // run.
    struct Case {
        const char* what;
        QString source;
        QString bindings;
        QString tag;
        QStringList scans;  // the tag after each scan of the soft PLC
        QStringList l5x_code, scl_code;  // statements each file runs
        QString warned;  // a warning each file gives
        QString l5x_text;  // a text the L5X holds
    };
    const QString tags = uR"([{"name":"PLC:Out1","data_type":"DINT"},{"name":"PLC:Out2","data_type":"DINT"},
                             {"name":"PLC:Shown","data_type":"STRING"}])"_s;
    const Case cases[] = {
        {"a write of one of two copies of a tag",
         u"VAR_IN_OUT\n  A : DINT;\n  B : DINT;\n  O2 : DINT;\nEND_VAR\nVAR\n  X : DINT;\nEND_VAR\n"
         u"X := 1 // c\n + 2;\rA := A + 1;\nO2 := B;\n"_s,
         uR"("A":"PLC:Out1","B":"PLC:Out1","O2":"PLC:Out2")"_s, u"PLC:Out2"_s, {u"0"_s, u"1"_s, u"2"_s},
         {u"Out1 := Out1 + 1;"_s, u"Out2 := Out1;"_s},
         {u"\"HMI_Tags\".Out1 := \"HMI_Tags\".Out1 + 1;"_s, u"\"HMI_Tags\".Out2 := \"HMI_Tags\".Out1;"_s},
         u"Variables 'A' and 'B' are bound to one tag, 'PLC:Out1'"_s, {}},
        {"a literal holding a carriage return and a line feed",
         u"VAR_IN_OUT\n  Txt : STRING;\nEND_VAR\nVAR\n  X : DINT;\n  T : STRING;\nEND_VAR\n"
         u"X := X + // c\n 1;\rT := 'a\r\nb';\nTxt := T;\n"_s,
         uR"("Txt":"PLC:Shown")"_s, u"PLC:Shown"_s, {u"a\r\nb"_s},
         {u"X := X + 1;"_s, u"COP(T,Shown,1);"_s}, {u"#X := #X + 1;"_s, u"#T := 'a$R$Lb';"_s, u"\"HMI_Tags\".Shown := #T;"_s},
         {}, u"<Tag Name=\"T\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" ExternalAccess=\"Read/Write\"><Data Format=\"L5K\">[4,'a$0D$0Ab$00"_s},
        {"a quote inside a block comment after the carriage return",
         u"VAR_IN_OUT\n  O1 : DINT;\n  O2 : DINT;\nEND_VAR\nVAR\n  X : DINT;\nEND_VAR\n"
         u"X := X // c\n + 8;\rO1 := 7 (*\n\"*); O1 := O1 + 2; // z\nO2 := X;\n"_s,
         uR"("O1":"PLC:Out1","O2":"PLC:Out2")"_s, u"PLC:Out2"_s, {u"8"_s, u"16"_s, u"24"_s},
         {u"X := X + 8;"_s, u"Out1 := 7;"_s, u"Out1 := Out1 + 2;"_s, u"Out2 := X;"_s},
         {u"#X := #X + 8;"_s, u"\"HMI_Tags\".Out1 := 7;"_s, u"\"HMI_Tags\".Out1 := \"HMI_Tags\".Out1 + 2;"_s,
          u"\"HMI_Tags\".Out2 := #X;"_s},
         {}, {}},
    };
    // Statements as a file runs them: its code with each run of blanks as
    // one.
    static const QRegularExpression blanks(u"\\s+"_s);
    const auto runs = [](const QString& code, const QString& statement) {
        return QString(code).replace(blanks, u" "_s).contains(statement);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value project = json_parse(uR"({"tags":)"_s + tags + uR"(,"logic_routines":[{"name":"Main","is_main":true,"source":")"_s
                                         + json_text(c.source) + uR"(","var_bindings":{)"_s + c.bindings + u"}}]}"_s);
        EXPECT_EQ(soft_plc_scans(project, c.tag, int(c.scans.size())), c.scans);
        const Files f = export_both(project);
        const QString st = target_code(l5x_st_text(f.l5x));
        for (const QString& s : c.l5x_code)
            EXPECT_TRUE(runs(st, s)) << s.toStdString() << "\n" << st.toStdString();
        EXPECT_TRUE(f.l5x.text.contains(c.l5x_text)) << c.l5x_text.toStdString();
        const QString scl = target_code(f.scl.text);
        for (const QString& s : c.scl_code)
            EXPECT_TRUE(runs(scl, s)) << s.toStdString() << "\n" << scl.toStdString();
        for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings}) {
            EXPECT_TRUE(w->filter(u"refuses"_s).isEmpty() && w->filter(u"parser"_s).isEmpty()) << w->join(u'\n').toStdString();
            if (!c.warned.isEmpty()) {
                EXPECT_EQ(w->filter(c.warned).size(), 1) << w->join(u'\n').toStdString();
            }
        }
    }
}
