// Workspace: the checked working copy of one project that the AI Project
// Builder's tools read and change.
//
// The workspace holds a deep copy of the project record (`p`) with the brief
// it is built from, the brief's folder, the run's to-do list, an optional
// screen renderer and the change log. Every operation either returns a short
// result for the model or throws ToolError with a text the model can act on.
// Every write is checked before it is kept: Structured Text must parse, the
// whole logic must compile in a fresh soft-PLC engine, referenced tags must
// exist and names must be free. A refused write leaves `p` and `changes` as
// they were (WriteGuard). Nothing is written to disk.
//
// The look-ups are computed from `p` on every call and never cached, so they
// always answer for the document as it stands; the records they return are
// those of `p` itself, not copies. One exception answers the same way: the tag
// names that screen placement checks are kept with the change stamps of the
// records they were read from, and a name counts only while its record
// stands unchanged in its place (tag_listed_again).
//
// The operations are grouped one source file per group (look-ups and the
// compile check here, the summary, the read-only queries, tags, routines,
// Main's calls); further groups (devices, sequences, screens, simulation)
// add their own file, declare their operations here and add their rows to
// the operation table (workspace_operations.h). One thread uses a workspace
// at a time; it holds no lock.
#pragma once

#include "ai_workspace/attachment_images.h"
#include "core/dict_changes.h"
#include "core/value.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace hmi::logic {
struct ArrayType;
}
namespace hmi::brief {
struct SeqBuild;
}

namespace hmi::ai_workspace {

struct SimulateControl;

// The workspace's one refusal kind: one message written for the model. Input
// of the wrong kind (a record that is not a map, a name that is not a text)
// is std::invalid_argument instead, which the tool dispatch reports as bad
// input.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const QString& message);
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// Prefixes of run-time system tags: a name that begins with one counts as an
// existing tag.
inline constexpr std::array<QStringView, 2> SYSTEM_TAG_PREFIXES{u"_", u"System."};
// Widget-record keys whose value is a tag name.
inline constexpr std::array<QStringView, 10> TAG_PROPS{
    u"tag_name",  u"color_tag",   u"message_tag", u"visibility_tag", u"text_tag_name",
    u"write_tag_name", u"tag_forward", u"tag_reverse", u"x_tag_name", u"y_tag_name"};
// Generated or managed routines the model may not write.
inline constexpr std::array<QStringView, 4> PROTECTED_ROUTINES{u"IO_Mapping", u"Output_Program", u"Auto_Alarms",
                                                               u"SHUTDOWN"};
// Tag groups owned by the brief's I/O list.
inline constexpr std::array<QStringView, 8> IO_GROUPS{u"INPUTS", u"OUTPUTS", u"INPUTS_ANALOG", u"OUTPUTS_ANALOG",
                                                      u"AI_RAW", u"AO_RAW",  u"MAN_CMD",       u"SEQ_OUT"};
bool is_protected_routine(QStringView name);
// Whether a tag name counts as existing without a record in the tag list:
// the system prefixes and the status members every device publishes.
bool is_unlisted_tag(QStringView name);
// The texts as a List of text Values, in order.
List texts(const QStringList& lines);
// Whether a path, lower-cased, ends with one of Workspace::IMAGE_EXT.
bool has_image_ending(const QString& path);
// The id a record added to `records` gets: one more than the highest `key`
// in the list, 1 for an empty list; an id freed by a removal is not given again.
std::int64_t next_id(const List& records, QStringView key);
// The value of a key the workspace reads by key: the brief readers'
// missing-key error (brief::BriefKeyError, naming the key) when the record
// lacks it.
Value required_key(const Value& rec, QStringView key);
bool is_io_group(QStringView group);
// A whole text that "[A-Za-z_]\\w*" matches (\\w: a letter or digit of any
// script, or "_"); the empty text is none.
bool is_identifier(const QString& text);

class Workspace {
public:
    // Renders one screen of the project to PNG bytes (the builder window's
    // GUI bridge); may throw, and its error reaches the caller unchanged.
    using Renderer = std::function<QByteArray(const Dict& project, const QString& screen)>;

    // File extensions of brief attachments that count as images, and the
    // largest side of an attached image shown to the model.
    static constexpr std::array<QStringView, 5> IMAGE_EXT{u".png", u".jpg", u".jpeg", u".bmp", u".gif"};
    static constexpr int VIEW_MAX_PX = 1568;

