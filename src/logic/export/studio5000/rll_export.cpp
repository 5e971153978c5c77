#include "logic/export/studio5000/rll_export.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/name_renames.h"
#include "logic/export/studio5000/rung_text.h"
#include "logic/export/studio5000/xml_text.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <exception>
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

// The operand the rung writes for a tag reference without its namespace:
// an instance member under the instance's exported name, a tag under its
// declared one. False when the tag is one the export left out.
bool rung_operand(const QString& stripped, const RllNames* names, QString& out)
{
    out = stripped;
    if (!names)
        return true;
    if (names->excluded && !names->excluded->isEmpty()) {
        QStringView base = stripped;
        if (base.endsWith(u']') && base.lastIndexOf(u'[') > 0)
            base = base.left(base.lastIndexOf(u'['));
        if (names->excluded->contains(stripped) || names->excluded->contains(base.toString()))
            return false;
    }
    qsizetype end = 0;
    while (end < stripped.size() && stripped[end] != u'.' && stripped[end] != u'[')
        ++end;
    if (const auto it = names->instances.constFind(stripped.left(end)); it != names->instances.cend()) {
        out = *it + stripped.mid(end);
        return true;
    }
    if (names->renames)
        out = renamed_path(stripped, *names->renames);
    return true;
}

QString excluded_operand(const RllNames& names, const QString& tag, bool output, QStringList& warnings)
{
    warnings.append(QStringLiteral("Ladder: rung ") + QString::number(names.rung) + QStringLiteral(" of routine '")
                    + names.routine + (output ? QStringLiteral("' writes tag '") : QStringLiteral("' reads tag '"))
                    + tag
                    + QStringLiteral("', which was left out of the export (its name isn't a legal Studio 5000 "
                                     "identifier) -- ")
                    + (output ? QStringLiteral("that output is exported as NOP()")
                              : QStringLiteral("rendered as EQU(1,0) (always FALSE) so this rung's output stays OFF"))
                    + QStringLiteral("; rename the tag in Tornelo and re-export."));
    return output ? QStringLiteral("NOP()") : QStringLiteral("EQU(1,0)");
}

QString instance_name(const QString& stored, const RllNames* names)
{
    return names ? names->instances.value(stored, stored) : stored;
}

}  // namespace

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

