#include "logic/export/studio5000/export_namespace.h"

#include "logic/export/studio5000/pass_support.h"

#include "project/project_document.h"

#include <QHash>
#include <QStringList>

namespace hmi::logic::studio5000 {

namespace {

QString name_of(const Value& tag) { return detail::text_field(tag, u"name"); }

}  // namespace

std::optional<QString> select_export_prefix(const List& tags)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const Value& tag : tags) {
        const QString name = name_of(tag);
        if (name.isEmpty())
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

QString default_controller_name(const ProjectDocument& project, const QString& fallback)
{
    const QString nav = project.screen_nav_tag();
    const qsizetype colon = nav.indexOf(u':');
    const QString head = colon < 0 ? nav : nav.left(colon);
    return head.isEmpty() ? fallback : head;
}

}  // namespace hmi::logic::studio5000
