// Project > Data Exchange… in a real window: one window per project, its
// tag requests acting at once, Save and Cancel, and a device generated here
// polled in Run mode from a loopback Modbus server.
#include "features/feature_window.h"

#include "comms/builtin_drivers.h"
#include "comms/modbus/modbus_driver.h"
#include "core/record.h"
#include "features/data_exchange/ui/auto_assign_tags_dialog.h"
#include "features/data_exchange/ui/byte_table.h"
#include "features/data_exchange/ui/data_exchange_module.h"
#include "features/data_exchange/ui/device_io_dialog.h"
#include "kit/logic_windows.h"
#include "kit/tag_services.h"
#include "logic/codegen/io_mapping_codegen.h"
#include "project/project_document.h"
#include "runtime/soft_plc_scan.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using data_exchange::DataExchangePart;
using data_exchange::DeviceIODialog;
using data_exchange::AutoAssignTagsDialog;

// Tests in this fixture follow one pattern: open the window through its action, queue an answer in
// prompter_ for any prompt that needs one, then press the button. The answer has to come first,
// because the press itself runs the prompt. Widgets are reached by member or object name, so
// renaming one breaks these tests.
class DataExchangeWindowTest : public WindowTest {
protected:
    // The action returns nothing, so the window is read back from the session's DataExchangePart.
    // The result is null if there is no part or no open window, which is why callers assert on it
    // before use.
    static DeviceIODialog* open_dialog(MainWindow& w)
    {
        w._act_device_io->trigger();
        DataExchangePart* part = w.session().part<DataExchangePart>();
        return part ? part->dialog.data() : nullptr;
    }
    // A new Modbus TCP device on the loopback server with two byte-map rows.
    static void add_loopback_device(DeviceIODialog& d, int port)
    {
        // This press comes first: the port and the rows set below belong to the device it creates
        // and selects.
        d.findChild<QPushButton*>(QStringLiteral("btn_add_device"))->click();
        qobject_cast<QSpinBox*>(d.field_widget(QStringLiteral("_tcp_port")))->setValue(port);
        // Offsets 0 and 1 line up with holding registers 0 and 1, which the polling test fills
        // with 321 and 9. The rows name no data type or register kind, so the table's defaults
        // have to read holding registers.
        d._tbl_process->add_row(Dict{{"name", Value("Level")}, {"offset", Value(0)}});
        d._tbl_process->add_row(Dict{{"name", Value("Count")}, {"offset", Value(1)}});
    }
    // A new device with one output row: the coil "Lamp".
    static void add_lamp_output(DeviceIODialog& d)
    {
        d.findChild<QPushButton*>(QStringLiteral("btn_add_device"))->click();
        // Direction Write with a coil makes this row an output, so Auto Assign names its bridge
        // tag Lamp_Output and not Lamp_Input. Offset 0 is the coil that the Run mode test reads
        // back from the server.
        d._tbl_process->add_row(Dict{{"name", Value("Lamp")}, {"offset", Value(0)}, {"length", Value(1)},
                                     {"data_type", Value("BOOL")}, {"direction", Value("Write")},
                                     {"register_kind", Value("Coil")}});
    }
    // The Auto Assign dialog's answer: every unassigned row filled, then Apply.
    void answer_auto_fill_and_apply()
    {
        // The action is only stored here. It runs when a later press opens the dialog, so this
        // must be called before that press, once for each opening.
        prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dialog) {
            // The texts form the outer loop, so Auto-Fill is pressed before Apply in whatever
            // order findChildren lists the buttons. The other way round, Apply would act on rows
            // that are still unassigned.
            for (const QString& text : {QStringLiteral("Auto-Fill Unassigned"), QStringLiteral("Apply")})
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == text)
                        b->click();
            // Read after the presses, so the caller gets the result that Apply left on the dialog.
            return dialog->result();
        }));
    }
    static QStringList tag_names(MainWindow& w)
    {
        // Names keep the document's order, so comparing the list checks the order of the tags as
        // well as their presence.
        QStringList names;
        for (const Value& t : w.session().document().tags())
            names << str(t, u"name");
        return names;
    }
};

