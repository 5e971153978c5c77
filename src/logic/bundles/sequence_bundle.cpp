#include "logic/bundles/sequence_bundle.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/raw_text.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/codegen/st_names.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace hmi::bundles::sequence_bundle {

namespace cg = logic::codegen;

namespace {

const BundleKind& sequence_kind()
{
    static const BundleKind kind{
        BUNDLE_FORMAT.toString(),
        BUNDLE_VERSION,
        QStringLiteral("sequence"),
        QStringLiteral("Could not read sequence bundle: "),
        QStringLiteral(" is not a Sequence Designer export file."),
        QStringLiteral("This sequence bundle was created by a newer version of this app (bundle version "),
        QStringLiteral("Sequence bundle is missing its sequence data."),
        QStringLiteral("Sequence bundle is missing its tag list."),
        QString(),
    };
    return kind;
}

QString text_of(const Value& v)
{
    return v.truthy() ? v.to_text() : QString();
}

// Names in order, each once.
class NameList {
public:
    bool add(const QString& name)
    {
        if (seen_.contains(name))
            return false;
        seen_.insert(name);
        names_.append(name);
        return true;
    }
    const QStringList& names() const { return names_; }

private:
    QStringList names_;
    QSet<QString> seen_;
};

QStringList base_referenced_names(const Dict& sequence)
{
    NameList out;
    const auto add = [&](const QString& raw) {
        const QString name = py_strip(raw);
        if (name.isEmpty() || cg::is_literal(name) || cg::is_reserved_reference(name))
            return;
        out.add(name);
    };
    const auto add_raw = [&](const QString& text) {
        for (const cg::RawToken& token : cg::scan_raw_tokens(text, false))
            add(text.mid(token.start, token.length));
    };
    const auto add_row = [&](const Value& row) {
        const Dict r = record_of(row);
        const QString raw = text_of(r.get(u"raw_st"));
        if (!raw.isEmpty()) {
            add_raw(raw);
            return;
        }
        add(text_of(r.get(u"tag1")));
        add(text_of(r.get(u"tag2")));
    };
    for (const Value& row : list_of(sequence, u"start_condition"))
        add_row(row);
    for (const Value& s : list_of(sequence, u"steps")) {
        const Dict step = record_of(s);
        add(text_of(step.get(u"time_tag")));
        add(text_of(step.get(u"timeout_tag")));
        for (const Value& t : list_of(step, u"transitions"))
            for (const Value& row : list_of(record_of(t), u"terms"))
                add_row(row);
        for (QStringView key : {u"on_activate", u"while_active", u"on_deactivate"})
            for (const Value& row : list_of(step, key))
                add_row(row);
    }
    for (const Value& o : list_of(sequence, u"step_overrides"))
        for (const Value& row : list_of(record_of(o), u"trigger"))
            add_row(row);
    for (const Value& name : list_of(sequence, u"watch_tags"))
        add(text_of(name));
    return out.names();
}

QStringList auto_step_tag_names(const Dict& sequence)
{
    // The designer names the tags of a sequence without a name after "Seq";
    // a step keeps the segment its stored time tag was made with.
    const QString seq_name = text_of(sequence.get(u"name"));
    QStringList out;
    for (const Value& s : list_of(sequence, u"steps")) {
        const Dict step = record_of(s);
        QString step_name = py_strip(text_of(step.get(u"name")));
        if (step_name.isEmpty())
            step_name = QStringLiteral("Step") + step.get(u"step_number").to_text();
        out += cg::step_tag_names(cg::step_tag_segment_of(seq_name, step_name, text_of(step.get(u"time_tag"))),
                                  step_name);
    }
    return out;
}

QStringList expand_indirect_refs(const QStringList& names, const QStringList& project_tag_names)
{
    cg::KnownTags known;
    for (const QString& name : project_tag_names)
        known[name];
    const cg::ArrayGroups groups = cg::array_groups_from_tags(known);
    NameList out;
    for (const QString& name : names)
        out.add(name);
    for (const QString& name : names) {
        const std::optional<cg::IndirectRef> ref = cg::indirect_ref(name);
        if (!ref)
            continue;
        out.add(ref->index_tag);
        if (const std::vector<std::int64_t>* indices = groups.find(ref->base))
            for (std::int64_t i : *indices)
                out.add(ref->base + u'[' + QString::number(i) + u']');
    }
    return out.names();
}

}  // namespace

