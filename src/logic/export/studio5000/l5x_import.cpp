#include "logic/export/studio5000/l5x_import.h"

#include "comms/logix/l5x_reader.h"
#include "logic/export/studio5000/operand_names.h"
#include "logic/export/studio5000/rll_convert.h"
#include "logic/export/studio5000/rung_text.h"

#include <QFile>
#include <QSet>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace hmi::logic::studio5000 {

namespace {

// The elements the import looks at; every other element is Other and left
// out of the document.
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
    DataValueMember,
    // Never kept: a line of Structured Text, whose names the document
    // notes, and the elements of diagrams and sequences whose Operand (or
    // an instruction parameter's Argument) names a tag.
    Line,
    Operands
};

El element_kind(QStringView name)
{
    // By length and first letter first: every element of the file is
    // asked, and most are none of these.
    const auto is = [&](QStringView n, El k) { return name == n ? k : El::Other; };
    switch (name.size()) {
    case 3:
        return name[0] == u'T' ? is(u"Tag", El::Tag) : is(u"JSR", El::Operands);
    case 4:
        switch (name[0].unicode()) {
        case u'R':
            return is(u"Rung", El::Rung);
        case u'T':
            return name[3] == u't' ? is(u"Text", El::Text) : is(u"Tags", El::Tags);
        case u'L':
            return is(u"Line", El::Line);
        case u'I':
            return is(u"IRef", El::Operands);
        case u'O':
            return is(u"ORef", El::Operands);
        case u'S':
            return name[2] == u'e' ? is(u"Step", El::Operands) : is(u"Stop", El::Operands);
        default:
            return El::Other;
        }
    case 5:
        return is(u"Block", El::Operands);
    case 6:
        return is(u"Action", El::Operands);
    case 7:
        return name[0] == u'P'   ? is(u"Program", El::Program)
               : name[0] == u'R' ? is(u"Routine", El::Routine)
                                 : is(u"Comment", El::Comment);
    case 8:
        return is(u"Routines", El::Routines);
    case 10:
        return name[0] == u'R' ? is(u"RLLContent", El::RLLContent) : is(u"Transition", El::Operands);
    case 14:
        return is(u"InOutParameter", El::Operands);
    case 15:
        return is(u"DataValueMember", El::DataValueMember);
    case 16:
        return is(u"AddOnInstruction", El::Operands);
    default:
        return El::Other;
    }
}

// One element the import looks at. Nodes stand in document order
// (pre-order), so the descendants of node i are exactly the nodes
// i+1 .. end-1. Only the elements of the kinds above are kept, and of them
// only what the import reads: a Text or Comment only as a rung's own child,
// a DataValueMember only when it is a PRE member. A kept element inside one
// that is not kept is no element's child, which keeps every child list as
// the whole tree has it; a file's tag data would otherwise take some ten
// nodes per tag.
struct Node {
    El kind = El::Other;
    bool rll = false;        // Routine: of Type "RLL"
    bool has_value = false;  // DataValueMember: has a Value attribute
    char block = 0;          // Tag: 'T' of DataType TIMER, 'C' of COUNTER
    int first_child = -1;
    int next_sibling = -1;
    int end = 0;
    // The program the element stands in, by its place among the document's
    // programs, or the Add-On Instruction definition (DeclaredNames'
    // scope); kControllerScope outside any.
    int scope = kControllerScope;
    QString name;  // Program, Routine, Tag: the Name attribute, empty when absent
    QString text;  // Text and Comment: the character content before any child element;
                   // DataValueMember: the Value attribute; Tag: its DataType
    QString alias;  // Tag: its AliasFor, for an alias tag
};

class Document {
public:
    std::vector<Node> nodes;
    // The names (folded) read outside ladder rungs: in every line of
    // Structured Text (a routine's, a sequence's actions and transitions)
    // and every operand of a diagram or a sequence.
    QSet<QString> names_outside_rungs;
    // The tags and types the document declares, by which operands are read.
    DeclaredNames declared;
    // Program node -> its MainRoutineName.
    QHash<int, QString> main_routine;
    // Structured Text routine node -> the routines its first lines call,
    // each line a call or an assignment of no call, up to the first other
    // line: the calls that surely run whenever the routine runs.
    QHash<int, QStringList> st_first_calls;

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
        return n.kind == El::Routine && n.rll;
    }
    // Whether node i stands in logic of a scope apart from `own_scope`'s,
    // one of the two an Add-On Instruction's: an instruction's names and
    // blocks are its own, a program's never its.
    bool in_other_aoi(int i, int own_scope) const
    {
        return apart(nodes[std::size_t(i)].scope, own_scope);
    }
    static bool apart(int scope, int own_scope)
    {
        return scope != own_scope && (is_aoi_scope(scope) || is_aoi_scope(own_scope));
    }
};

QString attribute(const QXmlStreamAttributes& attrs, QLatin1StringView key)
{
    return attrs.hasAttribute(key) ? attrs.value(key).toString() : QString();
}

void add_names(QStringView text, QSet<QString>& names)
{
    for_each_name(text, [&](QStringView name) { names.insert(name.toString().toCaseFolded()); });
}

// A line of Structured Text without its comments ("(* *)", "/* */", "//"),
// each comment a space; `open` carries a comment open at the line's end
// (0, '(' or '/') to the next line. Quoted text is code.
QString st_code_of(QStringView line, char& open)
{
    QString out;
    out.reserve(line.size());
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
        if (open) {
            if (c == u'*' && next == (open == '(' ? u')' : u'/')) {
                open = 0;
                out += u' ';
                ++i;
            }
            continue;
        }
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if ((c == u'(' || c == u'/') && next == u'*') {
            open = char(c.unicode());
            ++i;
        } else if (c == u'/' && next == u'/') {
            break;
        } else {
            out += c;
        }
    }
    return out;
}

