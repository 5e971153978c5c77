#include "logic/export/tia/scl_shared.h"

#include "core/routine_roles.h"
#include "logic/export/studio5000/declared_values.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/xml_text.h"
#include "logic/export/tia/scl_blocks.h"
#include "logic/export/tia/scl_names.h"
#include "logic/export/tia/scl_rewrites.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;
using studio5000::detail::routine_prefix;
using studio5000::detail::text_field;

namespace {

// "a", "a and b", "a, b and c".
QString spoken_list(const QStringList& parts)
{
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(u", "_s) + u" and "_s + parts.back();
}

struct RoutineView {
    std::size_t index;  // into the routines given
    QString name;
    const studio5000::ParsedRoutine* parsed;
    const QString* body;                 // without its VAR sections
    QHash<QString, QString> type_texts;  // each declared name's type as written, first one
    Dict bindings;
};

struct Declared {
    std::size_t routine;
    const VarDecl* decl;
    QString type_text;
};

struct NameUse {
    std::vector<Declared> declarations;  // the first of each routine, in routine order
    std::vector<std::size_t> routines;   // every routine that declares, binds or uses it, in order
    // Routine and target as bound; resolved only for a name that turns
    // out shared, the rest resolved once by their own block.
    std::vector<std::pair<std::size_t, Value>> bindings;
};

}  // namespace

std::vector<RoutineInstances> routine_instances(const List& routines, const std::vector<RoutineSource>& read,
                                                const BlockNames& names, const std::vector<OwnBlockName>& block_names)
{
    const std::size_t n = block_names.size();
    std::vector<RoutineInstances> out(n);
    QHash<QString, std::size_t> routine_of;  // block name -> routine
    for (std::size_t i = 0; i < n; ++i) {
        out[i].block = block_names[i].name;
        routine_of.insert(block_names[i].name, i);
    }
    std::vector<std::vector<std::size_t>> callers(n);  // each once, in routine order
    std::vector<int> own(n, 0);  // runs by an instance of its own
    const qsizetype main = main_routine_index(routines);
    for (std::size_t i = 0; i < n && i < std::size_t(routines.size()); ++i) {
        const Value& r = routines.at(qsizetype(i));
        // The calls as the routine's block declares their instances.
        for (const RoutineCall& call : read[i].calls) {
            const std::optional<QString> block = names.call_target(call.target);
            const auto callee = block ? routine_of.constFind(*block) : routine_of.cend();
            if (callee == routine_of.cend())
                continue;
            std::vector<std::size_t>& of = callers[*callee];
            if (std::find(of.begin(), of.end(), i) == of.end())
                of.push_back(i);
        }
        if (const RoutineRole role = routine_role(r); role != RoutineRole::Cyclic) {
            own[i] = 1;
            out[i].places.append(u"its own instance as the "_s
                                 + (role == RoutineRole::Startup ? u"startup"_s : u"shutdown"_s) + u" routine"_s);
        } else if (qsizetype(i) == main) {
            own[i] = 1;
            out[i].places.append(u"its own instance as the main routine"_s);
        }
    }
    // A caller holds one instance of its callee in each of its own; two
    // is as many as matters.
    std::vector<int> count = own;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            int c = own[i];
            for (std::size_t caller : callers[i])
                c += std::max(1, count[caller]);
            c = std::min(c, 2);
            if (c != count[i]) {
                count[i] = c;
                changed = true;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i].several = count[i] > 1;
        for (std::size_t caller : callers[i]) {
            const QString name = text_field(routines.at(qsizetype(caller)), u"name");
            out[i].places.append((count[caller] > 1 ? u"one in each instance of '"_s : u"one in '"_s) + name + u'\'');
        }
    }
    return out;
}

