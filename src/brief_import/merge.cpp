/*
 * Merges three versions of a value: base, theirs (the edited project) and mine (the state from the
 * brief). three_way_merge() starts a Merger that recurses through maps by key and through lists by
 * item identity; where both sides changed a value it cannot split, it takes theirs and notes the
 * path. Comparisons go through norm_equal(), which skips volatile keys, so a difference in those
 * alone is no conflict. item_key() supplies the identities, and hash indexes over them pair items
 * that moved.
 */
#include "brief_import/merge.h"

#include "core/pycompat.h"

#include <QHash>

#include <functional>
#include <unordered_map>

namespace hmi::brief {

namespace {

// A hash that agrees with Value equality: numbers of one value hash alike
// whatever their kind, and a map's hash ignores its key order.
std::size_t hash_value(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null: return 0x9e3779b9u;
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float: {
        const double d = *v.to_double();
        return d == 0.0 ? 0 : std::hash<double>()(d);
    }
    case Value::Type::String: return qHash(v.as_string());
    // Containers hash by size alone: equal ones have equal sizes, so the rule holds at the price
    // of more collisions, which same_identity() settles.
    case Value::Type::List: return std::size_t(v.as_list().size()) * 31u + 7u;
    case Value::Type::Dict: return std::size_t(v.as_dict().size()) * 37u + 11u;
    }
    return 0;
}

std::size_t hash_key(const KeyedItem& k)
{
    std::size_t h = std::size_t(k.occurrence);
    for (const Value& part : k.identity)
        h = h * 1000003u ^ hash_value(part);
    return h;
}

bool same_identity(const Identity& a, const Identity& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Hash and compare the items pointed to, not the pointers. An index therefore holds only while its
// vector is neither destroyed nor reallocated and its items keep their identity and occurrence.
struct KeyHash {
    std::size_t operator()(const KeyedItem* k) const { return hash_key(*k); }
};
struct KeyEq {
    bool operator()(const KeyedItem* a, const KeyedItem* b) const
    {
        return a->occurrence == b->occurrence && same_identity(a->identity, b->identity);
    }
};
using KeyIndex = std::unordered_map<const KeyedItem*, const KeyedItem*, KeyHash, KeyEq>;

// Maps each item to itself, to be found by an equal item of another list. Occurrences must be
// counted first, or repeats of an identity fall together and only the first is kept.
KeyIndex index_of(const std::vector<KeyedItem>& items)
{
    KeyIndex index;
    index.reserve(items.size());
    for (const KeyedItem& k : items)
        index.emplace(&k, &k);
    return index;
}

const Value* lookup(const KeyIndex& index, const KeyedItem& key)
{
    const auto it = index.find(&key);
    return it == index.end() ? nullptr : &it->second->item;
}

// The items with their identities, occurrences not yet counted; none when
// an item has no identity.
std::optional<std::vector<KeyedItem>> identities(const List& list)
{
    std::vector<KeyedItem> out;
    out.reserve(std::size_t(list.size()));
    for (const Value& item : list) {
        std::optional<Identity> id = item_key(item);
        if (!id)
            return std::nullopt;
        out.push_back(KeyedItem{std::move(*id), 0, item});
    }
    return out;
}

// Occurrences: how many earlier items share the identity.
void count_occurrences(std::vector<KeyedItem>& items)
{
    KeyIndex first;  // the first item of each identity (occurrence 0)
    first.reserve(items.size());
    std::unordered_map<const KeyedItem*, int> counts;
    for (KeyedItem& k : items) {
        // Expects occurrences of 0 on entry. A repeat is looked up while still 0 and raised
        // afterwards; it is not in the map itself, so no stored key changes its hash. Identities
        // A, B, A, A get 0, 0, 1 and 2.
        const auto [it, inserted] = first.emplace(&k, &k);
        if (!inserted)
            k.occurrence = ++counts[it->second];
    }
}

// Whether the two lists hold the same identities in the same places; their
// occurrences then agree too, so items pair by position.
bool aligned(const std::vector<KeyedItem>& a, const std::vector<KeyedItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_identity(a[i].identity, b[i].identity))
            return false;
    return true;
}

int visible_keys(const Dict& d)
{
    int n = 0;
    for (const auto& entry : d)
        if (!is_volatile_key(entry.first))
            ++n;
    return n;
}

// Mine, with the volatile keys of every record that theirs holds at the
// same path (lists paired by item identity) taken from theirs. Returns mine
// itself when nothing changes.
Value adopt_volatile(const Value& mine, const Value& theirs)
{
    if (mine.same_object(theirs))
        return mine;
    if (mine.is_dict() && theirs.is_dict()) {
        const Dict m = mine.as_dict();
        const Dict t = theirs.as_dict();
        std::optional<Dict> out;
        const auto& entries = m.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [key, mv] = entries[i];
            // Only the keys of mine are visited: a volatile key that theirs alone holds is not
            // added, and one that mine alone holds stays.
            const Value* tv = t.find(key);
            Value v = mv;
            if (tv) {
                if (is_volatile_key(key))
                    v = *tv;
                else if (mv.is_container())
                    v = adopt_volatile(mv, *tv);
            }
            // A container counts as changed when another object came back. For scalars the type is
            // compared too, since an integer and a float of one value are equal.
            const bool changed = v.is_container() ? !v.same_object(mv) : (v.type() != mv.type() || v != mv);
            if (changed && !out) {
                // The copy begins at the first change and takes over the entries before it, so an
                // untouched map is returned as the same object.
                out.emplace();
                out->reserve(m.size());
                for (std::size_t j = 0; j < i; ++j)
                    out->set(entries[j].first, entries[j].second);
            }
            if (out)
                out->set(key, v);
        }
        return out ? Value(*out) : mine;
    }
    if (mine.is_list() && theirs.is_list()) {
        auto km = identities(mine.as_list());
        auto kt = km ? identities(theirs.as_list()) : std::nullopt;
        if (!km || !kt)
            return mine;
        const bool by_place = aligned(*km, *kt);
        KeyIndex index;
        if (!by_place) {
            count_occurrences(*km);
            count_occurrences(*kt);
            index = index_of(*kt);
        }
        std::optional<List> out;
        for (std::size_t i = 0; i < km->size(); ++i) {
            const Value& mv = (*km)[i].item;
            const Value* tv = by_place ? &(*kt)[i].item : lookup(index, (*km)[i]);
            const Value v = tv ? adopt_volatile(mv, *tv) : mv;
            if (!v.same_object(mv) && !out) {
                out.emplace();
                out->reserve(qsizetype(km->size()));
                for (std::size_t j = 0; j < i; ++j)
                    out->append((*km)[j].item);
            }
            if (out)
                out->append(v);
        }
        return out ? Value(*out) : mine;
    }
    return mine;
}

