// Label printing as the HMI side sees it: which label project is assigned to
// the HMI project, starting and stopping the print watch that prints it, the
// status the label designer asks for, the view of the tags the label side
// reads through and where the label designer is started from.
//
// The label engine (engine/) gives the watch factory, the tag bridge
// (engine/tag_bridge.h) and its client (engine/bridge_client.h).
#pragma once

#include "core/dict_changes.h"
#include "core/value.h"
#include "features/label_print/core/engine/bridge_client.h"
#include "features/label_print/core/engine/engine_errors.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace hmi {

class ProjectDocument;

namespace label {

// ---------------------------------------------------------------- the assignment

// The label assigned to the HMI project: the label project file, the copy of
// the label project kept in the HMI project, and the label's display name.
struct LabelSetup {
    std::optional<QString> path;  // as chosen or as stored (may be relative)
    std::optional<Dict> data;     // the in-project copy
    QString name;

    // An empty or missing stored value counts as none (as the empty text for
    // the name).
    static LabelSetup from_document(const ProjectDocument& doc);
    // Writes the three project keys: an empty text for no path, null for no
    // copy.
    void write_to(ProjectDocument& doc) const;
    bool assigned() const { return path.has_value() || data.has_value(); }
};

// "hmi:" and the project file's name with its extension, or "hmi:project".
QString watch_id(const std::optional<QString>& project_file);
// The project file's base name without extension, or "Untitled".
QString display_name(const std::optional<QString>& project_file);

// For a label that reads this HMI's tags (plc.connection.plc_type "hmi"):
// the trigger's address, then each tag entry's address, empty ones dropped,
// repeats kept. Empty for any other label.
QStringList hmi_label_tags(const Dict& label_project);

// ---------------------------------------------------------------- the watch

// A running print watch of the label engine.
class LabelWatch {
public:
    virtual ~LabelWatch() = default;
    virtual void start() = 0;
    // Signals the watch's thread to end; does not wait for it.
    virtual void stop() = 0;
    // `running`, `print_count`, `last_error` and what else the engine keeps.
    virtual Dict status() const = 0;
    // True once the watch's thread has ended, waiting up to `bound`.
    virtual bool wait_finished(std::chrono::milliseconds bound) const = 0;
    // Why its thread ends as soon as it starts, reading no trigger (no PLC
    // host, no trigger address), known without waiting for the thread; the
    // thread puts the same text in `last_error`. Nullopt when it goes on.
    virtual std::optional<QString> start_refusal() const { return std::nullopt; }
};

// Builds a watch from a label project and a watch id; throws
// std::runtime_error for a project it cannot print (no PLC side, no trigger,
// no printer connection). `context` is where the HMI registers its tag
// provider for labels of the PLC type "hmi" (null: the tag bridge only).
using WatchFactory = std::function<std::unique_ptr<LabelWatch>(
    const Dict& label_project, const QString& watch_id, const std::shared_ptr<const EngineContext>& context)>;

// The engine's factory, or null when the label engine is not in the build.
const WatchFactory* watch_factory();
bool label_engine_available();

// Where the label engine's required packages are listed; named in the
// engine-unavailable message.
QString engine_requirements_location();

// What a start of the watch did.
struct StartOutcome {
    std::unique_ptr<LabelWatch> watch;  // null: not started
    // The label project read from the file: the new in-project copy.
    std::optional<Dict> read_from_file;
    // The HMI tags to have polled (before the watch was built).
    QStringList subscribe;
    // The warning box to show (never for a silent start).
    std::optional<QString> warning;
    // The watch started, but cannot read its trigger: why (its
    // start_refusal()).
    std::optional<QString> refusal;
};

// Starts the watch for `setup` (nothing when nothing is assigned). A relative
// path is resolved against `base_dir` when one is given. A file that cannot
// be read falls back to the in-project copy. `factory` is the engine's (null:
// the engine is absent). Logs to the "label" logger.
StartOutcome start_watch(const LabelSetup& setup, const QString& base_dir, bool silent, const WatchFactory* factory,
                         const QString& watch_id, const std::shared_ptr<const EngineContext>& context = {});

// LabelPrintStatus: assigned, name, from_file, running, print_count,
// last_error (in this order). `watch_status` is null when no watch runs.
Dict print_status(const LabelSetup& setup, const Dict* watch_status);

// ---------------------------------------------------------------- tag access of the label side

// A name that the label side's view does not know: the engine's missing-key
// error, which the tag bridge tells from others.
class TagNotFound : public NotFoundError {
public:
    explicit TagNotFound(const QString& name);
    const QString& name() const noexcept { return key(); }
};

// What the label side reads of the project's tags, off the GUI thread: the
// tag records, the values of the tags it asked to have polled (kept live by
// the receive path) and the names it may not write. The GUI thread fills it;
// the bridge's and the provider's threads read it, all under its one lock.
class LabelTagView {
public:
    // The project's tag list changed (GUI thread): one record per named tag,
    // in the list's order (name, data_type, description). Always called on
    // one thread.
    void set_tags(const List& tags);
    // The system tags and device pseudo-tags of the project now.
    void set_read_only(QSet<QString> names);
    // A value of a label-watched tag (the receive path, GUI thread). A
    // list or map is copied: readers on other threads never share it.
    void set_value(const QString& name, const Value& value);
    // Names now polled for the label side.
    void add_label_tags(const QStringList& names);

