// The sequence workbook ("Sequence"): one sequence of the Sequence Designer
// in a long format, one row per item (the sequence, each start-condition
// term, each step, each transition term, each action), its kind in the
// first column. No user interface.
#pragma once

#include "core/value.h"

#include <QString>

#include <array>
#include <stdexcept>

namespace hmi::logic {

// Every problem of a sequence workbook import; the message is ready to show.
class SequenceImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char16_t* SEQUENCE_SHEET_TITLE = u"Sequence";
inline constexpr std::array<const char16_t*, 19> SEQUENCE_COLUMNS{
    u"Row_Type", u"Step_Number", u"Step_Name", u"Description", u"Time_Secs",  u"TimeOut_Secs", u"TimeOut_Next_Step",
    u"Canvas_X", u"Canvas_Y",    u"Seq_No",    u"ACTN",        u"JOIN",       u"TAG_1",        u"OPR",
    u"TAG_2",    u"RAW_ST",      u"Target_Step", u"Time_Tag",  u"TimeOut_Tag"};
inline constexpr std::array<const char16_t*, 8> SEQUENCE_ROW_TYPES{
    u"SEQUENCE",    u"START_COND",  u"STEP",         u"TRANSITION1",
    u"TRANSITION2", u"ON_ACTIVATE", u"WHILE_ACTIVE", u"ON_DEACTIVATE"};
inline constexpr std::array<const char16_t*, 2> SEQUENCE_JOIN_VALUES{u"AND", u"OR"};
inline constexpr std::array<const char16_t*, 6> SEQUENCE_CONDITION_OPRS{u"<", u"=", u">", u"<>", u"<=", u">="};
// The last row that carries the drop-down lists.
inline constexpr int SEQUENCE_VALIDATED_ROWS = 2000;

// Writes the sequence's name, start condition and steps. Throws the writer's
// or the file system's error, and std::runtime_error for a step without a
// number.
void export_sequence_to_excel(const Dict& sequence, const QString& path);

// The sequence a workbook holds: sequence_id none, name, start_condition,
// steps. Throws SequenceImportError.
Dict import_sequence_from_excel(const QString& path);

}  // namespace hmi::logic
