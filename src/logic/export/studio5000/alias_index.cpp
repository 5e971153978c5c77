/*
 * Answers whether an alias target exists from two tables of case-folded names that the constructor
 * fills and the lookup only reads. A target without a member is looked up among the flat tags; one
 * with a member goes through type, member and, where given, array index.
 */
#include "logic/export/studio5000/alias_index.h"

#include "core/pycompat.h"

#include <QRegularExpression>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

AliasTargetIndex::AliasTargetIndex(const UdtGroups& udts, const std::vector<FlatTag>& flat_tags)
{
    for (const FlatTag& t : flat_tags)
        flat_.insert(t.name.toCaseFolded());
    // Types sharing a folded name are not merged: members of a later group are not findable
    // through this index.
    for (const auto& [type_name, members] : udts) {
        const QString type = type_name.toCaseFolded();
        // The first group of a name counts, and within it the later of two
        // members that differ in case only.
        if (members_.contains(type))
            continue;
        QHash<QString, int>& index = members_[type];
        for (const UdtMember& m : members)
            index.insert(m.name.toCaseFolded(), m.dimension);
    }
}

bool AliasTargetIndex::exists(QStringView target) const
{
    if (local_io_alias_re().match(target).hasMatch())
        return true;
    const QRegularExpressionMatch m = alias_target_form_re().match(target);
    if (!m.hasMatch())
        return false;
    const QString name = m.capturedView(1).toString().toCaseFolded();
    if (!m.hasCaptured(2))
        return flat_.contains(name);
    const auto type = members_.constFind(name);
    if (type == members_.cend())
        return false;
    const auto member = type->constFind(m.capturedView(2).toString().toCaseFolded());
    if (member == type->cend())
        return false;
    if (!m.hasCaptured(3))
        return true;
    bool ok = false;
    const qlonglong index = m.captured(3).toLongLong(&ok);
    // With dimension 10, index 9 exists and 10 does not; dimension 0 refuses even index 0. Digits
    // too long for qlonglong clear ok and count as no match.
    return ok && index < *member;
}

}  // namespace hmi::logic::studio5000
