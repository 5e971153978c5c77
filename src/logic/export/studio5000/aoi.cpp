/*
 * Turns parsed function blocks into add-on instruction XML and gathers what the format cannot
 * carry as warnings, without stopping. The name table decides the exported names, and the
 * definition order sorts blocks so that held ones come first. Building one instruction writes
 * parameters, then local tags, then the body, whose text goes through the timer, call and name
 * rewrites in that order. Until the last step the block's own members keep their declared names in
 * the body, because the earlier passes look them up by those.
 */
#include "logic/export/studio5000/aoi.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/fb_call_rewrite.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/name_renames.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/st_routine.h"
#include "logic/export/studio5000/timer_rewrite.h"
#include "logic/export/studio5000/xml_text.h"
#include "logic/st/parser.h"

#include <algorithm>
#include <optional>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using detail::text_mask;

namespace {

// Each attribute brings its own leading space, so the result can be appended straight after a
// quoted one. A scalar has no Dimension, and a type for which radix_of returns nothing has no
// Radix.
QString type_attrs(const TypeSpecPtr& type_spec)
{
    const auto [data_type, dimension] = type_spec_to_studio(type_spec);
    const QString radix = radix_of(data_type);
    return u" DataType=\""_s + xml_escape(data_type) + u'"'
        + (dimension != 0 ? u" Dimension=\""_s + QString::number(dimension) + u'"' : QString())
        + (radix.isEmpty() ? QString() : u" Radix=\""_s + radix + u'"');
}

}  // namespace

std::pair<QString, int> type_spec_to_studio(const TypeSpecPtr& type_spec)
{
    if (const auto* scalar = node_cast<ScalarType>(type_spec)) {
        const QString name = scalar->name();
        return {name == u"TIME" ? u"DINT"_s : name, 0};
    }
    if (const auto* named = node_cast<NamedType>(type_spec))
        return {fb_instance_data_type(named->name), 0};
    if (const auto* array = node_cast<ArrayType>(type_spec)) {
        // ARRAY[1..10] gets 10 + 1 = 11 elements, element 0 being the spare one; ARRAY[-2..3] gets
        // 3 + 2 + 1 = 6. The clamp keeps the narrowing to int from wrapping.
        const std::int64_t count = array->lower >= 0 ? array->upper + 1 : array->upper - array->lower + 1;
        // Only the type of the recursive result is used, so inner counts drop out: ARRAY[0..3] of
        // ARRAY[0..9] of TIME becomes DINT with dimension 4.
        return {type_spec_to_studio(array->element_type).first,
                static_cast<int>(std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max()))};
    }
    return {u"DINT"_s, 0};
}

QStringList array_warnings(const QString& lead, const QString& name, const TypeSpecPtr& type_spec)
{
    const auto* array = node_cast<ArrayType>(type_spec);
    if (!array)
        return {};
    const auto [element, count] = type_spec_to_studio(type_spec);
    // The two checks are independent: an array from below 0 that also holds arrays gets both
    // messages.
    QStringList said;
    if (array->lower < 0)
        said << lead + u"array '"_s + name + u"' is declared from "_s + QString::number(array->lower)
                    + u", and Studio 5000 counts an array from 0 -- declared with its "_s
                    + QString::number(count) + u" elements, so an index from 0 names the same element and one below 0 names none; shift its "
                      u"indexes by hand in Studio 5000."_s;
    // The tag is declared with one dimension of the innermost elements'
    // type: the indexes of the inner arrays name nothing in it.
    if (node_cast<ArrayType>(array->element_type))
        said << lead + u"array '"_s + name + u"' holds arrays, and the export declares one dimension -- "_s
                    + QString::number(count) + u" elements of "_s + element
                    + u", so the indexes of its inner arrays name none; declare its dimensions by hand in Studio "
                      u"5000."_s;
    return said;
}

