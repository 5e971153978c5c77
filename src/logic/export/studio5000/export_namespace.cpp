#include "logic/export/studio5000/export_namespace.h"

#include "logic/export/studio5000/pass_support.h"

#include "core/routine_call_form.h"
#include "logic/codegen/sequence_step_tags.h"

#include "project/project_document.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

QString name_of(const Value& tag) { return detail::text_field(tag, u"name"); }

// A sequence's step tag, with or without a device prefix: the group
// (the sequence's segment and a group suffix, with its ".") and the step.
const QRegularExpression& step_tag_re()
{
    static const QRegularExpression re = [] {
        QStringList groups;
        // The time-out group first: the time group's suffix starts it.
        groups << QRegularExpression::escape(QString(codegen::TIMEOUT_SUFFIX));
        for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS) {
            if (g.suffix != codegen::TIMEOUT_SUFFIX)
                groups << QRegularExpression::escape(QString(g.suffix));
        }
        return QRegularExpression(u"^(?:[^:]*:)?([^:]+?(?:"_s + groups.join(u'|') + u")\\.)([^:]+)$"_s);
    }();
    return re;
}

// The group as both targets take a data type name: a sequence name with
// several blanks or other characters in a row gives a segment with a run of
// "_" ("Mix  Batch" as Mix__Batch), which neither accepts; the run becomes
// one "_", as the sequence's routine and its names get it.
QString group_form(const QString& group)
{
    QString out;
    out.reserve(group.size());
    for (const QChar c : group) {
        if (c != u'_' || !out.endsWith(u'_'))
            out += c;
    }
    return out;
}

// The namespace holding the most tags, the unprefixed step tags among them
// or not. A step tag behind a device prefix (an older project's) is that
// device's tag and counts for it, as a device tag of that form does.
std::optional<QString> dominant_namespace(const List& tags, bool count_step_tags)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const Value& tag : tags) {
        const QString name = name_of(tag);
        if (name.isEmpty())
            continue;
        if (!count_step_tags && !name.contains(u':') && step_tag_re().match(name).hasMatch())
            continue;
        const qsizetype colon = name.indexOf(u':');
        const QString ns = colon < 0 ? QString() : name.left(colon);
        if (colon >= 0 && ns == u"sim")
            continue;
        if (!counts.contains(ns))
            order.append(ns);
        ++counts[ns];
    }
    if (order.isEmpty())
        return std::nullopt;
    QString best = order.first();
    for (const QString& ns : order) {
        if (counts.value(ns) > counts.value(best))
            best = ns;
    }
    return best;
}

}  // namespace

std::optional<QString> select_export_prefix(const List& tags)
{
    // Step tags join whichever namespace the other tags choose, so they
    // count only where there is nothing else.
    if (const std::optional<QString> chosen = dominant_namespace(tags, false))
        return chosen;
    return dominant_namespace(tags, true);
}

bool in_export_namespace(QStringView name, QStringView prefix)
{
    if (prefix.isEmpty())
        return !name.contains(u':');
    return name.size() > prefix.size() && name.startsWith(prefix) && name[prefix.size()] == u':';
}

List real_tags(const List& tags, const std::optional<QString>& prefix)
{
    List out;
    const QStringView ns = prefix ? QStringView(*prefix) : QStringView();
    for (const Value& tag : tags) {
        if (in_export_namespace(name_of(tag), ns))
            out.append(tag);
    }
    return out;
}

QString strip_prefix(const QString& name, QStringView prefix)
{
    if (prefix.isEmpty())
        return name;
    if (name.size() > prefix.size() && name.startsWith(prefix) && name[prefix.size()] == u':')
        return name.mid(prefix.size() + 1);
    return name;
}

Value with_export_tags(const Value& project, const QString& prefix, QStringList* warnings)
{
    if (!project.is_dict())
        return project;
    const List tags = project.as_dict().get(u"tags").is_list() ? project.as_dict().get(u"tags").as_list() : List();
    // The names bound without a device prefix.
    QSet<QString> bound;
    const Value routines = project.as_dict().get(u"logic_routines");
    if (routines.is_list()) {
        for (const Value& r : routines.as_list()) {
            const Value b = r.is_dict() ? r.as_dict().get(u"var_bindings") : Value();
            if (!b.is_dict())
                continue;
            for (const auto& [local, target] : b.as_dict()) {
                if (target.is_string() && !target.as_string().contains(u':'))
                    bound.insert(target.as_string());
            }
        }
    }
    QSet<QString> names;
    for (const Value& t : tags)
        names.insert(name_of(t));
    QHash<QString, QString> moved;  // old name -> new name
    QSet<QString> groups_said;      // step tag groups whose new form was warned of
    const QString head = prefix.isEmpty() ? QString() : prefix + u':';
    for (const Value& t : tags) {
        const QString name = name_of(t);
        if (name.isEmpty() || name.startsWith(u"sim:"))
            continue;
        QString to;
        if (const QRegularExpressionMatch m = step_tag_re().match(name); m.hasMatch()) {
            const QString group = m.captured(1);
            const QString formed = group_form(group);
            if (formed != group && !groups_said.contains(group)) {
                groups_said.insert(group);
                if (warnings)
                    warnings->append(u"Tag group '"_s + group.chopped(1) + u"' has a run of '_', which no data type "_s
                                     u"name can hold -- its step tags are exported as '"_s + formed.chopped(1)
                                     + u"' tags, and the routines bound to them follow."_s);
            }
            to = head + formed + routine_call_form(m.captured(2));
        } else if (!in_export_namespace(name, prefix) && bound.contains(name)) {
            to = head + name;
        }
        if (to.isEmpty() || to == name || moved.contains(name))
            continue;
        if (names.contains(to)) {
            const QString taken = to;
            for (int n = 1; names.contains(to); ++n)
                to = taken + u'_' + QString::number(n);
            if (warnings)
                warnings->append(u"Tag '"_s + name + u"' has the name of the tag '"_s + taken
                                 + u"' in the export -- exported as '"_s + strip_prefix(to, prefix)
                                 + u"', and the routines bound to it follow."_s);
        }
        names.insert(to);
        moved.insert(name, to);
    }
    if (moved.isEmpty())
        return project;
    Dict out = project.as_dict().deep_copy();
    List new_tags;
    for (const Value& t : tags) {
        const auto to = moved.constFind(name_of(t));
        if (to == moved.cend()) {
            new_tags.append(t);
            continue;
        }
        Dict tag = t.as_dict().deep_copy();
        tag.set(u"name"_s, Value(*to));
        new_tags.append(tag);
    }
    out.set(u"tags"_s, new_tags);
    if (routines.is_list()) {
        for (const Value& r : out.get(u"logic_routines").as_list()) {
            const Value b = r.is_dict() ? r.as_dict().get(u"var_bindings") : Value();
            if (b.is_dict()) {
                Dict bindings = b.as_dict();
                for (const auto& [local, target] : b.as_dict().deep_copy()) {
                    if (const auto to = moved.constFind(target.is_string() ? target.as_string() : QString());
                        to != moved.cend())
                        bindings.set(local, Value(*to));
                }
            }
        }
    }
    return out;
}

QString default_controller_name(const ProjectDocument& project, const QString& fallback)
{
    const QString nav = project.screen_nav_tag();
    const qsizetype colon = nav.indexOf(u':');
    const QString head = colon < 0 ? nav : nav.left(colon);
    return head.isEmpty() ? fallback : head;
}

}  // namespace hmi::logic::studio5000
