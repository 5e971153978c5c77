/*
 * Turns routines and function blocks of a project into SCL FUNCTION_BLOCK source text, together
 * with the warnings and the block names each one depends on. A routine is first read into
 * line-end-normalised source, its parse, its body without VAR blocks and the places of its call
 * statements; the builder then edits that body as text and collects the declarations for one VAR
 * section. The syntax tree supplies types and starting values, so a routine that does not parse is
 * still exported. Order matters throughout: calls and tag bindings are replaced first, then locals
 * are renamed, then they get their "#" prefix, and string literals are escaped last. Function
 * blocks take a shorter path with the same final steps, and their parameter renames are followed
 * at the places where instances are used.
 */
#include "logic/export/tia/scl_blocks.h"

#include "core/pycompat.h"
#include "core/st_text_mask.h"
#include "logic/export/studio5000/aoi.h"
#include "logic/export/studio5000/declared_values.h"
#include "logic/export/studio5000/fb_discovery.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/tia/scl_names.h"
#include "logic/export/tia/scl_rewrites.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;
using studio5000::DeclaredValue;
using studio5000::detail::escaped;
using studio5000::detail::routine_prefix;
using studio5000::detail::text_field;

namespace {

using Decls = std::vector<std::pair<QString, QString>>;

// A QSet has no stable iteration order, so anything that ends up in a result or a warning list
// goes through here to come out the same on each run.
QStringList sorted_unique(const QSet<QString>& names)
{
    QStringList out(names.begin(), names.end());
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    return out;
}

// Compares names exactly and returns the first match, or null when the name has no starting value.
// The pointer leads into `values` and lasts as long as that vector stays unchanged.
const DeclaredValue* find_initial(const std::vector<DeclaredValue>& values, const QString& name)
{
    for (const DeclaredValue& v : values) {
        if (v.name == name)
            return &v;
    }
    return nullptr;
}

// Expects `name` without quotes, as it adds them itself, and `sections` either empty or ending in
// a blank line. The body is stripped so that BEGIN and END_FUNCTION_BLOCK each stand on a line of
// their own.
QString block_text(const QString& name, const QString& sections, const QString& body)
{
    return u"FUNCTION_BLOCK \""_s + name + u"\"\nVERSION : 0.1\n\n"_s + sections + u"BEGIN\n"_s + py_strip(body)
        + u"\nEND_FUNCTION_BLOCK"_s;
}

// The names of the call arguments given by keyword in the first
// "<instance>(...)" of `source`.
QSet<QString> call_arg_names(const QString& source, const QString& instance)
{
    static const QRegularExpression keyword = py_regex(u"([A-Za-z_][A-Za-z0-9_]*)\\s*:="_s);
    QSet<QString> out;
    // The instance name is escaped before it enters the pattern and must start at a word boundary.
    // A call with positional arguments alone gives an empty set, which the caller takes as no
    // evidence about the type.
    const QRegularExpressionMatch call = py_regex(u"\\b"_s + escaped(instance) + u"\\s*\\(([^)]*)\\)"_s).match(source);
    if (!call.hasMatch())
        return out;
    const QString args = call.captured(1);
    for (auto it = keyword.globalMatch(args); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

}  // namespace

// Tries the most exact reading first and returns the first hit: the name as written, then a
// recorded call form, then the name as block_name() would make it, then the part after "FB_".
// Routines come before function blocks in both loops, so a name used by both means the routine.
// The result is the final block name without quotes; nullopt means that no exported block answers
// to the target.
std::optional<QString> BlockNames::call_target(const QString& target) const
{
    // Matched against the project's own names, never the final block
    // names: a cleaned or numbered block name ("FB_Fill" for routine
    // "Fill_", "FB_Pump_1") is not the routine a call names.
    for (const QHash<QString, QString>* map : {&routines, &function_blocks}) {
        if (const auto it = map->constFind(target); it != map->cend())
            return *it;
    }
    if (const auto it = routine_call_forms.constFind(target); it != routine_call_forms.cend())
        return *it;
    for (const QHash<QString, QString>* map : {&routines, &function_blocks}) {
        if (const auto it = map->constFind(block_name(target)); it != map->cend())
            return *it;
    }
    // "call FB_Valve;" names function block Valve by its block name.
    if (target.startsWith(u"FB_")) {
        if (const auto it = function_blocks.constFind(target.mid(3)); it != function_blocks.cend())
            return *it;
    }
    return std::nullopt;
}

// Maps declared names to the names the SCL block uses, compared without case. Given "Speed" and
// then "speed", the first keeps its name, the second gets a new one, and "Speed" is also entered
// as itself. A name that is absent from the map is unchanged, and a block without a syntax tree
// gives an empty map. The block's own text and the calls of its instances must both use this one
// map, or the two would disagree on a parameter's name.
QHash<QString, QString> scl_declaration_renames(const studio5000::ParsedFunctionBlock& fb)
{
    static const QSet<QString> standard_parameters{u"IN"_s, u"PT"_s, u"Q"_s, u"ET"_s, u"CU"_s, u"CD"_s,
                                                   u"R"_s,  u"LD"_s, u"PV"_s, u"CV"_s, u"CLK"_s};
    QHash<QString, QString> renames;
    if (!fb.ast)
        return renames;
    // An FB's parameters may carry a standard block's parameter names, as
    // TON's own do; keywords and type names it may not.
    const auto legal = [](const QString& name) {
        return is_valid_scl_identifier(name)
            && (!is_scl_reserved(name) || standard_parameters.contains(name.toUpper()));
    };
    std::vector<const VarDecl*> decls;
    for (const auto* section : {&fb.ast->var_input, &fb.ast->var_output, &fb.ast->var_local}) {
        for (const VarDecl& d : *section)
            decls.push_back(&d);
    }
    // All legal names are gathered before the first rename, so a made-up name cannot land on one
    // that is declared further down.
    QSet<QString> taken;
    for (const VarDecl* d : decls) {
        if (legal(d->name))
            taken.insert(d->name.toCaseFolded());
    }
    QSet<QString> declared;
    QHash<QString, qsizetype> spellings;  // folded -> how many declarations spell it
    for (const VarDecl* d : decls) {
        ++spellings[d->name.toCaseFolded()];
        QString final_name = d->name;
        // Two reasons lead to a rename: SCL refuses the name, or an earlier declaration already
        // holds it in some letter case. A spelling that was renamed before keeps its first
        // replacement.
        if (!renames.contains(d->name) && (!legal(d->name) || declared.contains(d->name.toCaseFolded()))) {
            final_name = make_scl_safe_name(d->name, taken, true);
            taken.insert(final_name.toCaseFolded());
            renames.insert(d->name, final_name);
        }
        declared.insert(final_name.toCaseFolded());
    }
    // A name that keeps its spelling beside another in other letter case
    // is entered as itself: a caller's use of it is that member, never the
    // renamed one's.
    for (const VarDecl* d : decls) {
        if (spellings.value(d->name.toCaseFolded()) > 1 && !renames.contains(d->name))
            renames.insert(d->name, d->name);
    }
    return renames;
}

// The flag reports on the name as given, not on the result, so a legal name that is shortened only
// because "FB_" made it too long leaves it false. `illegal` may be null. No taken names are passed
// on, so the result is not compared with other blocks here.
QString legal_block_name(const QString& name, bool* illegal)
{
    const bool bad = !is_valid_scl_identifier(name);
    if (illegal)
        *illegal = bad;
    const QString candidate = block_name(bad ? make_scl_safe_name(name, {}) : name);
    // "FB_" before a name near the length limit passes it.
    return is_valid_scl_identifier(candidate) ? candidate : make_scl_safe_name(candidate, {});
}

QString lf_only(const QString& text)
{
    if (!text.contains(u'\r'))
        return text;
    // A carriage return inside a string literal is a character of its
    // text, written "$R" in the file: only the code's line ends change.
    const std::vector<bool> in_string = st_text_mask(text, false);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "\r\n" loses its "\r" and the "\n" is copied on the next turn, while a lone "\r" turns
        // into "\n": "a\r\nb\rc" gives "a\nb\nc". The mask is indexed by positions in the input,
        // not in `out`, which may be shorter.
        if (text[i] != u'\r' || in_string[std::size_t(i)]) {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != u'\n') {
            out += u'\n';
        }
    }
    return out;
}

// Normalises line ends before anything else, so that the parser and the VAR stripping see the same
// text. The call positions are offsets into `stripped.body`; they hold for that exact string and
// must be used before it is edited.
RoutineSource read_routine_source(const Value& routine)
{
    RoutineSource out;
    out.source = lf_only(text_field(routine, u"source"));
    out.parsed = studio5000::parse_routine_source(out.source);
    out.stripped = studio5000::strip_var_blocks(out.source);
    const QString& body = out.stripped.body;
    // A "call" inside a comment or a string calls nothing.
    const std::vector<bool> mask = st_text_mask(body, true);
    for (auto it = studio5000::call_statement_re().globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!mask[static_cast<std::size_t>(m.capturedStart())])
            out.calls.push_back({m.capturedStart(), m.capturedEnd(), m.captured(1)});
    }
    return out;
}