TEST_F(DataExchangeWindowTest, GeneratedTagsOfASavedDeviceArePolledInRunMode)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 321);
    server.set(MbTable::Holding, 1, 9);
    std::unique_ptr<MainWindow> w = shown_window_on(blank_project(List()));
    ASSERT_TRUE(w->_act_device_io->isEnabled());
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(open_dialog(*w), d);  // the same window, brought to the front
    add_loopback_device(*d, server.port());

    // No answer is queued, as the prompt that follows only informs. It is checked afterwards as
    // the last recorded call.
    d->_btn_action->click();
    EXPECT_EQ(prompter_.calls().back().title, u"Tags Generated");
    EXPECT_EQ(prompter_.calls().back().text, u"2 tag(s) generated for \"New Device\".");
    // A generated name is the device name, a dot and the row name, with the space turned into an
    // underscore: "New Device" and "Level" give New_Device.Level.
    EXPECT_EQ(tag_names(*w), QStringList({"New_Device.Level", "New_Device.Count"}));
    // The device that owns them is in the project's list at once.
    ASSERT_EQ(w->session().document().device_io_modules().size(), 1);
    // Generating writes to the document before Save is pressed, so the project already counts as
    // changed.
    EXPECT_TRUE(w->_unsaved);

    d->findChild<QPushButton*>(QStringLiteral("btn_save"))->click();
    // The part's pointer turns null once the window is gone, which can take some turns of the
    // event loop, so the test waits for it and does not check at once.
    ASSERT_TRUE(wait_until([&] { return w->session().part<DataExchangePart>()->dialog.isNull(); }));
    const List saved = w->session().document().device_io_modules();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(integer(dict_of(saved[0], u"connection"), u"port"), server.port());
    EXPECT_TRUE(w->session().device_io_watchdog_timer()->isActive());

    // Checking this action enters Run mode, despite its name, and unchecking it at the end of the
    // test leaves Run mode again.
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("New_Device.Level")) == Value(321); }, hmi::test::HANG_GUARD));
    // Only Level is waited for. Count is read straight after, so this also expects both registers
    // to reach the cache together.
    EXPECT_EQ(s.tag_cache().value(QStringLiteral("New_Device.Count")), Value(9));
    w->_act_edit->setChecked(false);
}

