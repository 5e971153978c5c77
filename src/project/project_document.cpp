/*
 * Holds a project as members described by a table of sections and carries it between JSON bytes,
 * memory and disk. Loading parses the bytes, then either runs the sections' readers or wraps a
 * one-canvas document as a single screen; saving walks the same sections and appends the members
 * none of them knows, so unknown data survives a round trip. List and Dict handles share their
 * contents, so some functions here change the document through a handle taken from it. The data
 * log functions count the columns that logs would need together in one database file.
 */
#include "project/project_document.h"

#include "core/background_release.h"
#include "core/database.h"
#include "core/entry_db_files.h"
#include "project/data_log_columns.h"

#include "core/json.h"
#include "core/version.h"
#include "project/system_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <vector>

namespace hmi {

// The base class gets the text as UTF-8 for what(), while the QString is kept beside it so that it
// can be shown without converting back.
ProjectFileError::ProjectFileError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

// ---------------------------------------------------------------------------
// Record tables

const KeyTable& data_log_defaults()
{
    static const KeyTable table{
        {QStringLiteral("enabled"), false},
        {QStringLiteral("tags"), List()},
        {QStringLiteral("log_trigger_tag"), QString()},
        {QStringLiteral("retrieve_trigger_tag"), QString()},
        {QStringLiteral("get_data_trigger_tag"), QString()},
        {QStringLiteral("db_path"), QString()},
        {QStringLiteral("unique_tag"), QString()},
        {QStringLiteral("tag_descriptions"), Dict()},
        {QStringLiteral("tag_decimals"), Dict()},
        {QStringLiteral("write_ack_tag"), QString()},
        {QStringLiteral("read_ack_tag"), QString()},
        {QStringLiteral("db_file_tag"), QString()},
        {QStringLiteral("cell_id_tag"), QString()},
        {QStringLiteral("cell_column_tag"), QString()},
        {QStringLiteral("cell_value_tag"), QString()},
        {QStringLiteral("cell_read_trigger_tag"), QString()},
        {QStringLiteral("cell_write_trigger_tag"), QString()},
    };
    return table;
}

qsizetype max_data_log_tags()
{
    // Two columns of the table are the log's own, `id` and `logged_at`, so a limit of 2000 columns
    // would leave 1998 for tags.
    return Database::column_limit() - 2;
}

bool is_own_log_column(const QString& tag)
{
    // Case is ignored, so a tag named "ID" or "Logged_At" also counts as the log's own column and
    // takes no further one.
    return tag.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0
           || tag.compare(QLatin1String("logged_at"), Qt::CaseInsensitive) == 0;
}

QSet<QString> data_log_columns(const QStringList& tags)
{
    // A set, because a tag listed twice needs one column: the tags "A", "A", "id" and "B" give
    // two.
    QSet<QString> out;
    for (const QString& tag : tags) {
        if (!is_own_log_column(tag))
            out.insert(tag);
    }
    return out;
}

QSet<QString> data_log_columns(const Dict& entry)
{
    QStringList texts;
    // A `tags` member that is no list counts as no tags, and entries that are no text are passed
    // over, so a damaged record gives a smaller count instead of an error.
    if (const Value tags = entry.get(u"tags"); tags.is_list()) {
        for (const Value& t : tags.as_list()) {
            if (t.is_string())
                texts.append(t.as_string());
        }
    }
    return data_log_columns(texts);
}

namespace {

QString log_name_of(const Dict& entry)
{
    const Value name = entry.get(u"name");
    return name.is_string() ? name.as_string() : QString();
}

}  // namespace

QString data_log_size_refusal(const Dict& entry)
{
    // Judges the entry by itself; logs that share its file are taken into account by
    // data_log_file_columns() and data_log_file_refusals().
    return data_log_size_refusal(log_name_of(entry), data_log_columns(entry).size());
}

namespace {

// The file a log writes to, as Run mode opens it, told apart by the file it
// is; empty where that cannot be known here (a project never saved derives
// no file from a log's name; no writable folder), and such a log is counted
// alone. The project's folder is looked for once across the logs.
QString data_log_file_of(const ProjectDbFolder& folder, const Dict& entry)
{
    try {
        return db_file_identity(entry_db_path(folder, entry, DATALOG_DEFAULT_NAME.toString(), DATALOG_SUFFIX));
    } catch (const std::exception&) {
        return QString();
    }
}

bool data_log_enabled(const Dict& entry)
{
    // Only a stored boolean true counts; a 1 or the text "true" leaves the log disabled here,
    // unlike the truthiness test in logic_engine_enabled().
    const Value enabled = entry.get(u"enabled");
    return enabled.is_bool() && enabled.as_bool();
}

}  // namespace

qsizetype data_log_file_columns(const List& logs, const Dict& entry, const std::optional<QString>& project_file)
{
    // The entry's own columns count even while it is disabled, so the result tells what the file
    // would need with this log in it; other logs must be enabled to count.
    QSet<QString> together = data_log_columns(entry);
    const ProjectDbFolder folder(project_file);
    const QString file = data_log_file_of(folder, entry);
    if (file.isEmpty())
        return together.size();
    for (const Value& log : logs) {
        // The entry is recognised by identity, not by content, so another log with equal settings
        // is still looked at.
        if (!log.is_dict() || log.as_dict().same_object(entry))
            continue;
        const Dict other = log.as_dict();
        // The sets are united, not added up, because logs in one file share columns of the same
        // name: A, B and B, C need three columns, not four.
        if (data_log_enabled(other) && data_log_file_of(folder, other) == file)
            together.unite(data_log_columns(other));
    }
    return together.size();
}

QStringList data_log_file_refusals(const List& logs, const std::optional<QString>& project_file)
{
    QStringList out;
    QHash<QString, QSet<QString>> files;  // the file -> the columns logs put there
    // One log shares its file with none: its file is not looked for.
    const bool shared = logs.size() > 1;
    const ProjectDbFolder folder(project_file);
    for (const Value& log : logs) {
        if (!log.is_dict())
            continue;
        const Dict entry = log.as_dict();
        // An empty file name has two sources here, a single log or a file that cannot be
        // determined; either way the log is judged on its own columns.
        const QString file = shared ? data_log_file_of(folder, entry) : QString();
        QSet<QString> together = data_log_columns(entry);
        if (!file.isEmpty())
            together.unite(files.value(file));
        const QString refusal = data_log_size_refusal(log_name_of(entry), together.size());
        if (!refusal.isEmpty()) {
            out.append(refusal);
            // A refused log leaves the file's set unchanged, so later logs are measured only
            // against accepted ones. With a limit of 10 and no columns in common, logs of 6, 8 and
            // 3 tags in one file refuse just the second: 6 + 8 is 14, but 6 + 3 is 9.
            continue;
        }
        // A disabled log is checked against the columns gathered so far but adds none, since it
        // writes nothing that others must make room for.
        if (!file.isEmpty() && data_log_enabled(entry))
            files.insert(file, together);
    }
    return out;
}

QString data_log_size_refusal(const QString& log_name, qsizetype tag_count)
{
    // An empty result means accepted, and exactly the maximum is still accepted. Callers test for
    // emptiness, so a refusal must always carry text.
    if (tag_count <= max_data_log_tags())
        return QString();
    return QStringLiteral("Data Log \"%1\" would log %2 tags, more than the %3 one data log can hold. Log the "
                          "other tags in another data log.")
        .arg(log_name)
        .arg(tag_count)
        .arg(max_data_log_tags());
}

const KeyTable& recipe_defaults()
{
    static const KeyTable table{
        {QStringLiteral("enabled"), false},
        {QStringLiteral("tags"), List()},
        {QStringLiteral("save_trigger_tag"), QString()},
        {QStringLiteral("load_trigger_tag"), QString()},
        {QStringLiteral("edit_trigger_tag"), QString()},
        {QStringLiteral("db_path"), QString()},
        {QStringLiteral("unique_tag"), QString()},
        {QStringLiteral("tag_descriptions"), Dict()},
        {QStringLiteral("db_file_tag"), QString()},
        {QStringLiteral("write_ack_tag"), QString()},
        {QStringLiteral("read_ack_tag"), QString()},
    };
    return table;
}

const KeyTable& data_transfer_defaults()
{
    static const KeyTable table{
        {QStringLiteral("name"), QString()},
        {QStringLiteral("tag_a"), QString()},
        {QStringLiteral("tag_b"), QString()},
        {QStringLiteral("direction"), QStringLiteral("A to B")},
        {QStringLiteral("trigger_mode"), QStringLiteral("On Update")},
        {QStringLiteral("trigger_tag"), QString()},
        {QStringLiteral("enabled"), true},
    };
    return table;
}

const KeyTable& routine_defaults()
{
    static const KeyTable table{
        {QStringLiteral("is_main"), false},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("source"), QString()},
        {QStringLiteral("var_bindings"), Dict()},
    };
    return table;
}

