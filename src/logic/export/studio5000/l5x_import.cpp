#include "logic/export/studio5000/l5x_import.h"

#include "comms/logix/l5x_reader.h"
#include "logic/export/studio5000/rll_convert.h"
#include "logic/export/studio5000/rung_text.h"

#include <QFile>
#include <QXmlStreamReader>

#include <future>
#include <system_error>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace hmi::logic::studio5000 {

namespace {

// The elements the import looks at; every other element is kept as Other so
// that the tree's shape (children, depth, document order) stays whole.
enum class El : std::uint8_t {
    Other,
    Program,
    Routines,
    Routine,
    RLLContent,
    Rung,
    Text,
    Comment,
    Tags,
    Tag,
    DataValueMember
};

El element_kind(QStringView name)
{
    static const std::pair<QStringView, El> kinds[] = {
        {u"Program", El::Program}, {u"Routines", El::Routines},
        {u"Routine", El::Routine}, {u"RLLContent", El::RLLContent},
        {u"Rung", El::Rung},       {u"Text", El::Text},
        {u"Comment", El::Comment}, {u"Tags", El::Tags},
        {u"Tag", El::Tag},         {u"DataValueMember", El::DataValueMember},
    };
    for (const auto& [n, k] : kinds) {
        if (n == name)
            return k;
    }
    return El::Other;
}

// One element of the document. Nodes stand in document order (pre-order), so
// the descendants of node i are exactly the nodes i+1 .. end-1.
struct Node {
    El kind = El::Other;
    int first_child = -1;
    int last_child = -1;
    int next_sibling = -1;
    int end = 0;
    bool has_value = false;
    QString name;   // the Name attribute, empty when absent
    QString type;   // the Type attribute, empty when absent
    QString value;  // the Value attribute
    QString text;   // Text and Comment: the character content before any child element
};

class Document {
public:
    std::vector<Node> nodes;

