/*
 * Turns the stored records of a sequence into pieces of Structured Text. Terms and action rows are
 * read either from their raw text, through substitute_raw, or from their tag fields, through
 * resolve_read. Both give a Rendered: a text to use and a preamble of statements that must run
 * before it, so preambles are joined in reading order and placed ahead of the statement that needs
 * them. The GenContext passed along holds the local names, array groups, known types and the
 * scratch allocator, whose state advances with each indirect read. The step and override helpers
 * need no context and work from the records alone.
 */
#include "logic/codegen/sequence_parts.h"

#include "logic/codegen/record_fields.h"

#include "core/pycompat.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace hmi::logic::codegen {

namespace {

bool has_entries(const Value& v)
{
    // Any other kind of value counts as having no entries, so as_list is reached only for a list.
    return v.is_list() && !v.as_list().empty();
}

// A number in decimal, without an allocation of its own.
QLatin1StringView decimal(std::int64_t n, std::array<char, 24>& buf)
{
    // The longest 64-bit number takes 20 characters with its sign, so 24 always suffice and the
    // error code needs no test. The view returned points into `buf` and holds only until the
    // buffer is reused.
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), n).ptr;
    return QLatin1StringView(buf.data(), end - buf.data());
}

// The local identifier of a group element; the generator declares every
// element of a referenced group, so a missing one is a fault of its caller.

const QString& element_local(const QString& base, std::int64_t index, const LocalNameMap& local_map)
{
    // Built in one allocation: a dispatch looks up every element of its group.
    std::array<char, 24> buf;
    const QLatin1StringView digits = decimal(index, buf);
    QString element;
    element.reserve(base.size() + digits.size() + 2);
    element.append(base).append(u'[').append(digits).append(u']');
    const QString* local = local_map.find(element);
    if (!local)
        throw CodegenError(QStringLiteral("The array tag '%1' of the group '%2' is not declared by the routine.")
                               .arg(element, base)
                               .toStdString());
    return *local;
}

const std::vector<std::int64_t>& group_indices(const QString& base, const ArrayGroups& groups)
{
    // A reference is returned, so an unknown base needs an empty list that outlives the call.
    static const std::vector<std::int64_t> none;
    const auto* indices = groups.find(base);
    return indices ? *indices : none;
}

// "CASE <index> OF", a branch per element of the group in ascending order
// assigning `other` to the element's local (a write) or the local to
// `other` (a read), "END_CASE;". Each line is built in one allocation: a
// group may have hundreds of elements.
QStringList case_dispatch(const QString& base, const QString& index_local, const GenContext& ctx,
                          const QString& other, bool write)
{
    const auto& indices = group_indices(base, ctx.array_groups);
    QStringList lines;
    // Room for CASE and END_CASE, and for the two ELSE lines array_read_case inserts afterwards.
    lines.reserve(qsizetype(indices.size()) + 4);
    lines << QStringLiteral("CASE ") + index_local + QStringLiteral(" OF");
    std::array<char, 24> buf;
    for (const std::int64_t i : indices) {
        const QLatin1StringView digits = decimal(i, buf);
        const QString& element = element_local(base, i, ctx.local_map);
        // Only the sides of the assignment differ: for index 3 a write gives "    3: <element> :=
        // <other>;", a read "    3: <other> := <element>;".
        const QString& l = write ? element : other;
        const QString& r = write ? other : element;
        QString line;
        // The 11 are the fixed characters: four blanks of indent, two for ": ", four for " := "
        // and one for ";".
        line.reserve(digits.size() + l.size() + r.size() + 11);
        line.append(QLatin1StringView("    ")).append(digits).append(QLatin1StringView(": ")).append(l);
        line.append(QLatin1StringView(" := ")).append(r).append(u';');
        lines << std::move(line);
    }
    lines << QStringLiteral("END_CASE;");
    return lines;
}

}  // namespace

// --- Step overrides and step times ---------------------------------------

std::vector<Dict> valid_overrides(const Dict& sequence)
{
    std::vector<Dict> out;
    for (const Dict& rule : records_of(sequence.get(u"step_overrides"))) {
        // The test is for null and not for zero, because 0 is a usable step number.
        const Value* destination = rule.find(u"destination_step");
        if (destination && !destination->is_null() && has_entries(rule.get(u"trigger")))
            out.push_back(rule);
    }
    return out;
}

