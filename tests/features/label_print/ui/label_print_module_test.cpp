// The label printing commands on a real session: setup (with the label
// engine left out), clear, a label sent from the label designer, the tags it
// asks for, and the label designer's launch; and the print watch as a user
// meets it, on an HMI tag behind a Modbus register.
#include "features/label_print/ui/label_print_module.h"

#include "comms/modbus/modbus_driver.h"
#include "dialogs/prompter.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/plc_watch.h"
#include "features/label_print/core/engine/zpl.h"
#include "core/json.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_router.h"
#include "support/logix_peer.h"
#include "support/modbus_peer.h"
#include "support/printer_listener.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
using widgets::PromptKind;
using test::MbTable;
using widgets::RecordingPrompter;

// A tag the project keeps in memory: a write of it needs no device.
Value memory_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

class Host : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { return *session; }
    void host_mark_unsaved() override { ++unsaved; }
    void host_show_status(const QString& text, int timeout_ms) override { statuses << QStringLiteral("%1 (%2)").arg(text).arg(timeout_ms); }
    void host_set_command_enabled(const QString& id, bool enabled) override { commands[id] = enabled; }

    QWidget window;
    RecordingPrompter prompter;
    std::unique_ptr<ProjectSession> session;
    int unsaved = 0;
    QStringList statuses;
    QHash<QString, bool> commands;
};

class LabelPrintModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.session = std::make_unique<ProjectSession>(blank_project(List()));
        CommandBindings bindings;
        module.bind_commands(bindings, host);
        for (const auto& [id, handler] : bindings.handlers())
            handlers[id] = handler;
        module.attach(*host.session, host);
        module.project_shown(*host.session, host, QString());
    }
    ProjectDocument& doc() { return host.session->document(); }
    bool clear_enabled() { return host.commands.value(u"_act_label_print_clear"_s); }

    // The bridge's discovery file goes here, never into the user's folder.
    QTemporaryDir appdata_dir;
    test::ScopedEnv appdata{"LOCALAPPDATA", appdata_dir.path().toUtf8()};
    Host host;
    LabelPrintModule module;
    std::map<QString, CommandBindings::Handler> handlers;
};

TEST_F(LabelPrintModuleTest, SetupStoresThePathAndSaysTheWatchDoesNotRun)
{
    module.set_factories(nullptr, label::bridge_factory());  // a build without the label engine
    ASSERT_EQ(handlers.count(u"_act_label_print_setup"_s), 1u);
    EXPECT_FALSE(clear_enabled());

    // Cancelled: nothing changes.
    host.prompter.answer(RecordingPrompter::Cancel{});
    handlers[u"_act_label_print_setup"_s](false);
    EXPECT_EQ(host.unsaved, 0);
    EXPECT_FALSE(doc().get(u"label_project_path").truthy());

    host.prompter.answer(u"/labels/Carton.json"_s);
    handlers[u"_act_label_print_setup"_s](false);
    EXPECT_EQ(doc().get(u"label_project_path"), Value("/labels/Carton.json"));
    EXPECT_EQ(doc().get(u"label_project_name"), Value("Carton"));
    EXPECT_EQ(host.unsaved, 1);
    EXPECT_TRUE(clear_enabled());
    const auto& calls = host.prompter.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].kind, PromptKind::OpenFileName);
    EXPECT_EQ(calls[1].title, u"Choose Menkor project (.json)"_s);
    EXPECT_EQ(calls[1].filter, u"Menkor projects (*.json)"_s);
    // The engine-unavailable warning comes first, then the outcome.
    EXPECT_EQ(calls[2].kind, PromptKind::Warning);
    EXPECT_EQ(calls[2].title, u"Label Print"_s);
    EXPECT_TRUE(calls[2].text.startsWith(u"label_engine is not available"_s));
    EXPECT_EQ(calls[3].kind, PromptKind::Information);
    EXPECT_EQ(calls[3].title, u"Label Print Setup"_s);
    EXPECT_EQ(calls[3].text, u"Label project set:\n/labels/Carton.json\n\nWatch is not running \u2014 see the warning "
                             u"above. Save the project to keep this."_s);
    EXPECT_EQ(module.label_print_status().get(u"from_file"), Value(true));

    // The next file dialog starts in the label's folder.
    host.prompter.answer(RecordingPrompter::Cancel{});
    handlers[u"_act_label_print_setup"_s](false);
    EXPECT_EQ(host.prompter.calls().back().text, u"/labels"_s);

    handlers[u"_act_label_print_clear"_s](false);
    EXPECT_FALSE(clear_enabled());
    EXPECT_FALSE(doc().get(u"label_project_path").truthy());
    EXPECT_TRUE(doc().get(u"label_project").is_null());
    EXPECT_EQ(host.unsaved, 2);
    EXPECT_EQ(module.label_print_status().get(u"assigned"), Value(false));
    EXPECT_TRUE(host.prompter.mismatches().isEmpty());
}

