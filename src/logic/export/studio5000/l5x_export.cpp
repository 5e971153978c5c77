#include "logic/export/studio5000/l5x_export.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "core/routine_call_form.h"
#include "core/routine_roles.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/studio5000/bound_copies.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/fb_discovery.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/rll_export.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/timer_rewrite.h"
#include "project/project_document.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using detail::text_field;

namespace {

// The bit that holds, through the first scan, that the ladders' first-scan
// clears have run (see first_scan_rung).
const QString kFirstScanGuard = QStringLiteral("FirstScan_Cleared");

// Iteration in first-insertion order; storing under a known key keeps its
// place.
template <class V>
class Ordered {
public:
    bool contains(const QString& key) const { return index_.contains(key); }
    const V* find(const QString& key) const
    {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &items_[*it].second;
    }
    void put(const QString& key, V value)
    {
        const auto it = index_.constFind(key);
        if (it != index_.cend()) {
            items_[*it].second = std::move(value);
            return;
        }
        index_.insert(key, items_.size());
        items_.emplace_back(key, std::move(value));
    }
    // Removes every item `drop(key, value)` chooses, asked in order, in one
    // pass with the index rebuilt once.
    template <class Pred>
    void remove_if(Pred drop)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (drop(items_[i].first, items_[i].second))
                continue;
            if (kept != i)
                items_[kept] = std::move(items_[i]);
            ++kept;
        }
        if (kept == items_.size())
            return;
        items_.resize(kept);
        index_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i)
            index_.insert(items_[i].first, i);
    }
    const std::vector<std::pair<QString, V>>& items() const { return items_; }
    void reserve(qsizetype n)
    {
        items_.reserve(std::size_t(n));
        index_.reserve(n);
    }

private:
    std::vector<std::pair<QString, V>> items_;
    QHash<QString, std::size_t> index_;
};

// Stores a new name; a name met again keeps its first value, and a
// different second one is reported with `conflict` (%1 the kept value, %2
// the other).
void keep_first(Ordered<QString>& map, const QString& key, const QString& value, const QString& conflict,
                QStringList& warnings)
{
    if (const QString* kept = map.find(key)) {
        if (*kept != value)
            warnings.append(conflict.arg(*kept, value));
        return;
    }
    map.put(key, value);
}

// `items` joined by LF after `open` and its LF, then `tail`: each piece
// copied once into a text made at its size.
QString joined_lines(QStringView open, const QStringList& items, QStringView tail)
{
    qsizetype size = open.size() + std::max<qsizetype>(items.size() - 1, 0) + tail.size();
    for (const QString& item : items)
        size += item.size();
    QString out;
    out.reserve(size);
    out += open;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u'\n';
        out += items.at(i);
    }
    out += tail;
    return out;
}

QString block(const QString& open, const QStringList& items, const QString& close)
{
    return joined_lines(QString(open + u'\n'), items, QString(u'\n' + close));
}

// block()'s text as lines of the document: copied once, into the
// document's text, where the block would be copied again.
QStringList block_lines(const QString& open, const QStringList& items, const QString& close)
{
    QStringList out;
    out.reserve(items.size() + 2);
    out << open;
    if (items.isEmpty())
        out << QString();
    else
        out << items;
    out << close;
    return out;
}

bool is_true(const Value& v) { return v.is_bool() ? v.as_bool() : v.truthy(); }

// Whether a routine record takes part: one without "enabled" does.
bool is_enabled(const Dict& rec) { return !rec.contains(u"enabled") || is_true(rec.get(u"enabled")); }

bool is_standard_block(const QString& type)
{
    static const QSet<QString> blocks{u"TON"_s, u"TOF"_s, u"TP"_s,     u"CTU"_s,   u"CTD"_s,
                                      u"CTUD"_s, u"RTO"_s, u"R_TRIG"_s, u"F_TRIG"_s};
    return blocks.contains(type);
}

QString controller_name_of(const Value& project, const L5xExportOptions& options)
{
    if (!options.controller_name.isEmpty())
        return options.controller_name;
    ProjectDocument doc;
    const Value nav = project.is_dict() ? project.as_dict().get(u"screen_nav_tag") : Value();
    if (nav.is_string())
        doc.set(u"screen_nav_tag", nav);
    return default_controller_name(doc, options.project_name);
}

// The names a routine declares, added to `names`: its binding keys, and its
// declarations when it parses.
void add_declared_names(const Value& routine, const ParsedRoutine& parsed, QSet<QString>& names)
{
    if (routine.is_dict()) {
        const Value bindings = routine.as_dict().get(u"var_bindings");
        if (bindings.is_dict()) {
            for (const auto& [local, target] : bindings.as_dict())
                names.insert(local);
        }
    }
    // Only the binding keys count for a routine that does not parse.
    if (const std::optional<RoutineAst>& ast = parsed.ast) {
        for (const auto* decls : {&ast->var_input, &ast->var_output, &ast->var_inout, &ast->var_local}) {
            for (const VarDecl& d : *decls)
                names.insert(d.name);
        }
    }
}

QSet<QString> declared_names_of(const Value& routine, const ParsedRoutine& parsed)
{
    QSet<QString> names;
    add_declared_names(routine, parsed, names);
    return names;
}

// The routines' names as the soft PLC runs them: one scope shared by every
// routine, in which a name declared or bound anywhere is one variable.
struct ProgramScope {
    // Each routine's record; where another routine binds a name this one
    // declares or uses, a copy with that binding added to its own.
    List records;
    // Each declared name's first declaring routine (its index in the
    // list), whose declaration gives the variable its start: one table for
    // every routine rather than a set of earlier names per routine.
    QHash<QString, qsizetype> first_declared_by;
    // Every name an enabled routine declares or binds, as written.
    QSet<QString> names;
};

// Each routine's names_used, found once: the shared scope and the routines
// built again under the program's names both read them.
class UsedNames {
public:
    explicit UsedNames(const List& routines) : routines_(routines), sets_(std::size_t(routines.size())) {}
    const QSet<QString>& of(qsizetype i)
    {
        std::optional<QSet<QString>>& set = sets_[std::size_t(i)];
        if (!set)
            set = detail::names_used(text_field(routines_.at(i), u"source"));
        return *set;
    }

private:
    const List& routines_;
    std::vector<std::optional<QSet<QString>>> sets_;
};

// The variable a binding path names ("Motor" of "Motor.Run" or "Motor[2]").
QString binding_root(const QString& path)
{
    qsizetype end = 0;
    while (end < path.size() && path[end] != u'.' && path[end] != u'[')
        ++end;
    return path.left(end).trimmed();
}