QStringList referenced_tag_names(const Dict& sequence, const Dict& routine)
{
    NameList out;
    for (const QString& name : auto_step_tag_names(sequence))
        out.add(name);
    for (const QString& name : base_referenced_names(sequence))
        out.add(name);
    for (const auto& [variable, tag] : dict_of(routine, u"var_bindings")) {
        const QString name = text_of(tag);
        if (!name.isEmpty())
            out.add(name);
    }
    return out.names();
}

TagSelection resolve_sequence_tags(const Dict& sequence, const List& project_tags, const Dict& routine)
{
    QStringList project_names;
    for (const Value& t : project_tags) {
        const QString name = text_of(record_of(t).get(u"name"));
        if (!name.isEmpty())
            project_names.append(name);
    }
    return select_tags(expand_indirect_refs(referenced_tag_names(sequence, routine), project_names), project_tags);
}

std::pair<QStringList, QStringList> export_sequence(const Dict& sequence, const List& project_tags,
                                                    const QString& path, const Dict& routine)
{
    const TagSelection tags = resolve_sequence_tags(sequence, project_tags, routine);
    return write_tagged_envelope(path, sequence_kind(), sequence, tags);
}

std::pair<Dict, List> import_sequence(const QString& path)
{
    auto [sequence, tags] = load_tagged_envelope(path, sequence_kind());
    // A stale link could make synchronisation write into an unrelated
    // routine that carries the same number here.
    sequence.set(QStringLiteral("sequence_id"), Value());
    sequence.set(QStringLiteral("linked_routine_id"), Value());
    return {sequence, tags};
}

namespace {

// The step-tag suffixes, longest first (equal lengths in group order).
const QString& owned_suffix_re()
{
    static const QString pattern = [] {
        std::vector<QString> suffixes;
        for (const cg::StepTagGroup& g : cg::STEP_TAG_GROUPS)
            suffixes.push_back(QRegularExpression::escape(QString(g.suffix)));
        std::stable_sort(suffixes.begin(), suffixes.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return QStringList(suffixes.begin(), suffixes.end()).join(u'|');
    }();
    return pattern;
}

}  // namespace

QString owned_tail(const QString& end)
{
    return QStringLiteral("(?=(?i:") + owned_suffix_re() + QStringLiteral(")?(?:[.\\[]|") + end +
           QStringLiteral("))");
}

QRegularExpression prefix_name_re(const QString& old_seq_name)
{
    return QRegularExpression(QStringLiteral("^((?:[A-Za-z0-9_]+:)?)") + QRegularExpression::escape(old_seq_name) +
                              owned_tail(QStringLiteral("$")));
}

QRegularExpression prefix_token_re(const QString& old_seq_name)
{
    return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_.:])((?:[A-Za-z0-9_]+:)?)") +
                              QRegularExpression::escape(old_seq_name) +
                              owned_tail(QStringLiteral("(?![A-Za-z0-9_.:])")));
}

