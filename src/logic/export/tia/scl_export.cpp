/*
 * Turns a project's tags, function blocks and Structured Text routines into one SCL source for TIA
 * Portal and writes it to disk. Tags are first narrowed to one namespace and grouped into types,
 * then blocks get their final names, and only then are bodies built, because declarations, calls
 * and dependencies read those names. A set of case-folded names keeps blocks, types and data
 * blocks apart, and one warnings list runs through the steps to the caller. Blocks are built in
 * record order and sorted at the end, so that a block stands before its users unless a cycle
 * prevents it.
 */
#include "logic/export/tia/scl_export.h"

#include "core/record.h"
#include "core/routine_call_form.h"
#include "core/routine_roles.h"
#include "core/st_text_mask.h"
#include "logic/export/studio5000/bound_copies.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/udt_inference.h"
#include "logic/export/tia/scl_names.h"
#include "logic/export/tia/scl_shared.h"
#include "logic/export/tia/scl_tag_blocks.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;
using studio5000::detail::text_field;

namespace {

// The names A and B become 'A', 'B'; an empty list gives an empty string.
QString quoted_list(const QStringList& names)
{
    QStringList quoted;
    for (const QString& n : names)
        quoted.append(u'\'' + n + u'\'');
    return quoted.join(u", "_s);
}

// `wanted` unless its folded form is taken (TIA Portal compares block and
// type names without case), then a free "_1", "_2", ... form, with a
// warning opened by `what`.
QString unique_block_name(const QString& wanted, QSet<QString>& taken, const QString& what, QStringList& warnings)
{
    QString out = wanted;
    if (taken.contains(wanted.toCaseFolded())) {
        out = make_scl_safe_name(wanted, taken, true);
        warnings.append(what + u": block name '"_s + wanted
                        + u"' is already taken in this export (TIA Portal compares names without case) -- exported as "
                          u"block '"_s
                        + out + u"' instead; its instances and calls use that name."_s);
    }
    // The folded form is recorded for a kept name as well as for a replaced one, so the next
    // caller sees both. With "FB_Pump" taken, a later "FB_PUMP" also folds to "fb_pump" and is
    // renamed.
    taken.insert(out.toCaseFolded());
    return out;
}

}  // namespace

// Works in passes: each pass emits the blocks whose dependencies earlier passes have emitted, in
// their input order. If A needs B and B needs C, the passes give C, then B, then A. The result
// holds copies, and the input stays as it was.
std::vector<SclBlockResult> order_blocks_by_dependency(const std::vector<SclBlockResult>& blocks,
                                                       QStringList& warnings)
{
    QSet<QString> names;
    for (const SclBlockResult& b : blocks)
        names.insert(b.name);
    QSet<QString> emitted;
    std::vector<SclBlockResult> ordered;
    ordered.reserve(blocks.size());
    std::vector<const SclBlockResult*> pending;
    for (const SclBlockResult& b : blocks)
        pending.push_back(&b);
    while (!pending.empty()) {
        std::vector<const SclBlockResult*> ready;
        std::vector<const SclBlockResult*> waiting;
        for (const SclBlockResult* b : pending) {
            // A dependency that is not among these blocks counts as met, since waiting for it
            // would never end. Names are compared exactly, case included, which works because
            // dependencies are written with the final block names.
            const bool free = std::all_of(b->depends_on.begin(), b->depends_on.end(), [&](const QString& d) {
                return !names.contains(d) || emitted.contains(d);
            });
            (free ? ready : waiting).push_back(b);
        }
        // No block can move any more. What is left is the cycle and also the blocks that wait on
        // it: with A and B needing each other and C needing A, the warning names all three. They
        // are still emitted, so no block is lost, and the break is needed because pending would
        // not shrink again.
        if (ready.empty()) {
            QStringList stuck;
            for (const SclBlockResult* b : pending)
                stuck.append(b->name);
            warnings.append(u"Blocks "_s + quoted_list(stuck)
                            + u" depend on each other in a cycle (mutual FB instantiation/'call') -- TIA Portal can't "
                              u"import that without a manual forward declaration this export doesn't attempt. Left in "
                              u"original order; fix the cycle in Tornelo or in TIA after import."_s);
            for (const SclBlockResult* b : pending)
                ordered.push_back(*b);
            break;
        }
        // Names enter emitted only after the whole pass is sorted into ready and waiting, so a
        // block freed by one of this pass comes in the next pass, even if it stands later in the
        // list.
        for (const SclBlockResult* b : ready) {
            ordered.push_back(*b);
            emitted.insert(b->name);
        }
        // At least one block was ready here, so pending gets shorter with each pass and the loop
        // ends.
        pending = std::move(waiting);
    }
    return ordered;
}