ProgramScope program_scope_of(const List& routines, const std::vector<ParsedRoutine>& parsed, UsedNames& used_names,
                              QStringList& warnings)
{
    ProgramScope out;
    // A list of its own: a List copied shares its elements' slots.
    out.records.reserve(routines.size());
    for (const Value& r : routines)
        out.records.append(r);
    const auto enabled = [&](qsizetype i) {
        const Dict rec = routines.at(i).is_dict() ? routines.at(i).as_dict() : Dict();
        return is_enabled(rec);
    };
    // Every table below holds one entry per declaration or binding at
    // most: sized for that before filling, each grows in one step rather
    // than re-hashing every name it holds at each doubling.
    qsizetype declarations = 0;
    qsizetype binding_count = 0;
    for (qsizetype i = 0; i < routines.size(); ++i) {
        if (!enabled(i))
            continue;
        if (const std::optional<RoutineAst>& ast = parsed[std::size_t(i)].ast)
            declarations += qsizetype(ast->var_input.size() + ast->var_output.size() + ast->var_inout.size()
                                      + ast->var_local.size());
        if (const Value b = routines.at(i).is_dict() ? routines.at(i).as_dict().get(u"var_bindings") : Value();
            b.is_dict())
            binding_count += qsizetype(b.as_dict().size());
    }
    out.names.reserve(declarations + binding_count);
    out.first_declared_by.reserve(declarations);
    // The declarations in the soft PLC's order (the names declared are the
    // keys of `out.first_declared_by`), and every binding: of two bindings
    // of one path the soft PLC keeps the later, so do we.
    Ordered<Value> bindings;
    bindings.reserve(binding_count);
    // Each path's bindings in that order, as (routine, target).
    QHash<QString, std::vector<std::pair<QString, QString>>> bound_by;
    bound_by.reserve(binding_count);
    // The first declaration of each name: its routine and its type.
    QHash<QString, std::pair<QString, std::pair<QString, int>>> first_of;
    first_of.reserve(declarations);
    struct Retyped {
        QString name;
        QString routine;
        QString type;
    };
    std::vector<Retyped> retyped;
    for (qsizetype i = 0; i < routines.size(); ++i) {
        if (!enabled(i))
            continue;
        const ParsedRoutine& p = parsed[std::size_t(i)];
        add_declared_names(routines.at(i), p, out.names);
        if (!p.ast)
            continue;  // the soft PLC runs no routine that does not parse
        for (const auto* decls : {&p.ast->var_input, &p.ast->var_output, &p.ast->var_inout, &p.ast->var_local}) {
            for (const VarDecl& d : *decls) {
                const std::pair<QString, int> type = type_spec_to_studio(d.type_spec);
                const auto first = first_of.constFind(d.name);
                if (first == first_of.cend()) {
                    first_of.insert(d.name, {text_field(routines.at(i), u"name"), type});
                    out.first_declared_by.insert(d.name, i);
                } else if (first->second != type)
                    retyped.push_back({d.name, text_field(routines.at(i), u"name"), type.first});
            }
        }
        const Value b = routines.at(i).as_dict().get(u"var_bindings");
        if (!b.is_dict())
            continue;
        for (const auto& [path, target] : b.as_dict()) {
            if (!target.is_string() || target.as_string().isEmpty())
                continue;
            bindings.put(path, target);
            bound_by[path].emplace_back(text_field(routines.at(i), u"name"), target.as_string());
        }
    }
    for (const auto& [path, target] : bindings.items()) {
        const std::vector<std::pair<QString, QString>>& all = bound_by.value(path);
        const QString held = target.as_string();
        if (std::all_of(all.begin(), all.end(), [&held](const auto& b) { return b.second == held; }))
            continue;
        QStringList said;
        for (const auto& [routine, to] : all)
            said.append(u"to '"_s + to + u"' by routine '"_s + routine + u'\'');
        const QString listed = said.size() < 2 ? said.join(QString())
                                               : said.mid(0, said.size() - 1).join(u", "_s) + u" and "_s + said.back();
        warnings.append(u"Variable '"_s + path + u"' is bound "_s + listed
                        + u" -- the soft PLC keeps one variable bound to the last binding ('"_s + target.as_string()
                        + u"'); every routine reaches that tag."_s);
    }
    // Each binding's variable, found once for every routine and declaration.
    std::vector<QString> roots;
    roots.reserve(bindings.items().size());
    for (const auto& [path, target] : bindings.items())
        roots.push_back(binding_root(path));
    const QSet<QString> bound_roots(roots.cbegin(), roots.cend());
    // A plain local declared with two types is said where the program's
    // tags are made; a bound one becomes the binding's tag here.
    for (const Retyped& r : retyped) {
        if (!bound_roots.contains(r.name))
            continue;
        const auto& [routine, type] = first_of.value(r.name);
        warnings.append(u"Routine '"_s + r.routine + u"' declares '"_s + r.name + u"' as "_s + r.type
                        + u", which routine '"_s + routine + u"' declared first as "_s + type.first
                        + u"; it is bound to a tag, and every routine shares that one variable of the first type, as in "
                          u"the soft PLC -- '"_s
                        + r.routine + u"' uses that tag."_s);
    }
    if (bindings.items().empty())
        return out;
    // Where each binding stands, and the bindings of each variable: a
    // routine visits those of its own paths and of the names it uses, in
    // the bindings' order, rather than every binding of the project.
    QHash<QString, std::size_t> binding_at;
    binding_at.reserve(qsizetype(bindings.items().size()));
    QHash<QString, std::vector<std::size_t>> bindings_of;
    bindings_of.reserve(qsizetype(bindings.items().size()));
    for (std::size_t b = 0; b < bindings.items().size(); ++b) {
        binding_at.insert(bindings.items()[b].first, b);
        bindings_of[roots[b]].push_back(b);
    }
    for (qsizetype i = 0; i < routines.size(); ++i) {
        if (!enabled(i) || !routines.at(i).is_dict())
            continue;
        const Dict rec = routines.at(i).as_dict();
        const Value own = rec.get(u"var_bindings");
        const Dict own_bindings = own.is_dict() ? own.as_dict() : Dict();
        const QSet<QString>& used = used_names.of(i);
        std::vector<std::size_t> visited;
        for (const auto& [path, target] : own_bindings) {
            if (const auto at = binding_at.constFind(path); at != binding_at.cend())
                visited.push_back(*at);
        }
        for (const QString& name : used) {
            if (const auto of = bindings_of.constFind(name); of != bindings_of.cend())
                visited.insert(visited.end(), of->begin(), of->end());
        }
        std::sort(visited.begin(), visited.end());
        visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
        Dict added;
        for (const std::size_t b : visited) {
            const auto& [path, target] = bindings.items()[b];
            const QString& root = roots[b];
            // A binding of a name no routine declares binds nothing; the
            // routine's own binding gives way to a later routine's.
            if (const Value mine = own_bindings.get(path); mine.is_string() && !mine.as_string().isEmpty()) {
                if (mine.as_string() != target.as_string())
                    added.set(path, target);
                continue;
            }
            if (!out.first_declared_by.contains(root) || !used.contains(root))
                continue;
            added.set(path, target);
        }
        if (added.empty())
            continue;
        Dict copy;
        for (const auto& [key, value] : rec)
            copy.set(key, value);
        Dict merged;
        for (const auto& [path, target] : own_bindings)
            merged.set(path, target);
        for (const auto& [path, target] : added)
            merged.set(path, target);
        copy.set(u"var_bindings"_s, Value(merged));
        out.records[i] = Value(copy);
    }
    return out;
}

// One program-scope tag as the document declares it.
struct ProgramTag {
    enum class Kind { Alias, Instance, String, Scalar };
    enum class Origin { St, Ladder };
    ProgramTag(Kind k, QString n, QString t) : kind(k), name(std::move(n)), type(std::move(t)) {}
    Kind kind;
    QString name;
    QString type;  // an alias's target; else the data type (an instance's as given: TON, CTU, ...)
    Value preset;
    QString text;
    StValue value;

    // What the tag holds, as Studio 5000 tells two declarations apart.
    QString type_key() const
    {
        switch (kind) {
            case Kind::Alias: return u"alias of "_s + type.toCaseFolded();
            case Kind::Instance: return fb_instance_data_type(type).toUpper();
            case Kind::String: return u"STRING"_s;
            case Kind::Scalar: return type.toUpper();
        }
        return {};
    }
    QString type_text() const
    {
        return kind == Kind::Alias ? u"alias of "_s + type : kind == Kind::Instance ? fb_instance_data_type(type) : type;
    }
    // Starting data beyond the type's defaults.
    bool has_data() const
    {
        if (kind == Kind::String || kind == Kind::Scalar)
            return true;
        return kind == Kind::Instance && !preset.is_null() && !preset.is_bool() && preset.to_double().value_or(0.0) != 0.0;
    }
};

// The program's tags in document order, one per name ignoring case (the
// way Studio 5000 compares them), and the renames each origin's routines
// must follow.
class ProgramTags {
public:
    // `program_names` are every name the tags to come are declared by: a
    // new name is none of them, nor a controller tag's.
    ProgramTags(const QStringList& controller_names, const QSet<QString>& program_names, QStringList& warnings)
        : warnings_(warnings)
    {
        for (const QString& name : controller_names) {
            controller_.insert(name.toCaseFolded(), name);
            taken_.insert(name.toCaseFolded());
        }
        for (const QString& name : program_names)
            taken_.insert(name.toCaseFolded());
    }

    void add(ProgramTag tag, ProgramTag::Origin origin)
    {
        QString folded = tag.name.toCaseFolded();
        QString why;
        if (const auto it = index_.constFind(folded); it != index_.cend()) {
            ProgramTag& kept = tags_[*it];
            if (kept.name == tag.name && kept.type_key() == tag.type_key()) {
                // The same tag declared twice: one element, with the
                // starting data one of them gives.
                if (!kept.has_data() && tag.has_data()) {
                    tag.name = kept.name;
                    kept = std::move(tag);
                }
                return;
            }
            why = kept.name == tag.name
                ? u"' is declared twice with different data types ('"_s + kept.type_text() + u"' and '"_s
                      + tag.type_text() + u"')"_s
                : u"' differs only in letter case from program tag '"_s + kept.name
                      + u"', which Studio 5000 reads as the same name"_s;
        } else if (studio_refuses(tag.name)) {
            why = u"' isn't a tag name Studio 5000 accepts (an invalid identifier, a reserved word or a built-in type "
                  u"name)"_s;
        } else if (const auto c = controller_.constFind(folded); c != controller_.cend()) {
            // Studio 5000 reads a name as the program's tag before the
            // controller's: kept, it would take over every routine's use of
            // the controller tag.
            why = u"' has the name of controller tag '"_s + *c
                + u"' (ignoring letter case), which it would hide from every routine of the program"_s;
        }
        if (!why.isEmpty()) {
            const QString new_name = studio_safe_name(tag.name, taken_);
            warnings_.append(u"Program tag '"_s + tag.name + why + u" -- exported as '"_s + new_name
                             + u"', and the routines that declare it use that name."_s);
            if (origin == ProgramTag::Origin::St)
                st_renames.insert(tag.name, new_name);
            else
                ladder_renames.insert(ladder_key(tag.name, tag.type), new_name);
            tag.name = new_name;
            folded = new_name.toCaseFolded();
        }
        taken_.insert(folded);
        index_.insert(folded, qsizetype(tags_.size()));
        tags_.push_back(std::move(tag));
    }

