// MELSEC label lists made into flat tags, for the Mitsubishi connection and
// the Data Exchange devices of protocol "mitsubishi": the GX Works3 Global
// Label export (PLCopen TC6 XML, as a rule UTF-16) and a CSV tag table
// (Name, Data Type, Address, Description, Array Dim; header aliases
// accepted). No user interface: results and refusals only.
//
// Only labels with an assigned device can be read over the MC protocol; the
// others, and every label that maps to no device address, are listed in
// `skipped` with a reason while the import goes on. An array becomes one tag
// per element, each at its own device address.
#pragma once

#include "core/value.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::comms::melsec {

// A file that cannot be imported; what() is ready to show as it stands.
class LabelImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest array a label may declare.
inline constexpr qint64 kMaxMelsecArrayCount = 65535;

struct MelsecLabelImport {
    // ImportedTag records: name, data_type, description, plc_address, array_dim.
    List tags;
    // (where, reason): the label's name ("?" without one) in an XML file, the
    // record number (header = 1) as text in a CSV file.
    std::vector<std::pair<QString, QString>> skipped;
    // The PLC model the XML file names; empty for a CSV file.
    QString plc_type;
};

// True when the PLC type, upper-cased, begins with "FX5" (iQ-F: X/Y octal).
bool is_fx5(const QString& plc_type);

// Without `xy_octal`, X and Y numbers are octal exactly when the file's own
// PLC type is an FX5. Throws LabelImportError.
MelsecLabelImport parse_gxworks3_xml(const QString& path, std::optional<bool> xy_octal = std::nullopt);
MelsecLabelImport parse_gxworks3_xml_bytes(const QByteArray& bytes, std::optional<bool> xy_octal = std::nullopt);
// Throws LabelImportError.
MelsecLabelImport parse_melsec_csv(const QString& path, bool xy_octal = false);

// The device of an IEC-style address (%IX0.5 -> X5, %MW100 -> D100); none
// when the text is not of that form.
std::optional<QString> iec_to_device(const QString& addr);

}  // namespace hmi::comms::melsec
