#include "logic/engine/engine.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "core/routine_call_form.h"
#include "core/routine_roles.h"
#include "logic/engine/binding_path.h"
#include "logic/st/interpreter.h"
#include "logic/st/parser.h"

#include <QHash>
#include <QSet>
#include <QStringBuilder>

#include <algorithm>
#include <chrono>
#include <map>

namespace hmi::logic {

const StValue* LogicSnapshot::find(QStringView name) const
{
    for (const auto& [n, v] : entries_) {
        if (n == name)
            return &v;
    }
    return nullptr;
}

// ---------------------------------------------------------------- compiled state

struct LogicEngine::Compiled {
    struct Input {
        QString path;
        QString tag;
        BoundPath bound;
    };
    struct Output {
        QString path;
        QString tag;
        BoundPath bound;
        int input = -1;                // the same path among the inputs (VAR_IN_OUT), or -1
        std::optional<StValue> cache;  // the value last written to the tag
        // The variable holds a value worth a device: its tag has delivered
        // one, or a routine stored into the variable, since the load (Run
        // entry). Until then the variable holds only its starting value,
        // and nothing is written back.
        bool live = false;
        std::optional<StValue> before{};  // a member or element path not live: its value before the pass
    };
    // One variable bound to a tag that other variables share (alias group).
    struct Alias {
        const BoundPath* bound;
        int input;
        int output;
    };

    std::shared_ptr<Types> types;
    std::unique_ptr<Interpreter> interp;
    std::vector<RoutineAst> asts;  // the compiled routines' trees, kept for their lifetime

    // What a pass of each role runs and writes back.
    struct Pass {
        Routine body;               // null: no such routine
        QString name;               // the routine's name, for fault texts
        std::vector<char> outputs;  // per output: written back by this pass (empty: none)
        std::vector<char> forced;   // per output: written even when unchanged (empty: none)
    };
    Pass passes[3];  // by Role

    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::vector<std::vector<Alias>> alias_groups;  // tags bound to two paths or more
    std::vector<StValue> scan_start;               // per input: the value read in this pass, or absent
    std::size_t held = 0;                          // outputs not live yet

    Scope& scope() { return interp->scope(); }
};

namespace {

QString role_name(LogicEngine::Role role)
{
    switch (role) {
    case LogicEngine::Role::Cyclic: return LogicEngine::ROLE_CYCLIC;
    case LogicEngine::Role::Startup: return LogicEngine::ROLE_STARTUP;
    case LogicEngine::Role::Shutdown: return LogicEngine::ROLE_SHUTDOWN;
    }
    return {};
}

QString role_of(const Value& routine)
{
    switch (routine_role(routine)) {
    case RoutineRole::Startup: return LogicEngine::ROLE_STARTUP;
    case RoutineRole::Shutdown: return LogicEngine::ROLE_SHUTDOWN;
    case RoutineRole::Cyclic: break;
    }
    return LogicEngine::ROLE_CYCLIC;
}

// Whether the host's cache holds a value for the tag; a read that fails
// counts as none.
bool tag_has_value(TagIo& tags, const QString& tag)
{
    try {
        return !tags.read_tag(tag).is_null();
    } catch (const std::exception&) {
        return false;
    }
}

// A binding's tag name; null, false and empty mean none.
QString tag_name_of(const Value& v)
{
    if (v.is_string())
        return v.as_string();
    return v.truthy() ? v.to_text() : QString();
}

// The block or type a declaration refers to, arrays stripped.
const QString* referenced_name(const TypeSpec* type)
{
    while (const auto* a = node_cast<ArrayType>(type))
        type = a->element_type.get();
    const auto* named = node_cast<NamedType>(type);
    return named ? &named->name : nullptr;
}

// A dependency cycle among user function blocks (an instance creates the
// instances of its block-typed members, which a cycle would never end), as
// the path from where the search entered to the block that closes it, or
// empty.
class CycleSearch {
public:
    explicit CycleSearch(const std::vector<std::pair<QString, FunctionBlockAst>>& registry) : registry_(registry)
    {
        for (std::size_t i = 0; i < registry.size(); ++i)
            index_.insert(registry[i].first, int(i));
        color_.assign(registry.size(), 0);
    }

