#include "features/data_exchange/ui/data_exchange_module.h"

#include "comms/kit/device_tags.h"
#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/data_exchange/ui/device_io_dialog.h"
#include "kit/feature_registration.h"
#include "kit/logic_services.h"
#include "logic/codegen/io_mapping_codegen.h"
#include "logic/codegen/st_names.h"
#include "project/project_document.h"
#include "project/system_routines.h"
#include "kit/tag_services.h"
#include "project/tag_database.h"
#include "runtime/session_connections.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace hmi::data_exchange {

namespace {

// A slot's body: an exception is logged and shown, never let through.
template <class Fn>
void at_boundary(FeatureHost& host, const char* where, Fn&& fn)
{
    run_at_boundary(host, u"features.data_exchange", QStringLiteral("Data Exchange"), where, std::forward<Fn>(fn));
}

DataExchangePart& part_of(FeatureHost& host)
{
    return session_part_of<DataExchangePart>(host);
}

QString project_dir(FeatureHost& host)
{
    try {
        if (const std::optional<QString> file = host.host_current_file())
            return QFileInfo(*file).absolutePath();
    } catch (const std::logic_error&) {
        // A host without project files (a test's): no folder.
    }
    return QString();
}

// The list with the entry of the record's device_id replaced by it, or the
// record appended when no entry has that id.
List with_record(const List& modules, const Dict& record, bool append_missing)
{
    const QString id = str(record, u"device_id");
    List out;
    bool found = false;
    for (const Value& m : modules) {
        if (!found && str(m, u"device_id") == id) {
            out.append(record);
            found = true;
        } else {
            out.append(m);
        }
    }
    if (!found && append_missing)
        out.append(record);
    return out;
}

// The acted-on record goes into the project's device list (a copy of its
// own, so later edits in the window stay unsaved) and back into the open
// window, which keeps working on it.
void store_acted_on_record(FeatureHost& host, const Dict& record)
{
    ProjectSession& session = host.host_session();
    ProjectDocument& doc = session.document();
    doc.set(u"device_io_modules", with_record(doc.device_io_modules(), record.deep_copy(), true));
    session.devices_changed();
    if (DeviceIODialog* dialog = part_of(host).dialog) {
        dialog->_modules = with_record(dialog->_modules, record, false);
        dialog->_refresh_list();
    }
}

bool confirm_removal(FeatureHost& host, const QStringList& removed, const QString& opening)
{
    if (removed.isEmpty())
        return true;
    const QString text = opening + removed.join(u'\n') +
                         QStringLiteral("\n\nAny widget, log, or recipe still referencing them will show blank/0. Continue?");
    return host.host_prompter().question(host.host_window(), QStringLiteral("Tags Will Be Removed"), text) ==
           QMessageBox::Yes;
}

qsizetype owned_count(const List& tags, const QString& device_id)
{
    qsizetype n = 0;
    for (const Value& t : tags) {
        if (str(t, u"device_id") == device_id)
            ++n;
    }
    return n;
}

}  // namespace

DataExchangePart::~DataExchangePart()
{
    close_dialog();
    // The workers still talking to a device end before the session's
    // device manager does.
    background_.clear();
}

void DataExchangePart::finish_in_background(std::shared_ptr<ConnectWorker> worker, std::function<void()> then)
{
    // Those that reported are done with: their threads have ended.
    std::erase_if(background_, [](const std::shared_ptr<ConnectWorker>& w) { return !w->running() && !w->on_done; });
    ConnectWorker* w = worker.get();
    worker->on_done = [w, then = std::move(then)](const QString&, const ConnectOutcome&) {
        w->wait();
        // The worker stays held until the next hand-over or the project's
        // close: it is never dropped from inside its own report.
        w->on_done = nullptr;
        then();
    };
    background_.push_back(std::move(worker));
}

bool DataExchangePart::connects_in_background() const
{
    return std::any_of(background_.begin(), background_.end(),
                       [](const std::shared_ptr<ConnectWorker>& w) { return bool(w->on_done); });
}

void DataExchangePart::closing(DeviceIODialog& d)
{
    // Cancel's duties (the manager back on the saved list) ran in reject()
    // while the session still stands; then nothing of the window touches it
    // again.
    d.shut_down();
}

