#include "project/project_sections.h"

#include "core/version.h"
#include "project/data_log_columns.h"
#include "project/grid_settings.h"
#include "project/project_document.h"
#include "project/screen_names.h"
#include "project/sql_cell_access.h"
#include "project/system_routines.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace hmi {

// ---------------------------------------------------------------------------
// ProjectSections

ProjectSections::ProjectSections(std::vector<ProjectSection> sections) : sections_(std::move(sections)) {}

ProjectSections ProjectSections::with(ProjectSection section, const QString& before) const
{
    if (find(section.key))
        throw std::invalid_argument("a project section with this key exists already");
    std::vector<ProjectSection> next = sections_;
    auto at = next.end();
    if (!before.isEmpty()) {
        at = std::find_if(next.begin(), next.end(), [&](const ProjectSection& s) { return s.key == before; });
        if (at == next.end())
            throw std::invalid_argument("no project section to insert before");
    }
    next.insert(at, std::move(section));
    return ProjectSections(std::move(next));
}

const ProjectSection* ProjectSections::find(QStringView key) const
{
    for (const ProjectSection& s : sections_) {
        if (s.key == key)
            return &s;
    }
    return nullptr;
}

bool ProjectSections::is_known(QStringView key) const
{
    for (const ProjectSection& s : sections_) {
        if (s.key == key || s.legacy_keys.contains(key))
            return true;
    }
    return false;
}

namespace {

// ---------------------------------------------------------------------------
// Reading helpers

[[noreturn]] void invalid(const QString& detail)
{
    throw ProjectFileError(QStringLiteral("Invalid project file: ") + detail);
}

// Every element of a list member must be a record; anything else in it is a
// document of the wrong shape. A member that is no list is left alone.
void require_records(const Value& member, QStringView key)
{
    if (!member.is_list())
        return;
    const List list = member.as_list();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].is_dict())
            invalid(QStringLiteral("entry %1 of '%2' is not an object").arg(i + 1).arg(key));
    }
}

void complete_records(const Value& member, QStringView key, const KeyTable& table)
{
    require_records(member, key);
    if (!member.is_list())
        return;
    for (const Value& v : member.as_list()) {
        Dict rec = v.as_dict();
        complete_record(rec, table);
    }
}

// One legacy record (data log or recipe) made of the defaults overlaid by the
// stored record, then its id and name.
List legacy_single(const Value& stored, const KeyTable& defaults, const QString& id_key, const QString& name)
{
    if (!stored.is_dict())
        return List();
    Dict entry = make_record(defaults);
    entry.update(stored.as_dict());
    entry.set(id_key, 1);
    entry.set(QStringLiteral("name"), name);
    return List{Value(entry)};
}

// A member that takes its default also when it is null, false, zero or empty.
Value stored_unless_empty(const SectionReadContext& ctx, QStringView key, const std::function<Value()>& make_default)
{
    const Value v = ctx.stored.get(key);
    return v.truthy() ? v : make_default();
}

Value empty_list()
{
    return List();
}
Value empty_dict()
{
    return Dict();
}

// A section held as stored, with a default for a missing member.
ProjectSection as_stored(const char* key, Value (*make_default)())
{
    ProjectSection s;
    s.key = QString::fromLatin1(key);
    s.make_default = make_default;
    return s;
}

// A list of records completed with a key table; `legacy` converts the
// single record of older documents when the member is missing.
ProjectSection completed_list(const char* key, const KeyTable& (*table)(), const char* legacy = nullptr,
                              const char* legacy_id = nullptr, const char* legacy_name = nullptr)
{
    ProjectSection s = as_stored(key, &empty_list);
    const QString k = s.key;
    if (legacy) {
        const QString legacy_key = QString::fromLatin1(legacy);
        s.legacy_keys = {legacy_key};
        s.read = [k, legacy_key, table, legacy_id, legacy_name](SectionReadContext& ctx) -> Value {
            if (const Value* v = ctx.stored.find(k))
                return *v;
            return legacy_single(ctx.stored.get(legacy_key), table(), QString::fromLatin1(legacy_id),
                                 QString::fromLatin1(legacy_name));
        };
    }
    s.complete = [k, table](SectionReadContext& ctx) { complete_records(ctx.doc.get(k), k, table()); };
    return s;
}

// ---------------------------------------------------------------------------
// The sections with readers of their own

// A member written from a constant of this version and never held.
ProjectSection constant_section(const char* key, Value value)
{
    ProjectSection s;
    s.key = QString::fromLatin1(key);
    s.held = false;
    s.write = [value](const Value&) { return value; };
    return s;
}

