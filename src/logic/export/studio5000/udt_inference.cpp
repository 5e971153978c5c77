#include "logic/export/studio5000/udt_inference.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

QString text_or(const Value& v, const QString& fallback)
{
    if (v.is_null())
        return fallback;
    const QString text = v.is_string() ? v.as_string() : v.to_text();
    return text.isEmpty() ? fallback : text;
}

QString text_or(const Value* v, const QString& fallback) { return v ? text_or(*v, fallback) : fallback; }

// The fields the inference reads, found in place in one walk
// (find_members), by these indexes.
enum Field { kName, kDataType, kArrayDim, kInitialValue, kDescription };
constexpr std::array<QStringView, 5> kFieldKeys{u"name", u"data_type", u"array_dim", u"initial_value", u"description"};

// The stored array size: missing, null, empty or 0 is 1; a text that is no
// whole number counts as 1 with a warning, so one bad field never ends the
// export.
std::int64_t array_size(const Value* stored, const QString& full_name, QStringList& warnings)
{
    if (!stored || stored->is_null() || (stored->is_string() && stored->as_string().isEmpty()))
        return 1;
    const Value& v = *stored;
    std::optional<std::int64_t> n = py_int(v);
    if (v.is_float() && !std::isfinite(v.as_float()))
        n.reset();
    if (!n) {
        warnings.append(u"Tag '"_s + full_name + u"': array size '"_s + v.to_text()
                        + u"' isn't a whole number -- exported as a scalar. Fix it in Tornelo's tag list."_s);
        return 1;
    }
    return *n == 0 ? 1 : *n;
}

QString kept_size_text(int existing, int dim)
{
    return u"inconsistent array size ("_s + QString::number(existing) + u" vs "_s + QString::number(dim)
        + u") across tag entries -- kept "_s + QString::number(std::max(existing, dim))
        + u" (the larger; a smaller/scalar duplicate is almost always the stale one)."_s;
}

// The name without one trailing "[digits]" index ("A[2][3]" gives "A[2]");
// the whole name when it has none or nothing stands before it.
QStringView element_base(QStringView name)
{
    if (!name.endsWith(u']'))
        return name;
    const qsizetype open = name.lastIndexOf(u'[');
    if (open < 1 || open + 2 >= name.size())
        return name;
    for (qsizetype i = open + 1; i + 1 < name.size(); ++i) {
        if (!name[i].isDigit())
            return name;
    }
    return name.left(open);
}

int clamp_dimension(std::int64_t size)
{
    if (size <= 1)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(size, std::numeric_limits<int>::max()));
}

// Up to this many members a type's members are found by a scan: most types
// are small, and a scan of a few names beats hashing each one. A type that
// grows past it gets an index of its own.
constexpr std::size_t kScannedMembers = 16;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kFirstMembers = 8;

// The members of one inferred type as the inference finds them.
struct MemberFinder {
    // Keys are views into the member names stored in the type.
    QHash<QStringView, std::size_t> index;

    std::size_t find(const std::vector<UdtMember>& members, QStringView name) const
    {
        if (!index.isEmpty()) {
            const auto it = index.constFind(name);
            return it == index.cend() ? kNone : *it;
        }
        // Names of one type mostly differ in their last letters: those are
        // compared before the whole names.
        for (std::size_t i = 0; i < members.size(); ++i) {
            const QString& m = members[i].name;
            if (m.size() == name.size() && m.back() == name.back() && QStringView(m) == name)
                return i;
        }
        return kNone;
    }
    // After members.back() was added.
    void added(const std::vector<UdtMember>& members)
    {
        if (!index.isEmpty()) {
            index.insert(members.back().name, members.size() - 1);
            return;
        }
        if (members.size() <= kScannedMembers)
            return;
        index.reserve(qsizetype(members.size()) * 2);
        for (std::size_t i = 0; i < members.size(); ++i)
            index.insert(members[i].name, i);
    }
};

}  // namespace