TEST_F(DataExchangeWindowTest, CancelKeepsTheProjectAndTheManagerAsSaved)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    ProjectDocument project = blank_project(List());
    project.set(u"device_io_modules", Value(List{loopback_modbus_device("Filler", server.port())}));
    // The device_id dev_1 ties this tag to the saved device. It is the same id the manager is
    // asked about further down.
    project.set(u"tags", Value(List{Value(Dict{{"name", Value("Filler.Old")}, {"device_id", Value("dev_1")}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    comms::DeviceIOManager& manager = w->session().devices();

    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    add_loopback_device(*d, server.port());
    // The id is copied out while the window is open, since it is needed after Cancel has closed
    // it.
    const QString added = *d->_current_id;
    d->_btn_connect->click();
    // The connect outlasts the click. The button is disabled while it runs, so its being enabled
    // again is the sign that the result is in.
    ASSERT_TRUE(wait_until([&] { return d->_btn_connect->isEnabled(); }));
    ASSERT_TRUE(manager.is_connected(added));
    d->findChild<QPushButton*>(QStringLiteral("btn_cancel"))->click();
    // The unsaved device runs no more; the project's list is as it was.
    EXPECT_FALSE(manager.is_connected(added));
    EXPECT_EQ(w->session().document().device_io_modules().size(), 1);
    EXPECT_EQ(tag_names(*w), QStringList({"Filler.Old"}));

    // Removing the saved device disconnects it at once; Save prunes its tags.
    d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    // No row is chosen after reopening, so the press counts on the window selecting the project's
    // one device, dev_1.
    d->_btn_connect->click();
    ASSERT_TRUE(wait_until([&] { return d->_btn_connect->isEnabled(); }));
    ASSERT_TRUE(manager.is_connected(QStringLiteral("dev_1")));
    // Queued for the question that removing a device asks.
    prompter_.answer(QMessageBox::Yes);
    d->findChild<QPushButton*>(QStringLiteral("btn_remove_device"))->click();
    EXPECT_FALSE(manager.is_connected(QStringLiteral("dev_1")));
    // Removal has two stages: the manager drops the connection at once, while the project's tags
    // stay until Save, so that Cancel could still keep them.
    EXPECT_EQ(tag_names(*w), QStringList({"Filler.Old"}));
    d->findChild<QPushButton*>(QStringLiteral("btn_save"))->click();
    EXPECT_TRUE(tag_names(*w).isEmpty());
    EXPECT_TRUE(w->session().document().device_io_modules().empty());
}

TEST_F(DataExchangeWindowTest, ARegenerationAsksBeforeRemovingTagsAndNoKeepsEverything)
{
    std::unique_ptr<MainWindow> w = shown_window_on(blank_project(List()));
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    add_loopback_device(*d, 502);
    d->_btn_action->click();
    // Column 0 of row 1 holds the name. Changing Count to Total leaves New_Device.Count without a
    // field and asks for a new New_Device.Total, while Level still matches.
    d->_tbl_process->item(1, 0)->setText(QStringLiteral("Total"));
    prompter_.answer(QMessageBox::No);
    d->_btn_action->click();
    EXPECT_EQ(prompter_.calls().back().title, u"Tags Will Be Removed");
    EXPECT_EQ(prompter_.calls().back().text,
              u"These tags no longer match a field and will be removed:\n\nNew_Device.Count\n\nAny widget, log, or "
              "recipe still referencing them will show blank/0. Continue?");
    // No stops the whole regeneration, not just the removal: New_Device.Total has not been added
    // either.
    EXPECT_EQ(tag_names(*w), QStringList({"New_Device.Level", "New_Device.Count"}));
    prompter_.answer(QMessageBox::Yes);
    d->_btn_action->click();
    EXPECT_EQ(tag_names(*w), QStringList({"New_Device.Level", "New_Device.Total"}));
    // Generated tags stay after a Cancel, and so does the device that owns
    // them, in the project and in the manager.
    const QString id = *d->_current_id;
    // The id above is taken before this call, because the window may not be used once it is
    // rejected.
    d->reject();
    EXPECT_EQ(tag_names(*w).size(), 2);
    ASSERT_EQ(w->session().document().device_io_modules().size(), 1);
    // Whether the connect succeeds does not matter here, as this test starts no server. Any error
    // other than "Unknown device" shows that the manager still holds the device.
    EXPECT_NE(w->session().devices().connect_one(id).error, u"Unknown device");
}

TEST_F(DataExchangeWindowTest, ClosingTheWindowDuringAConnectWaitsForItAndLeavesNothingBehind)
{
    SilentTcpPeer device;
    ASSERT_TRUE(device.start());
    std::unique_ptr<MainWindow> w = shown_window_on(blank_project(List()));
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    add_loopback_device(*d, device.port());
    d->_btn_connect->click();
    // The editor stays live while the connect runs, and a refresh neither
    // moves the row nor reloads what is being typed.
    d->_e_name->setText(QStringLiteral("Typing"));
    // The refresh is called by hand, so it falls within the edit every time and does not depend on
    // a timer.
    d->_on_refresh_tick();
    EXPECT_EQ(d->_e_name->text(), u"Typing");
    EXPECT_EQ(d->_list->currentRow(), 0);
    // Destroying the window is itself the check: it has to return without hanging or crashing. The
    // peer was declared earlier, so it is still there while the window goes.
    w.reset();  // the project closes, as a rule with the connect still running
}

// A gate that a device's connect waits at until the test opens it (or ten
// seconds have passed, so that a window that waits for it ends the test).
struct ConnectGate {
    // Guards open. The two counters are atomic because the test reads them without taking this
    // lock.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Counts arrivals, and passed counts departures. One waiting and none passed means that a
    // connect is being held at this moment.
    std::atomic<int> waiting{0};
    std::atomic<int> passed{0};
    void wait()
    {
        ++waiting;
        std::unique_lock lk(mutex);
        // The condition is tested before sleeping, so a release that came earlier is not missed,
        // and a spurious wake-up goes back to waiting. A timeout is not reported: the connect
        // simply carries on.
        cv.wait_for(lk, 10s, [&] { return open; });
        ++passed;
    }
    void release()
    {
        // Setting open under the lock keeps the change from slipping in between a waiter's test of
        // the flag and its sleep, where the notification would be lost.
        std::lock_guard lk(mutex);
        open = true;
        cv.notify_all();
    }
};

// The Modbus TCP driver, its connect held at the gate.
class HeldModbus : public comms::ModbusDriver {
public:
    HeldModbus(std::shared_ptr<const Clock> clock, std::shared_ptr<ConnectGate> gate)
        : ModbusDriver(std::move(clock)), gate_(std::move(gate))
    {
    }
    bool connect(const comms::Settings& s) override
    {
        // This blocks the thread that calls it, so the window has to connect away from the test's
        // own thread. Past the gate the real connect runs, so there can be a live connection to
        // let go of.
        gate_->wait();
        return ModbusDriver::connect(s);
    }

private:
    // Shared ownership keeps the gate alive for a driver whose connect is still running when the
    // test's own reference goes.
    std::shared_ptr<ConnectGate> gate_;
};

// The least a feature needs to open its window without a MainWindow, so that a test can choose the
// session, the drivers and the services. The session starts out null and must be set before the
// window is opened, because host_session dereferences it.
class BareHost : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { return *session; }
    // Unsaved marks and status texts are dropped, so tests on this host cannot check them.
    void host_mark_unsaved() override {}
    void host_show_status(const QString&, int) override {}

    QWidget window;
    widgets::RecordingPrompter prompter;
    // Declared last and so destroyed first, while the window and the prompter still exist.
    std::unique_ptr<ProjectSession> session;
};

// Cancel while a connect waits for its device: the window closes at once;
// the connect ends on its own, and what it connected from the unsaved
// settings is let go then.
TEST(DataExchangeCancel, ClosesAtOnceDuringASlowConnectWhichEndsInTheBackground)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    auto gate = std::make_shared<ConnectGate>();
    // A copy, so that replacing a factory below leaves the built-in registry unchanged for other
    // users of it.
    auto registry = std::make_shared<comms::DriverRegistry>(*comms::builtin_driver_registry());
    // Takes the place of the built-in factory for modbus_tcp only. The lambda holds the gate by
    // value, so each driver it makes shares the one the test opens.
    registry->set_factory(u"modbus_tcp", [gate](std::shared_ptr<const Clock> clock) {
        return std::make_shared<HeldModbus>(std::move(clock), gate);
    });
    ProjectSessionOptions options;
    options.drivers = registry;
    BareHost host;
    host.session = std::make_unique<ProjectSession>(blank_project(List()), std::move(options));
    const FeatureServices no_services;
    data_exchange::_open_device_io_dialog(host, no_services);
    DataExchangePart* part = host.session->part<DataExchangePart>();
    ASSERT_TRUE(part && part->dialog);
    DeviceIODialog* d = part->dialog;
    d->findChild<QPushButton*>(QStringLiteral("btn_add_device"))->click();
    qobject_cast<QSpinBox*>(d->field_widget(QStringLiteral("_tcp_port")))->setValue(server.port());
    const QString id = *d->_current_id;
    d->_btn_connect->click();
    // Cancel must land in the middle of the connect, so the test first waits until the driver has
    // reached the gate.
    ASSERT_TRUE(wait_until([&] { return gate->waiting.load() == 1; }));

    d->findChild<QPushButton*>(QStringLiteral("btn_cancel"))->click();
    // Had Cancel waited for the connect, the gate would have timed out after ten seconds and
    // passed would read 1.
    EXPECT_EQ(gate->passed.load(), 0) << "Cancel waited for the connect";
    EXPECT_TRUE(part->dialog.isNull());
    // The part belongs to the session and outlives the window, so it can still report the running
    // connect. From here on d is no longer used.
    EXPECT_TRUE(part->connects_in_background());

    gate->release();
    ASSERT_TRUE(wait_until([&] { return !part->connects_in_background(); }));
    EXPECT_EQ(gate->passed.load(), 1);
    // Checked only after the background work has ended. Earlier, it would be false simply because
    // the connect was still at the gate.
    EXPECT_FALSE(host.session->devices().is_connected(id));
    EXPECT_TRUE(host.session->document().device_io_modules().empty());
}

// The rename cascade another feature publishes: it records the calls and
// renames the one tag of the device.
struct RecordingCascade : RenameCascade {
    Dict preview_device_rename(const QString& id, const QString& old_name, const QString& new_name) override
    {
        // Both methods write to one list, so a single comparison checks the arguments and that the
        // preview comes before the apply.
        calls << QStringLiteral("preview %1 %2 %3").arg(id, old_name, new_name);
        // Maps old full tag names to new ones, here Press:Speed to Stamp:Speed. The impact part,
        // two uses on screens, is given by the preview alone.
        return Dict{{QStringLiteral("mapping"), Dict{{old_name + QStringLiteral(":Speed"), new_name + QStringLiteral(":Speed")}}},
                    {QStringLiteral("impact"), Dict{{QStringLiteral("Screen"), 2}}}};
    }
    Dict apply_device_rename(const QString& id, const QString& old_name, const QString& new_name) override
    {
        calls << QStringLiteral("apply %1 %2 %3").arg(id, old_name, new_name);
        return Dict{{QStringLiteral("mapping"), Dict{{old_name + QStringLiteral(":Speed"), new_name + QStringLiteral(":Speed")}}}};
    }
    QStringList calls;
};

TEST(DataExchangeRename, ADeviceRenameGoesThroughThePublishedCascadeAndIsRefusedWithoutOne)
{
    // Runs the same rename on a fresh session, once with no cascade and once with one, so the
    // published service is the only difference between the two halves.
    const auto rename_press = [](BareHost& host, const FeatureServices& services) {
        host.session = std::make_unique<ProjectSession>(blank_project(List()));
        host.session->document().set(u"device_io_modules",
                                     List{Value(Dict{{QStringLiteral("device_id"), QStringLiteral("d1")},
                                                     {QStringLiteral("name"), QStringLiteral("Press")},
                                                     {QStringLiteral("protocol"), QStringLiteral("siemens")}})});
        data_exchange::_open_device_io_dialog(host, services);
        DeviceIODialog* d = host.session->part<DataExchangePart>()->dialog;
        d->_list->setCurrentRow(0);
        // Answers are taken in the order they are queued: first the new name, then Yes to the
        // confirmation.
        host.prompter.answer(QStringLiteral("Stamp"));
        host.prompter.answer(QMessageBox::Yes);
        d->_btn_rename->click();
        return d;
    };
    BareHost without;
    DeviceIODialog* refused = rename_press(without, FeatureServices());
    EXPECT_EQ(without.prompter.calls().back().text, u"Renaming isn't available from here.");
    // A refused rename must leave the editor on the old name as well.
    EXPECT_EQ(refused->_e_name->text(), u"Press");
    refused->close();

    BareHost host;
    RecordingCascade cascade;
    FeatureServices services;
    // Published under the interface type, which is how the window looks it up. The cascade is
    // declared before the services and so outlives them.
    services.publish<RenameCascade>(cascade);
    DeviceIODialog* d = rename_press(host, services);
    EXPECT_EQ(cascade.calls, QStringList({"preview d1 Press Stamp", "apply d1 Press Stamp"}));
    EXPECT_EQ(d->_e_name->text(), u"Stamp");
    d->close();
}

TEST_F(DataExchangeWindowTest, ImportTagsTakesTheDevicesListIntoTheProject)
{
    const QString csv = dir_.filePath(QStringLiteral("s7.csv"));
    ASSERT_TRUE(write_file(csv, "Name,Data Type,Address\nSpeed,INT,DB1.0.INT\nTemp,REAL,DB1.2.REAL\n"));
    std::unique_ptr<MainWindow> w = shown_window_on(blank_project(List()));
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    d->findChild<QPushButton*>(QStringLiteral("btn_add_device"))->click();
    d->_e_name->setText(QStringLiteral("Press"));
    // Index 4 is the protocol that goes with _s7_import_page. It is a position in the combo box,
    // so reordering the protocols breaks this test.
    d->_cb_protocol->setCurrentIndex(4);
    // The path answers the file prompt opened by the button pressed next, which is the first one
    // found on the import page.
    prompter_.answer(csv);
    d->_s7_import_page->findChild<QPushButton*>()->click();
    // The same button that generates tags for a Modbus device imports them here.
    d->_btn_action->click();
    EXPECT_EQ(prompter_.calls().back().title, u"Tags Imported");
    EXPECT_EQ(prompter_.calls().back().text, u"2 tag(s) imported for \"Press\".");
    // Imported tags join the device and tag name with a colon, where generated ones use a dot.
    EXPECT_EQ(tag_names(*w), QStringList({"Press:Speed", "Press:Temp"}));
    EXPECT_EQ(str(w->session().document().device_io_modules()[0], u"name"), u"Press");
}

TEST_F(DataExchangeWindowTest, AutoAssignGivesAWordsBitsBridgeTagsInTheTagList)
{
    std::unique_ptr<MainWindow> w = shown_window_on(blank_project(List()));
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    d->findChild<QPushButton*>(QStringLiteral("btn_add_device"))->click();
    // One row of 16 BOOLs stands for 16 coils, so a single field yields a tag for each bit.
    d->_tbl_process->add_row(Dict{{"name", Value("Status")}, {"offset", Value(0)}, {"length", Value(16)},
                                  {"data_type", Value("BOOL")}, {"register_kind", Value("Coil")}});
    ASSERT_TRUE(d->_btn_auto_assign->isEnabled());
    answer_auto_fill_and_apply();
    d->_btn_auto_assign->click();
    // Zero left means that the Auto Assign dialog really opened and used the queued answer.
    EXPECT_EQ(prompter_.pending_answers(), 0);

    QStringList expected;
    // The 16 device tags come first and the 16 bridge tags follow, so index 16, checked below, is
    // Status_Bit0_Input.
    for (int n = 0; n < 16; ++n)
        expected << QStringLiteral("New_Device.Status.Bit%1").arg(n);
    for (int n = 0; n < 16; ++n)
        expected << QStringLiteral("Status_Bit%1_Input").arg(n);
    EXPECT_EQ(tag_names(*w), expected);
    EXPECT_EQ(str(w->session().document().tags()[16], u"data_type"), u"BOOL");
    EXPECT_TRUE(w->_unsaved);
    // The device with its mappings is in the project and back on the window's row.
    ASSERT_EQ(w->session().document().device_io_modules().size(), 1);
    const Value stored = list_of(w->session().document().device_io_modules()[0], u"process_bytes")[0];
    // The mapping is keyed by the bit number as text, so bit 15 is found under "15".
    EXPECT_EQ(str(Value(dict_of(stored, u"bit_mapped_tags")), u"15"), u"Status_Bit15_Input");
    const Value row = d->_tbl_process->to_fields()[0];
    EXPECT_EQ(str(Value(dict_of(row, u"bit_mapped_tags")), u"3"), u"Status_Bit3_Input");
}

// An output field mapped by Auto Assign: the IO_Mapping routine it writes
// carries Main's value of the bridge tag to the device's coil in Run mode.
TEST_F(DataExchangeWindowTest, AutoAssignedOutputDrivesTheCoilThroughItsBridgeTag)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    ProjectDocument project = blank_project(List());
    List routines = project.logic_routines();
    // The routines are a copy. Main is found by its flag and changed there, and nothing reaches
    // the project until the list is set back below.
    for (Value& r : routines)
        if (r.as_dict().get(u"is_main").truthy()) {
            r.as_dict().set("source", Value("VAR_IN_OUT\n    Cmd : BOOL;\nEND_VAR\nCmd := TRUE;\n"));
            // Lamp_Output does not exist yet. Auto Assign creates it from the row name Lamp, so
            // the two names have to agree.
            r.as_dict().set("var_bindings", Value(Dict{{"Cmd", Value("Lamp_Output")}}));
        }
    project.set(u"logic_routines", Value(routines));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    add_lamp_output(*d);
    qobject_cast<QSpinBox*>(d->field_widget(QStringLiteral("_tcp_port")))->setValue(server.port());
    answer_auto_fill_and_apply();
    d->_btn_auto_assign->click();
    EXPECT_EQ(tag_names(*w), QStringList({"New_Device.Lamp", "Lamp_Output"}));
    QString io_source;
    QString main_source;
    for (const Value& r : w->session().document().logic_routines()) {
        if (str(r, u"name") == u"IO_Mapping")
            io_source = str(r, u"source");
        if (r.as_dict().get(u"is_main").truthy())
            main_source = str(r, u"source");
    }
    // A dot cannot be part of a variable name in the routine, so New_Device.Lamp is written there
    // as New_Device__Lamp.
    EXPECT_TRUE(io_source.contains(
        u"New_Device__Lamp := Lamp_Output;   // Lamp_Output -> New_Device.Lamp (Process Output) [New Device]\n"))
        << io_source.toStdString();
    // The call stands at the end, so Main has set Lamp_Output before IO_Mapping copies it to the
    // device tag in the same scan.
    EXPECT_TRUE(main_source.endsWith(u"CALL IO_Mapping;\n")) << main_source.toStdString();

    d->findChild<QPushButton*>(QStringLiteral("btn_save"))->click();
    ASSERT_TRUE(wait_until([&] { return w->session().part<DataExchangePart>()->dialog.isNull(); }));
    // The coil is still 0 after Save, so the 1 seen later can only come from Run mode.
    ASSERT_EQ(server.get(MbTable::Coils, 0), 0);
    w->_act_edit->setChecked(true);
    EXPECT_TRUE(wait_until([&] { return server.get(MbTable::Coils, 0) == 1; }, hmi::test::HANG_GUARD));
    w->_act_edit->setChecked(false);
}

// Auto Assign again with nothing mapped: the IO_Mapping routine keeps only
// its comment, the project is unsaved, and the routine's open editor shows
// that text, so that its Save cannot put the old mapping back.
TEST_F(DataExchangeWindowTest, AutoAssignWithNothingMappedLeavesTheOpenIoMappingEditorNoOldText)
{
    std::unique_ptr<MainWindow> w = shown_window_on(blank_project(List()));
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    add_lamp_output(*d);
    answer_auto_fill_and_apply();
    d->_btn_auto_assign->click();
    const auto io_mapping = [&w] {
        for (const Value& r : w->session().document().logic_routines())
            if (str(r, u"name") == u"IO_Mapping")
                return str(r, u"source");
        return QStringLiteral("<none>");
    };
    RoutineEditorWindow* editor = nullptr;
    // No step here opens an editor, so the test expects the window to have one for IO_Mapping
    // after the first Auto Assign.
    for (RoutineEditorWindow* e : w->findChildren<RoutineEditorWindow*>())
        if (str(Value(e->routine()), u"name") == u"IO_Mapping")
            editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->source_text().contains(u"Lamp_Output")) << editor->source_text().toStdString();

    // The mapping cleared in the Auto Assign window, then Apply.
    w->_unsaved = false;
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* assign = qobject_cast<AutoAssignTagsDialog*>(dialog);
        // If another dialog turns up, it is rejected untouched, and the checks below then fail
        // instead of the cast result being used as null.
        if (!assign)
            return int(QDialog::Rejected);
        // Column 5 of the only row holds the assigned tag, and empty text clears it. Auto-Fill is
        // not pressed this time, as it would fill the cell again.
        assign->table()->item(0, 5)->setText(QString());
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == u"Apply")
                b->click();
        return dialog->result();
    }));
    d->_btn_auto_assign->click();
    const QString empty = QString::fromUtf16(logic::codegen::IO_MAPPING_EMPTY_SOURCE);
    EXPECT_EQ(io_mapping(), empty);
    EXPECT_TRUE(w->_unsaved);
    // The open editor has to follow the change in the document without being reopened.
    EXPECT_EQ(editor->source_text(), empty);
    ASSERT_TRUE(editor->save_and_close());
    EXPECT_EQ(io_mapping(), empty);
}

