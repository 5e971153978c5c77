#include "comms/logix/l5x_reader.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace hmi::comms::logix {

namespace {

// The deepest member path: nine member names after the tag's name, which
// also ends a structure that contains itself.
constexpr int kMaxLevel = 8;

// More leaves than any controller holds: a structure whose members are of
// its own type would otherwise multiply out to members^9 leaves.
constexpr std::size_t kMaxLeaves = 1000000;

using Members = std::vector<std::pair<QString, QString>>;  // (name, data type)

void expand(const QString& prefix, const QString& type, const QString& dims, int level,
            const QHash<QString, Members>& types, std::vector<L5XTag>& out)
{
    const auto it = types.constFind(type);
    if (level > kMaxLevel || it == types.constEnd()) {
        if (out.size() >= kMaxLeaves)
            throw InvalidL5xError(
                QStringLiteral("Invalid L5X file: its structures expand to more than %1 tags").arg(kMaxLeaves).toStdString());
        out.push_back({prefix, type, QString(), dims});
        return;
    }
    for (const auto& [member, member_type] : *it)
        expand(prefix + QLatin1Char('.') + member, member_type, QString(), level + 1, types, out);
}

QString attr(const QXmlStreamReader& r, QLatin1StringView key, const QString& def = QString())
{
    const QXmlStreamAttributes a = r.attributes();
    return a.hasAttribute(key) ? a.value(key).toString() : def;
}

}  // namespace

namespace detail {

void refuse_document_type(QXmlStreamReader& reader)
{
    reader.raiseError(QStringLiteral("document type declarations are not accepted"));
}

void throw_invalid_l5x(const QXmlStreamReader& reader)
{
    throw InvalidL5xError(QStringLiteral("Invalid L5X file: %1 (line %2, column %3)")
                              .arg(reader.errorString())
                              .arg(reader.lineNumber())
                              .arg(reader.columnNumber())
                              .toStdString());
}

}  // namespace detail

std::vector<L5XTag> parse_l5x_bytes(const QByteArray& bytes)
{
    struct OpenType {
        QString name;
        bool usable = false;
        Members members;
    };
    QHash<QString, Members> types;
    std::vector<L5XTag> raw;
    std::vector<QString> open;  // element names, outermost first
    std::vector<OpenType> open_types;

    for_each_l5x_token(bytes, [&](const QXmlStreamReader& r, QXmlStreamReader::TokenType token) {
        if (token == QXmlStreamReader::StartElement) {
            const QString name = r.qualifiedName().toString();
            const QString parent = open.empty() ? QString() : open.back();
            if (name == u"DataType") {
                const QString type_name = attr(r, QLatin1StringView("Name"));
                const QString cls = attr(r, QLatin1StringView("Class"));
                open_types.push_back({type_name, !type_name.isEmpty() && cls != u"Predefined" && cls != u"IO", {}});
            } else if (name == u"Member" && parent == u"Members" && open.size() >= 2 &&
                       open[open.size() - 2] == u"DataType" && !open_types.empty()) {
                const QString member = attr(r, QLatin1StringView("Name"));
                // A BOOL member is written as a BIT of a hidden host member:
                // it is the BOOL it is declared as.
                QString type = attr(r, QLatin1StringView("DataType"), QStringLiteral("BOOL"));
                if (type.compare(u"BIT", Qt::CaseInsensitive) == 0)
                    type = QStringLiteral("BOOL");
                if (attr(r, QLatin1StringView("Hidden"), QStringLiteral("false")).toLower() != u"true" &&
                    !member.isEmpty())
                    open_types.back().members.emplace_back(member, std::move(type));
            } else if (name == u"Tag" && parent == u"Tags") {
                L5XTag tag{attr(r, QLatin1StringView("Name")), attr(r, QLatin1StringView("DataType")), QString(),
                           attr(r, QLatin1StringView("Dimensions"))};
                if (!tag.name.isEmpty() && !tag.data_type.isEmpty())
                    raw.push_back(std::move(tag));
            }
            open.push_back(name);
        } else if (token == QXmlStreamReader::EndElement) {
            if (open.back() == u"DataType" && !open_types.empty()) {
                OpenType t = std::move(open_types.back());
                open_types.pop_back();
                if (t.usable && !t.members.empty())
                    types.insert(t.name, std::move(t.members));  // a later definition replaces an earlier one
            }
            open.pop_back();
        }
    });

    static const QRegularExpression local_module(QStringLiteral("Local:\\d+:[IO]"));
    std::vector<L5XTag> leaves;
    for (const L5XTag& tag : raw) {
        if (local_module.match(tag.name).hasMatch())
            leaves.push_back(tag);
        else
            expand(tag.name, tag.data_type, tag.dimensions, 0, types, leaves);
    }
    // Each name's sort key is made once: made in the comparison, two texts
    // were built for each of the n log n comparisons.
    std::vector<std::pair<QString, std::size_t>> order;
    order.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i)
        order.emplace_back(leaves[i].name.toUpper(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<L5XTag> out;
    out.reserve(leaves.size());
    QSet<QString> taken;
    taken.reserve(qsizetype(leaves.size()));
    for (const auto& [key, i] : order) {
        L5XTag& tag = leaves[i];
        if (taken.contains(tag.name))
            continue;
        taken.insert(tag.name);
        out.push_back(std::move(tag));
    }
    return out;
}

std::vector<L5XTag> L5XTagDB::* l5x_category(const L5XTag& tag)
{
    const QString name = tag.name.toUpper();
    const QString type = tag.data_type.toUpper();
    const bool real = type == u"REAL" || type == u"LREAL";
    if (name.startsWith(u"INPUTS_ANALOG.") || (real && !name.startsWith(u"OUTPUTS.")))
        return &L5XTagDB::analog;
    if (name.startsWith(u"INPUTS.") || name.contains(u":I."))
        return &L5XTagDB::inputs;
    if (name.startsWith(u"OUTPUTS.") || name.contains(u":O."))
        return &L5XTagDB::outputs;
    return &L5XTagDB::internal;
}

L5XTagDB parse_l5x_full_bytes(const QByteArray& bytes)
{
    L5XTagDB db;
    db.all = parse_l5x_bytes(bytes);
    for (const L5XTag& tag : db.all)
        (db.*l5x_category(tag)).push_back(tag);
    return db;
}

namespace {

QByteArray read_l5x_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw L5xFileError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw L5xFileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

}  // namespace

std::vector<L5XTag> parse_l5x(const QString& path)
{
    return parse_l5x_bytes(read_l5x_file(path));
}

L5XTagDB parse_l5x_full(const QString& path)
{
    return parse_l5x_full_bytes(read_l5x_file(path));
}

}  // namespace hmi::comms::logix
