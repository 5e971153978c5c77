/*
 * Finds, lists and renames the tag names inside a widget record. All of it rests on walk, which
 * visits the fixed keys first and then the tag keys in nested lists, handing each place to a
 * callback with its owning Dict, its key and two callables for write verdict and label. Finding
 * and renaming both test a place with holds, so they agree on what matches. The listing functions
 * build on each other: raw values, then trimmed distinct names per widget, then distinct names
 * over a canvas.
 */
#include "project/canvas_tag_names.h"

#include "core/error_log.h"

#include <QSet>

#include <algorithm>

namespace hmi {

// The order here is the order in which hits and names come out. The array size must be kept equal
// to the number of entries: too small does not compile, while too large leaves entries with an
// empty key at the end.
const std::array<WidgetTagField, 48> WIDGET_TAG_FIELDS{{
    {u"tag_name", TagWrite::ByType},
    {u"color_tag", TagWrite::Never},
    {u"message_tag", TagWrite::Never},
    {u"x_tag_name", TagWrite::Never},
    {u"y_tag_name", TagWrite::Never},
    {u"y2_tag_name", TagWrite::Never},
    {u"bg_color_tag", TagWrite::Never},
    {u"visibility_tag", TagWrite::Never},
    {u"write_tag_name", TagWrite::Always},
    {u"tag_forward", TagWrite::Never},
    {u"tag_reverse", TagWrite::Never},
    {u"text_tag_name", TagWrite::Always},
    {u"color_coverage_tag", TagWrite::Always},
    {u"color_match_tag", TagWrite::Always},
    {u"color_name_tag", TagWrite::Always},
    {u"count_tag", TagWrite::Always},
    {u"distance_tag", TagWrite::Always},
    {u"teach_active_program_name_tag", TagWrite::Always},
    {u"ocr_text_tag", TagWrite::Always},
    {u"ocr_match_tag", TagWrite::Always},
    {u"barcode_data_tag", TagWrite::Always},
    {u"barcode_type_tag", TagWrite::Always},
    {u"barcode_count_tag", TagWrite::Always},
    {u"vision_trigger_tag", TagWrite::Never},
    {u"teach_program_select_tag", TagWrite::Never},
    // The alarm banner publishes its active message; the camera reads its
    // keep-running switch.
    {u"active_message_out_tag", TagWrite::Always},
    {u"keep_running_tag", TagWrite::Never},
    // The digital twins: their inputs, then the results they compute.
    {u"pressure_tag", TagWrite::Never},
    {u"current_tag", TagWrite::Never},
    {u"temp_tag", TagWrite::Never},
    {u"evac_tag", TagWrite::Never},
    {u"baseline_activated_tag", TagWrite::Never},
    {u"p_ultimate_tag", TagWrite::Never},
    {u"pumpdown_pressure_tag", TagWrite::Never},
    {u"hold_tag", TagWrite::Never},
    {u"part_pressure_tag", TagWrite::Never},
    {u"cycle_type_tag", TagWrite::Never},
    {u"pumpdown_baseline_activated_tag", TagWrite::Never},
    {u"tau_out_tag", TagWrite::Always},
    {u"current_out_tag", TagWrite::Always},
    {u"temp_out_tag", TagWrite::Always},
    {u"z_tau_out_tag", TagWrite::Always},
    {u"z_current_out_tag", TagWrite::Always},
    {u"z_temp_out_tag", TagWrite::Always},
    {u"fused_z_out_tag", TagWrite::Always},
    {u"pass_fail_out_tag", TagWrite::Always},
    {u"leak_chamber_out_tag", TagWrite::Always},
    {u"leak_part_out_tag", TagWrite::Always},
}};

// Compared with the whole type text. ValveWidget is not listed because widget_tag_name_writes
// decides it from the valve's own settings.
const std::array<QStringView, 8> WRITE_CAPABLE_WIDGET_TYPES{
    u"PushButton",     u"ToggleSwitchWidget", u"RotarySwitchWidget", u"StaticLabel",
    u"DateTimeEntryWidget", u"ComboBoxWidget", u"SliderWidget",       u"NumericDisplay",
};

bool widget_tag_name_writes(const Dict& widget)
{
    const Value* type = widget.find(u"type");
    if (!type || !type->is_string())
        return false;
    const QString& t = type->as_string();
    if (t == u"ValveWidget") {
        const Value* mode = widget.find(u"write_mode");
        // A missing or null mode and the text "none" mean not operated; any other value counts as
        // operated.
        const bool operated = mode && !mode->is_null() && !(mode->is_string() && mode->as_string() == u"none");
        const Value* cmd = widget.find(u"write_tag_name");
        // Only a missing, null or empty command tag leaves the writing to `tag_name`. With a
        // `write_tag_name` of "V1_CMD" the verdict for `tag_name` is false, and the write is
        // reported through the `write_tag_name` place instead.
        const bool no_command = !cmd || cmd->is_null() || (cmd->is_string() && cmd->as_string().isEmpty());
        return operated && no_command;
    }
    return std::find(WRITE_CAPABLE_WIDGET_TYPES.begin(), WRITE_CAPABLE_WIDGET_TYPES.end(), t) !=
           WRITE_CAPABLE_WIDGET_TYPES.end();
}

namespace {

bool is_text(const Value* v, QStringView text)
{
    return v && v->is_string() && v->as_string() == text;
}

// A missing or null value gives empty text and any other value its text form, so labels can be
// built from fields that hold numbers.
QString plain(const Value* v)
{
    return !v || v->is_null() ? QString() : v->to_text();
}

QString named(const Dict& entry)
{
    const QString name = plain(entry.find(u"name"));
    return name.isEmpty() ? QStringLiteral("(unnamed)") : name;
}

// A list entry that should be a record and is not: skipped by every walk
// alike, so find and rename never disagree about it.
void note_malformed(const Dict& widget, QStringView list_key)
{
    get_logger(u"xref").warning("Widget %s: an entry of %s is no record; skipped", plain(widget.find(u"widget_id")),
                                list_key);
}

// Calls visit(owner, key, writes, label) for every place of the table, in
// table order; `writes` and `label` are callables giving the place's write
// verdict and hit label, worked out only when asked for.
template <class Visit>
void walk(const Dict& widget, Visit&& visit)
{
    // These callables, like the label lambdas below, capture locals of the walk by reference. A
    // visitor must call them during the visit and not keep them.
    const auto always = [] { return true; };
    const auto never = [] { return false; };
    for (const WidgetTagField& f : WIDGET_TAG_FIELDS) {
        const auto label = [&] { return f.key.toString(); };
        if (f.write == TagWrite::ByType)
            visit(widget, f.key, [&] { return widget_tag_name_writes(widget); }, label);
        else if (f.write == TagWrite::Always)
            visit(widget, f.key, always, label);
        else
            visit(widget, f.key, never, label);
    }
    // Runs `each` on the records of one list. A missing key or a value that is no list is passed
    // over silently; an entry that is no record is logged under the widget's id, even when the
    // list belongs to a nested owner such as a teach program.
    const auto entries = [&](const Dict& owner, QStringView list_key, auto&& each) {
        const Value* list = owner.find(list_key);
        if (!list || !list->is_list())
            return;
        for (const Value& e : list->as_list()) {
            if (!e.is_dict()) {
                note_malformed(widget, list_key);
                continue;
            }
            each(e.as_dict());
        }
    };
    for (QStringView list_key : {u"curves", u"bars"}) {
        const QString kind = list_key == u"curves" ? QStringLiteral("curve '") : QStringLiteral("bar '");
        entries(widget, list_key, [&](const Dict& e) {
            visit(e, u"tag_name", never, [&] {
                // An entry without a label is shown by its tag: an empty label and the tag "T1"
                // give "curve 'T1'".
                QString label = plain(e.find(u"label"));
                if (label.isEmpty())
                    label = plain(e.find(u"tag_name"));
                return kind + label + u'\'';
            });
        });
    }
    entries(widget, u"alarms", [&](const Dict& e) {
        visit(e, u"tag", never, [&] { return QStringLiteral("alarm (") + plain(e.find(u"condition")) + u')'; });
    });
    entries(widget, u"teach_programs", [&](const Dict& program) {
        // Shared by the program's own tags and those of its regions, so a region hit reads like
        // "Teach program 'A' region '(unnamed)' score_tag".
        const auto prefix = [&] { return QStringLiteral("Teach program '") + named(program) + u'\''; };
        for (QStringView key : {u"result_tag", u"score_tag"})
            visit(program, key, always, [&] { return prefix() + u' ' + key.toString(); });
        entries(program, u"regions", [&](const Dict& region) {
            for (QStringView key : {u"score_tag", u"match_tag"}) {
                visit(region, key, always, [&] {
                    return prefix() + QStringLiteral(" region '") + named(region) + QStringLiteral("' ") +
                           key.toString();
                });
            }
        });
    });
    // Cells are a list of rows, each itself a list, so `entries` does not fit. Rows and cells of
    // the wrong kind are skipped here without a log line.
    if (const Value* rows = widget.find(u"cells"); rows && rows->is_list()) {
        qsizetype r = 0;
        for (const Value& row : rows->as_list()) {
            // Counted before the type test, as are the columns, so a skipped row or cell still
            // takes its number and labels keep the real position, starting from 1.
            ++r;
            if (!row.is_list())
                continue;
            qsizetype c = 0;
            for (const Value& cell : row.as_list()) {
                ++c;
                if (!cell.is_dict())
                    continue;
                const Dict cd = cell.as_dict();
                const auto label = [&](QStringView key) {
                    return QStringLiteral("cell (row %1, col %2): ").arg(r).arg(c) + key.toString();
                };
                // Either condition is enough: a "Button" cell writes whatever its access says. The
                // verdict covers the cell's `tag_name` only; its two colour tags are never
                // written.
                const auto writes = [&] {
                    return is_text(cd.find(u"cell_type"), u"Button") || is_text(cd.find(u"access"), u"Write");
                };
                visit(cd, u"tag_name", writes, [&] { return label(u"tag_name"); });
                visit(cd, u"color_tag", never, [&] { return label(u"color_tag"); });
                visit(cd, u"bg_color_tag", never, [&] { return label(u"bg_color_tag"); });
            }
        }
    }
    // A recipe widget's profiles each name the tag that keys their rows.
    entries(widget, u"profiles", [&](const Dict& e) {
        visit(e, u"unique_tag", never,
              [&] { return QStringLiteral("profile '") + named(e) + QStringLiteral("' unique_tag"); });
    });
}

// Exact comparison with stored text; a number never matches, even if it prints the same. An empty
// `tag` matches the fields that hold empty text.
bool holds(const Dict& owner, QStringView key, const QString& tag)
{
    const Value* v = owner.find(key);
    return v && v->is_string() && v->as_string() == tag;
}

}  // namespace

std::vector<WidgetTagHit> widget_tag_hits(const Dict& widget, const QString& tag)
{
    std::vector<WidgetTagHit> hits;
    walk(widget, [&](const Dict& owner, QStringView key, auto&& writes, auto&& label) {
        if (holds(owner, key, tag))
            hits.push_back({label(), writes()});
    });
    return hits;
}

int rename_widget_tags(const Dict& widget, const QString& old_name, const QString& new_name)
{
    int count = 0;
    walk(widget, [&](const Dict& owner, QStringView key, auto&&, auto&&) {
        if (holds(owner, key, old_name)) {
            // The visitor gets a const Dict, so a second handle to the same record is made to set
            // through; the change lands in the widget itself. The key is known to exist because
            // holds has just found it, so set replaces a value and adds nothing.
            Dict(owner).set(key.toString(), new_name);
            ++count;
        }
    });
    return count;
}

QStringList widget_tag_values(const Dict& widget)
{
    QStringList out;
    walk(widget, [&](const Dict& owner, QStringView key, auto&&, auto&&) {
        const Value* v = owner.find(key);
        // Only empty text is dropped. A text of blanks is kept here and falls away in
        // widget_tag_names, after trimming.
        if (v && v->is_string() && !v->as_string().isEmpty())
            out.append(v->as_string());
    });
    return out;
}

QStringList widget_tag_names(const Dict& widget)
{
    QStringList out;
    for (const QString& value : widget_tag_values(widget)) {
        // Trimming comes before the duplicate test, so "Pump1 " and "Pump1" give one name.
        const QString name = value.trimmed();
        if (!name.isEmpty() && !out.contains(name))
            out.append(name);
    }
    return out;
}

QStringList referenced_tag_names_in_canvas(const Value& canvas)
{
    if (!canvas.is_dict())
        return {};
    const Value* widgets = canvas.as_dict().find(u"widgets");
    if (!widgets || !widgets->is_list())
        return {};
    QStringList names;
    // The set answers whether a name was already taken on another widget, while the list keeps the
    // order of first appearance, which a QSet does not.
    QSet<QString> seen;
    for (const Value& w : widgets->as_list()) {
        if (!w.is_dict())
            continue;
        for (const QString& name : widget_tag_names(w.as_dict())) {
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    return names;
}

}  // namespace hmi
