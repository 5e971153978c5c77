#include "logic/export/studio5000/rll_export.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/name_renames.h"
#include "logic/export/studio5000/rung_text.h"
#include "logic/export/studio5000/xml_text.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <cmath>
#include <algorithm>
#include <exception>
#include <optional>
#include <variant>

namespace hmi::logic::studio5000 {

void InstanceTags::enter(const QString& name, const QString& fb_type, const Value& preset)
{
    const auto it = index_.constFind(name);
    if (it != index_.constEnd()) {
        entries_[*it].fb_type = fb_type;
        entries_[*it].preset = preset;
        return;
    }
    index_.insert(name, entries_.size());
    entries_.push_back({name, fb_type, preset});
}

const InstanceTags::Entry* InstanceTags::find(const QString& name) const
{
    const auto it = index_.constFind(name);
    return it == index_.constEnd() ? nullptr : &entries_[*it];
}

QString presets_differ_warning(const QString& instance, const QString& fb_type, const Value& kept, const Value& other)
{
    const auto text = [&](const Value& v) {
        const QString pre = instance_preset_text(fb_type, v);
        return pre.isEmpty() ? QStringLiteral("0") : pre;
    };
    return QStringLiteral("Ladder: ") + fb_type + u'(' + instance + QStringLiteral(") is given the presets ")
        + text(other) + QStringLiteral(" and ") + text(kept)
        + QStringLiteral(" in different rungs -- Studio 5000 holds one preset per tag (its PRE member), which the file "
                         "sets to ")
        + text(kept) + QStringLiteral("; give each rung an instance of its own in Tornelo and re-export.");
}

QString compare_instruction(QStringView opr)
{
    for (const CompareInstruction& c : kCompareInstructions) {
        if (c.opr == opr)
            return c.instr.toString();
    }
    return {};
}

namespace {

const QString kRawIdent = QStringLiteral("[A-Za-z_][A-Za-z0-9_.\\[\\]:]*");
const QString kRawOperand = kRawIdent + QStringLiteral("|-?\\d+(?:\\.\\d+)?");

const QRegularExpression& raw_bare_tag_re()
{
    static const QRegularExpression re = py_regex(QStringLiteral("^\\s*(") + kRawIdent + QStringLiteral(")\\s*$"));
    return re;
}
const QRegularExpression& raw_not_tag_re()
{
    static const QRegularExpression re =
        py_regex(QStringLiteral("^\\s*NOT\\s+(") + kRawIdent + QStringLiteral(")\\s*$"),
                 QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression& raw_compare_re()
{
    static const QRegularExpression re =
        py_regex(QStringLiteral("^\\s*(?P<tag1>") + kRawOperand +
                 QStringLiteral(")\\s*(?P<opr><=|>=|<>|=|<|>)\\s*(?P<tag2>") + kRawOperand + QStringLiteral(")\\s*$"));
    return re;
}

// A record key as text the way the renderer reads it: absent gives `def`, a
// stored text as it stands, anything else in its text form ("None" for null).
QString key_or(const Dict& node, QStringView key, const QString& def)
{
    const Value* v = node.find(key);
    if (v == nullptr)
        return def;
    return v->is_string() ? v->as_string() : py_str(*v);
}

// A key whose empty or null value counts as missing: the empty text then.
QString key_or_empty(const Dict& node, QStringView key)
{
    const Value v = node.get(key);
    if (!v.truthy())
        return {};
    return v.is_string() ? v.as_string() : py_str(v);
}

Dict as_node(const Value& v) { return v.is_dict() ? v.as_dict() : Dict(); }

// The type as a warning names it: "None" when absent.
QString type_text(const Dict& node)
{
    const Value* v = node.find(u"type");
    return v == nullptr ? QStringLiteral("None") : (v->is_string() ? v->as_string() : py_str(*v));
}

// The flat tag text of a reference ("Tank.Level", "Valves[3].Open"); empty
// when an index is not an integer literal.
bool varref_to_flat_tag_text(const VarRef& ref, QString& out)
{
    out = ref.name;
    for (const Trailer& trailer : ref.trailers) {
        if (const auto* member = std::get_if<MemberTrailer>(&trailer)) {
            out += u'.' + member->name;
            continue;
        }
        const ExprPtr& index = std::get<IndexTrailer>(trailer).index_expr;
        if (!index || index->kind != ExprKind::NumberLit)
            return false;
        const auto& lit = static_cast<const NumberLit&>(*index);
        if (lit.is_float())
            return false;
        out += u'[' + QString::number(std::get<std::int64_t>(lit.value)) + u']';
    }
    return true;
}

bool expr_as_rll_operand(const Expr& expr, QString& out)
{
    switch (expr.kind) {
        case ExprKind::VarRef:
            return varref_to_flat_tag_text(static_cast<const VarRef&>(expr), out);
        case ExprKind::NumberLit: {
            const auto& lit = static_cast<const NumberLit&>(expr);
            out = lit.is_float() ? float_repr(std::get<double>(lit.value))
                                 : QString::number(std::get<std::int64_t>(lit.value));
            return true;
        }
        case ExprKind::BoolLit:
            out = static_cast<const BoolLit&>(expr).value ? QStringLiteral("1") : QStringLiteral("0");
            return true;
        default:
            return false;
    }
}

// Rung text of a parsed condition, or false when it has no RLL form.
bool render_expr(const Expr& expr, QStringView prefix, QString& out)
{
    if (expr.kind == ExprKind::BinOp) {
        const auto& bin = static_cast<const BinOp&>(expr);
        if (!bin.left || !bin.right)
            return false;
        if (bin.op == BinaryOperator::And || bin.op == BinaryOperator::Or) {
            QString left;
            QString right;
            const bool l_ok = render_expr(*bin.left, prefix, left);
            const bool r_ok = render_expr(*bin.right, prefix, right);
            if (!l_ok || !r_ok)
                return false;
            out = bin.op == BinaryOperator::And ? left + right : u'[' + left + u',' + right + u']';
            return true;
        }
        if (is_comparison(bin.op)) {
            QString left;
            QString right;
            if (!expr_as_rll_operand(*bin.left, left) || !expr_as_rll_operand(*bin.right, right))
                return false;
            out = compare_instruction(op_text(bin.op)) + u'(' + strip_prefix(left, prefix) + u',' +
                  strip_prefix(right, prefix) + u')';
            return true;
        }
        return false;
    }
    if (expr.kind == ExprKind::UnaryOp) {
        const auto& un = static_cast<const UnaryOp&>(expr);
        if (un.op != UnaryOperator::Not || !un.operand || un.operand->kind != ExprKind::VarRef)
            return false;
        QString tag;
        if (!varref_to_flat_tag_text(static_cast<const VarRef&>(*un.operand), tag) || tag.isEmpty())
            return false;
        out = QStringLiteral("XIO(") + strip_prefix(tag, prefix) + u')';
        return true;
    }
    if (expr.kind == ExprKind::VarRef) {
        QString tag;
        if (!varref_to_flat_tag_text(static_cast<const VarRef&>(expr), tag) || tag.isEmpty())
            return false;
        out = QStringLiteral("XIC(") + strip_prefix(tag, prefix) + u')';
        return true;
    }
    return false;
}

QString render_raw_term(const QString& text, QStringView prefix, QStringList& warnings)
{
    const QString term = py_strip(text);
    if (const QRegularExpressionMatch m = raw_compare_re().match(term); m.hasMatch()) {
        // The pattern takes only the six comparisons, each with its instruction.
        return compare_instruction(m.captured(u"opr")) + u'(' + strip_prefix(m.captured(u"tag1"), prefix) + u',' +
               strip_prefix(m.captured(u"tag2"), prefix) + u')';
    }
    if (const QRegularExpressionMatch m = raw_not_tag_re().match(term); m.hasMatch())
        return QStringLiteral("XIO(") + strip_prefix(m.captured(1), prefix) + u')';
    if (const QRegularExpressionMatch m = raw_bare_tag_re().match(term); m.hasMatch())
        return QStringLiteral("XIC(") + strip_prefix(m.captured(1), prefix) + u')';
    const QString rendered = raw_condition_to_rll(term, prefix);
    if (!rendered.isEmpty())
        return rendered;
    warnings.append(QStringLiteral("Ladder: a condition's Raw ST term (") + quoted_form(term) +
                    QStringLiteral(") is too complex to convert to an RLL instruction (only a bare tag, \"NOT tag\", "
                                   "or one comparison convert automatically) -- rendered as EQU(1,0) (always FALSE) "
                                   "so this rung's output stays OFF instead of silently running with the interlock "
                                   "missing. Replace with equivalent contact/compare instructions by hand in Studio "
                                   "5000, or move this rung's logic into an ST routine instead."));
    return QStringLiteral("EQU(1,0)");
}

// Replaces every letter, digit or "_" -less character by "_" for a one-shot's
// storage bit name.
QString storage_bit_name(const QString& tag)
{
    QString out = QStringLiteral("OS_");
    const QList<uint> cps = tag.toUcs4();
    for (const uint u : cps) {
        const char32_t c = u;
        if (c == U'_' || QChar::isLetterOrNumber(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += u'_';
    }
    return out;
}

// Why a rung operand names nothing the export writes.
enum class Missing { None, Excluded, Dropped, OtherNamespace, Undeclared, StInstance, BlockMember };

// The operand the rung writes for a tag reference as stored (`given`) and
// without its namespace (`given_stripped`): an instance member under the
// instance's exported name, a tag under its declared one. Anything but
// Missing::None when the tag is one the export left out or one of another
// device's namespace, which no tag of the program answers.
Missing rung_operand(const QString& given, const QString& given_stripped, QStringView prefix, const RllNames* names,
                     QString& out)
{
    out = given_stripped;
    if (!names || !names->check_operands)
        return Missing::None;
    // A tag the export moved into its namespace under a new name is named
    // by that name, as the routines bound to it are: from here on it is
    // the tag of the new name.
    const QString moved = names->moved ? names->moved->value(given) : QString();
    const QString& raw = moved.isEmpty() ? given : moved;
    const QString stripped = moved.isEmpty() ? given_stripped : strip_prefix(moved, prefix);
    out = stripped;
    if (raw.contains(u':') && !in_export_namespace(raw, prefix))
        return Missing::OtherNamespace;
    QStringView base = stripped;
    if (base.endsWith(u']') && base.lastIndexOf(u'[') > 0)
        base = base.left(base.lastIndexOf(u'['));
    for (const auto& [set, why] : {std::pair{names->excluded, Missing::Excluded}, std::pair{names->dropped, Missing::Dropped}}) {
        if (set && !set->isEmpty() && (set->contains(stripped) || set->contains(base.toString())))
            return why;
    }
    qsizetype end = 0;
    while (end < stripped.size() && stripped[end] != u'.' && stripped[end] != u'[')
        ++end;
    // A name stored with the namespace is the controller's tag, never an
    // instance of the program that happens to share it.
    const bool controller_tag = !prefix.isEmpty() && raw != stripped;
    if (const auto it = names->instances.constFind(stripped.left(end)); !controller_tag && it != names->instances.cend()) {
        out = *it + stripped.mid(end);
        return Missing::None;
    }
    if (names->renames)
        out = renamed_path(stripped, *names->renames);
    if (names->declared) {
        qsizetype root = 0;
        while (root < out.size() && out[root] != u'.' && out[root] != u'[')
            ++root;
        // Literals (a compare's number) are no names.
        const bool name = root > 0 && (out[0].isLetter() || out[0] == u'_');
        if (name && !names->declared->contains(out.left(root).toCaseFolded()))
            return Missing::Undeclared;
    }
    return Missing::None;
}

QString excluded_operand(const RllNames& names, const QString& tag, Missing why, QStringView prefix, bool output,
                         QStringList& warnings)
{
    QString reason;
    switch (why) {
        case Missing::OtherNamespace:
            reason = QStringLiteral("', which is outside the ")
                + (prefix.isEmpty() ? QStringLiteral("unprefixed") : u'\'' + prefix.toString() + QStringLiteral(":'"))
                + QStringLiteral(" namespace the export writes (no tag of the program answers it) -- ");
            break;
        case Missing::Dropped:
            reason = QStringLiteral("', which was left out of the export (a data type has its name, and the type's "
                                    "tag keeps it) -- ");
            break;
        case Missing::Undeclared:
            reason = QStringLiteral("', which no tag of the project declares (so no tag of the export answers it) -- ");
            break;
        case Missing::BlockMember:
            reason = QStringLiteral("' as a tag: the soft PLC reads a tag of that name there, not the member of "
                                    "the ladder's timer or counter, and Studio 5000 has no such member or tag -- ");
            break;
        case Missing::StInstance:
            reason = QStringLiteral("', an instance of a Structured Text routine, which Studio 5000 has in another "
                                    "form there (a TON as its DINT accumulator, the other blocks as written) -- ");
            break;
        default:
            reason = QStringLiteral("', which was left out of the export (its name isn't a legal Studio 5000 "
                                    "identifier) -- ");
            break;
    }
    const QString remedy = why == Missing::OtherNamespace ? QStringLiteral("; move the tag into that namespace in "
                                                                           "Tornelo and re-export.")
        : why == Missing::Undeclared  ? QStringLiteral("; add the tag in Tornelo and re-export.")
        : why == Missing::StInstance  ? QStringLiteral("; convert it by hand in Studio 5000.")
        : why == Missing::BlockMember ? QStringLiteral("; read the block's output with a timer or counter bit (or a "
                                                       "free term) in Tornelo and re-export.")
                                      : QStringLiteral("; rename the tag in Tornelo and re-export.");
    warnings.append(QStringLiteral("Ladder: rung ") + QString::number(names.rung) + QStringLiteral(" of routine '")
                    + names.routine + (output ? QStringLiteral("' writes tag '") : QStringLiteral("' reads tag '"))
                    + tag + reason
                    + (output ? QStringLiteral("that output is exported as NOP()")
                              : QStringLiteral("rendered as EQU(1,0) (always FALSE) so this rung's output stays OFF"))
                    + remedy);
    return output ? QStringLiteral("NOP()") : QStringLiteral("EQU(1,0)");
}

// "rung N of routine 'R': " where the names give them, for a warning.
QString rung_place(const RllNames* names)
{
    if (!names || names->routine.isEmpty())
        return {};
    return QStringLiteral("rung ") + QString::number(names->rung) + QStringLiteral(" of routine '") + names->routine
        + QStringLiteral("': ");
}

QString instance_name(const QString& stored, const RllNames* names)
{
    return names ? names->instances.value(stored, stored) : stored;
}

bool is_timer_type(QStringView t) { return t == u"TON" || t == u"TOF" || t == u"TP"; }
bool is_counter_type(QStringView t) { return t == u"CTU" || t == u"CTD"; }

QString instance_type(const QString& stored, const RllNames* names)
{
    if (!names)
        return {};
    if (const auto it = names->routine_types.constFind(stored); it != names->routine_types.cend())
        return *it;
    return names->instance_types ? names->instance_types->value(stored) : QString();
}

// Whether a ladders' timer or counter has the name `stored` in another
// letter case only: the soft PLC's names know letter case, where the target
// reads the name as that block's.
bool names_block_in_other_case(const QString& stored, const RllNames* names)
{
    if (!names)
        return false;
    const QString folded = stored.toCaseFolded();
    for (const QHash<QString, QStringList>* spellings : {&names->routine_spellings, names->instance_spellings}) {
        if (!spellings)
            continue;
        for (const QString& spelt : spellings->value(folded))
            if (spelt != stored)
                return true;
    }
    return false;
}

// Whether a rung operand as stored ("T1.Q", "T2.ET", also "t1.q") names a
// member of a ladder's timer or counter, which the target names otherwise.
bool names_block_member(const QString& stored, const RllNames* names)
{
    const qsizetype dot = stored.indexOf(u'.');
    if (!names || !names->check_operands || dot <= 0 || stored.indexOf(u'.', dot + 1) >= 0 || stored.contains(u'[') || stored.contains(u':'))
        return false;
    const QString type = instance_type(stored.left(dot), names);
    return is_timer_type(type) || is_counter_type(type) || names_block_in_other_case(stored.left(dot), names);
}

bool is_compare(QStringView op)
{
    return op == u"EQU" || op == u"NEQ" || op == u"LES" || op == u"LEQ" || op == u"GRT" || op == u"GEQ";
}

bool compare_holds(QStringView op, double a, double b)
{
    return op == u"EQU" ? a == b : op == u"NEQ" ? a != b : op == u"LES" ? a < b : op == u"LEQ" ? a <= b
         : op == u"GRT" ? a > b : a >= b;
}

// A free term's reads of the ladders' timers and counters under the
// target's members (Q as DN, ET and CV as ACC); a time or
// count standing alone as a contact is TRUE while it is not 0, and an
// off-delay's elapsed time only while it times (the target keeps its ACC at
// the preset once timed out, where the soft PLC's is 0 again). Its other
// tags are named as a rung's operands are (the text has them as stored):
// a tag the export moved or renamed by its name in the file.
QString raw_members(const QString& text, QStringView prefix, const RllNames* names, QStringList& warnings)
{
    static const QRegularExpression instruction(QStringLiteral("([A-Z]+)\\(([^()]*)\\)"));
    QString out;
    qsizetype last = 0;
    for (auto it = instruction.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString op = m.captured(1);
        QStringList args = m.captured(2).split(u',');
        int elapsed = -1;  // the operand that reads an off-delay's elapsed time
        bool number = false;
        bool changed = false;
        for (int i = 0; i < args.size(); ++i) {
            const QString given = args[i];
            args[i] = strip_prefix(given, prefix);
            // Literals are no names.
            if (args[i].isEmpty() || !(args[i][0].isLetter() || args[i][0] == u'_')) {
                changed = changed || args[i] != given;
                continue;
            }
            const qsizetype dot = args[i].indexOf(u'.');
            const bool member_read = dot > 0 && args[i].indexOf(u'.', dot + 1) < 0 && !args[i].contains(u'[');
            const QString root = member_read ? args[i].left(dot) : QString();
            const QString field = member_read ? args[i].mid(dot + 1) : QString();
            const QString type = member_read ? instance_type(root, names) : QString();
            // A member of a block named in another letter case: a tag of
            // that name to the soft PLC, the block's member to the target.
            if (member_read && type.isEmpty() && names && names->check_operands
                && names_block_in_other_case(root, names))
                return excluded_operand(*names, args[i], Missing::BlockMember, prefix, false, warnings);
            if (type.isEmpty() || (!is_timer_type(type) && !is_counter_type(type))) {
                const QString stripped = args[i];
                if (const Missing why = rung_operand(given, stripped, prefix, names, args[i]); why != Missing::None)
                    return excluded_operand(*names, stripped, why, prefix, false, warnings);
                changed = changed || args[i] != given;
                continue;
            }
            const QString member = studio_fb_field(type, field);
            if (member == u"ACC" || member == u"PRE")
                number = true;
            if (type == u"TOF" && member == u"ACC" && field.compare(u"ACC", Qt::CaseInsensitive) != 0)
                elapsed = i;
            args[i] = instance_name(root, names) + u'.' + member;
            changed = true;
        }
        if (!changed)
            continue;
        QString instr = op + u'(' + args.join(u',') + u')';
        const QString tt = elapsed >= 0 ? args[elapsed].chopped(4) + QStringLiteral(".TT") : QString();
        if ((op == u"XIC" || op == u"XIO") && number) {
            const QString cmp = (op == u"XIC" ? QStringLiteral("NEQ(") : QStringLiteral("EQU(")) + args[0]
                + QStringLiteral(",0)");
            instr = tt.isEmpty() ? cmp
                : op == u"XIC" ? QStringLiteral("XIC(") + tt + u')' + cmp
                               : QStringLiteral("[XIO(") + tt + QStringLiteral("),") + cmp + u']';
        } else if (!tt.isEmpty() && args.size() == 2 && is_compare(op)) {
            // The soft PLC's elapsed time is the ACC while TT, else 0.
            bool literal = false;
            const double other = args[1 - elapsed].toDouble(&literal);
            if (literal) {
                const bool at_zero = elapsed == 0 ? compare_holds(op, 0, other) : compare_holds(op, other, 0);
                instr = at_zero ? QStringLiteral("[XIO(") + tt + QStringLiteral("),") + instr + u']'
                                : QStringLiteral("XIC(") + tt + u')' + instr;
            } else {
                warnings.append(QStringLiteral("Ladder: ") + rung_place(names) + QStringLiteral("the term ") + instr
                                + QStringLiteral(" compares an off-delay timer's elapsed time, which Studio 5000 keeps "
                                                 "at the preset once the delay has run out where the soft PLC's is 0 "
                                                 "again -- written as it stands; compare it only while the timer's "
                                                 "TT is set."));
            }
        }
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += instr;
        last = m.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}



// The roots of every tag operand of a rung text.
QSet<QString> operand_roots(const QString& text)
{
    static const QRegularExpression instruction(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*\\(([^()]*)\\)"));
    QSet<QString> out;
    for (auto it = instruction.globalMatch(text); it.hasNext();) {
        const QString args = it.next().captured(1);
        for (const QString& a : args.split(u',')) {
            const QString t = a.trimmed();
            if (!t.isEmpty() && (t[0].isLetter() || t[0] == u'_'))
                out.insert(folded_operand_root(t));
        }
    }
    return out;
}

// The rungs of one condition and its outputs. The target evaluates a rung
// once and feeds all its outputs that one condition, where the soft PLC
// evaluates it again for each output: an output after one that wrote what
// the condition reads starts a rung of its own with the condition again,
// and so does an output after one with rungs that must follow it at once.
QStringList rung_texts(const QString& condition, const std::vector<RenderedOutput>& parts)
{
    QStringList rungs;
    if (parts.empty()) {
        rungs.append(condition + u';');
        return rungs;
    }
    const QSet<QString> reads = operand_roots(condition);
    QString series;
    QSet<QString> written;
    const auto close = [&] {
        if (series.isEmpty())
            return;
        rungs.append(condition + series + u';');
        series.clear();
        written.clear();
    };
    for (const RenderedOutput& part : parts) {
        if (!series.isEmpty() && written.intersects(reads))
            close();
        series += part.text;
        written.unite(part.writes);
        if (!part.after.isEmpty()) {
            close();
            rungs.append(part.after);
        }
    }
    close();
    return rungs;
}

}  // namespace

std::optional<QString> studio_fb_member(const QString& fb_type, const QString& field)
{
    const bool timer = is_timer_type(fb_type);
    if (!timer && !is_counter_type(fb_type))
        return std::nullopt;
    if (field.compare(u"Q", Qt::CaseInsensitive) == 0)
        return QStringLiteral("DN");
    if (field.compare(timer ? u"ET" : u"CV", Qt::CaseInsensitive) == 0)
        return QStringLiteral("ACC");
    return std::nullopt;
}

QString studio_fb_field(const QString& fb_type, const QString& field)
{
    return studio_fb_member(fb_type, field).value_or(field);
}

QString render_parsed_expr_as_rll(const Expr& expr, QStringView prefix)
{
    QString out;
    return render_expr(expr, prefix, out) ? out : QString();
}

QString raw_condition_to_rll(const QString& text, QStringView prefix)
{
    try {
        const RoutineAst ast = parse_routine(QStringLiteral("IF (") + text + QStringLiteral(") THEN X := 1; END_IF;"));
        if (ast.body.empty() || !ast.body.front() || ast.body.front()->kind != StmtKind::If)
            return {};
        const auto& stmt = static_cast<const IfStmt&>(*ast.body.front());
        if (stmt.branches.empty() || !stmt.branches.front().condition)
            return {};
        return render_parsed_expr_as_rll(*stmt.branches.front().condition, prefix);
    } catch (const std::exception&) {
        return {};
    }
}

QString render_rll_condition(const Value& value, QStringView prefix, QStringList& warnings, const RllNames* names,
                             EdgeRungs* edges)
{
    if (value.is_null())
        return {};
    const Dict node = as_node(value);
    const QString type = node.get(u"type").is_string() ? node.get(u"type").as_string() : QString();
    const bool typed = node.get(u"type").is_string();
    if (typed && type == u"contact") {
        const QString op = key_or(node, u"op", QStringLiteral("XIC"));
        const QString raw = key_or_empty(node, u"tag");
        const QString stripped = strip_prefix(raw, prefix);
        if (names_block_member(raw, names))
            return excluded_operand(*names, raw, Missing::BlockMember, prefix, false, warnings);
        QString tag;
        if (const Missing why = rung_operand(raw, stripped, prefix, names, tag); why != Missing::None)
            return excluded_operand(*names, stripped, why, prefix, false, warnings);
        if (op == u"OSR" || op == u"OSF") {
            // The edge of the contact's own tag: the target's one-shots
            // take the edge of their rung condition, so the tag goes alone
            // into one on a rung ahead, and the contact's place reads its
            // output bit, as the soft PLC reads its edge block's Q.
            QString output = key_or_empty(node, u"instance");
            // A name the export makes up here that is an edge instance of
            // the user's takes a number: the two are two blocks.
            const auto free_of_instances = [&](const QString& name) {
                if (!names || !names->edge_instances || !names->edge_instances->contains(name.toCaseFolded()))
                    return name;
                for (int n = 1;; ++n)
                    if (const QString next = name + u'_' + QString::number(n);
                        !names->edge_instances->contains(next.toCaseFolded()))
                        return next;
            };
            // An instance that contacts of both kinds run is one block of
            // its last contact's kind in the soft PLC: the file takes that.
            QString one_shot = op;
            if (const QString declared = names && !output.isEmpty() ? names->edge_ops.value(output) : QString();
                !declared.isEmpty() && declared != op) {
                one_shot = declared;
                warnings.append(QStringLiteral("Ladder: ") + rung_place(names) + QStringLiteral("the edge contact ")
                                + op + u'(' + stripped + QStringLiteral(") on instance '") + output
                                + QStringLiteral("' runs as a ")
                                + (declared == u"OSR" ? QStringLiteral("rising") : QStringLiteral("falling"))
                                + QStringLiteral(" edge in Tornelo, whose block takes the kind of the routine's "
                                                 "last contact on it -- written as ")
                                + declared + QStringLiteral("; give each kind of edge an instance of its own."));
            }
            const bool made_up = output.isEmpty();
            if (made_up)
                output = free_of_instances(storage_bit_name(tag));
            const QString storage = free_of_instances(output + QStringLiteral("_Storage"));
            const QString exported = instance_name(output, names);
            if (edges) {
                edges->rungs.append(QStringLiteral("XIC(") + tag + u')' + one_shot + u'(' + instance_name(storage, names)
                                    + u',' + exported + QStringLiteral(");"));
                edges->bits << output << storage;
                edges->added << storage;
                if (made_up)
                    edges->added << output;
                if (one_shot == u"OSR")
                    edges->rising_storage.append(instance_name(storage, names));
            }
            return QStringLiteral("XIC(") + exported + u')';
        }
        return op + u'(' + tag + u')';
    }
    if (typed && type == u"compare") {
        QString instr = compare_instruction(key_or(node, u"opr", QStringLiteral("=")));
        if (instr.isEmpty())
            instr = QStringLiteral("EQU");
        const QString raw1 = key_or_empty(node, u"tag1");
        const QString raw2 = key_or_empty(node, u"tag2");
        for (const QString* raw : {&raw1, &raw2})
            if (names_block_member(*raw, names))
                return excluded_operand(*names, *raw, Missing::BlockMember, prefix, false, warnings);
        const QString stripped1 = strip_prefix(raw1, prefix);
        const QString stripped2 = strip_prefix(raw2, prefix);
        QString tag1;
        QString tag2;
        if (const Missing why = rung_operand(raw1, stripped1, prefix, names, tag1); why != Missing::None)
            return excluded_operand(*names, stripped1, why, prefix, false, warnings);
        if (const Missing why = rung_operand(raw2, stripped2, prefix, names, tag2); why != Missing::None)
            return excluded_operand(*names, stripped2, why, prefix, false, warnings);
        return instr + u'(' + tag1 + u',' + tag2 + u')';
    }
    if (typed && type == u"fb_bit") {
        const QString instance = key_or_empty(node, u"instance");
        const QString field = key_or(node, u"field", QStringLiteral("Q"));
        // An instance no ladder has: a Structured Text routine's, which
        // the file has in another form, or none at all.
        if (names && names->check_operands && instance_type(instance, names).isEmpty()
            && !names->instances.contains(instance) && !names->edge_outputs.contains(instance)) {
            if (names->st_instances && names->st_instances->contains(instance))
                return excluded_operand(*names, instance + u'.' + field, Missing::StInstance, prefix, false, warnings);
            if (names->declared && !names->declared->contains(instance.toCaseFolded()))
                return excluded_operand(*names, instance + u'.' + field, Missing::Undeclared, prefix, false, warnings);
        }
        const QString fb_type = instance_type(instance, names);
        const QString member = studio_fb_field(fb_type, field);
        const QString exported = instance_name(instance, names);
        // An edge block's Q is the one-shot's output bit.
        if (names && fb_type.isEmpty() && names->edge_outputs.contains(instance)
            && field.compare(u"Q", Qt::CaseInsensitive) == 0)
            return QStringLiteral("XIC(") + exported + u')';
        // The elapsed time or count is a DINT, which no XIC reads: the soft
        // PLC takes it as TRUE when it is not 0. An off-delay's elapsed time
        // is 0 again in the soft PLC once it timed out, where the target
        // keeps its ACC at the preset: only while it times (TT).
        if (member == u"ACC" && fb_type == u"TOF")
            return QStringLiteral("XIC(") + exported + QStringLiteral(".TT)NEQ(") + exported + QStringLiteral(".ACC,0)");
        if (member == u"ACC" || member == u"PRE")
            return QStringLiteral("NEQ(") + exported + u'.' + member + QStringLiteral(",0)");
        return QStringLiteral("XIC(") + exported + u'.' + member + u')';
    }
    if (typed && type == u"raw") {
        const QString text = key_or_empty(node, u"text");
        // A tag of another device's namespace in the term reads nothing
        // the file declares.
        if (names && names->check_operands) {
            static const QRegularExpression qualified(
                QStringLiteral("(?<![A-Za-z0-9_.:])[A-Za-z_][A-Za-z0-9_]*:[A-Za-z_][A-Za-z0-9_.\\[\\]]*"));
            for (auto it = qualified.globalMatch(text); it.hasNext();) {
                const QString tag = it.next().captured(0);
                if (!in_export_namespace(tag, prefix))
                    return excluded_operand(*names, tag, Missing::OtherNamespace, prefix, false, warnings);
            }
        }
        if (!names)
            return render_raw_term(text, prefix, warnings);
        return raw_members(render_raw_term(text, {}, warnings), prefix, names, warnings);
    }
    if (typed && (type == u"series" || type == u"parallel")) {
        const Value items_v = node.get(u"items");
        QStringList parts;
        if (items_v.is_list()) {
            for (const Value& item : items_v.as_list())
                parts.append(render_rll_condition(item, prefix, warnings, names, edges));
        }
        return type == u"series" ? parts.join(QString()) : u'[' + parts.join(u',') + u']';
    }
    warnings.append(QStringLiteral("Ladder: unrecognized condition node type '") + type_text(node) +
                    QStringLiteral("' -- rendered as EQU(1,0) (always FALSE) so this rung's output stays OFF "
                                   "instead of silently running with this condition missing."));
    return QStringLiteral("EQU(1,0)");
}

QStringList render_rll_outputs(const List& outputs, QStringView prefix, QStringList& warnings,
                               InstanceTags& instance_tags, const RllNames* names)
{
    QStringList texts;
    for (const RenderedOutput& o : render_rll_output_parts(outputs, prefix, warnings, instance_tags, names))
        texts.append(o.text);
    return texts;
}

std::vector<RenderedOutput> render_rll_output_parts(const List& outputs, QStringView prefix, QStringList& warnings,
                                                   InstanceTags& instance_tags, const RllNames* names)
{
    std::vector<RenderedOutput> parts;
    for (const Value& value : outputs) {
        RenderedOutput& part = parts.emplace_back();
        QString& text = part.text;
        const Dict node = as_node(value);
        const Value type_v = node.get(u"type");
        const QString type = type_v.is_string() ? type_v.as_string() : QString();
        const bool typed = type_v.is_string();
        if (typed && type == u"coil") {
            const QString raw = key_or_empty(node, u"tag");
            const QString stripped = strip_prefix(raw, prefix);
            QString tag;
            if (const Missing why = rung_operand(raw, stripped, prefix, names, tag); why != Missing::None) {
                text = excluded_operand(*names, stripped, why, prefix, true, warnings);
            } else {
                text = key_or(node, u"op", QStringLiteral("OTE")) + u'(' + tag + u')';
                part.writes.insert(folded_operand_root(tag));
            }
        } else if (typed && (type == u"timer" || type == u"counter")) {
            const bool timer = type == u"timer";
            const QString instance = key_or_empty(node, u"instance");
            const QString fb_type = key_or(node, u"fb_type", timer ? QStringLiteral("TON") : QStringLiteral("CTU"));
            const Value preset = node.get(timer ? u"preset_ms" : u"preset");
            if (const InstanceTags::Entry* before = instance_tags.find(instance);
                before && before->fb_type == fb_type && instance_preset_text(fb_type, before->preset) != instance_preset_text(fb_type, preset))
                warnings.append(presets_differ_warning(instance, fb_type, preset, before->preset));
            instance_tags.enter(instance, fb_type, preset);
            // The preset as the tag's PRE member gives it, the accumulator
            // from 0: the instruction's operands that the target requires.
            const QString pre = instance_preset_text(fb_type, preset);
            const QString exported = instance_name(instance, names);
            const std::optional<std::int64_t> soft = soft_preset(fb_type, preset);
            if (!soft)
                warnings.append(QStringLiteral("Ladder: ") + rung_place(names) + (timer ? QStringLiteral("timer '") : QStringLiteral("counter '"))
                                + fb_type + u'(' + instance + QStringLiteral(")' has the preset ") + py_repr(preset)
                                + (timer ? QStringLiteral(", which is no number of milliseconds the soft PLC times")
                                         : QStringLiteral(", which is no whole number the soft PLC counts to"))
                                + QStringLiteral(" -- written as ") + (pre.isEmpty() ? QStringLiteral("0") : pre)
                                + QStringLiteral("; give it a number in Tornelo and re-export."));
            else if (*soft > 2147483647LL || *soft < -2147483648LL)
                warnings.append(QStringLiteral("Ladder: ") + rung_place(names) + (timer ? QStringLiteral("timer '") : QStringLiteral("counter '"))
                                + fb_type + u'(' + instance + QStringLiteral(")' has the preset ")
                                + py_str(preset) + (timer ? QStringLiteral(" ms") : QString())
                                + QStringLiteral(", beyond the DINT that Studio 5000 holds it in -- written as ") + pre
                                + QStringLiteral("; give it a preset within that range in Tornelo and re-export."));
            if (const double stored = preset.is_bool() ? 0.0 : preset.to_double().value_or(0.0); timer && stored < 0)
                warnings.append(QStringLiteral("Ladder: ") + rung_place(names) + QStringLiteral("timer '") + fb_type
                                + u'(' + instance + QStringLiteral(")' has the negative preset ") + py_str(preset)
                                + QStringLiteral(" ms, which the soft PLC times as 0 and Studio 5000 faults on -- "
                                                 "written as 0; give it a preset of 0 or more in Tornelo and "
                                                 "re-export."));
            text = fb_type + u'(' + exported + u',' + (pre.isEmpty() ? QStringLiteral("0") : pre) + QStringLiteral(",0)");
            part.writes.insert(folded_operand_root(exported));
            if (timer) {
                if (fb_type == u"TP")
                    warnings.append(QStringLiteral("Ladder: timer 'TP(") + instance +
                                    QStringLiteral(")' has no Studio 5000 instruction (its timers are TON, TOF and "
                                                   "RTO) -- written as it stands, which Studio 5000 rejects; build "
                                                   "the pulse by hand there."));
                continue;
            }
            // The target's CTD counts on below 0 and has DN while the count
            // is at least the preset; the soft PLC's stops at 0 and has Q
            // while it is at most 0. Two rungs behind it keep the count and
            // make DN that Q, so every reader of DN reads Q.
            // (Not where the tag is another type's: an instance given two
            // types is declared as its last.)
            if ((fb_type == u"CTU" || fb_type == u"CTD") && (!names || instance_type(instance, names) == fb_type))
                part.prescan_bit = exported + (fb_type == u"CTU" ? QStringLiteral(".CU") : QStringLiteral(".CD"));
            if (fb_type == u"CTD") {
                part.after.append(QStringLiteral("LES(") + exported + QStringLiteral(".ACC,0)CLR(") + exported
                                  + QStringLiteral(".ACC);"));
                part.after.append(QStringLiteral("LEQ(") + exported + QStringLiteral(".ACC,0)OTE(") + exported
                                  + QStringLiteral(".DN);"));
            }
            // The soft PLC copies the count into the accumulator tag every
            // scan, after the call, whatever the rung: a rung of its own.
            if (const QString acc_raw = key_or_empty(node, u"acc_tag"); !acc_raw.isEmpty()) {
                const QString stripped = strip_prefix(acc_raw, prefix);
                QString acc;
                if (const Missing why = rung_operand(acc_raw, stripped, prefix, names, acc); why != Missing::None)
                    part.after.append(excluded_operand(*names, stripped, why, prefix, true, warnings) + u';');
                else
                    part.after.append(QStringLiteral("MOV(") + exported + QStringLiteral(".ACC,") + acc
                                      + QStringLiteral(");"));
            }
            // The rung text has no place for a counter's reset; dropping it
            // unannounced would export a counter that never resets.
            if (!node.get(u"reset_condition").is_null())
                warnings.append(QStringLiteral("Ladder: ") + rung_place(names) + QStringLiteral("counter '") + fb_type
                                + u'(' + instance + QStringLiteral(")' exported without its reset condition -- RLL has no place for it in "
                                               "the counter instruction; ")
                                + (fb_type == u"CTD"
                                       ? QStringLiteral("in Studio 5000 add a rung of that condition that moves "
                                                        "its PRE into its ACC right after the counter's own rung, "
                                                        "before the two rungs the export puts behind it (they keep "
                                                        "the count at 0 and set DN as the soft PLC's Q), as the soft "
                                                        "PLC loads the preset in the counter's call; RES would zero "
                                                        "the count.")
                                       : QStringLiteral("add the RES instruction by hand in Studio 5000.")));
        } else if (typed && type == u"motion") {
            const QString instance = key_or_empty(node, u"instance");
            const QString fb_type = key_or(node, u"fb_type", QStringLiteral("MC_Power"));
            instance_tags.enter(instance, QStringLiteral("MOTION_INSTRUCTION"), Value());
            text = fb_type + u'(' + instance_name(instance, names) + u',' + key_or_empty(node, u"axis_name") + u')';
            part.writes.insert(folded_operand_root(instance_name(instance, names)));
            warnings.append(QStringLiteral("Ladder: motion instruction '") + fb_type + u'(' + instance +
                            QStringLiteral(")' exported verbatim -- verify axis config and "
                                           "position/velocity/accel/decel tags by hand in Studio 5000; this "
                                           "exporter does not build AXIS_CIP_DRIVE tags or the motion group."));
        } else if (typed && type == u"raw_st") {
            text = QStringLiteral("NOP()");
            warnings.append(QStringLiteral("Ladder: a rung's raw_st output (") +
                            quoted_form(key_or(node, u"text", QString())) +
                            QStringLiteral(") has no RLL equivalent -- exported as NOP(); move this logic into an "
                                           "ST routine by hand."));
        } else {
            text = QStringLiteral("NOP()");
            warnings.append(QStringLiteral("Ladder: unrecognized output type '") + type_text(node) +
                            QStringLiteral("' -- exported as NOP()."));
        }
    }
    return parts;
}

void collect_instance_types(const Value& ladder_routine, QHash<QString, QString>& types)
{
    const Value rungs = as_node(ladder_routine).get(u"rungs");
    if (!rungs.is_list())
        return;
    for (const Value& rung : rungs.as_list()) {
        const Value outputs = as_node(rung).get(u"outputs");
        if (!outputs.is_list())
            continue;
        for (const Value& out : outputs.as_list()) {
            const Dict node = as_node(out);
            const QString type = node.get(u"type").is_string() ? node.get(u"type").as_string() : QString();
            if (type == u"timer" || type == u"counter")
                types.insert(key_or_empty(node, u"instance"),
                             key_or(node, u"fb_type", type == u"timer" ? QStringLiteral("TON") : QStringLiteral("CTU")));
        }
    }
}

QHash<QString, QStringList> block_spellings(const QHash<QString, QString>& types)
{
    QHash<QString, QStringList> out;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        if (is_timer_type(*it) || is_counter_type(*it))
            out[it.key().toCaseFolded()].append(it.key());
    return out;
}

namespace {

// Every edge contact (OSR, OSF) under `node`, in rung order, given to
// `visit` with its op: in the rungs' conditions, and with `whole_rungs`
// also in their outputs (a counter's reset condition after its rung's
// condition).
template <typename Visit>
void for_each_edge_contact(const Value& node, bool whole_rungs, const Visit& visit)
{
    if (node.is_list()) {
        for (const Value& item : node.as_list())
            for_each_edge_contact(item, whole_rungs, visit);
        return;
    }
    const Dict d = as_node(node);
    if (d.empty())
        return;
    const QString type = key_or_empty(d, u"type");
    if (type == u"contact") {
        const QString op = key_or(d, u"op", QStringLiteral("XIC"));
        if (op == u"OSR" || op == u"OSF")
            visit(d, op);
    } else if (type == u"series" || type == u"parallel") {
        for_each_edge_contact(d.get(u"items"), whole_rungs, visit);
    } else if (type == u"counter" && whole_rungs) {
        for_each_edge_contact(d.get(u"reset_condition"), whole_rungs, visit);
    } else if (type.isEmpty()) {
        for_each_edge_contact(d.get(u"condition"), whole_rungs, visit);
        if (whole_rungs)
            for_each_edge_contact(d.get(u"outputs"), whole_rungs, visit);
    }
}

// The output bit of every edge contact in the condition trees of `rungs`.
void collect_edge_outputs(const Value& rungs, QSet<QString>& out)
{
    for_each_edge_contact(rungs, false, [&](const Dict& d, const QString&) {
        const QString output = key_or_empty(d, u"instance");
        out.insert(output.isEmpty() ? storage_bit_name(key_or_empty(d, u"tag")) : output);
    });
}

// The one-shot of each edge instance as the soft PLC declares its block:
// the kind of the last contact on it, in rung order, a counter's reset
// condition after its rung's condition.
void collect_edge_ops(const Value& rungs, QHash<QString, QString>& ops)
{
    for_each_edge_contact(rungs, true, [&](const Dict& d, const QString& op) {
        if (const QString instance = key_or_empty(d, u"instance"); !instance.isEmpty())
            ops.insert(instance, op);
    });
}

}  // namespace

void collect_edge_instances(const Value& ladder_routine, QSet<QString>& folded)
{
    for_each_edge_contact(as_node(ladder_routine).get(u"rungs"), true, [&](const Dict& d, const QString&) {
        if (const QString instance = key_or_empty(d, u"instance"); !instance.isEmpty())
            folded.insert(instance.toCaseFolded());
    });
}

RllRoutine build_rll_routine(const Value& ladder_routine, QStringView prefix, const RllNames* names)
{
    RllNames numbered;
    if (names)
        numbered = *names;
    else
        numbered.check_operands = false;
    RllRoutine result;
    const Dict routine = as_node(ladder_routine);
    const Value rungs_v = routine.get(u"rungs");
    // A rung may read a timer or counter that a later rung declares.
    collect_instance_types(ladder_routine, numbered.routine_types);
    numbered.routine_spellings = block_spellings(numbered.routine_types);
    collect_edge_outputs(rungs_v, numbered.edge_outputs);
    collect_edge_ops(rungs_v, numbered.edge_ops);
    // (comment, text) of every rung written.
    std::vector<std::pair<QString, QString>> written;
    QStringList prescan_bits;
    if (rungs_v.is_list()) {
        qsizetype n = 0;
        for (const Value& rung_v : rungs_v.as_list()) {
            const Dict rung = as_node(rung_v);
            numbered.rung = n;
            const RllNames* rung_names = &numbered;
            EdgeRungs edges;
            const QString condition =
                render_rll_condition(rung.get(u"condition"), prefix, result.warnings, rung_names, &edges);
            for (const QString& bit : edges.bits)
                result.instance_tags.enter(bit, QStringLiteral("BOOL"), Value());
            result.added_bits.append(edges.added);
            const Value outputs = rung.get(u"outputs");
            std::vector<RenderedOutput> parts;
            if (outputs.is_list())
                parts = render_rll_output_parts(outputs.as_list(), prefix, result.warnings, result.instance_tags,
                                                rung_names);
            QStringList texts = edges.rungs;
            texts.append(rung_texts(condition, parts));
            prescan_bits.append(edges.rising_storage);
            for (const RenderedOutput& part : parts)
                if (!part.prescan_bit.isEmpty())
                    prescan_bits.append(part.prescan_bit);
            QString comment = key_or_empty(rung, u"comment");
            if (!prefix.isEmpty())
                comment.remove(prefix.toString() + u':');
            for (const QString& text : texts) {
                written.emplace_back(comment, text);
                comment.clear();  // on the first rung the rung became
            }
            ++n;
        }
    }
    // The controller's prescan sets a counter's CU or CD bit and a rising
    // one-shot's storage bit, so that a rung already true on the first scan
    // would not count; the soft PLC's blocks start with their input FALSE
    // and count it. A first rung clears them on the first scan.
    prescan_bits.removeDuplicates();
    result.added_bits.removeDuplicates();
    result.prescan_bits = prescan_bits;
    result.rungs = std::move(written);
    set_first_scan_rung(result, prescan_bits, QString());
    return result;
}

QString first_scan_rung(const QStringList& bits, const QString& guard)
{
    QString clears;
    for (const QString& bit : bits)
        clears += QStringLiteral("OTU(") + bit + u')';
    if (guard.isEmpty())
        return QStringLiteral("XIC(S:FS)") + clears + u';';
    // The guard is an OTE's bit, which the prescan clears: it is set from
    // the first time the rung runs, whichever scan that is (a ladder called
    // only once a condition holds), to the next prescan.
    return u'[' + QStringLiteral("XIO(") + guard + u')' + clears + QStringLiteral(",OTE(") + guard
        + QStringLiteral(")];");
}

void set_first_scan_rung(RllRoutine& routine, const QStringList& bits, const QString& guard)
{
    QStringList rung_elements;
    const auto add = [&](const QString& comment, const QString& text) {
        QString element = QStringLiteral("<Rung Number=\"%1\" Type=\"N\">").arg(rung_elements.size());
        if (!comment.isEmpty())
            element += QStringLiteral("<Comment>") + cdata(comment) + QStringLiteral("</Comment>");
        element += QStringLiteral("<Text>") + cdata(text) + QStringLiteral("</Text></Rung>");
        rung_elements.append(element);
    };
    if (!routine.prescan_bits.isEmpty() && !bits.isEmpty())
        add(QString(), first_scan_rung(bits, guard));
    for (const auto& [comment, text] : routine.rungs)
        add(comment, text);
    routine.rll_content_xml =
        QStringLiteral("<RLLContent>\n") + rung_elements.join(u'\n') + QStringLiteral("\n</RLLContent>");
}

QString ladder_members_in_st(const QString& body, const QHash<QString, LadderInstance>& instances,
                             const QString& routine, QStringList& warnings)
{
    if (instances.isEmpty())
        return body;
    // Code, not strings or comments.
    std::vector<char> code(std::size_t(body.size()), 1);
    for (qsizetype i = 0; i < body.size();) {
        const QChar c = body[i];
        qsizetype end = i + 1;
        if (c == u'\'' || c == u'"') {
            while (end < body.size() && body[end] != c)
                end += body[end] == u'$' ? 2 : 1;
            ++end;
        } else if (c == u'/' && i + 1 < body.size() && body[i + 1] == u'/') {
            while (end < body.size() && body[end] != u'\n')
                ++end;
        } else if (c == u'(' && i + 1 < body.size() && body[i + 1] == u'*') {
            end = body.indexOf(QStringLiteral("*)"), i + 2);
            end = end < 0 ? body.size() : end + 2;
        } else {
            i = end;
            continue;
        }
        end = std::min(end, body.size());
        std::fill(code.begin() + i, code.begin() + end, 0);
        i = end;
    }
    static const QRegularExpression member(
        QStringLiteral("(?<![A-Za-z0-9_.#])([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z_][A-Za-z0-9_]*)(?![A-Za-z0-9_(])"));
    QString out;
    qsizetype last = 0;
    QSet<QString> warned;
    for (auto it = member.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!code[std::size_t(m.capturedStart())])
            continue;
        const auto found = instances.constFind(m.captured(1).toCaseFolded());
        if (found == instances.cend())
            continue;
        const QString field = m.captured(2);
        const bool timer = is_timer_type(found->fb_type);
        const QString to = studio_fb_member(found->fb_type, field).value_or(QString());
        const QString read = m.captured(1) + u'.' + field;
        if (to.isEmpty() || (found->fb_type == u"TOF" && to == u"ACC")) {
            if (!warned.contains(read.toCaseFolded())) {
                warned.insert(read.toCaseFolded());
                warnings.append(QStringLiteral("Routine '") + routine + QStringLiteral("' reads '") + read
                                + QStringLiteral("' of the ladders' ") + found->fb_type + u' ' + found->exported
                                + (to.isEmpty() ? QStringLiteral(", a member the target's ")
                                           + (timer ? QStringLiteral("TIMER") : QStringLiteral("COUNTER"))
                                           + QStringLiteral(" does not have -- written as it stands; convert it by hand "
                                                            "in Studio 5000.")
                                                : QStringLiteral(" -- written as its ACC, which Studio 5000 keeps at "
                                                                 "the preset once the delay has run out where the "
                                                                 "soft PLC's elapsed time is 0 again; read it only "
                                                                 "while the timer's TT is set.")));
            }
            if (to.isEmpty())
                continue;
        }
        out += QStringView(body).mid(last, m.capturedStart() - last);
        out += found->exported + u'.' + to;
        last = m.capturedEnd();
    }
    if (last == 0)
        return body;
    out += QStringView(body).mid(last);
    return out;
}

QString build_rll_routine_xml(const QString& name, const QString& rll_content_xml, const QString& use)
{
    QString out = QStringLiteral("<Routine");
    if (!use.isEmpty())
        out += QStringLiteral(" Use=\"") + use + u'"';
    out += QStringLiteral(" Name=\"") + xml_escape(name) + QStringLiteral("\" Type=\"RLL\">\n");
    out += rll_content_xml;
    out += QStringLiteral("\n</Routine>");
    return out;
}

}  // namespace hmi::logic::studio5000
