// A whole new project from a project brief, in one call and by fixed rules:
// what follows mechanically from the brief is built, what needs an
// engineer's judgement becomes a to-do text of the build report.
//
// build_project runs eleven phases in a fixed order on one BuildState; each
// phase reads only what the set-up and the phases before it made. It writes
// nothing and keeps nothing between calls, and needs no widget application
// (widget records come from the default widget tables), so it runs on any
// thread, headless; one build per thread at a time.
#pragma once

#include "brief_import/brief_context.h"
#include "brief_import/expr_tokens.h"
#include "brief_import/io_points.h"
#include "brief_import/records.h"
#include "brief_import/tag_list.h"
#include "core/value.h"
#include "logic/codegen/known_tags.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::brief {

// The builder's colours.
inline constexpr const char16_t NAVY[] = u"#14213D";
inline constexpr const char16_t BG[] = u"#f4f7fa";
inline constexpr const char16_t PANEL[] = u"#ffffff";
inline constexpr const char16_t BORDER[] = u"#d7dde7";
inline constexpr const char16_t GREEN[] = u"#22a855";
inline constexpr const char16_t RED[] = u"#c53030";
inline constexpr const char16_t AMBER[] = u"#f59e0b";
inline constexpr const char16_t GREY[] = u"#94a3b8";
inline constexpr const char16_t BLUE[] = u"#2563ab";

// The accent colour of a brief that names none.
inline constexpr const char16_t DEFAULT_ACCENT[] = u"#21D4B4";
// Who the applied record says built the project.
inline constexpr const char16_t BUILT_BY[] = u"Dev Tool: File > New Project from Brief";

// What a build made and what it leaves to the engineer.
struct BuildReport {
    QStringList created;            // the summary texts first, then what phases added
    QStringList todo;               // in the order the phases added them; never sorted
    std::vector<BriefUser> users;   // (user, group, temporary password) made from the brief
};

// One alarm of the build: its member in ALARMS, text, trigger expression
// (empty for alarms the generated logic sets) and priority.
struct AlarmDef {
    QString member;
    QString message;
    QString trigger;
    QString priority;
};

// One movement timeout of an actuator: the side ("A" or "B"), its alarm
// member, the condition that is true while the move is still under way,
// and the time allowed in milliseconds.
struct ActuatorTimeout {
    QString side;
    QString member;
    QString condition;
    std::int64_t ms = 0;
};

// One actuator of the brief: its identifier, the side labels, the output
// ("O") and feedback ("I") tag of each side (empty when not resolved), the
// manual interlock when it parsed completely, and its timeouts (A first).
struct ActuatorRec {
    QString name;
    QString label_a;
    QString label_b;
    QString out_a, fb_a, out_b, fb_b;
    std::optional<Result> interlock;
    std::vector<ActuatorTimeout> timeouts;
};

// What was built from tag expressions; the last summary text reports it.
struct BuiltCounters {
    std::int64_t start = 0;
    std::int64_t transitions = 0;
    std::int64_t actions = 0;
    std::int64_t interlocks = 0;
    std::int64_t alarm_conditions = 0;
    std::int64_t actuators = 0;
    std::int64_t actuator_timeouts = 0;
    bool ready = false;
};

// One row of the brief's I/O list under its key (device key, trimmed tag).
struct IoRowEntry {
    QString device;
    QString tag;
    Dict row;
};

// The values the phases of one build create and share. Members of phases
// still to come start empty and stay empty until those phases are built.
struct BuildState {
    // ---- set-up
    BuildReport report;
    Dict project;
    Dict tags;
    Dict io;
    QString case_style;
    QString name;           // the project folder name
    bool linux_target = false;
    std::int64_t SW = 1280;
    std::int64_t SH = 800;
    std::int64_t zw = 40;
    std::int64_t zh = 40;
    Dict grid;              // the project's screen_grid
    QString accent;
    TagList T;
    Dict udt_of;            // tag group -> UDT type name
    TagContext ctx;
    QString sc_txt;
    std::optional<Result> rdy;
    BuiltCounters built;
    std::vector<IoPoint> points;
    std::vector<IoPoint> DIS, DOS, AIS, AOS;
    std::vector<IoRowEntry> io_rows;      // in first-seen key order
    QHash<std::pair<QString, QString>, qsizetype> io_row_index;
    // (device key, tag in the brief's name style) -> the first such row.
    QHash<std::pair<QString, QString>, qsizetype> io_row_by_member;

