#include "logic/export/studio5000/fb_discovery.h"

#include "core/pycompat.h"
#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <optional>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

void walk_stmts_for_fb_calls(const StmtList& stmts, QStringList& out)
{
    for (const StmtPtr& s : stmts) {
        if (const auto* call = node_cast<FbCallStmt>(s)) {
            out.append(call->instance_name);
        } else if (const auto* if_stmt = node_cast<IfStmt>(s)) {
            for (const ConditionBlock& b : if_stmt->branches)
                walk_stmts_for_fb_calls(b.body, out);
            walk_stmts_for_fb_calls(if_stmt->else_body, out);
        } else if (const auto* case_stmt = node_cast<CaseStmt>(s)) {
            for (const CaseBranch& b : case_stmt->branches)
                walk_stmts_for_fb_calls(b.body, out);
            walk_stmts_for_fb_calls(case_stmt->else_body, out);
        } else if (const auto* for_stmt = node_cast<ForStmt>(s)) {
            walk_stmts_for_fb_calls(for_stmt->body, out);
        } else if (const auto* while_stmt = node_cast<WhileStmt>(s)) {
            walk_stmts_for_fb_calls(while_stmt->body, out);
        } else if (const auto* repeat = node_cast<RepeatStmt>(s)) {
            walk_stmts_for_fb_calls(repeat->body, out);
        }
    }
}

QStringList fb_calls_via_regex(QStringView source)
{
    static const QRegularExpression call = py_regex(
        u"\\b([A-Za-z_][A-Za-z0-9_]*)\\s*\\(\\s*[A-Za-z_][A-Za-z0-9_]*\\s*:="_s);
    QStringList out;
    for (auto it = call.globalMatch(source.toString()); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

}  // namespace

QStringList find_undeclared_fb_instances(QStringView routine_source, const QSet<QString>& declared_names)
{
    std::optional<RoutineAst> ast;
    try {
        ast = parse_routine(routine_source);
    } catch (const std::exception&) {
    }
    return find_undeclared_fb_instances(routine_source, ast ? &*ast : nullptr, declared_names);
}

QStringList find_undeclared_fb_instances(QStringView routine_source, const RoutineAst* ast,
                                         const QSet<QString>& declared_names)
{
    QStringList calls;
    if (ast)
        walk_stmts_for_fb_calls(ast->body, calls);
    else
        calls = fb_calls_via_regex(routine_source);
    QStringList out;
    QSet<QString> seen;
    for (const QString& name : calls) {
        if (declared_names.contains(name) || seen.contains(name))
            continue;
        seen.insert(name);
        out.append(name);
    }
    return out;
}

}  // namespace hmi::logic::studio5000
