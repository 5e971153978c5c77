/*
 * Turns one record into a bundle envelope and back, for screens and, through the detail functions,
 * for master templates. On export, the tag names found in the record's canvas select which project
 * tags are written beside it. On import, the envelope is loaded, a copy of the record passes
 * through a callback that clears its ids, and the result is gathered for the caller. Both
 * directions compute navigation warnings from the canvas with the same function.
 */
#include "features/bundles/core/screen_bundle.h"

#include "project/canvas_tag_names.h"

namespace hmi::bundles {

const BundleKind& screen_bundle_kind()
{
    static const BundleKind kind{
        SCREEN_BUNDLE_FORMAT,
        SCREEN_BUNDLE_VERSION,
        QStringLiteral("screen"),
        QStringLiteral("Could not read screen bundle: "),
        QStringLiteral(" is not a Screen export file."),
        QStringLiteral("This screen bundle was created by a newer version of this app (bundle version "),
        QStringLiteral("Screen bundle is missing its screen data."),
        QStringLiteral("Screen bundle is missing its tag list."),
        QStringLiteral("Screen bundle's grid settings are malformed."),
    };
    return kind;
}

// Tolerates malformed data: a canvas that is not a record, or whose `widgets` is not a list, gives
// no warnings, and a widget that is not a record is skipped. It looks at the top-level widget list
// and does not descend into nested ones.
QStringList canvas_nav_warnings(const Value& canvas)
{
    QStringList out;
    if (!canvas.is_dict())
        return out;
    const Value widgets = canvas.as_dict().get(u"widgets");
    if (!widgets.is_list())
        return out;
    for (const Value& w : widgets.as_list()) {
        if (!w.is_dict())
            continue;
        const Dict wd = w.as_dict();
        const Value mode = wd.get(u"button_mode");
        if (!mode.is_string())
            continue;
        const bool screen = mode.as_string() == u"screen";
        if (!screen && mode.as_string() != u"dialog")
            continue;
        const Value label = wd.get(u"label");
        const Value id = wd.get(u"widget_id");
        // Falls back from label to id to a fixed word. A widget with an empty label, id "w7", mode
        // "dialog" and target "3" gives: "w7" navigates to Dialog ID 3 -- not included in this
        // bundle.
        const QString shown = label.truthy() ? label.to_text() : id.truthy() ? id.to_text() : QStringLiteral("button");
        const Value target = wd.get(screen ? u"target_screen_id" : u"target_dialog_id");
        out.append(u'"' + shown + QStringLiteral("\" navigates to ") +
                   (screen ? QStringLiteral("Screen") : QStringLiteral("Dialog")) + QStringLiteral(" ID ") +
                   target.to_text() + QStringLiteral(" -- not included in this bundle."));
    }
    return out;
}

QStringList screen_referenced_tag_names(const Dict& screen)
{
    return referenced_tag_names_in_canvas(screen.get(u"canvas"));
}

QStringList screen_nav_warnings(const Dict& screen)
{
    return canvas_nav_warnings(screen.get(u"canvas"));
}

namespace detail {

ExportResult export_record(const BundleKind& kind, const Dict& record, const List& project_tags,
                           const QString& path, const Value& grid_settings)
{
    const TagSelection tags =
        select_tags(referenced_tag_names_in_canvas(record.get(u"canvas")), project_tags);
    Dict envelope;
    envelope.set(QStringLiteral("format"), kind.format);
    envelope.set(QStringLiteral("version"), kind.version);
    envelope.set(kind.payload_key, record);
    envelope.set(QStringLiteral("tags"), tags.included);
    // The key is written in each case; a value that is not a record also becomes an empty one.
    envelope.set(QStringLiteral("grid"),
                 grid_settings.is_dict() && !grid_settings.as_dict().empty() ? grid_settings : Value(Dict()));
    write_envelope(path, envelope);
    return {tag_names(tags.included), tags.missing, canvas_nav_warnings(record.get(u"canvas"))};
}

ImportResult import_record(const BundleKind& kind, const QString& path,
                           const std::function<void(Dict&)>& clear_ids)
{
    const Dict env = load_envelope(path, kind);
    // The copy is shallow, so `clear_ids` should replace top-level members rather than edit nested
    // values in place.
    Dict record = shallow_copy(env.get(kind.payload_key).as_dict());
    clear_ids(record);
    // Must follow `clear_ids`, which may supply a canvas the bundle lacked.
    const QStringList warnings = canvas_nav_warnings(record.get(u"canvas"));
    return {record, env.get(u"tags").as_list(), warnings, envelope_grid(env, kind)};
}

}  // namespace detail

ExportResult export_screen(const Dict& screen, const List& project_tags, const QString& path,
                           const Value& grid_settings)
{
    return detail::export_record(screen_bundle_kind(), screen, project_tags, path, grid_settings);
}

ImportResult import_screen(const QString& path)
{
    // The ids mean something only in the exporting project: a stray
    // screen_id could be taken for another screen here, and the master
    // assignment does not travel.
    return detail::import_record(screen_bundle_kind(), path, [](Dict& screen) {
        screen.set(QStringLiteral("screen_id"), Value());
        screen.set(QStringLiteral("master_id"), Value());
    });
}

}  // namespace hmi::bundles
