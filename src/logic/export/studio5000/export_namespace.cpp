#include "logic/export/studio5000/export_namespace.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include "core/routine_call_form.h"
#include "logic/codegen/sequence_step_tags.h"

#include "project/project_document.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

QString name_of(const Value& tag) { return detail::text_field(tag, u"name"); }

// A sequence's step tag, with or without a device prefix: the sequence's
// segment, the group suffix and the step.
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
        return QRegularExpression(u"^(?:[^:]*:)?([^:]+?)("_s + groups.join(u'|') + u")\\.([^:]+)$"_s);
    }();
    return re;
}

// A sequence's step tag match, or none. A step tag's name holds a group
// suffix just before a ".", so a name with none there (nearly every tag)
// is answered without running the pattern.
std::optional<QRegularExpressionMatch> step_tag_match(const QString& name)
{
    bool suffixed = false;
    for (qsizetype dot = name.indexOf(u'.'); dot >= 0 && !suffixed; dot = name.indexOf(u'.', dot + 1)) {
        const QStringView before = QStringView(name).left(dot);
        for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS)
            suffixed = suffixed || before.endsWith(g.suffix);
    }
    if (!suffixed)
        return std::nullopt;
    QRegularExpressionMatch m = step_tag_re().match(name);
    if (!m.hasMatch())
        return std::nullopt;
    return m;
}

// The longest group suffix: a segment leaves it room within the name limit.
constexpr qsizetype longest_group_suffix()
{
    qsizetype n = 0;
    for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS)
        n = std::max(n, g.suffix.size());
    return n;
}

// A name both targets take, by the safe-name rule they share: every
// character but ASCII letters, digits and "_" as "_", runs of "_" as one,
// none at either end, "N" before a leading digit, cut to `max_len`. The
// grouping both exports start from holds names to Studio 5000's 40
// characters, so TIA Portal's files keep them within that too.
QString identifier_form(const QString& name, qsizetype max_len, const std::function<bool(const QString&)>& taken)
{
    QString cleaned = name;
    for (QChar& c : cleaned) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'))
            c = u'_';
    }
    return make_safe_name(cleaned, max_len, taken);
}

// The part of a tag name that is a data type or controller tag in the
// files: before the first "." or "[", after any device prefix.
QString group_of(const QString& name)
{
    const qsizetype colon = name.indexOf(u':');
    QStringView rest = QStringView(name).sliced(colon + 1);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'.' || rest[i] == u'[')
            return rest.left(i).toString();
    }
    return rest.toString();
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
        if (!count_step_tags && !name.contains(u':') && step_tag_match(name))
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