const KeyTable& default_opcua_server_config()
{
    static const KeyTable table{
        {QStringLiteral("enabled"), false},
        {QStringLiteral("port"), 4840},
        {QStringLiteral("tags"), List()},
    };
    return table;
}

const KeyTable& default_web_viewer_config()
{
    static const KeyTable table{
        {QStringLiteral("enabled"), false},
        {QStringLiteral("port"), 8642},
    };
    return table;
}

const KeyTable& security_defaults()
{
    static const KeyTable table{
        {QStringLiteral("enabled"), false},
        {QStringLiteral("groups"), List()},
        {QStringLiteral("users"), List()},
    };
    return table;
}

bool login_required(const Value& security)
{
    // Both conditions are needed: with the setting on but no users there would be nobody who could
    // log in. Whether `users` is a list at all is for security_readable() to tell.
    return flag(security, u"enabled") && !list_of(security, u"users").empty();
}

QSet<QString> opcua_exposed_tags(const Dict& opcua_server_config)
{
    // Entries that are no text are skipped and repeated names collapse, so the size can be below
    // the length of the stored list.
    QSet<QString> names;
    const Value tags = opcua_server_config.get(u"tags");
    if (tags.is_list()) {
        for (const Value& t : tags.as_list()) {
            if (t.is_string())
                names.insert(t.as_string());
        }
    }
    return names;
}