    // `project` is deep-copied and never changed; `brief` is kept as given
    // (not copied); each text of `todo` becomes {text, done false, note ""}.
    // `images` decodes attached pictures for view_attachment (none: viewing
    // is refused).
    explicit Workspace(const Dict& project, const Dict& brief = Dict(), const QStringList& todo = {},
                       Renderer renderer = {}, const QString& brief_dir = QString(),
                       std::shared_ptr<const AttachmentImages> images = {});

    Dict p;
    Dict brief;
    QString brief_dir;
    List todo;
    Renderer renderer;
    std::shared_ptr<const AttachmentImages> images;
    QStringList changes;

    // ---- look-ups (workspace.cpp)
    // Tag name -> TagEntry; a repeated name keeps its first place, the later record.
    Dict tags() const;
    // Group -> List of [member, data_type] pairs: dotted tags no device owns,
    // split at the first ".".
    Dict groups() const;
    // sanitize_device_prefix(device name) -> device name, in device order.
    Dict device_prefixes() const;
    // UDT instance (group) -> type name: the first tag of an instance decides.
    Dict udt_types() const;
    // The [member, data_type] pairs of one group, as groups() has them;
    // empty when no tag outside a device is named group + "." + member.
    List group_members(QStringView group) const;
    bool tag_exists(QStringView name) const;
    // Whether a record of the tag list has exactly this name.
    bool tag_listed(QStringView name) const;
    // tag_listed for a caller that looks up many names: a name found before
    // in a record that is still in its place unchanged is confirmed without
    // reading the list; any other name reads the list again.
    bool tag_listed_again(const QString& name) const;
    // The first UdtDef of that exact name, or null.
    Value udt_def(QStringView type_name) const;
    // The first routine / screen of that name (screens without regard to
    // case); ToolError listing the names that exist.
    Dict routine(const QString& name) const;
    Dict screen(const QString& name) const;
    // The whole logic compiled in a new engine: its errors, empty when clean.
    QStringList compile_errors() const;
    QByteArray render_screen(const QString& screen) const;
    // `p` as JSON, indent 1, ASCII only, no trailing newline.
    QString result_json() const;

    // What every writing operation must leave true (empty when it holds):
    // every dotted tag no device owns carries udt_type and udt_instance, each
    // such group's UdtDef declares its tags' members in order, and the logic
    // compiles.
    QStringList check_invariants() const;

    // ---- summary (workspace_summary.cpp)
    Dict project_summary() const;
    Dict collapsed_groups(const Dict& groups) const;
    bool sequences_in_designer() const;

    // ---- read-only queries (workspace_queries.cpp)
    QStringList list_tags(const QString& group = QString(), const QString& contains = QString(),
                          int limit = 400) const;
    Dict get_routine(const QString& name) const;
    Dict get_screen(const QString& name) const;
    Dict widget_properties(const QString& widget_type) const;
    List get_todo() const;

    // ---- tags and group types (workspace_tags.cpp)
    QString add_tags(const List& tags);
    void rebuild_udt(const QString& group);
    // The UdtDef of that name gets this source and these descriptions (its
    // id and place kept), or a new one is appended with the next udt_id.
    void store_udt_def(const QString& type, const QString& source, const Dict& descriptions);
    // Writes `type`'s definition from the members of `group` (its tags no
    // device owns, in tag-list order) with their descriptions.
    void write_group_type(const QString& type, const QString& group);

    // ---- routines and Main's call order (workspace_routines.cpp)
    Dict write_routine(const QString& name, const QString& source, const QString& call_before = QStringLiteral("Output_Program"),
                       const Dict& bindings = Dict());
    Dict array_bindings(const QString& var, const logic::ArrayType& spec, const QString& pattern,
                        const Dict& groups) const;
    // The first routine marked Main; ToolError when the project has none.
    Dict main() const;
    void add_call(const QString& name, const QString& before);
    void remove_call(const QString& name);
    // The names CALLed in Main's source, in order, duplicates and comments included.
    QStringList main_calls() const;

    // ---- tag tables (workspace_tables.cpp)
    // `count`, `start` and `digits` are read as int() reads them (bad input
    // otherwise); `members` is a list of member records or null.
    Dict add_tag_table(const QString& layout, const Value& count, const QString& udt_type = QString(),
                       const QString& group_prefix = QString(), const Value& members = Value(),
                       const QString& group = QString(), const QString& member_prefix = QStringLiteral("Op"),
                       const QString& data_type = QStringLiteral("DINT"), const QString& description = QString(),
                       bool retentive = true, const Value& initial = Value(), const Value& start = Value(1),
                       const Value& digits = Value(2));