Value with_export_tags(const Value& project, const QString& prefix, QStringList* warnings,
                       QHash<QString, QString>* moved_out)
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
    // Each tag's name, read once for the passes below.
    QStringList tag_names;
    tag_names.reserve(tags.size());
    for (const Value& t : tags)
        tag_names.append(name_of(t));
    QSet<QString> names(tag_names.cbegin(), tag_names.cend());

    // One segment for all six groups of a sequence: the stored one where
    // every group is a name the files take, else its identifier form, cut
    // so that the longest group fits. A form whose groups another tag or
    // sequence holds takes "_1", "_2" ... within the same room. Letter case
    // aside, as both targets compare names.
    QSet<QString> used_groups;  // case-folded
    QHash<QString, QString> segment_form;
    const auto holds_every_group = [](const QString& segment) {
        for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS) {
            if (!is_valid_studio_identifier(segment + g.suffix))
                return false;
        }
        return true;
    };
    // Each tag's step tag match, found once for the three passes below.
    std::vector<std::optional<QRegularExpressionMatch>> step_matches;
    step_matches.reserve(std::size_t(tags.size()));
    for (const QString& name : tag_names)
        step_matches.push_back(step_tag_match(name));
    for (qsizetype ti = 0; ti < tags.size(); ++ti) {
        const QString& name = tag_names.at(ti);
        if (name.isEmpty() || name.startsWith(u"sim:"))
            continue;
        // Every step tag goes into the file, the other tags of the namespace
        // and the unprefixed ones a routine may be bound to.
        const std::optional<QRegularExpressionMatch>& m = step_matches[std::size_t(ti)];
        if (!m) {
            if (!name.contains(u':') || in_export_namespace(name, prefix))
                used_groups.insert(group_of(name).toCaseFolded());
        } else if (const QString segment = m->captured(1); holds_every_group(segment)) {
            segment_form.insert(segment, segment);
            for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS)
                used_groups.insert((segment + g.suffix).toCaseFolded());
        }
    }
    for (qsizetype ti = 0; ti < tags.size(); ++ti) {
        const std::optional<QRegularExpressionMatch>& m = step_matches[std::size_t(ti)];
        if (!m || tag_names.at(ti).startsWith(u"sim:") || segment_form.contains(m->captured(1)))
            continue;
        const QString form = identifier_form(m->captured(1), kMaxStudioNameLen - longest_group_suffix(),
                                             [&](const QString& candidate) {
                                                 for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS) {
                                                     if (used_groups.contains((candidate + g.suffix).toCaseFolded()))
                                                         return true;
                                                 }
                                                 return false;
                                             });
        segment_form.insert(m->captured(1), form);
        for (const codegen::StepTagGroup& g : codegen::STEP_TAG_GROUPS)
            used_groups.insert((form + g.suffix).toCaseFolded());
    }

    QHash<QString, QString> moved;  // old name -> new name
    QSet<QString> groups_said;      // step tag groups whose new form was warned of
    QSet<QString> steps_said;       // step names whose new member form was warned of
    const QString head = prefix.isEmpty() ? QString() : prefix + u':';
    for (qsizetype ti = 0; ti < tags.size(); ++ti) {
        const QString& name = tag_names.at(ti);
        if (name.isEmpty() || name.startsWith(u"sim:"))
            continue;
        QString to;
        QString group;   // a step tag's group in the files
        QString member;  // and its member
        if (const std::optional<QRegularExpressionMatch>& step_tag = step_matches[std::size_t(ti)]) {
            const QRegularExpressionMatch& m = *step_tag;
            const QString stored = m.captured(1) + m.captured(2);
            group = segment_form.value(m.captured(1)) + m.captured(2);
            if (group != stored && !groups_said.contains(stored)) {
                groups_said.insert(stored);
                if (warnings)
                    warnings->append(u"Tag group '"_s + stored + u"' isn't a data type name the export can hold (ASCII "_s
                                     u"letters, digits and single underscores, at most 40 characters) -- its step tags "_s
                                     u"are exported as '"_s + group + u"' tags, and the routines bound to them follow."_s);
            }
            // A step name's blanks as a routine name's; a name still
            // refused takes the identifier form.
            const QString step = m.captured(3);
            member = routine_call_form(step);
            if (!is_valid_studio_identifier(member)) {
                member = identifier_form(member, kMaxStudioNameLen, [](const QString&) { return false; });
                if (!steps_said.contains(step)) {
                    steps_said.insert(step);
                    if (warnings)
                        warnings->append(u"Step name '"_s + step + u"' isn't a member name the export can hold (ASCII "_s
                                         u"letters, digits and single underscores, at most 40 characters) -- its step "_s
                                         u"tags are exported with the member '"_s + member
                                         + u"', and the routines bound to them follow."_s);
                }
            }
            to = head + group + u'.' + member;
        } else if (!in_export_namespace(name, prefix) && bound.contains(name)) {
            to = head + name;
        }
        if (to.isEmpty() || to == name || moved.contains(name))
            continue;
        if (names.contains(to)) {
            const QString taken = to;
            for (int n = 1; names.contains(to); ++n) {
                const QString suffix = u'_' + QString::number(n);
                if (member.isEmpty()) {
                    to = taken + suffix;
                } else {
                    // Within the member's 40 characters.
                    QString stem = member.left(kMaxStudioNameLen - suffix.size());
                    while (stem.endsWith(u'_'))
                        stem.chop(1);
                    to = head + group + u'.' + stem + suffix;
                }
            }
            if (warnings)
                warnings->append(u"Tag '"_s + name + u"' has the name of the tag '"_s + taken
                                 + u"' in the export -- exported as '"_s + strip_prefix(to, prefix)
                                 + u"', and the routines bound to it follow."_s);
        }
        names.insert(to);
        moved.insert(name, to);
    }
    if (moved_out)
        *moved_out = moved;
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
