/*
 * Turns a CSV tag table into checked S7 tags and then into flat records, one per array element.
 * Control runs from the path version, which reads and decodes the bytes, to the text version,
 * which maps header cells to column indexes and judges the rows one by one. Trouble with the file
 * or its header throws and yields no report, while a bad row only adds a reason to the skipped
 * list and the loop goes on. Expansion is a separate step on the accepted tags, and it relies on
 * addresses that already passed the row checks.
 */
#include "comms/s7/s7_tag_parser.h"

#include "comms/s7/s7_address.h"
#include "core/pycompat.h"
#include "project/tag_types.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace hmi::comms {

namespace {

// Being noreturn lets callers use it as a guard: the code after a failed check runs only when the
// check passed.
[[noreturn]] void fail(const QString& message)
{
    throw S7TagListError(message.toStdString());
}


// ---- the table --------------------------------------------------------------

struct Alias {
    const char* header;
    const char* field;
};
// Headers must be lower case here, because the cell is lowered before the comparison. Each field
// must equal an entry of kFieldNames, or its alias is never matched.
constexpr Alias kHeaderAliases[] = {
    {"name", "name"},
    {"tag name", "name"},
    {"symbol", "name"},
    {"tag", "name"},
    {"data type", "data_type"},
    {"datatype", "data_type"},
    {"type", "data_type"},
    {"address", "address"},
    {"plc address", "address"},
    {"plc_address", "address"},
    {"logical address", "address"},
    {"description", "description"},
    {"comment", "description"},
    {"array dim", "array_dim"},
    {"array_dim", "array_dim"},
    {"count", "array_dim"},
    {"length", "array_dim"},
};

// The values index both kFieldNames and the column table, so a new field needs its name at the
// same position, before kFieldCount.
enum Field { kName, kDataType, kAddress, kDescription, kArrayDim, kFieldCount };
constexpr const char* kFieldNames[kFieldCount] = {"name", "data_type", "address", "description",
                                                  "array_dim"};

int field_of_header(const QString& cell)
{
    const QString key = cell.trimmed().toLower();
    for (const Alias& a : kHeaderAliases) {
        if (key == QLatin1String(a.header)) {
            for (int f = 0; f < kFieldCount; ++f)
                if (qstrcmp(a.field, kFieldNames[f]) == 0)
                    return f;
        }
    }
    // An unknown header is no error; its column is simply ignored.
    return -1;
}

bool is_tag_data_type(const QString& t)
{
    return std::find(TAG_DATA_TYPES.begin(), TAG_DATA_TYPES.end(), t) != TAG_DATA_TYPES.end();
}

const QRegularExpression& address_pattern()
{
    // Checks the shape only: any word passes as the type, so DB1.0.FOO matches here and is left to
    // unreadable_reason. \A and \z tie the match to the whole text, so trailing characters are not
    // accepted.
    static const QRegularExpression re(QStringLiteral(R"(\ADB\d+\.\d+\.\w+(?:\.\d+)?\z)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Why the driver could never read this row, or an empty text.
QString unreadable_reason(const QString& data_type, const QString& address)
{
    // The type is tested first, so a row with both an unreadable type and a bad address reports
    // the type.
    if (!s7_type_readable(data_type))
        return QStringLiteral("Data Type '%1' cannot be read by the S7 driver (%2 only)")
            .arg(data_type, QLatin1String(kS7ReadableTypes));
    const auto parsed = parse_s7_address(address);
    if (parsed.status == S7AddressParse::Status::Invalid)
        return QStringLiteral("Address '%1' cannot be read: %2").arg(address, parsed.error);
    if (parsed.status == S7AddressParse::Status::NotServed)
        return QStringLiteral("Address '%1' cannot be read by the S7 driver (%2 with a bit number)")
            .arg(address, QLatin1String(kS7ReadableTypes));
    return {};
}

}  // namespace

S7CsvReport parse_s7_csv_text(const QString& text)
{
    std::vector<QStringList> records;
    try {
        records = read_csv_records(text, sniff_csv_dialect(csv_sample(text)));
    } catch (const CsvError& e) {
        // Rethrown as S7TagListError, so callers handle malformed CSV like any other unusable
        // file.
        fail(QString::fromUtf8(e.what()));
    }
    if (records.empty())
        fail(QStringLiteral("File is empty."));

    int column[kFieldCount];
    // -1 marks a field without a column. Only name, data_type and address are required to have
    // one.
    std::fill(std::begin(column), std::end(column), -1);
    const QStringList& header = records.front();
    for (int i = 0; i < header.size(); ++i) {
        const int f = field_of_header(header[i]);
        if (f >= 0)
            column[f] = i;  // a later column of the same field wins
    }
    QStringList missing;
    for (int f : {kName, kDataType, kAddress})
        if (column[f] < 0)
            missing.append(QLatin1String(kFieldNames[f]));
    if (!missing.isEmpty())
        fail(QStringLiteral("CSV must have Name, Data Type, and Address columns (header aliases like "
                            "'Tag Name', 'Type', 'PLC Address' are accepted). Missing: ") +
             missing.join(QStringLiteral(", ")));

    S7CsvReport report;
    for (std::size_t r = 1; r < records.size(); ++r) {
        // Records count from 1 with the header as 1, so r = 1 is reported as record 2. Blank rows
        // are passed over but still counted, which keeps later numbers in step with the table.
        const int record_number = static_cast<int>(r) + 1;
        const QStringList& row = records[r];
        if (std::all_of(row.begin(), row.end(), [](const QString& c) { return c.trimmed().isEmpty(); }))
            continue;
        // Gives empty text for an absent column and for a row shorter than the header, so optional
        // fields need no special case.
        auto get = [&](int f) {
            const int i = column[f];
            return (i < 0 || i >= row.size()) ? QString() : row[i].trimmed();
        };
        S7Tag tag;
        tag.name = get(kName);
        // The later lookup compares exactly, so "real" has to become "REAL" first.
        tag.data_type = get(kDataType).toUpper();
        tag.address = get(kAddress);
        tag.description = get(kDescription);
        const QString dim_text = get(kArrayDim);

        // From here on the first failed check decides: a row gets one reason at most and never
        // reaches the tags.
        if (tag.name.isEmpty()) {
            report.skipped.emplace_back(record_number, QStringLiteral("missing Name"));
            continue;
        }
        if (!is_tag_data_type(tag.data_type)) {
            report.skipped.emplace_back(record_number,
                                        QStringLiteral("unknown Data Type '%1'").arg(tag.data_type));
            continue;
        }
        if (!address_pattern().match(tag.address).hasMatch()) {
            report.skipped.emplace_back(
                record_number, QStringLiteral("Address '%1' is not DB<n>.<offset>.TYPE format").arg(tag.address));
            continue;
        }
        if (const QString why = unreadable_reason(tag.data_type, tag.address); !why.isEmpty()) {
            report.skipped.emplace_back(record_number, why);
            continue;
        }
        if (!dim_text.isEmpty()) {
            bool overflow = false;
            const auto dim = parse_py_int(dim_text, &overflow);
            // A number too big to parse leaves dim empty and sets overflow, so its sign is taken
            // from the text: a huge positive one is refused, a huge negative one falls through to
            // 1.
            const bool too_big = dim ? *dim > kMaxS7ArrayDim : (overflow && !dim_text.startsWith(QLatin1Char('-')));
            if (too_big) {
                report.skipped.emplace_back(
                    record_number, QStringLiteral("Array Dim %1 is larger than %2").arg(dim_text).arg(kMaxS7ArrayDim));
                continue;
            }
            // "8" gives 8, while "0", "-5" and text that is no number all give 1, so array_dim
            // stays in 1..kMaxS7ArrayDim.
            tag.array_dim = dim ? static_cast<int>(std::max<std::int64_t>(1, *dim)) : 1;
        }
        report.tags.push_back(std::move(tag));
    }
    return report;
}

S7CsvReport parse_s7_csv_report(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so only error() tells a partial
    // file from a whole one.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // The decoder drops a byte-order mark at the start.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy object; storing it in a QString runs the conversion, so hasError()
    // is meaningful only afterwards.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("%1 is not valid UTF-8 text").arg(path));
    return parse_s7_csv_text(text);
}

List expand_s7_tags(const std::vector<S7Tag>& tags)
{
    List out;
    for (const S7Tag& t : tags) {
        // A single tag keeps its plain name, without "[0]", and its address as written.
        if (t.array_dim <= 1) {
            out.append(Dict{{QStringLiteral("name"), t.name},
                            {QStringLiteral("data_type"), t.data_type},
                            {QStringLiteral("description"), t.description},
                            {QStringLiteral("plc_address"), t.address},
                            {QStringLiteral("array_dim"), 1}});
            continue;
        }
        // Offsets are computed from the base address each time, not from the previous element.
        // Every element carries the full array size: with array_dim 3, the records [0], [1] and
        // [2] each say 3.
        for (int i = 0; i < t.array_dim; ++i) {
            out.append(Dict{{QStringLiteral("name"), QStringLiteral("%1[%2]").arg(t.name).arg(i)},
                            {QStringLiteral("data_type"), t.data_type},
                            {QStringLiteral("description"), t.description},
                            {QStringLiteral("plc_address"), increment_plc_address(t.address, i, t.data_type)},
                            {QStringLiteral("array_dim"), t.array_dim}});
        }
    }
    return out;
}

}  // namespace hmi::comms