void _open_device_io_dialog(FeatureHost& host, const FeatureServices& services)
{
    DataExchangePart& part = part_of(host);
    if (part.raise_dialog())
        return;
    ProjectSession& session = host.host_session();
    ProjectSession* s = &session;
    // A device rename carries through the project where a feature offers
    // the cascade; without one the window says renaming is not available.
    DeviceIODialog::RenameCall rename_preview;
    DeviceIODialog::RenameCall rename;
    if (RenameCascade* cascade = services.find<RenameCascade>()) {
        rename_preview = [cascade](const QString& id, const QString& old_name, const QString& new_name) {
            return cascade->preview_device_rename(id, old_name, new_name);
        };
        rename = [cascade](const QString& id, const QString& old_name, const QString& new_name) {
            return cascade->apply_device_rename(id, old_name, new_name);
        };
    }
    auto* dialog = new DeviceIODialog(
        session.document().device_io_modules(), session.devices(), host.host_prompter(), host.host_window(),
        project_dir(host), [s] { return s->browsable_tags(); }, rename_preview, rename,
        session.document().logic_udt_defs(), services.find<SpreadsheetImport>());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    FeatureHost* h = &host;
    QObject::connect(dialog, &DeviceIODialog::modules_saved, dialog, [h](const List& modules) {
        at_boundary(*h, "_on_device_io_modules_saved", [&] { _on_device_io_modules_saved(*h, modules); });
    });
    QObject::connect(dialog, &DeviceIODialog::generate_tags_requested, dialog, [h](const Dict& module) {
        at_boundary(*h, "_on_generate_tags_requested", [&] { _on_generate_tags_requested(*h, module); });
    });
    QObject::connect(dialog, &DeviceIODialog::import_tags_requested, dialog, [h](const Dict& module) {
        at_boundary(*h, "_on_import_tags_requested", [&] { _on_import_tags_requested(*h, module); });
    });
    const FeatureServices* sv = &services;
    QObject::connect(dialog, &DeviceIODialog::auto_assign_tags_requested, dialog,
                     [h, sv](const Dict& module, const List& mappings) {
                         at_boundary(*h, "_on_auto_assign_tags_requested",
                                     [&] { _on_auto_assign_tags_requested(*h, module, mappings, sv); });
                     });
    // Cancel after a Connect: the live manager goes back to the saved list,
    // so no unsaved settings keep running. After a tag request stored its
    // device in the project, the manager takes that list too. A connect
    // still running is not waited for: the window closes at once, and the
    // list goes back once the connect has ended (what it connected from
    // unsaved settings goes with it), unless a window opened since has
    // handed the manager its own working copy.
    const List opened_with = session.document().device_io_modules();
    DataExchangePart* p = &part;
    QObject::connect(dialog, &QDialog::rejected, dialog, [dialog, s, p, opened_with] {
        if (!dialog->manager_reconfigured() && s->document().device_io_modules().same_object(opened_with))
            return;
        const auto restore = [s] {
            try {
                s->devices().configure(s->document().device_io_modules());
            } catch (...) {
                get_logger(u"features.data_exchange").error("Restoring the saved devices failed:\n%s",
                                                            describe_current_exception());
            }
        };
        if (std::shared_ptr<ConnectWorker> running = dialog->release_connect()) {
            p->finish_in_background(std::move(running), [p, restore] {
                if (!p->dialog || !p->dialog->manager_reconfigured())
                    restore();
            });
            return;
        }
        dialog->shut_down();
        restore();
    });
    part.show_dialog(dialog);
}

void _on_device_io_modules_saved(FeatureHost& host, const List& modules)
{
    ProjectSession& session = host.host_session();
    ProjectDocument& doc = session.document();
    // Tags owned by a device that is gone go with it.
    QSet<QString> ids;
    for (const Value& m : modules)
        ids.insert(str(m, u"device_id"));
    List kept;
    bool pruned = false;
    for (const Value& t : doc.tags()) {
        const QString owner = str(t, u"device_id");
        if (!owner.isEmpty() && !ids.contains(owner))
            pruned = true;
        else
            kept.append(t);
    }
    if (pruned) {
        doc.set(u"tags", kept);
        session.tags_changed();
        host.host_tags_replaced();
    }
    doc.set(u"device_io_modules", modules);
    session.devices().configure(modules);
    session.devices_changed();
    if (session.devices().any_connected())
        session.connections().subscriptions().subscribe_tags(session.connections().canvas_tags(), false);
    QTimer* watchdog = session.device_io_watchdog_timer();
    if (!modules.empty() && watchdog && !watchdog->isActive())
        watchdog->start();
    host.host_mark_unsaved();
}

void _apply_generated_tags(FeatureHost& host, const List& new_available_tags, const QStringList&)
{
    ProjectSession& session = host.host_session();
    session.document().set(u"tags", new_available_tags);
    session.tags_changed();
    host.host_tags_replaced();
    host.host_mark_unsaved();
}

void _on_generate_tags_requested(FeatureHost& host, const Dict& module)
{
    ProjectSession& session = host.host_session();
    comms::TagGenerationResult result;
    try {
        result = comms::generate_tags_for_module(module, session.document().tags());
    } catch (const std::exception& e) {
        host.host_prompter().warning(host.host_window(), QStringLiteral("Tag Generation Failed"),
                                     QString::fromUtf8(e.what()));
        return;
    }
    if (!confirm_removal(host, result.removed,
                         QStringLiteral("These tags no longer match a field and will be removed:\n\n")))
        return;
    _apply_generated_tags(host, result.tags, result.removed);
    store_acted_on_record(host, module);
    const QString id = str(module, u"device_id");
    host.host_prompter().information(host.host_window(), QStringLiteral("Tags Generated"),
                                     QString::number(owned_count(result.tags, id)) +
                                         QStringLiteral(" tag(s) generated for \"") + str(module, u"name") +
                                         QStringLiteral("\"."));
}