// ---------------------------------------------------------------------------
// The document

namespace {

// Lets a document hold the standard sections and a caller's own through the same pointer type; the
// empty deleter is needed because the standard ones are not on the heap for it to free.
std::shared_ptr<const ProjectSections> standard_sections_ptr()
{
    // Not owned: the standard sections live as long as the process.
    static const std::shared_ptr<const ProjectSections> ptr(&standard_project_sections(),
                                                            [](const ProjectSections*) {});
    return ptr;
}

}  // namespace

ProjectDocument::ProjectDocument(std::shared_ptr<const ProjectSections> sections)
    : sections_(sections ? std::move(sections) : standard_sections_ptr())
{
    // A null `sections` means the standard ones. Every held section gets its default now, which
    // also creates its key: set() accepts only keys that exist, and a load leaves the default
    // wherever the file has nothing.
    for (const ProjectSection& s : sections_->all()) {
        if (s.held)
            members_.set(s.key, s.make_default());
    }
}

ProjectDocument& ProjectDocument::operator=(const ProjectDocument& other)
{
    // The copy is completed before anything here changes, so an exception while copying leaves
    // this document as it was. The temporary then goes through the move assignment, which also
    // disposes of the old records.
    if (this != &other)
        *this = ProjectDocument(other);
    return *this;
}

ProjectDocument& ProjectDocument::operator=(ProjectDocument&& other) noexcept
{
    if (this != &other) {
        // The present records move into `old` before the members are overwritten. Its destructor
        // then passes them to release_later() at the end of the block; plain assignment would drop
        // the old tree on the spot.
        const ProjectDocument old(std::move(*this));
        sections_ = std::move(other.sections_);
        members_ = std::move(other.members_);
        extra_members = std::move(other.extra_members);
        newer_format = other.newer_format;
    }
    return *this;
}

// A whole project can be a large tree, so its records are handed to release_later() instead of
// being destroyed here. The identity() tests skip the members whose contents were moved out.
ProjectDocument::~ProjectDocument()
{
    // A document moved from holds no records.
    if (members_.identity())
        release_later(Value(std::move(members_)));
    if (extra_members.identity())
        release_later(Value(std::move(extra_members)));
}

Value ProjectDocument::get(QStringView key) const
{
    // An unknown key and a member that holds null both come back as a null Value, so the result
    // cannot tell them apart.
    if (const Value* v = members_.find(key))
        return *v;
    return Value();
}

void ProjectDocument::set(QStringView key, Value value)
{
    // Only keys created by the constructor can be set. A misspelt or foreign key throws
    // std::invalid_argument instead of slipping in as a member that no section would write.
    Value* held = members_.find(key);
    if (!held)
        throw std::invalid_argument("not a member of the project document");
    *held = std::move(value);
}

List ProjectDocument::list(QStringView key) const
{
    // When the member is a list, the result shares its contents, so edits made through it reach
    // the document. When it is not, the result is a new list unconnected to the document, and
    // edits are lost unless set() stores it.
    const Value* v = members_.find(key);
    return v && v->is_list() ? v->as_list() : List();
}