TEST_F(LabelPrintModuleTest, ALabelFromTheLabelDesignerIsStoredInTheProject)
{
    const Dict project{{"plc", Value(Dict{{"connection", Value(Dict{{"plc_type", Value("hmi")}})}})}};
    module.on_label_project_assigned(Value(Dict{{"name", Value("")}, {"project", Value(project)}}));
    EXPECT_EQ(doc().get(u"label_project_name"), Value("Label"));
    EXPECT_EQ(doc().get(u"label_project"), Value(project));
    EXPECT_TRUE(clear_enabled());
    EXPECT_EQ(host.unsaved, 1);
    EXPECT_EQ(host.statuses,
              QStringList{u"Label 'Label' stored in this project \u2014 save the project to keep it. (8000)"_s});
    // Silent: no box even though the engine is absent.
    EXPECT_TRUE(host.prompter.calls().empty());
    const Dict status = module.label_print_status();
    EXPECT_EQ(status.get(u"assigned"), Value(true));
    EXPECT_EQ(status.get(u"from_file"), Value(false));

    module.on_label_project_assigned(Value());
    EXPECT_FALSE(clear_enabled());
    EXPECT_TRUE(doc().get(u"label_project").is_null());
}

TEST_F(LabelPrintModuleTest, TheLabelSidesTagsAreAskedForOnceAndKeptAcrossProjects)
{
    module.on_label_tag_subscribe({u"A"_s, QString(), u"B"_s, u"A"_s});
    EXPECT_EQ(module.label_tags(), (QSet<QString>{u"A"_s, u"B"_s}));
    module.on_label_tag_subscribe({u"A"_s, QString()});
    EXPECT_EQ(module.label_tags().size(), 2);

    // A new project keeps them polled.
    auto next = std::make_unique<ProjectSession>(blank_project(List()));
    module.attach(*next, host);
    host.session = std::move(next);
    module.project_shown(*host.session, host, QString());
    EXPECT_EQ(module.label_tags().size(), 2);
}

TEST_F(LabelPrintModuleTest, LaunchingTheLabelDesigner)
{
    QTemporaryDir dir;
    QStringList started_env;
    int starts = 0;
    LabelPrintModule::Launcher launcher;
    launcher.packaged = true;
    launcher.exe_dir = dir.path();
    launcher.start = [&](const label::DesignerLaunch& launch, const QStringList& env, QString* error) {
        ++starts;
        started_env = env;
        if (launch.working_dir.isEmpty()) {
            *error = u"no folder"_s;
            return false;
        }
        return true;
    };
    module.set_launcher(launcher);

    // Missing executable: the box with its full path, nothing started.
    handlers[u"_act_launch_menkor"_s](false);
    EXPECT_EQ(starts, 0);
    ASSERT_EQ(host.prompter.calls().size(), 1u);
    EXPECT_EQ(host.prompter.calls()[0].title, u"Menkor"_s);
    EXPECT_TRUE(host.prompter.calls()[0].text.startsWith(u"Menkor executable not found:\n"_s + dir.path() +
                                                         u"/Menkor/"_s + label::MENKOR_EXECUTABLE.toString()));

    // Present: started twice on two launches, with the one bridge's
    // variables laid over the window's environment.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"Menkor"_s));
    ASSERT_TRUE(test::write_file(dir.filePath(u"Menkor/"_s + label::MENKOR_EXECUTABLE.toString()), "#!/bin/sh\n"));
    handlers[u"_act_launch_menkor"_s](false);
    handlers[u"_act_launch_menkor"_s](false);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(host.prompter.calls().size(), 1u);
    ASSERT_NE(module.tag_bridge(), nullptr);
    EXPECT_TRUE(started_env.contains(u"TORNELO_HMI_BRIDGE="_s + module.tag_bridge()->url()));
    EXPECT_TRUE(started_env.contains(u"TORNELO_HMI_BRIDGE_TOKEN="_s + module.tag_bridge()->token()));

    // Without a bridge the label designer starts all the same, without them.
    LabelPrintModule bare;
    bare.set_factories(nullptr, nullptr);
    bare.set_launcher(launcher);
    bare.on_launch_designer();
    EXPECT_EQ(starts, 3);
    for (const QString& entry : std::as_const(started_env))
        EXPECT_FALSE(entry.startsWith(u"TORNELO_HMI_BRIDGE"_s)) << qPrintable(entry);
}

// The window's start finds an old discovery file readable by all.
class LabelPrintModuleOldFileTest : public LabelPrintModuleTest {
protected:
    void SetUp() override
    {
        const QString path = label::discovery_path();
        ASSERT_TRUE(test::write_file(path, "{}"));
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        LabelPrintModuleTest::SetUp();
    }
};

