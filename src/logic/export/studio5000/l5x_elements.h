// The data definitions of an L5X document as text: DataType and Member
// elements, the Decorated data of a structured tag, and the Tag elements of
// both scopes (base, alias, instruction instance, scalar and STRING tags
// carrying a starting value). Plain concatenation: the attribute order and
// line breaks here are the file's. `use` ("Target" in a routine-context
// export) stands first in a Tag when given.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/xml_text.h"
#include "logic/st/st_value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::logic::studio5000 {

inline constexpr int kStringMaxLen = 82;

// The radix of a data type, looked up upper-cased: "Decimal" for BOOL and
// the eight integer types, "Float" for REAL and LREAL; empty for any other.
QString radix_of(QStringView data_type);
// The Studio 5000 structure of a timer, counter or edge block type (TON,
// TOF, TP: TIMER; CTU, CTD: COUNTER; R_TRIG, F_TRIG: FBD_ONESHOT; exact
// case), else the type unchanged.
QString fb_instance_data_type(const QString& fb_type);

// Whether Studio 5000 has the data type (any case): the eleven radix types,
// STRING, TIMER, COUNTER and CONTROL.
bool is_studio_data_type(QStringView data_type);

// The Value literal of a starting value for one of the eleven radix types
// (none for any other): REAL texts get ".0" when they have no "." or "e",
// one that is no finite number gives "0.0" and sets *infinite;
// BOOL reads as the soft PLC reads it (1 or 0); integers are the text read
// as a number, truncated toward zero ("0" for no number). An infinite
// integer value gives "0" and sets *infinite.
std::optional<QString> value_literal(QStringView data_type, const Value& raw, bool* infinite = nullptr);

// A STRING's L5K value: "[<length>,'<82 characters, "$" escapes, "$00"
// fill>']", cut at 82 characters. A character above U+00FF (no byte of a
// STRING holds it) is written "?" and counted in *replaced.
QString str_to_l5k(QStringView text, int* replaced = nullptr);

QString member_xml(const UdtMember& m);
void append_member_xml(QString& out, const UdtMember& m);
QString build_datatype_xml(const QString& name, const std::vector<UdtMember>& members);
void append_datatype_xml(QString& out, const QString& name, const std::vector<UdtMember>& members);
// The Decorated data of the structured tag `udt_name`: every scalar member
// with a literal, once any member has a starting value; else empty. What
// could not be written exactly is a warning.
QString build_udt_initial_data_xml(const QString& udt_name, const std::vector<UdtMember>& members,
                                   QStringList& warnings);
// The same appended to `out` (nothing when it is empty).
void append_udt_initial_data_xml(QString& out, const QString& udt_name, const std::vector<UdtMember>& members,
                                 QStringList& warnings);

QString build_base_tag_xml(const QString& name, const QString& data_type, int dimension = 0,
                           const QString& description = QString(), const QString& data_xml = QString(),
                           const QString& use = QString());
void append_base_tag_xml(QString& out, const QString& name, const QString& data_type, int dimension,
                         const QString& description, const QString& data_xml, const QString& use);
// The tag's opening and description: its data and "</Tag>" follow.
void append_base_tag_open(QString& out, const QString& name, const QString& data_type, int dimension,
                          const QString& description, const QString& use);
QString build_alias_tag_xml(const QString& local_name, const QString& real_tag, const QString& use = QString());
// The PRE member's value of a timer or counter (TON, TOF, TP, CTU, CTD)
// with a finite preset that is not zero: a counter's truncated toward
// zero, a timer's rounded half to even and at least 0, as the soft PLC
// takes them; empty for any other type or preset.
QString instance_preset_text(const QString& fb_type, const Value& preset);
// The preset the soft PLC runs a timer or counter with: a timer's
// milliseconds rounded half to even and at least 0 (TRUE 1), a counter's
// number cut toward zero or a text of a whole number read as it; absent 0;
// a number beyond 64 bits the nearest of them; none when the soft PLC has
// no number for it (a timer's text, NaN).
std::optional<std::int64_t> soft_preset(const QString& fb_type, const Value& preset);
// A timer or counter with a non-zero preset carries it as its PRE member.
QString build_instance_tag_xml(const QString& name, const QString& data_type, const Value& preset = Value(),
                               const QString& use = QString());
// `data_type` is one of BOOL, SINT, INT, DINT, REAL, LREAL.
QString build_scalar_tag_xml(const QString& name, const QString& data_type, const StValue& value,
                             const QString& use = QString());
QString build_string_tag_xml(const QString& name, const QString& initial_text, const QString& use,
                             QStringList& warnings);

}  // namespace hmi::logic::studio5000
