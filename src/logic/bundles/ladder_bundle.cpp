#include "logic/bundles/ladder_bundle.h"

#include "core/pycompat.h"
#include "logic/codegen/ladder_codegen.h"

#include <QSet>

namespace hmi::bundles::ladder_bundle {

namespace {

const BundleKind& ladder_kind()
{
    static const BundleKind kind{
        BUNDLE_FORMAT.toString(),
        BUNDLE_VERSION,
        QStringLiteral("routine"),
        QStringLiteral("Could not read ladder bundle: "),
        QStringLiteral(" is not a Ladder Designer export file."),
        QStringLiteral("This ladder bundle was created by a newer version of this app (bundle version "),
        QStringLiteral("Ladder bundle is missing its routine data."),
        QStringLiteral("Ladder bundle is missing its tag list."),
        QString(),
    };
    return kind;
}

}  // namespace

QStringList referenced_tag_names(const Dict& routine)
{
    const logic::codegen::LadderCollection collected = logic::codegen::collect(routine);
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString& raw) {
        const QString name = py_strip(raw);
        if (name.isEmpty() || seen.contains(name))
            return;
        seen.insert(name);
        names.append(name);
    };
    for (const QString& name : collected.tag_names)
        add(name);
    // Axis members bind to AXIS_REF members, not in-out variables, so the
    // generator keeps them apart; they are project tags all the same.
    for (const auto& axis : collected.axis_members.entries())
        for (const auto& member : axis.second.entries())
            add(member.second);
    return names;
}

TagSelection resolve_ladder_tags(const Dict& routine, const List& project_tags)
{
    return select_tags(referenced_tag_names(routine), project_tags);
}

std::pair<QStringList, QStringList> export_routine(const Dict& routine, const List& project_tags,
                                                   const QString& path)
{
    const TagSelection tags = resolve_ladder_tags(routine, project_tags);
    return write_tagged_envelope(path, ladder_kind(), routine, tags);
}

std::pair<Dict, List> import_routine(const QString& path)
{
    auto [routine, tags] = load_tagged_envelope(path, ladder_kind());
    // A stale link would point live synchronisation at an unrelated routine
    // of the same number; a stale generator source would let the next
    // Auto-Generate Output Program take this routine over.
    routine.set(QStringLiteral("ladder_id"), Value());
    routine.set(QStringLiteral("linked_routine_id"), Value());
    routine.remove(u"auto_output_source");
    return {routine, tags};
}

}  // namespace hmi::bundles::ladder_bundle
