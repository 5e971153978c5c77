/*
 * Finds declarations with patterns that are shared between calls, and turns them into completion
 * candidates. The parser runs on the stored sources of function block and type records, not on the
 * text being scanned, so half-typed text still yields names. A type is looked up among the
 * built-in blocks first, then the project's blocks, then the user-defined types, and the first hit
 * ends the search.
 */
#include "widgets/st/st_declarations.h"

#include "core/record.h"
#include "logic/editing/st_words.h"
#include "logic/st/parser.h"

#include <QSet>

namespace hmi::widgets {

namespace {

// The classes the declaration patterns mean by "\s" and "\w": every Unicode
// white-space character (the ASCII separators 0x1c to 0x1f and NEL
// included), and every Unicode letter or number or the underscore. Written
// out so that the engine's own reading of "\s" plays no part; the same
// classes as the shared declaration-and-type pattern (logic/editing).
#define ST_WS "[\\t-\\r\\x{1c}-\\x{1f}\\x{85}\\p{Z}]"
#define ST_WORD "[\\p{L}\\p{N}_]"

QRegularExpression multiline(const char* pattern)
{
    QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::MultilineOption);
    re.optimize();
    return re;
}

}  // namespace

// The "$" ties the match to the end, so callers pass the line cut off at the cursor: "a + Inst1.Q"
// gives "Inst1.Q".
const QRegularExpression& IDENT_RE()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(QStringLiteral("[A-Za-z_][A-Za-z0-9_.]*$"));
        r.optimize();
        return r;
    }();
    return re;
}

// "Count : INT" gives "Count"; "Count := 5" gives nothing, because the colon may not be followed
// by "=". The blank class includes line breaks, so the colon may stand on a later line than the
// name.
const QRegularExpression& VAR_DECL_RE()
{
    static const QRegularExpression re =
        multiline("^" ST_WS "*([A-Za-z_]" ST_WORD "*(?:\\." ST_WORD "+)*)" ST_WS "*:(?!=)");
    return re;
}

const QRegularExpression& VAR_DECL_TYPE_RE()
{
    return logic::var_decl_type_re();
}

#undef ST_WS
#undef ST_WORD

const std::vector<std::pair<QString, QStringList>>& BUILTIN_FB_MEMBERS()
{
    return logic::builtin_fb_members();
}

namespace {

// In a CASE statement "TRUE:" has the shape of a declaration. The name is put in upper case first,
// so "True" counts too.
bool is_case_label(const QString& name)
{
    const QString upper = name.toUpper();
    return DECL_RE_NOT_VARS.contains(upper);
}

// Compares exactly, letter case included; null means that the type is not built in.
const QStringList* builtin_members(const QString& type_name)
{
    for (const auto& [type, members] : BUILTIN_FB_MEMBERS())
        if (type == type_name)
            return &members;
    return nullptr;
}

}  // namespace

QStringList _declared_var_names(const QString& source)
{
    QStringList out;
    // The set answers whether a name was seen, the list keeps the order: A, B, A gives A, B.
    QSet<QString> taken;
    auto it = VAR_DECL_RE().globalMatch(source);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (is_case_label(name) || taken.contains(name))
            continue;
        taken.insert(name);
        out.append(name);
    }
    return out;
}

QStringList _resolve_type_members(const QString& type_name, const List& udt_defs, const List& function_blocks)
{
    if (const QStringList* members = builtin_members(type_name))
        return *members;
    for (qsizetype i = 0; i < function_blocks.size(); ++i) {
        const Value& fb = function_blocks[i];
        if (str(fb, u"name") != type_name)
            continue;
        QStringList out;
        try {
            const logic::FunctionBlockAst ast = logic::parse_function_block(str(fb, u"source"));
            for (const auto* group : {&ast.var_output, &ast.var_local, &ast.var_input})
                for (const logic::VarDecl& decl : *group)
                    out.append(decl.name);
        } catch (const logic::ParseError&) {
            // A block that does not parse offers no members, and the user-defined types are not
            // tried for its name.
            return {};
        }
        return out;
    }
    for (qsizetype i = 0; i < udt_defs.size(); ++i) {
        const Value& udt = udt_defs[i];
        if (str(udt, u"name") != type_name)
            continue;
        QStringList out;
        try {
            const logic::UdtDecl decl = logic::parse_udt(str(udt, u"source"));
            for (const logic::VarDecl& member : decl.members)
                out.append(member.name);
        } catch (const logic::ParseError&) {
            return {};
        }
        return out;
    }
    return {};
}

QStringList _declared_var_names_with_members(const QString& source, const List& udt_defs,
                                             const List& function_blocks)
{
    QStringList names = _declared_var_names(source);
    // Remembers the members per type, empty results too, so ten variables of one project type
    // parse its source once.
    QHash<QString, QStringList> members_of;
    auto it = VAR_DECL_TYPE_RE().globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString var = m.captured(1);
        if (var.contains(u'.') || is_case_label(var))
            continue;
        const QString type = m.captured(2);
        auto found = members_of.find(type);
        if (found == members_of.end())
            found = members_of.insert(type, _resolve_type_members(type, udt_defs, function_blocks));
        // For "M1 : Motor;" and a Motor with the members Run and Speed this adds "M1.Run" and
        // "M1.Speed" behind the declared names.
        for (const QString& member : *found)
            names.append(var + u'.' + member);
    }
    return names;
}

}  // namespace hmi::widgets
