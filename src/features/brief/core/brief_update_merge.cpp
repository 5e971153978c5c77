#include "features/brief/core/brief_update_merge.h"

#include "ai_workspace/workspace.h"
#include "brief_import/merge.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "project/system_routines.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace hmi::brief {

namespace {

const QString ALARMS_DOT = QStringLiteral("ALARMS.");
const QString AUTO_ALARMS = QStringLiteral("Auto_Alarms");
const QString BANNER_MARK = QStringLiteral(".widgets[('AlarmBannerWidget'");

// The reference keys and the list whose IDs each holds.
struct Ref {
    QStringView key;
    QStringView list;
};
constexpr std::array<Ref, 3> REFS{{
    {u"linked_routine_id", u"logic_routines"},
    {u"target_screen_id", u"screens"},
    {u"target_dialog_id", u"dialogs"},
}};

// A name as the name maps key it: its canonical JSON text, so any value
// (a list too) is a key, and true and 1 stay apart.
QString name_key(const Value& name)
{
    return QString::fromUtf8(json_dump_compact(name));
}

// The item path prefix the merge writes for routine `id`.
QString routine_prefix(const Value& id)
{
    return QStringLiteral(".logic_routines[") + identity_text({Value(u"routine_id"), id}) + u']';
}

}  // namespace

std::optional<QStringView> id_key_of(QStringView list)
{
    for (const IdCollection& c : ID_COLLECTIONS) {
        if (c.list == list)
            return c.id;
    }
    return std::nullopt;
}

void align_ids(const Dict& theirs, const std::vector<Dict>& builds)
{
    std::vector<Renumbering> maps(builds.size());
    for (const IdCollection& c : ID_COLLECTIONS) {
        QHash<QString, Value> assign;
        for (const Value& e : list_of(Value(theirs), c.list)) {
            if (e.is_dict())
                assign.insert(name_key(e.as_dict().get(c.name)), e.as_dict().get(c.id));
        }
        QSet<std::int64_t> used;
        std::int64_t top = 0;
        for (const Value& id : std::as_const(assign)) {
            if (id.is_int()) {
                used.insert(id.as_int());
                top = std::max(top, id.as_int());
            }
        }
        std::int64_t nxt = top == std::numeric_limits<std::int64_t>::max() ? top : top + 1;

        for (const Dict& build : builds) {
            for (const Value& e : list_of(Value(build), c.list)) {
                if (!e.is_dict())
                    continue;
                const QString key = name_key(e.as_dict().get(c.name));
                if (assign.contains(key))
                    continue;
                while (used.contains(nxt) && nxt < std::numeric_limits<std::int64_t>::max())
                    ++nxt;
                if (used.contains(nxt))
                    continue;  // no number left above the project's: the entry keeps its own
                assign.insert(key, Value(static_cast<long long>(nxt)));
                used.insert(nxt);
            }
        }

        for (std::size_t i = 0; i < builds.size(); ++i) {
            QHash<std::int64_t, std::int64_t>& renumber = maps[i][c.list.toString()];
            for (const Value& e : list_of(Value(builds[i]), c.list)) {
                if (!e.is_dict())
                    continue;
                Dict entry = e.as_dict();
                const Value old = entry.get(c.id);
                const Value fresh = assign.value(name_key(entry.get(c.name)));
                if (old.is_int() && fresh.is_int()) {
                    renumber.insert(old.as_int(), fresh.as_int());
                    entry.set(c.id.toString(), fresh);
                }
            }
        }
    }

    for (std::size_t i = 0; i < builds.size(); ++i) {
        remap_refs(Value(builds[i]), maps[i]);
        const QHash<std::int64_t, std::int64_t> masters = maps[i].value(QStringLiteral("masters"));
        for (const Value& s : list_of(Value(builds[i]), u"screens")) {
            if (!s.is_dict())
                continue;
            Dict screen = s.as_dict();
            const Value master = screen.get(u"master_id");
            if (master.is_int() && masters.contains(master.as_int()))
                screen.set(QStringLiteral("master_id"), Value(static_cast<long long>(masters.value(master.as_int()))));
        }
    }
}

void remap_refs(const Value& node, const Renumbering& maps)
{
    if (node.is_list()) {
        for (const Value& item : node.as_list())
            remap_refs(item, maps);
        return;
    }
    if (!node.is_dict())
        return;
    Dict d = node.as_dict();
    for (qsizetype i = 0; i < d.size(); ++i) {
        const QString key = d.entries()[std::size_t(i)].first;
        const Value value = d.entries()[std::size_t(i)].second;
        const Ref* ref = nullptr;
        for (const Ref& r : REFS) {
            if (r.key == key)
                ref = &r;
        }
        if (ref && value.is_int()) {
            const auto list = maps.constFind(ref->list.toString());
            if (list != maps.constEnd() && list->contains(value.as_int()))
                d.set(key, Value(static_cast<long long>(list->value(value.as_int()))));
            continue;
        }
        remap_refs(value, maps);
    }
}

