/*
 * Turns a GX Works3 XML export or a CSV table into flat tag records. Both readers take in the
 * whole file first, then pass each label to build_tags(), which settles type and device, checks
 * that they fit together and appends the tags to one shared MelsecLabelImport. There are two
 * levels of refusal: a problem with the file throws LabelImportError through fail(), while an
 * unusable label only adds an entry to `skipped`. In the XML reader the labels are gathered before
 * the first is imported, because the PLC type that decides the X/Y number base has to be known by
 * then.
 */
#include "comms/melsec/melsec_labels.h"

#include "comms/melsec/melsec_address.h"
#include "comms/kit/csv_records.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <array>
#include <memory>

namespace hmi::comms::melsec {

namespace {

// The skip reason for an address that is empty, begins with "GV:", or begins with "%" but is not a
// form iec_to_device() can translate.
const QString kNoDevice = QStringLiteral(
    "no device assigned in GX Works3 (set the label's Assign (Device/Label) column, e.g. D100)");
// Elements are matched by this namespace as well as by name, so an element of the same name from
// another namespace is not taken for a TC6 one.
constexpr QLatin1StringView kTc6Namespace("http://www.plcopen.org/xml/tc6_0201");

// Ends the whole import. toStdString() yields UTF-8, so a path or label name with non-ASCII
// letters survives in what().
[[noreturn]] void fail(const QString& message)
{
    throw LabelImportError(message.toStdString());
}

// `source` is compared with the upper-cased type text, `tag_type` goes into the tag record and
// `word_type` into the device address.
struct TypeEntry {
    const char* source;
    const char* tag_type;
    const char* word_type;  // empty: a BOOL
};
// Unsigned and bit-string types share the entry of the signed type of the same width (UINT and
// WORD become INT), so the tag no longer tells them apart.
constexpr std::array<TypeEntry, 12> TYPE_MAP{{
    {"BOOL", "BOOL", ""},
    {"BIT", "BOOL", ""},
    {"INT", "INT", "INT"},
    {"WORD", "INT", "INT"},
    {"UINT", "INT", "INT"},
    {"DINT", "DINT", "DINT"},
    {"DWORD", "DINT", "DINT"},
    {"UDINT", "DINT", "DINT"},
    {"TIME", "DINT", "DINT"},
    {"REAL", "REAL", "REAL"},
    {"LREAL", "LREAL", "LREAL"},
    {"STRING", "STRING", "STRING"},
}};

// Expects upper-case text. The result points into the constant table and needs no freeing; null
// means the type is not supported.
const TypeEntry* find_type(const QString& upper)
{
    for (const TypeEntry& t : TYPE_MAP)
        if (upper == QLatin1StringView(t.source))
            return &t;
    return nullptr;
}

// Matches "STRING", "STRING[20]" and "string (20)". Group 1 is captured only when a length is
// given. The anchors keep out longer names such as "WSTRING".
const QRegularExpression& string_type_re()
{
    static const QRegularExpression re(QStringLiteral("\\ASTRING\\s*(?:[\\[(]\\s*(\\d+)\\s*[\\])])?\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The label-to-tags step both readers share: appends the label's tags to
// out.tags, or exactly one entry to out.skipped.
void build_tags(const QString& name, const QString& dtype_src, QString address, const QString& description,
                qint64 lower, qint64 count, bool xy_octal, MelsecLabelImport& out, const QString& where,
                std::optional<int> str_len = std::nullopt)
{
    // Used as `return skip(...)`, so that a refused label leaves one reason and no tags.
    auto skip = [&](const QString& reason) { out.skipped.emplace_back(where, reason); };

    // Only a "%" address gets a second chance: "%MW100" is replaced by "D100" and goes on as if it
    // had been written so. The parser and the messages below see the replaced text.
    if (address.isEmpty() || address.startsWith(QStringLiteral("GV:"), Qt::CaseInsensitive) ||
        address.startsWith(QLatin1Char('%'))) {
        const std::optional<QString> device =
            address.startsWith(QLatin1Char('%')) ? iec_to_device(address) : std::nullopt;
        if (!device)
            return skip(kNoDevice);
        address = *device;
    }

    QString type_text = dtype_src;
    // A length written in the type text wins over the `str_len` passed in: with "STRING[20]" the
    // value becomes 20 whatever the caller gave. Without one, the caller's value stays.
    if (const QRegularExpressionMatch m = string_type_re().match(dtype_src.trimmed()); m.hasMatch()) {
        type_text = QStringLiteral("STRING");
        if (m.hasCaptured(1)) {
            bool ok = false;
            const int n = m.captured(1).toInt(&ok);
            str_len = ok ? n : 256;  // digits too many for an int are out of range anyway
        }
    }
    const TypeEntry* type = find_type(type_text.toUpper());
    if (!type)
        return skip(QStringLiteral("data type '") + dtype_src +
                    QStringLiteral("' not supported (use BOOL/INT/WORD/DINT/DWORD/REAL/LREAL/STRING)"));
    const QString tag_type = QLatin1StringView(type->tag_type);

    MelsecAddress a;
    try {
        a = parse_address(address, xy_octal);
    } catch (const InvalidAddressError& e) {
        return skip(QString::fromUtf8(e.what()));
    }

    // A BOOL needs a single point: "M0" and "D100.3" pass, a plain "D100" is refused.
    if (tag_type == u"BOOL") {
        if (!a.is_bit && !a.bit)
            return skip(QStringLiteral("BOOL label on word device '") + address +
                        QStringLiteral("' -- use a bit device (M, X, Y\u2026) or D100.0"));
    } else {
        // The reverse case: a numeric or STRING label needs whole words, so an INT on "M0" is
        // refused.
        if (a.is_bit)
            return skip(tag_type + QStringLiteral(" label on bit device '") + address +
                        QStringLiteral("' is not supported -- use a word device (D, W, R\u2026)"));
        int length = 0;
        if (tag_type == u"STRING") {
            // A length of 0 counts as not given and becomes the default of 32. The 256 that stands
            // for an unreadably long number fails the range check below, so such a label is
            // skipped, not shortened.
            length = str_len && *str_len != 0 ? *str_len : DEFAULT_STRING_LENGTH;
            if (length < 1 || length > 255)
                return skip(QStringLiteral("STRING length %1 out of range (1-255)").arg(length));
        }
        // The label's own type decides: a suffix written in its address gives way.
        a = MelsecAddress{a.device, a.number, false, QLatin1StringView(type->word_type), std::nullopt, length};
    }

    // Checked before the loop, so an oversized declaration costs one skip entry and not a long run
    // of appended tags.
    if (count > kMaxMelsecArrayCount)
        return skip(QStringLiteral("array of %1 elements is larger than %2").arg(count).arg(kMaxMelsecArrayCount));
    // A DINT label "Temp" at D100 with lower bound 1 and three elements gives Temp[1] at D100,
    // Temp[2] at D102 and Temp[3] at D104. With a count of 1 the plain name is kept, even for an
    // array declared with one element.
    for (qint64 i = 0; i < count; ++i) {
        out.tags.append(Dict{
            {QStringLiteral("name"), count == 1 ? name : QStringLiteral("%1[%2]").arg(name).arg(lower + i)},
            {QStringLiteral("data_type"), tag_type},
            {QStringLiteral("description"), description},
            {QStringLiteral("plc_address"), format_address(offset_address(a, i), xy_octal)},
            {QStringLiteral("array_dim"), count},
        });
    }
}

// ---- a small element tree of the XML file ------------------------------------

struct XmlNode {
    // The namespace URI, not the prefix, so the prefix chosen in the file does not matter.
    QString ns;
    QString name;
    QXmlStreamAttributes attributes;
    QString text;  // all text inside, at any depth, in document order
    // Each node owns its children through pointers, so a raw XmlNode pointer stays valid while
    // this vector grows.
    std::vector<std::unique_ptr<XmlNode>> children;

    bool is(QStringView local) const { return ns == kTc6Namespace && name == local; }
    // Takes the first child whatever its namespace; null when there is none.
    const XmlNode* first_element() const { return children.empty() ? nullptr : children.front().get(); }
    // Looks at direct children only and returns the first match, or null.
    const XmlNode* child(QStringView local) const
    {
        for (const auto& c : children)
            if (c->is(local))
                return c.get();
        return nullptr;
    }
    // Gives an empty string for a missing attribute too; a caller that must tell missing from
    // empty has to ask `attributes`, as bound() does.
    QString attribute(QStringView key) const { return attributes.value(key.toString()).toString(); }
};

// Far deeper than any export; the tree's walk and its destruction recurse.
constexpr std::size_t kMaxXmlDepth = 256;

// Returns a nameless holder whose child is the document element. `open` is the path from that
// holder to the element being read; its raw pointers are owned by the tree, and the holder stays
// at index 0 throughout.
std::unique_ptr<XmlNode> read_tree(const QByteArray& bytes)
{
    auto root = std::make_unique<XmlNode>();
    std::vector<XmlNode*> open{root.get()};
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // `open` counts the holder too: at size 257 there are 256 elements open, and one more
            // would exceed the limit.
            if (open.size() > kMaxXmlDepth)
                fail(QStringLiteral("The file is nested more than %1 elements deep; it is no GX Works3 label export.")
                         .arg(kMaxXmlDepth));
            auto node = std::make_unique<XmlNode>();
            node->ns = reader.namespaceUri().toString();
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            XmlNode* raw = node.get();
            open.back()->children.push_back(std::move(node));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // The text goes to every open element, so a <documentation> also collects what stands
            // inside nested markup. Index 0, the holder, is left out.
            for (std::size_t i = 1; i < open.size(); ++i)
                open[i]->text += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop ends on an error as well as at the end of the document, so without this test a
    // truncated file would pass as a shorter one.
    if (reader.hasError())
        fail(QStringLiteral("%1 (line %2, column %3)")
                 .arg(reader.errorString())
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber()));
    return root;
}

// Visits all descendants in document order, a parent before its children, but not `node` itself.
template <typename F>
void each_element(const XmlNode& node, const F& f)
{
    for (const auto& c : node.children) {
        f(*c);
        each_element(*c, f);
    }
}

// None when the attribute is missing or not plain digits. Digits too many for an int give 256,
// which build_tags() refuses as a STRING length.
std::optional<int> digits_attribute(const XmlNode& node, QStringView key)
{
    const QString v = node.attribute(key);
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]+\\z"));
    if (!digits.match(v).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 256;
}

// A missing bound counts as 0, but one that is present and empty is an error. A bad bound ends the
// whole import, unlike the label faults that are merely skipped.
qint64 bound(const XmlNode& dimension, QStringView key, const QString& label)
{
    QString v = dimension.attribute(key).trimmed();
    if (v.isEmpty() && !dimension.attributes.hasAttribute(key.toString()))
        v = QStringLiteral("0");
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("Label '%1': the array bound '%2' is not an integer").arg(label, v));
    return n;
}

void import_label(const XmlNode& variable, bool xy_octal, MelsecLabelImport& out)
{
    const QString name = variable.attribute(u"name").trimmed();
    const QString address = variable.attribute(u"address").trimmed();
    QString description;
    if (const XmlNode* doc = variable.child(u"documentation"))
        description = doc->text.simplified();
    const QString where = name.isEmpty() ? QStringLiteral("?") : name;

    const XmlNode* type = variable.child(u"type");
    // The type is the name of the first element under <type>: <type><INT/></type> means INT.
    const XmlNode* type_el = type ? type->first_element() : nullptr;
    if (name.isEmpty() || !type_el) {
        out.skipped.emplace_back(where, QStringLiteral("missing name or type"));
        return;
    }
    QString type_name = type_el->name;
    qint64 lower = 0;
    qint64 count = 1;
    std::optional<int> str_len = digits_attribute(*type_el, u"length");
    if (type_name == u"array") {
        std::vector<const XmlNode*> dimensions;
        for (const auto& c : type_el->children)
            if (c->is(u"dimension"))
                dimensions.push_back(c.get());
        const XmlNode* base = type_el->child(u"baseType");
        const XmlNode* base_el = base ? base->first_element() : nullptr;
        // Two or more dimensions are refused here, as is an array without an element type.
        if (dimensions.size() != 1 || !base_el) {
            out.skipped.emplace_back(name,
                                     QStringLiteral("only 1-dimensional arrays of elementary types are supported"));
            return;
        }
        lower = bound(*dimensions.front(), u"lower", name);
        // Both bounds are inclusive: lower 1 and upper 10 make 10 elements.
        count = bound(*dimensions.front(), u"upper", name) - lower + 1;
        type_name = base_el->name;
        // For an array of STRING the length on the element type goes before one on the array.
        if (const std::optional<int> len = digits_attribute(*base_el, u"length"))
            str_len = len;
    }
    // Stands after the array step, where `type_name` is already the element type, so arrays of
    // structures are caught as well.
    if (type_name == u"derived") {
        out.skipped.emplace_back(name, QStringLiteral("structures / FB instances are not supported"));
        return;
    }
    build_tags(name, type_name, address, description, lower, count, xy_octal, out, name, str_len);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() may return partial data after a failure, so the error state has to be asked
    // separately.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

// The values index the `column` array of parse_melsec_csv(); kFieldCount must stay last because it
// gives that array its size.
enum CsvField { kName, kDataType, kAddress, kDescription, kArrayDim, kFieldCount };

// Compares the header trimmed and in lower case, so new aliases must be added in lower case. -1
// means an unknown header, whose column is ignored.
int csv_field(const QString& header)
{
    static const std::array<std::pair<const char*, CsvField>, 17> aliases{{
        {"name", kName},
        {"label name", kName},
        {"tag name", kName},
        {"tag", kName},
        {"data type", kDataType},
        {"datatype", kDataType},
        {"type", kDataType},
        {"address", kAddress},
        {"device", kAddress},
        {"plc address", kAddress},
        {"assign (device/label)", kAddress},
        {"assign", kAddress},
        {"description", kDescription},
        {"comment", kDescription},
        {"array dim", kArrayDim},
        {"count", kArrayDim},
        {"length", kArrayDim},
    }};
    const QString key = header.trimmed().toLower();
    for (const auto& [text, field] : aliases)
        if (key == QLatin1StringView(text))
            return field;
    return -1;
}

}  // namespace

bool is_fx5(const QString& plc_type)
{
    return plc_type.toUpper().startsWith(QStringLiteral("FX5"));
}

// The optional "0" and "." before the number swallow a leading "0.", so "%QX0.7" gives "Y7".
// "%IX1.5" does not match, as only a 0 may stand before the point.
std::optional<QString> iec_to_device(const QString& addr)
{
    static const QRegularExpression re(QStringLiteral("\\A%(?<area>[IQM])(?<size>[XWD])0?\\.?(?<num>\\d+)\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(addr.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString area = m.captured(u"area").toUpper();
    const QString num = m.captured(u"num");
    if (area == u"I")
        return QStringLiteral("X") + num;
    if (area == u"Q")
        return QStringLiteral("Y") + num;
    // Only for M does the size choose the device: X gives M, W and D both give D.
    return (m.captured(u"size").toUpper() == u"X" ? QStringLiteral("M") : QStringLiteral("D")) + num;
}

// `labels` points into the tree, so `root` has to live until the last import_label() call.
MelsecLabelImport parse_gxworks3_xml_bytes(const QByteArray& bytes, std::optional<bool> xy_octal)
{
    const std::unique_ptr<XmlNode> root = read_tree(bytes);
    MelsecLabelImport out;
    bool plc_type_seen = false;
    bool global_vars_seen = false;
    std::vector<const XmlNode*> labels;
    each_element(*root, [&](const XmlNode& n) {
        // Only the first PLC type element counts.
        if (!plc_type_seen && n.is(u"projectPlcType")) {
            plc_type_seen = true;
            out.plc_type = n.attribute(u"name");
        }
        if (n.is(u"globalVars")) {
            global_vars_seen = true;
            for (const auto& c : n.children)
                if (c->is(u"variable"))
                    labels.push_back(c.get());
        }
    });
    // An export with an empty <globalVars> is accepted and yields no tags; only its absence marks
    // a foreign file.
    if (!global_vars_seen)
        fail(QStringLiteral("Not a GX Works3 global label export (no <globalVars> found)."));
    // A value given by the caller wins over the file's PLC type.
    const bool octal = xy_octal.value_or(is_fx5(out.plc_type));
    for (const XmlNode* label : labels)
        import_label(*label, octal, out);
    return out;
}

MelsecLabelImport parse_gxworks3_xml(const QString& path, std::optional<bool> xy_octal)
{
    return parse_gxworks3_xml_bytes(read_file(path), xy_octal);
}

MelsecLabelImport parse_melsec_csv(const QString& path, bool xy_octal)
{
    const QByteArray bytes = read_file(path);
    // The decoder drops a byte-order mark at the start.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("%1 is not valid UTF-8 text").arg(path));

    std::vector<QStringList> records;
    try {
        records = read_csv_records(text, sniff_csv_dialect(csv_sample(text)));
    } catch (const CsvError& e) {
        fail(QString::fromUtf8(e.what()));
    }
    if (records.empty())
        fail(QStringLiteral("File is empty."));

    // -1 marks a field without a column.
    std::array<int, kFieldCount> column;
    column.fill(-1);
    const QStringList& header = records.front();
    for (int i = 0; i < header.size(); ++i) {
        const int f = csv_field(header[i]);
        if (f >= 0 && column[f] < 0)
            column[f] = i;  // the first column of a field counts
    }
    // All missing columns are gathered first so that one message names them together. Description
    // and array dimension are optional.
    QStringList missing;
    if (column[kName] < 0)
        missing << QStringLiteral("name");
    if (column[kDataType] < 0)
        missing << QStringLiteral("data_type");
    if (column[kAddress] < 0)
        missing << QStringLiteral("address");
    if (!missing.isEmpty())
        fail(QStringLiteral("CSV must have Name, Data Type and Address columns. Missing: ") +
             missing.join(QStringLiteral(", ")));

    MelsecLabelImport out;
    for (std::size_t r = 1; r < records.size(); ++r) {
        // The header is record 1, so the first data row reports as "2". Blank records are passed
        // over but still counted.
        const QString where = QString::number(r + 1);
        const QStringList& row = records[r];
        if (std::all_of(row.begin(), row.end(), [](const QString& c) { return c.trimmed().isEmpty(); }))
            continue;
        // An absent column or a row shorter than the header reads as empty text.
        auto get = [&](int f) {
            const int i = column[f];
            return (i < 0 || i >= row.size()) ? QString() : row[i].trimmed();
        };
        const QString name = get(kName);
        if (name.isEmpty()) {
            out.skipped.emplace_back(where, QStringLiteral("missing Name"));
            continue;
        }
        bool ok = false;
        // An empty, non-numeric, zero or negative dimension counts as 1.
        const qint64 dim = get(kArrayDim).toLongLong(&ok);
        const qint64 count = ok ? std::max<qint64>(1, dim) : 1;
        // CSV arrays have no lower bound of their own, so their elements are numbered from 0.
        build_tags(name, get(kDataType), get(kAddress), get(kDescription), 0, count, xy_octal, out, where);
    }
    return out;
}

}  // namespace hmi::comms::melsec