    QStringList find()
    {
        for (std::size_t i = 0; i < registry_.size(); ++i) {
            if (color_[i] == 0) {
                QStringList path;
                if (visit(int(i), path))
                    return path;
            }
        }
        return {};
    }

private:
    bool visit(int i, QStringList& path)
    {
        color_[std::size_t(i)] = 1;
        path << registry_[std::size_t(i)].first;
        const FunctionBlockAst& fb = registry_[std::size_t(i)].second;
        for (const auto* block : {&fb.var_input, &fb.var_output, &fb.var_local}) {
            for (const VarDecl& d : *block) {
                const QString* ref = referenced_name(d.type_spec.get());
                const auto it = ref ? index_.constFind(*ref) : index_.constEnd();
                if (it == index_.constEnd())
                    continue;
                if (color_[std::size_t(*it)] == 1) {
                    path << *ref;
                    return true;
                }
                if (color_[std::size_t(*it)] == 0 && visit(*it, path))
                    return true;
            }
        }
        path.removeLast();
        color_[std::size_t(i)] = 2;
        return false;
    }

    const std::vector<std::pair<QString, FunctionBlockAst>>& registry_;
    QHash<QString, int> index_;
    std::vector<int> color_;
};

// The statement lists nested directly in a statement.
std::vector<const StmtList*> child_bodies(const Stmt& s)
{
    std::vector<const StmtList*> out;
    switch (s.kind) {
    case StmtKind::If: {
        const auto& i = node_as<IfStmt>(s);
        for (const ConditionBlock& b : i.branches)
            out.push_back(&b.body);
        out.push_back(&i.else_body);
        break;
    }
    case StmtKind::Case: {
        const auto& c = node_as<CaseStmt>(s);
        for (const CaseBranch& b : c.branches)
            out.push_back(&b.body);
        out.push_back(&c.else_body);
        break;
    }
    case StmtKind::For: out.push_back(&node_as<ForStmt>(s).body); break;
    case StmtKind::While: out.push_back(&node_as<WhileStmt>(s).body); break;
    case StmtKind::Repeat: out.push_back(&node_as<RepeatStmt>(s).body); break;
    default: break;
    }
    return out;
}

// Every routine a body can reach by CALL, directly or through others; each
// routine is entered once, so CALL cycles end.
QSet<QString> called_routines(const StmtList& body, const QHash<QString, const StmtList*>& bodies)
{
    QSet<QString> found;
    std::vector<const StmtList*> stack{&body};
    while (!stack.empty()) {
        const StmtList* list = stack.back();
        stack.pop_back();
        for (const StmtPtr& s : *list) {
            if (const auto* call = node_cast<CallStmt>(s)) {
                const auto it = bodies.constFind(call->routine_name);
                if (it != bodies.constEnd() && !found.contains(call->routine_name)) {
                    found.insert(call->routine_name);
                    stack.push_back(*it);
                }
                continue;
            }
            for (const StmtList* child : child_bodies(*s))
                stack.push_back(child);
        }
    }
    return found;
}

QString join_faults(const QStringList& faults)
{
    return faults.join(u"; ");
}

QString exception_text(const std::exception& e)
{
    if (const auto* f = dynamic_cast<const ScanFault*>(&e))
        return f->message();
    if (const auto* p = dynamic_cast<const PathLookupError*>(&e))
        return p->message();
    return QString::fromUtf8(e.what());
}

// An output's value as the cache keeps it: containers copied, so that later
// changes inside them count as changes.
StValue cached_copy(const StValue& v)
{
    if (v.kind() < ValueKind::Array)
        return v;
    return deep_copy(v).value_or(StValue());
}

// Whether a member or element path holds another value than `before`, its
// value when the pass began.
bool changed_in_pass(const BoundPath& bound, const Scope& scope, const std::optional<StValue>& before)
{
    if (!before)
        return false;
    try {
        return !same_value(bound.get(scope), *before);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- the engine

LogicEngine::LogicEngine(const Library& library) : library_(&library) {}

LogicEngine::~LogicEngine() = default;

void LogicEngine::reset_compiled_state()
{
    compiled_.reset();
    compile_errors_ = Dict();
    last_runtime_error_.reset();
    last_scan_ms_ = 0.0;
}

void LogicEngine::stop()
{
    reset_compiled_state();
}

QStringList LogicEngine::load(const List& routines, const List& udt_defs, const List& function_blocks)
{
    reset_compiled_state();
    QStringList result;
    auto problem = [&](const QString& text, const QString* key) {
        result << text;
        if (key)
            compile_errors_.set(*key, Value(text));
    };
    auto c = std::make_unique<Compiled>();
    c->types = std::make_shared<Types>(*library_);

    // User-defined types, under the names their sources declare.
    for (const Value& def : udt_defs) {
        QString label = str(def, u"name");
        if (label.isEmpty())
            label = QStringLiteral("(unnamed UDT)");
        try {
            c->types->add_udt(parse_udt(str(def, u"source")));
        } catch (const ParseError& e) {
            problem(u"UDT '" % label % u"': " % e.message() % u" (line " % QString::number(e.line()) % u')', &label);
        }
    }

    // User function blocks: parsed, checked, then freed of cycles.
    std::vector<std::pair<QString, FunctionBlockAst>> fb_registry;
    for (const Value& def : function_blocks) {
        QString label = str(def, u"name");
        if (label.isEmpty())
            label = QStringLiteral("(unnamed Function Block)");
        FunctionBlockAst fb;
        try {
            fb = parse_function_block(str(def, u"source"));
        } catch (const ParseError& e) {
            problem(u"Function Block '" % label % u"': " % e.message() % u" (line " % QString::number(e.line()) % u')',
                    &label);
            continue;
        }
        const QString n = fb.name;
        if (library_->has_block_type(n)) {
            problem(u"Function Block '" % n % u"': collides with a built-in function block name", &n);
            continue;
        }
        if (c->types->find_udt(n)) {
            problem(u"Function Block '" % n % u"': collides with a Data Type name", &n);
            continue;
        }
        bool reserved = false;
        for (const auto* block : {&fb.var_input, &fb.var_output, &fb.var_local}) {
            for (const VarDecl& d : *block)
                reserved = reserved || d.name == u"update";
        }
        if (reserved) {
            problem(u"Function Block '" % n % u"': 'update' is a reserved member name", &n);
            continue;
        }
        const auto same = std::find_if(fb_registry.begin(), fb_registry.end(), [&](const auto& e) { return e.first == n; });
        if (same != fb_registry.end())
            same->second = std::move(fb);
        else
            fb_registry.emplace_back(n, std::move(fb));
    }
    const QStringList cycle = CycleSearch(fb_registry).find();
    if (!cycle.isEmpty()) {
        problem(u"Function Blocks have a circular dependency: " % cycle.join(u" -> "), nullptr);
        fb_registry.clear();
    }
    for (auto& [n, fb] : fb_registry) {
        try {
            c->types->add_function_block(std::move(fb));
        } catch (const ScanFault& e) {
            problem(u"Function Block '" % n % u"': " % e.message(), &n);
        }
    }

    // Routines: every enabled one that parses takes part.
    struct Parsed {
        Value record;
        QString name;   // as stored
        QString label;  // the name, or routine_<id> for a routine without one
        QString role;
    };
    std::vector<Parsed> parsed;
    for (const Value& r : routines) {
        if (!flag(r, u"enabled", true))
            continue;
        const QString name = str(r, u"name");
        QString label = name;
        if (label.isEmpty()) {
            const Value id = r.is_dict() ? r.as_dict().get(u"routine_id") : Value();
            label = u"routine_" % py_str(id);
        }
        try {
            c->asts.push_back(parse_routine(str(r, u"source")));
        } catch (const ParseError& e) {
            problem(u'\'' % label % u"': " % e.message() % u" (line " % QString::number(e.line()) % u')', &label);
            continue;
        }
        parsed.push_back({r, name, label, role_of(r)});
    }

    // Declarations: the first declaration of a name decides its type, its
    // kind and its starting value.
    DeclaredVariables declared;
    std::vector<const VarDecl*> ordered;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const RoutineAst& ast = c->asts[i];
        const std::pair<const std::vector<VarDecl>*, const char*> blocks[] = {
            {&ast.var_input, "input"}, {&ast.var_output, "output"}, {&ast.var_inout, "inout"}, {&ast.var_local, "local"}};
        for (const auto& [decls, kind] : blocks) {
            for (const VarDecl& d : *decls) {
                const auto it = declared.types.constFind(d.name);
                if (it == declared.types.constEnd()) {
                    declared.types.insert(d.name, d.type_spec);
                    declared.kinds.insert(d.name, QString::fromLatin1(kind));
                    ordered.push_back(&d);
                } else if (!(**it == *d.type_spec)) {
                    problem(u'\'' % parsed[i].label % u"': variable '" % d.name % u"' redeclared with a different type",
                            &parsed[i].label);
                }
            }
        }
    }
    c->interp = std::make_unique<Interpreter>(c->types);
    Scope& scope = c->scope();
    for (const VarDecl* d : ordered) {
        try {
            scope.declare(d->name, initial_value(*d, *c->types));
        } catch (const ScanFault& e) {
            problem(u"variable '" % d->name % u"': " % e.message(), &d->name);
        }
    }

    // Bindings.
    QHash<QString, int> input_index;
    QHash<QString, int> output_index;
    std::map<QString, QSet<QString>> role_paths;
    QHash<QString, QSet<QString>> routine_outputs;
    for (const Parsed& p : parsed) {
        const Dict bindings = dict_of(p.record, u"var_bindings");
        for (const auto& [path, tag_value] : bindings) {
            const QString tag = tag_name_of(tag_value);
            if (tag.isEmpty())
                continue;
            std::vector<PathStep> steps;
            try {
                validate_binding(path, declared, *c->types);
                steps = path_steps(path);
            } catch (const BindingError& e) {
                const QString key = p.label % u':' % path;
                problem(u'\'' % p.label % u"': binding '" % path % u"' -> '" % tag % u"': " % e.message(), &key);
                continue;
            }
            const QString kind = declared.kinds.value(steps.front().name);
            if (kind == u"input" || kind == u"inout") {
                if (const auto it = input_index.constFind(path); it != input_index.constEnd()) {
                    c->inputs[std::size_t(*it)].tag = tag;
                } else {
                    input_index.insert(path, int(c->inputs.size()));
                    c->inputs.push_back({path, tag, BoundPath(path, steps, scope)});
                }
            }
            if (kind == u"output" || kind == u"inout") {
                if (const auto it = output_index.constFind(path); it != output_index.constEnd()) {
                    c->outputs[std::size_t(*it)].tag = tag;
                } else {
                    output_index.insert(path, int(c->outputs.size()));
                    c->outputs.push_back({path, tag, BoundPath(path, steps, scope), -1, std::nullopt, false});
                }
                role_paths[p.role].insert(path);
                routine_outputs[p.name].insert(path);
            }
        }
    }
    for (Compiled::Output& o : c->outputs)
        o.input = input_index.value(o.path, -1);
    c->held = c->outputs.size();

    // One-shot runs: a system routine writes its own outputs always, and
    // those of the routines it can reach by CALL when they changed.
    // A routine whose name has blanks is called by its "_" form, unless a
    // routine bears that name; of two such names the later one wins, as a
    // later routine of one name does.
    QSet<QString> exact_names;
    for (const Parsed& p : parsed)
        exact_names.insert(p.name);
    std::vector<std::pair<QString, std::size_t>> call_forms;  // form, index into parsed
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (const QString form = routine_call_form(parsed[i].name); form != parsed[i].name && !exact_names.contains(form))
            call_forms.emplace_back(form, i);
    }
    QHash<QString, const StmtList*> bodies;
    for (std::size_t i = 0; i < parsed.size(); ++i)
        bodies.insert(parsed[i].name, &c->asts[i].body);
    for (const auto& [form, i] : call_forms)
        bodies.insert(form, &c->asts[i].body);
    std::map<QString, QSet<QString>> forced_paths;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (parsed[i].role == LogicEngine::ROLE_CYCLIC)
            continue;
        QSet<QString>& paths = role_paths[parsed[i].role];
        forced_paths[parsed[i].role] = paths;
        for (const QString& name : called_routines(c->asts[i].body, bodies))
            paths.unite(routine_outputs.value(name));
    }
    auto flags_of = [&](const QSet<QString>& paths) {
        std::vector<char> flags(c->outputs.size(), 0);
        for (const QString& path : paths)
            flags[std::size_t(output_index.value(path))] = 1;
        return flags;
    };
    for (Role role : {Role::Cyclic, Role::Startup, Role::Shutdown}) {
        const QString name = role_name(role);
        if (const auto it = role_paths.find(name); it != role_paths.end())
            c->passes[int(role)].outputs = flags_of(it->second);
        if (const auto it = forced_paths.find(name); it != forced_paths.end())
            c->passes[int(role)].forced = flags_of(it->second);
    }
    c->scan_start.resize(c->inputs.size());

