// Routine writing with its variable-binding rule, array bindings, and Main's
// call order.
#include "ai_workspace/workspace.h"

#include "ai_workspace/write_guard.h"
#include "brief_import/records.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <optional>

namespace hmi::ai_workspace {

namespace {

// n written with at least `width` digits, as "%0*d" writes it (the sign
// counts toward the width).
QString padded(std::int64_t n, int width)
{
    // For width 2, 7 gives "07" and 123 stays "123", as the justification pads but does not cut.
    QString digits = QString::number(n);
    if (n >= 0)
        return digits.rightJustified(width, u'0');
    // The sign is taken off the text and put back before the zeros, so -3 at width 3 gives "-03".
    // Working on the text also avoids negating the smallest 64-bit number, which would overflow.
    digits.remove(0, 1);
    return u'-' + digits.rightJustified(width - 1, u'0');
}

// QString::replace works in place, so the pattern is copied first and can serve the next index.
// Each * in the pattern receives the same index.
QString replaced_index(const QString& pattern, const QString& index)
{
    QString out = pattern;
    return out.replace(u'*', index);
}

const QString UNBOUND_ADVICE = QStringLiteral(
    ". Name them after a tag group (e.g. STATUS : STATUS_UDT), add the tags first (add_tags), pass 'bindings', or make "
    "them local VAR. Device status: <Device>_Connected binds to <Device>.Connected automatically.");

}  // namespace

// Turns one pattern into a binding per array element by trying each index from lower to upper
// against the known names. With the pattern Motor_*, element M[3] of a named type binds member by
// member, as M[3].Run to Motor_03.Run; an element of another type binds as a whole to one tag.
// Bounds that span no index give an empty result.
Dict Workspace::array_bindings(const QString& var, const logic::ArrayType& spec, const QString& pattern,
                               const Dict& group_map) const
{
    if (!pattern.contains(u'*'))
        throw ToolError(QStringLiteral("Binding for array ") + var
                        + QStringLiteral(" must be a pattern with * for the index, e.g. 'Group_*' or 'Group.Member_*'."));
    // A named element type is looked for among the tag groups, anything else among the single
    // tags. The tag map is built only in the second case.
    const bool group_elements = spec.element_type && spec.element_type->kind == logic::TypeKind::Named;
    const Dict tag_map = group_elements ? Dict() : tags();
    Dict out;
    QStringList missing;
    const auto visit = [&](std::int64_t n) {
        // Numbered names may be padded or not, so index 7 is tried as 07, then 007, then 7, and
        // the first name that exists wins. The choice is made anew for each index, so one array
        // may mix the spellings.
        const QString candidates[3] = {replaced_index(pattern, padded(n, 2)), replaced_index(pattern, padded(n, 3)),
                                       replaced_index(pattern, QString::number(n))};
        const Dict& names = group_elements ? group_map : tag_map;
        const QString* hit = nullptr;
        for (const QString& c : candidates) {
            if (names.contains(c)) {
                hit = &c;
                break;
            }
        }
        if (!hit) {
            // The two-digit spelling stands for all three in the message. The scan goes on, so a
            // single refusal reports the gaps of the whole array.
            missing.append(candidates[0]);
            return;
        }
        const QString element = var + u'[' + QString::number(n) + u']';
        if (group_elements) {
            // Each entry of a group is itself a list whose first item is the member's name.
            for (const Value& m : group_map.get(*hit).as_list()) {
                const QString member = m.as_list()[0].as_string();
                out.set(element + u'.' + member, *hit + u'.' + member);
            }
        } else {
            out.set(element, *hit);
        }
    };
    // Counted so that an upper bound at the top of the range cannot overflow.
    for (std::int64_t n = spec.lower; n <= spec.upper; ++n) {
        visit(n);
        if (n == spec.upper)
            break;
    }
    if (!missing.isEmpty()) {
        // At most five missing names are written out, with "..." when there are more, so a large
        // array does not flood the message.
        throw ToolError(QStringLiteral("Array ") + var + u'[' + QString::number(spec.lower) + QStringLiteral("..")
                        + QString::number(spec.upper) + QStringLiteral("] -> '") + pattern + QStringLiteral("': no ")
                        + (group_elements ? QStringLiteral("group") : QStringLiteral("tag")) + QStringLiteral(" for ")
                        + missing.mid(0, 5).join(u", ") + (missing.size() > 5 ? QStringLiteral(" ...") : QString())
                        + u'.');
    }
    return out;
}

// Works in two stages. First the name, the syntax and the outputs rule are checked and each
// interface variable is bound, without touching the project; then the routine is stored under a
// guard, compiled with the rest, and committed only if that succeeds. An existing routine is
// updated in place, a new one is appended and called from Main.
Dict Workspace::write_routine(const QString& name, const QString& source, const QString& call_before,
                              const Dict& bindings)
{
    // The multiline option lets ^ match at the start of each line, not just of the source. A line
    // such as "  OUTPUTS.Pump := TRUE;" matches, while reading it in "x := OUTPUTS.Pump;" does
    // not.
    static const QRegularExpression writes_outputs =
        py_regex(QStringLiteral("^\\s*OUTPUTS\\.\\w+\\s*:="), QRegularExpression::MultilineOption);

    if (!is_identifier(name))
        throw ToolError(QStringLiteral("Routine name must be an identifier."));
    if (is_protected_routine(name) || name == u"Main")
        throw ToolError(name + QStringLiteral(" is generated/managed by the Dev Tool -- write your own routine instead "
                                              "(drive SEQ_OUT.* for outputs in AUTO)."));
    logic::RoutineAst ast;
    try {
        // Parsing comes before binding because the declarations in the tree are what gets bound.
        // The parser's error is rethrown as a ToolError with its line and column, so the caller
        // can correct the source.
        ast = logic::parse_routine(source);
    } catch (const logic::ParseError& e) {
        throw ToolError(QStringLiteral("ST syntax error at line ") + QString::number(e.line()) + QStringLiteral(", column ")
                        + QString::number(e.column()) + QStringLiteral(": ") + e.message());
    }
    if (writes_outputs.match(source).hasMatch())
        throw ToolError(QStringLiteral("Don't write OUTPUTS.* in ST: the Output_Program ladder owns them. Set "
                                       "SEQ_OUT.<output> for AUTO; MAN_CMD.<output> is the manual side."));

    // The group map only when an array pattern needs it; a plain variable
    // asks for its own group or tag, which is a scan without building maps.
    std::optional<Dict> group_map;
    Value existing;
    for (const Value& r : list_of(p, u"logic_routines")) {
        if (str(r, u"name") == name) {
            existing = r;
            break;
        }
    }
    // The old bindings serve as a fallback for variables that nothing else explains. The deep copy
    // keeps them independent of the stored record that is rewritten later.
    const Dict previous = existing.is_null() ? Dict() : dict_of(existing, u"var_bindings").deep_copy();
    Dict device_status;
    // A variable name cannot contain a dot, so the status members are offered under an underscore
    // name: Drive1_Connected stands for Drive1.Connected.
    for (const auto& entry : device_prefixes()) {
        device_status.set(entry.first + QStringLiteral("_Connected"), entry.first + QStringLiteral(".Connected"));
        device_status.set(entry.first + QStringLiteral("_Reconnect"), entry.first + QStringLiteral(".Reconnect"));
    }

    Dict bound;
    QStringList unbound;
    // Binds one variable, and the order of the cases sets the precedence: an explicit binding, a
    // tag group of that name, a tag of that name, a device status, and last the previous binding.
    // Arrays are handled apart, as they need a pattern or earlier element bindings. A variable
    // that fits no case is collected, not refused at once.
    const auto bind = [&](const logic::VarDecl& decl) {
        const QString& v = decl.name;
        if (decl.type_spec && decl.type_spec->kind == logic::TypeKind::Array) {
            const Value given = bindings.get(v);
            if (given.truthy()) {
                // A binding of the wrong kind is malformed input, hence std::invalid_argument
                // instead of the ToolError used for refusals.
                if (!given.is_string())
                    throw std::invalid_argument("the binding of " + v.toStdString() + " must be a text");
                const auto& array = static_cast<const logic::ArrayType&>(*decl.type_spec);
                // Built for the first array that has a pattern and reused for the following ones.
                if (!group_map)
                    group_map = groups();
                bound.update(array_bindings(v, array, given.as_string(), *group_map));
                return;
            }
            // Without a new pattern an array keeps its element bindings from the previous version,
            // taken over without a new lookup. The bracket in the prefix keeps array M from taking
            // the entries of M2, such as M2[1].
            bool kept = false;
            const QString element_prefix = v + u'[';
            for (const auto& [key, tag] : previous) {
                if (key.startsWith(element_prefix)) {
                    bound.set(key, tag);
                    kept = true;
                }
            }
            if (!kept)
                unbound.append(v + QStringLiteral(" (array: give bindings {'") + v
                               + QStringLiteral("': 'Group_*'} for an ARRAY OF <UDT> over numbered groups, or "
                                                "'Group.Member_*' for an ARRAY OF <scalar>)"));
            return;
        }
        // An explicit binding outranks a group or tag of the same name, and a target that does not
        // exist is refused here instead of falling through to the later cases.
        if (!bindings.empty() && bindings.contains(v)) {
            const QString target = bindings.get(v).to_text();
            if (!tag_exists(target))
                throw ToolError(QStringLiteral("Binding ") + v + QStringLiteral(" -> ") + target
                                + QStringLiteral(": no such tag."));
            bound.set(v, target);
        } else if (const List members = group_members(v); !members.empty()) {
            // A group variable gets one binding per member, each path to itself, so STATUS.Ready
            // reads the tag STATUS.Ready.
            for (const Value& m : members) {
                const QString path = v + u'.' + m.as_list()[0].as_string();
                bound.set(path, path);
            }
        } else if (tag_listed(v) || v.startsWith(u'_')) {
            bound.set(v, v);
        } else if (const Value* status = device_status.find(v)) {
            bound.set(v, *status);
        } else if (const Value* before = previous.find(v); before && tag_exists(before->to_text())) {
            bound.set(v, *before);
        } else {
            unbound.append(v);
        }
    };
    // Only the interface blocks need tags; the other declarations are not bound, which is why the
    // advice offers a local VAR as a way out.
    for (const auto* block : {&ast.var_input, &ast.var_output, &ast.var_inout}) {
        for (const logic::VarDecl& decl : *block)
            bind(decl);
    }
    // Raised after all three blocks, so one message names each variable that still needs a tag.
    if (!unbound.isEmpty())
        throw ToolError(QStringLiteral("These VAR_INPUT/OUTPUT/IN_OUT variables match no tag or tag group: ")
                        + unbound.join(u", ") + UNBOUND_ADVICE);

    // Created before the first change and committed at the end, so an exception in between leaves
    // this function without a commit.
    WriteGuard guard(*this, {QStringLiteral("logic_routines")});
    if (existing.is_dict()) {
        // An update replaces only the source and the bindings. The routine keeps its id and its
        // place in Main, so call_before has no effect here.
        Dict r = existing.as_dict();
        r.set(QStringLiteral("source"), source);
        r.set(QStringLiteral("var_bindings"), bound);
    } else {
        List routines = required_key(p, u"logic_routines").as_list();
        routines.append(brief::routine(next_id(routines, u"routine_id"), name, source, bound));
        add_call(name, call_before);
    }
    // compile_errors takes no source and looks at the workspace as it stands, so the routine has
    // to be stored before this check. At most eight errors go into the message.
    const QStringList errors = compile_errors();
    if (!errors.isEmpty())
        throw ToolError(QStringLiteral("The logic does not compile with this routine (not saved): ")
                        + errors.mid(0, 8).join(QStringLiteral(" | ")));
    List calls;
    for (const QString& c : main_calls())
        calls.append(c);
    const Dict result{{QStringLiteral("saved"), name},
                      {QStringLiteral("bindings"), Value(bound.size())},
                      {QStringLiteral("main_calls"), calls}};
    // existing still holds what the search found before the change, so it tells an update from an
    // addition even though the routine is stored by now.
    guard.commit((existing.is_dict() ? QStringLiteral("updated") : QStringLiteral("added")) + QStringLiteral(" routine ")
                 + name);
    return result;
}

}  // namespace hmi::ai_workspace