TEST_F(LabelPrintModuleOldFileTest, TheBridgeServesTheSessionsTagsFromTheWindowsStart)
{
    // The start replaces the old file by the user's own, from the bridge's
    // thread once it serves.
    ASSERT_TRUE(test::wait_until([&] { return module.tag_bridge() && !module.tag_bridge()->url().isEmpty(); }));
    const QString url = module.tag_bridge()->url();
    const QString path = label::discovery_path();
    ASSERT_TRUE(test::wait_until([&] { return label::bridge_url() == url; }));
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0);
    EXPECT_EQ(label::bridge_token(), module.tag_bridge()->token());
    EXPECT_EQ(label::discovered().get(u"project"), Value("Untitled"));

    // A project opened after the window started: the window names its file
    // once it is shown, and the bridge and its file follow.
    module.project_shown(*host.session, host, QString());
    host.session->set_file_path(u"/plant/Carton Line.hmi"_s);
    ASSERT_TRUE(test::wait_until([&] { return label::discovered().get(u"project") == Value("Carton Line"); }));
    EXPECT_EQ(json_dump(label::bridge_request(u"/ping"_s), -1), QByteArray(R"({"ok": true, "project": "Carton Line"})"));

    doc().set(u"tags"_s, Value(List{memory_tag("Level", "INT")}));
    host.session->tags_changed();
    label::HmiTagDriver remote(nullptr);  // over the bridge, found through the file
    label::HmiTagDriver local(module.engine_context());
    ASSERT_TRUE(remote.connect());
    // Known without a value yet; the read asks for it to be polled.
    EXPECT_EQ(remote.read_tag(u"Level"_s), Value(QString()));
    ASSERT_TRUE(test::wait_until([&] { return module.label_tags().contains(u"Level"_s); }));
    host.session->router().receive(u"Level"_s, Value(42));
    EXPECT_EQ(remote.read_tag(u"Level"_s), Value(42));
    EXPECT_EQ(local.read_tag(u"Level"_s), Value(42));
    EXPECT_EQ(label::list_tags(nullptr).get(u"tags"),
              Value(List{Value(Dict{{"name", Value("Level")}, {"data_type", Value("INT")}, {"description", Value("")},
                                    {"value", Value(42)}})}));
    for (label::HmiTagDriver* driver : {&remote, &local}) {
        try {
            driver->read_tag(u"Nope"_s);
            ADD_FAILURE();
        } catch (const label::NotFoundError& e) {
            EXPECT_STREQ(e.what(), "Unknown HMI tag 'Nope'");
        }
    }

    // A system tag is refused at once; a project tag goes to the write path.
    try {
        remote.write_tag(u"_Year"_s, Value(1));
        ADD_FAILURE();
    } catch (const label::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Write to '_Year' refused: system tags cannot be written by the label designer.");
    }
    // The bridge answers once the write path has: the label designer's call
    // runs off this thread, the window's, which answers it.
    const auto written = [&](const QString& name, const Value& value) -> QString {
        auto call = std::async(std::launch::async, [&] {
            try {
                remote.write_tag(name, value);
                return u"ok"_s;
            } catch (const label::RuntimeError& e) {
                return QString::fromUtf8(e.what());
            }
        });
        EXPECT_TRUE(test::wait_until([&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return call.get();
    };
    EXPECT_EQ(written(u"Level"_s, Value(7)), u"ok"_s);
    const Value* level = host.session->tag_cache().find(u"Level"_s);
    ASSERT_TRUE(level);
    EXPECT_EQ(*level, Value(7));
    // What the write path refuses is answered with its text, and the tag
    // keeps its value.
    doc().set(u"tags"_s, Value(List{memory_tag("Level", "INT"), memory_tag("Small", "SINT"), memory_tag("Rate", "REAL")}));
    host.session->tags_changed();
    EXPECT_EQ(written(u"Small"_s, Value(5)), u"ok"_s);
    struct Refused {
        const char16_t* tag;
        Value value;
        const char16_t* text;
    };
    for (const Refused& c : {Refused{u"Small", Value(1000), u"Write to 'Small' refused: 1000 is out of range"},
                             Refused{u"Small", Value("abc"), u"Write to 'Small' refused: 'abc' is not a valid SINT value."},
                             Refused{u"Rate", Value(), u"Write to 'Rate' refused: None is not a valid REAL value."}}) {
        const QString got = written(QString::fromUtf16(c.tag), c.value);
        EXPECT_TRUE(got.startsWith(QString::fromUtf16(c.text))) << got.toStdString();
    }
    EXPECT_EQ(*host.session->tag_cache().find(u"Small"_s), Value(5));

    // A project with a device: its pseudo-tags are known and never written
    // from the label side (a .Reconnect would drop the device's link).
    ProjectDocument with_device = blank_project(List());
    with_device.set(u"device_io_modules"_s,
                    Value(List{Value(Dict{{"device_id", Value("dev_1")}, {"protocol", Value("modbus_tcp")},
                                          {"name", Value("Pump")}})}));
    with_device.set(u"tags"_s,
                    Value(List{Value(Dict{{"name", Value("Pump.Speed")}, {"data_type", Value("INT")},
                                          {"device_id", Value("dev_1")}, {"plc_address", Value("HR:1")}}),
                               Value(Dict{{"name", Value("Line_Speed")}, {"data_type", Value("INT")},
                                          {"plc_address", Value("HR:2")}}),
                               memory_tag("Level", "INT")}));
    auto next = std::make_unique<ProjectSession>(std::move(with_device));
    module.attach(*next, host);
    host.session = std::move(next);
    EXPECT_EQ(remote.read_tag(u"Pump.Reconnect"_s), Value(QString()));
    try {
        remote.write_tag(u"Pump.Reconnect"_s, Value(true));
        ADD_FAILURE();
    } catch (const label::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Write to 'Pump.Reconnect' refused: device tags cannot be written by the label designer.");
    }
    // A value that reaches no device (the device is offline, no PLC is
    // connected) is lost to it: the bridge answers with the write path's
    // text, as the OPC UA server reports it not delivered.
    const struct {
        const char16_t* tag;
        const char16_t* answer;
    } offline[] = {
        {u"Pump.Speed", u"Write to 'Pump.Speed' not sent: Data Exchange device \"Pump\" is not connected."},
        {u"Line_Speed", u"Write to 'Line_Speed' not sent: no PLC is connected."},
        {u"Level", u"ok"},
    };
    for (const auto& c : offline)
        EXPECT_EQ(written(QString::fromUtf16(c.tag), Value(3)), QString::fromUtf16(c.answer)) << QString::fromUtf16(c.tag).toStdString();
}

TEST_F(LabelPrintModuleTest, TheTagsReadAheadGiveWayToTheListTheSessionBrings)
{
    // The discovery file, written on the bridge's thread, names it.
    ASSERT_TRUE(test::wait_until([&] { return module.tag_bridge() && !module.tag_bridge()->url().isEmpty(); }));
    ASSERT_TRUE(test::wait_until([&] { return label::bridge_url() == module.tag_bridge()->url(); }));
    const auto listed = [] {
        QStringList out;
        for (const Value& t : label::list_tags(nullptr).get(u"tags").as_list())
            out << t.as_dict().get(u"name").to_text() + u':' + t.as_dict().get(u"description").to_text();
        return out;
    };
    // The list read ahead, then a step of the read edits a record in place
    // and adds none: the session's list is that very list.
    List ahead{Value(Dict{{"name", Value("Level")}, {"data_type", Value("INT")}}),
               Value(Dict{{"name", Value("Flow")}, {"data_type", Value("REAL")}})};
    module.tags_read_ahead(ahead);
    ahead[1].as_dict().set(u"description"_s, Value("m3/h"));
    ProjectDocument read = blank_project(List());
    read.set(u"tags"_s, Value(ahead));
    auto next = std::make_unique<ProjectSession>(std::move(read));
    module.attach(*next, host);
    host.session = std::move(next);
    EXPECT_EQ(listed(), (QStringList{u"Level:"_s, u"Flow:m3/h"_s}));

    // A read that ended with another list (read whole after all).
    module.tags_read_ahead(ahead);
    ProjectDocument other = blank_project(List());
    other.set(u"tags"_s, Value(List{Value(Dict{{"name", Value("Speed")}, {"data_type", Value("INT")}})}));
    next = std::make_unique<ProjectSession>(std::move(other));
    module.attach(*next, host);
    host.session = std::move(next);
    EXPECT_EQ(listed(), (QStringList{u"Speed:"_s}));
}

TEST_F(LabelPrintModuleTest, AClosingWindowTakesItsDiscoveryFileWithIt)
{
    const QString path = label::discovery_path();
    // The window's own bridge has named itself first.
    ASSERT_TRUE(test::wait_until([&] { return module.tag_bridge() && !module.tag_bridge()->url().isEmpty(); }));
    ASSERT_TRUE(test::wait_until([&] { return label::bridge_url() == module.tag_bridge()->url(); }));
    {
        LabelPrintModule other;
        ASSERT_FALSE(other.ensure_tag_bridge().isEmpty());
        // Written on the bridge's thread.
        ASSERT_TRUE(test::wait_until([&] { return label::bridge_url() == other.tag_bridge()->url(); }));
    }
    EXPECT_FALSE(QFile::exists(path));
}

// A label set with Label Print Setup… whose trigger is an HMI tag on a Modbus
// register of the running session prints once per rising edge at a loopback
// printer, and its status counts.
Value plc_tag(const char* name, const char* type, const char* address)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"plc_address", Value(address)}});
}

