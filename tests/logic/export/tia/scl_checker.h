// What TIA Portal's one-pass "Generate blocks from source" needs of an
// SCL source, judged without TIA Portal.
#pragma once

#include "logic/export/tia/scl_names.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::logic::tia::testing {

using namespace Qt::Literals::StringLiterals;

inline const QSet<QString> kParameterNames{u"IN"_qs, u"PT"_qs, u"Q"_qs, u"ET"_qs, u"CU"_qs, u"CD"_qs,
                                    u"R"_qs,  u"LD"_qs, u"PV"_qs, u"CV"_qs, u"CLK"_qs};

// What an import needs of the source, judged without TIA Portal: every
// block and type name legal and declared once (case folded, as TIA Portal
// compares them), every quoted type or data block reference declared by an
// earlier block, every member a body reaches in a data block declared
// there, no function block instance in a data block (a global data block
// cannot hold one), and every name declared inside a block legal and unique
// there. The problems found, empty when none.
inline QStringList check_source(const QString& text)
{
    static const QRegularExpression header(u"^(TYPE|DATA_BLOCK|FUNCTION_BLOCK) \"([^\"]*)\"$"_qs);
    static const QRegularExpression decl(u"^\\s+([A-Za-z0-9_]+) : ([^;]*);$"_qs);
    static const QRegularExpression quoted(u"\"([^\"]*)\""_qs);
    static const QRegularExpression section(u"^(STRUCT|VAR|VAR_INPUT|VAR_OUTPUT|END_STRUCT;|END_VAR|BEGIN)$"_qs);
    static const QRegularExpression member_ref(u"\"([^\"]*)\"\\.([A-Za-z0-9_]+)"_qs);
    static const QRegularExpression element(u"^(?:Array\\[[^\\]]*\\] of )*(\"?)([^\" ]+)\"?"_qs);
    static const QSet<QString> standard_blocks{u"TON"_qs, u"TOF"_qs, u"TP"_qs,     u"CTU"_qs,
                                               u"CTD"_qs, u"CTUD"_qs, u"R_TRIG"_qs, u"F_TRIG"_qs};
    QStringList problems;
    QSet<QString> declared;  // folded
    QSet<QString> function_blocks;  // folded
    QHash<QString, QSet<QString>> members;  // data block -> its members, folded
    QSet<QString> locals;
    QString block;
    bool in_data_block = false;
    bool in_decls = false;
    bool in_body = false;
    const auto refer = [&](const QString& line) {
        for (auto it = quoted.globalMatch(line); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!declared.contains(name.toCaseFolded()))
                problems << block + u": \""_qs + name + u"\" is not declared before it"_qs;
        }
    };
    for (const QString& line : text.split(u'\n')) {
        if (const QRegularExpressionMatch h = header.match(line); h.hasMatch()) {
            block = h.captured(2);
            if (!is_valid_scl_identifier(block) || is_scl_reserved(block))
                problems << block + u": not a legal block or type name"_qs;
            if (declared.contains(block.toCaseFolded()))
                problems << block + u": declared twice"_qs;
            declared.insert(block.toCaseFolded());
            in_data_block = h.captured(1) == u"DATA_BLOCK";
            if (h.captured(1) == u"FUNCTION_BLOCK")
                function_blocks.insert(block.toCaseFolded());
            locals.clear();
            in_body = false;
            continue;
        }
        const QString trimmed = line.trimmed();
        if (const QRegularExpressionMatch s = section.match(trimmed); s.hasMatch()) {
            in_decls = !s.captured(1).startsWith(u"END") && s.captured(1) != u"BEGIN";
            in_body = s.captured(1) == u"BEGIN";
            continue;
        }
        if (trimmed.startsWith(u"END_FUNCTION_BLOCK") || trimmed.startsWith(u"END_DATA_BLOCK")
            || trimmed.startsWith(u"END_TYPE"))
            in_body = in_decls = false;
        if (in_decls) {
            const QRegularExpressionMatch d = decl.match(line);
            if (!d.hasMatch()) {
                problems << block + u": unreadable declaration '"_qs + line + u'\'';
                continue;
            }
            const QString name = d.captured(1);
            // A standard block's parameter names (Q, IN, PT, ...) are fine
            // as another block's parameters; keywords and types are not.
            if (!is_valid_scl_identifier(name) || (is_scl_reserved(name) && !kParameterNames.contains(name.toUpper())))
                problems << block + u": local '"_qs + name + u"' is not a legal name"_qs;
            if (locals.contains(name.toCaseFolded()))
                problems << block + u": local '"_qs + name + u"' declared twice"_qs;
            locals.insert(name.toCaseFolded());
            refer(d.captured(2));
            if (in_data_block) {
                members[block.toCaseFolded()].insert(name.toCaseFolded());
                const QRegularExpressionMatch e = element.match(d.captured(2));
                const QString type = e.captured(2);
                if (e.captured(1).isEmpty() ? standard_blocks.contains(type.toUpper())
                                            : function_blocks.contains(type.toCaseFolded()))
                    problems << block + u": member '"_qs + name + u"' is a function block instance"_qs;
            }
        } else if (in_body) {
            // Data block paths in the body; text in comments is not code.
            const QString code = line.left(line.indexOf(u"//") < 0 ? line.size() : line.indexOf(u"//"));
            refer(code);
            for (auto it = member_ref.globalMatch(code); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const auto db = members.constFind(m.captured(1).toCaseFolded());
                if (db != members.cend() && !db->contains(m.captured(2).toCaseFolded()))
                    problems << block + u": \""_qs + m.captured(1) + u"\" has no member '"_qs + m.captured(2)
                            + u'\'';
            }
        }
    }
    return problems;
}

}  // namespace hmi::logic::tia::testing