std::optional<Dict> main_routine(const Dict& p)
{
    for (const Value& r : list_of(Value(p), u"logic_routines")) {
        if (r.is_dict() && r.as_dict().get(u"is_main").truthy())
            return r.as_dict();
    }
    return std::nullopt;
}

namespace {

// A call line of a source: its text [from, to), line break included, and
// the routine it calls.
struct CallLine {
    qsizetype from;
    qsizetype to;
    QString name;
};

// The calls that stand alone on their line, blanks aside, in the body of
// the routine itself: a call inside an IF or another block, or sharing its
// line with other code, is no call line.
std::vector<CallLine> call_lines(const QString& source)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    std::vector<CallLine> out;
    for (const logic::CallSite& call : routine_calls(source)) {
        if (!call.top_level)
            continue;
        qsizetype from = call.start;
        while (from > 0 && blank(source.at(from - 1)))
            --from;
        qsizetype to = call.end;
        while (to < source.size() && blank(source.at(to)))
            ++to;
        if ((from > 0 && source.at(from - 1) != u'\n') || (to < source.size() && source.at(to) != u'\n'))
            continue;
        out.push_back({from, to < source.size() ? to + 1 : to, call.routine});
    }
    return out;
}

}  // namespace

QStringList call_list(const QString& source)
{
    QStringList out;
    for (const CallLine& line : call_lines(source))
        out.append(line.name);
    return out;
}

namespace {

QStringList merged_calls(const QStringList& B, const QStringList& T, const QStringList& M,
                         const QSet<QString>& still_there)
{
    QStringList R;
    for (const QString& name : T) {
        // A call the brief dropped goes, unless its routine stays although
        // the brief removed it (edited in the project and kept): such a
        // routine is never left uncalled.
        if (B.contains(name) && !M.contains(name) && !still_there.contains(name))
            continue;
        R.append(name);
    }
    for (qsizetype i = 0; i < M.size(); ++i) {
        const QString& c = M[i];
        if (B.contains(c) || R.contains(c))
            continue;
        qsizetype at = 0;
        for (qsizetype j = i - 1; j >= 0; --j) {
            const qsizetype anchor = R.indexOf(M[j]);
            if (anchor >= 0) {
                at = anchor + 1;
                break;
            }
        }
        R.insert(at, c);
    }
    return R;
}

}  // namespace

void merge_main_calls(const Dict& base, const Dict& theirs, const Dict& mine, const Dict& merged, QStringList& conflicts)
{
    const std::optional<Dict> bm = main_routine(base);
    const std::optional<Dict> tm = main_routine(theirs);
    const std::optional<Dict> mm = main_routine(mine);
    std::optional<Dict> gm = main_routine(merged);
    if (!bm || !tm || !mm || !gm)
        return;
    const QStringList B = call_list(str(Value(*bm), u"source"));
    const QString project_source = str(Value(*tm), u"source");
    const QStringList T = call_list(project_source);
    const QStringList M = call_list(str(Value(*mm), u"source"));

    // The routines the brief removed that the merge kept (edited in the
    // project): their calls stay. A routine the brief still has but no
    // longer calls loses its call, as the brief says.
    QSet<QString> in_brief;
    for (const Value& r : list_of(Value(mine), u"logic_routines"))
        in_brief.insert(str(r, u"name"));
    QSet<QString> still_there;
    for (const Value& r : list_of(Value(merged), u"logic_routines")) {
        if (!in_brief.contains(str(r, u"name")))
            still_there.insert(str(r, u"name"));
    }

    // A Main the user never touched takes the brief's, its order too, as
    // long as that leaves no kept routine uncalled.
    bool take_brief = norm_equal(Value(*tm), Value(*bm));
    for (const QString& name : T) {
        if (take_brief && !M.contains(name) && B.contains(name) && still_there.contains(name))
            take_brief = false;
    }
    if (take_brief) {
        gm->set(QStringLiteral("source"), Value(str(Value(*mm), u"source")));
    } else {
        static const QRegularExpression blank = py_regex(QStringLiteral("\\A\\s*\\z"));
        const QStringList calls = merged_calls(B, T, M, still_there);
        QString rest = project_source;
        const std::vector<CallLine> lines = call_lines(project_source);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            rest.remove(line->from, line->to - line->from);
        QStringList head;
        for (const QString& line : py_splitlines(rest)) {
            if (!blank.match(line).hasMatch())
                head.append(line);
        }
        QString source = head.join(u'\n');
        if (!source.isEmpty())
            source += u'\n';
        for (const QString& c : calls) {
            // A call the project's other lines hold (inside an IF, say)
            // runs already: a call line of the brief's would run it twice.
            if (!T.contains(c) && source_calls(rest, c))
                continue;
            source += QStringLiteral("CALL ") + c + QStringLiteral(";\n");
        }
        gm->set(QStringLiteral("source"), Value(source));
    }
    conflicts.removeAll(routine_prefix(gm->get(u"routine_id")) + QStringLiteral(".source"));
}