// Where a merge is, as a chain to the outermost value; its text is only
// written for a conflict.
struct Place {
    // The links point at objects of the calls further up, so a Place is valid only during the
    // merge() call it was made for. Root "project", key "tags" and a tag named Start read
    // "project.tags[('Start',)]".
    const Place* parent = nullptr;
    const QString* key = nullptr;         // a map entry's key, or
    const Identity* identity = nullptr;   // a list item's identity
    const QString* root = nullptr;        // the outermost value's path

    QString text() const
    {
        QString out = parent ? parent->text() : (root ? *root : QString());
        if (key)
            out += u'.' + *key;
        else if (identity)
            out += u'[' + identity_text(*identity) + u']';
        return out;
    }
};

class Merger {
public:
    explicit Merger(QStringList& conflicts) : conflicts_(conflicts) {}

    // The order of the tests gives the result. With base 5, theirs 5 and mine 9 give 9, theirs 7
    // and mine 5 give 7, and theirs 7 with mine 9 is a conflict that keeps 7.
    Value merge(const Value& base, const Value& theirs, const Value& mine, const Place& path)
    {
        if (norm_equal(theirs, base))
            return adopt_volatile(mine, theirs);
        if (norm_equal(mine, base) || norm_equal(theirs, mine))
            return theirs;
        if (base.is_dict() && theirs.is_dict() && mine.is_dict())
            return merge_maps(base.as_dict(), theirs.as_dict(), mine.as_dict(), path);
        if (base.is_list() && theirs.is_list() && mine.is_list()) {
            auto kb = identities(base.as_list());
            auto kt = kb ? identities(theirs.as_list()) : std::nullopt;
            auto km = kt ? identities(mine.as_list()) : std::nullopt;
            // Each step above runs only if the one before succeeded, so km is set only when all
            // three lists have identities. Lists of plain values fall through and conflict as a
            // whole.
            if (km)
                return merge_lists(*kb, *kt, *km, path);
        }
        const QString text = path.text();
        conflicts_.append(text.isEmpty() ? QStringLiteral("(root)") : text);
        return theirs;
    }

private:
    Value merge_maps(const Dict& base, const Dict& theirs, const Dict& mine, const Place& path)
    {
        Dict out;
        out.reserve(theirs.size());
        for (const auto& [key, tv] : theirs) {
            if (is_volatile_key(key)) {
                out.set(key, tv);
                continue;
            }
            // A key missing from base is merged against null. A key that mine lacks is dropped
            // when theirs still equals base and kept when theirs added or changed it.
            const Value* bv = base.find(key);
            if (const Value* mv = mine.find(key))
                out.set(key, merge(bv ? *bv : Value(), tv, *mv, Place{&path, &key}));
            else if (!bv || !norm_equal(*bv, tv))
                out.set(key, tv);
        }
        // A key that base has and theirs lacks was removed in theirs and stays out, whatever mine
        // holds.
        for (const auto& [key, mv] : mine)
            if (!theirs.contains(key) && !base.contains(key))
                out.set(key, mv);
        return out;
    }