QString fb_body_text(QStringView source)
{
    // Offsets into source, with -1 for a word not met yet. The handler below assigns both again,
    // so nothing found before a ParseError carries over.
    qsizetype start = -1;
    qsizetype end = -1;
    try {
        // The words as the soft PLC reads them: one spelt in a string or a
        // comment of the body ('END_VAR', "// END_FUNCTION_BLOCK") ends
        // nothing.
        for (const SourceToken& t : source_tokens(source, SourceUnit::FunctionBlock)) {
            if (t.kind != SourceToken::Kind::Keyword)
                continue;
            const QStringView word = source.sliced(t.start, t.length);
            // Each END_VAR overwrites start, so the last one wins, while end is set once and keeps
            // the first END_FUNCTION_BLOCK. Several VAR sections before the body are skipped this
            // way.
            if (word.compare(u"END_VAR", Qt::CaseInsensitive) == 0)
                start = t.start + t.length;
            else if (end < 0 && word.compare(u"END_FUNCTION_BLOCK", Qt::CaseInsensitive) == 0)
                end = t.start;
        }
        // Without an END_VAR the body begins at the start of the source.
        start = std::max<qsizetype>(start, 0);
    } catch (const ParseError&) {
        // Not a block the soft PLC reads: the words are found as written.
        const qsizetype last_end_var = source.lastIndexOf(u"END_VAR");
        // 7 is the length of END_VAR. Unlike the token comparison above, these searches match
        // upper case only.
        start = last_end_var < 0 ? 0 : last_end_var + 7;
        end = source.indexOf(u"END_FUNCTION_BLOCK");
    }
    // A block without its closing word runs to the end of the source.
    if (end < 0)
        end = source.size();
    // An END_VAR behind the first END_FUNCTION_BLOCK leaves no body; this also keeps a negative
    // length from reaching sliced().
    if (end <= start)
        return {};
    QStringView body = source.sliced(start, end - start);
    // Only line feeds go, so the indentation of the first code line stays: two line feeds, two
    // spaces and "x := 1;" keep the two spaces.
    while (body.startsWith(u'\n'))
        body = body.sliced(1);
    while (body.endsWith(u'\n'))
        body.chop(1);
    return body.toString();
}

QString aoi_param_xml(const VarDecl& decl, const QString& usage) { return aoi_param_xml(decl, decl.name, usage); }

QString aoi_param_xml(const VarDecl& decl, const QString& name, const QString& usage)
{
    return u"<Parameter Name=\""_s + xml_escape(name) + u'"' + type_attrs(decl.type_spec) + u" Usage=\""_s + usage
        + u"\" Required=\"true\" Visible=\"true\"/>"_s;
}

QString aoi_local_tag_xml(const VarDecl& decl) { return aoi_local_tag_xml(decl, decl.name); }

QString aoi_local_tag_xml(const VarDecl& decl, const QString& name)
{
    return u"<LocalTag Name=\""_s + xml_escape(name) + u'"' + type_attrs(decl.type_spec)
        + u" ExternalAccess=\"Read/Write\"/>"_s;
}

AoiNameTable aoi_name_table(const std::vector<ParsedFunctionBlock>& function_blocks,
                            const QSet<QString>& folded_type_names, QStringList& warnings)
{
    AoiNameTable table;
    // Folded names that are used up: the data types at first, then each instruction's exported
    // name as it is settled. List order therefore decides who keeps a name: of "Motor" and "MOTOR"
    // the second is renamed.
    QSet<QString> taken = folded_type_names;
    for (const ParsedFunctionBlock& fb : function_blocks) {
        if (table.contains(fb.name))
            continue;
        AoiNames names{fb.name, {}};
        if (studio_refuses(fb.name) || taken.contains(fb.name.toCaseFolded())) {
            // An empty block name has nothing to derive from, so "Block" serves as the base.
            names.name = studio_safe_name(fb.name.isEmpty() ? u"Block"_s : fb.name, taken);
            warnings.append(u"Function block '"_s + fb.name
                            + u"': the name isn't an instruction name Studio 5000 accepts (an invalid identifier, a "
                              u"reserved word or built-in type name, or another data type's name in other letter "
                              u"case) -- exported as '"_s
                            + names.name + u"'; the tags of its instances and their calls use that name."_s);
        }
        taken.insert(names.name.toCaseFolded());
        if (fb.ast) {
            // Member names must differ within one instruction only, so each block starts a fresh
            // set. It begins with the two parameters build_aoi writes into every instruction.
            QSet<QString> members{u"enablein"_s, u"enableout"_s};
            // Inputs come before outputs and outputs before locals, so on a clash the later
            // section's name is the one that changes.
            for (const auto* decls : {&fb.ast->var_input, &fb.ast->var_output, &fb.ast->var_local}) {
                for (const VarDecl& d : *decls) {
                    QString out = d.name;
                    if (studio_refuses(d.name) || members.contains(d.name.toCaseFolded())) {
                        out = studio_safe_name(d.name, members);
                        names.renames.emplace_back(d.name, out);
                        warnings.append(u"Function block '"_s + fb.name + u"': '"_s + d.name
                                        + u"' isn't a parameter or local tag name Studio 5000 accepts (an invalid "
                                          u"identifier, a reserved word or built-in type name, or another name of "
                                          u"the instruction in other letter case) -- exported as '"_s
                                        + out + u"'; the instruction's logic and its callers use that name."_s);
                    }
                    // The exported name is recorded, not the declared one: a later member spelt
                    // like a name made up here is then renamed in its turn.
                    members.insert(out.toCaseFolded());
                }
            }
        }
        table.insert(fb.name, std::move(names));
    }
    // The instances declare the block by the name its source gives: that
    // name leads to the instruction too, unless a record has it.
    for (const ParsedFunctionBlock& fb : function_blocks) {
        if (!table.contains(soft_plc_block_name(fb)))
            table.insert(soft_plc_block_name(fb), table.value(fb.name));
    }
    return table;
}