TEST(LabelPrintWatch, AModbusRegisterBehindTheSessionTriggersOnePrintPerRisingEdge)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::ScopedEnv appdata{"LOCALAPPDATA", dir.path().toUtf8()};
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 1, 42);
    test::PrinterListener printer;

    const QString label_path = dir.filePath(u"Carton.json"_s);
    const Dict spec = json_parse(uR"({"width_mm": 40, "height_mm": 20, "elements": [
        {"type": "text", "x_mm": 1, "y_mm": 1, "text": "Box {{Count}}"}]})"_s)
                          .as_dict();
    const Dict label{{"plc", Value(Dict{{"connection", Value(Dict{{"plc_type", Value("hmi")}, {"host", Value("hmi")}})},
                                        {"trigger", Value(Dict{{"address", Value("Go")}})},
                                        {"tags", Value(List{Value(Dict{{"name", Value("Count")},
                                                                       {"address", Value("Count")}})})},
                                        {"poll_ms", Value(100)}})},
                     {"connection", Value(Dict{{"mode", Value("network")},
                                               {"host", Value("127.0.0.1")},
                                               {"port", Value(printer.port())}})},
                     {"printer_type", Value("zebra")},
                     {"spec", Value(spec)}};
    ASSERT_TRUE(test::write_file(label_path, json_dump(Value(label))));

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags"_s, List{plc_tag("Go", "INT", "HR:40001"), plc_tag("Count", "INT", "HR:40002")});
    Host host;
    host.session = std::make_unique<ProjectSession>(std::move(doc));
    ProjectSession& session = *host.session;
    // The watch thread counts into it until the module has joined it.
    std::atomic<int> trigger_reads{0};
    LabelPrintModule module;
    CommandBindings bindings;
    module.bind_commands(bindings, host);
    module.attach(session, host);
    module.project_shown(session, host, QString());
    session.begin_run_mode();
    auto driver = std::make_shared<comms::ModbusDriver>(nullptr, std::make_shared<comms::ModbusRegistry>());
    ASSERT_TRUE(driver->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}}));
    session.set_main_driver(driver);
    session.subscribe_main({{u"Go"_s, u"HR:40001"_s}, {u"Count"_s, u"HR:40002"_s}}, 20);

    host.prompter.answer(label_path);
    for (const auto& [id, handler] : bindings.handlers())
        if (id == u"_act_label_print_setup")
            handler(false);
    ASSERT_TRUE(module.watch_running());
    EXPECT_EQ(host.prompter.calls().back().text,
              u"Label project set:\n"_s + label_path + u"\n\nWatch is running. Save the project to keep this."_s);

    // Counts the watch's reads of its trigger through the in-process provider.
    const auto provider = module.engine_context()->provider();
    ASSERT_TRUE(provider);
    module.engine_context()->set_provider(
        [provider, &trigger_reads](const QString& name) {
            if (name == u"Go")
                ++trigger_reads;
            return provider->read(name);
        },
        provider->write, provider->list);
    const auto watch_read_after = [&](int reads) {
        return test::wait_until([&] { return trigger_reads.load() > reads + 1; });
    };
    const auto printed = [&](int n) {
        return test::wait_until([&] { return module.label_print_status().get(u"print_count") == Value(n); });
    };
    const QByteArray want =
        label::generate_zpl(Value(label::fill_spec(Value(spec), Value(Dict{{"Count", Value(42)}})))).toUtf8();

    // The count goes up once the label is sent; the printer's side of the
    // connection may end it a moment later.
    server.set(MbTable::Holding, 0, 1);
    ASSERT_TRUE(printed(1));
    ASSERT_TRUE(printer.wait_for_jobs(1, 10000));
    EXPECT_EQ(printer.jobs(), std::vector<QByteArray>{want});
    // Held on: no second label.
    ASSERT_TRUE(watch_read_after(trigger_reads.load()));
    server.set(MbTable::Holding, 0, 0);
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(u"Go"_s) == Value(0); }));
    ASSERT_TRUE(watch_read_after(trigger_reads.load()));
    server.set(MbTable::Holding, 0, 5);
    ASSERT_TRUE(printed(2));
    ASSERT_TRUE(printer.wait_for_jobs(2, 10000));
    EXPECT_EQ(printer.jobs().size(), 2u);
    const Dict status = module.label_print_status();
    EXPECT_EQ(status.get(u"running"), Value(true));
    EXPECT_EQ(status.get(u"last_error"), Value());
}