    // Follows the order of mine, then appends what only theirs holds. Base [A, B], theirs [A,
    // changed B, C] and mine [A, D] give [A, D, changed B, C] with one conflict, for B.
    Value merge_lists(std::vector<KeyedItem>& kb, std::vector<KeyedItem>& kt, std::vector<KeyedItem>& km,
                      const Place& path)
    {
        List out;
        out.reserve(qsizetype(km.size()));
        if (aligned(kb, kt) && aligned(kt, km)) {
            // Nothing added, removed or moved: each item merges with its place.
            for (std::size_t i = 0; i < km.size(); ++i)
                out.append(merge(kb[i].item, kt[i].item, km[i].item, Place{&path, nullptr, &km[i].identity}));
            return out;
        }
        count_occurrences(kb);
        count_occurrences(kt);
        count_occurrences(km);
        const KeyIndex db = index_of(kb);
        std::unordered_map<const KeyedItem*, std::size_t, KeyHash, KeyEq> dt;
        dt.reserve(kt.size());
        for (std::size_t i = 0; i < kt.size(); ++i)
            dt.emplace(&kt[i], i);
        std::vector<bool> in_mine(kt.size(), false);
        for (const KeyedItem& k : km) {
            const Value* b = lookup(db, k);
            const auto t = dt.find(&k);
            if (t != dt.end()) {
                in_mine[t->second] = true;
                // An item added on both sides has no base, so mine stands in for it: merge() then
                // sees mine as unchanged, and a differing theirs wins without a conflict.
                out.append(merge(b ? *b : k.item, kt[t->second].item, k.item, Place{&path, nullptr, &k.identity}));
            } else if (!b) {
                out.append(k.item);
            }
        }
        for (std::size_t i = 0; i < kt.size(); ++i) {
            if (in_mine[i])
                continue;
            const KeyedItem& k = kt[i];
            const Value* b = lookup(db, k);
            // Of the items only theirs holds, new ones stay, edited ones stay with a conflict, and
            // those equal to base are dropped because mine removed them.
            if (!b) {
                out.append(k.item);
            } else if (!norm_equal(*b, k.item)) {
                out.append(k.item);
                conflicts_.append(path.text() + u'[' + identity_text(k.identity) +
                                  QStringLiteral("] removed in the brief but edited in the project -- kept"));
            }
        }
        return out;
    }

    QStringList& conflicts_;
};

}  // namespace

bool is_volatile_key(QStringView key)
{
    for (const QStringView v : VOLATILE_KEYS)
        if (key == v)
            return true;
    return false;
}