std::vector<std::size_t> aoi_definition_order(const std::vector<ParsedFunctionBlock>& function_blocks,
                                              QStringList& warnings)
{
    const std::size_t n = function_blocks.size();
    // A name leads to its first record; a source's name to its block where
    // no record has it, as for the instances.
    QHash<QString, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        if (!index.contains(function_blocks[i].name))
            index.insert(function_blocks[i].name, i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (const QString own = soft_plc_block_name(function_blocks[i]); !index.contains(own))
            index.insert(own, i);
    }
    // holds[i] lists the blocks that block i has instances of. Two instances of one block enter it
    // twice, which does no harm, as the second visit finds it already written.
    std::vector<std::vector<std::size_t>> holds(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!function_blocks[i].ast)
            continue;
        const FunctionBlockAst& ast = *function_blocks[i].ast;
        for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_local}) {
            for (const VarDecl& d : *decls) {
                const TypeSpec* element = d.type_spec.get();
                // An array of instances depends on the block just as a single instance does, so
                // the array levels are peeled off down to the element type.
                while (const auto* array = node_cast<ArrayType>(element))
                    element = array->element_type.get();
                if (const auto* named = node_cast<NamedType>(element)) {
                    // Types that lead to no block of the list, such as a standard block's, put no
                    // constraint on the order.
                    if (const auto it = index.constFind(named->name); it != index.cend())
                        holds[i].push_back(*it);
                }
            }
        }
    }
    // Depth first, in list order: a block's held blocks go out just before
    // it; one met again while its own are still being written is a cycle.
    // The path is kept by hand, so a long chain of blocks needs no stack.
    enum class State { New, Open, Done };
    std::vector<State> state(n, State::New);
    std::vector<bool> in_cycle(n, false);
    std::vector<std::size_t> order;
    order.reserve(n);
    std::vector<std::pair<std::size_t, std::size_t>> path;  // (block, next held block to visit)
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] != State::New)
            continue;
        state[start] = State::Open;
        path.emplace_back(start, 0);
        while (!path.empty()) {
            // These are references into path, bound anew on each turn because the emplace_back
            // below may move its elements.
            auto& [i, next] = path.back();
            // All held blocks are out, so this one may follow. If block 0 holds 1 and 1 holds 2,
            // the order becomes 2, 1, 0.
            if (next == holds[i].size()) {
                state[i] = State::Done;
                order.push_back(i);
                path.pop_back();
                continue;
            }
            // next is advanced before the path grows: afterwards the reference may dangle, and the
            // block must resume at its following entry when it is on top again.
            const std::size_t held = holds[i][next++];
            if (state[held] == State::New) {
                state[held] = State::Open;
                path.emplace_back(held, 0);
            } else if (state[held] == State::Open) {
                // An Open block is on the path, so everything from the top back down to it forms
                // the cycle. With 0 holding 1 and 1 holding 0, the walk marks 1, then 0; a block
                // holding itself marks only itself.
                for (auto k = path.rbegin(); k != path.rend(); ++k) {
                    in_cycle[k->first] = true;
                    if (k->first == held)
                        break;
                }
            }
        }
    }
    QStringList cycle;
    for (std::size_t i = 0; i < n; ++i) {
        if (in_cycle[i])
            cycle << u'\'' + function_blocks[i].name + u'\'';
    }
    if (cycle.size() == 1)
        warnings.append(u"Function block "_s + cycle.first()
                        + u" holds an instance of itself -- Studio 5000 refuses an add-on instruction that holds "
                          u"itself, directly or through another; break the cycle in Tornelo and re-export."_s);
    else if (!cycle.isEmpty())
        warnings.append(u"Function blocks "_s + cycle.join(u", "_s)
                        + u" hold instances of each other or of themselves in a cycle -- Studio 5000 refuses an "
                          u"add-on instruction that holds itself, directly or through another; break the cycle in "
                          u"Tornelo and re-export."_s);
    // Each index is in the result exactly once, blocks of a cycle included, so no instruction is
    // lost over a cycle.
    return order;
}