    // Any thread.
    List records() const;
    Value read(const QString& name, bool* ask_subscribe) const;
    // The same, nullopt for a name read() refuses.
    std::optional<Value> find(const QString& name, bool* ask_subscribe) const;
    // The write path's refusal of a name no network writer may write, or
    // nullopt.
    std::optional<QString> write_refusal(const QString& name) const;
    QSet<QString> label_tags() const;

private:
    // One named tag of the list, as the label side sees it.
    struct TagRecord {
        QString name;
        QString data_type;
        QString description;
    };
    // The list as one change of it left it: never edited once stored, so
    // readers share it. Its names are indexed at the first read that asks,
    // on the reader's thread: a list change (thousands of tags at a start)
    // copies the three texts of each tag and no more.
    struct TagList {
        // The list this one continues, whose records come first: a list
        // that only adds tags after those seen last (a connect merging its
        // tags in) reads only the added ones. At most MAX_DEPTH deep.
        std::shared_ptr<const TagList> base;
        int depth = 0;
        std::vector<TagRecord> records;  // after the base's
        std::size_t size() const { return (base ? base->size() : 0) + records.size(); }
        // Every record, the base's first.
        template <class Visit>
        void visit(Visit&& f) const
        {
            if (base)
                base->visit(f);
            for (const TagRecord& r : records)
                f(r);
        }
        // Looks in this list's own records, then in the base's (at most
        // MAX_DEPTH lookups).
        bool contains(const QString& name) const;

    private:
        mutable std::once_flag indexed_;
        mutable QSet<QString> names_;  // of `records` only
    };
    static constexpr int MAX_DEPTH = 8;

    mutable std::mutex mutex_;
    std::shared_ptr<const TagList> tags_;
    // The records the list was made from, as set_tags saw them, and the
    // list made (its caller's thread only): a list handed over again
    // unchanged, as at each step of a Run-mode start, is not copied again.
    RecordStamps made_from_;
    std::shared_ptr<const TagList> made_;
    QHash<QString, Value> values_;
    QSet<QString> label_tags_;
    QSet<QString> device_tags_;
};

// The view's records: name, data_type, description (empty texts when
// missing) and the value (null when the label side has none yet).
List bridge_tag_records(const LabelTagView& view);

// The value of `name` (the empty text when none is known). Throws
// TagNotFound when it is neither a project, system or device tag nor a
// label-watched value.
// Sets `ask_subscribe` when the name is not yet among the label tags, so
// that the caller asks the GUI thread to have it polled.
Value bridge_read_tag(const QString& name, const LabelTagView& view, bool* ask_subscribe);

// ---------------------------------------------------------------- the tag bridge

// The write path's verdict on one write: its refusal text, or nullopt.
using WriteAnswer = std::function<void(const std::optional<QString>& refusal)>;

// What the bridge is given by its owner. list_tags, read, project_name and
// label_status read plain data on the bridge's thread; write, subscribe and
// assign_label queue their work for the GUI thread and return at once (write
// may refuse a name at once by throwing, and answers later). label_status and
// assign_label may be empty: their requests are then not found.

struct BridgeCallables {
    std::function<List()> list_tags;
    // Nullopt for a name the project does not know: asked for names by the
    // thousand, an unknown one costs a look-up and no more.
    std::function<std::optional<Value>(const QString& name)> read;
    // Hands the write to the HMI's single write path; `answer` is called once,
    // from any thread, with that path's refusal text, or nullopt once it has
    // taken the value. A refusal known at once may be thrown instead.
    std::function<void(const QString& name, const Value& value, WriteAnswer answer)> write;
    std::function<void(const QStringList& names)> subscribe;
    std::function<QString()> project_name;
    std::function<Dict()> label_status;
    // A record {"name", "project"}, or null to remove the label project.
    std::function<void(const Value& payload)> assign_label;
};

// The label engine's local HTTP bridge to this HMI's tags.
class LabelTagBridge {
public:
    virtual ~LabelTagBridge() = default;
    // True when the server runs (already or now).
    virtual bool start() = 0;
    // Starts the server without waiting for it: `on_serving` runs (on the
    // bridge's thread, if it has one) once it serves; a failure is logged.
    virtual void start_in_background(std::function<void()> on_serving)
    {
        if (start() && on_serving)
            on_serving();
    }
    virtual void stop() = 0;
    virtual QString url() const = 0;
    virtual QString token() const = 0;
    // Runs `task` off the caller's thread, after the tasks given before it,
    // and before stop() returns; here when the bridge has no thread of its
    // own (or is not running).
    virtual void post(std::function<void()> task) { task(); }
};

// Builds the bridge over the owner's callables.
using BridgeFactory = std::function<std::unique_ptr<LabelTagBridge>(BridgeCallables callables)>;
// The engine's bridge factory.
const BridgeFactory* bridge_factory();

// ---------------------------------------------------------------- the label designer

// How the label designer is started.
struct DesignerLaunch {
    QString checked_path;  // must exist
    QString program;
    QStringList arguments;
    QString working_dir;
    // The warning when `checked_path` does not exist.
    QString missing_text;
};
// The label designer's program file: the platform's executable name.
#ifdef Q_OS_WIN
inline constexpr QStringView MENKOR_EXECUTABLE = u"Menkor.exe";
#else
inline constexpr QStringView MENKOR_EXECUTABLE = u"Menkor";
#endif
// A packaged build starts MENKOR_EXECUTABLE in the "Menkor" folder beside
// the executable; the development layout runs the entry script "app" of the
// workspace's "Menkor" folder with `interpreter`. Both missing texts say
// where the label designer is expected.
DesignerLaunch designer_launch(bool packaged, const QString& exe_dir, const QString& workspace_dir,
                               const QString& interpreter);

}  // namespace label
}  // namespace hmi