    // Variables bound to one tag: kept in step during the one-shot runs.
    {
        std::vector<QString> order;
        QHash<QString, std::vector<Compiled::Alias>> groups;
        auto add = [&](const QString& tag, const QString& path, const BoundPath* bound) {
            auto it = groups.find(tag);
            if (it == groups.end()) {
                order.push_back(tag);
                it = groups.insert(tag, {});
            }
            for (const Compiled::Alias& a : *it) {
                if (a.bound->path() == path)
                    return;
            }
            it->push_back({bound, input_index.value(path, -1), output_index.value(path, -1)});
        };
        for (const Compiled::Input& in : c->inputs)
            add(in.tag, in.path, &in.bound);
        for (const Compiled::Output& out : c->outputs)
            add(out.tag, out.path, &out.bound);
        for (const QString& tag : order) {
            if (groups[tag].size() >= 2)
                c->alias_groups.push_back(groups[tag]);
        }
    }

    // Stores into variables bound as a whole are recorded: they make the
    // output live. (A member or element path comes alive by a change of
    // its value: a store into the variable may have been to another part.)
    {
        QSet<QString> roots;
        for (const Compiled::Output& out : c->outputs) {
            if (out.bound.is_variable())
                roots.insert(out.bound.root());
        }
        c->interp->record_stores_to(std::move(roots));
    }

