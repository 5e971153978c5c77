#include "features/label_print/core/label_print.h"

#include "core/error_log.h"
#include "core/json.h"
#include "project/project_document.h"
#include "runtime/tag_value_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
    const Value v = d.get(key);
    return v.is_dict() ? v.as_dict() : Dict();
}

QString text_of(const Dict& d, QStringView key)
{
    const Value v = d.get(key);
    return v.is_string() ? v.as_string() : QString();
}

// A value as the engine's log line writes it: quoted, or None when absent.
QString quoted(const Value& v)
{
    if (v.is_null())
        return QStringLiteral("None");
    return QLatin1Char('\'') + v.to_text() + QLatin1Char('\'');
}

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
    doc.set(u"label_project_path", Value(path.value_or(QString())));
    doc.set(u"label_project", data ? Value(*data) : Value());
    doc.set(u"label_project_name", Value(name));
}

QString watch_id(const std::optional<QString>& project_file)
{
    if (!project_file || project_file->isEmpty())
        return QStringLiteral("hmi:project");
    return QStringLiteral("hmi:") + QFileInfo(*project_file).fileName();
}

QString display_name(const std::optional<QString>& project_file)
{
    if (!project_file || project_file->isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(*project_file).completeBaseName();
}

QStringList hmi_label_tags(const Dict& label_project)
{
    const Dict plc = object_of(label_project, u"plc");
    if (text_of(object_of(plc, u"connection"), u"plc_type") != u"hmi")
        return {};
    QStringList tags;
    const auto add = [&](const Value& entry) {
        if (!entry.is_dict())
            return;
        const Value address = entry.as_dict().get(u"address");
        if (!address.is_null() && !address.to_text().isEmpty())
            tags << address.to_text();
    };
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
    // The label engine registers its factory here once it is built.
    return nullptr;
}

bool label_engine_available()
{
    return watch_factory() != nullptr;
}

QString engine_requirements_location()
{
    return QStringLiteral("README.md");
}

StartOutcome start_watch(const LabelSetup& setup, const QString& base_dir, bool silent, const WatchFactory* factory,
                         const QString& watch_id)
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
    QString path = setup.path.value_or(QString());
    if (!path.isEmpty() && QFileInfo(path).isRelative() && !base_dir.isEmpty())
        path = QDir(base_dir).filePath(path);
    try {
        Dict project;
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
            out.read_from_file = project;
        } catch (...) {
            const QString error = exception_text();
            if (!setup.data)
                throw;
            log().info("Label project: %s; using the copy saved in the HMI project", error);
            project = *setup.data;
        }
        const Dict plc = object_of(project, u"plc");
        // Subscribed before the watch is built, so they stay polled even when
        // the build fails.
        out.subscribe = hmi_label_tags(project);
        out.watch = (*factory)(project, watch_id);
        if (!out.watch)
            throw std::runtime_error("the label engine built no watch");
        out.watch->start();
        log().info("Label print watch started: trigger=%s, source=%s",
                   quoted(object_of(plc, u"trigger").get(u"address")),
                   quoted(object_of(plc, u"connection").get(u"plc_type")));
    } catch (...) {
        const QString error = exception_text();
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
    status.set(QStringLiteral("from_file"), Value(setup.path.has_value()));
    if (!watch_status) {
        status.set(QStringLiteral("running"), Value(false));
        status.set(QStringLiteral("print_count"), Value(0));
        status.set(QStringLiteral("last_error"), Value());
        return status;
    }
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

List bridge_tag_records(const List& tags, const TagValueCache& cache)
{
    List out;
    for (const Value& t : tags) {
        if (!t.is_dict())
            continue;
        const Dict tag = t.as_dict();
        const QString name = text_of(tag, u"name");
        if (name.isEmpty())
            continue;
        Dict record;
        record.set(QStringLiteral("name"), Value(name));
        record.set(QStringLiteral("data_type"), Value(text_of(tag, u"data_type")));
        record.set(QStringLiteral("description"), Value(text_of(tag, u"description")));
        const Value* cached = cache.find(name);
        record.set(QStringLiteral("value"), cached ? *cached : Value());
        out.append(Value(record));
    }
    return out;
}

Value bridge_read_tag(const QString& name, const TagValueCache& cache, const List& tags,
                      const QSet<QString>& label_tags, bool* ask_subscribe)
{
    const Value* cached = cache.find(name);
    if (!cached) {
        bool listed = false;
        for (const Value& t : tags)
            if (t.is_dict() && text_of(t.as_dict(), u"name") == name) {
                listed = true;
                break;
            }
        if (!listed)
            throw TagNotFound(name);
    }
    if (ask_subscribe)
        *ask_subscribe = !label_tags.contains(name);
    if (!cached || cached->is_null())
        return Value(QString());
    return *cached;
}

// ---------------------------------------------------------------- the tag bridge

const BridgeFactory* bridge_factory()
{
    // The label engine registers its bridge here once it is built.
    return nullptr;
}

QString discovery_path()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/share"));
    return QDir(QDir(base).filePath(QStringLiteral("Tornelo"))).filePath(QStringLiteral("hmi_tag_bridge.json"));
}

QByteArray discovery_record(const QString& url, const QString& token, qint64 pid, const QString& project)
{
    Dict record;
    record.set(QStringLiteral("url"), Value(url));
    record.set(QStringLiteral("token"), Value(token));
    record.set(QStringLiteral("pid"), Value(pid));
    record.set(QStringLiteral("project"), Value(project));
    return json_dump(Value(record), -1);
}

bool write_discovery(const QString& path, const QByteArray& record, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void remove_discovery_if_ours(const QString& path, const QString& url)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const Value record = json_parse(file.readAll());
        file.close();
        if (record.is_dict() && record.as_dict().get(u"url") == Value(url))
            QFile::remove(path);
    } catch (...) {
        // Another instance's or a broken file: left as it is.
    }
}

// ---------------------------------------------------------------- the label designer

DesignerLaunch designer_launch(bool packaged, const QString& exe_dir, const QString& workspace_dir,
                               const QString& interpreter)
{
    DesignerLaunch launch;
    if (packaged) {
        launch.working_dir = QDir(exe_dir).filePath(QStringLiteral("Menkor"));
        launch.checked_path = QDir(launch.working_dir).filePath(QStringLiteral("Menkor.exe"));
        launch.program = launch.checked_path;
        launch.missing_text = QStringLiteral("Menkor executable not found:\n") + launch.checked_path +
                              QStringLiteral("\n\nIt needs to be built and bundled alongside this Development Tool build.");
        return launch;
    }
    launch.working_dir = QDir(workspace_dir).filePath(QStringLiteral("Menkor"));
    launch.checked_path = QDir(launch.working_dir).filePath(QStringLiteral("app"));
    launch.program = interpreter;
    launch.arguments = {launch.checked_path};
    launch.missing_text = QStringLiteral("Menkor not found at:\n") + launch.checked_path;
    return launch;
}

}  // namespace hmi::label
