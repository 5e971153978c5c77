#include "project/system_routines.h"

#include "project/list_ids.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace hmi {

namespace {

bool has_text(const Value& rec, const char* key, const QString& text)
{
    if (!rec.is_dict())
        return false;
    const Value* v = rec.as_dict().find(QString::fromLatin1(key));
    return v && v->is_string() && v->as_string() == text;
}

}  // namespace

bool ensure_system_routines(List& routines)
{
    bool changed = false;
    for (std::size_t position = 0; position < SYSTEM_ROUTINES.size(); ++position) {
        const SystemRoutine& row = SYSTEM_ROUTINES[position];
        const QString role = QString::fromLatin1(row.role);
        const QString name = QString::fromLatin1(row.name);

        bool present = false;
        for (const Value& r : routines) {
            if (has_text(r, "system_role", role)) {
                present = true;
                break;
            }
        }
        if (present)
            continue;

        bool adopted = false;
        for (Value& r : routines) {
            if (has_text(r, "name", name)) {
                Dict rec = r.as_dict();
                rec.set(QStringLiteral("system_role"), role);
                rec.set(QStringLiteral("is_main"), false);
                adopted = true;
                break;
            }
        }
        if (!adopted) {
            Dict rec{
                {QStringLiteral("routine_id"), Value(lowest_free_id(routines, u"routine_id"))},
                {QStringLiteral("name"), name},
                {QStringLiteral("is_main"), false},
                {QStringLiteral("enabled"), true},
                {QStringLiteral("source"),
                 QString::fromLatin1(row.comment) + u'\n' + QString::fromLatin1(DEFAULT_ROUTINE_SOURCE)},
                {QStringLiteral("var_bindings"), Dict()},
                {QStringLiteral("system_role"), role},
            };
            routines.insert(static_cast<qsizetype>(position), Value(rec));
        }
        changed = true;
    }
    return changed;
}

namespace {

bool is_main_routine(const Value& rec)
{
    if (!rec.is_dict())
        return false;
    const Value* v = rec.as_dict().find(u"is_main");
    return v && v->truthy();
}

}  // namespace

bool add_call_to_main(List& routines, const QString& routine_name)
{
    Value* main = nullptr;
    for (Value& r : routines) {
        if (is_main_routine(r)) {
            main = &r;
            break;
        }
    }
    if (!main || has_text(*main, "name", routine_name))
        return false;
    for (const Value& r : routines) {
        if (!r.is_dict())
            continue;
        const Value* role = r.as_dict().find(u"system_role");
        if (role && role->truthy() && has_text(r, "name", routine_name))
            return false;
    }

    Dict rec = main->as_dict();
    const Value* stored = rec.find(u"source");
    const QString source = stored && stored->is_string() ? stored->as_string() : QString();
    // Upper-case CALL not preceded by a letter of any script, a digit or an
    // underscore; the name literally; then the semicolon.
    const QRegularExpression call(QStringLiteral("(?<!\\w)CALL\\s+") + QRegularExpression::escape(routine_name) + QStringLiteral("\\s*;"),
                                  QRegularExpression::UseUnicodePropertiesOption);
    if (call.match(source).hasMatch())
        return false;

    const QString line = QStringLiteral("CALL ") + routine_name + u';';
    qsizetype end = source.size();
    while (end > 0 && source.at(end - 1).isSpace())
        --end;
    rec.set(QStringLiteral("source"), end > 0 ? source.left(end) + u'\n' + line + u'\n' : line + u'\n');
    return true;
}

namespace {

bool is_call_of(const QString& line, const QString& name)
{
    return line.trimmed() == QStringLiteral("CALL ") + name + u';';
}

}  // namespace

void edit_main_calls(List& routines, const QString& name, const std::optional<QString>& to)
{
    for (Value& r : routines) {
        if (!is_main_routine(r))
            continue;
        Dict main = r.as_dict();
        const Value* stored = main.find(u"source");
        const QString source = stored && stored->is_string() ? stored->as_string() : QString();
        const QStringList lines = source.split(u'\n');
        const bool to_called = to && *to != name && std::any_of(lines.begin(), lines.end(),
                                                 [&](const QString& line) { return is_call_of(line, *to); });
        QStringList kept;
        for (const QString& line : lines) {
            if (!is_call_of(line, name))
                kept << line;
            else if (to && !to_called)
                kept << QString(line).replace(QStringLiteral("CALL ") + name, QStringLiteral("CALL ") + *to);
        }
        main.set(QStringLiteral("source"), Value(kept.join(u'\n')));
        return;
    }
}

namespace {

QString main_source(const List& routines)
{
    for (const Value& r : routines)
        if (is_main_routine(r)) {
            const Value* stored = r.as_dict().find(u"source");
            return stored && stored->is_string() ? stored->as_string() : QString();
        }
    return QString();
}

}  // namespace

bool apply_main_call_edit(List& routines, const MainCallEdit& edit)
{
    if (edit.add)
        return add_call_to_main(routines, edit.name);
    const QString before = main_source(routines);
    edit_main_calls(routines, edit.name, edit.to);
    return main_source(routines) != before;
}

bool run_main_call_edit(const MainCallEditor& editor, List& routines, const MainCallEdit& edit)
{
    return editor ? editor(routines, edit) : apply_main_call_edit(routines, edit);
}

void unlink_removed_routine(List& owners, const Value& routine_id)
{
    if (routine_id.is_null())
        return;
    for (Value& owner : owners) {
        if (!owner.is_dict())
            continue;
        Dict rec = owner.as_dict();
        const Value* linked = rec.find(u"linked_routine_id");
        if (linked && *linked == routine_id)
            rec.set(QStringLiteral("linked_routine_id"), Value());
    }
}

}  // namespace hmi