Dict ProjectDocument::dict(QStringView key) const
{
    const Value* v = members_.find(key);
    return v && v->is_dict() ? v->as_dict() : Dict();
}

QString ProjectDocument::screen_nav_tag() const
{
    const Value v = get(u"screen_nav_tag");
    return v.is_string() ? v.as_string() : QString();
}

double ProjectDocument::logic_scan_ms() const
{
    // A member that cannot be read as a number gives 50 ms.
    return get(u"logic_scan_ms").to_double().value_or(50.0);
}

bool ProjectDocument::logic_engine_enabled() const
{
    return get(u"logic_engine_enabled").truthy();
}

std::optional<QString> ProjectDocument::label_project_path() const
{
    // An empty path means the same as none, so callers have a single case to handle.
    const Value v = get(u"label_project_path");
    if (v.is_string() && !v.as_string().isEmpty())
        return v.as_string();
    return std::nullopt;
}

std::optional<Dict> ProjectDocument::label_project_data() const
{
    const Value v = get(u"label_project");
    if (v.is_dict() && !v.as_dict().empty())
        return v.as_dict();
    return std::nullopt;
}

bool ProjectDocument::security_readable() const
{
    const Value v = get(u"security");
    if (!v.is_dict())
        return false;
    const Dict security = v.as_dict();
    // An absent member is acceptable, so an empty record is readable; a member that is present but
    // no list, null included, makes the settings unreadable.
    for (QStringView key : {u"groups", u"users"}) {
        const Value* member = security.find(key);
        if (member && !member->is_list())
            return false;
    }
    return true;
}

QString unreadable_security_text()
{
    return QStringLiteral(
        "The project's user security settings (\"security\") cannot be read. They are kept as they are, but "
        "login cannot be checked: Run mode is refused until they are fixed.");
}

// ---------------------------------------------------------------------------
// Reading

namespace {

[[noreturn]] void invalid(const QString& detail)
{
    throw ProjectFileError(QStringLiteral("Invalid project file: ") + detail);
}

bool version_is_newer(const Value& version)
{
    // A fractional version is compared as it is, so half a step above the supported number already
    // counts as newer. Text, null or a container ends the load with an error, because no
    // comparison is possible.
    switch (version.type()) {
    case Value::Type::Bool:
    case Value::Type::Int:
        return *version.to_int_exact() > PROJECT_FORMAT_VERSION;
    case Value::Type::Float:
        return version.as_float() > PROJECT_FORMAT_VERSION;
    default:
        invalid(QStringLiteral("'version' is not a number"));
    }
}

std::optional<QString> format_compat_warning(const Dict& data, const QString& path, bool& newer)
{
    // A document without a version counts as version 1. A newer one is not refused: `newer` is
    // set, a warning is returned and the load goes on.
    const Value version = data.get(u"version", Value(1));
    newer = version_is_newer(version);
    if (!newer)
        return std::nullopt;
    const Value devtool = data.get(u"saved_by_devtool_version", Value("an unknown version"));
    return QStringLiteral("\"") + QFileInfo(path).fileName() +
           QStringLiteral("\" was saved by a newer version of Tornelo (project format v") + version.to_text() +
           QStringLiteral(", Dev Tool v") + devtool.to_text() +
           QStringLiteral(") than this app supports (format v") + QString::number(PROJECT_FORMAT_VERSION) +
           QStringLiteral("). Some newer features may not load or display correctly "
                          "\u2014 consider updating.");
}

void read_sections(const Dict& data, const QString& path, const ProjectLoadOptions& options, ProjectLoad& result)
{
    ProjectDocument& doc = result.document;
    SectionReadContext ctx{data, doc, options, result, path};
    // Readers run in section order, so one that looks at the document finds loaded values for
    // earlier sections and defaults for later ones. A reader runs even when its key is absent from
    // the file; without a reader the stored value is taken unchanged.
    for (const ProjectSection& s : doc.sections().all()) {
        if (!s.held)
            continue;
        if (s.read) {
            doc.set(s.key, s.read(ctx));
        } else if (const Value* stored = data.find(s.key)) {
            doc.set(s.key, *stored);
        }
    }
    // A separate pass, so that each completion step finds all members already read. It includes
    // sections that hold no member.
    for (const ProjectSection& s : doc.sections().all()) {
        if (s.complete)
            s.complete(ctx);
    }
    // Members that no section knows are kept aside; project_document_bytes() writes them back, so
    // saving does not lose them.
    for (const auto& [key, value] : data) {
        if (!doc.sections().is_known(key))
            doc.extra_members.set(key, value);
    }
}

// A document without `screens` is the canvas of a one-screen project: every
// member takes its default, the system routines are added, the custom
// colours are the colour picker's, and the grid and the label members are
// read from the document itself.
void convert_single_canvas(const Dict& data, const ProjectLoadOptions& options, ProjectLoad& result)
{
    ProjectDocument& doc = result.document;
    // The whole document becomes the canvas of screen 1, including any members that the sections
    // flagged below also read.
    doc.set(u"screens", List{Value(Dict{
                            {QStringLiteral("screen_id"), 1},
                            {QStringLiteral("name"), QStringLiteral("Screen 1")},
                            {QStringLiteral("canvas"), data},
                            {QStringLiteral("master_id"), Value()},
                        })});
    // The handle shares the document's own list, so the routines added through it need no set()
    // afterwards.
    List routines = doc.logic_routines();
    ensure_system_routines(routines);
    doc.set(u"custom_colors", options.current_custom_colors ? options.current_custom_colors() : List());
    SectionReadContext ctx{data, doc, options, result, QString()};
    // Only sections flagged for it read from this kind of document; the others keep their
    // defaults, and no completion step runs.
    for (const ProjectSection& s : doc.sections().all()) {
        if (s.held && s.read_from_canvas_document && s.read)
            doc.set(s.key, s.read(ctx));
    }
}

bool text_equals(const Value& rec, QStringView key, QLatin1StringView text)
{
    if (!rec.is_dict())
        return false;
    const Value* v = rec.as_dict().find(key);
    return v && v->is_string() && v->as_string() == text;
}

}  // namespace

