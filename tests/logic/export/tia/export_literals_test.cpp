// A literal stays a literal in every routine: a variable that one routine
// names like a keyword (TRUE, FALSE, MOD, NOT) is one the targets refuse,
// and each file renames or moves it only where the soft PLC takes the word
// for that variable. Each file is read back into the soft PLC (its tags,
// its routines' code and calls under the names it declares) and run beside
// the project.
#include "core/st_text_mask.h"
#include "logic/export/tia/both_exports.h"

#include "core/clock.h"
#include "logic/stdlib/standard_library.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Declared {
    QString name;
    QString type;
};

// The routine record of the soft PLC for a routine read back: its own
// variables (`locals`), the tags it reaches (`bound`, each the name of the
// tag "PLC:<name>") and its code.
Value routine_record(const QString& name, bool is_main, const std::vector<Declared>& bound,
                     const std::vector<Declared>& locals, const QString& code)
{
    QString source;
    Dict bindings;
    if (!bound.empty()) {
        source += u"VAR_IN_OUT\n"_s;
        for (const Declared& d : bound) {
            source += u"  "_s + d.name + u" : "_s + d.type + u";\n"_s;
            bindings.set(d.name, Value(u"PLC:"_s + d.name));
        }
        source += u"END_VAR\n"_s;
    }
    if (!locals.empty()) {
        source += u"VAR\n"_s;
        for (const Declared& d : locals)
            source += u"  "_s + d.name + u" : "_s + d.type + u";\n"_s;
        source += u"END_VAR\n"_s;
    }
    return Dict{{u"name"_s, name},
                {u"is_main"_s, Value(is_main)},
                {u"source"_s, source + code},
                {u"var_bindings"_s, bindings}};
}

// Each word of `code` outside its literals and comments and not after a
// ".", replaced by what `to` gives for it (none: kept).
template <class To>
QString words_replaced(const QString& code, To to)
{
    static const QRegularExpression word(u"[A-Za-z_][A-Za-z0-9_]*"_s);
    const std::vector<bool> mask = st_text_mask(code, true);
    QString out;
    qsizetype kept = 0;
    for (auto it = word.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype at = m.capturedStart();
        if (mask[std::size_t(at)] || (at > 0 && code[at - 1] == u'.'))
            continue;
        const std::optional<QString> by = to(m.captured());
        if (!by)
            continue;
        out += QStringView(code).sliced(kept, at - kept);
        out += *by;
        kept = m.capturedEnd();
    }
    out += QStringView(code).sliced(kept);
    return out;
}

QString attribute(const QXmlStreamAttributes& a, const char* name)
{
    return a.value(QString::fromLatin1(name)).toString();
}

// The L5X as Logix runs it, in the soft PLC: each controller tag a tag of
// its own, the program's tags one variable each (an alias the tag it
// stands for), the ST routines' lines joined and each JSR a CALL, the main
// routine the program's. Logix reads names in any letter case: each name is
// spelt as its tag declares it. (Starting values are not read: the
// projects here give none.)
Value l5x_read_back(const QString& text)
{
    QXmlStreamReader xml(text);
    QStringList open;
    std::vector<Declared> controller;
    std::vector<Declared> program;
    std::vector<std::pair<QString, QString>> aliases;  // program tag, the controller tag it stands for
    QString main;
    std::vector<std::pair<QString, QStringList>> routines;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            open.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString element = xml.name().toString();
        const QXmlStreamAttributes a = xml.attributes();
        if (element == u"Program")
            main = attribute(a, "MainRoutineName");
        if (element == u"Tag" && open.contains(u"Program"_s)) {
            if (attribute(a, "TagType") == u"Alias")
                aliases.emplace_back(attribute(a, "Name"), attribute(a, "AliasFor"));
            else
                program.push_back({attribute(a, "Name"), attribute(a, "DataType")});
        } else if (element == u"Tag") {
            controller.push_back({attribute(a, "Name"), attribute(a, "DataType")});
        }
        if (element == u"Routine" && attribute(a, "Type") == u"ST")
            routines.emplace_back(attribute(a, "Name"), QStringList());
        if (element == u"Line" && open.contains(u"STContent"_s)) {
            routines.back().second.append(xml.readElementText());
            continue;
        }
        open.append(element);
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    QHash<QString, QString> declared;  // folded name -> as declared
    for (const std::vector<Declared>* list : {&controller, &program}) {
        for (const Declared& d : *list)
            declared.insert(d.name.toCaseFolded(), d.name);
    }
    std::vector<Declared> locals = program;
    QHash<QString, QString> alias_of;
    for (const auto& [alias, target] : aliases)
        alias_of.insert(alias.toCaseFolded(), declared.value(target.toCaseFolded(), target));
    static const QRegularExpression jsr(u"\\bJSR\\s*\\(\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*,\\s*0\\s*\\)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    List records;
    Dict project{{u"tags"_s, List()}};
    List tags;
    for (const Declared& d : controller)
        tags.append(Dict{{u"name"_s, u"PLC:"_s + d.name}, {u"data_type"_s, d.type}});
    project.set(u"tags"_s, tags);
    for (const auto& [name, lines] : routines) {
        QString code = lines.join(u'\n');
        code.replace(jsr, u"CALL \\1"_s);
        code = words_replaced(code, [&](const QString& w) -> std::optional<QString> {
            if (const auto a = alias_of.constFind(w.toCaseFolded()); a != alias_of.cend())
                return *a;
            if (const auto d = declared.constFind(w.toCaseFolded()); d != declared.cend())
                return *d;
            return std::nullopt;
        });
        const bool is_main = name == main;
        records.append(routine_record(name, is_main, is_main ? controller : std::vector<Declared>(),
                                      is_main ? locals : std::vector<Declared>(), code));
    }
    project.set(u"logic_routines"_s, records);
    return project;
}

// The SCL as TIA Portal runs it, in the soft PLC: each member of the tag
// data block a tag, each member of another data block one variable, each
// block's statics its own ("#X" of block B as B__X), each instance call a
// CALL of its block, and the block the export names as the main routine's
// the one that runs each scan.
Value scl_read_back(const tia::SclSource& scl, const QString& tag_block)
{
    static const QRegularExpression main_named(u"^'([^']+)' was Tornelo's is_main routine"_s);
    QString main;
    for (const QString& w : scl.warnings) {
        if (const QRegularExpressionMatch m = main_named.match(w); m.hasMatch())
            main = m.captured(1);
    }
    const QString& text = scl.text;
    static const QRegularExpression header(u"^(DATA_BLOCK|FUNCTION_BLOCK) \"([^\"]*)\"$"_s);
    static const QRegularExpression decl(u"^\\s+([A-Za-z0-9_]+) : ([^;:]*?)\\s*(?::=[^;]*)?;$"_s);
    static const QRegularExpression member(u"\"([^\"]*)\"\\.([A-Za-z_][A-Za-z0-9_]*)"_s);
    static const QRegularExpression local(u"#([A-Za-z_][A-Za-z0-9_]*)"_s);
    static const QRegularExpression call(u"^(\\s*)([A-Za-z_][A-Za-z0-9_]*)\\s*\\(\\s*\\)\\s*;"_s,
                                         QRegularExpression::MultilineOption);
    struct Block {
        QString name;
        std::vector<Declared> statics;
        QStringList code;
    };
    std::vector<Declared> tags;
    std::vector<Declared> shared;  // B__M for member M of data block B
    std::vector<Block> blocks;
    QString data_block;
    bool in_body = false;
    for (const QString& line : text.split(u'\n')) {
        if (const QRegularExpressionMatch h = header.match(line); h.hasMatch()) {
            in_body = false;
            if (h.captured(1) == u"DATA_BLOCK") {
                data_block = h.captured(2);
            } else {
                data_block.clear();
                blocks.push_back({h.captured(2), {}, {}});
            }
            continue;
        }
        if (line == u"BEGIN") {
            in_body = !blocks.empty() && data_block.isEmpty();
            continue;
        }
        if (line.startsWith(u"END_FUNCTION_BLOCK") || line.startsWith(u"END_DATA_BLOCK")) {
            in_body = false;
            data_block.clear();
            continue;
        }
        if (in_body) {
            blocks.back().code.append(line);
            continue;
        }
        const QRegularExpressionMatch d = decl.match(line);
        if (!d.hasMatch())
            continue;
        // SCL's elementary types are the soft PLC's in other letter case.
        const QString type = d.captured(2).startsWith(u'"') ? d.captured(2) : d.captured(2).toUpper();
        if (!data_block.isEmpty())
            (data_block == tag_block ? tags : shared)
                .push_back({data_block == tag_block ? d.captured(1) : data_block + u"__"_s + d.captured(1), type});
        else if (!blocks.empty())
            blocks.back().statics.push_back({d.captured(1), type});
    }
    Dict project;
    List tag_list;
    for (const Declared& t : tags)
        tag_list.append(Dict{{u"name"_s, u"PLC:"_s + t.name}, {u"data_type"_s, t.type}});
    project.set(u"tags"_s, tag_list);
    List records;
    std::vector<Declared> variables = shared;
    for (const Block& b : blocks) {
        for (const Declared& s : b.statics) {
            if (!s.type.startsWith(u'"'))
                variables.push_back({b.name + u"__"_s + s.name, s.type});
        }
    }
    for (const Block& b : blocks) {
        QString code = b.code.join(u'\n');
        QHash<QString, QString> instance_of;
        for (const Declared& s : b.statics) {
            if (s.type.startsWith(u'"'))
                instance_of.insert(s.name, s.type.mid(1, s.type.size() - 2));
        }
        // (The soft PLC would take a quoted name for a text: the cases here
        // spell none in their texts.)
        QString out;
        qsizetype kept = 0;
        for (auto it = member.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(code).sliced(kept, m.capturedStart() - kept);
            out += m.captured(1) == tag_block ? m.captured(2) : m.captured(1) + u"__"_s + m.captured(2);
            kept = m.capturedEnd();
        }
        out += QStringView(code).sliced(kept);
        code = out;
        out.clear();
        kept = 0;
        const std::vector<bool> masked = st_text_mask(code, true);
        for (auto it = local.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (masked[std::size_t(m.capturedStart())])
                continue;
            out += QStringView(code).sliced(kept, m.capturedStart() - kept);
            const QString name = m.captured(1);
            out += instance_of.contains(name) ? name : b.name + u"__"_s + name;
            kept = m.capturedEnd();
        }
        out += QStringView(code).sliced(kept);
        code = out;
        out.clear();
        kept = 0;
        for (auto it = call.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const auto callee = instance_of.constFind(m.captured(2));
            if (callee == instance_of.cend())
                continue;
            out += QStringView(code).sliced(kept, m.capturedStart() - kept);
            out += m.captured(1) + u"CALL "_s + *callee + u';';
            kept = m.capturedEnd();
        }
        out += QStringView(code).sliced(kept);
        code = out;
        const bool is_main = b.name == main;
        records.append(routine_record(b.name, is_main, is_main ? tags : std::vector<Declared>(),
                                      is_main ? variables : std::vector<Declared>(), code));
    }
    project.set(u"logic_routines"_s, records);
    return project;
}

Value project_of(const QString& main, const QString& sec, const Dict& sec_bindings)
{
    Dict main_bindings{{u"O1"_s, u"PLC:Out1"_s}, {u"O2"_s, u"PLC:Out2"_s}};
    Dict other = sec_bindings.deep_copy();
    other.set(u"O2"_s, Value(u"PLC:Out2"_s));
    return Dict{{u"tags"_s, List{Dict{{u"name"_s, u"PLC:Out1"_s}, {u"data_type"_s, u"DINT"_s}},
                                 Dict{{u"name"_s, u"PLC:Out2"_s}, {u"data_type"_s, u"DINT"_s}},
                                 Dict{{u"name"_s, u"PLC:Flag"_s}, {u"data_type"_s, u"BOOL"_s}}}},
                {u"logic_routines"_s,
                 List{Dict{{u"name"_s, u"Main"_s},
                           {u"is_main"_s, Value(true)},
                           {u"source"_s, u"VAR_IN_OUT\n  O1 : DINT;\n  O2 : DINT;\nEND_VAR\n"_s + main},
                           {u"var_bindings"_s, main_bindings}},
                      Dict{{u"name"_s, u"Sec"_s},
                           {u"is_main"_s, Value(false)},
                           {u"source"_s, sec},
                           {u"var_bindings"_s, other}}}}};
}

// `project` with the function block `name` of `source`, its only one.
Value with_block(Value project, const QString& name, const QString& source)
{
    project.as_dict().set(u"logic_function_blocks"_s, List{Dict{{u"name"_s, name}, {u"source"_s, source}}});
    return project;
}

// The tag's values after each of three scans, as one text.
std::string scans(const Value& project, const QString& tag)
{
    return soft_plc_scans(project, tag, 3).join(u' ').toStdString();
}

}  // namespace

