// What the Add/Edit Tag dialog does with its fields, without the dialog: the
// records an Add creates (a tag, an array, UDT instances, bits split from a
// word), the checks an Edit must pass, and the edit itself. The dialog reads
// its widgets into a TagForm, asks these functions, and shows a warning or
// closes.
#pragma once

#include "core/value.h"
#include "project/tag_database.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi {

// One row of the bit table: the box, the bit number, the new tag's name.
struct BitRow {
    bool checked = false;
    int bit = 0;
    QString name;
};

// The dialog's fields as the user left them (texts untrimmed).
struct TagForm {
    QString name;
    QString data_type;
    QString address{};
    QString description{};
    QString initial_value{};
    std::int64_t array_dim = 1;
    bool internal = false;
    bool internal_enabled = true;  // false while the Internal box is locked
    bool retentive = true;
    QString udt{};                 // the selected UDT type, empty for a plain type
    bool split = false;            // Add mode: the bit split replaces everything else
    QString split_source{};
    std::vector<BitRow> bits{};
};

// A refusal, shown as a warning box with this title and text.
struct TagWarning {
    QString title;
    QString text;
};

// The records an Add would append, or the warning that refuses it.
struct NewTags {
    List records;
    std::optional<TagWarning> warning;
};

// The records of an Add with a plain type or a UDT (instances named name or
// name[i], from build_udt_instance_tags). An empty trimmed name gives
// neither records nor a warning. Names taken by the list, or repeated within
// the batch, refuse the whole batch.
NewTags plan_new_tags(const List& tags, const TagForm& form, const List& udt_defs);
// The bit tags of an Add with the split box checked.
NewTags plan_bit_split(const List& tags, const TagForm& form);
// The refusal of a batch whose names are taken, or given twice in it.
std::optional<TagWarning> duplicate_warning(const List& tags, const List& records);

// The tags whose bits can be split (SINT, INT, DINT, not bit tags), by name.
QStringList bit_split_sources(const List& tags);
// The bit rows of a source tag: Source.Bit0 .. Source.Bit<width-1>, unchecked.
std::vector<BitRow> bit_rows_for(const List& tags, const QString& source);

// The array group an edited record belongs to (its name is base[index]).
struct ArrayMembership {
    QString base;
    std::int64_t index = 0;
    std::int64_t dim = 1;  // the group's current members
};
std::optional<ArrayMembership> array_membership(const List& tags, const Value& record);

// The refusal of an Edit before anything is changed: a name another tag has,
// or an Array Dim at or below the edited element's index.
std::optional<TagWarning> check_tag_edit(const List& tags, const Value& record, const TagForm& form,
                                         const std::optional<ArrayMembership>& membership);
// Writes the form into the record (the bit tags of a renamed word follow);
// returns the old name.
QString apply_tag_edit(List tags, const Value& record, const TagForm& form);

// The preview under the type combo for a selected UDT: the tags it creates,
// what it cannot create, and the address rule; "⚠ " + the error when the
// type cannot be flattened.
QString udt_preview_text(const QString& udt, const List& udt_defs, const QString& name, std::int64_t dim);

}  // namespace hmi
