// Import of S7 tag lists from CSV tag tables (written by hand, or re-saved
// from a TIA Portal tag table), for the main connection dialog and the Data
// Exchange dialog. No user interface: results and refusals only.
//
// The header row names the columns (aliases such as "Tag Name", "Type",
// "PLC Address" are accepted, in any order and letter case); the delimiter is
// sniffed among comma, semicolon and tab; the file is UTF-8 with an optional
// byte-order mark.
#pragma once

#include "comms/kit/csv_records.h"
#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::comms {

// One usable row of a tag table.
struct S7Tag {
    QString name;
    QString data_type;    // upper case
    QString address;      // DB<n>.<offset>.<TYPE>[.<bit>], letter case as written
    QString description;
    int array_dim = 1;    // at least 1
};

struct S7CsvReport {
    std::vector<S7Tag> tags;
    // (record number, reason) of the rows that cannot be used; the header is record 1.
    std::vector<std::pair<int, QString>> skipped;
};

// A file that cannot be used at all; what() is ready to show as it stands.
class S7TagListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest array a row may declare.
inline constexpr int kMaxS7ArrayDim = 65535;

// Reads a tag table. Throws S7TagListError for a file that cannot be opened
// or decoded, an empty file, or a header without the required columns.
S7CsvReport parse_s7_csv_report(const QString& path);
// The same on text already decoded (byte-order mark removed).
S7CsvReport parse_s7_csv_text(const QString& text);

// One ImportedTag record (name, data_type, description, plc_address,
// array_dim) per tag, and per element of an array tag ("Speeds[0]" at
// DB1.0.REAL, "Speeds[1]" at DB1.4.REAL, ...), in input order.
List expand_s7_tags(const std::vector<S7Tag>& tags);

}  // namespace hmi::comms
