// A model of how a Logix controller runs the RLL routines of an L5X
// document, scan by scan, for checking what an exported ladder does against
// what the soft PLC does with the same rungs.
//
// Each rung is evaluated once per scan, left to right; a branch gives every
// leg the same rung condition in and ORs their conditions out; the outputs
// in series all take the one condition that reaches them. The instructions
// follow the controller's instruction reference:
//  - XIC, XIO, OTE, OTL, OTU, NOP; the compares EQU NEQ LES LEQ GRT GEQ;
//    MOV, CLR, RES; ADD(A, B, Dest); COP(Source, Dest, 1) of one
//    element of the one type (the model copies no more, nor across types).
//  - ONS(storage): the rung condition out is true on the scan the rung
//    condition in rises. OSR(storage, output) and OSF(storage, output) pass
//    the rung condition on and set their output bit for the scan the rung
//    condition in rises (OSR) or falls (OSF).
//  - TON/TOF(timer, preset, accum), CTU/CTD(counter, preset, accum), with
//    .EN .TT .DN .ACC .PRE and .CU .CD .DN .ACC .PRE as the reference has
//    them: a TOF's ACC stays at PRE once it timed out; CTD's DN is
//    ACC >= PRE and its ACC goes below 0. RTO(timer, preset, accum) times
//    while its rung is true and keeps ACC and DN while it is false, until
//    a RES.
//  - Tags of the document's user-defined types, each member a tag of its
//    own kind (a member of a Dimension an array, its elements chosen by a
//    number); alias tags (of a tag, member, element or bit); arrays of one
//    dimension, their elements selected by a number or a tag's value (out
//    of range is a fault that stops the run); a bit of an integer tag
//    ("Word.5").
//  - Programs, each scan running each program's main routine in the order
//    of the document; a routine names its program's tags before the
//    controller's, an alias what it stands for in the alias's own scope.
//  - Structured Text routines made only of routine calls, "JSR(Name,0);"
//    (a main routine that calls the ladders), also inside IF on one BOOL
//    and FOR of literal bounds, each call run as a rung of one JSR; and
//    assignments of a literal or a tag.
//  - Add-On Instruction definitions are passed over: no rung here calls one.
// Anything else, and any operand the controller would refuse (an OSR with
// one operand, an undeclared tag, a contact on a DINT, a compare or a MOV
// on a BOOL, a timer on a BOOL), makes the model refuse the document with
// the reason.
#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rll_model {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Kind { Bool, Int, Real, Timer, Counter, Struct };

struct Instr;
using Seq = std::vector<Instr>;
struct Instr {
    QString op;           // empty for a branch
    QStringList args;     // the operands as written
    std::vector<Seq> legs;  // a branch's legs
};

class Controller {
public:
    // Reads the document's tags and RLL routines; refuses what the
    // controller would not take.
    explicit Controller(const QString& l5x)
    {
        read(l5x);
        for (auto it = routines_.cbegin(); it != routines_.cend(); ++it) {
            scope_ = scope_of_key(it.key());
            for (const Seq& rung : *it)
                check(rung);
        }
        scope_ = 0;
        for (std::size_t k = 0; k < std::max<std::size_t>(1, mains_.size()); ++k)
            if (const QString m = mains_.empty() ? main_ : mains_[k]; !routines_.contains(scoped(int(k), m.toLower())))
                throw Refused("the main routine '" + m.toStdString() + "' is no routine of the document");
    }

    // Before the first scan, as going to Run does.
    void prescan()
    {
        for (auto it = routines_.cbegin(); it != routines_.cend(); ++it) {
            scope_ = scope_of_key(it.key());
            for (const Seq& rung : *it)
                prescan_seq(rung);
        }
        scope_ = 0;
    }

    // One scan of the main routine, `dt_ms` after the last one.
    void scan(std::int64_t dt_ms)
    {
        now_ += dt_ms;
        values_[QStringLiteral("s:fs")] = scans_ == 0 ? 1 : 0;
        // Each program's main routine, in the order of the document.
        for (std::size_t k = 0; k < std::max<std::size_t>(1, mains_.size()); ++k) {
            scope_ = int(k);
            run_routine(mains_.empty() ? main_ : mains_[k], 0);
        }
        scope_ = 0;
        ++scans_;
    }

    // A tag or member by name, as the controller reads it.
    double get(const QString& ref) const { return values_.value(outside(ref).key); }
    void set(const QString& ref, double v)
    {
        const Ref r = outside(ref);
        store(r, v);
    }
    // Whether `ref` names a tag or a member the document has.
    bool has_operand(const QString& ref) const
    {
        try {
            outside(ref);
            return true;
        } catch (const Refused&) {
            return false;
        }
    }

private:
    struct Tag {
        Kind kind = Kind::Bool;
        QString type;
        QString alias;  // the aliased operand, lower case
        int dims = 0;   // elements of an array; 0 for no array
    };
    struct Ref {
        QString key;  // lower case, members joined by "."
        Kind kind = Kind::Bool;
        bool literal = false;
        double value = 0;
        int bit = -1;  // a bit of the integer at `key`
    };