// A label module on the host's session, shown as the window shows a
// project, and its Label Print Setup… command.
struct ShownModule {
    explicit ShownModule(Host& on) : host(on)
    {
        module.bind_commands(bindings, host);
        module.attach(*host.session, host);
        module.project_shown(*host.session, host, QString());
    }
    // Label Print Setup… with `path` chosen; the text of the box it shows.
    QString set_up(const QString& path)
    {
        host.prompter.answer(path);
        for (const auto& [id, handler] : bindings.handlers())
            if (id == u"_act_label_print_setup")
                handler(false);
        return host.prompter.calls().back().text;
    }

    Host& host;
    LabelPrintModule module;
    CommandBindings bindings;
};

// The manual's worked example of a label project file (chapter 16.7), as
// written there.
Dict manual_label_example()
{
    const QString manual =
        QString::fromUtf8(test::read_file(QStringLiteral(TORNELO_SOURCE_DIR "/docs/manual/16-more-tools.md")));
    const qsizetype section = manual.indexOf(u"### 16.7 The label project file"_s);
    const qsizetype open = section < 0 ? -1 : manual.indexOf(u"```json\n"_s, section);
    const qsizetype close = open < 0 ? -1 : manual.indexOf(u"\n```"_s, open + 8);
    if (close < 0)
        return Dict();
    const Value parsed = json_parse(manual.mid(open + 8, close - open - 8).toUtf8());
    return parsed.is_dict() ? parsed.as_dict() : Dict();
}