ProjectSection screens_section()
{
    ProjectSection s = as_stored("screens", &empty_list);
    s.read = [](SectionReadContext& ctx) -> Value {
        const Value screens = ctx.stored.get(u"screens");
        if (!screens.is_list())
            invalid(QStringLiteral("'screens' is not a list"));
        require_records(screens, u"screens");
        if (screens.as_list().empty())
            invalid(QStringLiteral("the project has no screens"));
        return screens;
    };
    // After the legacy master conversion, which may give 1.
    s.complete = [](SectionReadContext& ctx) {
        for (const Value& v : ctx.doc.screens()) {
            Dict screen = v.as_dict();
            if (!screen.contains(u"master_id"))
                screen.set(QStringLiteral("master_id"), Value());
        }
        // A name stored before the screen-name rule loads as it is (what
        // finds a screen by its name still finds it); the load says which
        // to rename.
        ctx.result.warnings.append(stored_screen_name_warnings(ctx.doc.screens()));
    };
    return s;
}

// Older documents had one master template behind every screen.
ProjectSection masters_section()
{
    ProjectSection s = as_stored("masters", &empty_list);
    s.legacy_keys = {QStringLiteral("master_canvas"), QStringLiteral("master_enabled")};
    s.read = [](SectionReadContext& ctx) -> Value {
        if (const Value* v = ctx.stored.find(u"masters"))
            return *v;
        Value canvas = ctx.stored.get(u"master_canvas");
        if (!canvas.is_dict())
            canvas = Dict();
        const Value widgets = canvas.as_dict().get(u"widgets");
        const bool in_use = ctx.stored.get(u"master_enabled").truthy() ||
                            (widgets.is_list() && !widgets.as_list().empty());
        if (!in_use)
            return List();
        for (const Value& v : ctx.doc.screens()) {
            Dict screen = v.as_dict();
            if (!screen.contains(u"master_id"))
                screen.set(QStringLiteral("master_id"), 1);
        }
        return List{Value(Dict{
            {QStringLiteral("master_id"), 1},
            {QStringLiteral("name"), QStringLiteral("Master 1")},
            {QStringLiteral("canvas"), canvas},
        })};
    };
    return s;
}

ProjectSection security_section()
{
    ProjectSection s;
    s.key = QStringLiteral("security");
    s.make_default = [] { return Value(make_record(security_defaults())); };
    // Kept as stored; a member that login cannot read is reported, and the
    // session refuses Run mode until it is fixed.
    s.complete = [](SectionReadContext& ctx) {
        if (!ctx.doc.security_readable())
            ctx.result.warnings.append(unreadable_security_text());
    };
    return s;
}

// A data log too big for its table, alone or with the logs before it that
// share its file, loads as it is (its tags are the configuration), and the
// load says so; Run mode refuses it.
ProjectSection data_logs_section()
{
    ProjectSection s = completed_list("data_logging_configs", &data_log_defaults, "data_logging", "data_log_id",
                                      "Data Log 1");
    const auto complete = s.complete;
    s.complete = [complete](SectionReadContext& ctx) {
        complete(ctx);
        const Value logs = ctx.doc.get(u"data_logging_configs");
        if (!logs.is_list())
            return;
        // The files lie by the project file when it is one (a load from
        // bytes alone names a file only for its messages).
        const bool saved = !ctx.path.isEmpty() && QFileInfo(ctx.path).isFile();
        ctx.result.warnings.append(
            data_log_file_refusals(logs.as_list(), saved ? std::optional<QString>(ctx.path) : std::nullopt));
    };
    return s;
}

ProjectSection routines_section()
{
    ProjectSection s = completed_list("logic_routines", &routine_defaults);
    const auto complete = s.complete;
    s.complete = [complete](SectionReadContext& ctx) {
        complete(ctx);
        const Value routines = ctx.doc.get(u"logic_routines");
        if (routines.is_list()) {
            List list = routines.as_list();
            ensure_system_routines(list);
        }
    };
    return s;
}

ProjectSection scan_ms_section()
{
    return as_stored("logic_scan_ms", [] { return Value(50); });
}

ProjectSection engine_enabled_section()
{
    return as_stored("logic_engine_enabled", [] { return Value(true); });
}

ProjectSection screen_nav_tag_section()
{
    return as_stored("screen_nav_tag", [] { return Value(QString()); });
}

// The grid is always a new map of its seven keys: from `screen_grid`, or from
// the first screen's canvas (a canvas map carries zone keys of its own).
ProjectSection grid_section()
{
    ProjectSection s;
    s.key = QStringLiteral("screen_grid");
    s.make_default = [] { return Value(grid_settings_from(Dict())); };
    s.read_from_canvas_document = true;
    s.read = [](SectionReadContext& ctx) -> Value {
        Dict source;
        if (const Value* grid = ctx.stored.find(u"screen_grid")) {
            if (!grid->is_dict())
                invalid(QStringLiteral("'screen_grid' is not an object"));
            source = grid->as_dict();
        } else if (const List screens = ctx.doc.screens(); !screens.empty()) {
            const Value canvas = screens[0].as_dict().get(u"canvas");
            if (canvas.is_dict())
                source = canvas.as_dict();
        }
        return grid_settings_from(source);
    };
    return s;
}

