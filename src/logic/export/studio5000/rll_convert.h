// Imported RLL rungs turned back into ladder rung records: the trailing run
// of output instructions becomes the outputs, the rest the condition tree.
// What the ladder records cannot hold becomes a "raw" condition term or a
// "raw_st" output with a warning beginning "Rung N: "; nothing is dropped.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/rung_text.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::logic::studio5000 {

// Instance name (the first argument of a trailing output instruction) to
// that instruction's name, over every rung of a routine; a later one wins.
using RllInstanceMap = QHash<QString, QString>;
// Instance name to its integer preset (milliseconds for timers).
using RllPresetMap = QHash<QString, std::int64_t>;

// The field a contact may read on an instance of `fb_type`, canonical
// ("DN" on a timer reads "Q"); none for coils and unknown fields.
std::optional<QString> fb_field_for_read(const QString& fb_type, const QString& field);

// A decimal number (sign, fraction, exponent, surrounding white space)
// truncated toward zero; none when it is not finite or beyond 64 bits.
std::optional<std::int64_t> read_preset_number(QStringView text);

// Every run of white space (line breaks included) as one blank, ends trimmed.
QString sanitize_comment(QStringView text);

// One rung's text parsed, or the parser's message when it is refused.
struct ParsedRung {
    RungSeries items;
    bool ok = true;
    QString error;
};
ParsedRung parse_rung(QStringView text);
// The instance map over parsed rungs; a refused one counts as empty.
// Outputs are the longest trailing run of output instructions and branches
// whose every alternative is one output instruction.
RllInstanceMap instance_map(const std::vector<ParsedRung>& rungs);

// One rung record (comment, condition, outputs) from its text; appends the
// rung's warnings, numbered `rung_no` (1-based).
Value convert_rung(int rung_no, const QString& comment, const QString& text, const RllInstanceMap& instances,
                   const RllPresetMap& presets, QStringList& warnings);
// The same from the text parsed once already (the import parses every rung
// before it converts any).
Value convert_parsed_rung(int rung_no, const QString& comment, const QString& text, const ParsedRung& parsed,
                          const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings);

}  // namespace hmi::logic::studio5000