// The manual's label example, set with Label Print Setup… in a project that
// has its three tags, prints on the trigger's rising edge at a loopback
// printer. Without its PLC host the watch reads no trigger: the setup box
// and the status line say why; a trigger that is no tag of the project
// shows on the status line once the watch has tried it.
TEST(LabelPrintWatch, TheManualsExamplePrintsOnARisingEdgeAndAWatchThatCannotReadItsTriggerSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::ScopedEnv appdata{"LOCALAPPDATA", dir.path().toUtf8()};
    test::PrinterListener printer;
    Dict example = manual_label_example();
    ASSERT_FALSE(example.empty());
    // The printer of the example, moved to this machine's loopback.
    example.set(u"connection"_s, Value(Dict{{"mode", Value("network")}, {"host", Value("127.0.0.1")},
                                            {"port", Value(printer.port())}}));
    const auto label_file = [&](const QString& name, const Dict& project) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::write_file(path, json_dump(Value(project))));
        return path;
    };

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags"_s, List{memory_tag("Print_Request", "BOOL"), memory_tag("Greeting_Text", "STRING"),
                            memory_tag("Serial_No", "INT")});
    Host host;
    host.session = std::make_unique<ProjectSession>(std::move(doc));
    ProjectSession& session = *host.session;
    ShownModule shown(host);
    LabelPrintModule& module = shown.module;
    const auto set_up = [&](const QString& path) { return shown.set_up(path); };
    const auto write = [&](const char16_t* tag, const Value& value) {
        EXPECT_TRUE(session.write_tag(QString::fromUtf16(tag), value, WriteOrigin::Operator).ok());
    };
    write(u"Greeting_Text", Value("Hello"));
    write(u"Serial_No", Value(12345));
    write(u"Print_Request", Value(false));

    const QString path = label_file(u"Example.json"_s, example);
    EXPECT_EQ(set_up(path), u"Label project set:\n"_s + path + u"\n\nWatch is running. Save the project to keep this."_s);
    ASSERT_TRUE(module.watch_running());
    const QByteArray want = label::generate_zpl(Value(label::fill_spec(
        example.get(u"spec"), Value(Dict{{"Greeting", Value("Hello")}, {"Serial", Value(12345)}})))).toUtf8();
    write(u"Print_Request", Value(true));
    ASSERT_TRUE(printer.wait_for_jobs(1, 10000));
    EXPECT_EQ(printer.jobs(), std::vector<QByteArray>{want});
    EXPECT_TRUE(want.contains("^FDHello^FS") && want.contains("^PQ2")) << want.toStdString();
    ASSERT_TRUE(test::wait_until([&] { return module.label_print_status().get(u"print_count") == Value(1); }));

    // Without the host the watch ends at once: the box and the status line
    // tell the watch's own reason, which the label status holds too.
    Dict hostless = example.deep_copy();
    Dict plc = hostless.get(u"plc").as_dict();
    Dict connection = plc.get(u"connection").as_dict();
    connection.remove(u"host");
    const QString no_host = label_file(u"NoHost.json"_s, hostless);
    const QString why = u"PLC host is not set \u2014 nothing to connect to"_s;
    EXPECT_EQ(set_up(no_host), u"Label project set:\n"_s + no_host + u"\n\nWatch is not running: "_s + why +
                                   u". Save the project to keep this."_s);
    EXPECT_FALSE(module.watch_running());
    ASSERT_FALSE(host.statuses.isEmpty());
    EXPECT_EQ(host.statuses.back(), u"Label print watch is not running: "_s + why + u" (0)"_s);
    ASSERT_TRUE(test::wait_until([&] { return module.label_print_status().get(u"last_error") == Value(why); }));
    EXPECT_EQ(module.label_print_status().get(u"running"), Value(false));

    // A trigger the project does not have: the watch runs and keeps trying;
    // the status line is told what its reads answer.
    Dict misspelt = example.deep_copy();
    misspelt.get(u"plc").as_dict().get(u"trigger").as_dict().set(u"address"_s, Value("Print_Requst"));
    const QString misspelt_path = label_file(u"Misspelt.json"_s, misspelt);
    const qsizetype before = host.statuses.size();
    EXPECT_EQ(set_up(misspelt_path),
              u"Label project set:\n"_s + misspelt_path + u"\n\nWatch is running. Save the project to keep this."_s);
    ASSERT_TRUE(test::wait_until([&] {
        return host.statuses.size() > before && host.statuses.back().startsWith(u"Label print: "_s);
    }));
    EXPECT_TRUE(host.statuses.back().contains(u"Print_Requst"_s)) << host.statuses.back().toStdString();
    EXPECT_EQ(printer.jobs().size(), 1u);
}

