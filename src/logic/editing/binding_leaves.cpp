/*
 * Turns declared variables into the flat list of scalar paths a tag can be bound to, and uses that
 * list to reconcile a generated routine with its stored record. One recursive walk handles
 * scalars, arrays and structures; an array's element is walked by a nested walker whose leaf
 * count, structure stack and path prefix continue those of the outer one, so limit, recursion
 * guard and messages span the nesting. The sync parses first, then merges bindings, then creates
 * tags, and writes the record last.
 */
#include "logic/editing/binding_leaves.h"

#include "logic/engine/binding_path.h"
#include "logic/st/parser.h"

#include <QSet>

namespace hmi::logic {

namespace {

class Expander {
public:
    Expander(const UdtRegistry& registry, std::vector<BindableLeaf>& out) : registry_(registry), out_(out) {}

    void declarations(const std::vector<VarDecl>& decls, const QString& prefix)
    {
        for (const VarDecl& d : decls)
            if (d.type_spec)
                type(prefix + d.name, *d.type_spec);
    }

    void type(const QString& path, const TypeSpec& t)
    {
        if (const auto* scalar = node_cast<ScalarType>(&t)) {
            const QString name = scalar->name();
            add({path, name == u"DT" ? QStringLiteral("DATE_TIME") : name});
            return;
        }
        if (const auto* array = node_cast<ArrayType>(&t)) {
            if (array->lower > array->upper || !array->element_type)
                return;
            // Every element has the same leaves under its own index: expand
            // the element once, then name its leaves per index. An element
            // without leaves (a block instance) costs nothing however many
            // elements are declared.
            std::vector<BindableLeaf> element;
            Expander inner(registry_, element);
            // The nested walker inherits the open structures, so a structure holding an array of
            // itself still ends at the repeated name instead of recursing without end.
            inner.stack_ = stack_;
            // Leaves listed so far count against the limit inside the element too.
            inner.base_ = out_.size() + base_;
            inner.outer_ = outer_ + path + QStringLiteral("[]");
            inner.type(QString(), *array->element_type);
            if (element.empty())
                return;
            // Bounds may lie as far apart as 64 bits allow, so the count is taken in 128 bits and
            // checked before the indexed paths are built. Bounds 0..9, 3 leaves per element and 5
            // leaves already listed give 10 * 3 + 5 = 35.
            const __int128 count = __int128(array->upper) - __int128(array->lower) + 1;
            if (count * __int128(element.size()) + __int128(out_.size() + base_) > __int128(MAX_UDT_LEAVES))
                too_many(outer_ + path);
            for (std::int64_t i = array->lower;; ++i) {
                const QString at = element_path(path, i);
                for (const BindableLeaf& leaf : element)
                    out_.push_back({at + leaf.path, leaf.type_label});
                // Leaving on equality, before ++i, keeps the index from overflowing when upper is
                // the largest 64-bit value.
                if (i == array->upper)
                    break;
            }
            return;
        }
        if (const auto* named = node_cast<NamedType>(&t)) {
            const UdtDecl* udt = registry_.find(named->name);
            if (!udt || stack_.contains(named->name))
                return;  // not a structure, or one that contains itself: no leaves
            stack_.append(named->name);
            declarations(udt->members, path + u'.');
            // Popped again so that a sibling member of the same structure type is expanded too;
            // nesting alone counts as repetition.
            stack_.removeLast();
        }
    }

private:
    void add(BindableLeaf leaf)
    {
        if (out_.size() + base_ >= std::size_t(MAX_UDT_LEAVES))
            too_many(outer_ + leaf.path);
        out_.push_back(std::move(leaf));
    }

    [[noreturn]] static void too_many(const QString& path)
    {
        // Cuts the path at its first "." and then at its first "[": "Valves[1].Open" is reported
        // as "Valves".
        const QString root = path.section(u'.', 0, 0).section(u'[', 0, 0);
        throw UdtTypeError(u'"' + root + QStringLiteral("\" has more than %1 elements").arg(MAX_UDT_LEAVES));
    }

    const UdtRegistry& registry_;
    std::vector<BindableLeaf>& out_;
    std::size_t base_ = 0;  // leaves already listed outside this expander
    QStringList stack_;     // the structures being expanded, outermost first
    QString outer_;         // the path outside this expander, for messages
};

}  // namespace

std::vector<BindableLeaf> leaf_bindable_paths(const std::vector<VarDecl>& decls, const UdtRegistry& registry,
                                              const QString& prefix)
{
    std::vector<BindableLeaf> out;
    Expander(registry, out).declarations(decls, prefix);
    return out;
}

void expand_bindable(const QString& path, const TypeSpec& type, const UdtRegistry& registry,
                     std::vector<BindableLeaf>& out)
{
    Expander(registry, out).type(path, type);
}

QString real_name(const QString& path, const QString& device_name)
{
    return device_name.isEmpty() ? path : device_name + u':' + path;
}

SyncResult sync_routine_bindings(Dict routine, const QString& source, const Dict& var_bindings,
                                 const List& udt_defs, const AddTagsCallback& add_tags, const QString& device_id,
                                 const QString& device_name)
{
    // Parsing and expansion can throw, so both run before the callback creates tags and before the
    // record is touched.
    const RoutineAst ast = parse_routine(source);
    const std::vector<BindableLeaf> leaves = leaf_bindable_paths(ast.var_inout, parse_udt_registry(udt_defs));
    QSet<QString> declared;
    for (const BindableLeaf& leaf : leaves)
        declared.insert(leaf.path);

    const Value stored = routine.get(u"var_bindings");
    Dict merged = var_bindings.deep_copy();
    if (stored.is_dict()) {
        // Presence of the path decides here, not its value: a generated binding that is empty
        // still wins over a stored one.
        for (const auto& [path, tag] : stored.as_dict())
            if (!merged.contains(path) && declared.contains(path))
                merged.set(path, tag);
    }

    SyncResult result;
    if (add_tags) {
        std::vector<const BindableLeaf*> unbound;
        // A path bound to an empty value counts as unbound here, unlike in the merge above.
        for (const BindableLeaf& leaf : leaves)
            if (!merged.get(leaf.path).truthy())
                unbound.push_back(&leaf);
        if (!unbound.empty()) {
            List entries;
            for (const BindableLeaf* leaf : unbound) {
                Dict entry{{QStringLiteral("name"), real_name(leaf->path, device_name)},
                           {QStringLiteral("data_type"), leaf->type_label}};
                if (!device_id.isEmpty())
                    entry.set(QStringLiteral("device_id"), device_id);
                entries.append(entry);
            }
            const QStringList created = add_tags(entries);
            const QSet<QString> made(created.begin(), created.end());
            for (const BindableLeaf* leaf : unbound) {
                const QString name = real_name(leaf->path, device_name);
                // A name that existed already is missing from the returned list, so its leaf stays
                // unbound and is not counted.
                if (made.contains(name)) {
                    merged.set(leaf->path, name);
                    ++result.filled;
                }
            }
        }
    }

    result.changed = routine.get(u"source") != Value(source) || stored != Value(merged);
    if (result.changed) {
        routine.set(QStringLiteral("source"), source);
        routine.set(QStringLiteral("var_bindings"), merged);
    }
    return result;
}

}  // namespace hmi::logic
