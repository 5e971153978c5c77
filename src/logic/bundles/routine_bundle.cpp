/*
 * Exports one routine with the tags, blocks and types it depends on, and brings such a file into
 * another project. On the way out, resolve_routine_tags and resolve_dependencies collect the
 * parts, build_bundle joins them and export_routine writes the file. On the way in, load_bundle
 * checks the file, plan_import compares it with the target project without changing either,
 * import_plan_text words the plan and apply_import extends the target's lists. The plan has to be
 * made from the lists that apply_import then gets, because nothing is compared again there.
 */
#include "logic/bundles/routine_bundle.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "core/routine_call_form.h"
#include "logic/bundles/bundle_envelope.h"
#include "logic/bundles/bundle_names.h"
#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"
#include "project/list_ids.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <vector>

namespace hmi::bundles::routine_bundle {

// The keys plan_import compares, in the order in which differences are listed. A key added here
// must also be set by tag_identity; otherwise it is absent on both sides and a difference never
// shows.
const std::vector<QString> TAG_IDENTITY_KEYS{
    QStringLiteral("data_type"), QStringLiteral("plc_address"), QStringLiteral("device_id"),
    QStringLiteral("array_dim"), QStringLiteral("internal"),    QStringLiteral("udt_type"),
    QStringLiteral("bit_of_tag"), QStringLiteral("bit_index")};

// Dropped on export and once more in make_routine, so a file that carries one of these keys cannot
// bring it into the target project.
const std::vector<QString> PROJECT_LOCAL_ROUTINE_KEYS{
    QStringLiteral("routine_id"),          QStringLiteral("system_role"),
    QStringLiteral("auto_alarm_source"),   QStringLiteral("auto_analog_scale_source"),
    QStringLiteral("auto_output_source"),  QStringLiteral("auto_recipe_source"),
    QStringLiteral("auto_settings_screen_source"), QStringLiteral("io_mapping_source")};

namespace {

using namespace hmi::logic;

const BundleKind& routine_kind()
{
    // The values follow the field order of BundleKind. The two empty texts switch off its tag list
    // and grid checks, for which load_bundle tests the lists itself, and the final true puts the
    // read-failure text before decoding errors as well.
    static const BundleKind kind{
        BUNDLE_FORMAT.toString(),
        BUNDLE_VERSION,
        QStringLiteral("routine"),
        QStringLiteral("Could not read routine export file: "),
        QStringLiteral(" is not a Logic Editor routine export file."),
        QStringLiteral("This routine export was created by a newer version of this app (file version "),
        QStringLiteral("Routine export file is missing its routine data."),
        QString(),
        QString(),
        true,
    };
    return kind;
}

bool is_project_local(const QString& key)
{
    for (const QString& k : PROJECT_LOCAL_ROUTINE_KEYS)
        if (k == key)
            return true;
    return false;
}

// Builds a new record, but the values in it are shared with `routine`; make_routine therefore
// copies the bindings separately.
Dict without_local_keys(const Dict& routine)
{
    Dict copy;
    for (const auto& [key, value] : routine)
        if (!is_project_local(key))
            copy.set(key, value);
    return copy;
}

// A text made of the value: empty-like values as the empty text.
QString filled_text(const Value& v)
{
    return v.truthy() ? v.to_text() : QString();
}

// The records of `list` by their non-empty `key`; the later of two wins.
QHash<QString, Dict> index_by(const List& list, QStringView key = u"name")
{
    QHash<QString, Dict> index;
    for (const Value& r : list) {
        const Dict d = record_of(r);
        const Value value = d.get(key);
        // The index is keyed by text, so a device id 3 is found under "3". Entries that are no
        // records drop out here, as record_of makes them empty, and so does a key value of 0.
        if (value.truthy())
            index.insert(value.to_text(), d);
    }
    return index;
}

// Array types are peeled off one level at a time, so an array of arrays of Motor yields Motor.
// Declarations that do not end in a named type add nothing. Repeats are left in, since
// resolve_dependencies skips names it has seen.
void append_named_types(const std::vector<VarDecl>& decls, std::deque<QString>& out)
{
    for (const VarDecl& decl : decls) {
        const TypeSpec* spec = decl.type_spec.get();
        while (const ArrayType* array = node_cast<ArrayType>(spec))
            spec = array->element_type.get();
        if (const NamedType* named = node_cast<NamedType>(spec))
            out.push_back(named->name);
    }
}

// Goes through the statements in source order and into each nested body, so a call in an ELSE part
// counts too. The recursion shares `out`, which makes the test for repeats cover the whole routine
// and keeps the order of first calls.
void walk_calls(const StmtList& body, QStringList& out)
{
    for (const StmtPtr& stmt : body) {
        if (const auto* call = node_cast<CallStmt>(stmt)) {
            if (!out.contains(call->routine_name))
                out.append(call->routine_name);
        } else if (const auto* s = node_cast<IfStmt>(stmt)) {
            for (const ConditionBlock& b : s->branches)
                walk_calls(b.body, out);
            walk_calls(s->else_body, out);
        } else if (const auto* c = node_cast<CaseStmt>(stmt)) {
            for (const CaseBranch& b : c->branches)
                walk_calls(b.body, out);
            walk_calls(c->else_body, out);
        } else if (const auto* f = node_cast<ForStmt>(stmt)) {
            walk_calls(f->body, out);
        } else if (const auto* w = node_cast<WhileStmt>(stmt)) {
            walk_calls(w->body, out);
        } else if (const auto* r = node_cast<RepeatStmt>(stmt)) {
            walk_calls(r->body, out);
        }
    }
}

}  // namespace

// Only the values of var_bindings count, not the variable names. Two variables bound to the same
// tag give one entry, and values that are no text or only blanks give none.
QStringList referenced_tag_names(const Dict& routine)
{
    QStringList names;
    for (const auto& [key, value] : dict_of(routine, u"var_bindings")) {
        const QString name = value.is_string() ? py_strip(value.as_string()) : QString();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

bool is_synthetic(const Dict& tag)
{
    // find tells an absent address from an empty one. A tag with plc_address "" is synthetic
    // unless it is internal, while a tag without that key is an ordinary one.
    const Value* address = tag.find(u"plc_address");
    return address && !address->truthy() && !tag.get(u"internal").truthy();
}

RoutineTags resolve_routine_tags(const Dict& routine, const List& project_tags)
{
    QHash<QString, Dict> index;
    for (const Value& r : project_tags) {
        const Dict tag = record_of(r);
        const Value name = tag.get(u"name");
        // The first of two records with one name wins here, whereas index_by lets the later one
        // win; that is why the index is filled by hand.
        if (name.truthy() && !index.contains(name.to_text()))
            index.insert(name.to_text(), tag);
    }
    RoutineTags out;
    QSet<QString> visited;
    // A parent of a parent is followed in turn; the visited set ends a cycle.
    std::function<void(const QString&)> include = [&](const QString& name) {
        if (visited.contains(name))
            return;
        // Marked before the lookup, so a name is sorted into included, builtin or missing once,
        // however many bindings or bits lead to it.
        visited.insert(name);
        auto it = index.constFind(name);
        if (it == index.constEnd()) {
            out.missing.append(name);
            return;
        }
        if (is_synthetic(*it)) {
            out.builtin.append(name);
            return;
        }
        out.included.append(shallow_copy(*it));
        // A bit tag brings the tag it is taken from. If Run has bit_of_tag Status, binding Run
        // alone gives Run and then Status, and Status goes through the same sorting: it is
        // reported as missing when the project lacks it.
        const Value parent = it->get(u"bit_of_tag");
        if (parent.truthy()) {
            const QString trimmed = py_strip(parent.to_text());
            if (!trimmed.isEmpty())
                include(trimmed);
        }
    };
    for (const QString& name : referenced_tag_names(routine))
        include(name);
    return out;
}

RoutineDependencies resolve_dependencies(const Dict& routine, const List& udt_defs, const List& function_blocks)
{
    // An exception from parsing the routine's own source is not caught here or in build_bundle, so
    // export_routine ends before it writes a file. Only the blocks and types found below may fail
    // to parse.
    const RoutineAst ast = parse_routine(str(Value(routine), u"source"));
    const QHash<QString, Dict> udts = index_by(udt_defs);
    const QHash<QString, Dict> blocks = index_by(function_blocks);

    std::deque<QString> pending;
    append_named_types(ast.var_input, pending);
    append_named_types(ast.var_output, pending);
    append_named_types(ast.var_inout, pending);
    append_named_types(ast.var_local, pending);

    RoutineDependencies out;
    QSet<QString> seen;
    // The queue grows while it is worked off. A routine that declares a Motor block starts with
    // Motor; if that block declares a Speed type, Speed is queued and found in a later round.
    // `seen` ends definitions that refer to each other.
    while (!pending.empty()) {
        const QString name = pending.front();
        pending.pop_front();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        // Blocks are looked up before data types, so a name in both lists is taken as a block. A
        // name in neither list is passed over without a report.
        if (auto fb = blocks.constFind(name); fb != blocks.constEnd()) {
            out.function_blocks.append(*fb);
            try {
                const FunctionBlockAst parsed = parse_function_block(str(Value(*fb), u"source"));
                append_named_types(parsed.var_input, pending);
                append_named_types(parsed.var_output, pending);
                append_named_types(parsed.var_local, pending);
            } catch (const ParseError&) {
                // Kept in the bundle; what it uses cannot be known.
            }
        } else if (auto udt = udts.constFind(name); udt != udts.constEnd()) {
            // Added before its source is parsed, so a type that does not parse still travels,
            // without the types it uses.
            out.udt_defs.append(*udt);
            try {
                append_named_types(parse_udt(str(Value(*udt), u"source")).members, pending);
            } catch (const ParseError&) {
            }
        }
    }
    // Only the routine's own body is searched, not the bodies of the collected blocks. The called
    // routines are recorded by name and their code stays out of the bundle.
    walk_calls(ast.body, out.called_routines);
    return out;
}

// The result is a complete envelope, built here and not by write_tagged_envelope because it has
// more lists than payload and tags. The project's own lists are only read.
Dict build_bundle(const Dict& routine, const List& project_tags, const List& udt_defs, const List& function_blocks,
                  const List& devices, const QString& devtool_version)
{
    const RoutineTags tags = resolve_routine_tags(routine, project_tags);
    const RoutineDependencies deps = resolve_dependencies(routine, udt_defs, function_blocks);

    const QHash<QString, Dict> device_index = index_by(devices, u"device_id");
    List references;
    QSet<QString> seen;
    for (const Value& t : tags.included) {
        const Value id = t.as_dict().get(u"device_id");
        // One reference per device, however many tags use it. Tags without a device id need none.
        if (!id.truthy() || seen.contains(id.to_text()))
            continue;
        seen.insert(id.to_text());
        // For an id no device has, value() returns an empty record. The reference is still
        // written, with empty name and protocol, and keeps the id in its original type because
        // plan_import compares ids as values.
        const Dict device = device_index.value(id.to_text());
        references.append(Dict{{QStringLiteral("device_id"), id},
                               {QStringLiteral("name"), device.get(u"name", Value(QString()))},
                               {QStringLiteral("protocol"), device.get(u"protocol", Value(QString()))}});
    }

    List blocks;
    for (const Value& fb : deps.function_blocks)
        blocks.append(shallow_copy(fb.as_dict()));
    List types;
    for (const Value& udt : deps.udt_defs)
        types.append(shallow_copy(udt.as_dict()));

    Dict bundle;
    bundle.set(QStringLiteral("format"), BUNDLE_FORMAT.toString());
    bundle.set(QStringLiteral("version"), BUNDLE_VERSION);
    bundle.set(QStringLiteral("exported_by_devtool_version"), devtool_version);
    bundle.set(QStringLiteral("routine"), without_local_keys(routine));
    bundle.set(QStringLiteral("tags"), tags.included);
    bundle.set(QStringLiteral("function_blocks"), blocks);
    bundle.set(QStringLiteral("udt_defs"), types);
    bundle.set(QStringLiteral("devices"), references);
    bundle.set(QStringLiteral("called_routines"), List(std::vector<Value>(deps.called_routines.begin(),
                                                                         deps.called_routines.end())));
    bundle.set(QStringLiteral("missing_tags"),
               List(std::vector<Value>(tags.missing.begin(), tags.missing.end())));
    return bundle;
}

// The file is written before the return, so a returned bundle is one that reached the disk and can
// go to export_summary. A failed write leaves as a BundleWriteError.
Dict export_routine(const Dict& routine, const List& project_tags, const QString& path, const List& udt_defs,
                    const List& function_blocks, const List& devices, const QString& devtool_version)
{
    const Dict bundle = build_bundle(routine, project_tags, udt_defs, function_blocks, devices, devtool_version);
    write_envelope(path, bundle);
    return bundle;
}

Dict load_bundle(const QString& path)
{
    const Dict bundle = load_envelope(path, routine_kind());
    // as_dict can be used directly, since load_envelope has refused a payload that is no record.
    const Dict routine = bundle.get(u"routine").as_dict();
    if (const Value* source = routine.find(u"source"); source && !source->is_string())
        throw BundleError(QStringLiteral("Routine export file has an invalid routine source."));
    for (QStringView key : {u"tags", u"function_blocks", u"udt_defs", u"devices", u"called_routines",
                            u"missing_tags"}) {
        // A list that is absent passes. A key that is present with another type, null included, is
        // refused here, before plan_import walks through the lists.
        if (const Value* list = bundle.find(key); list && !list->is_list())
            throw BundleError(QStringLiteral("Routine export file has an invalid ") + quoted(key.toString()) +
                              QStringLiteral(" list."));
    }
    return bundle;
}

// Brings a tag into one form so that two spellings of the same definition compare equal. Absent,
// null and empty values become null, a tag without array_dim counts as 1, and `internal` becomes a
// plain true or false. A tag without an address takes its name in that place.
Dict tag_identity(const Dict& tag)
{
    auto or_null = [&](QStringView key) {
        const Value v = tag.get(key);
        return v.truthy() ? v : Value();
    };
    const Value address = tag.get(u"plc_address");
    const Value array_dim = tag.get(u"array_dim");
    return Dict{{QStringLiteral("data_type"), or_null(u"data_type")},
                {QStringLiteral("plc_address"),
                 address.truthy() ? address : tag.get(u"name", Value(QString()))},
                {QStringLiteral("device_id"), or_null(u"device_id")},
                {QStringLiteral("array_dim"), array_dim.truthy() ? array_dim : Value(1)},
                {QStringLiteral("internal"), Value(tag.get(u"internal").truthy())},
                {QStringLiteral("udt_type"), or_null(u"udt_type")},
                {QStringLiteral("bit_of_tag"), or_null(u"bit_of_tag")},
                {QStringLiteral("bit_index"), or_null(u"bit_index")}};
}

namespace {

// New definitions (copies) and the names whose source differs from the
// target's; a definition with the same trimmed source serves as it is.
std::pair<List, QStringList> split_defs(const List& incoming, const List& current)
{
    const QHash<QString, Dict> index = index_by(current);
    std::pair<List, QStringList> out;
    for (const Value& v : incoming) {
        const Dict def = record_of(v);
        const Value name = def.get(u"name");
        if (!name.truthy())
            continue;
        auto it = index.constFind(name.to_text());
        // Three outcomes: an unknown name is copied to the new ones, a known name with other
        // source goes to the conflicts, and a known name with equal source appears in neither.
        // Outer blanks are trimmed, so a final line break makes no conflict.
        if (it == index.constEnd())
            out.first.append(shallow_copy(def));
        else if (py_strip(filled_text(it->get(u"source"))) != py_strip(filled_text(def.get(u"source"))))
            out.second.append(name.to_text());
    }
    return out;
}

}  // namespace

// Devices are settled first, because the tags need their ids translated before they are compared.
// Blocks, types and called routines do not depend on that step. All findings go into the plan, and
// the arguments stay unchanged.
RoutineImportPlan plan_import(const Dict& bundle, const List& project_tags, const List& udt_defs,
                              const List& function_blocks, const List& devices, const List& routines)
{
    RoutineImportPlan plan;
    // Device ids are compared as values: 1 and "1" are two devices, and a
    // record without an id (or with a null one) is no device of that id.
    std::vector<Value> device_ids;
    QHash<QString, Value> device_by_name;
    for (const Value& d : devices) {
        const Dict device = record_of(d);
        const Value id = device.get(u"device_id");
        if (!id.is_null())
            device_ids.push_back(id);
        const Value name = device.get(u"name");
        // Names are matched trimmed and in lower case, so " Mixer" in the file finds "mixer" here.
        // The later of two devices with one name wins.
        if (name.truthy())
            device_by_name.insert(py_strip(name.to_text()).toLower(), id);
    }
    // Kept beside plan.device_remap, whose keys are text and would merge 1 with "1". The tag loop
    // below looks up ids in this list by value.
    std::vector<std::pair<Value, Value>> remap;  // incoming id -> target id
    for (const Value& r : list_of(bundle, u"devices")) {
        const Dict ref = record_of(r);
        const Value id = ref.get(u"device_id");
        // An id the project also has stays as it is, without a look at the name.
        if (!id.is_null() && std::find(device_ids.begin(), device_ids.end(), id) != device_ids.end())
            continue;
        const Value target = device_by_name.value(py_strip(filled_text(ref.get(u"name"))).toLower());
        // An unknown name gives an empty value, and the reference then counts as a missing device.
        // The same happens when the device found has no id of its own.
        if (target.truthy()) {
            plan.device_remap.set(id.to_text(), target);
            remap.emplace_back(id, target);
        } else {
            plan.missing_devices.append(r);
        }
    }

    const QHash<QString, Dict> tag_index = index_by(project_tags);
    for (const Value& t : list_of(bundle, u"tags")) {
        const Dict incoming = record_of(t);
        const QString name = py_strip(filled_text(incoming.get(u"name")));
        if (name.isEmpty())
            continue;
        // The device id is changed on a copy, so the bundle keeps the file's ids and can be
        // planned again.
        Dict copy = shallow_copy(incoming);
        const Value device = copy.get(u"device_id");
        if (device.truthy()) {
            const auto mapped = std::find_if(remap.begin(), remap.end(),
                                             [&](const auto& entry) { return entry.first == device; });
            // If the file's device 2 is called Mixer and Mixer has id 5 here, the tag's 2 becomes
            // 5. An id without an entry stays, and its tag is still planned.
            if (mapped != remap.end())
                copy.set(QStringLiteral("device_id"), mapped->second);
        }
        auto it = tag_index.constFind(name);
        if (it == tag_index.constEnd()) {
            plan.new_tags.append(copy);
            continue;
        }
        // Taken after the id was translated; otherwise a tag of the same device would conflict
        // merely because the two projects number their devices differently.
        const Dict here = tag_identity(*it);
        const Dict file = tag_identity(copy);
        TagConflict conflict{name, {}};
        for (const QString& key : TAG_IDENTITY_KEYS) {
            const Value a = here.get(key);
            const Value b = file.get(key);
            // The first value is the project's and the second the file's. import_plan_text prints
            // them in that order as "here" and "file", so they must not be swapped.
            if (a != b)
                conflict.differences.push_back({key, {a, b}});
        }
        // A tag that exists here is never added to new_tags: it is listed as the same or as a
        // conflict, and in both cases the project's record stays.
        if (conflict.differences.empty())
            plan.same_tags.append(name);
        else
            plan.conflicting_tags.push_back(std::move(conflict));
    }

    std::tie(plan.new_function_blocks, plan.conflicting_function_blocks) =
        split_defs(list_of(bundle, u"function_blocks"), function_blocks);
    std::tie(plan.new_udt_defs, plan.conflicting_udt_defs) = split_defs(list_of(bundle, u"udt_defs"), udt_defs);

    const QSet<QString> routine_names = record_names(routines);
    // A routine whose name has blanks is called by its "_" form.
    QSet<QString> callable = routine_names;
    for (const QString& n : routine_names)
        callable.insert(routine_call_form(n));
    // A call is met by a routine's exact name or by its call form. What remains is only reported
    // and does not stop the import.
    for (const Value& called : list_of(bundle, u"called_routines"))
        if (!callable.contains(called.to_text()))
            plan.missing_called_routines.append(called.to_text());
    // These were already unresolved at export and are passed on as the file lists them, without a
    // look at whether this project has them.
    for (const Value& missing : list_of(bundle, u"missing_tags"))
        plan.missing_tags.append(missing.to_text());
    const Value name = dict_of(bundle, u"routine").get(u"name");
    // The comparison is exact, including case. The plan only reports the clash; a different name
    // has to be passed to apply_import.
    plan.name_taken = name.is_string() && routine_names.contains(name.as_string());
    return plan;
}

namespace {

QString names_of(const List& records)
{
    QStringList names;
    for (const Value& r : records)
        names.append(record_of(r).get(u"name").to_text());
    return names.join(QStringLiteral(", "));
}

QString or_mark(const Value& v)
{
    return v.truthy() ? v.to_text() : QStringLiteral("?");
}

}  // namespace

// The first part is one text with a line per count, the second a list with one entry per subject,
// each of which may run over several lines. Subjects with nothing to report are left out, so an
// import without findings gives an empty list.
std::pair<QString, QStringList> import_plan_text(const QString& routine_name, const RoutineImportPlan& plan)
{
    QStringList lines{QStringLiteral("Routine: ") + quoted(routine_name),
                      QStringLiteral("New tags to create: ") + QString::number(plan.new_tags.size()),
                      QStringLiteral("Tags already here (same definition): ") +
                          QString::number(plan.same_tags.size())};
    if (!plan.new_function_blocks.empty())
        lines.append(QStringLiteral("Function Blocks to add: ") + names_of(plan.new_function_blocks));
    if (!plan.new_udt_defs.empty())
        lines.append(QStringLiteral("Data Types to add: ") + names_of(plan.new_udt_defs));

    QStringList warnings;
    if (!plan.conflicting_tags.empty()) {
        // Limits the message to 15 tags: with 18 conflicts, 15 are described and a last line says
        // "and 3 more".
        constexpr std::size_t shown = 15;
        QStringList detail;
        for (std::size_t i = 0; i < plan.conflicting_tags.size() && i < shown; ++i) {
            const TagConflict& c = plan.conflicting_tags[i];
            QStringList diffs;
            // repr keeps texts in quotes, so a difference between 1 and '1' can be seen.
            for (const auto& [key, values] : c.differences)
                diffs.append(key + QStringLiteral(": here=") + values.first.repr() + QStringLiteral(", file=") +
                             values.second.repr());
            detail.append(QStringLiteral("  \u2022 ") + c.name + QStringLiteral(" (") +
                          diffs.join(QStringLiteral("; ")) + u')');
        }
        if (plan.conflicting_tags.size() > shown)
            detail.append(QStringLiteral("  \u2026 and ") + QString::number(plan.conflicting_tags.size() - shown) +
                          QStringLiteral(" more"));
        warnings.append(QStringLiteral("These tags already exist here with a DIFFERENT definition and are left "
                                       "unchanged (the routine will use this project's version):\n") +
                        detail.join(u'\n'));
    }
    if (!plan.conflicting_function_blocks.isEmpty() || !plan.conflicting_udt_defs.isEmpty())
        warnings.append(QStringLiteral("These Function Blocks / Data Types exist here with different source and are "
                                       "left unchanged:\n  ") +
                        (plan.conflicting_function_blocks + plan.conflicting_udt_defs).join(QStringLiteral(", ")));
    if (!plan.missing_devices.empty()) {
        QStringList devices;
        for (const Value& r : plan.missing_devices) {
            const Dict d = record_of(r);
            const Value id = d.get(u"device_id");
            // The id does not go through or_mark, which would turn an id of 0 into "?"; only null
            // gets a word of its own.
            devices.append(or_mark(d.get(u"name")) + QStringLiteral(" (") + or_mark(d.get(u"protocol")) +
                           QStringLiteral(", id ") + (id.is_null() ? QStringLiteral("None") : id.to_text()) +
                           u')');
        }
        warnings.append(QStringLiteral("Some tags belong to Data Exchange device(s) this project doesn't have -- "
                                       "they are created but won't communicate until that device exists (Data "
                                       "Exchange\u2026):\n  ") +
                        devices.join(QStringLiteral(", ")));
    }
    if (!plan.device_remap.empty())
        warnings.append(QString::number(plan.device_remap.size()) +
                        QStringLiteral(" device reference(s) matched to this project's device of the same name."));
    if (!plan.missing_called_routines.isEmpty())
        warnings.append(QStringLiteral("The routine CALLs routine(s) this project doesn't have -- it won't compile "
                                       "until they exist:\n  ") +
                        plan.missing_called_routines.join(QStringLiteral(", ")));
    if (!plan.missing_tags.isEmpty())
        warnings.append(QStringLiteral("Bound tag(s) that were already missing in the exporting project (not in the "
                                       "file):\n  ") +
                        plan.missing_tags.join(QStringLiteral(", ")));
    return {lines.join(u'\n'), warnings};
}

// A free `base` is returned as it is. Otherwise counting starts at 2: with Pump and Pump_2 taken,
// the result is Pump_3. The underscore and digits keep a name valid that is_valid_routine_name
// accepts.
QString unique_routine_name(const QString& base, const List& routines)
{
    const QSet<QString> names = record_names(routines);
    if (!names.contains(base))
        return base;
    for (std::int64_t n = 2;; ++n) {
        const QString candidate = base + u'_' + QString::number(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

bool is_valid_routine_name(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // Compared by code ranges, as QChar's letter test would also accept letters outside ASCII.
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        // A digit may stand anywhere but first: "Pump_2" passes, while "2Pump" and "Pump 2" fail.
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

Dict make_routine(const Dict& bundle, const List& routines, const QString& name)
{
    const Dict incoming = dict_of(bundle, u"routine");
    Dict routine = without_local_keys(incoming);
    // The id is free only with respect to `routines` as it is now, so the result has to be
    // appended before another routine is made.
    routine.set(QStringLiteral("routine_id"), lowest_free_id(routines, u"routine_id"));
    // An empty `name` keeps the one from the file. Neither is tested here for being valid or free.
    routine.set(QStringLiteral("name"), name.isEmpty() ? incoming.get(u"name") : Value(name));
    // Set whatever the file says, so that an import does not bring a second main routine into the
    // project.
    routine.set(QStringLiteral("is_main"), false);
    // Only an absent key gets the default; a routine exported as disabled stays disabled.
    if (!routine.contains(u"enabled"))
        routine.set(QStringLiteral("enabled"), true);
    // Replaces the bindings shared with the bundle by a record of their own, so that binding a
    // variable anew later does not alter the bundle.
    routine.set(QStringLiteral("var_bindings"), shallow_copy(dict_of(incoming, u"var_bindings")));
    if (!routine.contains(u"source"))
        routine.set(QStringLiteral("source"), QString());
    return routine;
}

// Works through the plan in the order tags, types, blocks, routine. The three lists are changed in
// place, while tags go through add_tags, whose result is handed back as the created names.
// Conflicting tags and definitions are not touched.
std::pair<Dict, QStringList> apply_import(const Dict& bundle, const RoutineImportPlan& plan, List& routines,
                                          List& udt_defs, List& function_blocks, const AddTags& add_tags,
                                          const QString& name)
{
    QStringList created;
    // Without a callback the new tags are skipped, `created` stays empty and the rest is still
    // imported.
    if (!plan.new_tags.empty() && add_tags)
        created = add_tags(plan.new_tags);
    // The file's ids belong to the exporting project; a repeated id would
    // make the target's jumps open the wrong definition.
    for (const Value& def : plan.new_udt_defs) {
        Dict copy = shallow_copy(def.as_dict());
        // Each copy is appended before the next id is asked for; if the ids were all fetched
        // first, two new types would get the same one. The plan's own records keep the file's ids.
        copy.set(QStringLiteral("udt_id"), lowest_free_id(udt_defs, u"udt_id"));
        udt_defs.append(copy);
    }
    for (const Value& def : plan.new_function_blocks) {
        Dict copy = shallow_copy(def.as_dict());
        copy.set(QStringLiteral("fb_id"), lowest_free_id(function_blocks, u"fb_id"));
        function_blocks.append(copy);
    }
    // plan.name_taken is not looked at here, so the caller has to settle a clash beforehand, for
    // example with unique_routine_name.
    Dict routine = make_routine(bundle, routines, name);
    routines.append(routine);
    return {routine, created};
}

// Reads its counts and names from the bundle itself, so the text matches what was exported.
// Devices, called routines and missing tags each get a paragraph only when there are some.
QString export_summary(const QString& routine_name, const Dict& bundle)
{
    const List tags = list_of(bundle, u"tags");
    const List blocks = list_of(bundle, u"function_blocks");
    const List types = list_of(bundle, u"udt_defs");
    QString text = QStringLiteral("Exported routine ") + quoted(routine_name) + QStringLiteral(" with ") +
                   QString::number(tags.size()) + QStringLiteral(" tag(s)");
    QStringList extras;
    if (!blocks.empty())
        extras.append(QString::number(blocks.size()) + QStringLiteral(" Function Block(s)"));
    if (!types.empty())
        extras.append(QString::number(types.size()) + QStringLiteral(" Data Type(s)"));
    if (!extras.isEmpty())
        text += QStringLiteral(", ") + extras.join(QStringLiteral(", "));
    text += u'.';
    const List devices = list_of(bundle, u"devices");
    if (!devices.empty()) {
        QStringList names;
        for (const Value& r : devices) {
            const Dict d = record_of(r);
            const Value n = d.get(u"name");
            // A reference has an empty name when build_bundle found no device for the id; the id
            // is then shown in its place.
            names.append(n.truthy() ? n.to_text() : d.get(u"device_id").to_text());
        }
        text += QStringLiteral("\n\nTags reference these Data Exchange device(s) -- the target project needs a "
                               "device with the same name:\n") +
                names.join(QStringLiteral(", "));
    }
    auto names_joined = [](const List& list) {
        QStringList names;
        for (const Value& v : list)
            names.append(v.to_text());
        return names.join(QStringLiteral(", "));
    };
    const List called = list_of(bundle, u"called_routines");
    if (!called.empty())
        text += QStringLiteral("\n\nThis routine CALLs (not included in the export):\n") + names_joined(called);
    const List missing = list_of(bundle, u"missing_tags");
    if (!missing.empty())
        text += QStringLiteral("\n\nWarning -- these bound tag(s) don't exist in this project and were NOT "
                               "included:\n") +
                names_joined(missing);
    return text;
}

}  // namespace hmi::bundles::routine_bundle
