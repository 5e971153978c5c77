/*
 * Plans a project update by building the old and new brief revisions, merging them with the
 * project file and wording the outcome. Control runs through plan_update, which resolves the
 * folder and revisions, prepares base, theirs and mine, merges, repairs the result and then fills
 * the plan from it. Dict values act as shared handles here: align_ids and the repair steps edit
 * the documents behind them in place, so the order of the steps decides what each later one sees.
 * The file-local helpers word duplicates, compile results, to-do items and revision notes from the
 * finished merge.
 */
#include "features/brief/core/brief_update_plan.h"

#include "brief_import/applied_brief.h"
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "brief_import/brief_values.h"
#include "brief_import/merge.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "features/brief/core/brief_files.h"
#include "features/brief/core/brief_update_merge.h"
#include "features/brief/core/brief_update_summary.h"
#include "features/brief/core/brief_writer.h"
#include "logic/engine/engine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>
#include <map>

namespace hmi::brief {

namespace {

// Repeated values of one ID key, ordered: none first, then numbers, then
// texts, then anything else by its JSON text.
int rank(const Value& v)
{
    if (v.is_null())
        return 0;
    if (v.is_bool())
        return 1;
    if (v.is_number())
        return 2;
    if (v.is_string())
        return 3;
    return 4;
}

// Strict ordering for std::sort. The ranks are compared first, so the lines below only ever see
// two values of the same kind and can use that kind's accessor. Texts compare by code point, which
// does not depend on the locale.
bool value_less(const Value& a, const Value& b)
{
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    if (a.is_number())
        return a.to_double().value_or(0) < b.to_double().value_or(0);
    if (a.is_string())
        return compare_code_points(a.as_string(), b.as_string()) < 0;
    return json_dump_compact(a) < json_dump_compact(b);
}

void warn_duplicate_ids(const Dict& merged, UpdatePlan& plan)
{
    for (const IdCollection& c : ID_COLLECTIONS) {
        // IDs are counted by their compact JSON text, so the number 1 and the text "1" are
        // different IDs and do not count as a repeat.
        QHash<QByteArray, int> seen;
        std::vector<Value> repeated;
        for (const Value& e : list_of(Value(merged), c.list)) {
            if (!e.is_dict())
                continue;
            const Value id = e.as_dict().get(c.id);
            // Testing for exactly 2 reports an ID once however often it occurs: with IDs 7, 7, 7
            // the counter reaches 2 at the second entry, and the third adds nothing.
            if (++seen[json_dump_compact(id)] == 2)
                repeated.push_back(id);
        }
        if (repeated.empty())
            continue;
        std::sort(repeated.begin(), repeated.end(), value_less);
        QStringList shown;
        for (const Value& id : repeated)
            shown.append(py_repr(id));
        plan.warnings.append(c.list.toString() + QStringLiteral(": duplicate ") + c.id.toString() + QStringLiteral(" [")
                             + shown.join(QStringLiteral(", ")) + QStringLiteral("] after the merge -- check them in the Dev Tool."));
    }
}

// The engine is a local used just for its load messages. An exception becomes a single message in
// the same list, so a merged project whose logic cannot be loaded still yields a complete plan.
QStringList compile_check(const Dict& merged)
{
    try {
        logic::LogicEngine engine;
        return engine.load(list_of(Value(merged), u"logic_routines"), list_of(Value(merged), u"logic_udt_defs"),
                           list_of(Value(merged), u"logic_function_blocks"));
    } catch (const std::exception& e) {
        return {QStringLiteral("logic check failed: ") + QString::fromUtf8(e.what())};
    }
}

// Needs plan.conflicts already worded by readable_conflict, since the routine name is read back
// out of that text. Build items come first, without those the old build already had; when the base
// came from the stored build, old_todo is empty and every item of the new build counts as new.
QStringList new_todo(const UpdatePlan& plan, const QStringList& old_todo, const QStringList& build_todo,
                     const Dict& base, const Dict& mine)
{
    static const QRegularExpression routine = py_regex(QStringLiteral("^routine (\\w+)"));
    const QSet<QString> old(old_todo.begin(), old_todo.end());
    QStringList out;
    for (const QString& text : build_todo) {
        if (!old.contains(text))
            out.append(text);
    }
    for (const QString& conflict : plan.conflicts) {
        QString delta;
        const QRegularExpressionMatch m = routine.match(conflict);
        // Just conflicts worded as a routine get a delta. An empty delta, from a routine missing
        // in either build or from no differing lines, ends the sentence with a plain full stop.
        if (m.hasMatch())
            delta = routine_delta(base, mine, m.captured(1));
        out.append(QStringLiteral("Brief revision %1: ").arg(plan.new_revision) + conflict
                   + QStringLiteral(" was changed in the brief AND in the project -- the project's version was kept; "
                                    "apply the brief's change by hand (or with the AI Project Builder)")
                   + (delta.isEmpty() ? QStringLiteral(".") : QStringLiteral(". The brief's version ") + delta));
    }
    return out;
}

BriefRevisionChange revision_change(std::int64_t revision, const Value& brief)
{
    BriefRevisionChange change;
    change.revision = revision;
    const Value note = brief.as_dict().get(u"revision_note");
    change.note = note.truthy() ? py_str(note) : QString();
    const Value texts = brief.as_dict().get(u"changes_text");
    if (texts.is_list()) {
        for (const Value& t : texts.as_list())
            change.changes.append(py_str(t));
    }
    return change;
}

// One entry per revision after `plan.old_revision` up to the current one
// whose brief is there. Only the history files that exist are read, so a
// far-off revision number costs no more than a near one.
std::vector<BriefRevisionChange> brief_changes(const UpdatePlan& plan, const Value& brief)
{
    static const QRegularExpression file = py_regex(QStringLiteral("\\Abrief_rev_(-?[0-9]+)\\.json\\z"));
    // The map orders the revisions by number, because the directory listing sorts names as text
    // and would put 10 before 9.
    std::map<std::int64_t, BriefRevisionChange> found;
    const QDir history(QDir(plan.brief_dir).filePath(QStringLiteral("history")));
    for (const QString& name : history.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = file.match(name);
        if (!m.hasMatch())
            continue;
        const std::optional<std::int64_t> r = parse_plain_int(m.capturedView(1));
        // The bounds are exclusive at both ends: going from 3 to 6 reads the history of 4 and 5,
        // while 6 comes from the brief in memory below. Comparing the digits with revision_digits
        // accepts just the spelling history_path would produce, so a differently padded name
        // cannot stand for the same revision.
        if (!r || *r <= plan.old_revision || *r >= plan.new_revision || revision_digits(*r) != m.captured(1))
            continue;
        // A history file that cannot be read or parsed is passed over, since these notes are
        // informative and must not stop the plan.
        const std::optional<Value> old = load_or_none(history.filePath(name));
        if (old && old->is_dict() && !old->as_dict().empty())
            found.emplace(*r, revision_change(*r, *old));
    }
    std::vector<BriefRevisionChange> out;
    for (auto& [r, change] : found)
        out.push_back(std::move(change));
    if (brief.is_dict() && !brief.as_dict().empty())
        out.push_back(revision_change(plan.new_revision, brief));
    return out;
}

}  // namespace

Dict applied_info(const QString& project_path)
{
    return applied_brief_record(project_path);
}

Value load(const QString& path)
{
    const std::optional<QByteArray> bytes = read_if_exists(path);
    if (!bytes)
        throw BriefFileError(QStringLiteral("No such file: %1").arg(path));
    return json_parse(*bytes);
}

std::optional<Value> load_or_none(const QString& path)
{
    try {
        return load(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A text that is no whole number falls out of the first branch to the throw at the end, just like
// a number with a fraction. So "7" gives 7, a record that is not an object gives 0, and "7a"
// throws.
std::int64_t revision_of(const Value& record)
{
    const Value v = record.is_dict() ? record.as_dict().get(u"revision") : Value();
    if (!v.truthy())
        return 0;
    if (v.is_string()) {
        if (const std::optional<std::int64_t> n = parse_plain_int(v.as_string()))
            return *n;
    } else if (const std::optional<std::int64_t> n = v.to_int_exact()) {
        return *n;
    }
    throw BriefValueError(QStringLiteral("revision: not a whole number: ") + py_repr(v));
}

// Shares revision_digits with brief_changes, which recognises history files by the same spelling;
// the two must stay in step.
QString history_path(const QString& brief_dir, std::int64_t revision)
{
    return QDir(brief_dir).filePath(QStringLiteral("history/brief_rev_") + revision_digits(revision)
                                    + QStringLiteral(".json"));
}

UpdatePlan plan_update(const QString& project_path, const QString& brief_dir)
{
    const Dict applied = applied_info(project_path);
    QString folder = brief_dir;
    // A folder passed by the caller wins; the applied record is consulted only when none was
    // given.
    if (folder.isEmpty())
        folder = str(Value(applied), u"brief_folder");
    if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QString::fromUtf16(BRIEF_FILE))))
        throw UpdateError::no_brief_folder();
    const Value brief = load_brief(folder);
    UpdatePlan plan(project_path, folder, revision_of(Value(applied)), revision_of(brief));
    if (plan.up_to_date())
        return plan;

    const Value theirs_value = load(project_path);
    if (!theirs_value.is_dict())
        throw BriefValueError(project_path + QStringLiteral(": not a project file"));
    const Dict theirs = theirs_value.as_dict();

    Dict base;
    QStringList old_todo;
    const QString history = history_path(folder, plan.old_revision);
    // Revision 0 means the applied record names no revision, so no history copy is looked for and
    // the stored build serves as the base.
    if (plan.old_revision != 0 && QFileInfo::exists(history)) {
        BuildResult old = build_project(load(history), folder);
        base = old.project;
        old_todo = old.report.todo;
    } else {
        const QString stored = build_base_path(project_path);
        if (!QFileInfo::exists(stored))
            throw UpdateError::nothing_to_compare(plan.old_revision);
        const Value stored_base = load(stored);
        if (!stored_base.is_dict())
            throw BriefValueError(stored + QStringLiteral(": not a project file"));
        base = stored_base.as_dict();
        plan.warnings.append(QStringLiteral("history/brief_rev_") + revision_digits(plan.old_revision)
                             + QStringLiteral(".json is missing: compared against the stored build_base.json, so "
                                              "changes in the importer itself may show up as brief changes."));
    }

    BuildResult fresh = build_project(brief, folder);
    const Dict mine = fresh.project;
    // Copied before align_ids renumbers mine in place, so new_build keeps the IDs the importer
    // itself gave.
    plan.new_build = mine.deep_copy();
    // Must come before the merge, which identifies list entries by their IDs. If a new routine
    // pushed "Pump" from ID 4 to 5 in mine, the merge would otherwise set it against whatever the
    // project holds under 5.
    align_ids(theirs, {base, mine});

    QStringList raw;
    // The merge shares unchanged parts with its inputs; the repairs below
    // edit the merged records in place, so the plan gets its own copy.
    const Value merged_value = three_way_merge(Value(base), Value(theirs), Value(mine), QString(), &raw).deep_copy();
    Dict merged = merged_value.as_dict();

    // Compares the two builds, not the project, so it lists what the brief changed even where a
    // conflict keeps the project's version. Both builds are aligned by now, so a name carries the
    // same ID in each.
    plan.project_changes = summary(base, mine);
    // Runs before routines_whole because it drops Main's code conflict once the calls are merged.
    // With that conflict still in raw, the next step would replace Main with the project's copy
    // and lose the brief's new calls.
    merge_main_calls(base, theirs, mine, merged, raw);
    routines_whole(merged, theirs, raw);
    // Made after the keep-whole step: a Main put back whole from the
    // project has none of the merged calls.
    plan.project_changes += main_call_changes(theirs, merged);
    regenerate_alarm_lists(merged, theirs, raw, plan);

    // Worded only now, as each repair above may remove entries from raw. Different paths can read
    // the same once worded, for instance two fields of one routine, so repeats are skipped.
    for (const QString& c : std::as_const(raw)) {
        const QString text = readable_conflict(c, merged);
        if (!plan.conflicts.contains(text))
            plan.conflicts.append(text);
    }
    // From here on merged is final: the duplicate check and the compile check have to see the
    // repaired lists and sources, not the raw merge result.
    warn_duplicate_ids(merged, plan);
    plan.compile_errors = compile_check(merged);
    // Reads plan.conflicts, so it has to follow the loop that fills them.
    plan.new_todo = new_todo(plan, old_todo, fresh.report.todo, base, mine);
    plan.brief_changes = brief_changes(plan, brief);
    plan.merged = merged;
    plan.applied = fresh.applied;
    return plan;
}

}  // namespace hmi::brief