Document parse_document(const QByteArray& bytes)
{
    Document doc;
    // Every open element, kept or not: its node (-1 when not kept), its last
    // kept child so far, and whether any child element has opened in it.
    struct Open {
        int node;
        int last_child = -1;
        bool had_child = false;
    };
    std::vector<Open> open;
    bool any_element = false;
    // A line of Structured Text being read: its characters come in pieces.
    bool in_line = false;
    QString line;
    // The Structured Text routine open, and whether its lines so far run
    // straight through.
    int st_routine = -1;
    bool st_straight = false;
    static const QRegularExpression st_call(
        QStringLiteral("^\\s*JSR\\s*\\(\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(?:,[^;()]*)?\\)\\s*;\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression st_assignment(
        QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_.\\[\\]]*\\s*:=\\s*[A-Za-z0-9_.\\[\\]:+\\-*/ ]*;\\s*$"));
    // A comment of the Structured Text open across lines: 0, '(' for
    // "(* *)", '/' for "/* */".
    char st_comment = 0;
    const auto on_st_line = [&](const QString& line_text) {
        if (st_routine < 0)
            return;
        // What is commented out calls nothing.
        const QString text = st_code_of(line_text, st_comment);
        if (!st_straight || text.trimmed().isEmpty())
            return;
        if (const QRegularExpressionMatch m = st_call.match(text); m.hasMatch())
            doc.st_first_calls[st_routine].append(m.captured(1));
        else if (!st_assignment.match(text).hasMatch())
            st_straight = false;
    };
    // The program or Add-On Instruction definition open, by its place among
    // the document's programs or definitions: an Add-On Instruction's logic
    // reads its own parameters and local tags.
    int programs = 0, aois = 0;
    int scope = kControllerScope;
    std::size_t program_depth = 0;  // the elements open outside it
    const auto on_token = [&](const QXmlStreamReader& r, QXmlStreamReader::TokenType token) {
        if (token == QXmlStreamReader::StartElement) {
            any_element = true;
            const El kind = element_kind(r.qualifiedName());
            if (scope == kControllerScope
                && (kind == El::Program
                    || (kind == El::Other && r.qualifiedName() == u"AddOnInstructionDefinition"))) {
                scope = kind == El::Program ? programs++ : kFirstAoiScope + aois++;
                program_depth = open.size();
            }
            doc.declared.start_element(r, scope);
            if (kind == El::Line) {
                in_line = true;
                line.clear();
            } else if (kind == El::Operands && !is_aoi_scope(scope)) {
                const QXmlStreamAttributes attrs = r.attributes();
                add_names(attrs.value(QLatin1StringView("Operand")), doc.names_outside_rungs);
                add_names(attrs.value(QLatin1StringView("Argument")), doc.names_outside_rungs);
            }
            const int parent = open.empty() ? -1 : open.back().node;
            if (!open.empty())
                open.back().had_child = true;
            bool keep = kind != El::Other && kind != El::Line && kind != El::Operands;
            if (kind == El::Text || kind == El::Comment)
                keep = parent >= 0 && doc.nodes[std::size_t(parent)].kind == El::Rung;
            Node node;
            node.kind = kind;
            node.scope = scope;
            if (keep && kind == El::DataValueMember) {
                const QXmlStreamAttributes attrs = r.attributes();
                keep = attrs.value(QLatin1StringView("Name")) == u"PRE";
                node.has_value = attrs.hasAttribute(QLatin1StringView("Value"));
                if (keep && node.has_value)
                    node.text = attrs.value(QLatin1StringView("Value")).toString();
            } else if (keep && (kind == El::Program || kind == El::Routine || kind == El::Tag)) {
                const QXmlStreamAttributes attrs = r.attributes();
                node.name = attribute(attrs, QLatin1StringView("Name"));
                node.rll = kind == El::Routine && attrs.value(QLatin1StringView("Type")) == u"RLL";
                if (kind == El::Program)
                    doc.main_routine.insert(int(doc.nodes.size()),
                                            attribute(attrs, QLatin1StringView("MainRoutineName")));
                if (kind == El::Routine && attrs.value(QLatin1StringView("Type")) == u"ST") {
                    st_routine = int(doc.nodes.size());
                    st_straight = true;
                    st_comment = 0;
                }
                if (kind == El::Tag) {
                    const QStringView type = attrs.value(QLatin1StringView("DataType"));
                    node.text = type.toString();
                    if (attrs.value(QLatin1StringView("TagType")).compare(u"Alias", Qt::CaseInsensitive) == 0)
                        node.alias = attribute(attrs, QLatin1StringView("AliasFor")).trimmed();
                    node.block = type.compare(u"TIMER", Qt::CaseInsensitive) == 0     ? 'T'
                                 : type.compare(u"COUNTER", Qt::CaseInsensitive) == 0 ? 'C'
                                                                                       : 0;
                }
            }
            if (!keep) {
                open.push_back({-1});
                return;
            }
            const int index = int(doc.nodes.size());
            if (parent >= 0) {
                Open& up = open.back();
                if (up.last_child >= 0)
                    doc.nodes[std::size_t(up.last_child)].next_sibling = index;
                else
                    doc.nodes[std::size_t(parent)].first_child = index;
                up.last_child = index;
            }
            doc.nodes.push_back(std::move(node));
            open.push_back({index});
        } else if (token == QXmlStreamReader::EndElement) {
            doc.declared.end_element();
            if (scope != kControllerScope && open.size() == program_depth + 1)
                scope = kControllerScope;  // the program's own end
            if (in_line && element_kind(r.qualifiedName()) == El::Line) {
                if (!is_aoi_scope(scope))
                    add_names(line, doc.names_outside_rungs);
                on_st_line(line);
                in_line = false;
            }
            if (open.back().node >= 0)
                doc.nodes[std::size_t(open.back().node)].end = int(doc.nodes.size());
            if (open.back().node >= 0 && open.back().node == st_routine)
                st_routine = -1;
            open.pop_back();
        } else if (token == QXmlStreamReader::Characters && in_line) {
            line += r.text();
        } else if (token == QXmlStreamReader::Characters && !open.empty() && open.back().node >= 0 &&
                   !open.back().had_child) {
            Node& top = doc.nodes[std::size_t(open.back().node)];
            if (top.kind == El::Text || top.kind == El::Comment)
                top.text += r.text();
        }
    };
    try {
        comms::logix::for_each_l5x_token(bytes, on_token);
    } catch (const comms::logix::InvalidL5xError& e) {
        throw L5XImportError(e.what());
    }
    if (!any_element)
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

// Calls f(program, routine) for each RLL routine of a program, in document
// order, until f returns true.
template <typename F>
void for_program_routines(const Document& doc, F&& f)
{
    bool done = false;
    for (int p = 0; p < int(doc.nodes.size()) && !done; ++p) {
        if (doc.nodes[std::size_t(p)].kind != El::Program)
            continue;
        doc.for_children(p, El::Routines, [&](int rs) {
            doc.for_children(rs, El::Routine, [&](int rt) {
                if (!done && doc.is_rll(rt))
                    done = f(p, rt);
            });
        });
    }
}

int find_routine_element(const Document& doc, const QString& routine_name)
{
    // The program's name ends at the first "/"; a name of the file that holds
    // one itself is found at a later "/", so that every listed entry imports.
    if (routine_name.contains(u'/')) {
        for (qsizetype slash = routine_name.indexOf(u'/'); slash >= 0; slash = routine_name.indexOf(u'/', slash + 1)) {
            const QStringView program = QStringView(routine_name).left(slash);
            const QStringView routine = QStringView(routine_name).mid(slash + 1);
            int found = -1;
            for_program_routines(doc, [&](int p, int rt) {
                if (doc.nodes[std::size_t(p)].name == program && doc.nodes[std::size_t(rt)].name == routine)
                    found = rt;
                return found >= 0;
            });
            if (found >= 0)
                return found;
        }
        // Where no program holds an RLL routine, the listing gives bare
        // names, and such a name may hold a "/" of its own.
        bool programs_hold_routines = false;
        for_program_routines(doc, [&](int, int) { return programs_hold_routines = true; });
        if (programs_hold_routines)
            return -1;
    }
    for (int i = 0; i < int(doc.nodes.size()); ++i) {
        if (doc.is_rll(i) && doc.nodes[std::size_t(i)].name == routine_name)
            return i;
    }
    return -1;
}

// The program node that holds node `i`; -1 for none (the controller's).
int program_of(const Document& doc, int i)
{
    for (int p = i; p-- > 0;)
        if (doc.nodes[std::size_t(p)].kind == El::Program && doc.nodes[std::size_t(p)].end > i)
            return p;
    return -1;
}

// Each Tags container of the document and its program (-1: the
// controller's).
std::vector<std::pair<int, int>> tag_containers(const Document& doc)
{
    std::vector<std::pair<int, int>> out;
    for (int t = 0; t < int(doc.nodes.size()); ++t)
        if (doc.nodes[std::size_t(t)].kind == El::Tags)
            out.emplace_back(t, program_of(doc, t));
    return out;
}

// The presets of the timers and counters that the routine's rungs name: of
// the tags the routine reads, its program's own before the controller's,
// which it hides; another program's tag of the name is another tag.
RllPresetMap read_presets(const Document& doc, const RllInstanceMap& instances, int routine)
{
    RllPresetMap presets;
    if (instances.isEmpty())
        return presets;
    const int program = program_of(doc, routine);
    std::vector<std::pair<int, int>> containers = tag_containers(doc);
    // The controller's first, so that the program's own replace them.
    std::stable_sort(containers.begin(), containers.end(),
                     [](const auto& a, const auto& b) { return (a.second >= 0) < (b.second >= 0); });
    for (const auto& [t, scope] : containers) {
        if (scope >= 0 && scope != program)
            continue;
        doc.for_children(t, El::Tag, [&](int tag) {
            const Node& tag_node = doc.nodes[std::size_t(tag)];
            if (!instances.contains(tag_node.name))
                return;
            for (int m = tag + 1; m < tag_node.end; ++m) {
                const Node& member = doc.nodes[std::size_t(m)];
                if (member.kind != El::DataValueMember)
                    continue;
                const QString value = member.has_value ? member.text : QStringLiteral("0");
                if (const std::optional<std::int64_t> v = read_preset_number(value))
                    presets.insert(tag_node.name, *v);
                break;
            }
        });
    }
    return presets;
}

// A tag declared in more than one scope (the controller's and a program's,
// or two programs', in any letter case) as a base tag: where the routine
// reads it, the declaration it reads (its program's, else the
// controller's), and the warning that names it and its scopes. An alias
// comes in as what it stands for, read in its own scope, so a name that
// only one scope declares as a base tag is one tag of the import however
// many scopes alias it.
struct ScopedTag {
    QString name, type;  // of the declaration the routine reads; empty when it reads none
    QString warning;
};
std::vector<ScopedTag> tags_of_several_scopes(const Document& doc, int routine)
{
    struct Declared {
        int scope;
        QString name, type, alias;
    };
    const std::vector<std::pair<int, int>> containers = tag_containers(doc);
    if (std::count_if(containers.begin(), containers.end(),
                      [&](const auto& c) { return doc.first_child(c.first, El::Tag) >= 0; })
        < 2)
        return {};
    QHash<QString, std::vector<Declared>> by_name;  // folded name -> its declarations, in file order
    std::vector<QString> order;
    for (const auto& container : containers) {
        // Named: a lambda may not take a structured binding in every compiler.
        const auto& scope = container.second;
        doc.for_children(container.first, El::Tag, [&](int tag) {
            const Node& n = doc.nodes[std::size_t(tag)];
            if (n.name.isEmpty())
                return;
            const QString folded = n.name.toCaseFolded();
            auto it = by_name.find(folded);
            if (it == by_name.end()) {
                it = by_name.insert(folded, {});
                order.push_back(folded);
            }
            if (std::none_of(it->begin(), it->end(), [&](const Declared& d) { return d.scope == scope; }))
                it->push_back({scope, n.name, n.text, n.alias});
        });
    }
    const int program = program_of(doc, routine);
    std::vector<ScopedTag> out;
    for (const QString& folded : order) {
        const std::vector<Declared>& decls = by_name[folded];
        if (std::count_if(decls.begin(), decls.end(), [](const Declared& d) { return d.alias.isEmpty(); }) < 2)
            continue;
        // The declaration the routine's names reach: its program's, else
        // the controller's.
        const Declared* seen = nullptr;
        for (const Declared& d : decls)
            if (d.scope == program && program >= 0)
                seen = &d;
        for (const Declared& d : decls)
            if (!seen && d.scope < 0)
                seen = &d;
        const auto scope_text = [&](const Declared& d) {
            QString out = d.scope < 0 ? QStringLiteral("the controller's")
                                      : QStringLiteral("program ") + doc.nodes[std::size_t(d.scope)].name
                                            + QStringLiteral("'s");
            if (d.name != decls.front().name)
                out += QStringLiteral(" '") + d.name + QChar(u'\'');
            if (!d.alias.isEmpty())
                return out + QStringLiteral(" (an alias of '") + d.alias + QStringLiteral("')");
            return out + QStringLiteral(" (") + d.type + u')';
        };
        QStringList scopes;
        for (const Declared& d : decls)
            scopes.append(scope_text(d));
        QString warning = QStringLiteral("Tag '") + decls.front().name
            + QStringLiteral("' is declared in more than one scope: ") + scopes.join(QStringLiteral(", "))
            + QStringLiteral(" -- the controller keeps them apart (a program's routines read their program's own "
                             "tag before the controller's), where the soft PLC has one tag of a name: ");
        if (seen && !seen->alias.isEmpty())
            warning += QStringLiteral("this routine reads ") + scope_text(*seen)
                + QStringLiteral(", imported as what it stands for; the tag of the name is imported as the first "
                                 "base tag in the file -- check the routines that read it.");
        else if (seen)
            warning += QStringLiteral("imported as ") + scope_text(*seen)
                + QStringLiteral(", the one this routine reads; the routines of the other scopes read another tag "
                                 "in the controller -- check them.");
        else
            warning += QStringLiteral("this routine reads none of them; imported as the first base tag in the "
                                      "file -- check the routines that read it.");
        const bool base = seen && seen->alias.isEmpty();
        out.push_back({base ? seen->name : QString(), base ? seen->type : QString(), warning});
    }
    return out;
}

// The name a warning gives a ladder: as the import lists it,
// "Program/Routine" (its bare name outside any program), so that a ladder
// of another program read as the one imported is not taken for it.
QString ladder_label(const Document& doc, int routine)
{
    const int program = program_of(doc, routine);
    const QString& name = doc.nodes[std::size_t(routine)].name;
    return program < 0 ? name : doc.nodes[std::size_t(program)].name + u'/' + name;
}

// A rung of another ladder parsed as the routine's own are: its numbers in
// the plain decimal form (their warnings are that ladder's import's).
ParsedRung parse_ladder_rung(QStringView text)
{
    std::vector<ParsedRung> one{parse_rung(text)};
    write_numbers_plainly(one);
    return std::move(one.front());
}

// The timers and counters the other ladders run: each with the
// instructions that run it there, the first ladder that runs it with
// each ("name\ninstruction" -> ladder, as ladder_label names it), and the
// last instruction met, whose block a read of it reads.
// No other ladder is converted by this import: each runs, as the
// controller does, every timer and counter instruction its rungs name,
// wherever it stands in its rung.
struct OtherBlocks {
    RllBlockRuns runs;
    QHash<QString, QString> ladder;
    QHash<QString, QString> run_by;
};

OtherBlocks read_other_blocks(const Document& doc, int routine)
{
    OtherBlocks other;
    // A name in a rung names its program's tag, else the controller's: a
    // block of another program's tag of the name is another block. The
    // scopes (folded name -> the scopes that declare it) are read once,
    // where another ladder runs a block at all.
    // Read flagged apart from empty: a document of no tags is read once too.
    QHash<QString, QSet<int>> scopes;
    bool scopes_read = false;
    const auto tag_scope = [&](const QString& name, int scope) {
        if (!std::exchange(scopes_read, true))
            for (const Node& n : doc.nodes)
                if (n.kind == El::Tag)
                    scopes[n.name.toCaseFolded()].insert(n.scope);
        const QSet<int> declared = scopes.value(name.toCaseFolded());
        return declared.contains(scope) ? scope : kControllerScope;
    };
    const int own_scope = doc.nodes[std::size_t(routine)].scope;
    static const QRegularExpression block(QStringLiteral("\\b(?:TON|TOF|TP|CTU|CTD)\\("));
    for (int r = 0; r < int(doc.nodes.size()); ++r) {
        if (!doc.is_rll(r) || r == routine)
            continue;
        const int scope = doc.nodes[std::size_t(r)].scope;
        // An Add-On Instruction's logic runs its own blocks, and a
        // program's ladder never runs them.
        if (Document::apart(scope, own_scope))
            continue;
        QString ladder;  // named on its first block
        doc.for_children(r, El::RLLContent, [&](int content) {
            doc.for_children(content, El::Rung, [&](int rung) {
                const int t = doc.first_child(rung, El::Text);
                if (t < 0)
                    return;
                const QString& text = doc.nodes[std::size_t(t)].text;
                if (!block.match(text).hasMatch())
                    return;
                const RllBlockRuns runs = named_block_runs(std::vector<ParsedRung>{parse_ladder_rung(text)});
                for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
                    if (scope != own_scope && tag_scope(it.key(), scope) != tag_scope(it.key(), own_scope))
                        continue;
                    if (ladder.isEmpty())
                        ladder = ladder_label(doc, r);
                    QStringList& kinds = other.runs[it.key()];
                    for (const QString& kind : *it) {
                        other.run_by.insert(it.key(), kind);
                        if (!kinds.contains(kind))
                            kinds.append(kind);
                        const QString key = it.key() + u'\n' + kind;
                        if (!other.ladder.contains(key))
                            other.ladder.insert(key, ladder);
                    }
                }
            });
        });
    }
    return other;
}

// The timers the ladders of the document time with an RTO, folded, each
// with the first ladder that does (as ladder_label names it): the soft PLC
// has no block for a retentive timer, so a read of one is warned as read of
// what the file times, not as of a timer no rung runs. Only the tags the
// routine's names reach: an Add-On Instruction's logic, and another
// program's tag of the name, are left out.
QHash<QString, QString> retentive_timers(const Document& doc, int routine)
{
    QHash<QString, QString> out;
    const int own_scope = doc.nodes[std::size_t(routine)].scope;
    static const QRegularExpression rto(QStringLiteral("\\bRTO\\("));
    for (int r = 0; r < int(doc.nodes.size()); ++r) {
        if (!doc.is_rll(r))
            continue;
        const int scope = doc.nodes[std::size_t(r)].scope;
        if (Document::apart(scope, own_scope))
            continue;
        doc.for_children(r, El::RLLContent, [&](int content) {
            doc.for_children(content, El::Rung, [&](int rung) {
                const int t = doc.first_child(rung, El::Text);
                if (t < 0 || !rto.match(doc.nodes[std::size_t(t)].text).hasMatch())
                    return;
                const ParsedRung parsed = parse_ladder_rung(doc.nodes[std::size_t(t)].text);
                if (!parsed.ok)
                    return;
                for_each_instr(parsed.items, [&](const RungItem& i) {
                    if (i.name != u"RTO" || i.args.isEmpty())
                        return;
                    const DeclaredNames::Name* there = doc.declared.tag(i.args.front(), scope);
                    const DeclaredNames::Name* here = doc.declared.tag(i.args.front(), own_scope);
                    if (there && here && there->scope != here->scope)
                        return;
                    const QString folded = i.args.front().toCaseFolded();
                    if (!out.contains(folded))
                        out.insert(folded, ladder_label(doc, r));
                });
            });
        });
    }
    return out;
}

// The timers and counters of the document that no rung of the routine
// runs (another ladder's) into `instances`: a contact on one of their
// members reads the block as well.
// Each takes the block type of the instruction that runs it in another
// routine's rungs (an off-delay's elapsed time and a count-down's done bit
// read otherwise). One that no rung of the file runs is no block at all in
// the soft PLC: it goes to `idle` (folded) instead, where given.
void add_other_instances(const Document& doc, int routine, const OtherBlocks& other, RllInstanceMap& instances,
                         QSet<QString>* idle)
{
    // Without `idle`, only the blocks other ladders run are looked for.
    if (!idle && other.run_by.isEmpty())
        return;
    const int own_scope = doc.nodes[std::size_t(routine)].scope;
    // Only the timers and counters the routine's names reach: of each
    // name, its program's tag, else the controller's (the first of a scope
    // in any letter case), by the spelling every operand has been given.
    // Another program's tag of the name is another tag, whatever its
    // letter case.
    for (const Node& n : doc.nodes) {
        if (n.kind != El::Tag || !n.block)
            continue;
        const DeclaredNames::Name* reached = doc.declared.tag(n.name, own_scope);
        if (!reached || reached->scope != n.scope || reached->name != n.name || instances.contains(n.name))
            continue;
        if (!other.run_by.contains(n.name)) {
            if (idle)
                idle->insert(n.name.toCaseFolded());
            continue;
        }
        const QString type = other.run_by.value(n.name);
        const bool fits = n.block == 'T' ? type.startsWith(u'T') : type.startsWith(u'C');
        instances.insert(n.name, fits ? type : n.block == 'T' ? QStringLiteral("TON") : QStringLiteral("CTU"));
    }
    // A block of no declared tag is of the instruction that runs it.
    for (auto it = other.run_by.cbegin(); it != other.run_by.cend(); ++it)
        if (!instances.contains(it.key()) && doc.declared.declarations(it.key()).empty())
            instances.insert(it.key(), *it);
}

// A name for a block of the soft PLC's own beside `base`'s: `base` and
// `suffix`, or with "_2", "_3", ... after it where the document has a tag
// of that name (in any letter case; `tags`, folded, read on the first
// call, of a document of no tags too). The same in every ladder's import.
QString block_name_beside(const Document& doc, std::optional<QSet<QString>>& tags, const QString& base,
                          const QString& suffix)
{
    if (!tags) {
        tags.emplace();
        for (const Node& n : doc.nodes)
            if (n.kind == El::Tag)
                tags->insert(n.name.toCaseFolded());
    }
    QString name = base + u'_' + suffix;
    for (int k = 2; tags->contains(name.toCaseFolded()); ++k)
        name = base + u'_' + suffix + u'_' + QString::number(k);
    return name;
}

// The timers and counters that instructions of two kinds run (CTU and CTD
// on one COUNTER, two kinds of timer instruction on one TIMER), in this
// ladder or another: what `forms` tells the conversion of them. Read from
// every instruction that names one (`own`: this ladder's, wherever they
// stand), as the controller runs them, so that every ladder's import gives
// each instruction's block the same name and type, whatever each
// conversion runs. `instances`: the blocks named, for their presets.
void settle_block_kinds(const Document& doc, int routine, const std::vector<ParsedRung>& rungs, const RllBlockRuns& own,
                        const OtherBlocks& other, const RllInstanceMap& instances, ExportForms& forms)
{
    // An up/down counter's preset without the tag's PRE: its instruction's
    // own preset operand in this routine, as its outputs take it (the first
    // in the rungs' order, branches ahead of their items). Every counter's
    // is read in one walk, on the first asked for.
    std::optional<QHash<QString, std::int64_t>> operand_presets;
    const auto operand_preset = [&](const QString& name) -> std::int64_t {
        if (!operand_presets) {
            operand_presets.emplace();
            const auto walk = [&](auto& self, const RungSeries& items) -> void {
                for (const RungItem& i : items) {
                    for (const RungSeries& alt : i.alts)
                        self(self, alt);
                    if (i.is_instr() && (i.name == u"CTU" || i.name == u"CTD") && i.args.size() >= 2
                        && !operand_presets->contains(i.args[0]))
                        if (const auto v = read_preset_number(i.args[1]))
                            operand_presets->insert(i.args[0], *v);
                }
            };
            for (const ParsedRung& r : rungs)
                walk(walk, r.items);
        }
        return operand_presets->value(name, 0);
    };
    QStringList names = own.keys() + other.runs.keys();
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    static const QStringList timer_order{u"TON"_s, u"TOF"_s, u"TP"_s};
    RllPresetMap presets;
    bool presets_read = false;
    std::optional<QSet<QString>> tags;
    for (const QString& name : std::as_const(names)) {
        const QStringList mine = own.value(name);
        const QStringList theirs = other.runs.value(name);
        QStringList kinds = mine + theirs;
        kinds.removeDuplicates();
        if (kinds.contains(u"CTU"_s) && kinds.contains(u"CTD"_s)) {
            forms.renamed_blocks[name].insert(u"CTD"_s, block_name_beside(doc, tags, name, u"CD"_s));
            if (!presets_read) {
                presets = read_presets(doc, instances, routine);
                presets_read = true;
            }
            forms.up_down.insert(name, presets.contains(name) ? presets.value(name) : operand_preset(name));
        }
        QStringList timers;
        for (const QString& t : timer_order)
            if (kinds.contains(t))
                timers.append(t);
        if (timers.size() >= 2) {
            for (qsizetype k = 1; k < timers.size(); ++k)
                forms.renamed_blocks[name].insert(timers[k], block_name_beside(doc, tags, name, timers[k]));
            forms.mixed_timers.insert(name, timers.join(u" and "_s));
        }
    }
}

// The blocks this ladder runs (`own`, as its conversion runs them) that
// another ladder runs too, and the blocks the other ladders run that this
// one does not: what `forms` tells the conversion of them, its kinds
// settled.
void settle_shared_blocks(const RllBlockRuns& own, const OtherBlocks& other, ExportForms& forms)
{
    QStringList names = own.keys() + other.runs.keys();
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        const QStringList mine = own.value(name);
        const QStringList theirs = other.runs.value(name);
        // Run by the same instruction in another ladder too: one block of
        // the soft PLC's only with that ladder imported.
        for (const QString& kind : mine)
            if (theirs.contains(kind)) {
                forms.also_run_by.insert(name, other.ladder.value(name + u'\n' + kind));
                break;
            }
        const bool up_down = forms.up_down.contains(name);
        for (const QString& kind : theirs) {
            if (mine.contains(kind))
                continue;
            const QString block = forms.renamed_blocks.value(name).value(kind, name);
            QString what = up_down ? kind + QStringLiteral(" of the up/down counter '") + name + u'\''
                                   : kind + QStringLiteral(" '") + name + u'\'';
            if (const auto mixed = forms.mixed_timers.constFind(name); mixed != forms.mixed_timers.cend())
                what += QStringLiteral(" (a TIMER that ") + *mixed
                    + QStringLiteral(" run, as blocks of their own, where the controller's share its members)");
            forms.run_elsewhere.insert(block, {up_down ? u"CTU"_s : kind, other.ladder.value(name + u'\n' + kind), what});
        }
    }
}