    QStringList xmls(const QString& use, QStringList& warnings) const
    {
        QStringList out;
        for (const ProgramTag& t : tags_) {
            switch (t.kind) {
                case ProgramTag::Kind::Alias: out.append(build_alias_tag_xml(t.name, t.type, use)); break;
                case ProgramTag::Kind::Instance: out.append(build_instance_tag_xml(t.name, t.type, t.preset, use)); break;
                case ProgramTag::Kind::String: out.append(build_string_tag_xml(t.name, t.text, use, warnings)); break;
                case ProgramTag::Kind::Scalar: out.append(build_scalar_tag_xml(t.name, t.type, t.value, use)); break;
            }
        }
        return out;
    }

    // The ladders' instances share one name across the program unless two
    // are of different types: a rename is told apart by the type.
    static QString ladder_key(const QString& name, const QString& fb_type) { return name + u'\x1f' + fb_type; }

    QHash<QString, QString> st_renames;      // a routine's own name -> the tag's exported name
    QHash<QString, QString> ladder_renames;  // ladder_key of an instance -> its exported name

private:
    QStringList& warnings_;
    std::vector<ProgramTag> tags_;
    QHash<QString, qsizetype> index_;  // folded name -> tag
    QSet<QString> taken_;              // folded: every program and controller tag name
    QHash<QString, QString> controller_;  // folded -> the controller tag's declared name
};

// The names of the controller's tags as the document declares them.
QStringList controller_tag_names(const ControllerData& controller)
{
    QStringList out;
    // Without renames the declared names are the inferred ones.
    if (!controller.renames.any) {
        for (const auto& [group, members] : controller.types.udts)
            out.append(group);
        for (const FlatTag& t : controller.types.flat_tags)
            out.append(t.name);
        return out;
    }
    for (const NameRenames::Group& g : controller.renames.groups)
        out.append(g.declared);
    for (const QString& name : controller.renames.flat)
        out.append(name);
    for (const QString& name : controller.renames.flat_exact)
        out.append(name);
    return out;
}

}  // namespace

ControllerData build_controller_data(const List& tags, const QString& prefix, const QString& tag_use,
                                     QStringList& warnings, const QSet<QString>* program_names)
{
    ControllerData out;
    out.types = infer_udts(tags, prefix, warnings);
    // Most projects have no name to change: then the inferred lists are the
    // declared ones, read in place.
    SanitizedNames declared;
    const bool renaming = names_need_renames(out.types.udts, out.types.flat_tags, studio_name_rules());
    if (renaming) {
        NameRules rules = studio_name_rules();
        if (program_names) {
            rules.safe_name = [program_names](const QString& name, const TakenName& taken) {
                return studio_safe_name(name, [&](const QString& c) {
                    return taken(c) || program_names->contains(c.toCaseFolded());
                });
            };
        }
        declared = sanitize_names(out.types.udts, out.types.flat_tags, rules, warnings);
        out.renames = std::move(declared.renames);
    }
    const UdtGroups& udts = renaming ? declared.udts : out.types.udts;
    const std::vector<FlatTag>& flat_tags = renaming ? declared.flat_tags : out.types.flat_tags;
    // Each element appended in place: the blocks are one string each, laid
    // out as block() lays out its items.
    QString& types = out.data_types_block;
    QString& tag_xmls = out.tags_block;
    types = u"<DataTypes>\n"_s;
    tag_xmls = u"<Tags>\n"_s;
    // Room for the whole blocks up front: grown append by append, the
    // texts of a large project are copied over and over.
    qsizetype members_total = 0;
    for (const auto& [name, members] : udts)
        members_total += qsizetype(members.size());
    types.reserve(members_total * 110 + qsizetype(udts.size()) * 120);
    tag_xmls.reserve(members_total * 100 + qsizetype(udts.size() + flat_tags.size()) * 140);
    bool first_tag = true;
    const auto next_tag = [&] {
        if (!first_tag)
            tag_xmls += u'\n';
        first_tag = false;
    };
    // A type Studio 5000 lacks (the project's DATE_TIME and UDT) goes out
    // as it stands: the import names the tag; nothing here can stand in.
    const auto unknown_type = [&](const QString& what, const QString& type) {
        warnings.append(what + u": data type '"_s + type
                        + u"' has no Studio 5000 equivalent -- passed through as-is; the import will reject this tag "
                          u"until its type is changed by hand."_s);
    };
    // Members mostly share a few types: the last one found known is kept.
    QString last_known;
    for (const auto& [name, members] : udts) {
        for (const UdtMember& m : members) {
            if (!last_known.isEmpty() && m.data_type == last_known)
                continue;
            if (is_studio_data_type(m.data_type))
                last_known = m.data_type;
            else
                unknown_type(u"UDT '"_s + name + u'.' + m.name + u'\'', m.data_type);
        }
    }
    for (const FlatTag& t : flat_tags) {
        if (!is_studio_data_type(t.data_type))
            unknown_type(u"Tag '"_s + t.name + u'\'', t.data_type);
    }
    for (std::size_t i = 0; i < udts.size(); ++i) {
        const auto& [name, members] = udts[i];
        if (i > 0)
            types += u'\n';
        append_datatype_xml(types, name, members);
        next_tag();
        // The starting data written in place, not built aside and copied.
        append_base_tag_open(tag_xmls, name, name, 0, QString(), tag_use);
        append_udt_initial_data_xml(tag_xmls, name, members, warnings);
        tag_xmls += u"</Tag>"_s;
    }
    for (const FlatTag& t : flat_tags) {
        next_tag();
        append_base_tag_xml(tag_xmls, t.name, t.data_type, t.dimension, t.description, QString(), tag_use);
    }
    types += u"\n</DataTypes>"_s;
    tag_xmls += u"\n</Tags>"_s;
    return out;
}