void _on_import_tags_requested(FeatureHost& host, const Dict& module)
{
    ProjectSession& session = host.host_session();
    const comms::TagGenerationResult result = comms::apply_imported_tags_for_module(module, session.document().tags());
    if (!confirm_removal(host, result.removed,
                         QStringLiteral("These tags aren't in the newly-imported file and will be removed:\n\n")))
        return;
    _apply_generated_tags(host, result.tags, result.removed);
    const QStringList added = session.connections().register_udt_defs(list_of(module, u"imported_udt_defs"));
    store_acted_on_record(host, module);
    QString text = QString::number(list_of(module, u"imported_tags").size()) +
                   QStringLiteral(" tag(s) imported for \"") + str(module, u"name") + QStringLiteral("\".");
    if (!added.isEmpty())
        text += QStringLiteral("\nUDT type(s) created: ") + added.join(QStringLiteral(", "));
    host.host_prompter().information(host.host_window(), QStringLiteral("Tags Imported"), text);
}

namespace {

// The project-wide IO_Mapping routine rebuilt from every device's mappings,
// the acted-on device's as stored in the project just before. Its open
// editor shows the new text, so that its next Save cannot put the old back.
void install_io_mapping(FeatureHost& host, const FeatureServices* services)
{
    namespace lc = logic::codegen;
    ProjectDocument& doc = host.host_session().document();
    const List mappings = comms::collect_all_mappings(doc.device_io_modules());
    const QString name = QString::fromUtf16(lc::IO_MAPPING_ROUTINE);
    List routines = doc.logic_routines();
    RoutineEditors* editors = services ? services->find<RoutineEditors>() : nullptr;
    std::optional<Dict> routine;
    if (mappings.empty()) {
        // Nothing is mapped any more: an IO_Mapping routine keeps only its
        // comment, and none is made.
        routine = find_named_routine(routines, name);
        if (!routine)
            return;
        routine->set(QStringLiteral("source"), Value(QString::fromUtf16(lc::IO_MAPPING_EMPTY_SOURCE)));
        routine->set(QStringLiteral("var_bindings"), Value(Dict()));
    } else {
        lc::GeneratedRoutine generated;
        try {
            generated = lc::generate_io_mapping_st(mappings, lc::known_tags_from(doc.tags()));
        } catch (const lc::CodegenError& e) {
            host.host_prompter().warning(host.host_window(), QStringLiteral("Auto Assign Tags"),
                                         QString::fromUtf8(e.what()));
            return;
        }
        routine =
            install_named_routine(routines, name, generated.source, generated.var_bindings, main_call_editor(editors));
    }
    doc.set(u"logic_routines", Value(routines));
    host.host_mark_unsaved();
    host.host_logic_routines_changed();
    if (editors)
        editors->show_routine_editor(*routine);
}

}  // namespace

void _on_auto_assign_tags_requested(FeatureHost& host, const Dict& module, const List& mappings,
                                    const FeatureServices* services)
{
    ProjectSession& session = host.host_session();
    comms::TagGenerationResult result;
    try {
        result = comms::generate_tags_for_module(module, session.document().tags());
    } catch (const std::exception& e) {
        host.host_prompter().warning(host.host_window(), QStringLiteral("Auto Assign Tags"),
                                     QStringLiteral("Couldn't create this device's own tags:\n") +
                                         QString::fromUtf8(e.what()));
        return;
    }
    if (!confirm_removal(host, result.removed,
                         QStringLiteral("These tags no longer match a field and will be removed:\n\n")))
        return;
    // The device's own tags first, then one plain tag per bridge name that
    // the project does not hold yet.
    TagDatabase tags;
    tags.set_tags(result.tags);
    List entries;
    for (const Value& m : mappings)
        entries.append(Value(Dict{{QStringLiteral("name"), Value(str(m, u"bridge_tag"))},
                                  {QStringLiteral("data_type"), Value(str(m, u"data_type", QStringLiteral("BOOL")))}}));
    tags.add_tags(entries);
    _apply_generated_tags(host, tags.tags(), result.removed);
    store_acted_on_record(host, module);
    install_io_mapping(host, services);
}

void DataExchangeModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    commands.bind(QStringLiteral("_act_device_io"), [this, &host](bool) {
        at_boundary(host, "_open_device_io_dialog", [&] { _open_device_io_dialog(host, *services_); });
    });
}

void DataExchangeModule::attach(ProjectSession& session, FeatureHost&)
{
    session.attach(std::make_unique<DataExchangePart>());
}

TORNELO_REGISTER_FEATURE(DataExchangeModule)

}  // namespace hmi::data_exchange