// A label on an Allen-Bradley trigger, set with Label Print Setup…, prints
// when the controller's trigger rises; one whose data tag is misspelt shows
// the controller's refusal in the label status.
TEST(LabelPrintWatch, AnAllenBradleyTriggerPrintsAndAMisspeltTagShowsInTheStatus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::ScopedEnv appdata{"LOCALAPPDATA", dir.path().toUtf8()};
    test::LogixPeer plc;
    QString why;
    ASSERT_TRUE(plc.start(&why, test::LogixPeer::own_host(), comms::enip::kPort)) << why.toStdString();
    plc.set_bool(u"Print"_s, false);
    plc.set_dint(u"Line1_Count"_s, 42);
    test::PrinterListener printer;
    const Dict spec = json_parse(uR"({"width_mm": 40, "height_mm": 20, "elements": [
        {"type": "text", "x_mm": 1, "y_mm": 1, "text": "Box {{Count}}"}]})"_s)
                          .as_dict();
    const auto label_for = [&](const char* data_tag) {
        return Dict{{"plc", Value(Dict{{"connection", Value(Dict{{"plc_type", Value("allen_bradley")},
                                                                 {"host", Value(test::LogixPeer::own_host())}})},
                                       {"trigger", Value(Dict{{"address", Value("Print")}})},
                                       {"tags", Value(List{Value(Dict{{"name", Value("Count")},
                                                                      {"address", Value(data_tag)}})})},
                                       {"poll_ms", Value(100)}})},
                    {"connection", Value(Dict{{"mode", Value("network")},
                                              {"host", Value("127.0.0.1")},
                                              {"port", Value(printer.port())}})},
                    {"printer_type", Value("zebra")},
                    {"spec", Value(spec)}};
    };
    const QString good = dir.filePath(u"Carton.json"_s);
    const QString misspelt = dir.filePath(u"Misspelt.json"_s);
    ASSERT_TRUE(test::write_file(good, json_dump(Value(label_for("Line1_Count")))));
    ASSERT_TRUE(test::write_file(misspelt, json_dump(Value(label_for("Line1_Cuont")))));

    Host host;
    host.session = std::make_unique<ProjectSession>(blank_project(List()));
    ShownModule shown(host);
    LabelPrintModule& module = shown.module;
    const auto set_up = [&](const QString& path) { shown.set_up(path); };

    set_up(good);
    ASSERT_TRUE(module.watch_running());
    plc.set_bool(u"Print"_s, true);
    ASSERT_TRUE(test::wait_until([&] { return module.label_print_status().get(u"print_count") == Value(1); }));
    ASSERT_TRUE(printer.wait_for_jobs(1, 10000));
    EXPECT_EQ(printer.jobs(), std::vector<QByteArray>{label::generate_zpl(
                                  Value(label::fill_spec(Value(spec), Value(Dict{{"Count", Value(42)}}))))
                                                          .toUtf8()});

    plc.set_bool(u"Print"_s, false);
    set_up(misspelt);
    ASSERT_TRUE(module.watch_running());
    plc.set_bool(u"Print"_s, true);
    const auto error = [&] { return module.label_print_status().get(u"last_error").to_text(); };
    ASSERT_TRUE(test::wait_until([&] { return error().startsWith(u"Read failed for 'Line1_Cuont': "_s); }))
        << error().toStdString();
    EXPECT_TRUE(error().endsWith(u"  (check tag name, program scope, and PLC connection)"_s));
    EXPECT_EQ(printer.jobs().size(), 1u);
}

// A PLC whose first driver sees the trigger on and then hangs in its read
// of "SLOW" while `hold`, as a slow link does; later drivers see it off.
struct SlowPlc {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = true;
    bool held = false;
    int drivers = 0;
    QStringList log;

