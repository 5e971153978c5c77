// The ordered tag list of a build, the dotted groups of its names, and the
// UDT instances made of those groups.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::brief {

// (member name, data type) of a dotted tag group.
using MemberPair = std::pair<QString, QString>;

class TagList {
public:
    TagList() = default;

    // Appends a TagEntry: name, data_type, description, plc_address (the
    // name), array_dim 1, initial_value (its py_str text; empty for null),
    // retentive true only when retentive, then the keys of `extra` (an
    // existing key replaced where it stands). A name split at its first dot
    // also adds (member, dtype) to the group. Throws BriefValueError
    // "duplicate tag <name>" for a name already in `types`. Returns the name.
    QString add(const QString& name, const QString& dtype = QStringLiteral("BOOL"), const QString& desc = QString(),
                bool retentive = false, const Value& init = Value(), const Dict& extra = Dict());
    // Appends ready records unchanged: no duplicate test, no group. A record
    // without `name` or `data_type` is a BriefKeyError (the records before
    // it stay).
    void extend_raw(const List& records);

    List tags;                                           // TagEntry records, in order
    QHash<QString, QString> types;                       // tag name -> data type
    QHash<QString, std::vector<MemberPair>> groups;      // group -> members in add order
    QStringList group_order;                             // the groups in the order add() made them
    // group -> (tag name, the record add() made) of each member, in the
    // members' order: the UDT instances write their fields on these.
    QHash<QString, std::vector<std::pair<QString, Dict>>> member_records;
};

// Instance name -> UDT type name, in the order that numbers the types.
using UdtInstances = std::vector<std::pair<QString, QString>>;

// One UdtDef per type (udt_id from 1 in this call, name, source,
// descriptions), declared from its first instance; every instance's member
// tags (the records add() made for them) get plc_address, udt_type,
// udt_instance and udt_base_address.
// Throws BriefValueError "no tags in group <instance>" and "<instance>:
// members differ from other <type> instances"; instances handled before a
// failure keep their fields.
List make_udt_instances(TagList& tags, const UdtInstances& instances);

// The Structured Text declaration of a type, lines joined by LF and no final
// line feed: TYPE <name> :, STRUCT, one line per member ("    m : T;" and
// "  // description" when it has one), END_STRUCT, END_TYPE.
QString udt_source(const QString& type_name, const std::vector<MemberPair>& members,
                   const Dict& descriptions = Dict());
// The same declaration without comments.
QString udt_source_plain(const QString& type_name, const std::vector<MemberPair>& members);

// var.member -> group.member for each member of the group (BriefKeyError
// for a group the list does not hold).
Dict group_bindings(const QString& var, const QString& group, const TagList& tags);

}  // namespace hmi::brief