ProjectLoad load_project_document(const QByteArray& bytes, const QString& path, const ProjectLoadOptions& options)
{
    Value parsed;
    try {
        // UTF-8; a byte-order mark is skipped
        parsed = options.parse_pieces > 1
                     ? json_parse_split(bytes, options.parse_pieces, options.early_member)
                     : json_parse(bytes);
    } catch (const JsonError& e) {
        throw ProjectFileError(QString::fromUtf8(e.what()));
    }
    if (!parsed.is_dict())
        invalid(QStringLiteral("the top level is not a JSON object"));
    Dict data = parsed.as_dict();
    // Lets go of the second handle on the tree, so that `data` alone holds the top-level record
    // from here on.
    parsed = Value();
    // Called once parsing has succeeded and before the document is built; a parse error or a top
    // level that is no object never gets here.
    if (options.parsed)
        options.parsed();

    ProjectLoad result{ProjectDocument(options.sections), std::nullopt, SoftPlcMigration::NothingToDo, {}};
    // The presence of `screens`, not the version number, decides how the document is read, so a
    // one-canvas document gets no version check.
    if (data.contains(u"screens")) {
        result.format_compat_warning = format_compat_warning(data, path, result.document.newer_format);
        read_sections(data, path, options, result);
    } else {
        convert_single_canvas(data, options, result);
    }
    // Whatever of the parsed tree the document did not keep is a whole
    // project's worth of records: dropped off the caller's path.
    release_later(Value(std::move(data)));
    return result;
}

ProjectLoad read_project_file(const QString& path, const ProjectLoadOptions& options)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ProjectFileError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() cannot report a failure itself and may return only part of the data, so the file's
    // error state is checked before parsing.
    if (file.error() != QFileDevice::NoError)
        throw ProjectFileError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    return load_project_document(bytes, path, options);
}

// ---------------------------------------------------------------------------
// Writing

