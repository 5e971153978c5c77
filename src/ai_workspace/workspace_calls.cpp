// Main's call order: the Main routine and the CALL statements that run the
// other routines, in the order they run in a scan.
#include "ai_workspace/workspace.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <QRegularExpression>

namespace hmi::ai_workspace {

QString call_pattern(const QString& name)
{
    return QStringLiteral("CALL\\s+") + QRegularExpression::escape(name) + QStringLiteral("\\s*;");
}

Dict Workspace::main() const
{
    for (const Value& r : list_of(p, u"logic_routines")) {
        if (flag(r, u"is_main"))
            return r.as_dict();
    }
    throw ToolError(QStringLiteral("The project has no Main routine: mark one routine as Main first."));
}

QStringList Workspace::main_calls() const
{
    static const QRegularExpression call = py_regex(QStringLiteral("CALL\\s+(\\w+)"));
    QStringList out;
    auto it = call.globalMatch(str(main(), u"source"));
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

void Workspace::add_call(const QString& name, const QString& before)
{
    Dict m = main();
    QString source = str(m, u"source");
    if (py_regex(call_pattern(name)).match(source).hasMatch())
        return;
    if (!before.isEmpty()) {
        const QRegularExpressionMatch found = py_regex(call_pattern(before)).match(source);
        if (found.hasMatch()) {
            source.insert(found.capturedStart(), QStringLiteral("CALL ") + name + QStringLiteral(";\n"));
            m.set(QStringLiteral("source"), source);
            return;
        }
    }
    while (source.endsWith(u'\n') || source.endsWith(u'\r'))
        source.chop(1);
    m.set(QStringLiteral("source"), source + QStringLiteral("\nCALL ") + name + QStringLiteral(";\n"));
}

void Workspace::remove_call(const QString& name)
{
    Dict m = main();
    const QRegularExpression statement =
        py_regex(QStringLiteral("^([ \\t]*)") + call_pattern(name) + QStringLiteral("\\n?"),
                 QRegularExpression::MultilineOption);
    QString source = str(m, u"source");
    m.set(QStringLiteral("source"), source.replace(statement, QStringLiteral("\\1")));
}

}  // namespace hmi::ai_workspace