Value norm(const Value& v)
{
    if (v.is_dict()) {
        Dict out;
        for (const auto& [key, value] : v.as_dict())
            if (!is_volatile_key(key))
                out.set(key, norm(value));
        return out;
    }
    if (v.is_list()) {
        List out;
        out.reserve(v.as_list().size());
        for (const Value& item : v.as_list())
            out.append(norm(item));
        return out;
    }
    return v;
}

// Compares the values as norm() would leave them, without building its copies.
bool norm_equal(const Value& a, const Value& b)
{
    if (a.same_object(b))
        return true;
    if (a.is_dict() || b.is_dict()) {
        if (!a.is_dict() || !b.is_dict())
            return false;
        const Dict da = a.as_dict();
        const Dict db = b.as_dict();
        int seen = 0;
        for (const auto& [key, va] : da) {
            if (is_volatile_key(key))
                continue;
            const Value* vb = db.find(key);
            if (!vb || !norm_equal(va, *vb))
                return false;
            ++seen;
        }
        // The loop has shown that b holds each visible key of a with an equal value, so equal
        // counts rule out extra keys in b. {x: 1} against {x: 1, y: 2} compares 1 with 2 and gives
        // false.
        return seen == visible_keys(db);
    }
    if (a.is_list() || b.is_list()) {
        if (!a.is_list() || !b.is_list())
            return false;
        const List la = a.as_list();
        const List lb = b.as_list();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!norm_equal(la[i], lb[i]))
                return false;
        return true;
    }
    return a == b;
}

// Decides what makes an item the same one across versions. The first rule that fits wins, so their
// order matters: a plain record with both screen_id and name goes by its id, and renaming it is an
// edit, not a removal and an addition.
std::optional<Identity> item_key(const Value& item)
{
    if (!item.is_dict())
        return std::nullopt;
    const Dict d = item.as_dict();
    if (d.contains(u"name") && d.contains(u"data_type") && d.contains(u"plc_address"))
        return Identity{QStringLiteral("tag"), d.get(u"name")};
    if (d.contains(u"type") && (d.contains(u"x") || d.contains(u"canvas"))) {
        // The target screen counts only in the mode "screen", so equally labelled buttons to
        // different screens stay apart. Position is left out, so moving a widget keeps its
        // identity.
        const Value target = d.get(u"button_mode") == Value(QStringLiteral("screen")) ? d.get(u"target_screen_id") : Value();
        return Identity{QStringLiteral("w"), d.get(u"type"), d.get(u"label"), d.get(u"tag_name"), d.get(u"message_tag"),
                        target};
    }
    static const char16_t* const ID_KEYS[] = {u"screen_id", u"master_id", u"routine_id", u"ladder_id", u"recipe_id",
                                              u"data_log_id", u"udt_id", u"device_id", u"username"};
    for (const char16_t* key : ID_KEYS)
        if (const Value* v = d.find(key))
            return Identity{QString::fromUtf16(key), *v};
    if (const Value* v = d.find(u"name"))
        return Identity{QStringLiteral("name"), *v};
    return std::nullopt;
}

QString identity_text(const Identity& identity)
{
    // Written like a Python tuple without the leading kind: a single part keeps its closing comma,
    // as in "('Start',)", while two parts read "(1, 2)".
    QString out(u'(');
    for (std::size_t i = 1; i < identity.size(); ++i) {
        if (i > 1)
            out += QStringLiteral(", ");
        out += py_repr(identity[i]);
    }
    if (identity.size() == 2)
        out += u',';
    out += u')';
    return out;
}

std::optional<std::vector<KeyedItem>> keyed(const List& list)
{
    std::optional<std::vector<KeyedItem>> out = identities(list);
    if (out)
        count_occurrences(*out);
    return out;
}

Value three_way_merge(const Value& base, const Value& theirs, const Value& mine, const QString& path,
                      QStringList* conflicts)
{
    // Takes the conflicts when the caller passes no list; a given list is appended to, not
    // cleared.
    QStringList local;
    Merger merger(conflicts ? *conflicts : local);
    return merger.merge(base, theirs, mine, Place{nullptr, nullptr, nullptr, &path});
}

}  // namespace hmi::brief