QString override_active_var(const Dict& sequence, const Dict& override_rule)
{
    const std::vector<Dict> valid = valid_overrides(sequence);
    const Value wanted(override_rule);
    // The position counts valid overrides only: where the first stored rule has no trigger and the
    // second is valid, the second gets "_Ovr0_Active". Taking the position in the stored list
    // instead would name another variable.
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (Value(valid[i]) == wanted)
            return sanitize_name(text_field(sequence, u"name")) + QStringLiteral("_Ovr") +
                   QString::number(i) + QStringLiteral("_Active");
    }
    return {};
}

std::int64_t effective_pt_ms(const Dict& step)
{
    const std::int64_t time = ms(step.get(u"time_secs"));
    const std::int64_t timeout = ms(step.get(u"timeout_secs"));
    const Value* next = step.find(u"timeout_next_step");
    const bool timeout_active = timeout > 0 && next && !next->is_null();
    // The timer must run long enough for the longer of the two times: 5 s with an active timeout
    // of 8 s gives 8000, and with one of 3 s gives 5000. A timeout without a target step is
    // ignored, and LARGE_PT_MS then takes its place as the lower bound.
    return std::max(time, timeout_active ? timeout : LARGE_PT_MS);
}

std::pair<bool, QString> ms_literal_or_expr(const Dict& step, QStringView secs_field,
                                            QStringView tag_field, const LocalNameMap& local_map)
{
    // The tag is looked up as the collector declared it, without its
    // surrounding blanks; a blank field names no tag.
    const QString tag = py_strip(text_field(step, tag_field));
    // A tag takes precedence over the fixed seconds, which are then not even converted.
    if (!tag.isEmpty())
        return {true, u'(' + local_name(tag, local_map) + QStringLiteral(" * 1000)")};
    return {false, QStringLiteral("T#") + QString::number(ms(step.get(secs_field))) + QStringLiteral("MS")};
}

QString sequence_alarm_id_var(QStringView sequence_name)
{
    return sanitize_name(sequence_name) + QStringLiteral("_Alarm_ID");
}

bool step_times_out(const Dict& step)
{
    const Value* next = step.find(u"timeout_next_step");
    if (!next || next->is_null())
        return false;
    // The tag is tested first, so the seconds field is converted, and can throw, only when no tag
    // is named.
    return !py_strip(text_field(step, u"timeout_tag")).isEmpty() || ms(step.get(u"timeout_secs")) > 0;
}

// --- Indirect array-tag access -------------------------------------------

QString array_elem_type(const QString& base, const ArrayGroups& groups, const KnownTags& known_tags)
{
    const auto& indices = group_indices(base, groups);
    if (indices.empty())
        return QStringLiteral("BOOL");
    // The indices ascend, so the front one is the lowest element, and its type stands for the
    // whole group.
    const QString* type = known_tags.find(base + u'[' + QString::number(indices.front()) + u']');
    return type ? *type : QStringLiteral("BOOL");
}

QStringList array_read_case(const QString& base, const QString& index_local, GenContext& ctx,
                            const QString& scratch)
{
    QStringList lines = case_dispatch(base, index_local, ctx, scratch, false);
    // Both inserts go in just before END_CASE, the last line; the size is taken anew each time, so
    // the default lands after ELSE. Without this branch an index outside the group would leave the
    // scratch variable with whatever it held before.
    lines.insert(lines.size() - 1, QStringLiteral("    ELSE"));
    lines.insert(lines.size() - 1, QStringLiteral("        ") + scratch + QStringLiteral(" := ") +
                                       type_default(array_elem_type(base, ctx.array_groups, ctx.known_tags)) +
                                       u';');
    return lines;
}

QStringList array_write_case(const QString& base, const QString& index_local, GenContext& ctx,
                             const QString& value)
{
    return case_dispatch(base, index_local, ctx, value, true);
}

