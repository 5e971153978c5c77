#include "project/system_routines.h"

#include "project/list_ids.h"
#include "project/logic_records.h"
#include "core/routine_call_form.h"
#include "core/st_text_mask.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace hmi {

namespace {

bool has_text(const Value& rec, const char* key, const QString& text)
{
    if (!rec.is_dict())
        return false;
    const Value* v = rec.as_dict().find(QString::fromLatin1(key));
    return v && v->is_string() && v->as_string() == text;
}

// A routine that already runs as one of the system routines: adopting it for
// the other would move what runs when, and the role it loses would be made
// or adopted anew at the next load, so a saved file would change each time.
bool holds_system_role(const Value& rec)
{
    for (const SystemRoutine& row : SYSTEM_ROUTINES) {
        if (has_text(rec, "system_role", QString::fromLatin1(row.role)))
            return true;
    }
    return false;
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
            if (has_text(r, "name", name) && !holds_system_role(r)) {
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

// `source` with every character of a comment or a string literal replaced
// by a NUL, so that a pattern run over it finds code only, at the offsets of
// the source.
QString code_only(const QString& source)
{
    QString out = source;
    const std::vector<bool> mask = st_text_mask(source, true);
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (mask[std::size_t(i)])
            out[i] = QChar(u'\0');
    }
    return out;
}

// The calls with the CALL keyword in the code of a source the parser cannot
// read (a Main being edited): the keyword in any ASCII letter case, white
// space and comments (runs of NULs in the code-only text) around the name,
// which is taken as it stands up to the ";" (a call of a routine whose name
// no call can spell, "A.B", is what made the text unreadable).
std::vector<logic::CallSite> keyword_calls(const QString& source)
{
    static const QString gap = QStringLiteral("[ \\t\\r\\n\\x{0}]");
    static const QRegularExpression call(QStringLiteral("(?<!\\w)[Cc][Aa][Ll][Ll]") + gap + u'+'
                                             + QStringLiteral("([^ \\t\\r\\n\\x{0};]+)") + gap + QStringLiteral("*;"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    std::vector<logic::CallSite> out;
    for (auto it = call.globalMatch(code_only(source)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        logic::CallSite site;
        site.routine = m.captured(1);
        site.start = m.capturedStart();
        site.name_start = m.capturedStart(1);
        site.name_length = m.capturedLength(1);
        site.end = m.capturedEnd();
        // The blocks of a text that does not parse are not known: each call
        // counts as one of the body.
        site.top_level = true;
        out.push_back(std::move(site));
    }
    return out;
}

// The calls of routine `name` in `source`, in source order.
std::vector<logic::CallSite> calls_of(const QString& source, const QString& name)
{
    const QString form = routine_call_form(name);
    std::vector<logic::CallSite> out;
    for (logic::CallSite& site : routine_calls(source)) {
        if (site.routine == form)
            out.push_back(std::move(site));
    }
    return out;
}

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

std::vector<logic::CallSite> routine_calls(const QString& source)
{
    try {
        return logic::routine_call_sites(source);
    } catch (const logic::ParseError&) {
        return keyword_calls(source);
    }
}

bool source_calls(const QString& source, const QString& routine_name)
{
    return !calls_of(source, routine_name).empty();
}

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
    if (source_calls(source, routine_name))
        return false;

    const QString line = QStringLiteral("CALL ") + routine_call_form(routine_name) + u';';
    qsizetype end = source.size();
    while (end > 0 && source.at(end - 1).isSpace())
        --end;
    rec.set(QStringLiteral("source"), end > 0 ? source.left(end) + u'\n' + line + u'\n' : line + u'\n');
    return true;
}

QString rename_calls(const QString& source, const QString& name, const QString& to)
{
    // Each call is renamed where it stands, none removed: a call of the new
    // name elsewhere (inside an IF, say) runs under other conditions. Only
    // the name changes, so the keyword (or its absence), the spacing and
    // any comment inside the call stay. From the last call back, so that
    // the earlier offsets hold.
    QString out = source;
    const std::vector<logic::CallSite> calls = calls_of(source, name);
    const QString renamed = routine_call_form(to);
    for (auto c = calls.rbegin(); c != calls.rend(); ++c)
        out.replace(c->name_start, c->name_length, renamed);
    return out;
}

void edit_main_calls(List& routines, const QString& name, const QString& to)
{
    for (Value& r : routines) {
        if (!is_main_routine(r))
            continue;
        Dict main = r.as_dict();
        const Value* stored = main.find(u"source");
        const QString source = stored && stored->is_string() ? stored->as_string() : QString();
        main.set(QStringLiteral("source"), Value(rename_calls(source, name, to)));
        return;
    }
}

bool apply_main_call_edit(List& routines, const MainCallEdit& edit)
{
    if (edit.add)
        return add_call_to_main(routines, edit.name);
    const QString before = main_source(routines);
    if (edit.to) {
        edit_main_calls(routines, edit.name, *edit.to);
    } else {
        for (Value& r : routines)
            if (is_main_routine(r)) {
                r.as_dict().set(QStringLiteral("source"), Value(delete_main_calls(before, edit.name)));
                break;
            }
    }
    return main_source(routines) != before;
}

QString delete_main_calls(const QString& source, const QString& name)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    QString out = source;
    const std::vector<logic::CallSite> calls = calls_of(source, name);
    // From the last call back, so that the earlier offsets hold.
    for (auto c = calls.rbegin(); c != calls.rend(); ++c) {
        // The call goes with the blanks after it; standing last on its
        // line, or first, with the blanks before it too; alone on its line,
        // with its line break.
        qsizetype from = c->start;
        while (from > 0 && blank(out.at(from - 1)))
            --from;
        const bool line_start = from == 0 || out.at(from - 1) == u'\n';
        qsizetype to = c->end;
        while (to < out.size() && blank(out.at(to)))
            ++to;
        const bool line_end = to == out.size() || out.at(to) == u'\n' || out.mid(to, 2) == u"\r\n";
        if (!line_start && !line_end)
            from = c->start;
        if (line_start && line_end)
            to += out.mid(to, 2) == u"\r\n" ? 2 : to < out.size() ? 1 : 0;
        out.remove(from, to - from);
    }
    return out;
}

QString unique_routine_name(const QString& wanted, const QSet<QString>& used)
{
    QString name = wanted;
    for (std::int64_t n = 2; used.contains(name); ++n)
        name = wanted + u'_' + QString::number(n);
    return name;
}

QSet<QString> routine_names(const List& routines, qsizetype except)
{
    QSet<QString> out;
    for (qsizetype i = 0; i < routines.size(); ++i) {
        if (i == except || !routines[i].is_dict())
            continue;
        const Value* name = routines[i].as_dict().find(u"name");
        out.insert(name && name->is_string() ? name->as_string() : QString());
    }
    return out;
}

Dict new_generated_routine(const List& routines, const QString& name, const QString& source,
                           const Dict& var_bindings, const QString& link_key, const Value& link)
{
    Dict rec = new_routine_record(routines);
    rec.set(QStringLiteral("name"), Value(name));
    rec.set(QStringLiteral("source"), Value(source));
    rec.set(QStringLiteral("var_bindings"), Value(var_bindings));
    if (!link_key.isEmpty())
        rec.set(link_key, link);
    return rec;
}

std::optional<Dict> find_named_routine(const List& routines, const QString& name)
{
    for (const Value& r : routines)
        if (has_text(r, "name", name))
            return r.as_dict();
    return std::nullopt;
}

Dict install_named_routine(List& routines, const QString& name, const QString& source, const Dict& var_bindings,
                           const MainCallEditor& main_calls)
{
    if (std::optional<Dict> found = find_named_routine(routines, name)) {
        found->set(QStringLiteral("source"), Value(source));
        found->set(QStringLiteral("var_bindings"), Value(var_bindings));
        return *found;
    }
    const Dict rec = new_generated_routine(routines, name, source, var_bindings);
    routines.append(Value(rec));
    run_main_call_edit(main_calls, routines, {name, std::nullopt, true});
    return rec;
}

void update_generated_routine(List& routines, Dict rec, const QString& name, const QString& source,
                              const Dict& var_bindings, const QString& link_key, const Value& link,
                              const MainCallEditor& main_calls)
{
    const Value* stored = rec.find(u"name");
    const QString old_name = stored && stored->is_string() ? stored->as_string() : QString();
    rec.set(QStringLiteral("name"), Value(name));
    rec.set(QStringLiteral("source"), Value(source));
    rec.set(QStringLiteral("var_bindings"), Value(var_bindings));
    if (!link_key.isEmpty())
        rec.set(link_key, link);
    // Main keeps calling the routine under its new name.
    if (!old_name.isEmpty() && old_name != name)
        run_main_call_edit(main_calls, routines, {old_name, name});
}

Dict install_linked_routine(List& routines, const QString& link_key, const Value& link, const QString& wanted_name,
                            const QString& source, const Dict& var_bindings, const MainCallEditor& main_calls)
{
    for (qsizetype i = 0; i < routines.size(); ++i) {
        if (!routines[i].is_dict())
            continue;
        Dict rec = routines[i].as_dict();
        const Value* linked = rec.find(link_key);
        if (!linked || !linked->truthy())
            continue;
        update_generated_routine(routines, rec, unique_routine_name(wanted_name, routine_names(routines, i)), source,
                                 var_bindings, link_key, link, main_calls);
        return rec;
    }
    const Dict rec = new_generated_routine(routines, unique_routine_name(wanted_name, routine_names(routines)),
                                           source, var_bindings, link_key, link);
    routines.append(Value(rec));
    run_main_call_edit(main_calls, routines, {rec.get(u"name").as_string(), std::nullopt, true});
    return rec;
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