SclSource build_scl_source(const Value& given, const SclExportOptions& options)
{
    SclSource out;
    QStringList& warnings = out.warnings;
    // 2-5: the namespace and the tags left out of it.
    QString prefix;
    // A prefix set in the options wins over the automatic choice, even when it is empty, which
    // stands for the unprefixed tags. When neither gives one, the prefix stays empty and the build
    // still runs on to a complete text.
    if (options.tag_prefix) {
        prefix = *options.tag_prefix;
    } else if (const std::optional<QString> chosen = studio5000::select_export_prefix(list_of(given, u"tags"))) {
        prefix = *chosen;
    } else {
        warnings.append(u"No device-prefixed tag ('Name:Rest') found in this project -- nothing exported."_s);
    }
    // The steps below read this adjusted project and no longer the given one, so that tags and
    // code agree with each other.
    const Value project = studio5000::with_export_tags(
        studio5000::detail::with_code_spelt_plainly(given, &warnings), prefix, &warnings);
    const List tags = list_of(project, u"tags");
    // Kept apart from the main list so that the rewording below touches only the messages of the
    // type inference.
    QStringList inference_warnings;
    studio5000::InferredTypes inferred = studio5000::infer_udts(tags, prefix, inference_warnings);
    // The count is a difference: 10 tags of which 7 are real ones of the namespace report 3 as
    // excluded, and a difference of 0 gives no warning.
    if (const qsizetype excluded = tags.size() - inferred.real_tag_count; excluded != 0)
        warnings.append(QString::number(excluded) + u" tag(s) outside the "_s
                        + (prefix.isEmpty() ? u"unprefixed"_s : u"'"_s + prefix + u":'"_s)
                        + u" namespace were excluded from the export."_s);
    // The grouping is the Studio 5000 export's, and so is its wording; a
    // name it leaves out has characters TIA Portal refuses just the same,
    // and the warning is read in this export's box.
    for (QString& w : inference_warnings)
        w.replace(u"invalid Studio 5000 identifier"_s, u"invalid TIA Portal identifier"_s);
    warnings.append(inference_warnings);
    // 7: names SCL refuses, replaced once for every block.
    // The index keeps none of the inferred names: they go to the renaming
    // after it, which takes them.
    const studio5000::AliasTargetIndex tag_index(inferred.udts, inferred.flat_tags);
    // The inferred types and tags are moved from here, so later steps must read the sanitized
    // ones. The tag index above has to be built before this line.
    const SanitizedNames sanitized =
        sanitize_project_names(std::move(inferred.udts), std::move(inferred.flat_tags), warnings);

    // 8-9: ladder routines are never exported.
    const List ladders = list_of(project, u"ladder_routines");
    // Ids of the routines generated from ladders. Null ids are not collected, so a ladder without
    // a link cannot claim a routine.
    List linked_ids;
    if (!ladders.empty()) {
        QStringList ladder_names;
        for (const Value& l : ladders) {
            const QString name = text_field(l, u"name");
            ladder_names.append(name.isEmpty() ? u"?"_s : name);
            const Value id = l.is_dict() ? l.as_dict().get(u"linked_routine_id") : Value();
            if (!id.is_null())
                linked_ids.append(id);
        }
        warnings.append(u"Ladder Designer routine(s) ("_s + quoted_list(ladder_names)
                        + u") were NOT exported -- TIA Portal has no plain-text/XML import path for LAD networks "
                          u"(unlike Studio 5000's L5X RLL schema). Convert the logic to an ST routine in Tornelo if it "
                          u"needs to be included, or hand-build it directly in TIA."_s);
    }

    // 10-13: one final block name per block, unique against every name the
    // file declares, then the blocks.
    const List fb_defs = list_of(project, u"logic_function_blocks");
    // The generated routine of a ladder is left out, unless an exported
    // routine calls it by its name: that call runs the ladder's logic in the
    // soft PLC, and TIA Portal can take it as Structured Text.
    const List all_routines = list_of(project, u"logic_routines");
    // Both vectors run parallel to all_routines: exported is the keep flag, and ladder_of is the
    // position of the ladder a held-back routine was generated from, or -1 for none.
    std::vector<char> exported(static_cast<std::size_t>(all_routines.size()), 0);
    std::vector<qsizetype> ladder_of(static_cast<std::size_t>(all_routines.size()), -1);
    for (qsizetype i = 0; i < all_routines.size(); ++i) {
        const Dict rec = all_routines.at(i).is_dict() ? all_routines.at(i).as_dict() : Dict();
        // A record without the key counts as enabled. A disabled routine keeps the flag 0 and the
        // ladder position -1, so the search below cannot bring it back even when an exported
        // routine calls it.
        if (rec.contains(u"enabled") && !rec.get(u"enabled").truthy())
            continue;
        const Value id = rec.get(u"routine_id");
        if (id.is_null() || !linked_ids.contains(id)) {
            exported[std::size_t(i)] = 1;
            continue;
        }
        // The first ladder with this id is taken when several link to the same routine; the later
        // warnings then name that one.
        for (qsizetype j = 0; j < ladders.size(); ++j) {
            if (ladders.at(j).is_dict() && ladders.at(j).as_dict().get(u"linked_routine_id") == id) {
                ladder_of[std::size_t(i)] = j;
                break;
            }
        }
    }
    // Repeats until a round adds nothing, because a ladder routine that has just been let in may
    // call another. If Main calls L1 and L1 calls L2, round one adds L1, round two adds L2 and
    // round three ends the loop. Calls are collected from exported routines only, so two ladder
    // routines that merely call each other stay out.
    for (bool more = true; more;) {
        more = false;
        QSet<QString> called;
        for (qsizetype i = 0; i < all_routines.size(); ++i) {
            if (!exported[std::size_t(i)])
                continue;
            const QString source = text_field(all_routines.at(i), u"source");
            const std::vector<bool> mask = st_text_mask(source, true);
            for (auto it = studio5000::call_statement_re().globalMatch(source); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // A match counts only if its first character is unmasked, so masked text that
                // looks like a call does not pull in a ladder routine.
                if (!mask[static_cast<std::size_t>(m.capturedStart())])
                    called.insert(m.captured(1));
            }
        }
        for (qsizetype i = 0; i < all_routines.size(); ++i) {
            const qsizetype j = ladder_of[std::size_t(i)];
            if (exported[std::size_t(i)] || j < 0)
                continue;
            const QString name = text_field(all_routines.at(i), u"name");
            // A call may use the name itself or its call form: "Fill Tank" is also reached by
            // "call Fill_Tank;".
            if (!called.contains(name) && !called.contains(routine_call_form(name)))
                continue;
            exported[std::size_t(i)] = 1;
            more = true;
        }
    }
    // The exported routines in record order. From here on two numberings exist:
    // routine_block_names, read, main_index, startup and shutdown count positions in this list,
    // while exported and ladder_of count positions in all_routines.
    List routines;
    for (qsizetype i = 0; i < all_routines.size(); ++i) {
        if (exported[std::size_t(i)])
            routines.append(all_routines.at(i));
    }
    // Names the file declares besides its blocks are reserved first. A group "FB_Pump" declares
    // the type "FB_Pump_Type", which a function block "Pump_Type" would otherwise get as its block
    // name too.
    QSet<QString> taken{options.db_name.toCaseFolded()};
    for (const auto& [group, members] : sanitized.udts)
        taken.insert((group + u"_Type"_s).toCaseFolded());
    // Filled in stages: block names, call forms, then renames and source names of the function
    // blocks. The instance count and the block builders below read it, so these stages have to
    // come before them.
    BlockNames names;
    // Each record's own block name in list order; the map keeps the first
    // record of a name, which calls and instance types refer to.
    const auto name_blocks = [&](const List& records, const QString& kind, QHash<QString, QString>& map) {
        std::vector<OwnBlockName> out;
        out.reserve(static_cast<std::size_t>(records.size()));
        for (const Value& rec : records) {
            const QString name = text_field(rec, u"name");
            OwnBlockName own;
            own.name = unique_block_name(legal_block_name(name, &own.illegal), taken, kind + name + u'\'', warnings);
            // A second record of the same name still gets a block name of its own in the returned
            // list; only the lookup by name stays with the first.
            if (!map.contains(name))
                map.insert(name, own.name);
            out.push_back(std::move(own));
        }
        return out;
    };
    // Function blocks are named before routines, so in a clash the function block keeps the plain
    // name: with a function block "Pump" and a routine "pump", the routine's block is the one
    // renamed.
    const std::vector<OwnBlockName> fb_block_names = name_blocks(fb_defs, u"Function block '"_s, names.function_blocks);
    const std::vector<OwnBlockName> routine_block_names = name_blocks(routines, u"Routine '"_s, names.routines);
    // A routine whose name has blanks is called by its "_" form, the later
    // of two such names winning, as in the soft PLC.
    for (qsizetype i = 0; i < routines.size(); ++i) {
        const QString name = text_field(routines.at(i), u"name");
        // The insert replaces an earlier entry, unlike the guarded one above; walking forward is
        // what lets the later routine win.
        if (const QString form = routine_call_form(name); form != name)
            names.routine_call_forms.insert(form, routine_block_names[std::size_t(i)].name);
    }
    // Here i walks all routines and k only the exported ones. The step of k must come before the
    // ladder test, or routines without a ladder would shift the block names of those after them.
    for (qsizetype i = 0, k = 0; i < all_routines.size(); ++i) {
        if (!exported[std::size_t(i)])
            continue;
        const QString& block = routine_block_names[std::size_t(k++)].name;
        if (const qsizetype j = ladder_of[std::size_t(i)]; j >= 0) {
            warnings.append(u"Ladder routine '"_s + text_field(ladders.at(j), u"name")
                            + u"': a call runs its generated ST routine '"_s + text_field(all_routines.at(i), u"name")
                            + u"' -- exported as block '"_s + block
                            + u"' so that call still runs the ladder's logic (the LAD network itself is not "
                              u"exported)."_s);
            // TIA Portal's CTD counts on below 0, where the soft PLC's stops
            // at 0 (its Q, CV <= 0, is the same).
            QStringList down;
            // Rungs or outputs that are missing or not lists are read as empty, so an incomplete
            // ladder record gives no counter warning and does not stop the export.
            const Value rungs = ladders.at(j).is_dict() ? ladders.at(j).as_dict().get(u"rungs") : Value();
            for (const Value& rung : rungs.is_list() ? rungs.as_list() : List()) {
                const Value outs = rung.is_dict() ? rung.as_dict().get(u"outputs") : Value();
                for (const Value& out : outs.is_list() ? outs.as_list() : List()) {
                    if (text_field(out, u"type") == u"counter" && text_field(out, u"fb_type") == u"CTD")
                        down.append(text_field(out, u"instance"));
                }
            }
            down.removeDuplicates();  // each once, where first met
            for (const QString& instance : down)
                warnings.append(u"Ladder routine '"_s + text_field(ladders.at(j), u"name") + u"': counter 'CTD("_s
                                + instance
                                + u")' counts on below 0 in TIA Portal, where the soft PLC's count stops at 0 (Q, "
                                  u"true while the count is at most 0, is the same) -- limit the count by hand in "
                                  u"block '"_s
                                + block + u"' where it matters."_s);
        }
    }
    // Each function block source parsed once, for its own block and for the
    // routines that infer undeclared instances from it.
    std::vector<studio5000::ParsedFunctionBlock> parsed_fbs;
    // Runs parallel to fb_defs and fb_block_names, so one position gives a record's parse result
    // and its block name.
    parsed_fbs.reserve(static_cast<std::size_t>(fb_defs.size()));
    for (const Value& fb : fb_defs)
        parsed_fbs.push_back(
            studio5000::parse_function_block_record(text_field(fb, u"name"), lf_only(text_field(fb, u"source"))));
    for (const studio5000::ParsedFunctionBlock& fb : parsed_fbs) {
        // The first record of a name supplies the renames, as it supplies the block name; taking
        // them from another record would pair a block with declarations that are not its own.
        if (!names.fb_renames.contains(fb.name))
            names.fb_renames.insert(fb.name, scl_declaration_renames(fb));
    }
    // The instances declare a block by the name its source gives ("Valve_Ctl"
    // for the record "Valve Ctl"): that name leads to its block and renames
    // too, unless a record has it.
    for (std::size_t i = 0; i < parsed_fbs.size(); ++i) {
        // This pass has to follow the ones that enter the record names, otherwise a source name
        // could take an entry before the record that bears it.
        const QString soft = studio5000::soft_plc_block_name(parsed_fbs[i]);
        if (!names.function_blocks.contains(soft))
            names.function_blocks.insert(soft, names.function_blocks.value(parsed_fbs[i].name));
        if (!names.fb_renames.contains(soft))
            names.fb_renames.insert(soft, names.fb_renames.value(parsed_fbs[i].name));
    }
    // The routine variables the soft PLC holds once for several routines,
    // or for the several instances of one routine's block.
    std::vector<RoutineSource> read;
    // Parallel to routines, and used for the shared variables, the block bodies and the checks
    // after them, so that they work from the same parse.
    read.reserve(static_cast<std::size_t>(routines.size()));
    for (const Value& r : routines)
        read.push_back(read_routine_source(r));
    // The name is claimed on first request only, so an export that never asks for it reserves no
    // name and gets no warning about it. It is then kept, because a second claim would find the
    // first one in taken and return a different name.
    std::optional<QString> shared_name;
    const SharedRoutineVariables shared = share_routine_variables(
        routines, read, routine_instances(routines, read, names, routine_block_names), prefix, tag_index,
        sanitized.renames,
        options.db_name, names.function_blocks,
        [&] {
            if (!shared_name)
                shared_name = unique_block_name(u"HMI_Shared"_s, taken, u"Shared routine variables"_s, warnings);
            return *shared_name;
        },
        warnings);
    // Function blocks come first, then routines, each in record order. The sort keeps this order
    // among blocks that become free in the same pass, and for those left in a cycle.
    std::vector<SclBlockResult> blocks;
    blocks.reserve(static_cast<std::size_t>(fb_defs.size() + routines.size()));
    for (std::size_t i = 0; i < parsed_fbs.size(); ++i) {
        blocks.push_back(build_scl_function_block(parsed_fbs[i], fb_block_names[i], names));
        warnings.append(blocks.back().warnings);
    }
    std::optional<QString> main_name;
    // The routine the soft PLC scans, whatever other records say is_main.
    const qsizetype main_index = main_routine_index(routines);
    for (qsizetype i = 0; i < routines.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        blocks.push_back(build_scl_routine(routines[i], read[k], routine_block_names[k], prefix, tag_index, parsed_fbs,
                                           names, options.db_name, sanitized.renames, shared.paths));
        warnings.append(blocks.back().warnings);
        // If no position matches, main_name stays unset, and the closing advice asks the user to
        // pick the routine to run.
        if (i == main_index)
            main_name = blocks.back().name;
    }
    for (const studio5000::BoundCopies& copies : studio5000::written_bound_copies(
             routines, [&](qsizetype i) -> const studio5000::ParsedRoutine& { return read[std::size_t(i)].parsed; }))
        warnings.append(studio5000::bound_copies_warning(copies, u"TIA Portal"_s));
    // The system routines the soft PLC runs by itself: no organization
    // block calls their blocks unless the user wires it. Of two of one role
    // the soft PLC runs only the last.
    const auto parses = [&](qsizetype i) { return read[std::size_t(i)].parsed.ast.has_value(); };
    const qsizetype startup = system_routine_index(routines, RoutineRole::Startup, parses);
    const qsizetype shutdown = system_routine_index(routines, RoutineRole::Shutdown, parses);
    for (qsizetype i = 0; i < routines.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        const RoutineRole role = routine_role(routines.at(i));
        const std::optional<RoutineAst>& ast = read[k].parsed.ast;
        // Only the one chosen routine of each role gets advice, and none is given for an empty
        // body, since there is nothing to run.
        if ((i != startup && i != shutdown) || ast->body.empty())
            continue;
        const QString routine = text_field(routines.at(i), u"name");
        const QString& block = routine_block_names[k].name;
        if (role == RoutineRole::Startup) {
            warnings.append(u"Routine '"_s + routine + u"' (block '"_s + block
                            + u"') is the STARTUP routine: the soft PLC runs it once, before the first scan, but "
                              u"nothing runs it by itself in TIA Portal -- to run it as the soft PLC does, call an "
                              u"instance of '"_s
                            + block
                            + u"' from the startup organization block (OB100 \"Startup\"), which runs once before "
                              u"the first program cycle."_s);
        } else {
            warnings.append(u"Routine '"_s + routine + u"' (block '"_s + block
                            + u"') is the SHUTDOWN routine: the soft PLC runs it once when Run mode ends, and TIA "
                              u"Portal has no counterpart (no organization block runs as the CPU goes to STOP) -- "
                              u"nothing calls the block; give the outputs it sets their substitute values in the "
                              u"device configuration instead."_s);
        }
    }

    // 14-17: the data types, the tag data block, the ordered blocks.
    QStringList texts;
    // The text is put together so that definitions precede their use: types, then the tag data
    // block built on them, then the shared variables if there are some, then the blocks.
    for (const auto& [group, members] : sanitized.udts)
        texts.append(build_type_block(group, members, warnings));
    texts.append(build_hmi_tags_db(sanitized.udts, sanitized.flat_tags, options.db_name, warnings));
    if (!shared.block_text.isEmpty())
        texts.append(shared.block_text);
    if (main_name) {
        warnings.append(u'\'' + *main_name
                        + u"' was Tornelo's is_main routine -- after importing, give it a static instance that "
                          u"actually runs every scan (drag the block into OB1 \"Main\"/Program cycle execution, which "
                          u"creates its own instance DB, or declare 'MainInst : \""_s
                        + *main_name
                        + u"\";' in another block's VAR section and call '#MainInst();'). This export has no way to "
                          u"wire that step itself."_s);
    } else if (!routines.empty()) {
        warnings.append(u"No routine marked is_main -- none of the exported blocks is flagged as the one to run every "
                        u"scan; pick the right one and instantiate/call it from OB1 by hand."_s);
    }
    // Sorting comes last because it needs the finished dependency lists; a cycle warning therefore
    // ends the warnings list.
    for (const SclBlockResult& b : order_blocks_by_dependency(blocks, warnings))
        texts.append(b.text);
    // Block texts carry no final line break, so the join leaves one blank line between them, and
    // the file ends with a single break.
    out.text = texts.join(u"\n\n"_s) + u'\n';
    return out;
}

SclExportResult export_project(const Value& project, const QString& output_dir, const SclExportOptions& options)
{
    SclSource source = build_scl_source(project, options);
    // The file starts with the UTF-8 byte order mark, which tells a reader the encoding of names
    // and comments outside ASCII.
    QByteArray bytes("\xEF\xBB\xBF");
    // Each LF becomes CR LF, which is right only while the text holds bare LF line ends. Replacing
    // after the conversion to UTF-8 cannot split a character, because the LF byte never occurs
    // inside a multi-byte one.
    bytes += source.text.toUtf8().replace("\n", "\r\n");
    return {studio5000::write_export_file(output_dir, options.project_name + u".scl"_s, bytes),
            std::move(source.warnings)};
}

}  // namespace hmi::logic::tia