Rendered resolve_read(QStringView operand, GenContext& ctx)
{
    const auto ref = indirect_ref(operand);
    // A reference whose base is no known group is not dispatched but looked up as a plain name.
    if (!ref || !ctx.array_groups.contains(ref->base))
        return Rendered{local_name(operand.toString(), ctx.local_map), {}};
    const QString index_local = local_name(ref->index_tag, ctx.local_map);
    // Each read takes its own scratch variable, so two reads of one group in the same expression
    // do not overwrite each other.
    const QString scratch =
        ctx.temp_alloc.allocate(ref->base, array_elem_type(ref->base, ctx.array_groups, ctx.known_tags));
    return Rendered{scratch, array_read_case(ref->base, index_local, ctx, scratch)};
}

// --- Condition terms and action rows --------------------------------------

Rendered term_expr(const Dict& term, GenContext& ctx)
{
    const QString raw = py_strip(text_field(term, u"raw_st"));
    // Raw text wins: the tag and operator fields are not looked at when it is present.
    if (!raw.isEmpty()) {
        Rendered r = substitute_raw(raw, ctx);
        r.text = parenthesized_raw(r.text);
        return r;
    }
    Rendered left = resolve_read(text_field(term, u"tag1"), ctx);
    Rendered right = resolve_read(text_field(term, u"tag2"), ctx);
    Rendered r;
    r.text = u'(' + left.text + u' ' + text_field(term, u"opr") + u' ' + right.text + u')';
    r.preamble = std::move(left.preamble);
    r.preamble += right.preamble;
    return r;
}

Rendered terms_to_expr(const Value& terms, GenContext& ctx)
{
    const std::vector<Dict> rows = records_of(terms);
    if (rows.empty())
        return Rendered{QStringLiteral("TRUE"), {}};
    // The join of the first row is never read, as nothing stands before it.
    Rendered r = term_expr(rows.front(), ctx);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        QString join = text_field(rows[i], u"join");
        if (join.isEmpty())
            join = QStringLiteral("AND");
        Rendered next = term_expr(rows[i], ctx);
        // Rows "a = 1" and "b = 2", the second joined by "or", give "(a = 1) OR (b = 2)". No
        // parentheses are put around joined terms, so a mix of AND and OR follows the precedence
        // of Structured Text.
        r.text += u' ' + py_strip(join).toUpper() + u' ' + next.text;
        // Every read dispatch runs ahead of the whole expression, whatever its earlier terms turn
        // out to be.
        r.preamble += next.preamble;
    }
    return r;
}

QStringList action_stmt_lines(const Dict& row, GenContext& ctx)
{
    QString raw = py_strip(text_field(row, u"raw_st"));
    if (!raw.isEmpty()) {
        // The final ";" goes in before the substitution, so that a last
        // statement writing an indirect element is still seen as a write,
        // and ahead of a trailing comment, which would swallow it.
        const qsizetype code_end = raw_code_end(raw);
        // A text that is only a comment has no code end above 0 and gets no semicolon.
        if (code_end > 0 && raw[code_end - 1] != u';')
            raw.insert(code_end, u';');
        Rendered r = substitute_raw(raw, ctx);
        // Split into single lines so that action_lines can indent each one.
        r.preamble += r.text.split(u'\n');
        return r.preamble;
    }
    Rendered value = resolve_read(text_field(row, u"tag2"), ctx);
    const QString target = text_field(row, u"tag1");
    const auto ref = indirect_ref(target);
    if (ref && ctx.array_groups.contains(ref->base)) {
        // The read dispatch of the value is already in the preamble, so with both sides indirect
        // the source reaches its scratch variable before the write dispatch assigns it.
        value.preamble += array_write_case(ref->base, local_name(ref->index_tag, ctx.local_map), ctx, value.text);
        return value.preamble;
    }
    value.preamble << local_name(target, ctx.local_map) + QStringLiteral(" := ") + value.text + u';';
    return value.preamble;
}

QStringList action_lines(const Value& rows, QStringView indent, GenContext& ctx)
{
    QStringList out;
    const QString prefix = indent.toString();
    for (const Dict& row : records_of(rows)) {
        for (const QString& line : action_stmt_lines(row, ctx))
            out << prefix + line;
    }
    return out;
}

}  // namespace hmi::logic::codegen
