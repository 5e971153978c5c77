// The print watch as a user meets it: a label set with Label Print Setup…
// whose trigger is an HMI tag on a Modbus register of the running session
// prints once per rising edge at a loopback printer, and its status counts.
#include "features/label_print/ui/label_print_module.h"

#include "comms/modbus/modbus_driver.h"
#include "core/json.h"
#include "dialogs/prompter.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/zpl.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "support/modbus_peer.h"
#include "support/printer_listener.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::MbTable;
using widgets::RecordingPrompter;

// Hands the module a real session and a recording prompter. The unsaved mark, status texts and
// command states are dropped, since the test asserts nothing on them.
class Host : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    // Dereferences the pointer, so session must be filled before the module can ask for it; the
    // test does this ahead of bind_commands.
    ProjectSession& host_session() override { return *session; }
    void host_mark_unsaved() override {}
    void host_show_status(const QString&, int) override {}
    void host_set_command_enabled(const QString&, bool) override {}

    QWidget window;
    RecordingPrompter prompter;
    std::unique_ptr<ProjectSession> session;
};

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
    // Offset 1 in the holding table is address HR:40002, the Count tag; offset 0 is HR:40001, the
    // Go trigger. Count gets its 42 before the first edge, so the first label already carries it.
    server.set(MbTable::Holding, 1, 42);
    test::PrinterListener printer;

    const QString label_path = dir.filePath(u"Carton.json"_s);
    const Dict spec = json_parse(uR"({"width_mm": 40, "height_mm": 20, "elements": [
        {"type": "text", "x_mm": 1, "y_mm": 1, "text": "Box {{Count}}"}]})"_s)
                          .as_dict();
    // With the connection type "hmi" the addresses in this record are tag names of the session,
    // not registers: "Go" and "Count" are resolved through the tags defined below. The printer
    // port comes from the listener, which must therefore exist before the file is written.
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

    // The answer is queued before the command runs, because the handler asks for the label file
    // while it is being called.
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
    std::atomic<int> trigger_reads{0};
    // Wraps the provider that is already installed: reads pass through it unchanged and only those
    // of Go are counted, while write and list are handed on as they were. The counter is atomic so
    // that the watch may read from another thread.
    module.engine_context()->set_provider(
        [provider, &trigger_reads](const QString& name) {
            if (name == u"Go")
                ++trigger_reads;
            return provider->read(name);
        },
        provider->write, provider->list);
    // The counter rises before the value is fetched, so one more count does not prove that a read
    // has ended. Waiting for two does: from a snapshot of 3 the wait ends at 5, when the read
    // counted as 4 is over.
    const auto watch_read_after = [&](int reads) {
        return test::wait_until([&] { return trigger_reads.load() > reads + 1; });
    };
    const auto printed = [&](int n) {
        return test::wait_until([&] { return module.label_print_status().get(u"print_count") == Value(n); });
    };
    // Built with the same spec and generator, with Count filled in as 42, so the job at the
    // printer can be compared byte for byte.
    const QByteArray want =
        label::generate_zpl(Value(label::fill_spec(Value(spec), Value(Dict{{"Count", Value(42)}})))).toUtf8();

    server.set(MbTable::Holding, 0, 1);
    ASSERT_TRUE(printed(1));
    EXPECT_EQ(printer.jobs(), std::vector<QByteArray>{want});
    // Held on: no second label.
    ASSERT_TRUE(watch_read_after(trigger_reads.load()));
    server.set(MbTable::Holding, 0, 0);
    // The low level has to reach the tag cache first and then be read by the watch. Without both
    // waits the watch could go from 1 straight to 5 and see no new edge.
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(u"Go"_s) == Value(0); }));
    ASSERT_TRUE(watch_read_after(trigger_reads.load()));
    // A trigger of 5 counts as on just as 1 does. An extra label printed while Go was held would
    // show up as a third job here.
    server.set(MbTable::Holding, 0, 5);
    ASSERT_TRUE(printed(2));
    EXPECT_EQ(printer.jobs().size(), 2u);
    const Dict status = module.label_print_status();
    EXPECT_EQ(status.get(u"running"), Value(true));
    EXPECT_EQ(status.get(u"last_error"), Value());
}

}  // namespace
}  // namespace hmi