    // The CALL table, the system bodies and Main.
    int mains = 0;
    int cyclic = 0;
    std::vector<Routine> compiled_bodies(parsed.size());
    std::vector<char> compiled(parsed.size(), 0);
    List records;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        records.append(parsed[i].record);
        Routine& body = compiled_bodies[i];
        try {
            body = c->interp->compile(c->asts[i].body);
        } catch (const ScanFault& e) {
            problem(u'\'' % parsed[i].label % u"': " % e.message(), &parsed[i].label);
            continue;
        }
        compiled[i] = 1;
        c->interp->add_routine(parsed[i].name, body);
        switch (routine_role(parsed[i].record)) {
        case RoutineRole::Startup:
            c->passes[int(Role::Startup)].body = body;
            c->passes[int(Role::Startup)].name = parsed[i].name;
            break;
        case RoutineRole::Shutdown:
            c->passes[int(Role::Shutdown)].body = body;
            c->passes[int(Role::Shutdown)].name = parsed[i].name;
            break;
        case RoutineRole::Cyclic:
            ++cyclic;
            mains += flag(parsed[i].record, u"is_main") ? 1 : 0;
            break;
        }
    }
    if (const qsizetype main = main_routine_index(records, [&](qsizetype i) { return compiled[std::size_t(i)] != 0; });
        main >= 0) {
        c->passes[int(Role::Cyclic)].body = compiled_bodies[std::size_t(main)];
        c->passes[int(Role::Cyclic)].name = parsed[std::size_t(main)].name;
    }
    for (const auto& [form, i] : call_forms) {
        if (c->interp->has_routine(parsed[i].name))
            c->interp->add_routine_alias(form, parsed[i].name);
    }
    if (mains == 0 && cyclic > 0)
        result << QStringLiteral("No routine is marked as Main -- Logic Engine will not run.");
    else if (mains > 1)
        result << QStringLiteral("More than one routine is marked as Main -- using the last one found.");

