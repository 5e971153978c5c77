/*
 * Runs a tag rename over a scope by going through a table of renamers, which change their part of
 * the project in place and return counts; the nonzero counts are gathered in a map by label.
 * Previews hand that loop a deep copy, a batch runs pair after pair on one copy, and a replace
 * prepares the maps before the loop and removes doubled names after it. Copied lists and maps are
 * handles to the same storage, so only deep_copy keeps a preview away from the project. The device
 * part computes old and new names without changing a tag.
 */
#include "features/xref/core/reference_rename.h"

#include "comms/kit/device_tags.h"
#include "core/record.h"

#include <QSet>

namespace hmi {

namespace {

template <class Fn>
RenameCategory over(const char* label, Fn list_of_scope)
{
    return RenameCategory{QString::fromUtf8(label), std::move(list_of_scope)};
}

// The map of a record under `key`, or none.
std::optional<Dict> map_at(const Value& rec, QStringView key)
{
    if (!rec.is_dict())
        return std::nullopt;
    const Value* v = rec.as_dict().find(key);
    if (!v || !v->is_dict())
        return std::nullopt;
    // The result is a handle to the record's own map: a removal through it changes the record.
    return v->as_dict();
}

// Anything but an integer counts as 0, so add_counts needs no special case for a label that the
// total lacks.
std::int64_t int_of(const Value& v)
{
    return v.is_int() ? v.as_int() : 0;
}

const Value* field(const Value& rec, QStringView key)
{
    return rec.is_dict() ? rec.as_dict().find(key) : nullptr;
}

}  // namespace

const std::vector<RenameCategory>& rename_categories()
{
    using S = ReferenceScope;
    using Q = const QString&;
    // The row order is also the order of the labels in the count map. The table is built once, on
    // the first call, so the returned reference stays valid.
    static const std::vector<RenameCategory> table = {
        over("Screen", [](S& s, Q o, Q n) { return rename_screen_references(s.screens, o, n); }),
        over("Dialog", [](S& s, Q o, Q n) { return rename_dialog_references(s.dialogs, o, n); }),
        over("Master Template", [](S& s, Q o, Q n) { return rename_master_references(s.masters, o, n); }),
        over("Sequence", [](S& s, Q o, Q n) { return rename_sequence_references(s.sequences, o, n); }),
        over("Logic Routine", [](S& s, Q o, Q n) { return rename_routine_references(s.logic_routines, o, n); }),
        over("Ladder Routine", [](S& s, Q o, Q n) { return rename_ladder_references(s.ladder_routines, o, n); }),
        over("Recipe", [](S& s, Q o, Q n) { return rename_recipe_references(s.recipes, o, n); }),
        over("Data Logging",
             [](S& s, Q o, Q n) { return rename_data_logging_references(s.data_logging_configs, o, n); }),
        over("Data Transfer", [](S& s, Q o, Q n) { return rename_data_transfer_references(s.data_transfers, o, n); }),
        over("SQL Cell Access",
             [](S& s, Q o, Q n) { return rename_sql_cell_access_references(s.sql_cell_access, o, n); }),
        over("Report", [](S& s, Q o, Q n) { return rename_report_references(s.reports, o, n); }),
        // The search lists a device's Polling Enable Tag, so a rename that
        // left it behind would leave a reference the search still finds.
        over("Device", [](S& s, Q o, Q n) { return rename_device_references(s.device_io_modules, o, n); }),
        over("Screen Navigation Tag", [](S& s, Q o, Q n) { return rename_screen_nav_tag(s, o, n); }),
        over("IO Diagnosis Watch List", [](S& s, Q o, Q n) { return rename_io_diag_watch(s, o, n); }),
        over("Bit-of-Tag Dependents", [](S& s, Q o, Q n) { return rename_bit_of_tag_dependents(s.tags, o, n); }),
    };
    return table;
}

int rename_screen_nav_tag(ReferenceScope& scope, const QString& old_name, const QString& new_name)
{
    // Without the empty check an unset navigation tag would match an empty old name.
    if (old_name.isEmpty() || scope.screen_nav_tag != old_name)
        return 0;
    scope.screen_nav_tag = new_name;
    return 1;
}

int rename_io_diag_watch(ReferenceScope& scope, const QString& old_name, const QString& new_name)
{
    int count = 0;
    for (Value& v : scope.io_diagnosis_watch.items()) {
        if (v.is_string() && v.as_string() == old_name) {
            v = Value(new_name);
            ++count;
        }
    }
    return count;
}

int rename_bit_of_tag_dependents(const List& tags, const QString& old_name, const QString& new_name)
{
    int count = 0;
    for (const Value& t : tags) {
        const Value* source = field(t, u"bit_of_tag");
        if (source && source->is_string() && source->as_string() == old_name) {
            // The temporary Dict is a second handle to the tag's own map, so the change reaches
            // the record although the list is const.
            Dict(t.as_dict()).set(QStringLiteral("bit_of_tag"), new_name);
            ++count;
        }
    }
    return count;
}

Dict rename_all_references(ReferenceScope& scope, const QString& old_name, const QString& new_name,
                           const std::vector<RenameCategory>& categories)
{
    Dict counts;
    for (const RenameCategory& c : categories) {
        const int n = c.rename(scope, old_name, new_name);
        // Zero counts are left out, so an empty map means that no renamer reported a change.
        if (n != 0)
            counts.set(c.label, std::int64_t(n));
    }
    return counts;
}

Dict preview_rename_impact(const ReferenceScope& scope, const QString& old_name, const QString& new_name,
                           const std::vector<RenameCategory>& categories)
{
    // A plain copy of the scope would share its lists, and the preview would then rename in the
    // project itself.
    ReferenceScope copy = deep_copy(scope);
    return rename_all_references(copy, old_name, new_name, categories);
}

Dict preview_rename_batch(const ReferenceScope& scope, const RenameMap& pairs,
                          const std::vector<RenameCategory>& categories)
{
    // One copy for the whole batch: a device's hundreds of tags cost one
    // copy of the project, not one each.
    ReferenceScope copy = deep_copy(scope);
    Dict counts;
    // A pair sees the copy as the pairs before it left it. With one reference to A and the pairs A
    // to B and B to C, the first pass counts 1, the second finds the new B and counts 1 more, and
    // the merged count is 2.
    for (const auto& [old_name, new_name] : pairs)
        add_counts(counts, rename_all_references(copy, old_name, new_name, categories));
    return counts;
}

Dict replace_all_references(ReferenceScope& scope, const QString& old_name, const QString& new_name,
                            const std::vector<RenameCategory>& categories)
{
    // The test for equal names also protects the maps: the clean-up below would find both names in
    // one map and remove their single entry.
    if (old_name.isEmpty() || new_name.isEmpty() || old_name == new_name)
        return Dict();
    // Where the new tag has its own description or decimals, it keeps them.
    const auto keep_new_entries = [&](const List& entries, std::initializer_list<QStringView> keys) {
        // Runs before the rename, because rename_dict_key would write the old name's value over
        // the new name's entry. With A holding 1 and B holding 2, replacing A by B leaves B
        // holding 2, and the removed entry is not counted.
        for (const Value& e : entries)
            for (QStringView key : keys)
                if (std::optional<Dict> map = map_at(e, key); map && map->contains(old_name) && map->contains(new_name))
                    map->remove(old_name);
    };
    keep_new_entries(scope.recipes, {u"tag_descriptions"});
    keep_new_entries(scope.data_logging_configs, {u"tag_descriptions", u"tag_decimals"});

    // The tag list stays as it is: the old tag stays defined, and its bit
    // tags are definitions that take their address from it, not references.
    ReferenceScope reduced = scope;
    // The other lists of the reduced scope are still shared with the caller's, so the rename
    // reaches the project through them. Only the bit-tag renamer gets an empty list and finds
    // nothing.
    reduced.tags = List();
    const Dict counts = rename_all_references(reduced, old_name, new_name, categories);
    // The navigation tag is a plain string and not a shared handle, so its new value must be
    // copied back.
    scope.screen_nav_tag = reduced.screen_nav_tag;

    // Has to follow the rename, which is what makes the doubles: replacing A by B turns A, B, C
    // into B, B, C, and this step leaves B, C.
    const auto dedupe_each = [](const List& entries, QStringView key) {
        for (const Value& e : entries)
            if (const Value* names = field(e, key))
                dedupe_in_place(*names);
    };
    dedupe_each(scope.recipes, u"tags");
    dedupe_each(scope.data_logging_configs, u"tags");
    dedupe_each(scope.sequences, u"watch_tags");
    dedupe_in_place(Value(scope.io_diagnosis_watch));
    return counts;
}

Dict preview_replace_impact(const ReferenceScope& scope, const QString& old_name, const QString& new_name,
                            const std::vector<RenameCategory>& categories)
{
    ReferenceScope copy = deep_copy(scope);
    return replace_all_references(copy, old_name, new_name, categories);
}

void dedupe_in_place(const Value& list)
{
    if (!list.is_list())
        return;
    // A handle to the caller's list, so exchanging its items at the end changes that list.
    List names = list.as_list();
    std::vector<Value> kept;
    kept.reserve(names.items().size());
    for (const Value& v : names.items()) {
        bool seen = false;
        // Compares values of any kind, not only texts, with the ones kept so far. The work grows
        // with the square of the number of distinct entries.
        for (const Value& k : kept)
            if (k == v) {
                seen = true;
                break;
            }
        if (!seen)
            kept.push_back(v);
    }
    names.items() = std::move(kept);
}

ReferenceScope deep_copy(const ReferenceScope& scope)
{
    ReferenceScope c = scope;
    // The struct copy above still shares its lists; this loop gives the named ones their own
    // storage. A list added to the scope must be added here as well, or a preview would change the
    // project through it.
    for (List* l : {&c.screens, &c.dialogs, &c.masters, &c.sequences, &c.logic_routines, &c.ladder_routines,
                    &c.recipes, &c.data_logging_configs, &c.data_transfers, &c.sql_cell_access, &c.reports, &c.tags,
                    &c.device_io_modules, &c.io_diagnosis_watch})
        *l = l->deep_copy();
    return c;
}

void add_counts(Dict& total, const Dict& part)
{
    for (const auto& [label, n] : part)
        total.set(label, int_of(total.get(label)) + int_of(n));
}

std::int64_t total_count(const Dict& counts)
{
    std::int64_t sum = 0;
    for (const auto& [label, n] : counts)
        sum += int_of(n);
    return sum;
}

RenameMap cascade_pairs(const RenameMap& mapping)
{
    RenameMap pairs;
    for (const auto& [old_name, new_name] : mapping)
        if (!old_name.isEmpty() && !new_name.isEmpty() && old_name != new_name)
            pairs.emplace_back(old_name, new_name);
    return pairs;
}

// ---------------------------------------------------------------------------
// Device tags

DeviceTagRenames rename_device_tags(const List& tags, const QString& device_id, const QString& old_device_name,
                                    const QString& new_device_name)
{
    // Both prefixes include their separator, so a device named P1 does not claim a tag of P10.
    // With P1 renamed to P2, P1:Run becomes P2:Run; the part after the prefix is kept as it is.
    const QString old_colon = old_device_name + u':';
    // The dot form is the prefix the tag generator gives a device's tags.
    const QString old_dot = comms::sanitize_device_prefix(old_device_name) + u'.';
    const QString new_colon = new_device_name + u':';
    const QString new_dot = comms::sanitize_device_prefix(new_device_name) + u'.';
    DeviceTagRenames out;
    for (const Value& t : tags) {
        const Value* owner = field(t, u"device_id");
        if (!owner || !owner->is_string() || owner->as_string() != device_id)
            continue;
        const Value* n = field(t, u"name");
        // A tag whose name is missing or no text gets an empty name here, matches neither prefix
        // and goes to the review list as an empty entry.
        const QString name = n && n->is_string() ? n->as_string() : QString();
        if (name.startsWith(old_colon))
            out.mapping.emplace_back(name, new_colon + name.mid(old_colon.size()));
        else if (name.startsWith(old_dot))
            out.mapping.emplace_back(name, new_dot + name.mid(old_dot.size()));
        else
            out.needs_review.append(name);
    }
    return out;
}

}  // namespace hmi