ProjectSection config_section(const char* key, const KeyTable& (*defaults)())
{
    ProjectSection s;
    s.key = QString::fromLatin1(key);
    s.make_default = [defaults] { return Value(make_record(defaults())); };
    const QString k = s.key;
    s.read = [k, defaults](SectionReadContext& ctx) -> Value {
        Value v = stored_unless_empty(ctx, k, [defaults] { return Value(make_record(defaults())); });
        if (v.is_dict()) {
            Dict cfg = v.as_dict();
            complete_record(cfg, defaults());
        }
        return v;
    };
    return s;
}

ProjectSection sql_connections_section()
{
    ProjectSection s = as_stored("sql_connections", &empty_dict);
    s.read = [](SectionReadContext& ctx) { return stored_unless_empty(ctx, u"sql_connections", &empty_dict); };
    return s;
}

// Entries that are not records are dropped; the others are completed.
ProjectSection sql_cell_access_section()
{
    ProjectSection s = as_stored("sql_cell_access", &empty_list);
    s.read = [](SectionReadContext& ctx) -> Value {
        const Value stored = ctx.stored.get(u"sql_cell_access");
        List out;
        if (!stored.is_list())
            return out;
        int index = 0;
        for (const Value& v : stored.as_list()) {
            ++index;
            if (!v.is_dict())
                continue;
            try {
                out.append(sql_cell_access::normalize(v.as_dict()));
            } catch (const std::invalid_argument&) {
                invalid(QStringLiteral("entry %1 of 'sql_cell_access' has a mapping that is not an object")
                            .arg(index));
            }
        }
        return out;
    };
    return s;
}

// The devices, and the conversion of the legacy soft-PLC devices once the
// tags and the main connection are read.
ProjectSection devices_section()
{
    ProjectSection s = as_stored("device_io_modules", &empty_list);
    s.complete = [](SectionReadContext& ctx) {
        ctx.result.soft_plc_migration = migrate_legacy_soft_plc_devices(ctx.doc);
    };
    return s;
}

// The label members take their default also when empty; none is held as
// null and written as an empty text (the path) or null (the project).
ProjectSection label_section(const char* key, Value (*make_default)(), Value (*write_none)())
{
    ProjectSection s;
    s.key = QString::fromLatin1(key);
    s.make_default = make_default;
    s.read_from_canvas_document = true;
    const QString k = s.key;
    s.read = [k, make_default](SectionReadContext& ctx) { return stored_unless_empty(ctx, k, make_default); };
    s.write = [write_none](const Value& held) { return held.truthy() ? held : write_none(); };
    return s;
}

ProjectSection custom_colors_section()
{
    return as_stored("custom_colors", &empty_list);
}

std::vector<ProjectSection> standard_list()
{
    const auto null_value = [] { return Value(); };
    const auto empty_text = [] { return Value(QString()); };
    std::vector<ProjectSection> s;
    s.push_back(constant_section("version", Value(PROJECT_FORMAT_VERSION)));
    s.push_back(constant_section("saved_by_devtool_version", Value(DEVTOOL_VERSION)));
    s.push_back(screen_nav_tag_section());
    s.push_back(screens_section());
    s.push_back(masters_section());
    s.push_back(as_stored("dialogs", &empty_list));
    s.push_back(as_stored("tags", &empty_list));
    s.push_back(security_section());
    s.push_back(data_logs_section());
    s.push_back(as_stored("io_diagnosis_watch", &empty_list));
    s.push_back(completed_list("recipes", &recipe_defaults, "recipe", "recipe_id", "Recipe 1"));
    s.push_back(routines_section());
    s.push_back(as_stored("logic_udt_defs", &empty_list));
    s.push_back(as_stored("logic_function_blocks", &empty_list));
    s.push_back(scan_ms_section());
    s.push_back(engine_enabled_section());
    s.push_back(as_stored("ladder_routines", &empty_list));
    s.push_back(as_stored("sequences", &empty_list));
    s.push_back(as_stored("reports", &empty_list));
    s.push_back(completed_list("data_transfers", &data_transfer_defaults));
    s.push_back(as_stored("alarm_log_store", &empty_dict));
    s.push_back(custom_colors_section());
    s.push_back(grid_section());
    s.push_back(as_stored("plc_connection", &empty_dict));
    s.push_back(devices_section());
    s.push_back(config_section("opcua_server", &default_opcua_server_config));
    s.push_back(config_section("web_viewer", &default_web_viewer_config));
    s.push_back(sql_connections_section());
    s.push_back(sql_cell_access_section());
    s.push_back(label_section("label_project_path", +null_value, +empty_text));
    s.push_back(label_section("label_project", +null_value, +null_value));
    s.push_back(label_section("label_project_name", +empty_text, +empty_text));
    return s;
}

}  // namespace

const ProjectSections& standard_project_sections()
{
    static const ProjectSections sections(standard_list());
    return sections;
}

}  // namespace hmi
