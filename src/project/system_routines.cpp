#include "project/system_routines.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "project/list_ids.h"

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

bool is_word_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool is_white(QChar c)
{
    return is_py_space(c.unicode());
}

// "CALL" (upper case, not after a word character), white space, the name
// literally, optional white space and ";", anywhere in the text.
bool holds_call(const QString& source, const QString& name)
{
    const QString word = QStringLiteral("CALL");
    for (qsizetype at = source.indexOf(word); at >= 0; at = source.indexOf(word, at + 1)) {
        if (at > 0 && is_word_char(source.at(at - 1)))
            continue;
        qsizetype i = at + word.size();
        const qsizetype blanks_from = i;
        while (i < source.size() && is_white(source.at(i)))
            ++i;
        if (i == blanks_from || !QStringView(source).mid(i).startsWith(name))
            continue;
        i += name.size();
        while (i < source.size() && is_white(source.at(i)))
            ++i;
        if (i < source.size() && source.at(i) == u';')
            return true;
    }
    return false;
}

}  // namespace

bool add_call_to_main(List routines, const QString& routine_name)
{
    Dict main;
    bool found = false;
    for (const Value& r : routines) {
        if (r.is_dict() && flag(r, u"is_main")) {
            main = r.as_dict();
            found = true;
            break;
        }
    }
    if (!found || str(Value(main), u"name") == routine_name)
        return false;
    for (const Value& r : routines) {
        if (!str(r, u"system_role").isEmpty() && str(r, u"name") == routine_name)
            return false;
    }
    const QString source = str(Value(main), u"source");
    if (holds_call(source, routine_name))
        return false;
    const QString line = QStringLiteral("CALL ") + routine_name + QStringLiteral(";");
    qsizetype end = source.size();
    while (end > 0 && is_white(source.at(end - 1)))
        --end;
    const QString updated = end > 0 ? source.left(end) + u'\n' + line + u'\n' : line + u'\n';
    main.set(QStringLiteral("source"), Value(updated));
    return true;
}

}  // namespace hmi