    void release()
    {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
};

class SlowDriver : public label::PLCDriver {
public:
    SlowDriver(std::shared_ptr<SlowPlc> plc, int index) : PLCDriver(u"10.0.0.1"_s, 0), plc_(std::move(plc)), index_(index) {}
    bool connect() override
    {
        connected_ = true;
        return true;
    }
    void disconnect() override
    {
        std::lock_guard lock(plc_->mutex);
        plc_->log << u"disconnect %1"_s.arg(index_);
        plc_->changed.notify_all();
        connected_ = false;
    }
    Value read_tag(const QString& address, const QString&) override
    {
        if (address != u"SLOW")
            return Value(index_ == 1);
        std::unique_lock lock(plc_->mutex);
        plc_->held = true;
        plc_->changed.notify_all();
        plc_->changed.wait(lock, [this] { return !plc_->hold; });
        return Value(7);
    }
    bool write_tag(const QString&, const Value&, const QString&) override { return true; }

private:
    std::shared_ptr<SlowPlc> plc_;
    int index_;
};

TEST(LabelPrintWatch, ARestartWhileAPassHangsReturnsAtOnceAndTheOldWatchPrintsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::ScopedEnv appdata{"LOCALAPPDATA", dir.path().toUtf8()};
    test::PrinterListener printer;
    const QString label_path = dir.filePath(u"Carton.json"_s);
    const Dict label{{"plc", Value(Dict{{"connection", Value(Dict{{"plc_type", Value("siemens")}, {"host", Value("10.0.0.1")}})},
                                        {"trigger", Value(Dict{{"address", Value("Go")}})},
                                        {"tags", Value(List{Value(Dict{{"name", Value("lot")}, {"address", Value("SLOW")}})})},
                                        {"poll_ms", Value(100)}})},
                     {"connection", Value(Dict{{"mode", Value("network")},
                                               {"host", Value("127.0.0.1")},
                                               {"port", Value(printer.port())}})},
                     {"printer_type", Value("zebra")},
                     {"spec", Value(json_parse(uR"({"width_mm": 40, "height_mm": 20, "elements": []})"_s))}};
    ASSERT_TRUE(test::write_file(label_path, json_dump(Value(label))));

    // Declared before the module: the module's destructor joins the watches.
    const auto plc = std::make_shared<SlowPlc>();
    const label::WatchFactory factory = [plc](const Dict& project, const QString& id,
                                              const std::shared_ptr<const label::EngineContext>&) {
        label::WatchEnv env;
        env.make_driver = [plc](const QString&, const Dict&) {
            int index = 0;
            {
                std::lock_guard lock(plc->mutex);
                index = ++plc->drivers;
            }
            return std::make_unique<SlowDriver>(plc, index);
        };
        return std::unique_ptr<label::LabelWatch>(label::watch_from_project(project, id, std::nullopt, std::move(env)));
    };
    Host host;
    host.session = std::make_unique<ProjectSession>(blank_project(List()));
    LabelPrintModule module;
    module.set_factories(&factory, nullptr);
    CommandBindings bindings;
    module.bind_commands(bindings, host);
    module.attach(*host.session, host);
    module.project_shown(*host.session, host, QString());
    const auto setup = [&] {
        host.prompter.answer(label_path);
        for (const auto& [id, handler] : bindings.handlers())
            if (id == u"_act_label_print_setup")
                handler(false);
    };
    setup();
    ASSERT_TRUE(module.watch_running());
    {
        std::unique_lock lock(plc->mutex);
        ASSERT_TRUE(plc->changed.wait_for(lock, std::chrono::seconds(10), [&] { return plc->held; }));
    }

    // Should the restart wait for the hanging pass, the guard ends the hang
    // after a while and says so.
    std::mutex guard_mutex;
    std::condition_variable guard_changed;
    bool returned = false;
    bool waited = false;
    std::thread guard([&] {
        std::unique_lock lock(guard_mutex);
        if (!guard_changed.wait_for(lock, std::chrono::seconds(5), [&] { return returned; })) {
            waited = true;
            plc->release();
        }
    });
    setup();
    {
        std::lock_guard lock(guard_mutex);
        returned = true;
        guard_changed.notify_all();
    }
    guard.join();
    EXPECT_FALSE(waited);
    EXPECT_TRUE(module.watch_running());

    // The old watch's pass ends after its stop: no label goes out.
    plc->release();
    {
        std::unique_lock lock(plc->mutex);
        ASSERT_TRUE(plc->changed.wait_for(lock, std::chrono::seconds(10),
                                          [&] { return plc->log.contains(u"disconnect 1"_s); }));
    }
    EXPECT_TRUE(printer.jobs().empty());
    EXPECT_EQ(module.label_print_status().get(u"print_count"), Value(0));
}

}  // namespace
}  // namespace hmi