std::tuple<Dict, List, Dict> rename_sequence_tags(const Dict& sequence, const List& tags,
                                                  const QString& new_seq_name)
{
    Dict seq = sequence.deep_copy();
    List out_tags = tags.deep_copy();
    Dict mapping;
    QString old_name = py_strip(text_of(seq.get(u"name")));
    // An unnamed sequence's tags carry "Seq" (see auto_step_tag_names).
    if (old_name.isEmpty())
        old_name = QStringLiteral("Seq");
    seq.set(QStringLiteral("name"), new_seq_name);
    if (old_name == new_seq_name)
        return {seq, out_tags, mapping};

    // Built per call from the old name; the new name goes in as typed, with
    // no group references or escapes read from it.
    // Tags carry the name as stored, or (step tags) in its identifier form;
    // a step tag takes the new name in that form too.
    const QString old_segment = cg::step_tag_segment(old_name);
    const QString new_segment = cg::step_tag_segment(new_seq_name);
    struct Form {
        QRegularExpression name_re, token_re;
        bool identifier;  // the old name's identifier form: the new name's follows
    };
    std::vector<Form> forms{{prefix_name_re(old_name), prefix_token_re(old_name), old_segment == old_name}};
    if (old_segment != old_name)
        forms.push_back({prefix_name_re(old_segment), prefix_token_re(old_segment), true});
    const auto new_name_before = [&](const Form& form, QStringView rest) {
        if (form.identifier && old_segment != old_name)
            return new_segment;
        for (const cg::StepTagGroup& g : cg::STEP_TAG_GROUPS) {
            if (rest.startsWith(g.suffix, Qt::CaseInsensitive) && rest.mid(g.suffix.size()).startsWith(u'.'))
                return new_segment;
        }
        return new_seq_name;
    };
    const auto rename_name = [&](const Value& value) -> Value {
        if (!value.is_string() || value.as_string().isEmpty())
            return value;
        const QString text = value.as_string();
        for (const Form& form : forms) {
            const QRegularExpressionMatch m = form.name_re.match(text);
            if (!m.hasMatch())
                continue;
            const QString result = text.left(m.capturedStart(0)) + m.captured(1)
                + new_name_before(form, QStringView(text).mid(m.capturedEnd(0))) + text.mid(m.capturedEnd(0));
            if (result != text && !mapping.contains(text))
                mapping.set(text, result);
            return Value(result);
        }
        return value;
    };
    const auto rename_text = [&](const Value& value) -> Value {
        if (!value.is_string() || value.as_string().isEmpty())
            return value;
        QString text = value.as_string();
        for (const Form& form : forms) {
            QString result;
            qsizetype at = 0;
            QRegularExpressionMatchIterator it = form.token_re.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                result += text.mid(at, m.capturedStart(0) - at) + m.captured(1)
                    + new_name_before(form, QStringView(text).mid(m.capturedEnd(0)));
                at = m.capturedEnd(0);
            }
            result += text.mid(at);
            text = result;
        }
        return Value(text);
    };
    const auto rename_row = [&](Value& row) {
        if (!row.is_dict())
            return;
        Dict r = row.as_dict();
        if (r.get(u"raw_st").truthy())
            r.set(QStringLiteral("raw_st"), rename_text(r.get(u"raw_st")));
        for (const QString& key : {QStringLiteral("tag1"), QStringLiteral("tag2")})
            if (r.get(key).truthy())
                r.set(key, rename_name(r.get(key)));
    };
    const auto rename_rows = [&](const Value& rows) {
        if (!rows.is_list())
            return;
        for (Value& row : rows.as_list())
            rename_row(row);
    };

    rename_rows(seq.get(u"start_condition"));
    for (Value& s : list_of(seq, u"steps")) {
        if (!s.is_dict())
            continue;
        Dict step = s.as_dict();
        for (const QString& key : {QStringLiteral("time_tag"), QStringLiteral("timeout_tag")})
            if (step.get(key).truthy())
                step.set(key, rename_name(step.get(key)));
        for (const Value& t : list_of(step, u"transitions"))
            rename_rows(record_of(t).get(u"terms"));
        for (QStringView key : {u"on_activate", u"while_active", u"on_deactivate"})
            rename_rows(step.get(key));
    }
    for (const Value& o : list_of(seq, u"step_overrides"))
        rename_rows(record_of(o).get(u"trigger"));
    if (seq.get(u"watch_tags").truthy()) {
        List watch;
        for (const Value& name : list_of(seq, u"watch_tags"))
            watch.append(rename_name(name));
        seq.set(QStringLiteral("watch_tags"), watch);
    }
    for (Value& t : out_tags) {
        if (!t.is_dict())
            continue;
        Dict tag = t.as_dict();
        const Value name = tag.get(u"name");
        const Value renamed = rename_name(name);
        tag.set(QStringLiteral("name"), renamed);
        if (name.truthy() && tag.get(u"plc_address") == name)
            tag.set(QStringLiteral("plc_address"), renamed);
        if (tag.get(u"bit_of_tag").truthy())
            tag.set(QStringLiteral("bit_of_tag"), rename_name(tag.get(u"bit_of_tag")));
    }
    return {seq, out_tags, mapping};
}

}  // namespace hmi::bundles::sequence_bundle
