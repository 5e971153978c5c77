// The project document: one JSON file with the extension ".hmi".
//
// ProjectDocument holds the open project's top-level members as plain
// records, each as it was stored (see project_sections.h for what each member
// is and how it is read and written). Lists and maps are shared handles
// (Value semantics): the window, its editors and every feature edit them in
// place, and copying a ProjectDocument aliases them.
//
// A member is interpreted where it is used, through the typed views below:
// a list view of a member that is not a list is a new empty list that is not
// stored (the member stays as it was and is written back unchanged); code
// that edits such a member stores its new list with set().
//
// Reading is a transaction: read_project_file / load_project_document parse,
// complete and convert into a new document and return it, or throw
// ProjectFileError and leave nothing half-built; the caller swaps the new
// document in only on success. Writing goes through a temporary file renamed
// over the old one, so a failed save never destroys the previous file.
#pragma once

#include "project/grid_settings.h"
#include "project/project_sections.h"
#include "core/json.h"
#include "core/record.h"
#include "core/value.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace hmi {

// A project file that cannot be read or written; what() is ready to show
// after "Failed to load: " or "Failed to save: ".
class ProjectFileError : public std::runtime_error {
public:
    explicit ProjectFileError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// Keys and defaults, in order, of the records the load completes. A record
// that lacks a key receives it after its own keys, with its own copy of the
// default. Dialogs and builders that create such records read the same tables.
const KeyTable& data_log_defaults();       // data log entries (17 keys)
// The most tags one data log can hold: its table gives each tag a column
// beside its id and timestamp, within SQLite's column limit.
qsizetype max_data_log_tags();
// Why a data log named `log_name` cannot log `tag_count` tags: more than
// max_data_log_tags(). Empty when it can.
QString data_log_size_refusal(const QString& log_name, qsizetype tag_count);
// The same for the data log `entry` as it is (its "name"; its "tags", the
// texts as listed).
QString data_log_size_refusal(const Dict& entry);
const KeyTable& recipe_defaults();         // recipe entries (11 keys)
const KeyTable& data_transfer_defaults();  // data transfer entries (7 keys)
const KeyTable& routine_defaults();        // routine entries (4 keys)
// The OPC UA server and web viewer configuration of a project that has none.
const KeyTable& default_opcua_server_config();  // enabled, port 4840, tags
const KeyTable& default_web_viewer_config();    // enabled, port 8642
// `security` of a project that has none: enabled false, no groups, no users.
const KeyTable& security_defaults();
// A login is asked for on entering Run mode exactly when `enabled` of the
// `security` record is true and its `users` hold at least one account.
bool login_required(const Value& security);

class ProjectDocument {
public:
    // Every member at its section's default (no screen yet).
    explicit ProjectDocument(std::shared_ptr<const ProjectSections> sections = {});
    // A copy aliases the members. A document that goes away, or is replaced
    // by assignment, hands its records to the background to be dropped
    // (release_later): a large project is not freed on the caller's path.
    ProjectDocument(const ProjectDocument&) = default;
    ProjectDocument(ProjectDocument&&) noexcept = default;
    ProjectDocument& operator=(const ProjectDocument& other);
    ProjectDocument& operator=(ProjectDocument&& other) noexcept;
    ~ProjectDocument();

    // The held member; a null Value for a key that is no member.
    Value get(QStringView key) const;
    // Replaces a member. Throws std::invalid_argument for a key that no
    // section declares (unknown members go to extra_members).
    void set(QStringView key, Value value);

    // The member when it is a list (an alias), else a new empty list.
    List list(QStringView key) const;
    // The member when it is a map (an alias), else a new empty map.
    Dict dict(QStringView key) const;

    // ---- typed views of the members the core code reads
    List screens() const { return list(u"screens"); }
    List masters() const { return list(u"masters"); }
    List dialogs() const { return list(u"dialogs"); }
    List tags() const { return list(u"tags"); }
    List logic_routines() const { return list(u"logic_routines"); }
    List logic_udt_defs() const { return list(u"logic_udt_defs"); }
    List device_io_modules() const { return list(u"device_io_modules"); }
    Dict plc_connection() const { return dict(u"plc_connection"); }
    // Always a map of the seven grid keys (the reader builds it).
    Dict grid_settings() const { return dict(u"screen_grid"); }
    Dict opcua_server_config() const { return dict(u"opcua_server"); }
    Dict web_viewer_config() const { return dict(u"web_viewer"); }
    // The screen-navigation tag; empty for none (null or not a text).
    QString screen_nav_tag() const;
    // The soft-PLC scan period in milliseconds as stored (a number), or 50.
    double logic_scan_ms() const;
    // Whether Run mode runs the soft-PLC engine: the member's truth.
    bool logic_engine_enabled() const;
    // The label project file, or none when the member is empty.
    std::optional<QString> label_project_path() const;
    // The stored label project, or none when the member is empty.
    std::optional<Dict> label_project_data() const;
    // Whether the security member can be read as login needs it: a map
    // whose `groups` and `users`, when present, are lists. A project whose
    // security cannot be read must never run as if login were off.
    bool security_readable() const;