QStringList main_call_changes(const Dict& theirs, const Dict& merged)
{
    const std::optional<Dict> tm = main_routine(theirs);
    const std::optional<Dict> gm = main_routine(merged);
    if (!tm || !gm)
        return {};
    const QStringList T = call_list(str(Value(*tm), u"source"));
    const QStringList R = call_list(str(Value(*gm), u"source"));
    QStringList out;
    for (const QString& c : R) {
        if (!T.contains(c))
            out.append(QStringLiteral("Main: CALL ") + c + QStringLiteral(" added"));
    }
    for (const QString& c : T) {
        if (!R.contains(c))
            out.append(QStringLiteral("Main: CALL ") + c + QStringLiteral(" removed"));
    }
    return out;
}

void routines_whole(const Dict& merged, const Dict& theirs, QStringList& conflicts)
{
    static const QRegularExpression named = py_regex(QStringLiteral("\\A\\.logic_routines\\[\\((\\d+),\\)\\]"));
    QSet<std::int64_t> ids;
    for (const QString& c : std::as_const(conflicts)) {
        const QRegularExpressionMatch m = named.match(c);
        if (m.hasMatch()) {
            if (const std::optional<std::int64_t> id = parse_py_int(m.capturedView(1)))
                ids.insert(*id);
        }
    }
    if (ids.isEmpty())
        return;

    QHash<std::int64_t, Dict> project;
    for (const Value& r : list_of(Value(theirs), u"logic_routines")) {
        if (r.is_dict() && r.as_dict().get(u"routine_id").is_int())
            project.insert(r.as_dict().get(u"routine_id").as_int(), r.as_dict());
    }
    if (merged.contains(u"logic_routines")) {
        List out;
        for (const Value& r : list_of(Value(merged), u"logic_routines")) {
            const Value id = r.is_dict() ? r.as_dict().get(u"routine_id") : Value();
            if (id.is_int() && ids.contains(id.as_int()) && project.contains(id.as_int()))
                out.append(Value(project.value(id.as_int()).deep_copy()));
            else
                out.append(r);
        }
        Dict(merged).set(QStringLiteral("logic_routines"), Value(out));
    }

    QStringList rewritten;
    QSet<QString> seen;
    for (const QString& c : std::as_const(conflicts)) {
        const QRegularExpressionMatch m = named.match(c);
        if (!m.hasMatch()) {
            rewritten.append(c);
            continue;
        }
        const QString digits = m.captured(1);
        if (seen.contains(digits))
            continue;
        seen.insert(digits);
        rewritten.append(QStringLiteral(".logic_routines[(") + digits + QStringLiteral(",)].source"));
    }
    conflicts = rewritten;
}

namespace {

bool has_alarm_config(const Value& r)
{
    return r.is_dict() && r.as_dict().get(u"auto_alarm_source").truthy();
}

// The ALARMS.* tag records of `p`, in tag-list order.
List alarm_tags(const Dict& p)
{
    List out;
    for (const Value& t : list_of(Value(p), u"tags")) {
        if (str(t, u"name").startsWith(ALARMS_DOT))
            out.append(t);
    }
    return out;
}

// A conflict on the alarm rows of a banner that the rebuild rewrites: one
// on a screen's or a master's canvas, not a popup dialog's, and on the
// banner's `alarms`, not its geometry or colours.
bool rewritten_banner_rows(const QString& conflict)
{
    if (!conflict.startsWith(QStringLiteral(".screens[")) && !conflict.startsWith(QStringLiteral(".masters[")))
        return false;
    const qsizetype mark = conflict.indexOf(BANNER_MARK);
    if (mark < 0)
        return false;
    // The widget's key is a tuple of quoted texts (label, tags) and values:
    // it ends at the first ")]" outside quotes and brackets, whatever a
    // label holds.
    int depth = 1;
    qsizetype end = -1;
    for (qsizetype i = mark + BANNER_MARK.size(); i < conflict.size() && end < 0; ++i) {
        const QChar c = conflict[i];
        if (c == u'\'' || c == u'"') {
            for (++i; i < conflict.size() && conflict[i] != c; ++i) {
                if (conflict[i] == u'\\')
                    ++i;
            }
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (--depth == 0 && c == u')' && i + 1 < conflict.size() && conflict[i + 1] == u']')
                end = i;
            else if (depth == 0)
                return false;
        }
    }
    if (end < 0)
        return false;
    const QStringView rest = QStringView(conflict).mid(end + 2);
    return rest == u".alarms" || rest.startsWith(u".alarms.") || rest.startsWith(u".alarms[");
}

List config_alarms(const std::optional<Dict>& routine)
{
    return routine ? list_of(Value(dict_of(Value(*routine), u"auto_alarm_source")), u"alarms") : List();
}

}  // namespace