SclBlockResult build_scl_routine(const Value& routine, const OwnBlockName& own, const QString& prefix,
                                 const studio5000::AliasTargetIndex& tags,
                                 const std::vector<studio5000::ParsedFunctionBlock>& function_blocks,
                                 const BlockNames& names, const QString& db_name, const NameRenames& renames,
                                 const QHash<QString, QString>& shared)
{
    // Does the reading itself for a caller that has none. A caller that already holds a
    // RoutineSource can use the other overload, provided it was read from this same routine.
    return build_scl_routine(routine, read_routine_source(routine), own, prefix, tags, function_blocks, names, db_name,
                             renames, shared);
}

SclBlockResult build_scl_routine(const Value& routine, const RoutineSource& read, const OwnBlockName& own,
                                 const QString& prefix, const studio5000::AliasTargetIndex& tags,
                                 const std::vector<studio5000::ParsedFunctionBlock>& function_blocks,
                                 const BlockNames& names, const QString& db_name, const NameRenames& renames,
                                 const QHash<QString, QString>& shared)
{
    SclBlockResult r;
    QStringList& warnings = r.warnings;
    const QString name = text_field(routine, u"name");
    const QString& source = read.source;
    // Stays a null Value when the routine is no dictionary, which is why the uses below test
    // is_dict() first.
    const Value var_bindings = routine.is_dict() ? routine.as_dict().get(u"var_bindings") : Value();
    const QString lead = routine_prefix(name);

    // 2: the parse check; the tree only serves the starting values.
    const studio5000::ParsedRoutine& parsed = read.parsed;
    // A failed parse is no reason to stop: the steps below work on text, and the ones that want
    // the tree accept its absence by leaving out starting values or passing a null tree.
    if (!parsed.ast)
        warnings.append(lead + u"Tornelo's own ST parser rejects this source ("_s + parsed.error
                        + u") -- this line will also fail to compile in TIA Portal. Exported as-is; fix it in Tornelo "
                          u"and re-export."_s);

    // 3: VAR blocks out, routine calls as calls of static instances.
    Decls decls;
    for (const studio5000::Decl& d : read.stripped.decls)
        decls.emplace_back(d.name, d.type);
    QSet<QString> depends_on;
    Decls call_instances;  // (instance, final block name)
    QSet<QString> not_exported;
    QString stripped_body;
    {
        QString body;
        qsizetype kept = 0;
        const QString& text = read.stripped.body;
        // Rebuilds the body in one pass: the text between calls is copied as it is, and `kept`
        // marks where the last call ended. For a target "Fill", the call statement becomes
        // "Fill_Inst();" and Fill_Inst is noted with the final name of its block. Calling the same
        // routine twice notes the same instance twice; add_internal later declares it once, so
        // both calls run on the same static data.
        for (const RoutineCall& call : read.calls) {
            const QString& target = call.target;
            r.called_routines.append(target);
            body += QStringView(text).mid(kept, call.from - kept);
            kept = call.to;
            const std::optional<QString> block = names.call_target(target);
            if (!block) {
                // Collected in a set, so a target called from several places gives a single
                // warning.
                not_exported.insert(target);
                body += u"// call "_s + target + u"; -- NOT exported, see Tornelo export warnings"_s;
                continue;
            }
            const QString instance = target + u"_Inst"_s;
            call_instances.emplace_back(instance, *block);
            depends_on.insert(*block);
            body += instance + u"();"_s;
        }
        body += QStringView(text).mid(kept);
        stripped_body = std::move(body);
    }
    for (const QString& target : sorted_unique(not_exported))
        warnings.append(lead + u"'call "_s + target
                        + u";' targets a routine that is not among the exported blocks -- check whether it's disabled "
                          u"or was renamed in Tornelo. Left as a comment in the exported source; nothing calls it."_s);

    // 4-5: project function block instances called but never declared.
    const QHash<QString, QString>& fb_blocks = names.function_blocks;
    if (!function_blocks.empty()) {
        // A name counts as declared if it comes from a VAR block, a tag binding or a variable
        // shared between routines. The bound and shared ones have no declaration in this block, so
        // without them they could be taken for forgotten instances.
        QSet<QString> declared_names;
        for (const auto& [local, type] : decls)
            declared_names.insert(local);
        if (var_bindings.is_dict()) {
            for (const auto& [local, target] : var_bindings.as_dict())
                declared_names.insert(local);
        }
        for (auto it = shared.cbegin(); it != shared.cend(); ++it)
            declared_names.insert(it.key());
        // The type of an undeclared instance can be inferred only when the project has exactly one
        // function block. An empty `sole` stands for several candidates, and each such instance
        // then gets a warning instead of a declaration.
        const QString sole = function_blocks.size() == 1 ? function_blocks[0].name : QString();
        QSet<QString> fb_params;
        if (!sole.isEmpty() && function_blocks[0].ast) {
            for (const VarDecl& d : function_blocks[0].ast->var_input)
                fb_params.insert(d.name);
            for (const VarDecl& d : function_blocks[0].ast->var_output)
                fb_params.insert(d.name);
        }
        const RoutineAst* ast = parsed.ast ? &*parsed.ast : nullptr;
        for (const QString& instance : studio5000::find_undeclared_fb_instances(source, ast, declared_names)) {
            if (sole.isEmpty()) {
                warnings.append(lead + u"instance '"_s + instance + u"' is called but never declared, and the project has "_s
                                + QString::number(function_blocks.size())
                                + u" function block definitions -- cannot infer its type. Declare it explicitly in "
                                  u"Tornelo and re-export."_s);
                continue;
            }
            const QSet<QString> args = call_arg_names(source, instance);
            // The guess is rejected only on evidence against it, which needs parameters on one
            // side and keyword arguments on the other. If the sole block has the parameters Open
            // and Closed, a call "T1(IN := Start, PT := Delay)" shares none of them and is not
            // declared, whereas "V1(Open := Start)" is. One shared name is enough, compared with
            // its case.
            if (!fb_params.isEmpty() && !args.isEmpty() && !fb_params.intersects(args)) {
                warnings.append(lead + u"instance '"_s + instance
                                + u"' is called but never declared, and its call arguments don't match '"_s + sole
                                + u"' (the project's only function block) at all -- almost certainly a different, "
                                  u"undeclared type (a built-in TIMER/COUNTER the original author forgot to declare?), "
                                  u"not that one. NOT auto-declared -- declare '"_s
                                + instance + u"' explicitly in Tornelo with its real type and re-export."_s);
                continue;
            }
            // From here on the instance is treated like one the source declared: the loops below
            // give it its type, its dependency and its line in the VAR section.
            decls.emplace_back(instance, sole);
            warnings.append(lead + u"instance '"_s + instance
                            + u"' is called but never declared in the source -- auto-declared as a '"_s
                            + fb_blocks.value(sole) + u"' instance for export. Verify in Tornelo."_s);
        }
    }

    // 6: the variables shared with other routines by their one path, bound
    // tags as tag data block members.
    Value own_bindings = var_bindings;
    // Shared variables are taken out of the bindings because their names are replaced with their
    // paths just below. Left in, they would be handled a second time as bindings of this routine.
    if (var_bindings.is_dict() && !shared.isEmpty()) {
        Dict kept;
        for (const auto& [local, target] : var_bindings.as_dict()) {
            if (!shared.contains(local))
                kept.set(local, target);
        }
        own_bindings = Value(kept);
    }
    // Must run before any local is renamed, since the bindings are keyed by the names the source
    // uses. It also sorts the bound names: those in `resolved` get no declaration here, while
    // those in `orphaned` are declared as locals further down.
    RewiredBody rewired = rewire_tag_bindings(replace_names_in_code(stripped_body, shared), own_bindings, prefix, tags,
                                              renames, db_name, name, warnings);
    QString body = std::move(rewired.body);

    // 7-9: the one VAR section.
    const std::vector<DeclaredValue> initials =
        parsed.ast ? studio5000::declared_initial_values(*parsed.ast) : std::vector<DeclaredValue>();
    // SCL compares names without case: `taken` holds every legal name the
    // section will declare (folded) before any is declared, so a renamed
    // one never lands on a name declared after it; `declared` the folded
    // names declared so far, so a second name differing only in case is
    // renamed too.
    const auto legal = [](const QString& local) { return is_valid_scl_identifier(local) && !is_scl_reserved(local); };
    QSet<QString> taken;
    for (const auto& [local, type] : decls) {
        if (!rewired.resolved.contains(local) && !shared.contains(local) && legal(local))
            taken.insert(local.toCaseFolded());
    }
    // Orphaned names and call instances are reserved as well, although they are declared last.
    // Otherwise a local renamed earlier could be given a name that one of them needs.
    for (const auto& [local, target] : rewired.orphaned) {
        if (legal(local))
            taken.insert(local.toCaseFolded());
    }
    for (const auto& [instance, block] : call_instances) {
        if (legal(instance))
            taken.insert(instance.toCaseFolded());
    }
    QSet<QString> seen;
    QSet<QString> declared;
    QHash<QString, QString> final_of;
    Decls internal_decls;
    // Takes each spelling once, so the first type offered for a name wins and later offers do
    // nothing. With "Level" declared, "level" is legal by itself but its folded form is taken, so
    // it is renamed in the declaration and the body together. The order of the three loops that
    // call this therefore decides who keeps a contested name.
    const auto add_internal = [&](const QString& local, const QString& type_text) {
        if (seen.contains(local))
            return;
        seen.insert(local);
        QString final_name = local;
        if (!legal(local) || declared.contains(local.toCaseFolded())) {
            final_name = make_scl_safe_name(local, taken, true);
            taken.insert(final_name.toCaseFolded());
            warnings.append(lead + u"local name '"_s + local
                            + u"' isn't a legal/available SCL identifier (reserved word or invalid character) -- "
                              u"renamed to '"_s
                            + final_name + u"' throughout this routine."_s);
            body = rename_in_code(body, local, final_name);
        }
        final_of.insert(local, final_name);
        declared.insert(final_name.toCaseFolded());
        internal_decls.emplace_back(final_name, type_text);
    };
    const QString context = u"Routine '"_s + name + u'\'';
    for (const auto& [local, type] : decls) {
        if (rewired.resolved.contains(local) || shared.contains(local))
            continue;
        QString type_text;
        if (const ArrayType* array = studio5000::declared_array(parsed, local)) {
            // The bounds and element type as declared: SCL counts from the
            // same index.
            TypeSpecPtr element = array->element_type;
            // Walks through nested arrays to the innermost element, because an array of project
            // function blocks depends on that block just as a single instance does.
            while (const auto* inner = node_cast<ArrayType>(element))
                element = inner->element_type;
            if (const auto* named = node_cast<NamedType>(element)) {
                if (const auto fb = fb_blocks.constFind(named->name); fb != fb_blocks.cend())
                    depends_on.insert(*fb);
            }
            type_text = scl_type_spec(std::make_shared<ArrayType>(*array), warnings, context, fb_blocks);
        } else {
            if (const auto fb = fb_blocks.constFind(type); fb != fb_blocks.cend())
                depends_on.insert(*fb);
            type_text = scl_type(type, warnings, context, fb_blocks);
        }
        // The `seen` test keeps a name declared twice from giving the same warning twice;
        // add_internal would drop the second declaration anyway.
        if (const DeclaredValue* init = find_initial(initials, local); init && !seen.contains(local)) {
            const std::optional<QString> literal = scl_initial_text(init->type, init->value);
            if (literal)
                type_text += u" := "_s + *literal;
            else
                warnings.append(lead + u"initial value of '"_s + local
                                + u"' isn't exported -- set it in TIA Portal by hand."_s);
        }
        add_internal(local, type_text);
    }
    for (const auto& [local, target] : rewired.orphaned) {
        // A bound name that has no declaration in the source gives no type, so DINT stands in. One
        // that was already added in the loop above is left as it is by `seen`.
        QString fallback = u"DINT"_s;
        for (const auto& [declared, type] : decls) {
            if (declared == local) {
                fallback = type;
                break;
            }
        }
        const QString type_text = scl_type(fallback, warnings, context, fb_blocks);
        add_internal(local, type_text);
    }
    // The quotes make the type a reference to a block by its final name, for example Fill_Inst :
    // "FB_Fill".
    for (const auto& [instance, block] : call_instances)
        add_internal(instance, u'"' + block + u'"');

    // The members of function block instances that their block renamed.
    for (const auto& [local, type] : decls) {
        // The body already holds the final local names, so the instance is looked up under its new
        // name rather than its declared one. Names missing from `final_of` are not declared in
        // this block and are passed over.
        if (const auto it = names.fb_renames.constFind(type); it != names.fb_renames.cend() && final_of.contains(local))
            body = rename_instance_members(body, final_of.value(local), *it);
    }

    // 10-11: "#" before the block's names, then the TIA Portal rewrites.
    QStringList internal_names;
    // Takes the final names, since the renames are already in the body and the old spellings would
    // no longer be found there.
    for (const auto& [local, type] : internal_decls)
        internal_names.append(local);
    body = prefix_locals(body, internal_names);
    body = wrap_timer_et_reads(body, internal_decls, name, warnings);
    body = rewrite_stdlib_calls(body, name, warnings);
    body = strip_leftover_time_literals(body, name, warnings);
    // Has to look before scl_escape_literals, which writes these separators as escapes and so
    // leaves nothing to detect.
    if (studio5000::detail::literal_holds_separator(body))
        warnings.append(lead + u"a string literal holds a Unicode line or paragraph separator (U+2028 or U+2029), which no TIA "
                           u"Portal String holds -- written as the '$hh' escapes of its UTF-8 bytes, so the text is "
                           u"longer than Tornelo's and compares unequal to it; change the text in Tornelo and "
                           u"re-export."_s);
    body = scl_escape_literals(body);

    // 12: the block's name.
    r.name = own.name;
    if (own.illegal)
        warnings.append(u"Routine name '"_s + name + u"' isn't a legal SCL identifier -- exported as block '"_s + r.name
                        + u"' instead."_s);

    // 13-14: a block with an empty interface cannot be instantiated.
    if (internal_decls.empty())
        internal_decls.emplace_back(u"_Unused"_s, u"Bool"_s);
    QString section = u"VAR\n"_s;
    for (const auto& [local, type] : internal_decls)
        section += u"   "_s + local + u" : "_s + type + u";\n"_s;
    section += u"END_VAR\n\n"_s;
    r.text = block_text(r.name, section, body);
    // Lists final block names, without quotes and without repeats: the routines called and the
    // project function blocks used as types.
    r.depends_on = sorted_unique(depends_on);
    return r;
}

