// The project's tag database: the `tags` list of TagEntry records and the
// operations on it that need no dialog.
//
// The list is one shared List object: the main window, the tag browser and
// every editor that adds, removes or renames tags hold the same object, so
// every operation here edits it in place (never substituting a new list) and
// new records are appended at the end. Nothing here caches anything about the
// list either: other features edit the same records (UDT synchronisation,
// device tag generation), so each operation reads the list as it is now.
//
// Tag names are compared as exact, case-sensitive text.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// Accessors of a TagEntry record, each applying the key's default when the
// record lacks it (or holds a value of another kind).
namespace tag {
QString name(const Value& rec);              // "" when absent
QString data_type(const Value& rec);         // "" (no type)
QString plc_address(const Value& rec);       // ""
QString description(const Value& rec);       // ""
QString initial_value(const Value& rec);     // ""
std::int64_t array_dim(const Value& rec);    // 1
bool retentive(const Value& rec);            // true
bool is_internal(const Value& rec);          // absent or false: not internal
QString device_id(const Value& rec);         // "": the main PLC connection
QString bit_of_tag(const Value& rec);        // "": not a bit tag
std::int64_t bit_index(const Value& rec);    // 0
QString udt_type(const Value& rec);          // ""
QString udt_instance(const Value& rec);      // "": not a UDT element
QString udt_base_address(const Value& rec);  // ""
}  // namespace tag

// Old name to new name, applied in this order.
using RenameMap = std::vector<std::pair<QString, QString>>;
// Tag name to one text per place of the project that references it; only
// referenced names are keys.
using TagReferenceMap = std::vector<std::pair<QString, QStringList>>;

// An array element name: the base is everything before the last bracketed run
// of decimal digits at the end (A[1][2] is element 2 of the base A[1]).
struct ArrayElementName {
    QString base;
    // The index digits read as a number, in decimal without leading zeros
    // (any script's decimal digits are read). Kept as text so that an index
    // too long for 64 bits is still an index of its own.
    QString index;
    // The index when it fits in 64 bits.
    std::optional<std::int64_t> value;
};
// nullopt when the name is no element name. A name ending in one line feed
// still counts (the pattern's end anchor allows it); a base never holds one.
std::optional<ArrayElementName> parse_array_element(QStringView name);

// The longest name a new tag may have.
inline constexpr qsizetype MAX_TAG_NAME_LENGTH = 255;
// Why `name` cannot be the name of a new tag, or nullopt when it can. Every
// other part of the project (routines, screens, PLC addresses, files, SQL)
// refers to a tag by its name, so a name is letters, digits, "_", blanks and
// "-", beginning with a letter or "_", with "." between a group and its
// member, ":" after a device prefix (and between the fields of a simulator
// pattern, "sim:sine:-10:10:5") and "[n]" for array elements; no tab or
// other control or direction character, no quote and no other punctuation.
// Each "." or ":" stands between two parts, each "[" opens an index of
// ASCII digits that "]" closes, and the name routines declare (the part
// before the first "." or ":") spells no keyword or type name of Structured
// Text in any ASCII letter case (IF, CALL, VAR_INPUT, REAL; a letter beyond
// ASCII, as in "\u0143ALL", makes no keyword, as the parser reads it). Only a new name is checked: the
// tags a project holds load as they are.
std::optional<QString> tag_name_problem(QStringView name);
// The name a routine declares for the tag: the part before the first ".",
// ":" or "[" (a plain tag's whole name, a group's or an array's own name).
QStringView declared_tag_name(QStringView name);
// The name as a message shows it: quoted, its unprintable characters
// escaped, a very long one cut short.
QString shown_tag_name(QStringView name);

// The current members of one array group, found by their names: index to
// record, in order of the first record of each index; when two names give one
// index (A[1] and A[01]) the later record of the list is the member.
class ArraySiblings {
public:
    struct Member {
        QString index;                        // decimal digits without leading zeros
        std::optional<std::int64_t> value;    // the index when it fits in 64 bits
        Dict record;
    };

    qsizetype size() const noexcept { return qsizetype(members_.size()); }
    bool empty() const noexcept { return members_.empty(); }
    // The member with this index, or nullopt.
    std::optional<Dict> find(std::int64_t index) const;
    std::vector<Member>::const_iterator begin() const { return members_.begin(); }
    std::vector<Member>::const_iterator end() const { return members_.end(); }

    void insert(const QString& index, std::optional<std::int64_t> value, const Dict& record);

private:
    std::vector<Member> members_;
    QHash<QString, qsizetype> position_;
};

// A name that is not in existing_names: base_name + "_Copy", else "_Copy2",
// "_Copy3" and so on. An empty base name counts as "Tag".
QString _unique_tag_name(const QString& base_name, const QSet<QString>& existing_names);

// The records of `tags` whose names are `base` followed by a bracketed decimal
// index; the array_dim values are not trusted for membership.
ArraySiblings _array_siblings(const List& tags, const QString& base);