std::optional<Dict> alarm_routine(const Dict& p)
{
    const List routines = list_of(Value(p), u"logic_routines");
    for (const Value& r : routines) {
        if (has_alarm_config(r) && str(r, u"name") == AUTO_ALARMS)
            return r.as_dict();
    }
    for (const Value& r : routines) {
        if (has_alarm_config(r))
            return r.as_dict();
    }
    return std::nullopt;
}

void regenerate_alarm_lists(Dict& merged, const Dict& theirs, QStringList& conflicts, UpdatePlan& plan)
{
    const std::optional<Dict> routine = alarm_routine(merged);
    if (!routine || alarm_tags(merged).empty())
        return;
    // Run on every update, the rebuild would take back the brief's new alarm
    // texts nobody touched and drop the user's alarms on other tags: it runs
    // only where it settles something.
    const QString prefix = routine_prefix(routine->get(u"routine_id"));
    bool settles = !norm_equal(Value(alarm_tags(merged)), Value(alarm_tags(theirs)));
    bool routine_conflict = false;
    for (const QString& c : std::as_const(conflicts)) {
        routine_conflict = routine_conflict || c.startsWith(prefix);
        settles = settles || rewritten_banner_rows(c);
    }
    if (!settles && !routine_conflict)
        return;
    // The rebuild only knows the routine named Auto_Alarms: run over another
    // alarm routine it would add a second one and settle nothing.
    if (str(Value(*routine), u"name") != AUTO_ALARMS) {
        plan.warnings.append(QStringLiteral("Alarm list not regenerated: the alarm routine ") +
                             str(Value(*routine), u"name") + QStringLiteral(" is not named Auto_Alarms."));
        return;
    }

    ai_workspace::Workspace ws(merged);
    const std::optional<Dict> target = alarm_routine(ws.p);
    // Where both sides changed the routine the project's alarm numbers and
    // texts are the ones that survive. Otherwise the merged routine already
    // holds every change, the brief's new texts among them, and the
    // project's copy would take those back.
    if (routine_conflict) {
        if (const std::optional<Dict> seed = alarm_routine(theirs)) {
            for (QStringView key : {u"source", u"var_bindings", u"auto_alarm_source"}) {
                if (seed->contains(key))
                    Dict(*target).set(key.toString(), seed->get(key).deep_copy());
            }
        }
    }
    const List before = config_alarms(target).deep_copy();
    try {
        ws.regenerate_alarms();
    } catch (const ai_workspace::ToolError& e) {
        plan.warnings.append(QStringLiteral("Alarm list not regenerated: ") + e.message());
        return;
    }

    // An alarm is kept when the rebuilt list files one of its tags under
    // its number.
    const auto filed = [](const Value& alarm) {
        QStringList out;
        const QString id = name_key(alarm.is_dict() ? alarm.as_dict().get(u"id") : Value());
        for (const Value& row : list_of(alarm, u"conditions"))
            out.append(id + u' ' + name_key(row.is_dict() ? row.as_dict().get(u"value") : Value()));
        return out;
    };
    QSet<QString> kept;
    for (const Value& a : config_alarms(alarm_routine(ws.p))) {
        for (const QString& f : filed(a))
            kept.insert(f);
    }
    QStringList dropped;
    for (const Value& a : before) {
        const QStringList pairs = filed(a);
        if (std::none_of(pairs.begin(), pairs.end(), [&](const QString& f) { return kept.contains(f); }))
            dropped.append(py_str(a.is_dict() ? a.as_dict().get(u"id") : Value()) + QStringLiteral(" \"") +
                           str(a, u"message") + u'"');
    }
    if (!dropped.isEmpty())
        plan.warnings.append(QStringLiteral("Alarm list regenerated without the alarms whose tags are gone: ")
                             + dropped.join(QStringLiteral(", ")) + u'.');

    merged.clear();
    for (const auto& [key, value] : ws.p)
        merged.set(key, value);

    QStringList left;
    for (const QString& c : std::as_const(conflicts)) {
        const bool routine_settled = !target->get(u"routine_id").is_null() && c.startsWith(prefix);
        if (!routine_settled && !rewritten_banner_rows(c))
            left.append(c);
    }
    conflicts = left;
}

}  // namespace hmi::brief