    // ---- devices and SQL connections (workspace_devices.cpp)
    Dict add_device(const QString& name, const QString& protocol, const QString& address = QString(),
                    const List& fields = List(), const Value& unit_id = Value(1), const Value& in_size = Value(0),
                    const Value& out_size = Value(0));
    QString add_sql_connection(const QString& name, const QString& server, const QString& database,
                               bool windows_auth = false, const QString& username = QString());

    // ---- Sequence Designer sequences (workspace_sequences.cpp)
    // Why a new tag of this name may not be made: it would stand in a tag
    // group a sequence of the project makes (its status group Mix, its step
    // flags Mix_STEP, its step tags Mix_Settings_Time, in any letter case),
    // where the sequence would take it for its own. nullopt when it may.
    std::optional<QString> sequence_group_problem(const QString& tag) const;
    QString delete_sequence(const QString& name);
    Dict set_sequence(const QString& name, const Value& steps, const QString& start_condition = QString());
    // Writes a built sequence (tags, types, routine, record, Seq_Outputs)
    // into `p`; returns the warnings for the model. `old` is the record it
    // replaces, or null. Refuses (ToolError) a requested group without a
    // type; the caller's snapshot undoes.
    QStringList apply_sequence(const brief::SeqBuild& b, const Value& old);
    // Gives the groups in `touched` their sequence types and writes those
    // types' definitions.
    void sync_sequence_udts(const QString& sname, const QSet<QString>& touched);

    // ---- offline simulation (workspace_simulate.cpp)
    // Runs the whole logic on scratch values under a virtual clock: STARTUP,
    // then each step's forces and scans; {"results": [one record per step]}.
    Dict simulate(const List& steps, const List& watch, bool devices_online = true) const;
    Dict simulate(const List& steps, const List& watch, bool devices_online, const SimulateControl& control) const;

    // ---- brief attachments (workspace_attachments.cpp)
    struct Attachment {
        Dict entry;    // the brief's own entry
        QString path;  // absolute, links resolved, inside brief_dir
    };
    Attachment attachment(const Value& name) const;
    struct ViewedAttachment {
        QByteArray png;
        Dict info;  // name, width, height (the file's own), note, use_on_screen
    };
    ViewedAttachment view_attachment(const Value& name) const;

    // ---- screens, their widgets and tag patterns (workspace_screens.cpp)
    // Every spec is checked and built before the screen changes; a value of
    // the wrong kind (a spec that is no map, x that is no number) is
    // std::invalid_argument.
    Dict set_screen_widgets(const QString& screen, const List& widgets, const QString& mode = QStringLiteral("replace"));
    static List expand_repeats(const List& widgets);
    QString add_screen(const QString& name, const List& access = List());
    QStringList expand(const QStringList& names) const;

    // ---- recipes, data logs, to-do marks (workspace_recipes.cpp)
    QString add_recipe(const QString& name, const QStringList& tags, const QString& unique_tag);
    QString add_data_log(const QString& name, const QStringList& tags, const QString& trigger_tag,
                         const QString& ack_tag = QString());
    QString mark_todo(std::int64_t index, bool done = true, const QString& note = QString());

    // ---- the Auto_Alarms routine and the alarm banners (workspace_alarms.cpp)
    // A stored configuration the generator refuses (an empty target tag, one
    // number on two alarms) is bad input with the generator's own words
    // (std::invalid_argument), not a ToolError; nothing changes.
    Dict regenerate_alarms(const Value& alarms = Value());

private:
    // Rebuilds the types of these groups, then refuses (ToolError) when the
    // logic now has errors it did not have before. The caller's guard undoes.
    void rebuild_udts_checked(const QStringList& groups, const QString& what);
    // The errors of the logic as it stands that the logic before a change
    // did not have: `old_routines` and `old_udt_defs` are the lists before
    // (deep copies; a null list means that list did not change). The state
    // before is compiled only when the present logic has errors at all.
    QStringList errors_brought(const List* old_routines, const List* old_udt_defs) const;

    // What tag_listed_again read: the stamps of the tag records and each
    // name's first record. A record still in its place with its change count
    // unchanged still bears its name, so the name is still listed.
    struct TagNames {
        RecordStamps stamps;
        QHash<QString, qsizetype> first;
    };
    mutable TagNames tag_names_;
    // Reads the tag list into tag_names_ (only its new records when it was
    // appended to).
    void read_tag_names() const;
};

}  // namespace hmi::ai_workspace