    QHash<QString, Tag> program_tags_, controller_tags_;
    QHash<QString, double> values_;
    QHash<QString, std::vector<Seq>> routines_;  // lower-case name
    // User-defined type -> its members and their kinds, all lower case.
    QHash<QString, QHash<QString, Kind>> structs_;
    // A member that is an array of one dimension (its Dimension), each
    // element a value of its own ("r1.vals[2]").
    QHash<QString, QHash<QString, int>> member_dims_;
    QString main_;
    // Programs' scopes: the first program's tags are program_tags_, each
    // later program's (by its place, 1, 2, ..) here, its tags' values and
    // its routines keyed "<place>/<name>". `scope_`: the program whose
    // routine runs or is checked (0 from outside).
    mutable QHash<int, QHash<QString, Tag>> later_program_tags_;
    std::vector<QString> mains_;
    mutable int scope_ = 0;
    // From outside (kOutside), a name is a program's base tag (the last
    // program's first), else the controller's, else an alias of the name.
    static constexpr int kOutside = -2;
    Ref outside(const QString& ref) const
    {
        scope_ = kOutside;
        try {
            const Ref r = resolve(ref);
            scope_ = 0;
            return r;
        } catch (...) {
            scope_ = 0;
            throw;
        }
    }
    static QString scoped(int program, const QString& lower)
    {
        return program >= 1 ? QString::number(program) + u'/' + lower : lower;
    }
    static int scope_of_key(const QString& key)
    {
        const qsizetype slash = key.indexOf(u'/');
        return slash < 0 ? 0 : key.left(slash).toInt();
    }
    // The controller's clock, and when each timer last ran: a timer run
    // twice in a scan times the time between its runs, none the second.
    std::int64_t now_ = 0;
    QHash<QString, std::int64_t> last_run_;
    int scans_ = 0;

    static Kind kind_of(const QString& type)
    {
        const QString t = type.toUpper();
        if (t == u"BOOL")
            return Kind::Bool;
        if (t == u"SINT" || t == u"INT" || t == u"DINT" || t == u"LINT")
            return Kind::Int;
        if (t == u"REAL" || t == u"LREAL")
            return Kind::Real;
        if (t == u"TIMER")
            return Kind::Timer;
        if (t == u"COUNTER")
            return Kind::Counter;
        throw Refused("the model has no data type " + type.toStdString());
    }