L5xDocument build_l5x_document(const Value& given, const L5xExportOptions& options)
{
    L5xDocument doc;
    QStringList& warnings = doc.warnings;
    // 1-5: shape, controller, namespace.
    const bool routine_shape = options.export_as == u"routine";
    const QString tag_use = routine_shape ? u"Target"_s : QString();
    const QString ctrl_name = controller_name_of(given, options);
    QString prefix;
    if (options.tag_prefix) {
        prefix = *options.tag_prefix;
    } else if (const std::optional<QString> chosen = select_export_prefix(list_of(given, u"tags"))) {
        prefix = *chosen;
    } else {
        warnings.append(u"No device-prefixed tag ('Name:Rest') found in this project -- nothing exported."_s);
    }
    QHash<QString, QString> moved_tags;  // stored name -> exported name, of the tags moved into the namespace
    detail::KeywordSpelling keywords;  // the keywords spelt in another letter case than their routines gave them
    const Value project =
        with_export_tags(detail::with_code_spelt_plainly(given, &warnings, &keywords), prefix, &warnings, &moved_tags);
    const List tags = list_of(project, u"tags");
    const List ladders = list_of(project, u"ladder_routines");
    const List routines = list_of(project, u"logic_routines");
    // Each source parsed once: the routine pass, the instance discovery and
    // the add-on instructions all read these trees.
    std::vector<ParsedRoutine> parsed_routines;
    parsed_routines.reserve(static_cast<std::size_t>(routines.size()));
    for (const Value& entry : routines)
        parsed_routines.push_back(parse_routine_source(text_field(entry, u"source"), true));
    // Every routine runs in the one scope of the soft PLC: a binding made
    // in one routine holds for every routine that declares or uses the
    // name.
    UsedNames used_names(routines);
    const ProgramScope scope = program_scope_of(routines, parsed_routines, used_names, warnings);
    QHash<QString, QString> ladder_types;  // a rung may read another ladder's timer
    QSet<QString> ladder_edge_instances;  // a one-shot's made-up bits take none of them
    for (const Value& ladder : ladders) {
        collect_instance_types(ladder, ladder_types);
        collect_edge_instances(ladder, ladder_edge_instances);
    }
    // Every name the program's tags may be declared by, folded: no rename
    // of a controller tag, a routine's local or a program tag takes one.
    QSet<QString> program_names_folded;
    program_names_folded.reserve(scope.names.size() + ladder_types.size());
    for (const QString& name : scope.names)
        program_names_folded.insert(name.toCaseFolded());
    for (auto it = ladder_types.cbegin(); it != ladder_types.cend(); ++it)
        program_names_folded.insert(it.key().toCaseFolded());
    // 6: data types and controller tags; the count of tags left out is
    // reported before what the inference found.
    QStringList controller_warnings;
    ControllerData controller =
        build_controller_data(tags, prefix, tag_use, controller_warnings, &program_names_folded);
    if (const qsizetype excluded = tags.size() - controller.types.real_tag_count; excluded != 0)
        warnings.append(QString::number(excluded) + u" tag(s) outside the "_s
                        + (prefix.isEmpty() ? u"unprefixed"_s : u"'"_s + prefix + u":'"_s)
                        + u" namespace were excluded from the export."_s);
    warnings.append(controller_warnings);
    const UdtGroups& udts = controller.types.udts;
    const std::vector<FlatTag>& flat_tags = controller.types.flat_tags;
    const AliasTargetIndex alias_index(udts, flat_tags);
    const auto target_exists = [&](const QString& target) {
        return options.index_alias_targets ? alias_index.exists(target) : alias_target_exists(target, udts, flat_tags);
    };
    // 7-8.
    QSet<QString> linked_ids;
    for (const Value& l : ladders) {
        const Value id = l.is_dict() ? l.as_dict().get(u"linked_routine_id") : Value();
        if (!id.is_null())
            linked_ids.insert(id.to_text());
    }
    const List fb_defs = list_of(project, u"logic_function_blocks");
    const std::vector<ParsedFunctionBlock> parsed_fbs = parse_function_block_records(fb_defs);
    const FbParameterTable fb_parameters = fb_parameter_table(parsed_fbs);
    // Instructions share the data types' names.
    QSet<QString> type_names;
    if (controller.renames.any) {
        for (const NameRenames::Group& g : controller.renames.groups)
            type_names.insert(g.declared.toCaseFolded());
    } else {
        for (const auto& [group, members] : controller.types.udts)
            type_names.insert(group.toCaseFolded());
    }
    const AoiNameTable aoi_names = aoi_name_table(parsed_fbs, type_names, warnings);
    const auto exported_type = [&](const QString& type) {
        // An array's element type ("Valve[4]") is looked up alone.
        const qsizetype bracket = type.endsWith(u']') ? type.indexOf(u'[') : -1;
        const QString element = bracket < 0 ? type : type.left(bracket);
        const auto it = aoi_names.constFind(element);
        return it == aoi_names.cend() ? type : it->name + type.mid(element.size());
    };
    // The routines' exported names, settled before any body is written:
    // a name Studio 5000 refuses ("Pump Control", a reserved word, another
    // routine's name in other letter case) is renamed, and every call and
    // the main routine follow through `call_targets`.
    std::vector<qsizetype> st_entries;  // the exported Structured Text routines
    QHash<QString, qsizetype> ladder_of_linked;
    for (qsizetype j = 0; j < ladders.size(); ++j) {
        const Value id = ladders.at(j).is_dict() ? ladders.at(j).as_dict().get(u"linked_routine_id") : Value();
        if (!id.is_null() && !ladder_of_linked.contains(id.to_text()))
            ladder_of_linked.insert(id.to_text(), j);
    }
    for (qsizetype i = 0; i < routines.size(); ++i) {
        const Dict rec = routines.at(i).is_dict() ? routines.at(i).as_dict() : Dict();
        if (!is_enabled(rec))
            continue;
        const Value id = rec.get(u"routine_id");
        if (!id.is_null() && linked_ids.contains(id.to_text()))
            continue;
        st_entries.push_back(i);
    }
    QSet<QString> routine_names_taken;
    const auto exported_routine_name = [&](const QString& stored, const QString& kind) {
        QString out = stored;
        if (studio_refuses(stored) || routine_names_taken.contains(stored.toCaseFolded())) {
            out = studio_safe_name(stored.isEmpty() ? u"Routine"_s : stored, routine_names_taken);
            warnings.append(kind + u" '"_s + stored
                            + u"': the name isn't a routine name Studio 5000 accepts (an invalid identifier, a "
                              u"reserved word, or another routine's name in other letter case) -- exported as '"_s
                            + out + u"'; the JSR calls to it and the program's main routine use that name."_s);
        }
        routine_names_taken.insert(out.toCaseFolded());
        return out;
    };
    QStringList st_final_names;
    for (const qsizetype i : st_entries)
        st_final_names.append(exported_routine_name(text_field(routines.at(i), u"name"), u"Routine"_s));
    QStringList ladder_final_names;
    for (const Value& ladder : ladders)
        ladder_final_names.append(exported_routine_name(text_field(ladder, u"name"), u"Ladder routine"_s));
    // A called name to the routine the call runs, the strongest match last:
    // a stored name in its call form (its blanks as "_", the soft PLC's
    // rule), a ladder's own name, the generated routine a ladder stands in
    // for, an exported routine's name.
    QHash<QString, QString> call_targets;
    {
        for (qsizetype j = 0; j < ladders.size(); ++j)
            call_targets.insert(routine_call_form(text_field(ladders.at(j), u"name")), ladder_final_names[j]);
        for (std::size_t k = 0; k < st_entries.size(); ++k)
            call_targets.insert(routine_call_form(text_field(routines.at(st_entries[k]), u"name")),
                                st_final_names[qsizetype(k)]);
        for (qsizetype j = 0; j < ladders.size(); ++j)
            call_targets.insert(text_field(ladders.at(j), u"name"), ladder_final_names[j]);
        for (const Value& entry : routines) {
            const Dict rec = entry.is_dict() ? entry.as_dict() : Dict();
            const Value id = rec.get(u"routine_id");
            if (id.is_null() || !is_enabled(rec))
                continue;
            if (const auto j = ladder_of_linked.constFind(id.to_text()); j != ladder_of_linked.cend())
                call_targets.insert(text_field(entry, u"name"), ladder_final_names[*j]);
        }
        for (std::size_t k = 0; k < st_entries.size(); ++k)
            call_targets.insert(text_field(routines.at(st_entries[k]), u"name"), st_final_names[qsizetype(k)]);
    }
    // 9: the Structured Text routines, merged into one program.
    Ordered<QString> all_alias_tags;
    Ordered<QString> all_alias_declared_types;
    Ordered<QString> all_local_tags;
    Ordered<QString> all_string_initials;
    Ordered<ScalarInitial> all_scalar_initials;
    QStringList all_called_routines;
    std::optional<QString> main_routine_name;
    // A Structured Text main routine runs the ladders by calls: any number
    // of them, a ladder any number of times in a scan.
    bool main_is_st = false;
    std::vector<StRoutineResult> st_results;
    std::vector<QSet<QString>> st_own_names;  // the program tags each one declares or calls
    std::vector<qsizetype> st_inputs;  // each one's index in the routine list
    QHash<qsizetype, std::size_t> st_result_of;  // routine list index -> its result
    // A new or renamed name never takes one a routine declares, binds or
    // was given: those of later routines too.
    QSet<QString> literal_names = scope.names;
    QHash<QString, QString> local_renames;  // a refused local -> its name in every routine
    const QStringList controller_names = controller_tag_names(controller);
    const QSet<QString> controller_name_set(controller_names.cbegin(), controller_names.cend());
    // One timer of a name for every routine: the TON instances any
    // exported routine declares, with the preset of the last call that
    // converts (in the routines' order), so that a routine reading one
    // another routine calls reads the accumulator that call advances.
    QHash<QString, QString> timers;
    QHash<QString, QSet<qsizetype>> timer_callers;  // the routines calling each
    TimerTagTable timer_tags;  // the tags each stands as, in every routine
    {
        QSet<QString> ton_names;
        std::vector<qsizetype> st_routine_indexes;
        for (qsizetype i = 0; i < routines.size(); ++i) {
            const Dict rec = routines.at(i).is_dict() ? routines.at(i).as_dict() : Dict();
            if (!is_enabled(rec))
                continue;
            if (const Value id = rec.get(u"routine_id"); !id.is_null() && linked_ids.contains(id.to_text()))
                continue;
            st_routine_indexes.push_back(i);
            const ParsedRoutine& p = parsed_routines[std::size_t(i)];
            if (!p.ast)
                continue;
            for (const auto* decls : {&p.ast->var_input, &p.ast->var_output, &p.ast->var_inout, &p.ast->var_local}) {
                for (const VarDecl& d : *decls) {
                    if (const auto* named = node_cast<NamedType>(d.type_spec); named && named->name == u"TON")
                        ton_names.insert(d.name);
                }
            }
        }
        for (const QString& name : ton_names)
            timers.insert(name, QString());
        // The timers a call of any routine gives a variable preset: they
        // hold their Q and time in tags of their own, in every routine.
        QSet<QString> variable_presets;
        if (!ton_names.isEmpty()) {
            // Read ahead only what one routine tells another (with one
            // routine naming the timers, its own pass reads their calls)
            // and the variable presets, which choose the tags. The names
            // each routine uses, read once, against the timers: the smaller
            // set is walked.
            std::vector<qsizetype> naming;
            for (const qsizetype i : st_routine_indexes) {
                const QSet<QString>& used = used_names.of(i);
                const bool names_one = used.size() < ton_names.size()
                    ? std::any_of(used.cbegin(), used.cend(), [&](const QString& n) { return ton_names.contains(n); })
                    : std::any_of(ton_names.cbegin(), ton_names.cend(), [&](const QString& n) { return used.contains(n); });
                if (names_one)
                    naming.push_back(i);
            }
            for (const qsizetype i : naming) {
                const QString source = text_field(routines.at(i), u"source");
                QString code;
                const auto code_of = [&]() -> const QString& {
                    if (code.isNull())
                        code = detail::set_texts_aside(strip_var_blocks(source).body).body;
                    return code;
                };
                if (naming.size() > 1) {
                    QSet<QString> called;
                    collect_timer_calls(code_of(), ton_names, timers, &called);
                    for (const QString& n : called)
                        timer_callers[n].insert(i);
                }
                // A routine with no "PT :=" before a name, nearly every
                // one, is read no further for them.
                if (names_a_preset(source))
                    collect_variable_presets(code_of(), ton_names, variable_presets);
            }
        }
        if (!ton_names.isEmpty()) {
            // Each timer's tags, chosen once against every name the program
            // has, as Logix compares names: the controller's tags, every
            // name a routine declares, binds or uses, the ladders' blocks
            // and the bit the export adds.
            QSet<QString> taken;
            const auto take = [&taken](const QString& n) { taken.insert(n.toCaseFolded()); };
            for (const QString& n : controller_name_set)
                take(n);
            for (const QString& n : scope.names)
                take(n);
            for (auto it = ladder_types.cbegin(); it != ladder_types.cend(); ++it)
                take(it.key());
            for (const QString& n : ladder_edge_instances)
                take(n);
            take(kFirstScanGuard);
            for (const qsizetype i : st_routine_indexes) {
                for (const QString& n : used_names.of(i))
                    take(n);
            }
            timer_tags = timer_tag_names(ton_names, taken, variable_presets);
        }
    }
    StRoutineContext context;
    context.timers = timers.isEmpty() ? nullptr : &timers;
    context.timer_callers = &timer_callers;
    context.timer_tags = timer_tags.isEmpty() ? nullptr : &timer_tags;
    context.keywords = &keywords;
    context.controller_names = &controller_name_set;
    context.udts = &udts;
    context.flat_tags = &flat_tags;
    context.function_blocks = fb_defs;
    context.reserved_names = &literal_names;
    // Every routine's names taken start from these: built once, and lent.
    QSet<QString> taken_names = controller_name_set;
    taken_names.unite(scope.names);
    // No tag the export makes or renames takes a timer's tag.
    for (const TimerTags& t : std::as_const(timer_tags)) {
        for (const QString* tag : {&t.acc, &t.en, &t.run, &t.q}) {
            if (tag->isEmpty())
                continue;
            taken_names.insert(*tag);
            literal_names.insert(*tag);
        }
    }
    context.taken_names = &taken_names;
    context.earlier_renames = &local_renames;
    context.first_declared_by = &scope.first_declared_by;
    context.alias_index = options.index_alias_targets ? &alias_index : nullptr;
    context.fb_parameters = &fb_parameters;
    context.renames = controller.renames.any ? &controller.renames : nullptr;
    context.routine_names = &call_targets;
    const ProjectWrites writes(routines);
    context.project_writes = &writes;
    // The routine the soft PLC scans, whatever other records say is_main.
    const qsizetype main_index = main_routine_index(routines);
    for (qsizetype i = 0; i < routines.size(); ++i) {
        const Value& entry = routines.at(i);
        const Dict rec = entry.is_dict() ? entry.as_dict() : Dict();
        if (!is_enabled(rec))
            continue;
        const Value id = rec.get(u"routine_id");
        if (!id.is_null() && linked_ids.contains(id.to_text())) {
            if (i == main_index)
                main_routine_name = text_field(entry, u"name");
            continue;
        }
        st_inputs.push_back(i);
        context.routine_index = i;
        StRoutineResult r = build_st_routine(scope.records.at(i), parsed_routines[static_cast<std::size_t>(i)], prefix,
                                             options.scan_ms, context);
        warnings.append(r.warnings);
        for (const auto& [from, to] : r.renamed_locals) {
            local_renames.insert(from, to);
            literal_names.insert(to);
            taken_names.insert(to);
        }
        QSet<QString>& own = st_own_names.emplace_back();
        for (const auto& [local, target] : r.alias_tags)
            own.insert(local);
        for (const auto& [local, type] : r.local_tags)
            own.insert(local);
        all_called_routines.append(r.called_routines);
        for (const auto& [local, target] : r.alias_tags)
            keep_first(all_alias_tags, local, target, u"Alias tag '"_s + local
                       + u"' is bound to two different real tags across routines ('%1' and '%2') -- kept the first."_s,
                       warnings);
        for (const auto& [local, type] : r.alias_declared_types)
            all_alias_declared_types.put(local, type);
        for (const QString& made : r.generated_tags) {
            literal_names.insert(made);
            taken_names.insert(made);
        }
        for (const auto& [local, type] : r.local_tags) {
            if (all_alias_tags.contains(local))
                continue;
            keep_first(all_local_tags, local, type, u"Local tag '"_s + local
                       + u"' declared with two different types across routines ('%1' and '%2') -- kept the first."_s,
                       warnings);
        }
        for (const auto& [local, value] : r.scalar_initial_values) {
            if (!all_scalar_initials.contains(local))
                all_scalar_initials.put(local, value);
        }
        for (const auto& [local, text] : r.string_initial_values)
            keep_first(all_string_initials, local, text, u"STRING tag '"_s + local
                       + u"' has conflicting initial values across routines ('%1' and '%2') -- kept the first."_s,
                       warnings);
        if (i == main_index) {
            main_routine_name = r.name;
            main_is_st = true;
        }
        st_result_of.insert(i, st_results.size());
        st_results.push_back(std::move(r));
    }
    // 10: bindings whose target the export does not write.
    Ordered<QString> orphaned_alias_tags;
    all_alias_tags.remove_if([&](const QString& local, const QString& target) {
        if (target_exists(target))
            return false;
        const QString* declared = all_alias_declared_types.find(local);
        const QString fallback = declared ? *declared : u"DINT"_s;
        warnings.append(u"Alias tag '"_s + local + u"' points at '"_s + target
                        + u"', which doesn't exist in the exported tag list -- likely a stale var_binding left over "
                          u"from a tag rename/delete in Tornelo. Declared instead as a standalone '"_s
                        + fallback
                        + u"' tag (not aliased to anything) so the routine using it still compiles; its value will "
                          u"never sync with a real project tag until the binding is fixed there."_s);
        orphaned_alias_tags.put(local, fallback);
        return true;
    });
    // Each routine's declared names as the shared scope has it, found once:
    // the undeclared instances and the names a routine takes from the
    // others both read them.
    std::vector<std::optional<QSet<QString>>> scope_declared(std::size_t(routines.size()));
    const auto scope_declared_of = [&](qsizetype i) -> const QSet<QString>& {
        std::optional<QSet<QString>>& set = scope_declared[std::size_t(i)];
        if (!set)
            set = declared_names_of(scope.records.at(i), parsed_routines[std::size_t(i)]);
        return *set;
    };
    // 11: function block instances called but never declared.
    Ordered<QString> fb_instance_tags;
    if (!fb_defs.empty()) {
        const QString sole = fb_defs.size() == 1 ? text_field(fb_defs.at(0), u"name") : QString();
        for (qsizetype i = 0; i < routines.size(); ++i) {
            const Value& entry = routines.at(i);
            const ParsedRoutine& parsed = parsed_routines[static_cast<std::size_t>(i)];
            const QString source = text_field(entry, u"source");
            const Value raw_name = entry.is_dict() ? entry.as_dict().get(u"name") : Value();
            const QString routine_name = raw_name.is_string() ? raw_name.as_string() : u"None"_s;
            for (const QString& inst : find_undeclared_fb_instances(source, parsed.ast ? &*parsed.ast : nullptr,
                                                                   scope_declared_of(i))) {
                if (const auto k = st_result_of.constFind(i); k != st_result_of.cend())
                    st_own_names[*k].insert(inst);
                if (!sole.isEmpty()) {
                    fb_instance_tags.put(inst, sole);
                    warnings.append(u"Routine '"_s + routine_name + u"': instance '"_s + inst
                                    + u"' is called but never declared in the source project -- auto-declared as a tag "
                                      u"of type '"_s
                                    + sole + u"' for export. Verify in Tornelo."_s);
                } else {
                    warnings.append(u"Routine '"_s + routine_name + u"': instance '"_s + inst
                                    + u"' is called but never declared, and the project has "_s
                                    + QString::number(fb_defs.size())
                                    + u" function block definitions -- cannot infer its type. Declare it explicitly in "
                                      u"Tornelo and re-export."_s);
                }
            }
        }
    }
    // 12: add-on instructions, each after the ones it holds.
    QStringList aoi_xmls;
    for (const std::size_t i : aoi_definition_order(parsed_fbs, warnings)) {
        const ParsedFunctionBlock& fb = parsed_fbs[i];
        const auto names = aoi_names.constFind(fb.name);
        AoiResult aoi =
            build_aoi(fb, names == aoi_names.cend() ? nullptr : &*names, options.scan_ms, &fb_parameters, &aoi_names);
        warnings.append(aoi.warnings);
        aoi_xmls.append(aoi.xml);
    }
    // 13: ladder routines; their operands follow the controller's renames,
    // and a tag the export left out is no operand.
    std::vector<RllRoutine> rll_routines;
    // One entry per name and type: two ladders may give one name to a
    // timer and a counter, and each needs its tag.
    Ordered<InstanceTags::Entry> ladder_instance_tags;
    // What a rung may name: every tag the document declares (the program
    // tags under the routines' names: a rung reads the controller's), and
    // the routines' instances of the standard blocks, which it declares in
    // other forms.
    QSet<QString> declared_names;
    for (const QString& name : controller_names)
        declared_names.insert(name.toCaseFolded());
    for (const auto* tags : {&all_alias_tags, &all_local_tags, &orphaned_alias_tags, &fb_instance_tags}) {
        for (const auto& [name, what] : tags->items())
            declared_names.insert(name.toCaseFolded());
    }
    for (auto it = ladder_types.cbegin(); it != ladder_types.cend(); ++it)
        declared_names.insert(it.key().toCaseFolded());
    QHash<QString, QString> st_instances;
    for (const qsizetype i : st_inputs) {
        const ParsedRoutine& parsed = parsed_routines[std::size_t(i)];
        if (!parsed.ast)
            continue;
        for (const auto* decls : {&parsed.ast->var_local, &parsed.ast->var_input, &parsed.ast->var_output}) {
            for (const VarDecl& d : *decls) {
                const auto* named = node_cast<NamedType>(d.type_spec);
                if (named && is_standard_block(named->name))
                    st_instances.insert(d.name, named->name);
            }
        }
    }
    const QHash<QString, QStringList> ladder_spellings = block_spellings(ladder_types);
    const auto ladder_names = [&](qsizetype j) {
        RllNames names;
        // A rung names a moved tag by its stored name, as the soft PLC
        // holds it.
        names.moved = &moved_tags;
        names.declared = &declared_names;
        names.st_instances = &st_instances;
        names.renames = controller.renames.any ? &controller.renames : nullptr;
        names.excluded = &controller.types.excluded;
        names.dropped = &controller.types.dropped;
        names.instance_types = &ladder_types;
        names.instance_spellings = &ladder_spellings;
        names.edge_instances = &ladder_edge_instances;
        names.routine = ladder_final_names[j];
        return names;
    };
    for (qsizetype j = 0; j < ladders.size(); ++j) {
        const Value& ladder = ladders.at(j);
        const RllNames names = ladder_names(j);
        RllRoutine rll = build_rll_routine(ladder, prefix, &names);
        warnings.append(rll.warnings);
        for (const InstanceTags::Entry& e : rll.instance_tags.entries()) {
            const QString key = ProgramTags::ladder_key(e.name, e.fb_type);
            if (const InstanceTags::Entry* before = ladder_instance_tags.find(key);
                before && instance_preset_text(e.fb_type, before->preset) != instance_preset_text(e.fb_type, e.preset))
                warnings.append(presets_differ_warning(e.name, e.fb_type, e.preset, before->preset));
            ladder_instance_tags.put(key, e);
        }
        rll_routines.push_back(std::move(rll));
        if (!main_routine_name) {
            const Value raw = ladder.is_dict() ? ladder.as_dict().get(u"name") : Value();
            if (raw.is_string())
                main_routine_name = raw.as_string();
        }
    }
    // The guard of the ladders' first rung is a tag of the export's own:
    // its name is none of the user's, of any type or scope (a BOOL of the
    // same name would otherwise be taken as the same tag, and the guard
    // would set it or the user's logic clear the guard).
    // So are the one-shots' bits the export names (E1_Storage): a user's
    // BOOL of that name would be the one-shot's memory.
    QSet<QString> user_names = declared_names;
    for (const QString& name : scope.names)
        user_names.insert(name.toCaseFolded());
    for (const QString& name : st_instances.keys())
        user_names.insert(name.toCaseFolded());
    for (qsizetype i = 0; i < routines.size(); ++i)
        for (const QString& name : used_names.of(i))
            user_names.insert(name.toCaseFolded());
    QSet<QString> added_bits;
    for (const RllRoutine& r : rll_routines)
        for (const QString& bit : r.added_bits)
            added_bits.insert(bit);
    for (const auto& [key, e] : ladder_instance_tags.items())
        if (!(e.fb_type == u"BOOL" && added_bits.contains(e.name)))
            user_names.insert(e.name.toCaseFolded());
    QSet<QString> taken = user_names;
    for (const auto& [key, e] : ladder_instance_tags.items())
        taken.insert(e.name.toCaseFolded());
    QHash<QString, QString> added_renames;  // stored bit -> its tag's name
    // In name order, so that the file is the same on every export; a
    // storage bit after its output bit, whose new name it follows: the
    // import reads the output bit back as the contact's instance, whose
    // storage bit the next export names from it, so the file comes back the
    // same.
    QStringList in_order(added_bits.cbegin(), added_bits.cend());
    std::sort(in_order.begin(), in_order.end());
    const auto rename = [&](const QString& bit, const QString& to) {
        taken.insert(to.toCaseFolded());
        added_renames.insert(bit, to);
        const QString key = ProgramTags::ladder_key(bit, u"BOOL"_s);
        if (const InstanceTags::Entry* e = ladder_instance_tags.find(key)) {
            InstanceTags::Entry renamed = *e;
            renamed.name = to;
            ladder_instance_tags.put(key, renamed);
        }
    };
    for (const QString& bit : std::as_const(in_order)) {
        const QString output = bit.endsWith(u"_Storage") ? bit.chopped(8) : QString();
        if (const auto renamed_output = added_renames.constFind(output);
            !output.isEmpty() && renamed_output != added_renames.cend()) {
            if (const QString follows = *renamed_output + QStringLiteral("_Storage");
                !taken.contains(follows.toCaseFolded())) {
                rename(bit, follows);
                continue;
            }
        }
        if (user_names.contains(bit.toCaseFolded()))
            rename(bit, studio_safe_name(bit, taken));
    }
    QString guard = kFirstScanGuard;
    if (main_is_st && std::any_of(rll_routines.cbegin(), rll_routines.cend(),
                                  [](const RllRoutine& r) { return !r.prescan_bits.isEmpty(); })) {
        guard = studio_safe_name(kFirstScanGuard, taken);
        ladder_instance_tags.put(ProgramTags::ladder_key(guard, u"BOOL"_s), {guard, u"BOOL"_s, Value()});
    }
    // 14-15.
    const bool any_routine = !st_results.empty() || !rll_routines.empty();
    if (!main_routine_name && any_routine)
        warnings.append(u"No routine marked is_main -- Studio 5000 program will have no MainRoutineName set."_s);
    {
        QStringList missing = all_called_routines;
        std::sort(missing.begin(), missing.end(),
                  [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
        missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
        for (const QString& name : missing) {
            if (call_targets.contains(name))
                continue;
            warnings.append(u"JSR target '"_s + name + u"' (from a 'call "_s + name
                            + u";' statement) is not among the exported routines -- check whether that routine is "
                              u"disabled or was renamed."_s);
        }
    }
    // 17: program-scope tags, one per name: a declaration met again with
    // the same name and type is the same tag; a name Studio 5000 refuses,
    // or one already declared otherwise (another type, or other letter
    // case), is renamed, and the routines that declare it follow.
    // Nor a name a routine declares or binds: a bound one the routine
    // writes as its target, so a local renamed onto it would become that
    // target too.
    QSet<QString> program_tag_names = scope.names;
    for (const auto* tags : {&all_alias_tags, &all_local_tags, &orphaned_alias_tags, &fb_instance_tags}) {
        for (const auto& [name, what] : tags->items())
            program_tag_names.insert(name);
    }
    for (const auto& [key, e] : ladder_instance_tags.items())
        program_tag_names.insert(e.name);
    ProgramTags program_scope(controller_names, program_tag_names, warnings);
    for (auto it = added_renames.cbegin(); it != added_renames.cend(); ++it)
        program_scope.ladder_renames.insert(ProgramTags::ladder_key(it.key(), u"BOOL"_s), *it);
    for (const auto& [local, target] : all_alias_tags.items()) {
        if (local != target)
            program_scope.add({ProgramTag::Kind::Alias, local, target}, ProgramTag::Origin::St);
    }
    for (const auto& [local, type] : orphaned_alias_tags.items())
        program_scope.add({ProgramTag::Kind::Instance, local, type}, ProgramTag::Origin::St);
    for (const auto& [local, type] : all_local_tags.items()) {
        if (const QString* text = all_string_initials.find(local)) {
            ProgramTag t{ProgramTag::Kind::String, local, u"STRING"_s};
            t.text = *text;
            program_scope.add(std::move(t), ProgramTag::Origin::St);
            continue;
        }
        const ScalarInitial* scalar = all_scalar_initials.find(local);
        if (scalar && scalar->type == type) {
            ProgramTag t{ProgramTag::Kind::Scalar, local, type};
            t.value = scalar->value;
            program_scope.add(std::move(t), ProgramTag::Origin::St);
        } else {
            program_scope.add({ProgramTag::Kind::Instance, local, exported_type(type)}, ProgramTag::Origin::St);
        }
    }
    for (const auto& [key, e] : ladder_instance_tags.items()) {
        if (e.fb_type == u"MOTION_INSTRUCTION")
            continue;
        ProgramTag t{ProgramTag::Kind::Instance, e.name, e.fb_type};
        t.preset = e.preset;
        program_scope.add(std::move(t), ProgramTag::Origin::Ladder);
    }
    for (const auto& [inst, type] : fb_instance_tags.items()) {
        if (!all_local_tags.contains(inst))
            program_scope.add({ProgramTag::Kind::Instance, inst, exported_type(type)}, ProgramTag::Origin::St);
    }
    const QStringList program_tag_xmls = program_scope.xmls(tag_use, warnings);
    // The ladders' timers and counters a routine reads without declaring
    // them itself.
    const auto ladder_reads_without = [&](const QSet<QString>& own) {
        QHash<QString, LadderInstance> out;
        for (const auto& [key, e] : ladder_instance_tags.items()) {
            if (own.contains(e.name) || !(e.fb_type.startsWith(u'T') || e.fb_type.startsWith(u"CT")))
                continue;
            out.insert(e.name.toCaseFolded(),
                       {program_scope.ladder_renames.value(ProgramTags::ladder_key(e.name, e.fb_type), e.name), e.fb_type});
        }
        return out;
    };
    // Built once: a routine that declares none of them reads them all, and
    // only one that does is read by a walk of every instance of its own.
    const QHash<QString, LadderInstance> ladder_reads = ladder_reads_without({});
    const auto ladder_reads_of = [&](const QSet<QString>& own) {
        const bool declares_one = std::any_of(own.cbegin(), own.cend(), [&](const QString& name) {
            return ladder_reads.contains(name.toCaseFolded());
        });
        return declares_one ? ladder_reads_without(own) : ladder_reads;
    };
    QStringList st_routine_xmls;
    for (std::size_t k = 0; k < st_results.size(); ++k) {
        std::vector<std::pair<QString, QString>> renamed;
        for (const QString& own : st_own_names[k]) {
            if (const auto to = program_scope.st_renames.constFind(own); to != program_scope.st_renames.cend())
                renamed.emplace_back(own, *to);
        }
        {
            // A name the routine uses that only other routines declare is
            // their variable, under the name its tag got.
            const qsizetype i = st_inputs[k];
            const QSet<QString>& own = scope_declared_of(i);
            for (const QString& used : used_names.of(i)) {
                if (own.contains(used) || st_own_names[k].contains(used) || !scope.names.contains(used))
                    continue;
                QString to = local_renames.value(used, used);
                to = program_scope.st_renames.value(to, to);
                if (to != used)
                    renamed.emplace_back(used, to);
            }
        }
        QHash<QString, QString> instances;  // the routine's instances of the project's blocks
        for (const auto& [local, type] : st_results[k].local_tags) {
            if (aoi_names.contains(type))
                instances.insert(local, type);
        }
        for (const auto& [inst, type] : fb_instance_tags.items()) {
            if (st_own_names[k].contains(inst) && !instances.contains(inst))
                instances.insert(inst, type);
        }
        QString body = st_results[k].body;
        if (!renamed.empty()) {
            // Finished again with its tags' program names in before the
            // bindings' targets: renamed afterwards, a local named like a
            // controller tag would take over what a binding wrote there.
            std::sort(renamed.begin(), renamed.end());
            body = st_routine_body_renamed(st_results[k], renamed, context);
        }
        if (!renamed.empty()) {
            QHash<QString, QString> under_program_names;
            for (auto it = instances.cbegin(); it != instances.cend(); ++it) {
                const auto to = std::find_if(renamed.cbegin(), renamed.cend(),
                                             [&](const auto& r) { return r.first == it.key(); });
                under_program_names.insert(to == renamed.cend() ? it.key() : to->second, *it);
            }
            instances = std::move(under_program_names);
        }
        body = rename_aoi_uses(body, instances, aoi_names);
        body = ladder_members_in_st(body, ladder_reads_of(st_own_names[k]), st_final_names[qsizetype(k)], warnings);
        st_routine_xmls.append(build_st_routine_xml(st_final_names[qsizetype(k)], body, tag_use));
    }
    QStringList rll_routine_xmls;
    for (qsizetype j = 0; j < ladders.size(); ++j) {
        RllRoutine& rll = rll_routines[std::size_t(j)];
        RllNames names = ladder_names(j);
        // The routine's own instances, then those its rungs read from the
        // other ladders.
        QHash<QString, QString> types_read = ladder_types;
        for (const InstanceTags::Entry& e : rll.instance_tags.entries())
            types_read.insert(e.name, e.fb_type);
        for (auto it = types_read.cbegin(); it != types_read.cend(); ++it) {
            const auto to = program_scope.ladder_renames.constFind(ProgramTags::ladder_key(it.key(), *it));
            if (to != program_scope.ladder_renames.cend())
                names.instances.insert(it.key(), *to);
        }
        if (!names.instances.isEmpty()) {
            // Rendered again under the instances' exported names; its
            // warnings were given the first time.
            rll = build_rll_routine(ladders.at(j), prefix, &names);
        }
    }
    // Run by calls, the ladders clear every ladder's prescan bits in their
    // first rung, the first of them to run on the first scan only.
    if (main_is_st) {
        QStringList bits;
        for (const RllRoutine& rll : rll_routines)
            bits.append(rll.prescan_bits);
        bits.removeDuplicates();
        const QString guard_tag =
            program_scope.ladder_renames.value(ProgramTags::ladder_key(guard, u"BOOL"_s), guard);
        for (RllRoutine& rll : rll_routines)
            set_first_scan_rung(rll, bits, guard_tag);
    }
    for (qsizetype j = 0; j < ladders.size(); ++j)
        rll_routine_xmls.append(
            build_rll_routine_xml(ladder_final_names[j], rll_routines[std::size_t(j)].rll_content_xml, tag_use));
    if (main_routine_name)
        main_routine_name = call_targets.value(*main_routine_name, *main_routine_name);
    for (const BoundCopies& copies :
         written_bound_copies(routines, [&](qsizetype i) -> const ParsedRoutine& { return parsed_routines[std::size_t(i)]; }))
        warnings.append(bound_copies_warning(copies, u"Studio 5000"_s));
    // The system routines the soft PLC runs by itself: nothing runs them in
    // the program unless the user wires it. Of two of one role the soft
    // PLC runs only the last.
    const auto parses = [&](qsizetype i) { return parsed_routines[std::size_t(i)].ast.has_value(); };
    const qsizetype startup = system_routine_index(routines, RoutineRole::Startup, parses);
    const qsizetype shutdown = system_routine_index(routines, RoutineRole::Shutdown, parses);
    for (std::size_t k = 0; k < st_entries.size(); ++k) {
        const qsizetype i = st_entries[k];
        const RoutineRole role = routine_role(routines.at(i));
        const ParsedRoutine& parsed = parsed_routines[std::size_t(i)];
        if ((i != startup && i != shutdown) || parsed.ast->body.empty())
            continue;
        const QString name = st_final_names[qsizetype(k)];
        if (role == RoutineRole::Startup) {
            const QString main = main_routine_name && !main_routine_name->isEmpty()
                ? u"the main routine '"_s + *main_routine_name + u'\''
                : u"the main routine"_s;
            warnings.append(u"Routine '"_s + name
                            + u"' is the STARTUP routine: the soft PLC runs it once, before the first scan, but "
                              u"nothing runs it by itself in Studio 5000 (it is exported as a routine nothing calls) "
                              u"-- to run it as the soft PLC does, add 'IF S:FS THEN JSR("_s
                            + name + u",0); END_IF;' as the first line of "_s + main
                            + u", so that it runs on the first-scan bit (S:FS) before the rest of that scan."_s);
        } else {
            warnings.append(u"Routine '"_s + name
                            + u"' is the SHUTDOWN routine: the soft PLC runs it once when Run mode ends, and Studio "
                              u"5000 has no counterpart (no routine runs as the controller leaves Run) -- it is "
                              u"exported as a routine nothing calls; give the outputs it sets their safe states in "
                              u"the controller's I/O configuration instead."_s);
        }
    }
    // 18-20: the blocks and the document.
    const QString aoi_block =
        aoi_xmls.isEmpty() ? QString()
                           : block(u"<AddOnInstructionDefinitions>"_s, aoi_xmls, u"</AddOnInstructionDefinitions>"_s);
    const QStringList program_tags = block_lines(u"<Tags>"_s, program_tag_xmls, u"</Tags>"_s);
    const QStringList routines_block =
        block_lines(u"<Routines>"_s, st_routine_xmls + rll_routine_xmls, u"</Routines>"_s);
    const QDateTime now = options.clock ? options.clock() : QDateTime::currentDateTime();
    const QString date = now_str(now);
    const QString major = QString::number(options.major_rev);
    const QString ctrl = xml_escape(ctrl_name);
    const QString program = xml_escape(options.program_name);
    const QString export_options =
        u"\" ExportOptions=\"NoRawData L5KData DecoratedData ForceProtectedEncoding AllProjDocTrans\">"_s;
    QStringList lines;
    lines << u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"_s;
    if (routine_shape) {
        const QString target = main_routine_name && !main_routine_name->isEmpty() ? *main_routine_name
                                                                                   : options.project_name;
        lines << u"<RSLogix5000Content SchemaRevision=\"1.0\" SoftwareRevision=\""_s + major + u".01\" TargetName=\""_s
                     + xml_escape(target) + u"\" TargetType=\"Routine\" TargetSubType=\""_s
                     + (rll_routine_xmls.isEmpty() ? u"ST"_s : u"RLL"_s)
                     + u"\" TargetClass=\"Standard\" ContainsContext=\"true\" ExportDate=\""_s + date + export_options
              << u"<Controller Use=\"Context\" Name=\""_s + ctrl + u"\">"_s << controller.data_types_block << aoi_block
              << controller.tags_block << u"<Programs>"_s << u"<Program Use=\"Context\" Name=\""_s + program + u"\">"_s
              << program_tags << routines_block << u"</Program>"_s << u"</Programs>"_s << u"</Controller>"_s
              << u"</RSLogix5000Content>"_s;
    } else {
        const QString main_attr = main_routine_name && !main_routine_name->isEmpty()
            ? u" MainRoutineName=\""_s + xml_escape(*main_routine_name) + u'"'
            : QString();
        const QString rate = QString::number(options.scan_ms);
        const QString watchdog = QString::number(std::max<qint64>(500, qint64(options.scan_ms) * 10));
        lines << u"<RSLogix5000Content SchemaRevision=\"1.0\" SoftwareRevision=\""_s + major + u".01\" TargetName=\""_s
                     + ctrl + u"\" TargetType=\"Controller\" ContainsContext=\"false\" ExportDate=\""_s + date
                     + export_options
              << u"<Controller Use=\"Target\" Name=\""_s + ctrl + u"\" ProcessorType=\""_s + xml_escape(options.processor_type)
                     + u"\" MajorRev=\""_s + major + u"\" MinorRev=\""_s + QString::number(options.minor_rev)
                     + u"\" TimeSlice=\"20\" ShareUnusedTimeSlice=\"1\" ProjectCreationDate=\""_s + date
                     + u"\" LastModifiedDate=\""_s + date
                     + u"\" SFCExecutionControl=\"CurrentActive\" SFCRestartPosition=\"MostRecent\" "
                       u"SFCLastScan=\"DontScan\" MatchProjectToController=\"false\" CanUseRPIFromProducer=\"false\" "
                       u"InhibitAutomaticFirmwareUpdate=\"0\" PassThroughConfiguration=\"EnabledWithAppend\" "
                       u"DownloadProjectDocumentationAndExtendedProperties=\"true\" "
                       u"DownloadProjectCustomProperties=\"true\" ReportMinorOverflow=\"false\">"_s
              << u"<RedundancyInfo Enabled=\"false\" KeepTestEditsOnSwitchOver=\"false\" IOMemoryPadPercentage=\"90\" "
                 u"DataTablePadPercentage=\"50\"/>"_s
              << u"<Security Code=\"0\" ChangesToDetect=\"16#ffff_ffff_ffff_ffff\"/>"_s << u"<SafetyInfo/>"_s
              << controller.data_types_block
              << build_local_module_xml(options.processor_type, options.major_rev, options.minor_rev) << aoi_block
              << controller.tags_block << u"<Programs>"_s
              << u"<Program Name=\""_s + program + u"\" TestEdits=\"false\""_s + main_attr
                     + u" Disabled=\"false\" UseAsFolder=\"false\">"_s
              << program_tags << routines_block << u"</Program>"_s << u"</Programs>"_s
              << u"<Tasks><Task Name=\"MainTask\" Type=\"PERIODIC\" Rate=\""_s + rate + u"\" Priority=\"10\" Watchdog=\""_s
                     + watchdog
                     + u"\" DisableUpdateOutputs=\"false\" InhibitTask=\"false\"><ScheduledPrograms><ScheduledProgram "
                       u"Name=\""_s
                     + program + u"\"/></ScheduledPrograms></Task></Tasks>"_s
              << u"</Controller>"_s << u"</RSLogix5000Content>"_s;
    }
    doc.text = joined_lines(QStringView(), lines, u"\n");
    return doc;
}

L5xExportResult export_project(const Value& project, const QString& output_dir, const L5xExportOptions& options)
{
    L5xDocument doc = build_l5x_document(project, options);
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += doc.text.toUtf8();
    return {write_export_file(output_dir, options.project_name + u".L5X"_s, bytes), std::move(doc.warnings)};
}

QString write_export_file(const QString& output_dir, const QString& file_name, const QByteArray& bytes)
{
    if (!QDir().mkpath(output_dir))
        throw std::runtime_error(("Cannot create the folder " + output_dir).toStdString());
    const QString path = QDir(output_dir).filePath(file_name);
    QSaveFile file(path);
    // Unbuffered: a short write (a full disk, a size limit) shows in write()
    // itself; through the buffer, commit() can miss it and rename a torn file
    // over the old one.
    const auto fail = [&](const QString& why) {
        throw std::runtime_error(("Cannot write " + path + ": " + why).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    // A short write may come with no error set at all (a file size limit
    // cuts it): then only the count tells what happened.
    if (const qint64 written = file.write(bytes); written != bytes.size()) {
        if (written < 0)
            fail(file.errorString());
        QString why = u"wrote "_s + QString::number(written) + u" of "_s + QString::number(bytes.size()) + u" bytes"_s;
        if (file.error() != QFileDevice::NoError)
            why += u" ("_s + file.errorString() + u')';
        fail(why);
    }
    if (!file.commit())
        fail(file.errorString());
    return path;
}

}  // namespace hmi::logic::studio5000