    compiled_ = std::move(c);
    return result;
}

// ---------------------------------------------------------------- passes

QStringList LogicEngine::execute(Role role, TagIo& tags, bool force_write)
{
    Compiled& c = *compiled_;
    const Compiled::Pass& pass = c.passes[int(role)];
    Scope& scope = c.scope();
    QStringList faults;

    // Input refresh: every input binding, whatever the role. A read or store
    // that fails costs only that binding.
    std::vector<StValue>& scan_start = c.scan_start;
    std::fill(scan_start.begin(), scan_start.end(), StValue());
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        const Compiled::Input& in = c.inputs[i];
        try {
            const Value v = tags.read_tag(in.tag);
            if (v.is_null())
                continue;
            StValue sv = st_value_of(v);
            in.bound.set(scope, sv);
            scan_start[i] = std::move(sv);
        } catch (const std::exception& e) {
            faults << u"read '" % in.path % u"' <- '" % in.tag % u"': " % exception_text(e);
        }
    }

    // The baseline of a path in this pass: the value read for it at the
    // start, else the value last written to its tag, else none.
    auto baseline = [&](int input, int output) -> const StValue* {
        if (input >= 0 && !scan_start[std::size_t(input)].is_absent())
            return &scan_start[std::size_t(input)];
        if (output >= 0 && c.outputs[std::size_t(output)].cache)
            return &*c.outputs[std::size_t(output)].cache;
        return nullptr;
    };
    // Variables bound to one tag: the last that changed in this pass gives
    // its value to the others.
    auto sync_aliases = [&] {
        for (const std::vector<Compiled::Alias>& group : c.alias_groups) {
            std::optional<StValue> changed;
            for (const Compiled::Alias& a : group) {
                const StValue* current;
                try {
                    current = &a.bound->get(scope);
                } catch (const PathLookupError&) {
                    continue;
                }
                const StValue* base = baseline(a.input, a.output);
                if (!base || !same_value(*current, *base))
                    changed = *current;
            }
            if (!changed)
                continue;
            for (const Compiled::Alias& a : group) {
                try {
                    a.bound->set(scope, *changed);
                } catch (const PathLookupError&) {
                }
            }
        }
    };

    if (force_write)
        c.interp->set_before_call(sync_aliases);
    // The hook is cleared however the run ends.
    struct ClearHook {
        explicit ClearHook(Interpreter& i) : interp(i) {}
        ~ClearHook() { interp.set_before_call({}); }
        Interpreter& interp;
    };
    std::optional<ClearHook> clear_hook;
    if (force_write)
        clear_hook.emplace(*c.interp);
    // Once every output is live, nothing more is looked at.
    const bool held = c.held > 0;
    if (held) {
        c.interp->clear_stores();
        for (Compiled::Output& out : c.outputs) {
            if (out.live || out.bound.is_variable())
                continue;
            try {
                out.before = cached_copy(out.bound.get(scope));
            } catch (const std::exception&) {
                out.before.reset();
            }
        }
    }
    faults << c.interp->execute_routine(pass.body, pass.name);
    clear_hook.reset();
    if (force_write) {
        try {
            sync_aliases();
        } catch (const std::exception& e) {
            faults << exception_text(e);
        }
    }

    // Outputs come alive (whatever the pass writes back) when the routine
    // stored into their variable, when the read of a VAR_IN_OUT path found a
    // value, or when the tag of an output-only path has one.
    for (Compiled::Output& out : c.outputs) {
        if (!held)
            break;
        if (out.live)
            continue;
        if (out.bound.is_variable())
            out.live = c.interp->stored(out.bound.slot());
        else
            out.live = changed_in_pass(out.bound, scope, out.before);
        if (!out.live && out.input >= 0)
            out.live = !scan_start[std::size_t(out.input)].is_absent();
        else if (!out.live)
            out.live = tag_has_value(tags, out.tag);
        out.before.reset();
        if (out.live)
            --c.held;
    }

    // Write-back: an output is written when forced or when it differs from
    // its baseline; the cache keeps only what was written, so a value that
    // creeps by less than the tolerance each pass is written once the
    // difference from the last written value counts. A failed write leaves
    // the cache as it was, so the next pass tries again.
    if (pass.outputs.empty())
        return faults;
    const std::vector<char>* forced = force_write && !pass.forced.empty() ? &pass.forced : nullptr;
    for (std::size_t j = 0; j < c.outputs.size(); ++j) {
        if (!pass.outputs[j])
            continue;
        Compiled::Output& out = c.outputs[j];
        if (!out.live)
            continue;  // only its starting value: not a value for the device
        const StValue* current;
        try {
            current = &out.bound.get(scope);
        } catch (const std::exception& e) {
            faults << u"write-back '" % out.path % u"' -> '" % out.tag % u"': " % exception_text(e);
            continue;
        }
        const StValue* base = baseline(out.input, int(j));
        if ((forced && (*forced)[j]) || !base || !same_value(*current, *base)) {
            StValue written = cached_copy(*current);
            try {
                tags.write_tag(out.tag, tag_value_of(written));
                out.cache = std::move(written);
            } catch (const std::exception& e) {
                faults << u"write-back '" % out.path % u"' -> '" % out.tag % u"': " % exception_text(e);
            }
        }
    }
    return faults;
}

