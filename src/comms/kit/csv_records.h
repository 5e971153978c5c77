// CSV tables as the controllers' tag-list exports write them: the dialect
// (delimiter, quoting) sniffed from a sample of the file, and the records.
// Shared by the S7 and MELSEC tag-list importers.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>
#include <vector>

namespace hmi::comms {

// A table that cannot be read; what() is ready to show as it stands.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CsvDialect {
    QChar delimiter = QLatin1Char(',');
    QChar quote = QLatin1Char('"');
    bool double_quote = true;         // "" inside a quoted field is one "
    bool skip_initial_space = false;  // blanks after a delimiter are dropped
};

// Chooses the dialect from a sample of the file: the delimiter among comma,
// semicolon and tab, first from quoted fields next to a delimiter, else from
// how consistently each candidate occurs per line. Falls back to plain
// comma-separated values when no delimiter can be determined.
CsvDialect sniff_csv_dialect(QStringView sample);

// Every record of the text. Line ends CR LF, LF and CR end a record outside
// quotes; a blank line is a record without cells. Throws CsvError for a field
// longer than the field limit.
std::vector<QStringList> read_csv_records(QStringView text, const CsvDialect& dialect);

// The leading part of a file's text that the dialect is sniffed from.
QString csv_sample(const QString& text);

}  // namespace hmi::comms