SharedRoutineVariables share_routine_variables(const List& routines, const std::vector<RoutineSource>& read,
                                               const std::vector<RoutineInstances>& instances,
                                               const QString& prefix, const studio5000::AliasTargetIndex& tags,
                                               const NameRenames& renames, const QString& db_name,
                                               const QHash<QString, QString>& fb_blocks,
                                               const std::function<QString()>& shared_block_name,
                                               QStringList& warnings)
{
    SharedRoutineVariables out;
    // A routine the soft PLC cannot parse does not run, and declares nothing.
    std::vector<RoutineView> views;
    for (qsizetype index = 0; index < routines.size(); ++index) {
        const Value& r = routines.at(index);
        const RoutineSource& source = read[std::size_t(index)];
        if (!source.parsed.ast)
            continue;
        RoutineView v;
        v.index = std::size_t(index);
        v.name = text_field(r, u"name");
        v.parsed = &source.parsed;
        v.body = &source.stripped.body;
        for (const studio5000::Decl& d : source.stripped.decls) {
            if (!v.type_texts.contains(d.name))
                v.type_texts.insert(d.name, d.type);
        }
        if (r.is_dict() && r.as_dict().get(u"var_bindings").is_dict())
            v.bindings = r.as_dict().get(u"var_bindings").as_dict();
        views.push_back(std::move(v));
    }

    // Declarations in the soft PLC's order: routine after routine, each
    // one's inputs, outputs, in-outs, then locals.
    QStringList order;
    QHash<QString, NameUse> uses;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const RoutineAst& ast = *views[i].parsed->ast;
        for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_inout, &ast.var_local}) {
            for (const VarDecl& d : *decls) {
                NameUse& use = uses[d.name];
                if (use.declarations.empty())
                    order.append(d.name);
                if (use.declarations.empty() || use.declarations.back().routine != i)
                    use.declarations.push_back({i, &d, views[i].type_texts.value(d.name)});
            }
        }
    }
    if (order.isEmpty())
        return out;
    const QSet<QString> declared_names(order.cbegin(), order.cend());
    for (std::size_t i = 0; i < views.size(); ++i) {
        QSet<QString> named = names_in_code(*views[i].body, declared_names);
        for (const auto& [local, target] : views[i].bindings) {
            if (const auto it = uses.find(local); it != uses.end()) {
                named.insert(local);
                it->bindings.emplace_back(i, target);
            }
        }
        // The names this routine declares or names, each once: the routine
        // after every earlier one in each name's list.
        const RoutineAst& ast = *views[i].parsed->ast;
        for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_inout, &ast.var_local}) {
            for (const VarDecl& d : *decls)
                named.insert(d.name);
        }
        for (const QString& name : named) {
            std::vector<std::size_t>& of = uses[name].routines;
            if (of.empty() || of.back() != i)
                of.push_back(i);
        }
    }

    // The declaring routines whose block has several instances.
    const auto several = [&](const NameUse& use) {
        std::vector<std::size_t> out;
        for (const Declared& d : use.declarations) {
            const std::size_t index = views[d.routine].index;
            if (index < instances.size() && instances[index].several)
                out.push_back(d.routine);
        }
        return out;
    };

    struct Member {
        QString name;
        const Declared* first;
        QString shared_by;  // "routines 'A', 'B'" or "every instance of routine 'A'"
    };
    std::vector<Member> members;
    for (const QString& name : order) {
        const NameUse& use = uses[name];
        const std::vector<std::size_t> in_several = several(use);
        if (use.routines.size() < 2 && in_several.empty())
            continue;
        QStringList routine_names;
        for (std::size_t i : use.routines)
            routine_names.append(u'\'' + views[i].name + u'\'');
        const QString shared_by = use.routines.size() < 2
            ? u"every instance of routine "_s + routine_names.join(QString())
            : u"routines "_s + routine_names.join(u", "_s);
        const Declared& first = use.declarations.front();
        const TypeSpec* element = first.decl->type_spec.get();
        while (const auto* array = node_cast<ArrayType>(element))
            element = array->element_type.get();
        if (node_cast<NamedType>(element)) {
            for (std::size_t i : in_several) {
                const RoutineInstances& held = instances[views[i].index];
                const QString& routine = views[i].name;
                warnings.append(u"Routine '"_s + routine + u"' has more than one instance in TIA Portal ("_s
                                + spoken_list(held.places) + u"), but its variable '"_s + name + u"' ("_s
                                + views[i].type_texts.value(name)
                                + u") is one variable in the soft PLC however often '"_s + routine
                                + u"' runs, and a TIA Portal global data block cannot hold a function block instance "
                                  u"-- each instance of '"_s
                                + held.block + u"' keeps its own '"_s + name
                                + u"', and they no longer share its state."_s);
            }
            if (use.routines.size() < 2)
                continue;
            warnings.append(u"Variable '"_s + name + u"' ("_s + first.type_text + u") is one variable of routines "_s
                            + routine_names.join(u", "_s)
                            + u" in the soft PLC, but only variables of elementary types and arrays of them are "
                              u"shared (a TIA Portal global data block cannot hold a function block instance) -- each "
                              u"block that declares '"_s
                            + name + u"' keeps its own, and they no longer share its state."_s);
            continue;
        }
        if (std::any_of(use.declarations.begin(), use.declarations.end(), [&](const Declared& d) {
                return !(*first.decl->type_spec == *d.decl->type_spec);
            })) {
            QStringList types;
            for (const Declared& d : use.declarations)
                types.append(d.type_text + u" by routine '"_s + views[d.routine].name + u'\'');
            warnings.append(u"Variable '"_s + name + u"' is declared "_s + spoken_list(types)
                            + u" -- the soft PLC holds one variable of the first declaration's type for every routine "
                              u"(and reports the redeclaration when it loads), and every exported block reaches that "
                              u"one variable; a statement written for another type may need a conversion in TIA "
                              u"Portal. Give it one type in Tornelo."_s);
        }
        if (!use.bindings.empty()) {
            std::vector<std::pair<std::size_t, BindingTarget>> bindings;
            for (const auto& [r, t] : use.bindings)
                bindings.emplace_back(r, resolve_binding(t, prefix, tags, renames));
            const auto& [routine, last] = bindings.back();
            const QString& target = last.target;
            if (std::any_of(bindings.begin(), bindings.end(),
                            [&target](const auto& b) { return b.second.target != target; })) {
                QStringList bound;
                for (const auto& [r, t] : bindings)
                    bound.append(u"to '"_s + t.target + u"' by routine '"_s + views[r].name + u'\'');
                warnings.append(u"Variable '"_s + name + u"' is bound "_s + spoken_list(bound)
                                + u" -- the soft PLC keeps one variable bound to the last binding ('"_s + target
                                + u"'); every block reaches that tag."_s);
            }
            const bool io = last.io;
            if (last.path) {
                // A routine's own binding: its block reaches the tag itself.
                if (use.routines.size() > 1)
                    out.paths.insert(name, u'"' + db_name + u"\"."_s + *last.path);
                continue;
            }
            warnings.append(routine_prefix(views[routine].name) + u"tag binding '"_s + name + u"' -> '"_s + target
                            + (io ? u"' is a Rockwell-native physical I/O address (Studio 5000's own "
                                    u"'Local:<slot>:I/O' convention) -- TIA Portal has no equivalent tag. '"_s
                                  : u"' doesn't resolve against the exported tag list (likely a stale binding after a "
                                    u"tag rename/delete in Tornelo) -- '"_s)
                            + name + u"' is one variable of "_s + shared_by
                            + u" and is exported as a member of \""_s + shared_block_name()
                            + u"\" instead; it will never sync with a real project tag until that is fixed."_s);
        }
        members.push_back({name, &first, shared_by});
    }
    if (members.empty())
        return out;

    // Member names as the routine blocks' locals get theirs: SCL compares
    // them without case, so `taken` holds every legal one before any is
    // declared.
    const QString block = shared_block_name();
    const auto legal = [](const QString& n) { return is_valid_scl_identifier(n) && !is_scl_reserved(n); };
    QSet<QString> taken;
    for (const Member& m : members) {
        if (legal(m.name))
            taken.insert(m.name.toCaseFolded());
    }
    QSet<QString> declared;
    // Each routine's starting values, found once for all its members.
    std::vector<std::optional<std::vector<studio5000::DeclaredValue>>> initials(views.size());
    QString text = u"DATA_BLOCK \""_s + block + u"\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\n"_s;
    for (const Member& m : members) {
        QString member = m.name;
        if (!legal(member) || declared.contains(member.toCaseFolded())) {
            member = make_scl_safe_name(m.name, taken, true);
            taken.insert(member.toCaseFolded());
            warnings.append(u"Variable '"_s + m.name + u"', shared by "_s + m.shared_by
                            + u", isn't a legal/available SCL identifier in \""_s + block
                            + u"\" (reserved word, invalid character or another shared name in other letter case) "
                              u"-- exported as its member '"_s
                            + member + u"'."_s);
        }
        declared.insert(member.toCaseFolded());
        out.paths.insert(m.name, u'"' + block + u"\"."_s + member);

        // Type and start as the first declaration gives them, written as a
        // routine block writes its statics.
        const RoutineView& view = views[m.first->routine];
        const QString context = u"Routine '"_s + view.name + u'\'';
        QString type_text = node_cast<ArrayType>(m.first->decl->type_spec.get())
            ? scl_type_spec(m.first->decl->type_spec, warnings, context, fb_blocks)
            : scl_type(m.first->type_text, warnings, context, fb_blocks);
        if (m.first->decl->init) {
            std::optional<std::vector<studio5000::DeclaredValue>>& of = initials[m.first->routine];
            if (!of)
                of = studio5000::declared_initial_values(*view.parsed->ast);
            for (const studio5000::DeclaredValue& v : *of) {
                if (v.name != m.name)
                    continue;
                if (const std::optional<QString> literal = scl_initial_text(v.type, v.value))
                    type_text += u" := "_s + *literal;
                else
                    warnings.append(routine_prefix(view.name) + u"initial value of '"_s + m.name
                                    + u"' isn't exported -- set it in TIA Portal by hand."_s);
                break;
            }
        }
        text += u"   "_s + member + u" : "_s + type_text + u";\n"_s;
    }
    out.block_text = text + u"END_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK"_s;
    return out;
}

}  // namespace hmi::logic::tia