void LogicEngine::tick(TagIo& tags)
{
    if (!compiled_ || compiled_->passes[int(Role::Cyclic)].body.is_null())
        return;
    const auto start = std::chrono::steady_clock::now();
    QStringList faults;
    try {
        faults = execute(Role::Cyclic, tags, false);
    } catch (const std::exception& e) {
        faults << exception_text(e);
    }
    if (faults.isEmpty())
        last_runtime_error_.reset();
    else
        last_runtime_error_ = join_faults(faults);
    last_scan_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool LogicEngine::has_startup() const
{
    return compiled_ && !compiled_->passes[int(Role::Startup)].body.is_null();
}

bool LogicEngine::has_shutdown() const
{
    return compiled_ && !compiled_->passes[int(Role::Shutdown)].body.is_null();
}

QStringList LogicEngine::run_startup(TagIo& tags)
{
    return run_once(Role::Startup, tags);
}

QStringList LogicEngine::run_shutdown(TagIo& tags)
{
    return run_once(Role::Shutdown, tags);
}

QStringList LogicEngine::run_once(Role role, TagIo& tags)
{
    if (!compiled_ || compiled_->passes[int(role)].body.is_null())
        return {};
    QStringList faults;
    try {
        faults = execute(role, tags, true);
    } catch (const std::exception& e) {
        faults << exception_text(e);
    }
    const QString key = u'_' % role_name(role);
    if (faults.isEmpty())
        compile_errors_.remove(key);
    else
        compile_errors_.set(key, Value(join_faults(faults)));
    return faults;
}

// ---------------------------------------------------------------- views

LogicSnapshot LogicEngine::snapshot() const
{
    if (!compiled_)
        return {};
    return LogicSnapshot(compiled_->interp->scope().entries());
}

void LogicEngine::update_snapshot(LogicSnapshot& snapshot) const
{
    if (!compiled_) {
        snapshot = LogicSnapshot();
        return;
    }
    const Scope& scope = compiled_->interp->scope();
    std::vector<std::pair<QString, StValue>>& entries = snapshot.entries_;
    if (entries.size() == std::size_t(scope.size())) {
        std::size_t i = 0;
        bool same = true;
        scope.for_each([&](const QString& name, const StValue& value) {
            if (!same)
                return;
            std::pair<QString, StValue>& entry = entries[i++];
            // The names are the scope's own texts, shared: one pointer
            // compare each while nothing was declared since.
            if (entry.first.constData() != name.constData() && entry.first != name) {
                same = false;
                return;
            }
            entry.second = value;
        });
        if (same)
            return;
    }
    snapshot = LogicSnapshot(scope.entries());
}

Dict LogicEngine::last_errors() const
{
    Dict out = compile_errors_.deep_copy();
    if (last_runtime_error_ && !last_runtime_error_->isEmpty())
        out.set(QStringLiteral("_runtime"), Value(*last_runtime_error_));
    return out;
}

QStringList LogicEngine::bound_tags() const
{
    if (!compiled_)
        return {};
    QSet<QString> seen;
    QStringList tags;
    auto add = [&](const QString& t) {
        if (!seen.contains(t)) {
            seen.insert(t);
            tags << t;
        }
    };
    for (const Compiled::Input& in : compiled_->inputs)
        add(in.tag);
    for (const Compiled::Output& out : compiled_->outputs)
        add(out.tag);
    std::sort(tags.begin(), tags.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    return tags;
}

void LogicEngine::invalidate_output_tag(const QString& tag)
{
    if (!compiled_)
        return;
    for (Compiled::Output& out : compiled_->outputs) {
        if (out.tag == tag)
            out.cache.reset();
    }
}

}  // namespace hmi::logic