// With Simulate I/O Devices on, a value forced into an input's bridge tag in
// Run mode stays there (the IO_Mapping copy reads it back from the device
// tag) and reaches the logic.
TEST_F(DataExchangeWindowTest, ASimulatedInputForcedInRunReachesTheLogic)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    ProjectDocument project = blank_project(List());
    // Only Motor_Run exists at the start. Button_Input, which Main's Start is bound to, comes from
    // Auto Assign.
    project.set(u"tags", Value(List{Value(Dict{{"name", Value("Motor_Run")}, {"data_type", Value("BOOL")}})}));
    List routines = project.logic_routines();
    for (Value& r : routines)
        if (r.as_dict().get(u"is_main").truthy()) {
            r.as_dict().set("source", Value("VAR_IN_OUT\n    Start : BOOL;\n    Run : BOOL;\nEND_VAR\nRun := Start;\n"));
            r.as_dict().set("var_bindings", Value(Dict{{"Start", Value("Button_Input")}, {"Run", Value("Motor_Run")}}));
        }
    project.set(u"logic_routines", Value(routines));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    DeviceIODialog* d = open_dialog(*w);
    ASSERT_NE(d, nullptr);
    d->findChild<QPushButton*>(QStringLiteral("btn_add_device"))->click();
    qobject_cast<QSpinBox*>(d->field_widget(QStringLiteral("_tcp_port")))->setValue(server.port());
    // Direction Read makes this an input, so its bridge tag ends in _Input and IO_Mapping copies
    // from the device tag to the bridge tag.
    d->_tbl_process->add_row(Dict{{"name", Value("Button")}, {"offset", Value(0)}, {"length", Value(1)},
                                  {"data_type", Value("BOOL")}, {"direction", Value("Read")},
                                  {"register_kind", Value("Discrete Input")}});
    answer_auto_fill_and_apply();
    d->_btn_auto_assign->click();
    // Checked before Run because the rest of the test writes to this tag.
    ASSERT_TRUE(tag_names(*w).contains(u"Button_Input")) << tag_names(*w).join(u", ").toStdString();
    d->findChild<QPushButton*>(QStringLiteral("btn_save"))->click();
    ASSERT_TRUE(wait_until([&] { return w->session().part<DataExchangePart>()->dialog.isNull(); }));

    // Turned on before Run mode, so the first scan is already simulated. The test puts no value in
    // the server's input, so a true can only come from the write below.
    w->_act_sim_devices->setChecked(true);
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    // Forced once the first scan has run.
    ASSERT_TRUE(wait_until([&] { return !s.soft_plc().startup_pending() && !s.soft_plc().startup_gate_holds(); }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(s.write_tag(QStringLiteral("Button_Input"), Value(true)).ok());
    // The forced value travels from Button_Input through Start and Run to Motor_Run, so true here
    // shows that Main has run with it.
    EXPECT_TRUE(wait_until([&] { return s.soft_plc().read_tag(QStringLiteral("Motor_Run")) == Value(true); }, hmi::test::HANG_GUARD))
        << s.soft_plc().read_tag(QStringLiteral("Motor_Run")).repr().toStdString();
    // By now a scan has used the value. Still true means that the copy from the device tag has not
    // put the old false back.
    EXPECT_EQ(s.soft_plc().read_tag(QStringLiteral("Button_Input")), Value(true));
    w->_act_edit->setChecked(false);
    w->_act_sim_devices->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
