// The identity and assembly settings of an ODVA EDS file (Electronic Data
// Sheet), for the Data Exchange dialog's "Import EDS…" on a generic
// EtherNet/IP device.
//
// Only [Device] identity and the [Assembly] instances and sizes are read;
// the roles come from one [Connection Manager] entry: the first whose name
// contains "exclusive" (any case), else the first. Only symbolic AssemN
// references resolve a role; paths and parameters leave it absent.
//
// The text is read as UTF-8 (an optional byte-order mark), or as ISO 8859-1
// when it is not valid UTF-8. "$" starts a comment outside double quotes.
// The small text functions below are exposed for their tests; each is pure.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::comms::enip {

struct EDSAssembly {
    std::int64_t instance = 0;
    std::int64_t size = 0;  // 0 when blank, missing or not a number
    QString name;
};

struct EDSDevice {
    QString vendor_name;
    QString product_name;
    QString catalog;
    std::int64_t product_code = 0;
    std::int64_t major_rev = 0;
    std::int64_t minor_rev = 0;
    std::vector<EDSAssembly> assemblies;  // ordered by instance
    // Indexes into `assemblies` of the chosen connection's roles.
    std::optional<std::size_t> input_index;
    std::optional<std::size_t> output_index;
    std::optional<std::size_t> config_index;
    QString connection_name;

    const EDSAssembly* input_assembly() const { return role(input_index); }
    const EDSAssembly* output_assembly() const { return role(output_index); }
    const EDSAssembly* config_assembly() const { return role(config_index); }

private:
    const EDSAssembly* role(const std::optional<std::size_t>& i) const { return i ? &assemblies[*i] : nullptr; }
};

// A file without a non-blank [Device] section; what() is ready to show.
class InvalidEdsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The file cannot be opened or read.
class EdsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

EDSDevice parse_eds(const QString& path);
EDSDevice parse_eds_text(const QString& text);
// The bytes of a file as its text: UTF-8 (BOM dropped) or ISO 8859-1, line
// ends as line feeds.
QString decode_eds_bytes(const QByteArray& bytes);

using EdsSections = QList<std::pair<QString, QString>>;  // in order of first appearance
using EdsEntries = QList<std::pair<QString, QString>>;

QString eds_strip_comments(const QString& text);
EdsSections eds_split_sections(const QString& text);
QString eds_section(const EdsSections& sections, const QString& name);
EdsEntries eds_entries(const QString& section);
QStringList eds_split_fields(const QString& value);
QString eds_unquote(const QString& text);
std::int64_t eds_as_int(const QString& text, std::int64_t def = 0);

}  // namespace hmi::comms::enip