TEST(ExportLiterals, AKeywordNamedVariableOfOneRoutineLeavesTheLiteralsOfEveryRoutine)
{
    // Sec declares a variable named like a keyword, which neither target
    // takes for a name; Main uses the keyword. The soft PLC reads a word as
    // the keyword wherever the keyword can stand (an operand, an operator),
    // in Sec too, and as the variable only where it cannot (declared,
    // assigned, bound): the one variable of every routine.
    struct Case {
        const char* what;
        QString sec;
        QString main;
        Dict sec_bindings;
        const char* out1;
        const char* out2;
        const char* flag;  // nullptr: not looked at
        // A bare literal the L5X keeps, one it cannot take out without
        // regrouping the expression (NOT (TRUE) AND ..., OR (FALSE) AND ...),
        // as it keeps it in upper case.
        bool literal_kept = false;
    };
    const Case cases[] = {
        {"a local TRUE", u"VAR\n  TRUE : BOOL;\nEND_VAR\nTRUE := FALSE;\n"_s,
         u"IF TRUE THEN O1 := O1 + 1; END_IF;\nCALL Sec;\n"_s, {}, "1 2 3", nullptr, nullptr},
        {"a local FALSE", u"VAR\n  FALSE : BOOL;\nEND_VAR\nFALSE := TRUE;\n"_s,
         u"IF NOT FALSE THEN O1 := O1 + 1; END_IF;\nCALL Sec;\n"_s, {}, "1 2 3", nullptr, nullptr},
        {"TRUE and FALSE, literals in their own routine as well",
         u"VAR\n  TRUE : BOOL;\n  FALSE : BOOL;\nEND_VAR\nTRUE := FALSE;\nFALSE := TRUE;\n"
         u"IF TRUE AND NOT FALSE THEN O2 := O2 + 1; END_IF;\n"_s,
         u"IF TRUE THEN O1 := O1 + 1; END_IF;\nIF FALSE THEN O1 := 0; END_IF;\nCALL Sec;\n"_s, {}, "1 2 3",
         "1 2 3", nullptr},
        {"TRUE bound to a tag", u"VAR_IN_OUT\n  TRUE : BOOL;\nEND_VAR\nTRUE := FALSE;\n"_s,
         u"IF TRUE THEN O1 := O1 + 1; END_IF;\nCALL Sec;\n"_s, Dict{{u"TRUE"_s, u"PLC:Flag"_s}}, "1 2 3", nullptr,
         "False False False"},
        {"TRUE bound in Sec, written by Main, and the literal in Sec",
         u"VAR_IN_OUT\n  TRUE : BOOL;\nEND_VAR\nIF TRUE THEN O2 := O2 + 1; END_IF;\n"_s,
         u"TRUE := O1 > 1;\nO1 := O1 + 1;\nCALL Sec;\n"_s, Dict{{u"TRUE"_s, u"PLC:Flag"_s}}, "1 2 3", "1 2 3",
         "False False True"},
        {"literal IF conditions and operands, which the L5X simplifies",
         u"VAR\n  TRUE : BOOL;\nEND_VAR\nTRUE := FALSE;\n"_s,
         u"IF (TRUE) THEN\n  O1 := O1 + 1;\nEND_IF;\nIF (O1 > 0) AND (TRUE) THEN\n  O2 := O2 + 1;\nEND_IF;\nCALL Sec;\n"_s,
         {}, "1 2 3", "1 2 3", nullptr},
        {"a local MOD", u"VAR\n  MOD : DINT;\nEND_VAR\nMOD := 3;\n"_s, u"O1 := O1 + 7 MOD 4;\nCALL Sec;\n"_s, {},
         "3 6 9", nullptr, nullptr},
        {"a local NOT", u"VAR\n  NOT : BOOL;\nEND_VAR\nNOT := TRUE;\n"_s,
         u"IF NOT (O1 > 1) THEN O1 := O1 + 1; END_IF;\nCALL Sec;\n"_s, {}, "1 2 2", nullptr, nullptr},
        // The keywords of these are written in another letter case in every
        // routine; the L5X's simplifications of literals read them so.
        {"a local ELSE, beside IF (FALSE) ... ELSE", u"VAR\n  ELSE : BOOL;\nEND_VAR\nELSE := TRUE;\n"_s,
         u"IF (FALSE) THEN\n  O1 := 100;\nELSE\n  O1 := O1 + 1;\nEND_IF;\nCALL Sec;\n"_s, {}, "1 2 3", nullptr, nullptr},
        {"a local IF, beside an IF inside IF (TRUE)", u"VAR\n  IF : BOOL;\nEND_VAR\nO2 := O2;\n"_s,
         u"IF (TRUE) THEN\n  IF O1 < 2 THEN\n    O1 := O1 + 1;\n  END_IF;\n  O2 := O2 + 1;\nEND_IF;\nCALL Sec;\n"_s, {},
         "1 2 2", "1 2 3", nullptr},
        {"a local NOT, beside NOT (TRUE) AND", u"VAR\n  NOT : BOOL;\nEND_VAR\nNOT := TRUE;\n"_s,
         u"O1 := O1 + 1;\nIF NOT (TRUE) AND (O1 > 1) THEN\n  O1 := 10;\nEND_IF;\nCALL Sec;\n"_s, {}, "1 2 3", nullptr,
         nullptr, true},
        {"a local AND, beside OR (FALSE) AND", u"VAR\n  AND : BOOL;\nEND_VAR\nAND := TRUE;\n"_s,
         u"O1 := O1 + 1;\nIF (O1 < 3) OR (FALSE) AND (O1 > 100) THEN\n  O1 := O1 + 10;\nEND_IF;\nIF (O1 > 0) AND (TRUE) THEN\n"
         u"  O2 := O2 + 1;\nEND_IF;\nCALL Sec;\n"_s,
         {}, "11 12 13", "1 2 3", nullptr, true},
        {"a local THEN, beside IF (TRUE) THEN", u"VAR\n  THEN : BOOL;\nEND_VAR\nTHEN := TRUE;\n"_s,
         u"IF (TRUE) THEN\n  O1 := O1 + 1;\nEND_IF;\nCALL Sec;\n"_s, {}, "1 2 3", nullptr, nullptr},
        {"keywords and literals written in lower case", u"O2 := O2;\n"_s,
         u"IF (TRUE) THEN\n  if O1 < 2 THEN\n    O1 := O1 + 1;\n  END_IF;\n  O2 := O2 + 1;\nEND_IF;\n"
         u"IF (false) THEN\n  O1 := 100;\nelse\n  O2 := O2 + 1;\nEND_IF;\nIF not (TRUE) AND (O1 > 0) THEN\n  O1 := 50;\n"
         u"END_IF;\n"_s,
         {}, "1 2 2", "2 4 6", nullptr, true},
        {"a local TRUE, beside a timer enabled by TRUE", u"VAR\n  TRUE : BOOL;\nEND_VAR\nTRUE := FALSE;\n"_s,
         u"VAR\n  T1 : TON;\n  T2 : TON;\nEND_VAR\nT1(IN := TRUE, PT := T#5s);\nT2(IN := FALSE, PT := T#5s);\n"
         u"O1 := O1 + 1;\nCALL Sec;\n"_s,
         {}, "1 2 3", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value project = project_of(c.main, c.sec, c.sec_bindings);
        const Files f = export_both(project);
        const Value l5x = l5x_read_back(f.l5x.text);
        const Value scl = scl_read_back(f.scl, u"HMI_Tags"_s);
        for (const auto& [tag, expected] : {std::pair{u"PLC:Out1"_s, c.out1}, std::pair{u"PLC:Out2"_s, c.out2},
                                            std::pair{u"PLC:Flag"_s, c.flag}}) {
            if (!expected)
                continue;
            SCOPED_TRACE(tag.toStdString());
            EXPECT_EQ(scans(project, tag), expected);
            EXPECT_EQ(scans(l5x, tag), expected) << f.l5x.text.mid(f.l5x.text.indexOf(u"<Programs>"_s)).toStdString();
            EXPECT_EQ(scans(scl, tag), expected) << f.scl.text.toStdString();
        }
        // Studio 5000 takes no bare literal for a condition or an operand
        // of AND: the L5X writes none, however the routine spells it.
        static const QRegularExpression bare_literal(u"\\(\\s*(TRUE|FALSE)\\s*\\)"_s,
                                                     QRegularExpression::CaseInsensitiveOption);
        if (!c.literal_kept) {
            EXPECT_FALSE(f.l5x.text.contains(bare_literal)) << f.l5x.text.toStdString();
        }
    }
}

TEST(ExportLiterals, AKeywordSpeltAsAVariableInEveryLetterCaseIsWarnedNamingTheRoutine)
{
    // Sec declares OF in all four letter cases: the OF of Main's CASE has no
    // spelling left that no variable has, and both files say so.
    const Value project = project_of(u"CASE O1 OF 0: O1 := 1; END_CASE;\nCALL Sec;\n"_s,
                                     u"VAR\n  OF : DINT;\n  Of : DINT;\n  oF : DINT;\n  of : DINT;\nEND_VAR\n"
                                     u"OF := 1;\nOf := 2;\noF := 3;\nof := 4;\n"_s,
                                     {});
    EXPECT_EQ(scans(project, u"PLC:Out1"_s), "1 1 1");
    const Files f = export_both(project);
    const QString said = u"Routine 'Main': the keyword 'OF' is spelt as a variable of the project in every letter case"_s;
    for (const QStringList* w : {&f.l5x.warnings, &f.scl.warnings}) {
        EXPECT_EQ(w->filter(said).size(), 1) << w->join(u'\n').toStdString();
        EXPECT_TRUE(w->filter(u"the keyword"_s).filter(u"Routine 'Sec'"_s).isEmpty()) << w->join(u'\n').toStdString();
    }
}


TEST(ExportLiterals, ATypeWordSpeltAsAVariableElsewhereKeepsItsPartInTheL5x)
{
    // Sec declares variables spelt like the elementary types and the block
    // words: the code of every routine writes those words in another
    // letter case, but the declarations keep theirs, so that the L5X reads
    // Main's declarations and their types as the upper-case project gives
    // them: a STRING's text becomes a starting value, no declaration block
    // is left in the code.
    const Value project = project_of(
        u"VAR\n  Tm : TIME;\n  Sx : STRING;\n  Bx : BOOL;\nEND_VAR\nTm := T#2s;\nSx := 'hi';\nBx := Sx = 'hi';\n"
        u"IF Bx THEN O1 := O1 + 1; END_IF;\nCALL Sec;\n"_s,
        u"VAR\n  TIME : DINT;\n  STRING : DINT;\n  BOOL : DINT;\n  VAR_IN_OUT : DINT;\nEND_VAR\nTIME := 1;\n"
        u"STRING := 2;\nBOOL := 3;\nVAR_IN_OUT := 4;\n"_s,
        {});
    const Files f = export_both(project);
    const QString& l5x = f.l5x.text;
    for (const auto& [tag, type] : {std::pair{"Tm", "TIME"}, std::pair{"Sx", "STRING"}, std::pair{"Bx", "BOOL"}}) {
        const QRegularExpression declared(u"<Tag Name=\"%1\" [^>]*DataType=\"([^\"]*)\""_s.arg(QLatin1StringView(tag)));
        EXPECT_EQ(declared.match(l5x).captured(1).toStdString(), type) << tag;
    }
    EXPECT_FALSE(l5x.contains(u"Sx := 'hi'"_s)) << l5x.toStdString();
    static const QRegularExpression block_word(u"\\[(VAR|VAR_IN_OUT|END_VAR)\\]"_s, QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(l5x.contains(block_word)) << l5x.toStdString();
    EXPECT_EQ(scans(project, u"PLC:Out1"_s), "1 2 3");
    EXPECT_EQ(scans(scl_read_back(f.scl, u"HMI_Tags"_s), u"PLC:Out1"_s), "1 2 3") << f.scl.text.toStdString();
}

TEST(ExportLiterals, AFunctionBlockTimerEnabledByALiteralTakesNoBareLiteral)
{
    // Sec declares TRUE and FALSE: the block's enables are written in
    // another letter case, and its instruction's accumulators still count
    // or stay 0 without an IF on the bare literal.
    const Value project = with_block(
        project_of(u"VAR\n  V : Blk;\nEND_VAR\nV();\nO1 := V.Q;\nCALL Sec;\n"_s,
                   u"VAR\n  TRUE : BOOL;\n  FALSE : BOOL;\nEND_VAR\nTRUE := FALSE;\n"_s, {}),
        u"Blk"_s,
        u"FUNCTION_BLOCK Blk\nVAR_OUTPUT\n  Q : DINT;\nEND_VAR\nVAR\n  T1 : TON;\n  T2 : TON;\nEND_VAR\n"
        u"T1(IN := TRUE, PT := T#1s);\nT2(IN := FALSE, PT := T#1s);\nQ := Q + 1;\nEND_FUNCTION_BLOCK\n"_s);
    const QString l5x = export_both(project).l5x.text;
    static const QRegularExpression bare_literal(u"\\(\\s*(TRUE|FALSE)\\s*\\)"_s, QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(l5x.contains(bare_literal)) << l5x.toStdString();
    EXPECT_TRUE(l5x.contains(u"T2ACC := 0;"_s)) << l5x.toStdString();
}


TEST(ExportLiterals, AFunctionBlockBodyEndsWhereTheSoftPlcEndsIt)
{
    // END_VAR in a string and END_FUNCTION_BLOCK in a comment of the body
    // end nothing: the instruction's logic and the SCL block hold every
    // statement.
    const Value project = with_block(
        project_of(u"VAR\n  V : Blk;\nEND_VAR\nV();\nO1 := V.Q;\n"_s, u"O2 := O2;\n"_s, {}), u"Blk"_s,
        u"FUNCTION_BLOCK Blk\nVAR_OUTPUT\n  Q : DINT;\nEND_VAR\nVAR\n  S : STRING;\nEND_VAR\n"
        u"Q := Q + 1;\nS := 'END_VAR';\nQ := Q + 2; // not END_FUNCTION_BLOCK here\nQ := Q + 4;\n"
        u"END_FUNCTION_BLOCK\n"_s);
    EXPECT_EQ(scans(project, u"PLC:Out1"_s), "7 14 21");
    const Files f = export_both(project);
    for (const QString* text : {&f.l5x.text, &f.scl.text}) {
        for (const QString& statement : {u"+ 1;"_s, u"'END_VAR'"_s, u"+ 2; // not END_FUNCTION_BLOCK here"_s, u"+ 4;"_s})
            EXPECT_TRUE(text->contains(statement)) << statement.toStdString() << "\n" << text->toStdString();
    }
}

namespace {

// Whether the L5X's routine code holds a TRUE or FALSE that Studio 5000
// refuses: one that is an IF's, an ELSIF's, a loop's or an operator's
// operand (a literal assigned or passed whole is taken).
bool refused_literal(const QString& l5x)
{
    static const QRegularExpression st(u"<STContent>(.*?)</STContent>"_s, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression literal(
        u"(?:\\b(?:IF|ELSIF|WHILE|UNTIL|AND|OR|XOR|NOT)|(?<!:)=|<>|<|>)[\\s(]*\\b(?:TRUE|FALSE)\\b"
        u"|\\b(?:TRUE|FALSE)\\b[\\s)]*(?:(?:THEN|DO|AND|OR|XOR|END_REPEAT)\\b|=|<>|<|>)"_s,
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = st.globalMatch(l5x); it.hasNext();) {
        QString code = it.next().captured(1);
        code.remove(u"<![CDATA["_s).remove(u"]]>"_s);
        const std::vector<bool> mask = st_text_mask(code, true);
        for (auto m = literal.globalMatch(code); m.hasNext();) {
            if (!mask[std::size_t(m.next().capturedStart())])
                return true;
        }
    }
    return false;
}

}  // namespace

TEST(ExportLiterals, ALiteralConditionOrOperandRunsAsTheSoftPlcRunsItOrIsWarned)
{
    // Each form goes through the L5X, is read back as Logix runs it and run
    // beside the project: the same counts, and no bare literal Studio 5000
    // refuses unless a warning names the routine. X is 0, B2 TRUE and B3
    // toggles each scan.
    struct Case {
        const char* what;
        QString code;
        const char* out1;
        const char* out2;
    };
    const Case cases[] = {
        // ELSIF and ELSE of a literal IF.
        {"IF (FALSE) ... ELSIF ... ELSE",
         u"IF (FALSE) THEN\n  O2 := 100;\nELSIF X = 0 THEN\n  O2 := O2 + 1;\nELSE\n  O1 := O1 + 1;\nEND_IF;\n"_s, "0 0 0",
         "1 2 3"},
        {"IF (TRUE) ... ELSIF nested in an IF",
         u"IF X > 5 THEN\n  IF (TRUE) THEN\n    O1 := O1 + 1;\n  ELSIF X = 0 THEN\n    O2 := 99;\n  END_IF;\nEND_IF;\n"_s,
         "0 0 0", "0 0 0"},
        {"IF (TRUE) ... ELSIF nested in an IF that runs",
         u"X := 6;\nIF X > 5 THEN\n  IF (TRUE) THEN\n    O1 := O1 + 1;\n  ELSIF X = 0 THEN\n    O2 := 99;\n  END_IF;\nEND_IF;\n"_s,
         "1 2 3", "0 0 0"},
        {"IF (TRUE) ... ELSIF", u"IF (TRUE) THEN\n  O1 := O1 + 1;\nELSIF X = 0 THEN\n  O2 := 99;\nEND_IF;\n"_s, "1 2 3", "0 0 0"},
        {"IF c ... ELSIF (TRUE) ... ELSIF ... ELSE",
         u"IF X > 0 THEN\n  O2 := 7;\nELSIF (TRUE) THEN\n  O1 := O1 + 1;\nELSIF X = 0 THEN\n  O2 := 99;\nELSE\n  O2 := 5;\nEND_IF;\n"_s,
         "1 2 3", "0 0 0"},
        {"IF (FALSE) ... ELSIF (FALSE) ... ELSE on one line",
         u"IF (FALSE) THEN O2 := 1; ELSIF (FALSE) THEN O2 := 2; ELSE O1 := O1 + 1; END_IF; O2 := O2 + 2;\n"_s, "1 2 3", "2 4 6"},
        // A nested IF or CASE that does not start its line.
        {"a nested IF after a statement on its line",
         u"IF (TRUE) THEN\n  O2 := O2 + 1; IF X > 0 THEN\n    O2 := 50;\n  ELSE\n    O1 := O1 + 1;\n  END_IF;\nEND_IF;\n"_s,
         "1 2 3", "1 2 3"},
        {"a nested CASE with ELSE after a statement on its line",
         u"IF (TRUE) THEN\n  O2 := O2 + 1; CASE X OF\n    1: O2 := 50;\n  ELSE\n    O1 := O1 + 1;\n  END_CASE;\nEND_IF;\n"_s,
         "1 2 3", "1 2 3"},
        {"IF (FALSE) with a nested IF ... ELSE on the line of a statement",
         u"IF (FALSE) THEN\n  O2 := 9; IF X = 0 THEN\n    O2 := 8;\n  ELSE\n    O2 := 7;\n  END_IF;\nELSE\n  O1 := O1 + 1;\nEND_IF;\n"_s, "1 2 3",
         "0 0 0"},
        // A literal beside a comparison, which binds tighter.
        {"B2 OR (FALSE) = B3", u"IF B2 OR (FALSE) = B3 THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "1 2 3"},
        {"B2 AND (TRUE) = B3", u"IF NOT B2 AND (TRUE) = B3 THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "0 0 0"},
        {"B3 <> (FALSE) OR B2", u"IF B3 <> (FALSE) OR B2 THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "1 2 3"},
        {"B3 = (TRUE) AND B2", u"IF B3 = (TRUE) AND NOT B2 THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "0 0 0"},
        {"an assigned B2 OR (FALSE) = B3", u"B4 := B2 OR (FALSE) = B3;\nIF B4 THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0",
         "1 2 3"},
        // Every spelling alike.
        {"if (TRUE) then", u"if (TRUE) then\n  O1 := O1 + 1;\nend_if;\n"_s, "1 2 3", "0 0 0"},
        {"IF (true) THEN", u"IF (true) THEN\n  O1 := O1 + 1;\nELSE\n  O2 := 1;\nEND_IF;\n"_s, "1 2 3", "0 0 0"},
        {"IF TRUE THEN", u"IF TRUE THEN O1 := O1 + 1; END_IF;\n"_s, "1 2 3", "0 0 0"},
        {"IF NOT (TRUE) THEN", u"IF NOT (TRUE) THEN\n  O1 := 9;\nELSE\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "1 2 3"},
        {"IF ( FALSE ) THEN", u"IF ( FALSE ) THEN\n  O1 := 9;\nEND_IF;\nO2 := O2 + 1;\n"_s, "0 0 0", "1 2 3"},
        {"b2 or (false)", u"IF NOT B3 or (false) THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "0 1 1"},
        {"(true) and b2", u"IF (true) and B3 THEN\n  O2 := O2 + 1;\nEND_IF;\n"_s, "0 0 0", "1 1 2"},
        {"WHILE (FALSE)", u"WHILE (FALSE) DO\n  O1 := 9;\nEND_WHILE;\nO2 := O2 + 1;\n"_s, "0 0 0", "1 2 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  X : DINT;\n  B2 : BOOL;\n  B3 : BOOL;\n  B4 : BOOL;\nEND_VAR\nO1 := O1 + 0;\nO2 := O2 + 0;\nB2 := TRUE;\nB3 := NOT B3;\n"_s
                             + c.code + u"CALL Sec;\n"_s;
        const Value project = project_of(main, u"O2 := O2;\n"_s, {});
        EXPECT_EQ(scans(project, u"PLC:Out1"_s), c.out1);
        EXPECT_EQ(scans(project, u"PLC:Out2"_s), c.out2);
        const Files f = export_both(project);
        const QString code = f.l5x.text.mid(f.l5x.text.indexOf(u"<Programs>"_s));
        const Value l5x = l5x_read_back(f.l5x.text);
        EXPECT_EQ(scans(l5x, u"PLC:Out1"_s), c.out1) << code.toStdString();
        EXPECT_EQ(scans(l5x, u"PLC:Out2"_s), c.out2) << code.toStdString();
        const bool warned = !f.l5x.warnings.filter(u"Routine 'Main': "_s).filter(u"left as written"_s).isEmpty();
        EXPECT_TRUE(!refused_literal(f.l5x.text) || warned) << code.toStdString() << f.l5x.warnings.join(u'\n').toStdString();
    }
}

namespace {

// The tag's values after each of `scans` scans of the soft PLC, its clock
// moving `scan_ms` before each scan, as the task the L5X names runs.
std::string timed_scans(const Value& project, const QString& tag, int scans, int scan_ms = 10)
{
    Library lib;
    stdlib::register_standard_library(lib);
    const auto clock = std::make_shared<ManualClock>();
    lib.set_clock(clock);
    QHash<QString, Value> tags;
    FunctionTagIo io([&](const QString& t) { return tags.value(t); }, [&](const QString& t, const Value& v) { tags.insert(t, v); });
    LogicEngine engine(lib);
    const Value blocks = project.as_dict().get(u"logic_function_blocks");
    EXPECT_EQ(engine.load(project.as_dict().get(u"logic_routines").as_list(), List(),
                          blocks.is_list() ? blocks.as_list() : List()),
              QStringList());
    QStringList out;
    for (int i = 0; i < scans; ++i) {
        clock->advance(std::chrono::milliseconds(scan_ms));
        engine.tick(io);
        out.append(tags.value(tag).to_text());
    }
    return out.join(u' ').toStdString();
}

// Out1 and Out2 scan for scan over `scans` scans of the L5X read back as in
// the soft PLC running `project`.
void expect_outs_as_soft_plc(const Value& project, const Files& f, int scans)
{
    const Value l5x = l5x_read_back(f.l5x.text);
    for (const QString& tag : {u"PLC:Out1"_s, u"PLC:Out2"_s}) {
        SCOPED_TRACE(tag.toStdString());
        EXPECT_EQ(timed_scans(l5x, tag, scans), timed_scans(project, tag, scans))
            << f.l5x.text.mid(f.l5x.text.indexOf(u"<Programs>"_s)).toStdString()
            << f.l5x.warnings.join(u'\n').toStdString();
    }
}

// Every tag the L5X declares, as "<name>:<data type>".
QStringList tags_declared(const QString& l5x)
{
    QXmlStreamReader xml(l5x);
    QStringList tags;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Tag")
            tags.append(xml.attributes().value(u"Name"_s).toString() + u':' + xml.attributes().value(u"DataType"_s).toString());
    }
    return tags;
}

}  // namespace

TEST(ExportTimers, CallsAndReadsSharingALineRunAsTheSoftPlcRunsThem)
{
    // Each routine runs in the soft PLC, its timers timed by the clock, and
    // as the L5X is read back: the same counts, scan for scan. O1 and O2
    // count scans a timer's Q is TRUE in; B3 is TRUE, B2 toggles.
    struct Case {
        const char* what;
        QString code;
    };
    const Case cases[] = {
        {"a read after its own call", u"T1(IN := B3, PT := T#100MS); B1 := T1.Q;\nIF B1 THEN O1 := O1 + 1; END_IF;\n"_s},
        {"a second timer beside the first",
         u"T1(IN := B3, PT := T#100MS); T2(IN := B3, PT := 40); B1 := T1.Q; B4 := T2.Q;\n"
         u"IF B1 THEN O1 := O1 + 1; END_IF; IF B4 THEN O2 := O2 + 1; END_IF;\n"_s},
        {"one timer's read enabling the other, on its line",
         u"T1(IN := B3, PT := T#50MS); T2(IN := T1.Q, PT := T#30MS); IF T2.Q THEN O2 := O2 + 1; END_IF;\n"
         u"IF T1.Q AND NOT T2.Q THEN O1 := O1 + 1; END_IF;\n"_s},
        {"a read before the call on its line, and one after it",
         u"IF T1.Q THEN O1 := O1 + 1; END_IF; T1(IN := B3, PT := T#60MS); IF T1.Q THEN O2 := O2 + 1; END_IF;\n"_s},
        {"a timer restarted by its own done bit",
         u"T1(IN := NOT T1.Q, PT := T#40MS); IF T1.Q THEN O1 := O1 + 1; END_IF; T2(IN := B2, PT := 20); "
         u"IF T2.Q THEN O2 := O2 + 1; END_IF;\n"_s},
        // The enable a literal in any letter case, as the soft PLC reads it.
        {"enables true and False", u"T1(IN := true, PT := T#30MS); T2(IN := False, PT := T#20MS); "
                                   u"IF T1.Q THEN O1 := O1 + 1; END_IF; IF NOT T2.Q THEN O2 := O2 + 1; END_IF;\n"_s},
        {"enables (TRUE) and NOT fAlSe", u"T1(IN := (TRUE), PT := T#30MS); T2(IN := NOT fAlSe, PT := T#60MS); "
                                         u"IF T1.Q THEN O1 := O1 + 1; END_IF; IF T2.Q THEN O2 := O2 + 1; END_IF;\n"_s},
        {"enables ( FALSE ) and NOT (true)", u"T1(IN := ( FALSE ), PT := T#30MS); T2(IN := NOT (true), PT := 20);\n"
                                             u"IF NOT T1.Q AND NOT T2.Q THEN O1 := O1 + 1; END_IF;\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  T1 : TON;\n  T2 : TON;\n  B1 : BOOL;\n  B2 : BOOL;\n  B3 : BOOL;\n  B4 : BOOL;\nEND_VAR\n"
                             u"O1 := O1 + 0;\nO2 := O2 + 0;\nB3 := TRUE;\nB2 := NOT B2;\n"_s
                             + c.code + u"CALL Sec;\n"_s;
        const Value project = project_of(main, u"O2 := O2;\n"_s, {});
        const Files f = export_both(project);
        const QString code = f.l5x.text.mid(f.l5x.text.indexOf(u"<Programs>"_s));
        expect_outs_as_soft_plc(project, f, 20);
        const QStringList said = f.l5x.warnings.filter(u"Routine 'Main': "_s);
        EXPECT_EQ(said.filter(u" TON instance(s) (T1, T2) replaced"_s)
                      .filter(u"a timer called once every scan runs as in the soft PLC"_s)
                      .size(),
                  1)
            << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.filter(u"never called"_s).isEmpty()) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.filter(u"couldn't be auto-converted"_s).isEmpty()) << said.join(u'\n').toStdString();
        EXPECT_FALSE(refused_literal(f.l5x.text)) << code.toStdString();
    }
}

TEST(ExportTimers, AFlasherAndACascadeGiveTheSoftPlcsPulsesScanForScan)
{
    // A timer restarted by its own done bit, and three 50 ms timers each
    // enabled by the one before, for 600 scans of 10 ms: every scan's count
    // of pulses and elapsed time the same in the L5X read back as in the
    // soft PLC, a DINT accumulator and a BOOL enable tag for each timer.
    struct Case {
        const char* what;
        QString code;
    };
    const Case cases[] = {
        {"a flasher", u"T1(IN := NOT T1.Q, PT := T#40MS);\nIF T1.Q THEN O1 := O1 + 1; END_IF;\nO2 := T1.ET;\n"_s},
        {"a cascade of three timers",
         u"T1(IN := B3, PT := T#50MS);\nT2(IN := T1.Q, PT := T#50MS);\nT3(IN := T2.Q, PT := T#50MS);\n"
         u"IF T3.Q THEN O1 := O1 + 1; END_IF;\nO2 := T1.ET + T2.ET + T3.ET;\n"_s},
        {"a cascade restarted by its last timer",
         u"T1(IN := NOT T3.Q, PT := 50); T2(IN := T1.Q, PT := T#50MS); T3(IN := T2.Q AND T1.Q, PT := 50);\n"
         u"IF T3.Q THEN O1 := O1 + 1; END_IF;\nIF T2.Q THEN O2 := O2 + 1; END_IF;\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  T1 : TON;\n  T2 : TON;\n  T3 : TON;\n  B3 : BOOL;\nEND_VAR\n"
                             u"O1 := O1 + 0;\nO2 := O2 + 0;\nB3 := TRUE;\n"_s
                             + c.code + u"CALL Sec;\n"_s;
        const Value project = project_of(main, u"O2 := O2;\n"_s, {});
        const Files f = export_both(project);
        expect_outs_as_soft_plc(project, f, 600);
        const QStringList tags = tags_declared(f.l5x.text);
        for (const char* t : {"T1ACC:DINT", "T1EN:BOOL", "T2ACC:DINT", "T2EN:BOOL", "T3ACC:DINT", "T3EN:BOOL"})
            EXPECT_TRUE(tags.contains(QString::fromLatin1(t))) << t << " in " << tags.join(u' ').toStdString();
        const QStringList said = f.l5x.warnings.filter(u"Routine 'Main': "_s);
        EXPECT_EQ(said.filter(u"a timer called once every scan runs as in the soft PLC"_s).size(), 1)
            << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.filter(u"not called exactly once"_s).isEmpty()) << said.join(u'\n').toStdString();
    }
    // The flasher's period as the soft PLC has it: on for one scan in six.
    const Value flasher = project_of(u"VAR\n  T1 : TON;\nEND_VAR\nO1 := O1 + 0;\nO2 := O2 + 0;\n"
                                     u"T1(IN := NOT T1.Q, PT := T#40MS);\nIF T1.Q THEN O1 := O1 + 1; END_IF;\n"_s,
                                     u"O2 := O2;\n"_s, {});
    const std::string counts = timed_scans(l5x_read_back(export_both(flasher).l5x.text), u"PLC:Out1"_s, 600);
    EXPECT_EQ(counts.substr(counts.rfind(' ') + 1), "100");
}

TEST(ExportTimers, APresetThatChangesRunsAsTheSoftPlcTakesItAtTheCall)
{
    // A preset that is a variable, changed ahead of the call or after it
    // (its reads in the same scan, in the routine and in another one): the
    // soft PLC's timer takes the preset at the call and keeps the Q and ET
    // that call gave; its time runs on past a preset it reached, so a
    // preset raised later is reached at once where that time passed it.
    // N counts the scans; B3 is TRUE.
    struct Case {
        const char* what;
        QString code, sec;
    };
    const QString raise = u"IF N < 8 THEN P := 20; ELSE P := 100; END_IF;\n"_s;
    const QString lower = u"IF N < 12 THEN P := 100; ELSE P := 30; END_IF;\n"_s;
    const QString reads = u"IF T1.Q THEN O1 := O1 + 1; END_IF;\nO2 := O2 + T1.ET;\n"_s;
    const Case cases[] = {
        {"raised ahead of the call", raise + u"T1(IN := B3, PT := P);\n"_s + reads, u"O2 := O2;\n"_s},
        {"raised after the call", u"T1(IN := B3, PT := P);\n"_s + raise + reads, u"O2 := O2;\n"_s},
        {"lowered ahead of the call", lower + u"T1(IN := B3, PT := P);\n"_s + reads, u"O2 := O2;\n"_s},
        {"lowered after the call", u"T1(IN := B3, PT := P);\n"_s + lower + reads, u"O2 := O2;\n"_s},
        {"read before the call", reads + u"T1(IN := B3, PT := P);\n"_s + raise, u"O2 := O2;\n"_s},
        {"read by another routine after the change", u"T1(IN := B3, PT := P);\n"_s + raise,
         u"IF T1.Q THEN O2 := O2 + 1; END_IF;\nO2 := O2 + T1.ET;\n"_s},
        {"called by another routine, read before and after", reads,
         u"T1(IN := TRUE, PT := P);\n"_s + raise + u"IF T1.Q THEN O2 := O2 + 1; END_IF;\n"_s},
        // A flasher whose period changes every cycle, 0 and below 0 among
        // its presets; an enable that drops out now and then.
        {"a flasher of presets from -10 to 50 ms",
         u"T1(IN := NOT T1.Q, PT := P);\nP := 10 * (N MOD 7) - 10;\n"_s + reads, u"O2 := O2;\n"_s},
        {"an enable that drops out",
         u"P := 30 + 20 * (N MOD 3);\nT1(IN := N MOD 9 <> 0, PT := P);\n"_s + reads, u"O2 := O2;\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  T1 : TON;\n  P : DINT;\n  N : DINT;\n  B3 : BOOL;\nEND_VAR\n"
                             u"O1 := O1 + 0;\nO2 := O2 + 0;\nB3 := TRUE;\nN := N + 1;\n"_s
                             + c.code + u"CALL Sec;\n"_s;
        const Value project = project_of(main, c.sec, {});
        const Files f = export_both(project);
        expect_outs_as_soft_plc(project, f, 60);
        const QStringList tags = tags_declared(f.l5x.text);
        for (const char* t : {"T1ACC:DINT", "T1EN:BOOL", "T1RUN:DINT", "T1Q:BOOL"})
            EXPECT_TRUE(tags.contains(QString::fromLatin1(t))) << t << " in " << tags.join(u' ').toStdString();
        const QStringList said = f.l5x.warnings.filter(u"Routine 'Main': "_s);
        EXPECT_EQ(said.filter(u"a timer called once every scan runs as in the soft PLC"_s)
                      .filter(u"A timer whose preset is a variable (T1) takes it at each call"_s)
                      .size(),
                  1)
            << said.join(u'\n').toStdString();
        EXPECT_TRUE(f.l5x.warnings.filter(u"not called exactly once"_s).isEmpty()) << said.join(u'\n').toStdString();
        EXPECT_TRUE(f.l5x.warnings.filter(u"takes its preset from"_s).isEmpty()) << said.join(u'\n').toStdString();
    }
}

TEST(ExportTimers, AnInstructionsTimerWithItsPresetAParameterRunsAsTheSoftPlc)
{
    // A function block's timer whose preset is the block's input PT, which
    // the caller changes from 20 to 100 ms on scan 8 and later lowers: the
    // add-on instruction's logic, run with its parameters and local tags as
    // variables (its inputs set before it, its outputs read after it, as a
    // call does), counts as the soft PLC's instance, scan for scan.
    const Value project = with_block(
        project_of(u"VAR\n  V : Blink;\n  P : DINT;\n  N : DINT;\nEND_VAR\nO1 := O1 + 0;\nN := N + 1;\n"
                   u"IF N < 8 THEN P := 20; ELSIF N < 30 THEN P := 100; ELSE P := 40; END_IF;\n"
                   u"V(Go := N MOD 25 <> 0, PT := P);\nIF V.Q THEN O1 := O1 + 1; END_IF;\nO2 := O2 + V.E;\n"_s,
                   u"O2 := O2;\n"_s, {}),
        u"Blink"_s,
        u"FUNCTION_BLOCK Blink\nVAR_INPUT\n  Go : BOOL;\n  PT : DINT;\nEND_VAR\nVAR_OUTPUT\n  Q : BOOL;\n  E : DINT;\n"
        u"END_VAR\nVAR\n  T1 : TON;\nEND_VAR\nT1(IN := Go, PT := PT);\nQ := T1.Q;\nE := T1.ET;\nEND_FUNCTION_BLOCK\n"_s);
    const QString l5x = export_both(project).l5x.text;
    QXmlStreamReader xml(l5x);
    QString vars, logic;
    QStringList parameters;  // Go, PT, Q and E as the instruction names them
    bool in_aoi = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.name() == u"AddOnInstructionDefinition")
            in_aoi = xml.isStartElement();
        if (!in_aoi || !xml.isStartElement())
            continue;
        const QString name = xml.attributes().value(u"Name"_s).toString();
        if (xml.name() == u"Parameter" && !name.startsWith(u"Enable"_s))
            parameters.append(name);
        if ((xml.name() == u"Parameter" && !name.startsWith(u"Enable"_s)) || xml.name() == u"LocalTag")
            vars += u"  "_s + name + u" : "_s + xml.attributes().value(u"DataType"_s).toString() + u";\n"_s;
        else if (xml.name() == u"Line")
            logic += xml.readElementText() + u'\n';
    }
    ASSERT_TRUE(vars.contains(u"T1RUN : DINT;"_s) && vars.contains(u"T1Q : BOOL;"_s)) << vars.toStdString();
    ASSERT_EQ(parameters.size(), 4) << vars.toStdString();
    const Value inlined = project_of(u"VAR\n  P : DINT;\n  N : DINT;\n"_s + vars + u"END_VAR\nO1 := O1 + 0;\nN := N + 1;\n"
                                     u"IF N < 8 THEN P := 20; ELSIF N < 30 THEN P := 100; ELSE P := 40; END_IF;\n"_s
                                     + parameters[0] + u" := N MOD 25 <> 0;\n"_s + parameters[1] + u" := P;\n"_s + logic
                                     + u"IF "_s + parameters[2] + u" THEN O1 := O1 + 1; END_IF;\nO2 := O2 + "_s
                                     + parameters[3] + u";\n"_s,
                                     u"O2 := O2;\n"_s, {});
    for (const QString& tag : {u"PLC:Out1"_s, u"PLC:Out2"_s})
        EXPECT_EQ(timed_scans(inlined, tag, 60), timed_scans(project, tag, 60)) << tag.toStdString() << "\n" << logic.toStdString();
}

TEST(ExportTimers, VariablesAtATimersTagNamesStayTheirOwnAndRunAsTheSoftPlc)
{
    // A variable named as a timer's accumulator or enable tag would be, in
    // the timer's routine or another, in any letter case, and a timer of
    // 40 characters (whose tags' plain names pass 40, one cut to a user's
    // name): the variables stay apart from the timers' tags, so the L5X
    // read back runs as the soft PLC scan for scan, and the program's tags
    // are one per name as Logix compares names, none past 40 characters.
    const QString lt = u"Conveyor_Infeed_Photoeye_Debounce_Timer1"_s;
    ASSERT_EQ(lt.size(), 40);
    struct Case {
        const char* what;
        QString decls;  // Main's, beside T1 : TON
        QString code;
        QString sec;
    };
    const QString flasher = u"T1(IN := NOT T1.Q, PT := T#40MS);\nIF T1.Q THEN O1 := O1 + 1; END_IF;\n"_s;
    const Case cases[] = {
        {"a BOOL at the enable tag's name", u"  T1EN : BOOL;\n"_s,
         flasher + u"T1EN := NOT T1EN;\nIF T1EN THEN O2 := O2 + 1; END_IF;\n"_s, u"O2 := O2;\n"_s},
        {"a DINT at the accumulator's name in other letter case", u"  t1acc : DINT;\n"_s,
         flasher + u"t1acc := t1acc + 3;\nO2 := t1acc + T1.ET;\n"_s, u"O2 := O2;\n"_s},
        {"both declared by another routine", QString(), flasher,
         u"VAR\n  T1ACC : DINT;\n  T1en : BOOL;\nEND_VAR\nT1ACC := T1ACC + 2;\nT1en := NOT T1en;\n"
         u"IF T1en THEN O2 := O2 + T1ACC; END_IF;\n"_s},
        {"read by a routine that declares a BOOL at its enable tag's name", QString(), flasher,
         u"VAR\n  T1EN : BOOL;\nEND_VAR\nT1EN := NOT T1EN;\nIF T1EN OR T1.Q THEN O2 := O2 + 1; END_IF;\n"_s},
        {"a timer of 40 characters beside a name its cut tag would take",
         u"  "_s + lt + u" : TON;\n  "_s + lt.left(37) + u"ACC : DINT;\n"_s,
         lt + u"(IN := NOT "_s + lt + u".Q, PT := T#30MS);\nIF "_s + lt + u".Q THEN O1 := O1 + 1; END_IF;\n"_s
             + lt.left(37) + u"ACC := "_s + lt.left(37) + u"ACC + 1;\nO2 := "_s + lt.left(37) + u"ACC + "_s + lt
             + u".ET;\n"_s,
         u"O2 := O2;\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  T1 : TON;\n"_s + c.decls + u"END_VAR\nO1 := O1 + 0;\nO2 := O2 + 0;\n"_s + c.code
                             + u"CALL Sec;\n"_s;
        const Value project = project_of(main, c.sec, {});
        const Files f = export_both(project);
        expect_outs_as_soft_plc(project, f, 60);
        QXmlStreamReader xml(f.l5x.text);
        QStringList tags;
        QSet<QString> folded;
        bool in_program = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.name() == u"Program")
                in_program = xml.isStartElement();
            if (!in_program || !xml.isStartElement() || xml.name() != u"Tag")
                continue;
            const QString name = xml.attributes().value(u"Name"_s).toString();
            tags.append(name);
            EXPECT_LE(name.size(), 40) << name.toStdString();
            EXPECT_FALSE(folded.contains(name.toCaseFolded())) << "a second tag named " << name.toStdString();
            folded.insert(name.toCaseFolded());
        }
        EXPECT_FALSE(tags.isEmpty());
        // Each warning that lists the timers names the tags taken instead.
        const QStringList listed = f.l5x.warnings.filter(u" TON instance(s) ("_s);
        EXPECT_FALSE(listed.isEmpty());
        EXPECT_EQ(listed.filter(u"the timer's tags are named otherwise: '"_s).size(), listed.size())
            << listed.join(u'\n').toStdString();
        EXPECT_TRUE(f.l5x.warnings.filter(u"isn't a legal Studio 5000 tag name"_s).isEmpty())
            << f.l5x.warnings.join(u'\n').toStdString();
    }
}

TEST(ExportTimers, OnlyTheLiteralsTheL5xHoldsAreWarnedAsLeftAsWritten)
{
    // An enable that is a literal under NOT or in parentheses leaves no
    // literal once the timer's call becomes statements: not warned as one
    // left as written. A call the rewrite leaves as written keeps its
    // literal, and so does one beside a comparison: those are warned.
    struct Case {
        const char* what;
        QString code;
        bool left;
    };
    const Case cases[] = {
        {"NOT NOT (false)", u"T1(IN := NOT NOT (false), PT := T#40MS); IF NOT T1.Q THEN O1 := O1 + 1; END_IF;\n"_s, false},
        {"((NOT FALSE))", u"T1(IN := ((NOT FALSE)), PT := T#40MS); IF T1.Q THEN O1 := O1 + 1; END_IF;\n"_s, false},
        {"NOT (NOT true) and NOT fAlSe",
         u"T1(IN := NOT (NOT true), PT := 30); T2(IN := NOT fAlSe, PT := 20);\n"
         u"IF T1.Q AND T2.Q THEN O1 := O1 + 1; END_IF;\n"_s,
         false},
        {"a literal beside a comparison too",
         u"T1(IN := NOT NOT (false), PT := T#40MS); B1 := NOT (FALSE) = B3; IF B1 THEN O1 := O1 + 1; END_IF;\n"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  T1 : TON;\n  T2 : TON;\n  B1 : BOOL;\n  B3 : BOOL;\nEND_VAR\n"
                             u"O1 := O1 + 0;\nB3 := TRUE;\n"_s
                             + c.code + u"CALL Sec;\n"_s;
        const Value project = project_of(main, u"O2 := O2;\n"_s, {});
        const Files f = export_both(project);
        const QStringList said = f.l5x.warnings.filter(u"Routine 'Main': "_s).filter(u"left as written"_s);
        EXPECT_EQ(refused_literal(f.l5x.text), c.left) << f.l5x.text.mid(f.l5x.text.indexOf(u"<Programs>"_s)).toStdString();
        EXPECT_EQ(said.size(), c.left ? 1 : 0) << said.join(u'\n').toStdString();
        if (c.left) {
            EXPECT_TRUE(!said.isEmpty() && said.front().contains(u"Routine 'Main': 1 TRUE/FALSE literal(s) left as written"_s))
                << said.join(u'\n').toStdString();
        }
        EXPECT_EQ(timed_scans(l5x_read_back(f.l5x.text), u"PLC:Out1"_s, 12), timed_scans(project, u"PLC:Out1"_s, 12));
    }
}

TEST(ExportTimers, ATimerNotCalledOnceEveryScanIsNamedInAWarning)
{
    // Counted per call, such a timer runs apart from the soft PLC's: each
    // one is named with its routine, and one called once every scan beside
    // them is not.
    struct Case {
        const char* what;
        QString main, sec;
        QStringList named;
    };
    const Case cases[] = {
        {"two timers each under an IF",
         u"IF B3 THEN T1(IN := B2, PT := T#20MS); END_IF;\nIF NOT B3 THEN T2(IN := B2, PT := T#50MS); END_IF;\n"
         u"T3(IN := B2, PT := T#30MS);\nIF T1.Q OR T2.Q OR T3.Q THEN O1 := O1 + 1; END_IF;\n"_s,
         u"O2 := O2;\n"_s, {u"T1"_s, u"T2"_s}},
        {"a timer called twice", u"T1(IN := B2, PT := 30); T3(IN := B2, PT := 30); T1(IN := B3, PT := 30);\n"_s,
         u"O2 := O2;\n"_s, {u"T1"_s}},
        {"in a loop and after a RETURN",
         u"FOR K := 1 TO 2 DO T1(IN := B2, PT := 30); END_FOR;\nT3(IN := B2, PT := 30);\nIF B3 THEN RETURN; END_IF;\n"
         u"T2(IN := B2, PT := 30);\n"_s,
         u"O2 := O2;\n"_s, {u"T1"_s, u"T2"_s}},
        {"a timer another routine calls too", u"T1(IN := B2, PT := 30); T3(IN := B2, PT := 30);\n"_s,
         u"VAR\n  T1 : TON;\nEND_VAR\nT1(IN := TRUE, PT := 30);\nO2 := O2;\n"_s, {u"T1"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = u"VAR\n  T1 : TON;\n  T2 : TON;\n  T3 : TON;\n  K : DINT;\n  B2 : BOOL;\n  B3 : BOOL;\nEND_VAR\n"
                             u"O1 := O1 + 0;\nB2 := TRUE;\nB3 := NOT B3;\n"_s
                             + c.main + u"CALL Sec;\n"_s;
        const Files f = export_both(project_of(main, c.sec, {}));
        const QStringList said = f.l5x.warnings.filter(u"' is not called exactly once every scan ("_s);
        for (const char* t : {"T1", "T2", "T3"}) {
            const QString name = QString::fromLatin1(t);
            EXPECT_EQ(said.filter(u"Routine 'Main': TON instance '"_s + name + u'\'').size(), c.named.contains(name) ? 1 : 0)
                << t << "\n" << f.l5x.warnings.join(u'\n').toStdString();
        }
    }
}

namespace {

// A random main routine of up to three timers, each called once a scan at
// the top level, their calls and reads sharing lines in any order: enables
// of inputs, of the timers' own bits (a timer restarted by its done bit, one
// enabling another) and of literals in any spelling; now and then a long
// chain beside a literal. `vary` gives now and then a timer the variable
// P<n> as its preset, which a statement anywhere among the others changes
// (before the call or after it, around its reads), by the scan count N or
// by a timer's bit; it draws nothing from `rng`, so a routine it leaves
// alone is the one `rng` alone gives.
QString timed_routine(std::mt19937& rng, std::mt19937& vary, bool& varied)
{
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const auto draw = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(vary); };
    QStringList changes;  // the statements that change the variable presets
    const int timers = 1 + pick(3);
    const auto timer = [&] { return u"T"_s + QString::number(1 + pick(timers)); };
    static const char16_t* const literals[] = {u"TRUE", u"true", u"False", u"(TRUE)", u"( false )", u"NOT fAlSe", u"NOT (true)"};
    QStringList statements;
    for (int t = 1; t <= timers; ++t) {
        QString enable;
        switch (pick(6)) {
        case 0: enable = u"B2"_s; break;
        case 1: enable = u"NOT B2"_s; break;
        case 2: enable = u"NOT T"_s + QString::number(t) + u".Q"_s; break;
        case 3: enable = timer() + u".Q OR B3"_s; break;
        case 4: enable = QString::fromUtf16(literals[pick(int(std::size(literals)))]); break;
        default: enable = u"B3 AND NOT "_s + timer() + u".Q"_s; break;
        }
        const int preset = 10 + 10 * pick(8) + (pick(3) == 0 ? 5 : 0);
        QString pt = pick(2) == 0 ? u"T#"_s + QString::number(preset) + u"MS"_s : QString::number(preset);
        if (draw(2) == 0) {
            const QString p = u"P"_s + QString::number(t);
            pt = p;
            static const char16_t* const change[] = {
                u"P := 10 * (N MOD 7);", u"IF N MOD 10 < 5 THEN P := 20; ELSE P := 90; END_IF;",
                u"P := 100 - 10 * (N MOD 11);", u"P := 20 - 10 * (N MOD 4);",
                u"IF B1 THEN P := 30; ELSE P := 60; END_IF;", u"P := P + 10; IF P > 80 THEN P := 0; END_IF;",
                u"IF T1.Q THEN P := 15; ELSE P := 45; END_IF;"};
            for (int k = 0, n = 1 + (draw(3) == 0 ? 1 : 0); k < n; ++k) {
                QString c = QString::fromUtf16(change[draw(int(std::size(change)))]);
                static const QRegularExpression bare_p(u"\\bP\\b"_s);
                changes.append(c.replace(bare_p, p));
            }
        }
        statements.append(u"T"_s + QString::number(t) + u"(IN := "_s + enable + u", PT := "_s + pt + u");"_s);
    }
    const int reads = 2 + pick(4);
    for (int r = 0; r < reads; ++r) {
        switch (pick(4)) {
        case 0: statements.append(u"IF "_s + timer() + u".Q THEN O1 := O1 + 1; END_IF;"_s); break;
        case 1: statements.append(u"B1 := "_s + timer() + u".Q; IF B1 THEN O2 := O2 + 1; END_IF;"_s); break;
        case 2: statements.append(u"IF B3 AND NOT "_s + timer() + u".Q THEN O1 := O1 + 2; END_IF;"_s); break;
        default: statements.append(u"B4 := "_s + timer() + u".Q AND "_s + timer() + u".Q; IF B4 THEN O2 := O2 + 3; END_IF;"_s); break;
        }
    }
    if (pick(4) == 0) {
        static const char16_t* const ends[][2] = {{u" OR ", u"FALSE"}, {u" AND ", u"(TRUE)"}, {u" or ", u"(false)"}};
        const auto& end = ends[pick(3)];
        QString chain = u"B4 := "_s + timer() + u".Q"_s;
        for (int k = 0, n = 50 + pick(300); k < n; ++k)
            chain += QString::fromUtf16(end[0]) + (pick(2) == 0 ? u"B1"_s : timer() + u".Q"_s);
        statements.append(chain + QString::fromUtf16(end[0]) + QString::fromUtf16(end[1]) + u"; IF B4 THEN O1 := O1 + 5; END_IF;"_s);
    }
    std::shuffle(statements.begin(), statements.end(), rng);
    // The changes among them, each where `vary` puts it.
    std::vector<std::pair<QString, bool>> placed;  // a statement, whether it is a change
    for (const QString& st : statements)
        placed.emplace_back(st, false);
    for (const QString& c : changes)
        placed.insert(placed.begin() + draw(int(placed.size()) + 1), {c, true});
    varied = !changes.isEmpty();
    QString code;
    for (const auto& [st, change] : placed)
        code += st + ((change ? draw(3) : pick(3)) == 0 ? u"\n"_s : u" "_s);
    return code + u"\n"_s;
}

}  // namespace

TEST(ExportTimers, RandomRoutinesOfTimersSharingLinesRunAsTheSoftPlcRunsThem)
{
    // The L5X read back beside the soft PLC, its clock moving a scan at a
    // time: the same counts, scan for scan, presets that change between
    // calls too; TIMER_SEEDS=first..last runs others by hand (1..20000 did).
    unsigned first = 1, last = 200;
    if (const char* range = std::getenv("TIMER_SEEDS"))
        std::sscanf(range, "%u..%u", &first, &last);
    for (unsigned seed = first; seed <= last; ++seed) {
        std::mt19937 rng(seed);
        std::mt19937 vary(seed ^ 0x5bd1e995u);
        bool varied = false;
        const QString code = timed_routine(rng, vary, varied);
        const QString main = u"VAR\n  T1 : TON;\n  T2 : TON;\n  T3 : TON;\n  B1 : BOOL;\n  B2 : BOOL;\n  B3 : BOOL;\n  B4 : BOOL;\n"
                             u"  P1 : DINT;\n  P2 : DINT;\n  P3 : DINT;\n  N : DINT;\n"
                             u"END_VAR\nO1 := O1 + 0;\nO2 := O2 + 0;\nB3 := TRUE;\nB2 := NOT B2;\nN := N + 1;\n"_s
                             + code + u"CALL Sec;\n"_s;
        // A preset that changes is seen through more scans.
        const int scans = varied ? 60 : 25;
        const Value project = project_of(main, u"O2 := O2;\n"_s, {});
        const Files f = export_both(project);
        const Value l5x = l5x_read_back(f.l5x.text);
        const QStringList said = f.l5x.warnings.filter(u"Routine 'Main': "_s);
        bool same = true;
        for (const QString& tag : {u"PLC:Out1"_s, u"PLC:Out2"_s})
            same = same && timed_scans(l5x, tag, scans) == timed_scans(project, tag, scans);
        const bool warned = !said.filter(u"left as written"_s).isEmpty();
        if (!same || !said.filter(u"never called"_s).isEmpty() || !said.filter(u"couldn't be auto-converted"_s).isEmpty()
            || said.filter(u"a timer called once every scan runs as in the soft PLC"_s).size() != 1
            || said.filter(u"A timer whose preset is a variable ("_s).size() != (varied ? 1 : 0)
            || !said.filter(u"not called exactly once every scan"_s).isEmpty() || (refused_literal(f.l5x.text) && !warned)) {
            ADD_FAILURE() << "seed " << seed << "\n" << code.toStdString() << "\n"
                          << f.l5x.text.mid(f.l5x.text.indexOf(u"<Programs>"_s)).left(6000).toStdString() << "\n"
                          << said.join(u'\n').toStdString();
            break;
        }
    }
}