QString rename_aoi_uses(const QString& body, const QHash<QString, QString>& instances, const AoiNameTable& table)
{
    // One pass over "<instance>.<member>" and one over the converted calls.
    QHash<QString, const AoiNames*> of_instance;
    // Only instances whose block has renamed members are kept. The pointers lead into table, which
    // must stay unchanged while they are in use.
    for (auto it = instances.cbegin(); it != instances.cend(); ++it) {
        const auto names = table.constFind(*it);
        if (names != table.cend() && !names->renames.empty())
            of_instance.insert(it.key(), &*names);
    }
    // A call names the block, not the instance, so renamed instructions are collected from the
    // whole table.
    QHash<QString, QString> calls;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it->name != it.key())
            calls.insert(it.key(), it->name);
    }
    if (of_instance.isEmpty() && calls.isEmpty())
        return body;
    // The first alternative takes a word at a line's start directly before "(", with its
    // indentation; the second takes an instance and member pair anywhere. The lookahead leaves the
    // parenthesis out of the match.
    static const QRegularExpression use = py_regex(
        u"(?P<call>^[ \\t]*[A-Za-z_][A-Za-z0-9_]*(?=\\())|\\b(?P<inst>[A-Za-z_][A-Za-z0-9_]*)\\.(?P<member>[A-Za-z_][A-Za-z0-9_]*)\\b"_s,
        QRegularExpression::MultilineOption);
    const std::vector<bool> mask = text_mask(body, true);
    QString out;
    // Everything in body before this offset is already in out, either copied or replaced.
    qsizetype kept = 0;
    for (auto it = use.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (mask[std::size_t(m.capturedStart())])
            continue;
        if (m.capturedStart(u"call") >= 0) {
            const QString word = m.captured(u"call").trimmed();
            const auto to = calls.constFind(word);
            if (to == calls.cend())
                continue;
            // The match includes the indentation, so the word's start is counted back from its
            // end. For two spaces and "Pump(", the end is 6 and the start 6 - 4 = 2, and the
            // spaces are copied unchanged.
            const qsizetype at = m.capturedEnd(u"call") - word.size();
            out += QStringView(body).sliced(kept, at - kept);
            out += *to;
            kept = m.capturedEnd(u"call");
            continue;
        }
        // A pair behind a dot belongs to a longer path: in "x[1].a.b" the "a" is a member of x[1],
        // even if an instance is called a.
        if (m.capturedStart(u"inst") > 0 && body[m.capturedStart(u"inst") - 1] == u'.')
            continue;
        const auto names = of_instance.constFind(m.captured(u"inst"));
        if (names == of_instance.cend())
            continue;
        for (const auto& [from, to] : (*names)->renames) {
            if (from == m.captured(u"member")) {
                out += QStringView(body).sliced(kept, m.capturedStart(u"member") - kept);
                out += to;
                kept = m.capturedEnd(u"member");
                break;
            }
        }
    }
    // A replacement ends behind offset 0, so 0 here means that nothing was replaced.
    if (kept == 0)
        return body;
    out += QStringView(body).sliced(kept);
    return out;
}

AoiResult build_aoi(const Value& function_block, int scan_ms)
{
    // Without a name table or parameters, the block keeps its declared names and calls to other
    // user blocks are not converted.
    return build_aoi(parse_function_block_record(function_block), nullptr, scan_ms);
}