    // ---- devices
    List modules;           // DataExchangeDevice records
    QStringList dev_names;
    QSet<QString> known_devices;

    // ---- I/O, command and status tags
    List scale_in;          // AnalogScaleConfig inputs, one per AI point
    List scale_out;         // one per AO point

    // ---- alarms and actuators
    std::vector<AlarmDef> alarm_defs;
    QSet<QString> used;     // alarm members taken
    QSet<QString> no_stop;  // alarm members that do not stop the cycle
    bool auto_timeouts = true;
    std::vector<ActuatorRec> acts;

    // ---- sequences and recipe tags
    List sequences;         // Sequence records
    QStringList seq_tags;   // the sequence names, in order
    std::vector<std::pair<QString, QString>> seq_timeout_alarms;  // (sequence, alarm member)
    QStringList recipe_tags;

    // ---- brief tags, UDTs, routines
    List udts;              // UdtDef records
    Dict known;             // tag name -> data type of every tag
    // known as the generators read it (known_tags), kept with the count of
    // changes of `known` it was made at: each routine phase asks for it.
    struct KnownTagsCache {
        Dict from{};
        std::uint64_t changes = 0;
        std::optional<logic::codegen::KnownTags> tags;
    };
    mutable KnownTagsCache known_cache;
    List routines;          // the routine collector's RoutineEntry records
    QStringList main_calls;

    // ---- output ladder
    List ladders;

    // ---- users, screen list, master
    QStringList groups;     // most privileged first
    Dict security;
    List scr_items;         // the brief's named screen records (AUTO, MAN, ALARMS without any)
    bool nav_bottom = false;  // the tab bar at the foot of the panel
    std::int64_t head_h = 64;
    std::int64_t tab_h = 48;
    std::int64_t top = 0;     // the content band the screen bodies fill
    std::int64_t bottom = 0;
    List alarm_entries;     // AlarmBannerRow records every banner watches
    List master;            // the header master's widgets

    // ---- screens
    List screens;

    // The one way a phase reports something it did not build.
    void todo(const QString& text) { report.todo.append(text); }
    // The canvas record of `widgets` on this project's grid.
    Dict canvas(const List& widgets, const QString& bg = QString::fromUtf16(BG)) const;
};

// What build_project returns.
struct BuildResult {
    Dict project;           // the project document, 28 keys in order
    BuildReport report;
    Dict applied;           // the applied record (brief_applied.json)
};

// Builds the project of `brief` (a loaded brief document). `brief_dir` is
// kept in the applied record exactly as given. Throws the brief readers'
// errors (BriefKeyError without project.project_name, BriefValueError for a
// value of the wrong kind, a target.scan_ms that is no whole number, two
// devices that would share their tags); there is no partial result.
BuildResult build_project(const Value& brief, const QString& brief_dir);

// The set-up phase alone: the state every later phase starts from.
BuildState build_setup(const Value& brief);

// ---- helpers the phases share

// (width, height) of the first "<3-4 digits><non-digits><3-4 digits>" of the
// text (any decimal digit, by its value); (1280, 800) without one.
std::pair<std::int64_t, std::int64_t> resolution(const QString& text);
// The first of 40, 32, 48, 50, 30, 60, 25, 24, 20, 16, 10, 8 that divides
// the pixel count; 40 when none does.
std::int64_t zone(std::int64_t pixels);
// Whether the brief's target hardware names a Linux panel.
bool is_linux(const Value& brief);
// The serial port of a device address: a "/dev/..." address as written
// (trimmed), else "/dev/com<n>" on Linux, "COM<n>" elsewhere, n the first
// run of digits (1 without one).
QString serial_port(const QString& address, bool linux_target);

// The points of each kind, in I/O-list order.
struct PointsByKind {
    std::vector<IoPoint> dis, dos, ais, aos;
};
// With `device`, only the points whose device key it is.
PointsByKind split_by_kind(const std::vector<IoPoint>& points, const QString* device = nullptr);

// The point's own I/O-list row, or an empty record.
Dict io_row(const BuildState& s, const IoPoint& point);

// The AI and AO word fields of one device: "AI" at in_offset, "AO" at
// out_offset, each present only when the device has points of its kind.
List word_fields(const std::vector<IoPoint>& ais, const std::vector<IoPoint>& aos,
                 const QString& in_kind = QStringLiteral("Input Register"),
                 const QString& out_kind = QStringLiteral("Holding Register"), std::int64_t in_offset = 0,
                 std::int64_t out_offset = 0);

}  // namespace hmi::brief