    void read(const QString& text)
    {
        QXmlStreamReader x(text);
        bool in_program = false;
        int program = -1;
        QString tag_name;
        QString struct_name;
        QString routine;
        bool rll = false;
        bool st = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isEndElement() && x.name() == u"Program")
                in_program = false;
            if (x.isEndElement() && x.name() == u"DataType")
                struct_name.clear();
            if (!x.isStartElement())
                continue;
            const auto a = x.attributes();
            // No rung of the model calls an Add-On Instruction: its
            // definition, names and logic, is passed over.
            if (x.name() == u"AddOnInstructionDefinition") {
                x.skipCurrentElement();
                continue;
            }
            if (x.name() == u"DataType") {
                // A later definition in any letter case replaces an earlier one.
                struct_name = a.value(QLatin1String("Name")).toString().toLower();
                structs_.insert(struct_name, {});
                member_dims_.remove(struct_name);
            } else if (x.name() == u"Member" && !struct_name.isEmpty()) {
                // A BOOL member is a BIT of a hidden host.
                if (a.value(QLatin1String("Hidden")) != u"true") {
                    const QString type = a.value(QLatin1String("DataType")).toString();
                    const QString member = a.value(QLatin1String("Name")).toString().toLower();
                    const int n = a.value(QLatin1String("Dimension")).toInt();
                    if (type.toLower() == struct_name)
                        throw Refused("data type " + struct_name.toStdString() + " contains itself");
                    if (const auto inner = structs_.constFind(type.toLower()); inner != structs_.cend()) {
                        // A member of a type defined before: its members,
                        // "inner.a", are the type's own.
                        if (n > 0)
                            throw Refused("the model has no array members of a structure");
                        const QHash<QString, int> dims = member_dims_.value(type.toLower());
                        for (auto f = inner->cbegin(); f != inner->cend(); ++f) {
                            structs_[struct_name].insert(member + u'.' + f.key(), f.value());
                            if (dims.contains(f.key()))
                                member_dims_[struct_name].insert(member + u'.' + f.key(), dims.value(f.key()));
                        }
                        continue;
                    }
                    if (structs_[struct_name].contains(member))
                        continue;  // one member of a name in any letter case: the first
                    structs_[struct_name].insert(member, type == u"BIT" ? Kind::Bool : kind_of(type));
                    if (n > 0)
                        member_dims_[struct_name].insert(member, n);
                }
            } else if (x.name() == u"Program") {
                in_program = true;
                ++program;
                main_ = a.value(QLatin1String("MainRoutineName")).toString();
                mains_.push_back(main_);
            } else if (x.name() == u"Tag") {
                tag_name = a.value(QLatin1String("Name")).toString().toLower();
                Tag t;
                if (a.value(QLatin1String("TagType")) == u"Alias") {
                    t.alias = a.value(QLatin1String("AliasFor")).toString().toLower();
                } else {
                    t.type = a.value(QLatin1String("DataType")).toString();
                    t.kind = structs_.contains(t.type.toLower()) ? Kind::Struct : kind_of(t.type);
                    t.dims = a.value(QLatin1String("Dimensions")).toInt();
                }
                if (in_program && program >= 1)
                    later_program_tags_[program].insert(tag_name, t);
                else
                    (in_program ? program_tags_ : controller_tags_).insert(tag_name, t);
                // A later program's tags' values are its own.
                tag_name = scoped(in_program ? program : 0, tag_name);
                for (int e = 0; e < std::max(1, t.dims); ++e) {
                    const QString base = t.dims ? tag_name + u'[' + QString::number(e) + u']' : tag_name;
                    if (t.kind == Kind::Struct) {
                        const QHash<QString, int> dims = member_dims_.value(t.type.toLower());
                        for (auto m = structs_[t.type.toLower()].cbegin(); m != structs_[t.type.toLower()].cend(); ++m)
                            for (int k = 0; k < std::max(1, dims.value(m.key())); ++k)
                                values_.insert(base + u'.' + m.key()
                                                   + (dims.contains(m.key()) ? u'[' + QString::number(k) + u']' : QString()),
                                               0);
                    } else if (t.alias.isEmpty()) {
                        for (const QString& m : members(t.kind))
                            values_.insert(base + m, 0);
                    }
                }
            } else if (x.name() == u"DataValueMember" && !tag_name.isEmpty()) {
                values_.insert(tag_name + u'.' + a.value(QLatin1String("Name")).toString().toLower(),
                               a.value(QLatin1String("Value")).toString().toDouble());
            } else if (x.name() == u"DataValue" && !tag_name.isEmpty()) {
                values_.insert(tag_name, a.value(QLatin1String("Value")).toString().toDouble());
            } else if (x.name() == u"Routine") {
                routine = a.value(QLatin1String("Name")).toString();
                rll = a.value(QLatin1String("Type")) == u"RLL";
                st = a.value(QLatin1String("Type")) == u"ST";
                routine = scoped(in_program ? program : 0, routine.toLower());
                if (rll || st)
                    routines_[routine];
            } else if (x.name() == u"Text" && rll) {
                routines_[routine].push_back(parse_rung(x.readElementText()));
            } else if (x.name() == u"Line" && st) {
                st_line(routine, x.readElementText().trimmed());
            }
        }
        if (!st_blocks_.empty())
            throw Refused("an IF or FOR of a Structured Text routine has no end");
        if (x.hasError())
            throw Refused("the document is no XML: " + x.errorString().toStdString());
    }

    // The Structured Text the model runs: routine calls, under IF on one
    // BOOL operand (NOT, ELSE) and in FOR loops of literal bounds. A call
    // becomes a rung of the IFs' contacts and the JSR, once per pass of its
    // loops; the conditions are read at the call (no ladder here writes
    // what an IF reads).
    struct StBlock {
        bool loop = false;
        QString tag;
        bool negated = false;
        int passes = 1;
    };
    std::vector<StBlock> st_blocks_;
    void st_line(const QString& routine, const QString& line)
    {
        static const QRegularExpression call(QStringLiteral("^JSR\\(\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*,\\s*0\\s*\\);$"));
        static const QRegularExpression if_re(QStringLiteral("^IF\\s+(NOT\\s+)?([A-Za-z_][A-Za-z0-9_]*)\\s+THEN$"));
        static const QRegularExpression for_re(
            QStringLiteral("^FOR\\s+[A-Za-z_][A-Za-z0-9_]*\\s*:=\\s*(-?\\d+)\\s+TO\\s+(-?\\d+)\\s+DO$"));
        static const QRegularExpression assign(
            QStringLiteral("^([A-Za-z_][A-Za-z0-9_.]*)\\s*:=\\s*(TRUE|FALSE|-?\\d+|[A-Za-z_][A-Za-z0-9_.]*)\\s*;$"));
        if (line.isEmpty())
            return;
        const QRegularExpressionMatch a = assign.match(line);
        if (a.hasMatch() || call.match(line).hasMatch()) {
            const QRegularExpressionMatch m = call.match(line);
            Seq rung;
            int passes = 1;
            for (const StBlock& b : st_blocks_) {
                if (b.loop)
                    passes *= b.passes;
                else
                    rung.push_back(Instr{b.negated ? QStringLiteral("XIO") : QStringLiteral("XIC"), {b.tag}, {}});
            }
            if (a.hasMatch()) {
                const QString src = a.captured(2) == u"TRUE" ? QStringLiteral("1") : a.captured(2) == u"FALSE" ? QStringLiteral("0") : a.captured(2);
                rung.push_back(Instr{QStringLiteral(":="), {a.captured(1), src}, {}});
            } else {
                rung.push_back(Instr{QStringLiteral("JSR"), {m.captured(1)}, {}});
            }
            for (int k = 0; k < passes; ++k)
                routines_[routine].push_back(rung);
        } else if (const QRegularExpressionMatch m = if_re.match(line); m.hasMatch()) {
            st_blocks_.push_back({false, m.captured(2), m.hasCaptured(1) && !m.captured(1).isEmpty(), 1});
        } else if (line == u"ELSE" && !st_blocks_.empty() && !st_blocks_.back().loop) {
            st_blocks_.back().negated = !st_blocks_.back().negated;
        } else if (line == u"END_IF;" && !st_blocks_.empty() && !st_blocks_.back().loop) {
            st_blocks_.pop_back();
        } else if (const QRegularExpressionMatch m = for_re.match(line); m.hasMatch()) {
            st_blocks_.push_back({true, {}, false, std::max(0, m.captured(2).toInt() - m.captured(1).toInt() + 1)});
        } else if (line == u"END_FOR;" && !st_blocks_.empty() && st_blocks_.back().loop) {
            st_blocks_.pop_back();
        } else {
            throw Refused("the model runs no such Structured Text: '" + line.toStdString() + "'");
        }
    }

    static QStringList members(Kind k)
    {
        if (k == Kind::Timer)
            return {QStringLiteral(".pre"), QStringLiteral(".acc"), QStringLiteral(".en"), QStringLiteral(".tt"), QStringLiteral(".dn")};
        if (k == Kind::Counter)
            return {QStringLiteral(".pre"), QStringLiteral(".acc"), QStringLiteral(".cu"), QStringLiteral(".cd"), QStringLiteral(".dn"), QStringLiteral(".ov"), QStringLiteral(".un")};
        return {QString()};
    }

    // ------------------------------------------------------------ rung text

    static Seq parse_rung(const QString& text)
    {
        qsizetype i = 0;
        Seq seq = parse_seq(text, i);
        if (i >= text.size() || text[i] != u';' || i + 1 != text.size())
            throw Refused("rung text '" + text.toStdString() + "' does not end in one ';'");
        return seq;
    }

    static Seq parse_seq(const QString& t, qsizetype& i)
    {
        Seq out;
        while (i < t.size()) {
            const QChar c = t[i];
            if (c == u' ') {
                ++i;
            } else if (c == u'[') {
                ++i;
                Instr branch;
                branch.legs.push_back(parse_seq(t, i));
                while (i < t.size() && t[i] == u',') {
                    ++i;
                    branch.legs.push_back(parse_seq(t, i));
                }
                if (i >= t.size() || t[i] != u']')
                    throw Refused("unclosed branch in '" + t.toStdString() + "'");
                ++i;
                out.push_back(std::move(branch));
            } else if (c.isLetter()) {
                const qsizetype start = i;
                while (i < t.size() && (t[i].isLetterOrNumber() || t[i] == u'_'))
                    ++i;
                Instr in;
                in.op = t.mid(start, i - start);
                if (i >= t.size() || t[i] != u'(')
                    throw Refused("instruction " + in.op.toStdString() + " without operands in '" + t.toStdString() + "'");
                ++i;
                const qsizetype arg_start = i;
                int depth = 0;
                while (i < t.size() && (depth > 0 || t[i] != u')')) {
                    depth += t[i] == u'(' ? 1 : t[i] == u')' ? -1 : 0;
                    ++i;
                }
                if (i >= t.size())
                    throw Refused("unclosed operands in '" + t.toStdString() + "'");
                const QString args = t.mid(arg_start, i - arg_start);
                ++i;
                if (!args.trimmed().isEmpty()) {
                    for (const QString& a : args.split(u','))
                        in.args.append(a.trimmed());
                }
                out.push_back(std::move(in));
            } else {
                break;
            }
        }
        return out;
    }

    // ------------------------------------------------------------ operands

    // The tag a routine of program `scope` names: its program's, else the
    // controller's (-1: the controller's only); `found`, the scope it is of.
    const Tag* find_tag(const QString& name, int scope, int* found) const
    {
        const QString n = name.toLower();
        const QHash<QString, Tag>* own = scope == 0 ? &program_tags_
            : scope >= 1 && later_program_tags_.contains(scope) ? &*later_program_tags_.constFind(scope)
                                                                : nullptr;
        if (scope == kOutside) {
            // The last program's first, as when the model held one program's
            // tags, then the controller's; a base tag before an alias.
            const Tag* alias = nullptr;
            int alias_scope = -1;
            for (int k = int(mains_.size()) - 1; k >= -1; --k) {
                const QHash<QString, Tag>& tags = k < 0 ? controller_tags_ : k == 0 ? program_tags_
                                                                                   : later_program_tags_[k];
                const auto it = tags.constFind(n);
                if (it == tags.cend())
                    continue;
                if (it->alias.isEmpty()) {
                    *found = k;
                    return &*it;
                }
                if (!alias) {
                    alias = &*it;
                    alias_scope = k;
                }
            }
            *found = alias_scope;
            return alias;
        }
        *found = scope;
        if (const auto it = own ? own->constFind(n) : program_tags_.cend(); own && it != own->cend())
            return &*it;
        *found = -1;
        if (const auto it = controller_tags_.constFind(n); it != controller_tags_.cend())
            return &*it;
        return nullptr;
    }

    // A number as the controller writes one: "16#FF", "2#1010", "8#17"
    // (a DINT's 32 bits, the top one its sign), digits with "_" between,
    // a sign, a fraction or an exponent (a REAL).
    static std::optional<Ref> number(const QString& operand)
    {
        QString t = operand;
        double sign = 1;
        if (t.startsWith(u'+') || t.startsWith(u'-')) {
            sign = t.startsWith(u'-') ? -1 : 1;
            t = t.mid(1);
        }
        if (t.isEmpty() || t.startsWith(u'_') || t.endsWith(u'_') || t.contains(u"._") || t.contains(u"_."))
            return std::nullopt;
        Ref r;
        r.literal = true;
        bool ok = false;
        if (const qsizetype hash = t.indexOf(u'#'); hash > 0) {
            const int radix = t.left(hash).toInt();
            if (radix != 2 && radix != 8 && radix != 16)
                return std::nullopt;
            const quint64 v = t.mid(hash + 1).remove(u'_').toULongLong(&ok, radix);
            if (!ok || t.mid(hash + 1).startsWith(u'_'))
                return std::nullopt;
            if (v > 0xFFFFFFFFull)
                throw Refused("the number " + operand.toStdString() + " is beyond a DINT");
            r.value = sign * double(std::int32_t(std::uint32_t(v)));
            r.kind = Kind::Int;
            return r;
        }
        if (!t[0].isDigit() && t[0] != u'.')
            return std::nullopt;
        t.remove(u'_');
        r.value = sign * t.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        r.kind = t.contains(u'.') || t.contains(u'e', Qt::CaseInsensitive) ? Kind::Real : Kind::Int;
        return r;
    }

    Ref resolve(const QString& operand) const
    {
        Ref r;
        if (const std::optional<Ref> n = number(operand))
            return *n;
        QString path = operand.toLower();
        // The first-scan status flag.
        if (path == u"s:fs") {
            r.key = path;
            return r;
        }
        int in_scope = scope_;
        for (int hops = 0; hops < 4; ++hops) {
            qsizetype dot = 0;
            while (dot < path.size() && path[dot] != u'.' && path[dot] != u'[')
                ++dot;
            const QString root = path.left(dot);
            const QString rest = path.mid(dot);
            int found = -1;
            const Tag* tag = find_tag(root, in_scope, &found);
            if (!tag)
                throw Refused("operand '" + operand.toStdString() + "' names no tag of the document");
            if (!tag->alias.isEmpty()) {
                // What an alias stands for is named in the alias's scope.
                in_scope = found;
                path = tag->alias + rest;
                continue;
            }
            QString key = scoped(found, root);
            QString rest_after = rest;
            if (rest.startsWith(u'[')) {
                const qsizetype close = rest.indexOf(u']');
                if (tag->dims == 0 || close < 0)
                    throw Refused("operand '" + operand.toStdString() + "' indexes no array");
                const QString index = rest.mid(1, close - 1);
                const Ref i = resolve(index);
                if (i.kind != Kind::Int)
                    throw Refused("operand '" + operand.toStdString() + "': the index is no integer");
                const int e = int(load(i));
                if (e < 0 || e >= tag->dims)
                    throw Refused("operand '" + operand.toStdString() + "': index " + std::to_string(e)
                                  + " is out of range (a major fault)");
                key = scoped(found, root) + u'[' + QString::number(e) + u']';
                rest_after = rest.mid(close + 1);
            } else if (tag->dims != 0 && !rest.isEmpty()) {
                throw Refused("operand '" + operand.toStdString() + "': a member of an array");
            }
            if (rest_after.isEmpty()) {
                r.key = key;
                r.kind = tag->kind;
                return r;
            }
            const QString m = rest_after.mid(1);
            bool digits = false;
            const int bit = m.toInt(&digits);
            if (tag->kind == Kind::Int && digits && bit >= 0 && bit < 32) {
                r.key = key;
                r.kind = Kind::Bool;
                r.bit = bit;
                return r;
            }
            if (tag->kind == Kind::Struct && m.contains(u'[')) {
                // An element of an array member, by a number.
                const QString name = m.left(m.indexOf(u'['));
                const qsizetype close = m.indexOf(u']');
                bool digits = false;
                const int e = m.mid(name.size() + 1, close - name.size() - 1).toInt(&digits);
                const int n = member_dims_.value(tag->type.toLower()).value(name);
                if (n == 0 || close != m.size() - 1 || !digits || e < 0 || e >= n)
                    throw Refused("operand '" + operand.toStdString() + "': no such element of a member of "
                                  + tag->type.toStdString());
                r.key = key + u'.' + name + u'[' + QString::number(e) + u']';
                r.kind = structs_.value(tag->type.toLower()).value(name);
                return r;
            }
            if (tag->kind == Kind::Struct) {
                const QHash<QString, Kind> fields = structs_.value(tag->type.toLower());
                if (!fields.contains(m))
                    throw Refused("operand '" + operand.toStdString() + "': no such member of " + tag->type.toStdString());
                r.key = key + rest_after;
                r.kind = fields.value(m);
                return r;
            }
            if (tag->kind == Kind::Timer || tag->kind == Kind::Counter) {
                if (!members(tag->kind).contains(rest_after))
                    throw Refused("operand '" + operand.toStdString() + "': no such member of a "
                                  + tag->type.toStdString());
                r.key = key + rest_after;
                r.kind = m == u"pre" || m == u"acc" ? Kind::Int : Kind::Bool;
                return r;
            }
            throw Refused("operand '" + operand.toStdString() + "': a " + tag->type.toStdString()
                          + " has no members here");
        }
        throw Refused("alias loop at '" + operand.toStdString() + "'");
    }

    void store(const Ref& r, double v)
    {
        if (r.bit >= 0) {
            const std::int64_t word = std::int64_t(values_.value(r.key));
            const std::int64_t mask = std::int64_t(1) << r.bit;
            values_[r.key] = double(v != 0 ? (word | mask) : (word & ~mask));
            return;
        }
        if (r.kind == Kind::Bool)
            v = v != 0 ? 1 : 0;
        else if (r.kind == Kind::Int)
            v = std::nearbyint(v);
        values_[r.key] = v;
    }
    double load(const Ref& r) const
    {
        if (r.bit >= 0)
            return double((std::int64_t(values_.value(r.key)) >> r.bit) & 1);
        return r.literal ? r.value : values_.value(r.key);
    }

    // ------------------------------------------------------------ checks

    void need(const Instr& in, qsizetype n) const
    {
        if (in.args.size() != n)
            throw Refused(in.op.toStdString() + " takes " + std::to_string(n) + " operand(s), given "
                          + std::to_string(in.args.size()) + ": " + in.args.join(u',').toStdString());
    }
    void need_kind(const Instr& in, qsizetype i, std::initializer_list<Kind> kinds, bool tag_only) const
    {
        const Ref r = resolve(in.args[i]);
        if (tag_only && r.literal)
            throw Refused(in.op.toStdString() + " needs a tag as operand " + std::to_string(i + 1));
        for (const Kind k : kinds)
            if (r.kind == k)
                return;
        throw Refused(in.op.toStdString() + ": operand '" + in.args[i].toStdString() + "' is of the wrong type");
    }

    void check(const Seq& seq) const
    {
        for (const Instr& in : seq) {
            if (in.op.isEmpty()) {
                for (const Seq& leg : in.legs)
                    check(leg);
                continue;
            }
            const QString op = in.op;
            // The compares, MOV and CLR take integers and REALs, no BOOL.
            const auto numeric = {Kind::Int, Kind::Real};
            if (op == u"XIC" || op == u"XIO" || op == u"OTE" || op == u"OTL" || op == u"OTU" || op == u"ONS") {
                need(in, 1);
                need_kind(in, 0, {Kind::Bool}, true);
            } else if (op == u"OSR" || op == u"OSF") {
                need(in, 2);
                need_kind(in, 0, {Kind::Bool}, true);
                need_kind(in, 1, {Kind::Bool}, true);
            } else if (op == u"TON" || op == u"TOF" || op == u"RTO" || op == u"CTU" || op == u"CTD") {
                need(in, 3);
                need_kind(in, 0, {op.startsWith(u'C') ? Kind::Counter : Kind::Timer}, true);
                // "?": the file leaves the value to the tag's own member.
                for (const qsizetype i : {1, 2})
                    if (in.args[i] != u"?")
                        need_kind(in, i, {Kind::Int}, false);
                bool ok = false;
                const double pre = in.args[1].toDouble(&ok);
                if (ok && (pre > 2147483647.0 || pre < -2147483648.0))
                    throw Refused(op.toStdString() + ": preset " + in.args[1].toStdString() + " is beyond a DINT");
            } else if (op == u"RES") {
                need(in, 1);
                need_kind(in, 0, {Kind::Timer, Kind::Counter}, true);
            } else if (op == u"MOV") {
                need(in, 2);
                need_kind(in, 0, numeric, false);
                need_kind(in, 1, numeric, true);
            } else if (op == u"CLR") {
                need(in, 1);
                need_kind(in, 0, numeric, true);
            } else if (op == u"ADD") {
                need(in, 3);
                need_kind(in, 0, numeric, false);
                need_kind(in, 1, numeric, false);
                need_kind(in, 2, numeric, true);
            } else if (op == u"COP") {
                need(in, 3);
                need_kind(in, 0, numeric, true);
                need_kind(in, 1, numeric, true);
                if (in.args[2] != u"1" || resolve(in.args[0]).kind != resolve(in.args[1]).kind)
                    throw Refused("the model copies one element of one type: COP(" + in.args.join(u',').toStdString()
                                  + ")");
            } else if (op == u"EQU" || op == u"NEQ" || op == u"LES" || op == u"LEQ" || op == u"GRT" || op == u"GEQ") {
                need(in, 2);
                need_kind(in, 0, numeric, false);
                need_kind(in, 1, numeric, false);
            } else if (op == u":=") {
                need(in, 2);
                need_kind(in, 0, {Kind::Bool, Kind::Int, Kind::Real}, true);
            } else if (op == u"NOP") {
                need(in, 0);
            } else if (op == u"JSR") {
                if (in.args.isEmpty() || !routines_.contains(scoped(scope_, in.args[0].toLower())))
                    throw Refused("JSR to no routine: " + in.args.join(u',').toStdString());
            } else {
                throw Refused("the model has no instruction " + op.toStdString());
            }
        }
    }

    // ------------------------------------------------------------ running

    void prescan_seq(const Seq& seq)
    {
        for (const Instr& in : seq) {
            if (in.op.isEmpty()) {
                for (const Seq& leg : in.legs)
                    prescan_seq(leg);
                continue;
            }
            const QString& op = in.op;
            const auto key = [&](int i) { return resolve(in.args[i]).key; };
            if (op == u"OTE") {
                store(resolve(in.args[0]), 0);
            } else if (op == u"ONS" || op == u"OSR") {
                values_[key(0)] = 1;
                if (op == u"OSR")
                    values_[key(1)] = 0;
            } else if (op == u"OSF") {
                values_[key(0)] = 0;
                values_[key(1)] = 0;
            } else if (op == u"RTO") {
                // Its time and done bit are kept.
                const QString t = key(0);
                values_[t + QStringLiteral(".en")] = values_[t + QStringLiteral(".tt")] = 0;
            } else if (op == u"TON" || op == u"TOF") {
                const QString t = key(0);
                values_[t + QStringLiteral(".en")] = values_[t + QStringLiteral(".tt")] = values_[t + QStringLiteral(".dn")] = 0;
                values_[t + QStringLiteral(".acc")] = op == u"TOF" ? values_.value(t + QStringLiteral(".pre")) : 0;
            } else if (op == u"CTU") {
                values_[key(0) + QStringLiteral(".cu")] = 1;
            } else if (op == u"CTD") {
                values_[key(0) + QStringLiteral(".cd")] = 1;
            }
        }
    }

    void run_routine(const QString& name, int depth)
    {
        if (depth > 8)
            throw Refused("JSR nests too deep");
        for (const Seq& rung : routines_.value(scoped(scope_, name.toLower())))
            run_seq(rung, true, depth);
    }

    bool run_seq(const Seq& seq, bool rung, int depth)
    {
        for (const Instr& in : seq)
            rung = run(in, rung, depth);
        return rung;
    }

    bool run(const Instr& in, bool rung, int depth)
    {
        if (in.op.isEmpty()) {
            bool out = false;
            for (const Seq& leg : in.legs)
                out = run_seq(leg, rung, depth) || out;
            return out;
        }
        const QString& op = in.op;
        const auto ref = [&](int i) { return resolve(in.args[i]); };
        const auto bit = [&](const QString& k) -> double& { return values_[k]; };
        if (op == u"XIC")
            return rung && load(ref(0)) != 0;
        if (op == u"XIO")
            return rung && load(ref(0)) == 0;
        if (op == u"OTE") {
            store(ref(0), rung);
            return rung;
        }
        if (op == u"OTL" || op == u"OTU") {
            if (rung)
                store(ref(0), op == u"OTL");
            return rung;
        }
        if (op == u"ONS") {
            double& s = bit(ref(0).key);
            const bool out = rung && s == 0;
            s = rung;
            return out;
        }
        if (op == u"OSR" || op == u"OSF") {
            double& s = bit(ref(0).key);
            double& o = bit(ref(1).key);
            if (op == u"OSR") {
                o = rung && s == 0;
                s = rung;
            } else {
                o = !rung && s != 0;
                s = rung;
            }
            return rung;
        }
        if (op == u"TON" || op == u"TOF") {
            const QString t = ref(0).key;
            double &en = bit(t + QStringLiteral(".en")), &tt = bit(t + QStringLiteral(".tt")), &dn = bit(t + QStringLiteral(".dn")), &acc = bit(t + QStringLiteral(".acc"));
            const double pre = values_.value(t + QStringLiteral(".pre"));
            en = rung;
            const bool timing_input = op == u"TON" ? rung : !rung;
            if (!timing_input) {
                tt = 0;
                acc = 0;
                dn = op == u"TON" ? 0 : 1;
                return rung;
            }
            // A TOF times only from its done state; a TON until done.
            const bool may_time = op == u"TON" ? dn == 0 : dn != 0;
            if (!may_time)
                return rung;
            if (tt == 0) {
                tt = 1;  // timing starts now, from 0
            } else {
                acc += double(now_ - last_run_.value(t, now_));
            }
            last_run_.insert(t, now_);
            if (acc >= pre) {
                acc = pre;
                tt = 0;
                dn = op == u"TON" ? 1 : 0;
            }
            return rung;
        }
        if (op == u"RTO") {
            const QString t = ref(0).key;
            double &en = bit(t + QStringLiteral(".en")), &tt = bit(t + QStringLiteral(".tt")), &dn = bit(t + QStringLiteral(".dn")), &acc = bit(t + QStringLiteral(".acc"));
            en = rung;
            if (!rung || dn != 0) {
                tt = 0;
                return rung;
            }
            if (tt == 0)
                tt = 1;  // timing starts again now, from the time it kept
            else
                acc += double(now_ - last_run_.value(t, now_));
            last_run_.insert(t, now_);
            if (acc >= values_.value(t + QStringLiteral(".pre"))) {
                acc = values_.value(t + QStringLiteral(".pre"));
                tt = 0;
                dn = 1;
            }
            return rung;
        }
        if (op == u"CTU" || op == u"CTD") {
            const QString c = ref(0).key;
            double& edge = bit(c + (op == u"CTU" ? QStringLiteral(".cu") : QStringLiteral(".cd")));
            double& acc = bit(c + QStringLiteral(".acc"));
            if (rung && edge == 0)
                acc += op == u"CTU" ? 1 : -1;
            edge = rung;
            bit(c + QStringLiteral(".dn")) = acc >= values_.value(c + QStringLiteral(".pre"));
            return rung;
        }
        if (op == u"RES") {
            if (rung) {
                const Ref r = ref(0);
                for (const QString& m : members(r.kind))
                    if (m != u".pre")
                        values_[r.key + m] = 0;
            }
            return rung;
        }
        if (op == u"MOV") {
            if (rung)
                store(ref(1), load(ref(0)));
            return rung;
        }
        if (op == u"CLR") {
            if (rung)
                store(ref(0), 0);
            return rung;
        }
        if (op == u"ADD") {
            if (rung)
                store(ref(2), load(ref(0)) + load(ref(1)));
            return rung;
        }
        if (op == u"COP") {
            if (rung)
                store(ref(1), load(ref(0)));
            return rung;
        }
        if (op == u"NOP")
            return rung;
        if (op == u":=") {
            if (rung)
                store(ref(0), load(ref(1)));
            return rung;
        }
        if (op == u"JSR") {
            if (rung)
                run_routine(in.args[0], depth + 1);
            return rung;
        }
        const double a = load(ref(0));
        const double b = load(ref(1));
        bool c = false;
        if (op == u"EQU")
            c = a == b;
        else if (op == u"NEQ")
            c = a != b;
        else if (op == u"LES")
            c = a < b;
        else if (op == u"LEQ")
            c = a <= b;
        else if (op == u"GRT")
            c = a > b;
        else
            c = a >= b;
        return rung && c;
    }
};

}  // namespace rll_model