// Unlike a routine, a function block keeps its separate input, output and local sections, because
// its callers address the parameters by name. The names come from the rename map, the body follows
// them, and the sections are written last. Without a syntax tree the sections are empty and a
// warning carries the parse error.
SclBlockResult build_scl_function_block(const studio5000::ParsedFunctionBlock& parsed, const OwnBlockName& own,
                                        const BlockNames& names)
{
    SclBlockResult r;
    QStringList& warnings = r.warnings;
    const QString& name = parsed.name;
    if (!parsed.ast)
        warnings.append(u"Function block '"_s + name + u"': failed to parse ("_s + parsed.error
                        + u") -- exported as an empty shell; fix the source in Tornelo and re-export."_s);
    const FunctionBlockAst no_ast;
    const FunctionBlockAst& ast = parsed.ast ? *parsed.ast : no_ast;
    const std::vector<DeclaredValue> initials =
        parsed.ast ? studio5000::declared_initial_values(*parsed.ast) : std::vector<DeclaredValue>();

    // Declarations SCL refuses are renamed throughout the block, and the
    // calls of its instances follow (BlockNames::fb_renames).
    const QHash<QString, QString> renames = scl_declaration_renames(parsed);
    // A name without an entry maps to itself, so this can be asked about every declaration.
    const auto final_name = [&renames](const QString& local) { return renames.value(local, local); };
    QString body = studio5000::fb_body_text(parsed.source);
    QStringList local_names;
    QSet<QString> warned;
    for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_local}) {
        for (const VarDecl& d : *decls) {
            local_names.append(final_name(d.name));
            // Names entered as themselves also stop here, so a warning is given just for a name
            // that really changes, and once per spelling.
            if (final_name(d.name) == d.name || warned.contains(d.name))
                continue;
            warned.insert(d.name);
            warnings.append(u"Function block '"_s + name + u"': "_s
                            + (decls == &ast.var_local ? u"local"_s : u"parameter"_s) + u" name '"_s + d.name
                            + u"' isn't a legal/available SCL identifier (reserved word, invalid character or another "
                              u"declaration's name in other letter case) -- renamed to '"_s
                            + final_name(d.name) + u"' throughout this block and in the calls of its instances."_s);
            body = rename_in_code(body, d.name, final_name(d.name));
        }
    }
    // Follows renamed parameters of other blocks that have instances here. It comes after the loop
    // above because it looks for instances under their final names, which the body holds only
    // then.
    for (const VarDecl& d : ast.var_local) {
        const auto* named = node_cast<NamedType>(d.type_spec.get());
        if (!named)
            continue;
        if (const auto it = names.fb_renames.constFind(named->name); it != names.fb_renames.cend())
            body = rename_instance_members(body, final_name(d.name), *it);
    }
    if (studio5000::detail::literal_holds_separator(body))
        r.warnings.append(u"Function block '"_s + parsed.name + u"': "_s + u"a string literal holds a Unicode line or paragraph separator (U+2028 or U+2029), which no TIA "
                           u"Portal String holds -- written as the '$hh' escapes of its UTF-8 bytes, so the text is "
                           u"longer than Tornelo's and compares unequal to it; change the text in Tornelo and "
                           u"re-export."_s);
    // The prefix pass needs the final names gathered above, and escaping comes last so that no
    // later step has to read escaped literals.
    body = scl_escape_literals(prefix_locals(body, local_names));

    r.name = own.name;
    if (own.illegal)
        warnings.append(u"Function block name '"_s + name + u"' isn't a legal SCL identifier -- exported as block '"_s
                        + r.name + u"' instead."_s);

    const QString context = u"Function block '"_s + name + u'\'';
    QSet<QString> depends_on;
    // Writes one section, or nothing at all when it has no declarations, so no empty VAR_INPUT
    // appears. It also adds to `depends_on` and `warnings` as it goes.
    const auto section = [&](const QString& kind, const std::vector<VarDecl>& decls) {
        if (decls.empty())
            return QString();
        QString out = kind + u'\n';
        for (const VarDecl& d : decls) {
            // A nested project block, alone or as an array's elements, is
            // typed and ordered by its final name.
            const TypeSpec* element = d.type_spec.get();
            while (const auto* array = node_cast<ArrayType>(element))
                element = array->element_type.get();
            if (const auto* named = node_cast<NamedType>(element)) {
                if (const auto fb = names.function_blocks.constFind(named->name); fb != names.function_blocks.cend())
                    depends_on.insert(*fb);
            }
            QString type_text = scl_type_spec(d.type_spec, warnings, context, names.function_blocks);
            // Starting values are stored under the declared name, so the lookup uses d.name, while
            // the line written below uses the final name.
            if (const DeclaredValue* init = find_initial(initials, d.name)) {
                if (const std::optional<QString> literal = scl_initial_text(init->type, init->value))
                    type_text += u" := "_s + *literal;
            }
            out += u"   "_s + final_name(d.name) + u" : "_s + type_text + u";\n"_s;
        }
        return out + u"END_VAR\n\n"_s;
    };
    const QString sections =
        section(u"VAR_INPUT"_s, ast.var_input) + section(u"VAR_OUTPUT"_s, ast.var_output) + section(u"VAR"_s, ast.var_local);
    r.text = block_text(r.name, sections, body);
    // `depends_on` is filled by the section calls, so it can be read only after all three have
    // run.
    r.depends_on = sorted_unique(depends_on);
    return r;
}

}  // namespace hmi::logic::tia