    // The members held, keyed as written, in section order.
    const Dict& members() const noexcept { return members_; }
    const ProjectSections& sections() const noexcept { return *sections_; }
    const std::shared_ptr<const ProjectSections>& sections_ptr() const noexcept { return sections_; }

    // Top-level members this version does not know, in the order the file
    // held them; written back after the known members.
    Dict extra_members;
    // True when the file declared a newer project format than this version
    // writes: the caller asks before overwriting it.
    bool newer_format = false;

private:
    std::shared_ptr<const ProjectSections> sections_;
    Dict members_;
};

// The names held in a configuration's `tags` list (texts only).
QSet<QString> opcua_exposed_tags(const Dict& opcua_server_config);

// How the legacy soft-PLC device conversion ended.
enum class SoftPlcMigration {
    NothingToDo,  // no legacy soft-PLC device
    Removed,      // devices removed, their tags keep a device id that names nothing
    Promoted,     // a device became the main soft-PLC connection, its tags follow it
};

struct ProjectLoad {
    ProjectDocument document;
    // Set when the file was written in a newer project format; shown by the
    // caller. The document loads fully either way.
    std::optional<QString> format_compat_warning;
    SoftPlcMigration soft_plc_migration = SoftPlcMigration::NothingToDo;
    // What the caller shows after the load (a member that loads but cannot
    // be used as it is), each ready to show.
    QStringList warnings;
};

struct ProjectLoadOptions {
    // The colour picker's current custom colours, given to a legacy
    // single-canvas document; without it such a document gets none.
    std::function<List()> current_custom_colors;
    // The members read; null: standard_project_sections().
    std::shared_ptr<const ProjectSections> sections;
    // The file's text is read in up to this many parts on as many threads
    // (json_parse_split); the document, its warnings and its errors are the
    // same for any count.
    int parse_pieces = 1;
    // Read in parts, the member named early_member.key is handed to its
    // on_member as soon as it is parsed, on a thread of the parse, while the
    // rest is parsed, and the runs of its elements to on_run as each part is
    // read (see json_parse_split for what they may do).
    SplitEarly early_member;
    // Called on the reading thread once the file is parsed, before any step
    // of the read reads or edits what was parsed.
    std::function<void()> parsed;
};

// The title the warnings of a load are shown under.
inline constexpr QStringView LOAD_WARNING_TITLE = u"Project Warning";
// The warning of a load whose security member cannot be read.
QString unreadable_security_text();

// Reads the project file at `path` (UTF-8, a byte-order mark tolerated).
// Throws ProjectFileError when the file cannot be read, is not valid JSON,
// holds a record of the wrong shape or has no screens.
ProjectLoad read_project_file(const QString& path, const ProjectLoadOptions& options = {});
// The same from the file's bytes; `path` only names the file in the warning.
ProjectLoad load_project_document(const QByteArray& bytes, const QString& path,
                                  const ProjectLoadOptions& options = {});

// The bytes of the document as written: members in their fixed order, two
// spaces of indentation, ASCII only, no trailing line break.
QByteArray project_document_bytes(const ProjectDocument& doc);
// Writes the document to `path` through a temporary file that replaces the
// old file only once it is complete. Throws ProjectFileError.
void save_project_file(const QString& path, const ProjectDocument& doc);

// Moves the soft PLC of older projects, once a Data Exchange device with the
// protocol "soft_plc", to the main connection: every such device is removed;
// when no main connection is configured, the first enabled one with imported
// tags becomes it and the tags of the removed devices route through it.
SoftPlcMigration migrate_legacy_soft_plc_devices(ProjectDocument& doc);

// The document of a new, blank project: one empty screen "Screen 1", the
// default grid, the Main routine behind STARTUP and SHUTDOWN, and defaults
// everywhere else. `custom_colors` are the colour picker's current ones.
ProjectDocument blank_project(List custom_colors,
                              std::shared_ptr<const ProjectSections> sections = {});

}  // namespace hmi