InferredTypes infer_udts(const List& tags, const QString& prefix, QStringList& warnings)
{
    InferredTypes out;
    // Keys are views into the names stored in `out`: a QString keeps its
    // text where it is when the vector holding it grows, and a stored name
    // is never reassigned. Lookups go by views into the tag's own name, so
    // only a new type, member or flat tag copies any text.
    QHash<QStringView, std::size_t> type_index;
    std::vector<MemberFinder> member_index;
    QHash<QStringView, std::size_t> flat_index;
    // The tags of one type mostly come together, and an array's elements
    // one after another: the type and member of the tag before are tried
    // first, by an exact comparison as the lookups make.
    std::size_t last_type = kNone;
    std::size_t last_member = kNone;
    for (const Value& record : tags) {
        const Dict tag = record.is_dict() ? record.as_dict() : Dict();
        const std::array<const Value*, 5> fields = find_members(tag, kFieldKeys);
        const Value* stored_name = fields[kName];
        const bool name_is_text = stored_name && stored_name->is_string();
        // A text name is read in place; any other is the text it stands for.
        QString name_text;
        if (stored_name && !name_is_text)
            name_text = text_or(*stored_name, QString());
        const QString& full_name = name_is_text ? stored_name->as_string() : name_text;
        if (!in_export_namespace(name_is_text ? QStringView(full_name) : QStringView(), prefix))
            continue;
        ++out.real_tag_count;
        // In the namespace, a name starts with "<prefix>:".
        const QStringView stripped =
            prefix.isEmpty() ? QStringView(full_name) : QStringView(full_name).sliced(prefix.size() + 1);
        const QStringView base = element_base(stripped);
        const int dim = clamp_dimension(array_size(fields[kArrayDim], full_name, warnings));
        const qsizetype dot = base.indexOf(u'.');
        if (dot >= 0) {
            const QStringView type_name = base.left(dot);
            const QStringView member = base.sliced(dot + 1);
            const auto invalid = [&] {
                out.excluded.insert(stripped.toString());
                warnings.append(u"Tag '"_s + full_name
                                + u"' has an invalid Studio 5000 identifier (UDT/member names must start with a "
                                  u"letter or underscore, contain only letters/digits/underscores, and can't end "
                                  u"with an underscore) -- excluded from the export. Fix or delete this tag in "
                                  u"Tornelo's tag list."_s);
            };
            std::size_t t = last_type;
            if (t == kNone || QStringView(out.udts[t].first) != type_name) {
                last_member = kNone;
                const auto found_type = type_index.constFind(type_name);
                if (found_type != type_index.cend()) {
                    t = *found_type;
                } else {
                    if (!is_valid_studio_identifier(type_name) || !is_valid_studio_identifier(member)) {
                        invalid();
                        continue;
                    }
                    out.udts.emplace_back(type_name.toString(), std::vector<UdtMember>{});
                    // Room for a typical type's members without regrowing.
                    out.udts.back().second.reserve(kFirstMembers);
                    t = out.udts.size() - 1;
                    type_index.insert(out.udts.back().first, t);
                    member_index.emplace_back();
                }
                last_type = t;
            }
            std::vector<UdtMember>& members = out.udts[t].second;
            std::size_t found = last_member != kNone && QStringView(members[last_member].name) == member
                ? last_member
                : member_index[t].find(members, member);
            if (found == kNone) {
                if (!is_valid_studio_identifier(member)) {
                    invalid();
                    continue;
                }
                members.push_back({member.toString(), text_or(fields[kDataType], u"BOOL"_s), dim,
                                   dim == 0 && fields[kInitialValue] ? *fields[kInitialValue] : Value()});
                member_index[t].added(members);
                last_member = members.size() - 1;
                continue;
            }
            last_member = found;
            UdtMember& existing = members[found];
            if (existing.dimension == dim)
                continue;
            warnings.append(u"UDT '"_s + out.udts[t].first + u'.' + existing.name + u"': "_s + kept_size_text(existing.dimension, dim));
            if (dim > existing.dimension) {
                existing.data_type = text_or(fields[kDataType], u"BOOL"_s);
                existing.dimension = dim;
                existing.initial_value = Value();
            }
            continue;
        }
        const auto found = flat_index.constFind(base);
        if (found == flat_index.cend()) {
            if (!is_valid_studio_identifier(base)) {
                out.excluded.insert(stripped.toString());
                warnings.append(u"Tag '"_s + full_name
                                + u"' has an invalid Studio 5000 identifier -- excluded from the export. Fix or "
                                  u"delete this tag in Tornelo's tag list."_s);
                continue;
            }
            out.flat_tags.push_back(
                {base.toString(), text_or(fields[kDataType], u"BOOL"_s), dim, text_or(fields[kDescription], QString())});
            flat_index.insert(out.flat_tags.back().name, out.flat_tags.size() - 1);
            continue;
        }
        FlatTag& existing = out.flat_tags[*found];
        if (existing.dimension == dim)
            continue;
        warnings.append(u"Tag '"_s + existing.name + u"': "_s + kept_size_text(existing.dimension, dim));
        if (dim > existing.dimension) {
            existing.data_type = text_or(fields[kDataType], u"BOOL"_s);
            existing.dimension = dim;
            existing.description = text_or(fields[kDescription], QString());
        }
    }
    // A flat tag named like a data type: the type always wins.
    std::erase_if(out.flat_tags, [&](const FlatTag& flat) {
        if (!type_index.contains(flat.name))
            return false;
        out.dropped.insert(flat.name);
        warnings.append(u"Tag '"_s + flat.name + u"' collides with inferred UDT '"_s + flat.name
                        + u"' (a scalar tag with the same name as a UDT group) -- the scalar tag was dropped from "
                          u"the export."_s);
        return true;
    });
    return out;
}

}  // namespace hmi::logic::studio5000