QString render_rll_condition(const Value& value, QStringView prefix, QStringList& warnings, const RllNames* names)
{
    if (value.is_null())
        return {};
    const Dict node = as_node(value);
    const QString type = node.get(u"type").is_string() ? node.get(u"type").as_string() : QString();
    const bool typed = node.get(u"type").is_string();
    if (typed && type == u"contact") {
        const QString op = key_or(node, u"op", QStringLiteral("XIC"));
        const QString stripped = strip_prefix(key_or_empty(node, u"tag"), prefix);
        QString tag;
        if (!rung_operand(stripped, names, tag))
            return excluded_operand(*names, stripped, false, warnings);
        if (op == u"OSR" || op == u"OSF") {
            QString storage = key_or_empty(node, u"instance");
            if (storage.isEmpty())
                storage = storage_bit_name(tag);
            return op + u'(' + storage + u')';
        }
        return op + u'(' + tag + u')';
    }
    if (typed && type == u"compare") {
        QString instr = compare_instruction(key_or(node, u"opr", QStringLiteral("=")));
        if (instr.isEmpty())
            instr = QStringLiteral("EQU");
        const QString stripped1 = strip_prefix(key_or_empty(node, u"tag1"), prefix);
        const QString stripped2 = strip_prefix(key_or_empty(node, u"tag2"), prefix);
        QString tag1;
        QString tag2;
        if (!rung_operand(stripped1, names, tag1))
            return excluded_operand(*names, stripped1, false, warnings);
        if (!rung_operand(stripped2, names, tag2))
            return excluded_operand(*names, stripped2, false, warnings);
        return instr + u'(' + tag1 + u',' + tag2 + u')';
    }
    if (typed && type == u"fb_bit")
        return QStringLiteral("XIC(") + instance_name(key_or_empty(node, u"instance"), names) + u'.' +
               key_or(node, u"field", QStringLiteral("Q")) + u')';
    if (typed && type == u"raw")
        return render_raw_term(key_or_empty(node, u"text"), prefix, warnings);
    if (typed && (type == u"series" || type == u"parallel")) {
        const Value items_v = node.get(u"items");
        QStringList parts;
        if (items_v.is_list()) {
            for (const Value& item : items_v.as_list())
                parts.append(render_rll_condition(item, prefix, warnings, names));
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
    for (const Value& value : outputs) {
        const Dict node = as_node(value);
        const Value type_v = node.get(u"type");
        const QString type = type_v.is_string() ? type_v.as_string() : QString();
        const bool typed = type_v.is_string();
        if (typed && type == u"coil") {
            const QString stripped = strip_prefix(key_or_empty(node, u"tag"), prefix);
            QString tag;
            if (!rung_operand(stripped, names, tag))
                texts.append(excluded_operand(*names, stripped, true, warnings));
            else
                texts.append(key_or(node, u"op", QStringLiteral("OTE")) + u'(' + tag + u')');
        } else if (typed && (type == u"timer" || type == u"counter")) {
            const bool timer = type == u"timer";
            const QString instance = key_or_empty(node, u"instance");
            const QString fb_type = key_or(node, u"fb_type", timer ? QStringLiteral("TON") : QStringLiteral("CTU"));
            instance_tags.enter(instance, fb_type, node.get(timer ? u"preset_ms" : u"preset"));
            texts.append(fb_type + u'(' + instance_name(instance, names) + u')');
            // The rung text has no place for a counter's reset or accumulator
            // tag; dropping them unannounced would export a counter that
            // never resets.
            if (!timer && (!node.get(u"reset_condition").is_null() || !key_or_empty(node, u"acc_tag").isEmpty()))
                warnings.append(QStringLiteral("Ladder: counter '") + fb_type + u'(' + instance +
                                QStringLiteral(")' exported without its reset condition and accumulator tag -- "
                                               "RLL has no place for them in the counter instruction; add the "
                                               "RES instruction and the accumulator move by hand in Studio 5000."));
        } else if (typed && type == u"motion") {
            const QString instance = key_or_empty(node, u"instance");
            const QString fb_type = key_or(node, u"fb_type", QStringLiteral("MC_Power"));
            instance_tags.enter(instance, QStringLiteral("MOTION_INSTRUCTION"), Value());
            texts.append(fb_type + u'(' + instance_name(instance, names) + u',' + key_or_empty(node, u"axis_name") +
                         u')');
            warnings.append(QStringLiteral("Ladder: motion instruction '") + fb_type + u'(' + instance +
                            QStringLiteral(")' exported verbatim -- verify axis config and "
                                           "position/velocity/accel/decel tags by hand in Studio 5000; this "
                                           "exporter does not build AXIS_CIP_DRIVE tags or the motion group."));
        } else if (typed && type == u"raw_st") {
            texts.append(QStringLiteral("NOP()"));
            warnings.append(QStringLiteral("Ladder: a rung's raw_st output (") +
                            quoted_form(key_or(node, u"text", QString())) +
                            QStringLiteral(") has no RLL equivalent -- exported as NOP(); move this logic into an "
                                           "ST routine by hand."));
        } else {
            texts.append(QStringLiteral("NOP()"));
            warnings.append(QStringLiteral("Ladder: unrecognized output type '") + type_text(node) +
                            QStringLiteral("' -- exported as NOP()."));
        }
    }
    return texts;
}

RllRoutine build_rll_routine(const Value& ladder_routine, QStringView prefix, const RllNames* names)
{
    RllNames numbered;
    if (names)
        numbered = *names;
    RllRoutine result;
    const Dict routine = as_node(ladder_routine);
    const Value rungs_v = routine.get(u"rungs");
    QStringList rung_elements;
    if (rungs_v.is_list()) {
        qsizetype n = 0;
        for (const Value& rung_v : rungs_v.as_list()) {
            const Dict rung = as_node(rung_v);
            numbered.rung = n;
            const RllNames* rung_names = names ? &numbered : nullptr;
            QString text = render_rll_condition(rung.get(u"condition"), prefix, result.warnings, rung_names);
            const Value outputs = rung.get(u"outputs");
            if (outputs.is_list())
                text += render_rll_outputs(outputs.as_list(), prefix, result.warnings, result.instance_tags, rung_names)
                            .join(QString());
            text += u';';
            QString comment = key_or_empty(rung, u"comment");
            if (!prefix.isEmpty())
                comment.remove(prefix.toString() + u':');
            QString element = QStringLiteral("<Rung Number=\"%1\" Type=\"N\">").arg(n);
            if (!comment.isEmpty())
                element += QStringLiteral("<Comment>") + cdata(comment) + QStringLiteral("</Comment>");
            element += QStringLiteral("<Text>") + cdata(text) + QStringLiteral("</Text></Rung>");
            rung_elements.append(element);
            ++n;
        }
    }
    result.rll_content_xml =
        QStringLiteral("<RLLContent>\n") + rung_elements.join(u'\n') + QStringLiteral("\n</RLLContent>");
    return result;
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