// Text form of a value as the tag tree and initial values show it: a text as
// it stands, True/False, integers in decimal, reals in their shortest form
// with ".0" on whole numbers.
QString tag_value_text(const Value& value);

// Limits of the name and reference lists in the deletion and resize messages.
inline constexpr int MESSAGE_NAME_LIMIT = 20;          // names in a confirmation
inline constexpr int REFUSAL_TAG_LIMIT = 10;           // referenced tags in a refusal
inline constexpr int REFUSAL_REFERENCE_LIMIT = 5;      // reference texts per referenced tag

// The lines of a refusal: each referenced tag (up to REFUSAL_TAG_LIMIT) with
// its reference texts (up to REFUSAL_REFERENCE_LIMIT each) and what is left over.
QString refusal_lines(const QStringList& blocked, const TagReferenceMap& refs);
// "These tag names already exist: A, B".
QString duplicate_tags_text(const QStringList& taken);
// The question before shrinking an array group removes `doomed`.
QString shrink_confirmation_text(std::int64_t new_dim, const QStringList& doomed);
// The refusal listing the referenced tags of a deletion (and how many other
// selected tags are still offered). `refs` holds the texts of each blocked name.
QString deletion_refusal_text(const QStringList& blocked, const TagReferenceMap& refs, qsizetype deletable);
// The same refusal for the elements an array shrink would remove.
QString shrink_refusal_text(std::int64_t new_dim, const QStringList& blocked, const TagReferenceMap& refs);
// The question before deleting the unreferenced tags; its title.
QString deletion_confirmation_text(const QStringList& names);
QString deletion_title(qsizetype count);  // "Delete Tag" for one, else "Delete Tags"

// What growing or shrinking an array group would do; made by
// TagDatabase::plan_array_resize, carried out by apply_array_resize after the
// user agreed.
struct ArrayResizePlan {
    QString base;
    std::int64_t old_dim = 0;
    std::int64_t new_dim = 0;
    ArraySiblings members;      // the group when the plan was made
    List new_records;           // growing: the records to append, in index order
    QStringList taken;          // growing: new names already in the list (refuses the plan)
    QStringList doomed;         // shrinking: the names of the members to remove
    bool grows() const noexcept { return new_dim > old_dim; }
};

// The tag list and its operations. tags_changed() is emitted once after each
// operation that changed the list, never by set_tags and never by the array
// resize (its caller finishes the edit and emits through notify_changed()).
class TagDatabase : public QObject {
    Q_OBJECT
public:
    explicit TagDatabase(QObject* parent = nullptr);

    // The list object (an alias); a new empty list of this object's own until
    // set_tags is called.
    List tags() const { return _tags; }
    // Adopts this very list object. No signal.
    void set_tags(List tags);

    // Appends one record per entry (a Dict) whose trimmed name is non-empty
    // and not yet taken, in the key order of the tag file; returns the names
    // added in input order.
    QStringList add_tags(const List& entries);
    // Removes every record named in `names`; returns the number of records removed.
    qsizetype remove_tags(const QSet<QString>& names);
    qsizetype remove_tags(const QStringList& names);
    // Renames pair by pair in the map's order, skipping a pair whose old name
    // is missing or whose new name is taken; an address equal to the old name
    // follows the rename. Returns the number of tags renamed.
    int rename_tags(const RenameMap& mapping);
    // Stores the value's text form as the initial value of the first tag of
    // that name; false when there is none. Emits even when nothing changed.
    bool set_initial_value(const QString& name, const Value& value);

    // The array resize, in two steps so that the caller can ask the user in
    // between. Growing builds the new elements from element 0 (address,
    // retention, routing); shrinking names the members from new_dim on.
    ArrayResizePlan plan_array_resize(const QString& base, std::int64_t old_dim, std::int64_t new_dim,
                                      const QString& data_type) const;
    // Carries the plan out (a growing plan with taken names changes nothing
    // and returns false). No signal.
    bool apply_array_resize(const ArrayResizePlan& plan);

    // Copies of the records named in `names`, in list order (a clipboard).
    List copy_tags(const QSet<QString>& names) const;
    // Appends a copy of each clipboard entry under a unique name ("_Copy",
    // "_Copy2", ...); returns the new names in order.
    QStringList paste_tags(const List& clipboard);

    // Emits tags_changed() for a command that changed the list itself.
    void notify_changed() { emit tags_changed(); }

    // The rules every operation keeps: each record a Dict with a text name,
    // names unique, array_dim a whole number of at least 1 where present, and
    // the list object the adopted one. Empty when all hold.
    QStringList check_invariants() const;

signals:
    void tags_changed();

private:
    List _tags;
    const void* _adopted = nullptr;
};

// The copy of one clipboard entry that paste appends (before it is named):
// a tag routed to a Data Exchange device becomes an internal tag, since its
// address belongs to that device and a manual tag is never deleted or
// regenerated with the device; the UDT element keys are dropped, so the copy
// is a plain tag that no UDT synchronisation treats as an orphan.
Dict pasted_copy(const Dict& entry);

}  // namespace hmi