// The storage bits of the one-shots (OSR, OSF, ONS) of every rung of the
// document, an Add-On Instruction's other than the routine's (`own_scope`)
// apart.
QSet<QString> one_shot_storage(const Document& doc, int own_scope)
{
    QSet<QString> out;
    static const QRegularExpression one_shot(QStringLiteral("\\b(?:OSR|OSF|ONS)\\(\\s*([^,()\\s]+)\\s*[,)]"));
    for (int i = 0; i < int(doc.nodes.size()); ++i) {
        const Node& n = doc.nodes[std::size_t(i)];
        if (n.kind != El::Text || doc.in_other_aoi(i, own_scope))
            continue;
        for (auto it = one_shot.globalMatch(n.text); it.hasNext();)
            out.insert(it.next().captured(1));
    }
    return out;
}

// A ladder's first rung of the guarded first-run form "[XIO(G)OTU(..)..,
// OTE(G)]" (with "XIC(S:FS)" ahead in an older export): its guard bit and
// the bits it clears, folded; none for any other text.
struct GuardRung {
    QString guard;
    QSet<QString> clears;
};
std::optional<GuardRung> guard_rung_of(const QString& text)
{
    static const QRegularExpression guard_rung(QStringLiteral(
        "^\\s*(?:XIC\\(\\s*S:FS\\s*\\))?\\[\\s*XIO\\(\\s*(\\w+)\\s*\\)(?:\\s*OTU\\([^()]*\\))+\\s*,"
        "\\s*OTE\\(\\s*\\1\\s*\\)\\s*\\]\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression clear(QStringLiteral("OTU\\(\\s*([^()\\s]*)\\s*\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = guard_rung.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    GuardRung g{m.captured(1).toCaseFolded(), {}};
    for (auto it = clear.globalMatch(text); it.hasNext();)
        g.clears.insert(it.next().captured(1).toCaseFolded());
    return g;
}

// The names (folded) that the document names outside ladder rungs and in
// every rung, apart from a ladder's first rung of the guarded first-run
// form, which the export writes first in every ladder. A rung of that form
// anywhere else is the routine's, and so are the names it names.
// `own_first_rung` is the text of the routine's first rung. The export
// writes the same guard rung first in every ladder, clearing every
// ladder's bits: the first ladder to run on the first scan clears them all
// before any ladder has used them, and its guard stops the others. Where
// another ladder names a bit the routine's guard rung clears and has no
// guard rung first on the same guard bit that clears it too, that ladder
// may run first and use the bit, or its guard may stop the routine's: the
// routine's rung then clears the bit after it was used, or never, and its
// guard is named as the user's. An Add-On Instruction's logic other than
// the routine's (`own_scope`) names none of the routine's bits.
QSet<QString> names_outside_guard_rungs(const Document& doc, const QString& own_first_rung, int own_scope)
{
    QSet<QString> out = doc.names_outside_rungs;
    const std::optional<GuardRung> own = guard_rung_of(own_first_rung);
    QSet<QString> own_tags;  // the tags of the bits the routine's guard rung clears
    if (own)
        for (const QString& bit : own->clears)
            own_tags.insert(folded_operand_root(bit));
    for (int c = 0; c < int(doc.nodes.size()); ++c) {
        if (doc.nodes[std::size_t(c)].kind != El::RLLContent || doc.in_other_aoi(c, own_scope))
            continue;
        std::vector<int> texts;
        doc.for_children(c, El::Rung, [&](int rung) {
            if (const int text = doc.first_child(rung, El::Text); text >= 0)
                texts.push_back(text);
        });
        bool covered = false;  // its first rung clears what the routine's does, under the same guard
        std::size_t from = 0;
        if (!texts.empty() && doc.first_child(c, El::Rung) >= 0
            && doc.first_child(doc.first_child(c, El::Rung), El::Text) == texts.front())
            if (const std::optional<GuardRung> g = guard_rung_of(doc.nodes[std::size_t(texts.front())].text)) {
                from = 1;
                covered = own && g->guard == own->guard && g->clears.contains(own->clears);
                if (own && g->guard == own->guard && !covered)
                    out.insert(own->guard);
            }
        QSet<QString> names;
        for (std::size_t k = from; k < texts.size(); ++k)
            add_names(doc.nodes[std::size_t(texts[k])].text, names);
        if (own && !covered && names.intersects(own_tags))
            out.insert(own->guard);
        out.unite(names);
    }
    return out;
}

// The bits (folded) that the coils of the other ladders' rungs write, each
// to the first such ladder's name, apart from a ladder's first rung of the
// guarded first-run form on the routine's own guard `own_guard` (folded),
// which clears only before the routine's has run.
QHash<QString, QString> coils_of_other_ladders(const Document& doc, int routine, const QString& own_guard)
{
    static const QRegularExpression coil(QStringLiteral("\\b(?:OTE|OTL|OTU)\\(\\s*([^,()\\s]+)\\s*\\)"));
    QHash<QString, QString> out;
    const int own_scope = doc.nodes[std::size_t(routine)].scope;
    for (int i = 0; i < int(doc.nodes.size()); ++i) {
        if (!doc.is_rll(i) || i == routine || doc.in_other_aoi(i, own_scope))
            continue;
        bool first = true;
        doc.for_children(i, El::RLLContent, [&](int content) {
            doc.for_children(content, El::Rung, [&](int rung) {
                const int text = doc.first_child(rung, El::Text);
                const bool was_first = std::exchange(first, false);
                if (text < 0)
                    return;
                const QString& t = doc.nodes[std::size_t(text)].text;
                if (was_first && !own_guard.isEmpty())
                    if (const std::optional<GuardRung> g = guard_rung_of(t); g && g->guard == own_guard)
                        return;
                for (auto it = coil.globalMatch(t); it.hasNext();) {
                    const QString bit = it.next().captured(1).toCaseFolded();
                    if (!out.contains(bit))
                        out.insert(bit, ladder_label(doc, i));
                }
            });
        });
    }
    return out;
}

// The bits (folded) that the ladders' rungs write: each one-shot's storage
// and output bit, each counter's CU or CD, each coil's bit; a ladder's
// first rung of the form "XIC(S:FS)OTU(..)" apart. The routine's own rungs
// are no longer in the document; an Add-On Instruction's other than the
// routine's (`own_scope`) write none of its bits.
QSet<QString> bits_ladders_write(const Document& doc, int own_scope)
{
    static const QRegularExpression first_scan(
        QStringLiteral("^\\s*XIC\\(\\s*S:FS\\s*\\)(?:\\s*OTU\\([^()]*\\))+\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression write(
        QStringLiteral("\\b(OSR|OSF|CTU|CTD|OTE|OTL|OTU)\\(\\s*([^,()\\s]+)\\s*(?:,\\s*([^,()\\s]+)\\s*)?"));
    QSet<QString> out;
    for (int c = 0; c < int(doc.nodes.size()); ++c) {
        if (doc.nodes[std::size_t(c)].kind != El::RLLContent || doc.in_other_aoi(c, own_scope))
            continue;
        bool first = true;
        doc.for_children(c, El::Rung, [&](int rung) {
            const int text = doc.first_child(rung, El::Text);
            const bool skip = first && text >= 0 && first_scan.match(doc.nodes[std::size_t(text)].text).hasMatch();
            first = false;
            if (text < 0 || skip)
                return;
            for (auto it = write.globalMatch(doc.nodes[std::size_t(text)].text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString op = m.captured(1);
                const QString bit = m.captured(2).toCaseFolded();
                if (op == u"CTU" || op == u"CTD") {
                    out.insert(bit + (op == u"CTU" ? u".cu"_s : u".cd"_s));
                } else {
                    out.insert(bit);
                    if (op.startsWith(u"OS") && m.capturedLength(3) > 0)
                        out.insert(m.captured(3).toCaseFolded());
                }
            }
        });
    }
    return out;
}

// What the rest of the document does with the bits of `pairs`, the
// one-shot rungs of the routine `routine`: they are used otherwise than
// the export does where Structured Text, a sequence or a diagram names one,
// or where another ladder's rungs use one otherwise (its import would read
// it as a tag, or its one-shot rungs are not the export's).
OneShotBitsElsewhere one_shot_bits_used_elsewhere(const Document& doc, int routine,
                                                  const std::vector<OneShotPair>& pairs)
{
    QSet<QString> bits;
    for (const OneShotPair& p : pairs)
        bits << p.output.toCaseFolded() << p.storage.toCaseFolded();
    OneShotBitsElsewhere out;
    if (bits.isEmpty())
        return out;
    // Whether the text names a bit; each it names is named elsewhere.
    const auto names_a_bit = [&](const QString& text) {
        bool any = false;
        for_each_name(text, [&](QStringView name) {
            if (QString folded = name.toString().toCaseFolded(); bits.contains(folded)) {
                out.named.insert(std::move(folded));
                any = true;
            }
        });
        return any;
    };
    // Structured Text, a sequence or a diagram that names a bit uses it
    // otherwise.
    for (const QString& bit : std::as_const(bits))
        if (doc.names_outside_rungs.contains(bit)) {
            out.named.insert(bit);
            out.used_otherwise.insert(bit);
        }
    const int own_scope = doc.nodes[std::size_t(routine)].scope;
    for (int i = 0; i < int(doc.nodes.size()); ++i) {
        if (!doc.is_rll(i) || i == routine || doc.in_other_aoi(i, own_scope))
            continue;
        std::vector<const QString*> texts;
        doc.for_children(i, El::RLLContent, [&](int content) {
            doc.for_children(content, El::Rung, [&](int rung) {
                const int text = doc.first_child(rung, El::Text);
                texts.push_back(text < 0 ? nullptr : &doc.nodes[std::size_t(text)].text);
            });
        });
        bool named = false;
        for (const QString* t : texts)
            named = (t && names_a_bit(*t)) || named;
        if (!named)
            continue;
        std::vector<ParsedRung> rungs;
        rungs.reserve(texts.size());
        for (const QString* t : texts)
            rungs.push_back(parse_rung(t ? QStringView(*t) : QStringView()));
        write_numbers_plainly(rungs);
        std::vector<char> clears(rungs.size(), 0);
        if (!rungs.empty())
            clears[0] = has_first_run_shape(rungs[0]);
        for (const QString& bit : one_shot_bits_used_otherwise(rungs, clears, pairs))
            if (bits.contains(bit))
                out.used_otherwise.insert(bit);
        const std::vector<OneShotPair> theirs = one_shot_pairs(rungs);
        out.foreign.insert(out.foreign.end(), theirs.begin(), theirs.end());
    }
    return out;
}

// Every rung left in the document read as the controller reads it: where
// a rung names a tag in another letter case or an alias, its operands are
// the tags, members and bits they stand for, spelt as declared; and a name
// read outside ladder rungs that is an alias names what it stands for too.
// The checks of the export's forms then compare names as declared.
void read_rungs_as_declared(Document& doc)
{
    if (doc.declared.empty())
        return;
    // A name read outside rungs is read in whichever scope declares it.
    QSet<QString> stood_for;
    for (const QString& name : std::as_const(doc.names_outside_rungs))
        for (const DeclaredNames::Name* tag : doc.declared.declarations(name))
            if (!tag->alias.isEmpty())
                stood_for.insert(folded_operand_root(read_operand(doc.declared, name, tag->scope).operand));
    doc.names_outside_rungs.unite(stood_for);
    for (Node& n : doc.nodes) {
        if (n.kind != El::Text || n.text.isEmpty() || !names_otherwise(doc.declared, n.text, n.scope))
            continue;
        ParsedRung rung = parse_rung(n.text);
        if (rung.ok && read_rung_operands(doc.declared, rung.items, n.scope))
            n.text = rung_text_of(rung.items);
    }
}

// The timers and counters the rungs of the document's programs run that it
// declares no tag of, by their folded names: each as the first rung that
// runs it spells it. The controller's names know no letter case, so that
// "CTU(C0,..)" and "CTD(c0,..)" run one counter (as a declared tag's
// names read as declared do); an undeclared one is read so too.
QHash<QString, QString> undeclared_block_spellings(const Document& doc)
{
    QHash<QString, QString> out;
    static const QRegularExpression block(
        QStringLiteral("\\b(?:TON|TOF|TP|CTU|CTD)\\(\\s*([\\p{L}_][\\p{L}\\p{N}_]*)\\s*,"));
    for (const Node& n : doc.nodes) {
        // An Add-On Instruction's blocks are its own parameters and local
        // tags, of no program's spelling.
        if (n.kind != El::Text || is_aoi_scope(n.scope))
            continue;
        for (auto it = block.globalMatch(n.text); it.hasNext();) {
            const QString name = it.next().captured(1);
            const QString folded = name.toCaseFolded();
            if (!out.contains(folded) && !doc.declared.tag(name, n.scope))
                out.insert(folded, name);
        }
    }
    return out;
}

// Every operand of the items whose root is one of `spellings` (folded ->
// as spelt) in another letter case, spelt so. Whether any changed.
bool spell_blocks_as_run(RungSeries& items, const QHash<QString, QString>& spellings)
{
    bool changed = false;
    for (RungItem& item : items) {
        for (RungSeries& alt : item.alts)
            changed = spell_blocks_as_run(alt, spellings) || changed;
        if (!item.is_instr()
            || (item.name.size() == 3 && (item.name == u"JSR" || item.name == u"JMP" || item.name == u"LBL")))
            continue;
        for (QString& a : item.args) {
            qsizetype end = 0;
            while (end < a.size() && a[end] != u'.' && a[end] != u'[')
                ++end;
            const auto it = spellings.constFind(a.left(end).toCaseFolded());
            if (it == spellings.cend() || QStringView(a).left(end) == *it)
                continue;
            a = *it + a.mid(end);
            changed = true;
        }
    }
    return changed;
}

// Whether the routine surely runs on the controller's first scan: it is its
// program's main routine, or a routine of its program that surely runs then
// calls it with nothing ahead of the call that could pass it by (a rung of
// the JSR alone, no jump, return or master control ahead of it; a line of
// the call alone among the first lines of Structured Text). None for a
// routine of no program, or of one that names no main routine (a routine
// exported alone, whose program is only its context): the file does not
// tell.
std::optional<bool> runs_on_first_scan(const Document& doc, int routine)
{
    const int program = program_of(doc, routine);
    if (program < 0 || doc.main_routine.value(program).isEmpty())
        return std::nullopt;
    static const QRegularExpression rll_call(
        QStringLiteral("^\\s*JSR\\(\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(?:,[^()]*)?\\)\\s*;?\\s*$"));
    static const QRegularExpression passes_by(
        QStringLiteral("\\b(?:JMP|LBL|RET|TND|MCR|AFI|SBR|JXR|FOR|BRK|UID|EOT|SFR|SFP)\\("));
    // The routines of the program and the names each surely calls.
    std::vector<std::pair<int, QStringList>> routines;
    doc.for_children(program, El::Routines, [&](int rs) {
        doc.for_children(rs, El::Routine, [&](int rt) {
            QStringList calls = doc.st_first_calls.value(rt);
            bool straight = true;
            doc.for_children(rt, El::RLLContent, [&](int content) {
                doc.for_children(content, El::Rung, [&](int rung) {
                    const int text = doc.first_child(rung, El::Text);
                    if (!straight || text < 0)
                        return;
                    const QString& t = doc.nodes[std::size_t(text)].text;
                    if (const QRegularExpressionMatch m = rll_call.match(t); m.hasMatch())
                        calls.append(m.captured(1));
                    else if (passes_by.match(t).hasMatch())
                        straight = false;
                });
            });
            routines.emplace_back(rt, std::move(calls));
        });
    });
    // From the main routine, through the calls that surely run.
    const QString& main = doc.main_routine.value(program);
    QSet<int> reached;
    std::vector<int> todo;
    for (const auto& [rt, calls] : routines)
        if (doc.nodes[std::size_t(rt)].name.compare(main, Qt::CaseInsensitive) == 0)
            todo.push_back(rt);
    while (!todo.empty()) {
        const int rt = todo.back();
        todo.pop_back();
        if (reached.contains(rt))
            continue;
        reached.insert(rt);
        for (const auto& [caller, calls] : routines)
            if (caller == rt)
                for (const QString& name : calls)
                    for (const auto& [callee, unused] : routines)
                        if (doc.nodes[std::size_t(callee)].name.compare(name, Qt::CaseInsensitive) == 0)
                            todo.push_back(callee);
    }
    return reached.contains(routine);
}

// The text of the rung's first child of `kind`, moved out of the document.
QString take_child_text(Document& doc, int rung, El kind)
{
    const int c = doc.first_child(rung, kind);
    return c < 0 ? QString() : std::move(doc.nodes[std::size_t(c)].text);
}

}  // namespace

QStringList list_rll_routines(const QString& path)
{
    const Document doc = parse_document(read_file(path));
    QStringList names;
    for_program_routines(doc, [&](int p, int rt) {
        names.append(doc.nodes[std::size_t(p)].name + u'/' + doc.nodes[std::size_t(rt)].name);
        return false;
    });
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
    // converted here; the bytes are shared and only read, and each side lets
    // go of them once it has read them, so that the file's text is not held
    // beside the converted rungs. Should no thread be had, the tag list is
    // read here after the rungs.
    QByteArray bytes = read_file(path);
    auto read_tags = [bytes]() mutable {
        std::vector<comms::logix::L5XTag> tags = comms::logix::parse_l5x_bytes(bytes);
        bytes = QByteArray();
        return tags;
    };
    std::future<std::vector<comms::logix::L5XTag>> tag_list;
    try {
        tag_list = std::async(std::launch::async, read_tags);
    } catch (const std::system_error&) {
        tag_list = std::async(std::launch::deferred, read_tags);
    }
    // From here every way out destroys `tag_list`, which waits for the worker.
    std::optional<Document> doc = parse_document(bytes);
    bytes = QByteArray();
    const int routine = find_routine_element(*doc, routine_name);
    if (routine < 0)
        throw L5XImportError(
            QStringLiteral("RLL routine \"%1\" not found in \"%2\".").arg(routine_name, path).toStdString());
    // Read before the routine's rungs are taken out, so that every ladder's
    // import spells them alike.
    const QHash<QString, QString> block_spellings = undeclared_block_spellings(*doc);

    // Each rung's comment and text, taken out of the document.
    struct RungTexts {
        QString comment, text;
    };
    std::vector<RungTexts> texts;
    doc->for_children(routine, El::RLLContent, [&](int content) {
        doc->for_children(content, El::Rung, [&](int rung) {
            texts.push_back({take_child_text(*doc, rung, El::Comment), take_child_text(*doc, rung, El::Text)});
        });
    });

    // Every rung is parsed before any is converted, so that a contact reading
    // an instance recognises it even when its instruction stands later.
    // A refused text counts as a rung without items for the instance map;
    // its conversion reports it.
    std::vector<ParsedRung> parsed;
    parsed.reserve(texts.size());
    for (const RungTexts& rung : texts)
        parsed.push_back(parse_rung(rung.text));
    // Numbers as their values, before any operand is read as a name.
    const QStringList number_warnings = write_numbers_plainly(parsed);
    // Each operand as the controller reads it, before anything compares
    // names; what the imported tags cannot hold is warned of with its rung.
    read_rungs_as_declared(*doc);
    std::vector<QStringList> unheld(texts.size());
    const int scope = doc->nodes[std::size_t(routine)].scope;
    for (std::size_t k = 0; k < parsed.size(); ++k) {
        bool changed = parsed[k].ok && read_rung_operands(doc->declared, parsed[k].items, scope, &unheld[k]);
        if (parsed[k].ok && !block_spellings.isEmpty() && !is_aoi_scope(scope))
            changed = spell_blocks_as_run(parsed[k].items, block_spellings) || changed;
        if (changed && k == 0)
            texts[0].text = rung_text_of(parsed[0].items);
    }
    if (!block_spellings.isEmpty())
        for (Node& n : doc->nodes) {
            if (n.kind != El::Text || n.text.isEmpty() || is_aoi_scope(n.scope))
                continue;
            ParsedRung rung = parse_rung(n.text);
            if (rung.ok && spell_blocks_as_run(rung.items, block_spellings))
                n.text = rung_text_of(rung.items);
        }
    const DeclaredNames declared = doc->declared.arrays_and_aliases();
    // Every timer and counter the controller runs: each instruction that
    // names one in the routine's rungs, wherever it stands, and in the
    // other ladders'. The kinds of the blocks (an up/down counter's, a
    // TIMER's of two kinds of instruction) are read from them, alike in
    // every ladder's import, and so are the export's forms; what the
    // routine runs is what its conversion reports below.
    const RllBlockRuns own_named = named_block_runs(parsed);
    const OtherBlocks other_blocks = read_other_blocks(*doc, routine);
    RllInstanceMap named;
    named.reserve(own_named.size());
    for (auto it = own_named.cbegin(); it != own_named.cend(); ++it)
        named.insert(it.key(), it->back());
    add_other_instances(*doc, routine, other_blocks, named, nullptr);
    ExportForms kinds;
    settle_block_kinds(*doc, routine, parsed, own_named, other_blocks, named, kinds);
    QSet<QString> up_down;
    for (auto it = kinds.up_down.cbegin(); it != kinds.up_down.cend(); ++it)
        up_down.insert(it.key());
    name_members_as_declared(parsed, named);
    const std::optional<bool> first_scan = runs_on_first_scan(*doc, routine);
    ExportForms forms = read_export_forms(
        parsed, named, one_shot_storage(*doc, scope),
        names_outside_guard_rungs(*doc, texts.empty() ? QString() : texts[0].text, scope),
        one_shot_bits_used_elsewhere(*doc, routine, one_shot_pairs(parsed)), bits_ladders_write(*doc, scope),
        first_scan.value_or(true), up_down);
    RllInstanceMap().swap(named);
    // What each rung runs, as its conversion makes its rungs with these
    // forms: the instance map and the blocks this ladder shares with
    // others are read from it.
    RllInstanceMap instances;
    RllBlockRuns own_runs;
    {
        const RungBlocks blocks = rung_blocks(parsed, &forms);
        instances = instance_map(blocks);
        own_runs = block_runs(blocks);
    }
    QSet<QString> idle_blocks;
    add_other_instances(*doc, routine, other_blocks, instances, &idle_blocks);
    for (const QString& name : std::as_const(up_down))
        instances.insert(name, u"CTU"_s);
    settle_shared_blocks(own_runs, other_blocks, kinds);
    const RllPresetMap presets = read_presets(*doc, instances, routine);
    const std::vector<ScopedTag> scoped_tags = tags_of_several_scopes(*doc, routine);
    forms.folded_instances.clear();
    forms.folded_instances.reserve(instances.size());
    for (auto it = instances.cbegin(); it != instances.cend(); ++it)
        forms.folded_instances.insert(it.key().toCaseFolded(), it.key());
    forms.renamed_blocks = std::move(kinds.renamed_blocks);
    forms.up_down = std::move(kinds.up_down);
    forms.mixed_timers = std::move(kinds.mixed_timers);
    forms.run_elsewhere = std::move(kinds.run_elsewhere);
    forms.also_run_by = std::move(kinds.also_run_by);
    forms.may_first_run_later = first_scan != true;
    for (const QString& idle : std::as_const(idle_blocks))
        forms.idle_block_keys.insert(comms::logix::folded_name_hash(idle));
    if (!idle_blocks.isEmpty()) {
        const QHash<QString, QString> retentive = retentive_timers(*doc, routine);
        for (auto it = retentive.cbegin(); it != retentive.cend(); ++it)
            if (idle_blocks.contains(it.key()))
                forms.idle_retentive.insert(it.key(), *it);
    }
    forms.idle_blocks = std::move(idle_blocks);
    RllImport result;
    result.warnings = number_warnings;
    if (!first_scan && forms.first_rung_on_first_scan && !forms.folded.empty() && forms.folded[0])
        result.warnings.append(
            QStringLiteral("Rung 1: ") + QString(texts[0].text).simplified()
            + QStringLiteral(" clears what the controller's prescan set only on the first scan (S:FS), and this "
                             "file does not say whether the ladder runs then (no main routine of its program in the "
                             "file) -- left out as the export's first-run rung; where the ladder is first called "
                             "after the first scan, the controller's counters and one-shots keep the prescan's bits "
                             "and do not count or take an edge for a condition already true then, which the soft "
                             "PLC's do."));
    // The first-run rung left out clears what another ladder's coil writes
    // too (its own first-run rung under another guard bit, or on S:FS): run
    // after this ladder on the first scan, it gives this ladder's counter or
    // one-shot the prescan's bit again, or takes it away.
    if (!texts.empty() && forms.folded[0]) {
        const std::optional<GuardRung> own = guard_rung_of(texts[0].text);
        const QHash<QString, QString> coils = coils_of_other_ladders(*doc, routine, own ? own->guard : QString());
        static const QRegularExpression clear(QStringLiteral("OTU\\(\\s*([^()\\s]*)\\s*\\)"),
                                              QRegularExpression::CaseInsensitiveOption);
        for (auto it = clear.globalMatch(texts[0].text); it.hasNext();) {
            const QString bit = it.next().captured(1);
            const auto other = coils.constFind(bit.toCaseFolded());
            if (other == coils.cend() || !forms.cleared.contains(bit.toCaseFolded()))
                continue;
            result.warnings.append(
                QStringLiteral("Rung 1: OTU(") + bit
                + QStringLiteral(") of the first-run rung clears what the controller's prescan set, which a rung of "
                                 "ladder '")
                + *other
                + QStringLiteral("' writes too (its own first-run rung under another guard bit, or a coil): run after "
                                 "this ladder on the first scan, it gives this ladder's counter or one-shot its bit "
                                 "again, so that the controller counts or takes the edge once more, which the soft "
                                 "PLC does not -- imported as the export's first-run rung, left out; check ladder '")
                + *other + QStringLiteral("'."));
        }
    }
    doc.reset();

    // What a rung was converted from is freed as soon as it is converted:
    // the rung records then take the blocks it leaves.
    List converted;
    converted.reserve(qsizetype(texts.size()));
    // Rung -> its first record and the end of its records (a one-shot's
    // rung gives several).
    std::vector<qsizetype> record_of(texts.size(), -1), records_end(texts.size(), -1);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        for (const QString& note : unheld[k])
            result.warnings.append(QStringLiteral("Rung %1: ").arg(k + 1) + note + u'.');
        if (!forms.folded[k]) {
            record_of[k] = converted.size();
            append_parsed_rung(converted, int(k) + 1, sanitize_comment(texts[k].comment), texts[k].text, parsed[k],
                               instances, presets, result.warnings, forms);
            records_end[k] = converted.size();
        }
        parsed[k] = ParsedRung();
        texts[k] = RungTexts();
    }
    // The copy follows the rung's last output, which the soft PLC copies
    // right after its call; an earlier output of the same counter copies
    // nothing (given the tag too, it would copy before the later outputs,
    // which read the tag again with the rung's condition).
    // Of a rung that comes in as several (a one-shot inside it), the record
    // of its outputs is the last whose last output is the counter.
    for (const auto& [k, copy] : forms.acc_tags) {
        for (qsizetype r = records_end[k]; record_of[k] >= 0 && r-- > record_of[k];) {
            const List outputs = converted[r].as_dict().get(u"outputs").as_list();
            if (outputs.empty())
                continue;
            Dict counter = outputs[outputs.size() - 1].as_dict();  // shared with the record
            if (counter.get(u"type") == Value(u"counter"_s) && counter.get(u"instance") == Value(copy.first)) {
                counter.set(u"acc_tag"_s, Value(copy.second));
                break;
            }
        }
    }
    // The one-shots' bits are the export's own, which the contacts hold.
    QSet<QString> edge_bits;
    for (auto it = forms.edges.cbegin(); it != forms.edges.cend(); ++it)
        for (const ExportForms::Edge& e : *it)
            edge_bits << it.key() << e.storage;
    edge_bits.unite(forms.guards);
    const qsizetype last_slash = routine_name.lastIndexOf(u'/');
    result.routine = Dict{{u"ladder_id"_s, Value()},
                          {u"name"_s, last_slash >= 0 ? routine_name.mid(last_slash + 1) : routine_name},
                          {u"rungs"_s, converted}};

    // The soft PLC has one tag of a name: of a tag that several scopes
    // declare, the type of the declaration the routine reads, where that
    // is a tag of one value (a structure comes in by its members).
    static const QSet<QString> one_value{u"BOOL"_s, u"SINT"_s, u"INT"_s,   u"DINT"_s,  u"LINT"_s,  u"USINT"_s,
                                         u"UINT"_s, u"UDINT"_s, u"ULINT"_s, u"REAL"_s, u"LREAL"_s, u"STRING"_s,
                                         u"TIMER"_s, u"COUNTER"_s};
    QHash<QString, QString> seen_types;
    for (const ScopedTag& t : scoped_tags) {
        result.warnings.append(t.warning);
        if (!t.name.isEmpty() && one_value.contains(t.type.toUpper()))
            seen_types.insert(t.name, t.type);
    }
    // Whatever keeps the tag reader from taking the file (its structures
    // expand beyond any controller's tag count) costs the tag list, not the
    // routine.
    try {
        const std::vector<comms::logix::L5XTag> tags = tag_list.get();
        // The bounds count the tags the list comes to, each element of an
        // array one, and the characters of their names, before any is made.
        std::size_t count = 0, chars = 0;
        std::vector<std::size_t> counts;
        counts.reserve(tags.size());
        for (const comms::logix::L5XTag& tag : tags) {
            counts.push_back(declared.leaf_count(tag.name));
            count += counts.back();
            if (count > kMaxImportedTags)
                throw std::runtime_error(QStringLiteral("its tags come to more than %1, each element of an array "
                                                        "counted, more than any controller holds")
                                             .arg(kMaxImportedTags)
                                             .toStdString());
            constexpr std::size_t bound = comms::logix::kMaxL5xNameChars;
            chars += counts.back() == 1 ? std::size_t(tag.name.size())
                     : counts.back() > 1 ? declared.leaf_chars(tag.name, bound)
                                         : 0;
            if (chars > bound)
                throw std::runtime_error(QStringLiteral("the names of its tags come to more than %1 characters, "
                                                        "each element of an array counted")
                                             .arg(bound)
                                             .toStdString());
        }
        result.tags.reserve(qsizetype(count));
        const auto add = [&](const comms::logix::L5XTag& tag, const QString& name) {
            if (!edge_bits.contains(name))
                result.tags.append(Dict{{u"name"_s, name},
                                        {u"data_type"_s, seen_types.value(tag.name, tag.data_type)},
                                        {u"description"_s, tag.description},
                                        {u"plc_address"_s, name}});
        };
        for (std::size_t k = 0; k < tags.size(); ++k) {
            if (counts[k] == 1)
                add(tags[k], tags[k].name);  // no array: the leaf itself
            else if (counts[k] > 1)
                for (const QString& name : declared.leaf_names(tags[k].name))
                    add(tags[k], name);
        }
    } catch (const std::runtime_error& e) {
        result.warnings.append(QStringLiteral("Could not read this file's tag list (") +
                               QString::fromStdString(e.what()) +
                               QStringLiteral(") -- routine imported with no tags; add its referenced tags by hand."));
    }
    return result;
}

}  // namespace hmi::logic::studio5000
