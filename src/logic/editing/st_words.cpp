#include "logic/editing/st_words.h"

#include "logic/stdlib/datetime_functions.h"
#include "logic/stdlib/numeric_functions.h"
#include "logic/stdlib/standard_library.h"
#include "logic/stdlib/string_functions.h"

#include <algorithm>

namespace hmi::logic {

namespace {

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    out.reserve(qsizetype(list.size()));
    for (const char* w : list)
        out.append(QString::fromLatin1(w));
    return out;
}

template <typename Table>
void append_names(QStringList& out, const Table& table)
{
    for (QStringView name : table)
        out.append(name.toString());
}

}  // namespace

const QStringList& st_keywords()
{
    static const QStringList list = words({
        "IF",     "THEN",      "ELSIF",     "ELSE",       "END_IF",     "CASE",   "OF",         "END_CASE",
        "FOR",    "TO",        "BY",        "DO",         "END_FOR",    "WHILE",  "END_WHILE",  "REPEAT",
        "UNTIL",  "END_REPEAT", "VAR",      "VAR_INPUT",  "VAR_OUTPUT", "VAR_IN_OUT", "END_VAR", "TYPE",
        "STRUCT", "END_STRUCT", "END_TYPE", "FUNCTION_BLOCK", "END_FUNCTION_BLOCK", "ARRAY", "CALL", "RETURN",
        "EXIT",   "TRUE",      "FALSE",     "AND",        "OR",         "XOR",    "NOT",        "MOD",
    });
    return list;
}

const QStringList& st_type_names()
{
    static const QStringList list =
        words({"BOOL", "INT", "DINT", "REAL", "LREAL", "STRING", "TIME", "DT", "DATE_AND_TIME", "DATE_TIME"});
    return list;
}

const QStringList& st_instruction_names()
{
    static const QStringList list = [] {
        QStringList all;
        append_names(all, stdlib::STRING_FUNCS);
        append_names(all, stdlib::MATH_FUNCS);
        append_names(all, stdlib::DATETIME_FUNCS);
        append_names(all, stdlib::FB_TYPES);
        // Character-code order: QString's operator< compares UTF-16 units.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return list;
}

const std::vector<std::pair<QString, QStringList>>& builtin_fb_members()
{
    // The blocks take their inputs as arguments of each call, so only their
    // outputs are members.
    static const std::vector<std::pair<QString, QStringList>> table = [] {
        const QStringList timer = words({"ET", "Q"});
        const QStringList counter = words({"CV", "Q"});
        const QStringList edge = words({"Q"});
        const QStringList move = words({"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID"});
        auto members_of = [&](QStringView type) -> QStringList {
            if (type == u"TON" || type == u"TOF" || type == u"TP")
                return timer;
            if (type == u"CTU" || type == u"CTD")
                return counter;
            if (type == u"R_TRIG" || type == u"F_TRIG")
                return edge;
            if (type == u"PID")
                return words({"Error", "OUT"});
            if (type == u"MC_Power")
                return words({"Error", "ErrorID", "Status"});
            if (type == u"MC_Reset")
                return words({"Active", "Busy", "Done", "Error", "ErrorID"});
            if (type == u"MC_MoveVelocity")
                return words({"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID", "InVelocity"});
            if (type == u"SQL_READ")
                return words({"Busy", "Done", "Error", "ErrorID", "ErrorMsg", "RowCount", "Value"});
            if (type == u"SQL_WRITE")
                return words({"Busy", "Done", "Error", "ErrorID", "ErrorMsg", "RowsAffected"});
            return move;  // MC_Home, MC_MoveAbsolute, MC_MoveRelative, MC_Stop
        };
        std::vector<std::pair<QString, QStringList>> out;
        for (QStringView type : stdlib::FB_TYPES) {
            QStringList members = members_of(type);
            std::sort(members.begin(), members.end());
            out.emplace_back(type.toString(), members);
        }
        return out;
    }();
    return table;
}

bool is_builtin_fb_type(QStringView name)
{
    return std::find(stdlib::FB_TYPES.begin(), stdlib::FB_TYPES.end(), name) != stdlib::FB_TYPES.end();
}

const QRegularExpression& var_decl_type_re()
{
    // "\s" and "\w" written out as the classes the editors' declaration
    // scans use: every Unicode white space (the ASCII separators 0x1c to 0x1f
    // and NEL included) and every Unicode letter or number or "_".
    static const QRegularExpression re(
        QStringLiteral(R"(^[\t-\r\x{1c}-\x{1f}\x{85}\p{Z}]*([A-Za-z_][\p{L}\p{N}_]*(?:\.[\p{L}\p{N}_]+)*))"
                       R"([\t-\r\x{1c}-\x{1f}\x{85}\p{Z}]*:[\t-\r\x{1c}-\x{1f}\x{85}\p{Z}]*(?!=))"
                       R"([\t-\r\x{1c}-\x{1f}\x{85}\p{Z}]*([A-Za-z_][\p{L}\p{N}_]*))"),
        QRegularExpression::MultilineOption);
    return re;
}

QSet<QString> fb_instance_names(const QString& text, const QSet<QString>& fb_names)
{
    QSet<QString> names;
    auto it = var_decl_type_re().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        if (name.contains(u'.'))
            continue;
        const QStringView type = m.capturedView(2);
        if (is_builtin_fb_type(type) || fb_names.contains(type.toString()))
            names.insert(name);
    }
    return names;
}

}  // namespace hmi::logic