QByteArray project_document_bytes(const ProjectDocument& doc)
{
    Dict out;
    for (const ProjectSection& s : doc.sections().all()) {
        // A section without a member passes null to its writer, which must then supply the value
        // itself. Section order becomes the order of members in the file.
        const Value held = s.held ? doc.get(s.key) : Value();
        out.set(s.key, s.write ? s.write(held) : held);
    }
    for (const auto& [key, value] : doc.extra_members) {
        // A section's key wins over an extra member of the same name, so a leftover cannot replace
        // current data.
        if (!out.contains(key))
            out.set(key, value);
    }

    // JSON escapes line breaks inside strings, so the replacement on Windows touches only the line
    // ends of the layout.
    QByteArray bytes = json_dump(Value(out), 2);
#ifdef Q_OS_WIN
    // Written as text: the platform's line ending.
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

void save_project_file(const QString& path, const ProjectDocument& doc)
{
    // The bytes are complete before the file is opened, so an error while building them leaves the
    // disk untouched.
    const QByteArray bytes = project_document_bytes(doc);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ProjectFileError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    // Until commit() only the temporary file is touched; on any failure it is
    // removed and the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ProjectFileError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

// ---------------------------------------------------------------------------
// Conversions and the blank project

SoftPlcMigration migrate_legacy_soft_plc_devices(ProjectDocument& doc)
{
    // The list is shared with the document, so the erase below already removes the devices from
    // the project.
    List modules = doc.device_io_modules();
    std::vector<Dict> legacy;
    for (const Value& d : modules) {
        if (text_equals(d, u"protocol", QLatin1StringView("soft_plc")))
            legacy.push_back(d.as_dict());
    }
    if (legacy.empty())
        return SoftPlcMigration::NothingToDo;

    std::vector<Value> legacy_ids;
    for (const Dict& d : legacy) {
        if (const Value* id = d.find(u"device_id"))
            legacy_ids.push_back(*id);
    }
    // Matches by id alone: any device with the id of a legacy one is removed with it, whatever its
    // protocol. The same test later finds the tags that point to such a device.
    const auto has_legacy_id = [&legacy_ids](const Value& rec) {
        if (!rec.is_dict())
            return false;
        const Value* id = rec.as_dict().find(u"device_id");
        return id && std::find(legacy_ids.begin(), legacy_ids.end(), *id) != legacy_ids.end();
    };
    // A legacy device without an id goes too; other devices without one stay.
    const auto is_legacy = [&legacy](const Value& rec) {
        return rec.is_dict() && std::any_of(legacy.begin(), legacy.end(), [&rec](const Dict& d) {
                   return d.same_object(rec.as_dict());
               });
    };
    std::vector<Value>& devices = modules.items();
    // `legacy` keeps its own handles on the removed records, which the promotion below still reads
    // after they have left the list.
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const Value& d) { return has_legacy_id(d) || is_legacy(d); }),
                  devices.end());

    // A connection that is already configured is kept, and the legacy devices are merely dropped.
    if (doc.plc_connection().get(u"driver_type").truthy())
        return SoftPlcMigration::Removed;
    for (const Dict& dev : legacy) {
        // The first enabled device with imported tags, in list order, is promoted; a missing
        // `enabled` counts as on. With a disabled device first and a suitable one second, the
        // second becomes the connection.
        if (!dev.get(u"enabled", Value(true)).truthy() || !dev.get(u"imported_tags").truthy())
            continue;
        const Value name = dev.get(u"name");
        doc.set(u"plc_connection",
                Dict{
                    {QStringLiteral("driver_type"), QStringLiteral("soft_plc")},
                    {QStringLiteral("kwargs"), Dict()},
                    {QStringLiteral("imported_file_path"), dev.get(u"imported_file_path", Value(QString()))},
                    {QStringLiteral("plc_name"), name.truthy() ? name : Value(QStringLiteral("Soft_PLC"))},
                });
        for (const Value& tag : doc.tags()) {
            // The devices are gone from the list, so tags lose their reference to any legacy
            // device, not just to the promoted one. The tag records are shared with the document,
            // so this edits them in place.
            if (has_legacy_id(tag))
                tag.as_dict().remove(u"device_id");
        }
        return SoftPlcMigration::Promoted;
    }
    return SoftPlcMigration::Removed;
}

ProjectDocument blank_project(List custom_colors, std::shared_ptr<const ProjectSections> sections)
{
    ProjectDocument doc(std::move(sections));
    doc.set(u"screens", List{Value(Dict{
                            {QStringLiteral("screen_id"), 1},
                            {QStringLiteral("name"), QStringLiteral("Screen 1")},
                            {QStringLiteral("canvas"), Dict()},
                            {QStringLiteral("master_id"), Value()},
                        })});
    List routines{Value(Dict{
        {QStringLiteral("routine_id"), 1},
        {QStringLiteral("name"), QStringLiteral("Main")},
        {QStringLiteral("is_main"), true},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("source"), QString::fromLatin1(DEFAULT_ROUTINE_SOURCE)},
        {QStringLiteral("var_bindings"), Dict()},
    })};
    // Unlike in convert_single_canvas(), this list was built here and is not yet part of the
    // document, so it must be stored with set() after the system routines are added.
    ensure_system_routines(routines);
    doc.set(u"logic_routines", routines);
    doc.set(u"custom_colors", std::move(custom_colors));
    return doc;
}

}  // namespace hmi