    template <typename F>
    void for_children(int i, El kind, F&& f) const
    {
        for (int c = nodes[std::size_t(i)].first_child; c >= 0; c = nodes[std::size_t(c)].next_sibling) {
            if (nodes[std::size_t(c)].kind == kind)
                f(c);
        }
    }
    int first_child(int i, El kind) const
    {
        for (int c = nodes[std::size_t(i)].first_child; c >= 0; c = nodes[std::size_t(c)].next_sibling) {
            if (nodes[std::size_t(c)].kind == kind)
                return c;
        }
        return -1;
    }
    bool is_rll(int i) const
    {
        const Node& n = nodes[std::size_t(i)];
        return n.kind == El::Routine && n.type == u"RLL";
    }
};

QString attribute(const QXmlStreamAttributes& attrs, QLatin1StringView key, bool* present = nullptr)
{
    const bool has = attrs.hasAttribute(key);
    if (present != nullptr)
        *present = has;
    return has ? attrs.value(key).toString() : QString();
}

Document parse_document(const QByteArray& bytes)
{
    Document doc;
    std::vector<int> open;
    const auto on_token = [&](const QXmlStreamReader& r, QXmlStreamReader::TokenType token) {
        if (token == QXmlStreamReader::StartElement) {
            const int index = int(doc.nodes.size());
            Node node;
            node.kind = element_kind(r.qualifiedName());
            if (node.kind == El::Program || node.kind == El::Routine || node.kind == El::Tag ||
                node.kind == El::DataValueMember) {
                const QXmlStreamAttributes attrs = r.attributes();
                node.name = attribute(attrs, QLatin1StringView("Name"));
                node.type = attribute(attrs, QLatin1StringView("Type"));
                node.value = attribute(attrs, QLatin1StringView("Value"), &node.has_value);
            }
            if (!open.empty()) {
                Node& parent = doc.nodes[std::size_t(open.back())];
                if (parent.last_child >= 0)
                    doc.nodes[std::size_t(parent.last_child)].next_sibling = index;
                else
                    parent.first_child = index;
                parent.last_child = index;
            }
            doc.nodes.push_back(std::move(node));
            open.push_back(index);
        } else if (token == QXmlStreamReader::EndElement) {
            doc.nodes[std::size_t(open.back())].end = int(doc.nodes.size());
            open.pop_back();
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            Node& top = doc.nodes[std::size_t(open.back())];
            if ((top.kind == El::Text || top.kind == El::Comment) && top.first_child < 0)
                top.text += r.text();
        }
    };
    try {
        comms::logix::for_each_l5x_token(bytes, on_token);
    } catch (const comms::logix::InvalidL5xError& e) {
        throw L5XImportError(e.what());
    }
    if (doc.nodes.empty())
        throw L5XImportError("Invalid L5X file: the document has no element");
    return doc;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw L5XImportError(QStringLiteral("Could not read file: %1").arg(file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw L5XImportError(QStringLiteral("Could not read file: %1").arg(file.errorString()).toStdString());
    return bytes;
}

int find_routine_element(const Document& doc, const QString& routine_name)
{
    const qsizetype slash = routine_name.indexOf(u'/');
    if (slash >= 0) {
        const QString program = routine_name.left(slash);
        const QString routine = routine_name.mid(slash + 1);
        for (int p = 0; p < int(doc.nodes.size()); ++p) {
            if (doc.nodes[std::size_t(p)].kind != El::Program || doc.nodes[std::size_t(p)].name != program)
                continue;
            int found = -1;
            doc.for_children(p, El::Routines, [&](int rs) {
                doc.for_children(rs, El::Routine, [&](int rt) {
                    if (found < 0 && doc.is_rll(rt) && doc.nodes[std::size_t(rt)].name == routine)
                        found = rt;
                });
            });
            if (found >= 0)
                return found;
        }
        return -1;
    }
    for (int i = 0; i < int(doc.nodes.size()); ++i) {
        if (doc.is_rll(i) && doc.nodes[std::size_t(i)].name == routine_name)
            return i;
    }
    return -1;
}

RllPresetMap read_presets(const Document& doc, const RllInstanceMap& instances)
{
    RllPresetMap presets;
    if (instances.isEmpty())
        return presets;
    for (int t = 0; t < int(doc.nodes.size()); ++t) {
        if (doc.nodes[std::size_t(t)].kind != El::Tags)
            continue;
        doc.for_children(t, El::Tag, [&](int tag) {
            const Node& tag_node = doc.nodes[std::size_t(tag)];
            if (!instances.contains(tag_node.name))
                return;
            for (int m = tag + 1; m < tag_node.end; ++m) {
                const Node& member = doc.nodes[std::size_t(m)];
                if (member.kind != El::DataValueMember || member.name != u"PRE")
                    continue;
                const QString value = member.has_value ? member.value : QStringLiteral("0");
                if (const std::optional<std::int64_t> v = read_preset_number(value))
                    presets.insert(tag_node.name, *v);
                break;
            }
        });
    }
    return presets;
}

QString child_text(const Document& doc, int rung, El kind)
{
    const int c = doc.first_child(rung, kind);
    return c < 0 ? QString() : doc.nodes[std::size_t(c)].text;
}

}  // namespace

QStringList list_rll_routines(const QString& path)
{
    const Document doc = parse_document(read_file(path));
    QStringList names;
    for (int p = 0; p < int(doc.nodes.size()); ++p) {
        if (doc.nodes[std::size_t(p)].kind != El::Program)
            continue;
        const QString program = doc.nodes[std::size_t(p)].name;
        doc.for_children(p, El::Routines, [&](int rs) {
            doc.for_children(rs, El::Routine, [&](int rt) {
                if (doc.is_rll(rt))
                    names.append(program + u'/' + doc.nodes[std::size_t(rt)].name);
            });
        });
    }
    if (names.isEmpty()) {
        for (int i = 0; i < int(doc.nodes.size()); ++i) {
            if (doc.is_rll(i))
                names.append(doc.nodes[std::size_t(i)].name);
        }
    }
    return names;
}

RllImport import_rll_routine(const QString& path, const QString& routine_name)
{
    // The file is read once. The tag reader tokenises the same bytes on a
    // worker thread while the document is parsed and the rungs are
    // converted here; the bytes are shared and only read. Should no thread
    // be had, the tag list is read here after the rungs.
    const QByteArray bytes = read_file(path);
    const auto read_tags = [bytes] { return comms::logix::parse_l5x_full_bytes(bytes); };
    std::future<comms::logix::L5XTagDB> tag_db;
    try {
        tag_db = std::async(std::launch::async, read_tags);
    } catch (const std::system_error&) {
        tag_db = std::async(std::launch::deferred, read_tags);
    }
    // From here every way out destroys `tag_db`, which waits for the worker.
    const Document doc = parse_document(bytes);
    const int routine = find_routine_element(doc, routine_name);
    if (routine < 0)
        throw L5XImportError(
            QStringLiteral("RLL routine \"%1\" not found in \"%2\".").arg(routine_name, path).toStdString());

    std::vector<int> rungs;
    doc.for_children(routine, El::RLLContent, [&](int content) {
        doc.for_children(content, El::Rung, [&](int rung) { rungs.push_back(rung); });
    });

    // Every rung is parsed before any is converted, so that a contact reading
    // an instance recognises it even when its instruction stands later.
    // A refused text counts as a rung without items for the instance map;
    // its conversion reports it.
    std::vector<ParsedRung> parsed;
    parsed.reserve(rungs.size());
    for (const int rung : rungs)
        parsed.push_back(parse_rung(child_text(doc, rung, El::Text)));
    const RllInstanceMap instances = instance_map(parsed);
    const RllPresetMap presets = read_presets(doc, instances);

    RllImport result;
    List converted;
    converted.reserve(qsizetype(rungs.size()));
    for (std::size_t k = 0; k < rungs.size(); ++k) {
        converted.append(convert_parsed_rung(int(k) + 1, sanitize_comment(child_text(doc, rungs[k], El::Comment)),
                                             child_text(doc, rungs[k], El::Text), parsed[k], instances, presets,
                                             result.warnings));
    }
    const qsizetype last_slash = routine_name.lastIndexOf(u'/');
    result.routine = Dict{{u"ladder_id"_s, Value()},
                          {u"name"_s, last_slash >= 0 ? routine_name.mid(last_slash + 1) : routine_name},
                          {u"rungs"_s, converted}};

    // Whatever keeps the tag reader from taking the file (its structures
    // expand beyond any controller's tag count) costs the tag list, not the
    // routine.
    try {
        const comms::logix::L5XTagDB db = tag_db.get();
        for (const comms::logix::L5XTag& tag : db.all)
            result.tags.append(Dict{{u"name"_s, tag.name},
                                    {u"data_type"_s, tag.data_type},
                                    {u"description"_s, tag.description},
                                    {u"plc_address"_s, tag.name}});
    } catch (const std::runtime_error& e) {
        result.warnings.append(QStringLiteral("Could not read this file's tag list (") +
                               QString::fromStdString(e.what()) +
                               QStringLiteral(") -- routine imported with no tags; add its referenced tags by hand."));
    }
    return result;
}

}  // namespace hmi::logic::studio5000
