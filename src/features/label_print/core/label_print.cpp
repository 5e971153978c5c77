/*
 * Turns the label stored in a project document into a running print watch, and answers what the
 * label side asks about tags. LabelSetup carries the assignment from and to the document;
 * start_watch() reads the label project, falls back to the stored copy, and hands back a
 * StartOutcome that its caller must act on. LabelTagView takes tag lists, values and names from
 * one side and serves reads from other threads, copying or sharing its state under mutex_ and
 * doing the long work after releasing it. The factories and designer_launch() only prepare what
 * others start.
 */
#include "features/label_print/core/label_print.h"

#include "core/error_log.h"
#include "core/json.h"
#include "project/project_document.h"
#include "features/label_print/core/engine/plc_watch.h"
#include "features/label_print/core/engine/tag_bridge.h"
#include "runtime/system_data_tags.h"
#include "runtime/tag_router.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace hmi::label {

namespace {

Logger& log()
{
    return get_logger(u"label");
}

// A member that is missing or empty counts as an empty object.
Dict object_of(const Dict& d, QStringView key)
{
    // A text, number or list under the key gives the empty object too, so calls can be chained, as
    // in object_of(object_of(project, "plc"), "trigger"), without a check at each step.
    const Value v = d.get(key);
    return v.is_dict() ? v.as_dict() : Dict();
}

QString text_of(const Dict& d, QStringView key)
{
    // No conversion takes place: a number stored under the key reads as the empty text.
    const Value* v = d.find(key);
    return v && v->is_string() ? v->as_string() : QString();
}

// A value as the engine's log line writes it: quoted, or None when absent.
QString quoted(const Value& v)
{
    if (v.is_null())
        return QStringLiteral("None");
    return QLatin1Char('\'') + v.to_text() + QLatin1Char('\'');
}

// Rethrows the exception being handled to find its type, so it may be called only inside a catch
// block; with none in flight, the bare throw ends the program. The caller's own exception stays
// current afterwards and can still be rethrown.
QString exception_text()
{
    try {
        throw;
    } catch (const JsonError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// ---------------------------------------------------------------- the assignment

LabelSetup LabelSetup::from_document(const ProjectDocument& doc)
{
    LabelSetup s;
    s.path = doc.label_project_path();
    s.data = doc.label_project_data();
    const Value name = doc.get(u"label_project_name");
    s.name = name.is_string() ? name.as_string() : QString();
    return s;
}

void LabelSetup::write_to(ProjectDocument& doc) const
{
    // A default LabelSetup therefore erases the assignment: it writes an empty path, a null copy
    // and an empty name.
    doc.set(u"label_project_path", Value(path.value_or(QString())));
    doc.set(u"label_project", data ? Value(*data) : Value());
    doc.set(u"label_project_name", Value(name));
}

QString watch_id(const std::optional<QString>& project_file)
{
    if (!project_file || project_file->isEmpty())
        return QStringLiteral("hmi:project");
    // The folder is left out, so a project moved elsewhere under the same file name keeps its id:
    // "/a/line1.json" and "/b/line1.json" both give "hmi:line1.json".
    return QStringLiteral("hmi:") + QFileInfo(*project_file).fileName();
}

QString display_name(const std::optional<QString>& project_file)
{
    if (!project_file || project_file->isEmpty())
        return QStringLiteral("Untitled");
    // Cuts at the last dot only: "line.v2.json" shows as "line.v2".
    return QFileInfo(*project_file).completeBaseName();
}

QStringList hmi_label_tags(const Dict& label_project)
{
    const Dict plc = object_of(label_project, u"plc");
    if (text_of(object_of(plc, u"connection"), u"plc_type") != u"hmi")
        return {};
    QStringList tags;
    // Shared by the trigger and the tag entries. The address goes through to_text(), so one that
    // is not stored as a text still counts; an entry that is not an object is passed over.
    const auto add = [&](const Value& entry) {
        if (!entry.is_dict())
            return;
        const Value address = entry.as_dict().get(u"address");
        if (!address.is_null() && !address.to_text().isEmpty())
            tags << address.to_text();
    };
    // With trigger "Start" and tags "Qty" and "Start" the result is Start, Qty, Start. The
    // module's on_label_tag_subscribe() drops the repeat.
    add(plc.get(u"trigger"));
    const Value entries = plc.get(u"tags");
    if (entries.is_list())
        for (const Value& entry : entries.as_list())
            add(entry);
    return tags;
}

// ---------------------------------------------------------------- the watch

const WatchFactory* watch_factory()
{
    // Built at the first call and kept until the program ends, so callers may hold the pointer.
    static const WatchFactory factory = engine_watch_factory();
    return &factory;
}

bool label_engine_available()
{
    return watch_factory() != nullptr;
}

QString engine_requirements_location()
{
    return QStringLiteral("README.md");
}

// Failures inside the try block do not leave this function: they end as a null watch, a log line
// and, unless silent, a warning. read_from_file and subscribe may be filled even then, and are to
// be used whether or not a watch came back.
StartOutcome start_watch(const LabelSetup& setup, const QString& base_dir, bool silent, const WatchFactory* factory,
                         const QString& watch_id, const std::shared_ptr<const EngineContext>& context)
{
    StartOutcome out;
    if (!setup.assigned())
        return out;
    if (!factory) {
        if (!silent)
            out.warning = QStringLiteral("label_engine is not available \u2014 check its dependencies are installed (see ") +
                          engine_requirements_location() + QStringLiteral(").");
        return out;
    }
    // With base_dir "/srv/line", "labels/box.json" becomes "/srv/line/labels/box.json". With an
    // empty base_dir a relative path stays as it is, and opening it depends on the process's
    // current directory. An empty path stays empty and is dealt with below.
    QString path = setup.path.value_or(QString());
    if (!path.isEmpty() && QFileInfo(path).isRelative() && !base_dir.isEmpty())
        path = QDir(base_dir).filePath(path);
    try {
        Dict project;
        // Having no path, a file that does not open, text that does not parse and JSON that is not
        // an object all end in the one inner handler, which decides between the stored copy and
        // giving up.
        try {
            if (path.isEmpty())
                throw std::runtime_error("no label project file (stored in the HMI project)");
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
            const Value parsed = json_parse(file.readAll());
            if (!parsed.is_dict())
                throw std::runtime_error("the label project is not a JSON object");
            project = parsed.as_dict();
            // Set only once the file has proved to be an object. After a fallback it stays empty,
            // so the caller does not rewrite the stored copy.
            out.read_from_file = project;
        } catch (...) {
            const QString error = exception_text();
            // Without a copy the file's own error goes on to the outer handler, which reports it.
            if (!setup.data)
                throw;
            log().info("Label project: %s; using the copy saved in the HMI project", error);
            project = *setup.data;
        }
        const Dict plc = object_of(project, u"plc");
        // Subscribed before the watch is built, so they stay polled even when
        // the build fails.
        out.subscribe = hmi_label_tags(project);
        out.watch = (*factory)(project, watch_id, context);
        // A factory that returns null is treated like one that throws, so the code below can rely
        // on a watch.
        if (!out.watch)
            throw std::runtime_error("the label engine built no watch");
        out.watch->start();
        // A refusal is not a failed start: the watch is kept and returned along with the reason,
        // so a caller has to look at both before calling it running.
        out.refusal = out.watch->start_refusal();
        if (out.refusal)
            log().warning("Label print watch cannot read its trigger (%s): %s", path, *out.refusal);
        else
            log().info("Label print watch started: trigger=%s, source=%s",
                       quoted(object_of(plc, u"trigger").get(u"address")),
                       quoted(object_of(plc, u"connection").get(u"plc_type")));
    } catch (...) {
        const QString error = exception_text();
        // start() may have thrown after the watch was built. Dropping it keeps the rule that a
        // non-null watch is one whose start() returned.
        out.watch.reset();
        log().warning("Label print watch could not start (%s): %s", path, error);
        if (!silent)
            out.warning = QStringLiteral("Could not start label print watch:\n") + error;
    }
    return out;
}

Dict print_status(const LabelSetup& setup, const Dict* watch_status)
{
    Dict status;
    status.set(QStringLiteral("assigned"), Value(setup.assigned()));
    status.set(QStringLiteral("name"), Value(setup.name));
    // Tells that a path is assigned, not that the last start could read it: after a fallback to
    // the stored copy it is still true.
    status.set(QStringLiteral("from_file"), Value(setup.path.has_value()));
    if (!watch_status) {
        status.set(QStringLiteral("running"), Value(false));
        status.set(QStringLiteral("print_count"), Value(0));
        status.set(QStringLiteral("last_error"), Value());
        return status;
    }
    // The engine's values are brought into a fixed form: running becomes a plain true or false,
    // and a print_count that is no exact integer becomes 0. last_error is passed on as it is.
    status.set(QStringLiteral("running"), Value(watch_status->get(u"running").truthy()));
    const Value count = watch_status->get(u"print_count");
    status.set(QStringLiteral("print_count"), Value(count.to_int_exact().value_or(0)));
    status.set(QStringLiteral("last_error"), watch_status->get(u"last_error"));
    return status;
}

// ---------------------------------------------------------------- tag access of the label side

TagNotFound::TagNotFound(const QString& name) : NotFoundError(name, QStringLiteral("unknown HMI tag: %1").arg(name))
{
}

namespace {

// A tag's name, data type and description (each empty unless it is a text),
// read in one walk over its record: a record holds a few members, and a
// start reads tens of thousands of them.
struct TagTexts {
    QString name;
    QString data_type;
    QString description;
};

TagTexts tag_texts_of(const Dict& tag)
{
    TagTexts record;
    for (const auto& [key, value] : tag) {
        // A tag whose name is not a text thus ends with an empty name, and set_tags() leaves it
        // out of the records.
        if (!value.is_string())
            continue;
        const QStringView k(key);
        if (k.size() == 4 && k == u"name")
            record.name = value.as_string();
        else if (k.size() == 9 && k == u"data_type")
            record.data_type = value.as_string();
        else if (k.size() == 11 && k == u"description")
            record.description = value.as_string();
    }
    return record;
}

}  // namespace

void LabelTagView::set_tags(const List& tags)
{
    // Compares with made_from_ without the lock, which holds because set_tags() stays on one
    // thread. While made_from_ is empty the shortcut is not taken, so a first call with an empty
    // list still stores a TagList.
    if (!made_from_.empty() && records_unchanged(tags, made_from_))
        return;
    auto list = std::make_shared<TagList>();
    // Bounds the chain that contains() and visit() walk. The first list has depth 0 and eight
    // additions bring it to 8; the ninth is read whole again and starts at depth 0.
    const bool continued = made_ && made_->depth < MAX_DEPTH && records_continue(tags, made_from_);
    if (continued) {
        list->base = made_;
        list->depth = made_->depth + 1;
    }
    // Counts stamps, not records. If 100 elements included two without a name, there are 100
    // stamps but 98 records, and the added tags start at index 100.
    const qsizetype from = continued ? qsizetype(made_from_.size()) : 0;
    // The stamps and the records in one pass over the list, each record's
    // texts read where they are stored: a project start hands over tens of
    // thousands of tags here.
    RecordStamps read;
    // A list made whole keeps room for the few tags a connect's merge adds
    // (the Simulator's own): continuing it then moves none of the stamps.
    const std::size_t count = std::size_t(tags.size() - from);
    // For a whole list of 6400 tags this reserves 6400 + 100 + 64 = 6564 stamps.
    read.reserve(continued ? count : count + count / 64 + 64);
    list->records.reserve(std::size_t(tags.size() - from));
    for (qsizetype i = from; i < tags.size(); ++i) {
        const Value& element = tags[i];
        // Stamped before any element is skipped, so that stamp i keeps belonging to tags[i]; the
        // next call's start index depends on it.
        read.push_back(record_stamp(element));
        if (!element.is_dict())
            continue;
        if (TagTexts t = tag_texts_of(element.as_dict()); !t.name.isEmpty())
            list->records.push_back({std::move(t.name), std::move(t.data_type), std::move(t.description)});
    }
    if (continued)
        made_from_.insert(made_from_.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    else
        made_from_ = std::move(read);
    // Must be declared before the lock: locals go in reverse order, so the mutex is released first
    // and only then the old list, swapped into this pointer, may be freed. Readers that took the
    // old list keep it alive for themselves.
    std::shared_ptr<const TagList> shared = std::move(list);
    made_ = shared;
    const std::lock_guard lock(mutex_);
    tags_.swap(shared);
    // The list replaced goes when the lock is released, outside it.
}

bool LabelTagView::TagList::contains(const QString& name) const
{
    // Each list indexes only its own records, once: a list continued by the
    // next keeps its index for it, and a connect's merge indexes only the tags
    // it added.
    std::call_once(indexed_, [this] {
        // Readers on several threads may arrive together: one fills the set while the others wait,
        // and from then on it is only read, so it needs no lock.
        names_.reserve(qsizetype(records.size()));
        for (const TagRecord& r : records)
            names_.insert(r.name);
    });
    return names_.contains(name) || (base && base->contains(name));
}

void LabelTagView::set_read_only(QSet<QString> names)
{
    const std::lock_guard lock(mutex_);
    // Replaces the whole set, so the caller passes every name that still applies.
    device_tags_ = std::move(names);
}

void LabelTagView::set_value(const QString& name, const Value& value)
{
    // The deep copy is made before the lock is taken, so readers do not wait for it.
    Value own = value.is_container() ? value.deep_copy() : value;
    const std::lock_guard lock(mutex_);
    values_.insert(name, std::move(own));
}

void LabelTagView::add_label_tags(const QStringList& names)
{
    // Names are only ever added; a tag once asked for stays in the set as long as the view lives.
    const std::lock_guard lock(mutex_);
    for (const QString& n : names)
        label_tags_.insert(n);
}

QSet<QString> LabelTagView::label_tags() const
{
    const std::lock_guard lock(mutex_);
    return label_tags_;
}

List LabelTagView::records() const
{
    // Both are shared, not copied, under the lock; the thousands of records
    // of a large project are built outside it, so the receive path's
    // set_value never waits for a tag list request.
    std::shared_ptr<const TagList> tags;
    QHash<QString, Value> values;
    {
        const std::lock_guard lock(mutex_);
        tags = tags_;
        // QHash shares its data until one side changes, so a set_value() during the build below
        // leaves this copy as it was: the list shows the values of one moment.
        values = values_;
    }
    List out;
    if (!tags)
        return out;
    out.reserve(qsizetype(tags->size()));
    // Goes by the tag list alone. A system or device tag without a record there is not listed,
    // though find() answers for it.
    tags->visit([&](const TagRecord& record) {
        const auto it = values.constFind(record.name);
        out.append(Value(Dict{{"name", Value(record.name)},
                              {"data_type", Value(record.data_type)},
                              {"description", Value(record.description)},
                              {"value", it == values.constEnd() ? Value() : *it}}));
    });
    return out;
}

Value LabelTagView::read(const QString& name, bool* ask_subscribe) const
{
    std::optional<Value> value = find(name, ask_subscribe);
    if (!value)
        throw TagNotFound(name);
    return *std::move(value);
}

// A stored value alone makes a name known, even if its tag is no longer in the list.
std::optional<Value> LabelTagView::find(const QString& name, bool* ask_subscribe) const
{
    std::shared_ptr<const TagList> tags;
    std::optional<Value> value;
    bool known_elsewhere = false;
    bool polled = false;
    {
        // Everything needed is taken under one lock, so value, names and list belong to the same
        // moment.
        const std::lock_guard lock(mutex_);
        if (const auto it = values_.constFind(name); it != values_.constEnd())
            value = *it;
        known_elsewhere = device_tags_.contains(name);
        polled = label_tags_.contains(name);
        tags = tags_;
    }
    // System and device tags are known as the cache knows them, without a
    // record of the tag list. The list's names are looked up outside the
    // lock: their first lookup indexes them.
    if (!value && !known_elsewhere && !is_system_tag(name) && !(tags && tags->contains(name)))
        return std::nullopt;
    // Not reached for an unknown name, so the caller sets its flag to false beforehand.
    if (ask_subscribe)
        *ask_subscribe = !polled;
    // A known tag without a value reads as the empty text, whereas records() gives null for it.
    if (!value || value->is_null())
        return Value(QString());
    return *value;
}

std::optional<QString> LabelTagView::write_refusal(const QString& name) const
{
    bool device_tag = false;
    {
        // The lock covers just the look-up. The verdict needs no GUI thread, so the bridge can
        // refuse a name before it queues the write.
        const std::lock_guard lock(mutex_);
        device_tag = device_tags_.contains(name);
    }
    return network_write_refusal(name, device_tag, WriteOrigin::LabelBridge);
}

List bridge_tag_records(const LabelTagView& view)
{
    return view.records();
}

Value bridge_read_tag(const QString& name, const LabelTagView& view, bool* ask_subscribe)
{
    return view.read(name, ask_subscribe);
}

// ---------------------------------------------------------------- the tag bridge

const BridgeFactory* bridge_factory()
{
    // Each call of the factory builds a new bridge that takes over the callables; starting it is
    // left to the caller.
    static const BridgeFactory factory = [](BridgeCallables callables) -> std::unique_ptr<LabelTagBridge> {
        return std::make_unique<TagBridgeServer>(std::move(callables));
    };
    return &factory;
}

// ---------------------------------------------------------------- the label designer

DesignerLaunch designer_launch(bool packaged, const QString& exe_dir, const QString& workspace_dir,
                               const QString& interpreter)
{
    // Looks at nothing on disk. The caller tests checked_path and shows missing_text, which is
    // filled in either way, if it is absent.
    DesignerLaunch launch;
    if (packaged) {
        launch.working_dir = QDir(exe_dir).filePath(QStringLiteral("Menkor"));
        launch.checked_path = QDir(launch.working_dir).filePath(MENKOR_EXECUTABLE.toString());
        // Here the file checked is also the program started, with no arguments.
        launch.program = launch.checked_path;
        launch.missing_text =
            QStringLiteral("Menkor executable not found:\n") + launch.checked_path +
            QStringLiteral("\n\nThe label designer is expected there: its program folder, named \"Menkor\", beside "
                           "this program, with the program \"") +
            MENKOR_EXECUTABLE.toString() + QStringLiteral("\" at its top.") +
            QStringLiteral("\n\nIt needs to be built and bundled alongside this Development Tool build.");
        return launch;
    }
    launch.working_dir = QDir(workspace_dir).filePath(QStringLiteral("Menkor"));
    launch.checked_path = QDir(launch.working_dir).filePath(QStringLiteral("app"));
    // Here the program is the interpreter and the checked path is its argument, so a missing
    // interpreter is not noticed by the check but only when the start fails.
    launch.program = interpreter;
    launch.arguments = {launch.checked_path};
    launch.missing_text = QStringLiteral("Menkor not found at:\n") + launch.checked_path +
                          QStringLiteral("\n\nThe label designer is expected there: its folder, named \"Menkor\", "
                                         "in the folder that holds this source tree, with its entry script \"app\".");
    return launch;
}

}  // namespace hmi::label
