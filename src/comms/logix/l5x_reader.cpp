#include "comms/logix/l5x_reader.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace hmi::comms::logix {

namespace {

// The deepest member path: nine member names after the tag's name.
constexpr int kMaxLevel = 8;

using Members = std::vector<std::pair<QString, QString>>;  // (name, data type)

// The key a name from the file is matched by: the controller's names know
// no letter case, so every look-up of a type or a tag goes through it.
QString name_key(const QString& name)
{
    return name.toCaseFolded();
}

// A user-defined type as the file defines it: its name as spelt there and
// its members.
struct Type {
    QString name;
    Members members;
};
// Folded type name -> the type: a type whose name differs only in letter
// case from another's is the same type to the controller.
using Types = QHash<QString, Type>;

void expand(const QString& prefix, const QString& type, const QString& dims, int level, const Types& types,
            std::vector<L5XTag>& out)
{
    // Most files define no type, and most tags are of none.
    const auto it = types.isEmpty() ? types.constEnd() : types.constFind(name_key(type));
    if (level > kMaxLevel || it == types.constEnd()) {
        out.push_back({prefix, type, QString(), dims});
        return;
    }
    for (const auto& [member, member_type] : it->members)
        expand(prefix + QLatin1Char('.') + member, member_type, QString(), level + 1, types, out);
}

// A type that holds itself, directly or through the types of its members,
// which the controller refuses: "'A' contains itself (A.b of type B, B.a of
// type A)", the path from the type back to itself; empty where there is
// none.
QString self_containing_path(const Types& types)
{
    // 0: not seen, 1: on the path being walked, 2: holds no type that
    // holds itself. Walked in the order of the keys, so that the same type
    // is named whatever the hash's order.
    QHash<QString, int> state;
    struct Step {
        QString type;
        std::size_t next = 0;
    };
    QStringList keys(types.keyBegin(), types.keyEnd());
    keys.sort();
    for (const QString& start : std::as_const(keys)) {
        if (state.value(start) != 0)
            continue;
        std::vector<Step> path{{start, 0}};
        state.insert(start, 1);
        while (!path.empty()) {
            Step& top = path.back();
            const Members& members = types.constFind(top.type)->members;
            if (top.next == members.size()) {
                state.insert(top.type, 2);
                path.pop_back();
                continue;
            }
            const QString member_type = name_key(members[top.next++].second);
            if (!types.contains(member_type))
                continue;
            const int seen = state.value(member_type);
            if (seen == 2)
                continue;
            if (seen == 0) {
                state.insert(member_type, 1);
                path.push_back({member_type, 0});
                continue;
            }
            // Back on the path: from that type round to it again.
            QStringList steps;
            bool on = false;
            for (const Step& s : path) {
                on = on || s.type == member_type;
                if (on) {
                    const Type& t = *types.constFind(s.type);
                    const auto& [name, type] = t.members[s.next - 1];
                    steps.append(t.name + QLatin1Char('.') + name + QStringLiteral(" of type ") + type);
                }
            }
            return QLatin1Char('\'') + types.constFind(member_type)->name + QStringLiteral("' contains itself (") +
                   steps.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    return {};
}

// The leaves a value of a type comes to at a level of the member path, and
// the characters their names add to the tag's name.
struct LeafCount {
    std::size_t leaves = 1;
    std::size_t chars = 0;
};

// Counted through the types before any name is made, each type's figures
// once for each level; both stop growing just past their bound. The types
// hold no type that holds itself.
LeafCount count_leaves(const QString& type, int level, const Types& types,
                       QHash<QString, std::array<std::optional<LeafCount>, kMaxLevel + 2>>& memo)
{
    if (types.isEmpty())
        return {};
    const QString key = name_key(type);
    const auto it = types.constFind(key);
    if (level > kMaxLevel || it == types.constEnd())
        return {};
    // Looked up and filled apart: the members' counts add to the table.
    if (const auto m = memo.constFind(key); m != memo.cend() && (*m)[std::size_t(level)])
        return *(*m)[std::size_t(level)];
    LeafCount out{0, 0};
    for (const auto& [member, member_type] : it->members) {
        const LeafCount m = count_leaves(member_type, level + 1, types, memo);
        out.leaves = std::min(out.leaves + m.leaves, kMaxL5xLeaves + 1);
        const std::size_t per_leaf = std::size_t(member.size()) + 1;
        const std::size_t added = m.leaves > (kMaxL5xNameChars + 1) / per_leaf ? kMaxL5xNameChars + 1
                                                                              : m.leaves * per_leaf + m.chars;
        out.chars = std::min(out.chars + added, kMaxL5xNameChars + 1);
    }
    memo[key][std::size_t(level)] = out;
    return out;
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
        QSet<QString> member_keys;  // a type holds one member of a name in any letter case: the first
    };
    Types types;
    std::vector<L5XTag> raw;
    // The elements open, outermost first, by the kinds the reader tells
    // apart: a name is compared once, as its element opens, and no copy of
    // it is kept.
    enum class Element : std::uint8_t { Other, Program, DataType, Members, Member, Tags, Tag };
    std::vector<Element> open;
    std::vector<OpenType> open_types;
    // A scope (the controller's, or a program's by its place in the file)
    // holds one tag of a name in any letter case, as the controller's do:
    // the first. Found by the hash of its folded name with the scope mixed
    // in, and compared in any letter case: no folded copy of each name is
    // made.
    QMultiHash<std::size_t, std::pair<int, QString>> scoped_tags;
    const auto first_in_scope = [&](int in, const QString& tag) {
        const std::size_t key = scoped_name_hash(folded_name_hash(tag), in);
        for (auto it = scoped_tags.constFind(key); it != scoped_tags.cend() && it.key() == key; ++it)
            if (it->first == in && it->second.compare(tag, Qt::CaseInsensitive) == 0)
                return false;
        scoped_tags.insert(key, {in, tag});
        return true;
    };
    int programs = 0;
    int scope = -1;  // the program open; -1 outside any
    std::size_t program_depth = 0;

    for_each_l5x_token(bytes, [&](const QXmlStreamReader& r, QXmlStreamReader::TokenType token) {
        if (token == QXmlStreamReader::StartElement) {
            const QStringView element = r.qualifiedName();
            const Element name = element == u"Program"    ? Element::Program
                                 : element == u"DataType" ? Element::DataType
                                 : element == u"Members"  ? Element::Members
                                 : element == u"Member"   ? Element::Member
                                 : element == u"Tags"     ? Element::Tags
                                 : element == u"Tag"      ? Element::Tag
                                                          : Element::Other;
            const Element parent = open.empty() ? Element::Other : open.back();
            if (name == Element::Program && scope < 0) {
                scope = programs++;
                program_depth = open.size();
            }
            if (name == Element::DataType) {
                const QString type_name = attr(r, QLatin1StringView("Name"));
                const QString cls = attr(r, QLatin1StringView("Class"));
                open_types.push_back({type_name, !type_name.isEmpty() && cls != u"Predefined" && cls != u"IO", {}, {}});
            } else if (name == Element::Member && parent == Element::Members && open.size() >= 2 &&
                       open[open.size() - 2] == Element::DataType && !open_types.empty()) {
                const QString member = attr(r, QLatin1StringView("Name"));
                // A BOOL member is written as a BIT of a hidden host member:
                // it is the BOOL it is declared as.
                QString type = attr(r, QLatin1StringView("DataType"), QStringLiteral("BOOL"));
                if (type.compare(u"BIT", Qt::CaseInsensitive) == 0)
                    type = QStringLiteral("BOOL");
                OpenType& open_type = open_types.back();
                if (attr(r, QLatin1StringView("Hidden"), QStringLiteral("false")).toLower() != u"true" &&
                    !member.isEmpty() && !open_type.member_keys.contains(name_key(member))) {
                    open_type.member_keys.insert(name_key(member));
                    open_type.members.emplace_back(member, std::move(type));
                }
            } else if (name == Element::Tag && parent == Element::Tags) {
                L5XTag tag{attr(r, QLatin1StringView("Name")), attr(r, QLatin1StringView("DataType")), QString(),
                           attr(r, QLatin1StringView("Dimensions"))};
                // An alias, of no DataType, takes its name in the scope too.
                if (!tag.name.isEmpty() && first_in_scope(scope, tag.name) && !tag.data_type.isEmpty())
                    raw.push_back(std::move(tag));
            }
            open.push_back(name);
        } else if (token == QXmlStreamReader::EndElement) {
            if (open.back() == Element::DataType && !open_types.empty()) {
                OpenType t = std::move(open_types.back());
                open_types.pop_back();
                // A later definition replaces an earlier one, in any letter
                // case; one the file takes as no structure takes the name
                // away too.
                if (t.usable && !t.members.empty())
                    types.insert(name_key(t.name), Type{t.name, std::move(t.members)});
                else if (!t.name.isEmpty())
                    types.remove(name_key(t.name));
            }
            open.pop_back();
            if (scope >= 0 && open.size() == program_depth)
                scope = -1;  // the program's own end
        }
    });

    // What the names come to is known before any is made: a structure
    // nested a few levels deep multiplies out, and long member names with
    // it, from a file of a few kilobytes.
    if (const QString path = self_containing_path(types); !path.isEmpty())
        throw InvalidL5xError(
            QStringLiteral("Invalid L5X file: data type %1, which the controller refuses")
                .arg(path)
                .toStdString());
    static const QRegularExpression local_module(QStringLiteral("Local:\\d+:[IO]"));
    QHash<QString, std::array<std::optional<LeafCount>, kMaxLevel + 2>> memo;
    std::size_t leaf_total = 0, char_total = 0;
    for (const L5XTag& tag : raw) {
        const LeafCount c = local_module.match(tag.name).hasMatch() ? LeafCount{}
                                                                     : count_leaves(tag.data_type, 0, types, memo);
        leaf_total += c.leaves;
        if (leaf_total > kMaxL5xLeaves)
            throw InvalidL5xError(
                QStringLiteral("Invalid L5X file: its structures expand to more than %1 tags").arg(kMaxL5xLeaves).toStdString());
        // At most kMaxL5xLeaves leaves of a name the file holds, and the
        // characters they add.
        char_total += std::min(c.leaves * std::size_t(tag.name.size()) + c.chars, kMaxL5xNameChars + 1);
        if (char_total > kMaxL5xNameChars)
            throw InvalidL5xError(QStringLiteral("Invalid L5X file: the names of its tags come to more than %1 "
                                                 "characters")
                                      .arg(kMaxL5xNameChars)
                                      .toStdString());
    }
    std::vector<L5XTag> leaves;
    leaves.reserve(leaf_total);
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