AoiResult build_aoi(const ParsedFunctionBlock& function_block, const AoiNames* names, int scan_ms,
                    const FbParameterTable* parameters, const AoiNameTable* table)
{
    AoiResult r;
    r.name = names ? names->name : function_block.name;
    // Maps a declared parameter or local name to its exported one, and returns it unchanged when
    // it has no rename.
    const auto exported = [&](const QString& declared) {
        if (names) {
            for (const auto& [from, to] : names->renames) {
                if (from == declared)
                    return to;
            }
        }
        return declared;
    };
    const QString& source = function_block.source;
    static const FunctionBlockAst empty;
    if (!function_block.ast)
        r.warnings.append(u"Function block '"_s + r.name + u"': failed to parse ("_s + function_block.error
                          + u") -- exported as an empty AOI shell; fix the source in Tornelo and re-export."_s);
    // The empty tree lets the declaration loops below run without a null check when the source did
    // not parse.
    const FunctionBlockAst& ast = function_block.ast ? *function_block.ast : empty;
    QStringList lines;
    lines << u"<AddOnInstructionDefinition Name=\""_s + xml_escape(r.name)
                 + u"\" Revision=\"1.0\" ExecutePrescan=\"false\" ExecutePostscan=\"false\" "
                   u"ExecuteEnableInFalse=\"false\" SoftwareRevision=\""_s
                 + QString::number(kDefaultMajorRev) + u".00\">"_s
          << u"<Parameters>"_s
          << u"<Parameter Name=\"EnableIn\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Input\" Required=\"false\" "
             u"Visible=\"false\"/>"_s
          << u"<Parameter Name=\"EnableOut\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Output\" "
             u"Required=\"false\" Visible=\"false\"/>"_s;
    const QString lead = u"Function block '"_s + function_block.name + u"': "_s;
    for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_local}) {
        for (const VarDecl& d : *decls) {
            r.warnings.append(array_warnings(lead, d.name, d.type_spec));
        }
    }
    for (const VarDecl& d : ast.var_input)
        lines << aoi_param_xml(d, exported(d.name), u"Input"_s);
    for (const VarDecl& d : ast.var_output)
        lines << aoi_param_xml(d, exported(d.name), u"Output"_s);
    lines << u"</Parameters>"_s << u"<LocalTags>"_s;
    if (ast.var_local.empty())
        lines << QString();
    // The standard blocks among the locals: a TON as its accumulator, the
    // others Studio 5000's Structured Text cannot call said.
    QSet<QString> timers;
    // The names are needed complete before any local tag is written, because the tags of all
    // timers are chosen together.
    for (const VarDecl& d : ast.var_local) {
        if (const auto* named = node_cast<NamedType>(d.type_spec); named && named->name == u"TON")
            timers.insert(d.name);
    }
    // Their tags, beside every name the instruction has in any letter case
    // (Studio 5000 refuses a second local tag of a name).
    TimerTagTable timer_tags;
    QString body = fb_body_text(source);
    // Strings and comments set aside once, for the preset check and the
    // rewrites alike.
    std::optional<detail::SetAsideTexts> aside;
    if (!timers.isEmpty()) {
        // Both the declared and the exported names are taken: the body uses the declared ones
        // until the final replacement, and the finished instruction the exported ones. A timer tag
        // equal to either would merge with another variable.
        QSet<QString> taken{u"enablein"_s, u"enableout"_s};
        for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_local}) {
            for (const VarDecl& d : *decls) {
                taken.insert(d.name.toCaseFolded());
                taken.insert(exported(d.name).toCaseFolded());
            }
        }
        // Names the source uses without declaring them count too, or a timer tag could capture
        // such a reference.
        for (const QString& n : detail::names_used(source))
            taken.insert(n.toCaseFolded());
        // A timer the body gives a variable preset holds its Q and time too.
        QSet<QString> variable_presets;
        // The texts are set aside early only if the body mentions a preset; the rewrite step below
        // then takes over the same result, since body has not changed in between.
        if (names_a_preset(body)) {
            aside = detail::set_texts_aside(body);
            collect_variable_presets(aside->body, timers, variable_presets);
        }
        timer_tags = timer_tag_names(timers, taken, variable_presets);
    }
    for (const VarDecl& d : ast.var_local) {
        const auto* named = node_cast<NamedType>(d.type_spec);
        const QString type = named ? named->name : QString();
        if (type == u"TON") {
            // Every TON local was put into timers above under this same test, which is what the
            // unchecked dereference relies on.
            const TimerTags& t = *timer_tags.constFind(d.name);
            // The TON gets no tag under its own name: these tags stand for it, and the rewritten
            // body refers to them.
            lines << u"<LocalTag Name=\""_s + xml_escape(t.acc)
                         + u"\" DataType=\"DINT\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>"_s
                  << u"<LocalTag Name=\""_s + xml_escape(t.en)
                         + u"\" DataType=\"BOOL\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>"_s;
            // Only a timer that has a q tag needs the further pair, its time and its Q.
            if (!t.q.isEmpty()) {
                lines << u"<LocalTag Name=\""_s + xml_escape(t.run)
                             + u"\" DataType=\"DINT\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>"_s
                      << u"<LocalTag Name=\""_s + xml_escape(t.q)
                             + u"\" DataType=\"BOOL\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>"_s;
            }
            continue;
        }
        if (const QString said = uncallable_block_warning(lead, d.name, type, u"local tag"); !said.isEmpty())
            r.warnings.append(said);
        // aoi is a default iterator when there is no table or the type is not a named one, so the
        // condition tests both again before it compares or dereferences it.
        if (const auto aoi = table && named ? table->constFind(named->name) : AoiNameTable::const_iterator();
            table && named && aoi != table->cend() && aoi->name != named->name) {
            // An instance of a block whose instruction is renamed has that
            // instruction's type.
            lines << u"<LocalTag Name=\""_s + xml_escape(exported(d.name)) + u"\" DataType=\""_s + xml_escape(aoi->name)
                         + u"\" ExternalAccess=\"Read/Write\"/>"_s;
            continue;
        }
        lines << aoi_local_tag_xml(d, exported(d.name));
    }
    lines << u"</LocalTags>"_s << u"<Routines><Routine Name=\"Logic\" Type=\"ST\"><STContent>"_s;
    // The names are gathered over all three sections so that one warning covers the whole block.
    QStringList initialized;
    for (const auto* block : {&ast.var_input, &ast.var_output, &ast.var_local}) {
        for (const VarDecl& d : *block) {
            if (d.init)
                initialized << d.name;
        }
    }
    if (!initialized.isEmpty())
        r.warnings.append(u"Function block '"_s + r.name + u"': initial values on "_s + initialized.join(u", "_s)
                          + u" aren't exported to the AOI -- set them as the AOI parameter/local tag defaults in "
                            u"Studio 5000."_s);
    FbInstances instances;
    QHash<QString, QString> of_instance;
    // Calls need the parameter order of the called block and its exported names, so without both
    // tables the instances stay empty and the call pass is skipped.
    if (parameters && table) {
        for (const VarDecl& d : ast.var_local) {
            const auto* named = node_cast<NamedType>(d.type_spec);
            if (named && parameters->contains(named->name)) {
                instances.emplace_back(d.name, named->name);
                of_instance.insert(d.name, named->name);
            }
        }
    }
    if (!timers.isEmpty() || !instances.empty()) {
        // The timer and call passes rewrite code only: strings and comments
        // stand aside meanwhile.
        const detail::SetAsideTexts texts = aside ? std::move(*aside) : detail::set_texts_aside(body);
        QStringList said;
        QString code = texts.body;
        // Timers go first, and both passes work on the set-aside text, so a ":=" or a call spelt
        // in a string is not rewritten.
        if (!timers.isEmpty())
            code = rockwellize_timers(code, timers, scan_ms, function_block.name, said, nullptr, nullptr, &timer_tags);
        if (!instances.empty())
            code = rockwellize_fb_calls(code, instances, *parameters, function_block.name, said);
        // The texts return before the renaming, which masks strings and comments by itself. The
        // renaming must follow the call pass, since it looks for calls in their converted form,
        // with the block's name at a line's start.
        body = texts.restore(code);
        if (!instances.empty())
            body = rename_aoi_uses(body, of_instance, *table);
        const QString routine_lead = detail::routine_prefix(function_block.name);
        // The shared passes word their warnings for a routine. That prefix is exchanged for the
        // block's, and restore puts back any set-aside text a warning quotes.
        for (QString& w : said) {
            if (w.startsWith(routine_lead))
                w = lead + w.mid(routine_lead.size());
            r.warnings.append(texts.restore(w));
        }
    }
    if (detail::literal_holds_separator(body)) {
        r.warnings.append(lead + u"a string literal holds a Unicode line or paragraph separator (U+2028 or "
                                 u"U+2029), which no Studio 5000 STRING holds -- written as the '$hh' escapes of "
                                 u"its UTF-8 bytes, so the tag's text is longer than Tornelo's and compares "
                                 u"unequal to it; change the text in Tornelo and re-export."_s);
    }
    body = studio_literals_written(body);
    // The block's own members get their exported names last, because the timer and call passes
    // find timers and instances by their declared names.
    lines << numbered_st_lines(names && !names->renames.empty() ? replace_names(body, names->renames, false) : body);
    lines << u"</STContent></Routine></Routines>"_s << u"</AddOnInstructionDefinition>"_s;
    r.xml = lines.join(u'\n');
    return r;
}

}  // namespace hmi::logic::studio5000
