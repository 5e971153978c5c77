// The Data Exchange window on its own: a real device manager, a recording
// prompter, and a loopback Modbus server for the connection flows.
#include "features/data_exchange/ui/device_io_dialog.h"

#include "comms/builtin_drivers.h"
#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/data_exchange/ui/address_utility_dialog.h"
#include "features/data_exchange/ui/byte_table.h"
#include "features/tags/ui/tags_excel_commands.h"
#include "logic/spreadsheets/tags_excel.h"
#include "features/data_exchange/ui/serial_port_finder_dialog.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using data_exchange::DeviceIODialog;
using widgets::PromptKind;

// Parses a JSON array into the List the dialog takes, so that tests can state device records, and
// in some places tag lists, as text. The text has to be an array, because the result is taken as a
// list.
List devices(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// Google Test builds a fresh fixture for each test, so queued answers and recorded prompts never
// carry over from one test to the next. Dialogs are locals of the test body and are therefore
// destroyed before the manager and prompter they were given.
class DeviceIODialogTest : public ::testing::Test {
protected:
    // Uses the short constructor form: no tag provider, no rename callbacks and no workbook
    // reader. Tests that need one of those construct the dialog themselves.
    std::unique_ptr<DeviceIODialog> open(const List& modules)
    {
        return std::make_unique<DeviceIODialog>(modules, manager_, prompter_);
    }
    // Finds the button by its objectName, so the names passed in here have to match the ones the
    // dialog sets.
    static QPushButton* button(DeviceIODialog& d, const char* name)
    {
        return d.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Asks the dialog for the editor registered under an attribute name. The cast gives null when
    // the widget is of another class, so W has to be the widget's real type or a base of it.
    template <class W>
    static W* field(DeviceIODialog& d, const char* attr)
    {
        return qobject_cast<W*>(d.field_widget(QString::fromLatin1(attr)));
    }
    // Saves and returns what modules_saved carried.
    static List save(DeviceIODialog& d)
    {
        // The spy has to exist before the click, since it records just what is emitted after its
        // construction. The count is read straight after click() with no event loop in between, so
        // Save has to emit synchronously.
        QSignalSpy spy(&d, &DeviceIODialog::modules_saved);
        button(d, "btn_save")->click();
        EXPECT_EQ(spy.count(), 1);
        // Without a signal there is no argument list to read, so an empty List is returned after
        // the failed expectation.
        return spy.count() ? spy.at(0).at(0).value<List>() : List();
    }

    comms::DeviceIOManager manager_{comms::builtin_driver_registry()};
    widgets::RecordingPrompter prompter_;
};

TEST_F(DeviceIODialogTest, AnEmptyListShowsADisabledEditorAndSavesNothing)
{
    auto d = open(List());
    // With no rows nothing is current, and the editor falls back to the first connection page and
    // the byte map page instead of keeping no page at all.
    EXPECT_EQ(d->_list->currentRow(), -1);
    EXPECT_FALSE(d->_right->isEnabled());
    EXPECT_EQ(d->_conn_stack->currentIndex(), 0);
    EXPECT_EQ(d->_tags_stack->currentWidget(), d->_bytemap_page);
    EXPECT_EQ(d->_btn_action->text(), u"Generate Tags\u2026");
    EXPECT_TRUE(save(*d).empty());
}

TEST_F(DeviceIODialogTest, TheFirstDeviceIsLoadedAndProfinetIsGreyedButLoads)
{
    auto d = open(devices(R"([{"device_id": "a", "name": "A", "protocol": "opcua", "connection": {"url": "opc.tcp://x:1"}},
                              {"device_id": "p", "name": "P", "protocol": "profinet"}])"));
    EXPECT_EQ(d->_current_id, QStringLiteral("a"));
    EXPECT_EQ(d->_conn_stack->currentWidget(), d->_conn_pages.value(QStringLiteral("opcua")));
    EXPECT_EQ(field<QLineEdit>(*d, "_opcua_url")->text(), u"opc.tcp://x:1");
    // A QComboBox holds its entries in a QStandardItemModel by default, and that is where a single
    // entry can be disabled. The disabled flag keeps users from picking the entry but does not
    // stop setCurrentIndex, so a stored device can still select it.
    const auto* model = qobject_cast<QStandardItemModel*>(d->_cb_protocol->model());
    EXPECT_FALSE(model->item(11)->flags() & Qt::ItemIsEnabled);
    // Entry 11 is the disabled protocol: loading the second device selects it and the connection
    // page with the same index.
    d->_list->setCurrentRow(1);
    EXPECT_EQ(d->_cb_protocol->currentIndex(), 11);
    EXPECT_EQ(d->_conn_stack->currentIndex(), 11);
    const List saved = save(*d);
    // The second device came without a connection, and its page contributes no settings, so an
    // empty object is saved.
    EXPECT_EQ(json_dump_string(saved[1].as_dict().get(u"connection"), -1), u"{}");
}

TEST_F(DeviceIODialogTest, OneDevicesComboSelectionNeverLeaksIntoTheNext)
{
    // The four devices pair up. Two share the serial page with different values, and two share the
    // Mitsubishi page, where the last one leaves its series out. A value left behind in a shared
    // combo would show up in the neighbour's saved record.
    const List given = devices(R"j([
        {"device_id": "a", "name": "A", "protocol": "modbus_rtu", "connection": {"baudrate": 19200, "parity": "E"}},
        {"device_id": "b", "name": "B", "protocol": "modbus_rtu", "connection": {"baudrate": 250000, "parity": "n"}},
        {"device_id": "c", "name": "C", "protocol": "mitsubishi", "connection": {"series": "Q / L (3E)"}},
        {"device_id": "d", "name": "D", "protocol": "mitsubishi", "connection": {}}])j");
    auto d = open(given);
    EXPECT_EQ(field<QComboBox>(*d, "_rtu_baud")->currentText(), u"19200");
    d->_list->setCurrentRow(1);
    EXPECT_EQ(field<QComboBox>(*d, "_rtu_baud")->currentText(), u"250000");
    d->_list->setCurrentRow(2);
    d->_list->setCurrentRow(3);
    // Devices 2 and 3 have no baud rate, so the serial page is back at 9600 instead of still
    // showing the 250000 of device 1.
    EXPECT_EQ(field<QComboBox>(*d, "_rtu_baud")->currentText(), u"9600");
    const List saved = save(*d);
    // An indent of -1 writes the JSON on one line, which lets the key order be compared along with
    // the values.
    const auto conn = [&](int i) { return json_dump_string(saved[i].as_dict().get(u"connection"), -1); };
    // Saving writes the whole page, not just the keys that were given: the port, stop bits, byte
    // size and unit id are the page's defaults. The lower-case parity of the next device comes
    // back exactly as stored.
    EXPECT_EQ(conn(0), u"{\"serial_port\": \"COM1\", \"baudrate\": 19200, \"parity\": \"E\", \"stopbits\": 1, "
                       "\"bytesize\": 8, \"unit_id\": 1}");
    EXPECT_EQ(conn(1), u"{\"serial_port\": \"COM1\", \"baudrate\": 250000, \"parity\": \"n\", \"stopbits\": 1, "
                       "\"bytesize\": 8, \"unit_id\": 1}");
    EXPECT_EQ(str(saved[2].as_dict().get(u"connection"), u"series"), u"Q / L (3E)");
    // Device 3 gave no series, so it gets the page's default and not the "Q / L (3E)" shown just
    // before it.
    EXPECT_EQ(str(saved[3].as_dict().get(u"connection"), u"series"), u"iQ-F / FX5 (3E)");
    // The records passed in are never touched.
    EXPECT_EQ(json_dump_string(given[1].as_dict().get(u"connection"), -1), u"{\"baudrate\": 250000, \"parity\": \"n\"}");
}

TEST_F(DeviceIODialogTest, EditsLiveInTheWorkingCopyUntilSave)
{
    const List given = devices(R"([{"device_id": "a", "name": "A", "protocol": "modbus_tcp", "poll_interval_ms": 10},
                                   {"device_id": "b", "name": "B", "protocol": "modbus_tcp"}])");
    auto d = open(given);
    // The stored interval of 10 is shown as 50, and 50 is also what gets saved at the end,
    // although the test never edits this box.
    EXPECT_EQ(d->_sb_poll_interval->value(), 50);
    // Edits are written to the working copy when the selection leaves the device. Going to row 1
    // and back thus stores and reloads them, which is where the spaces around the host are trimmed
    // and the blank name turns into "Device".
    field<QLineEdit>(*d, "_tcp_host")->setText(QStringLiteral(" 10.1.1.1 "));
    d->_e_name->setText(QStringLiteral("  "));
    d->_list->setCurrentRow(1);
    d->_list->setCurrentRow(0);
    EXPECT_EQ(field<QLineEdit>(*d, "_tcp_host")->text(), u"10.1.1.1");
    EXPECT_EQ(d->_e_name->text(), u"Device");
    // A switch to Raw TCP keeps the port the pages share and adds the time-out.
    d->_cb_protocol->setCurrentIndex(2);
    EXPECT_EQ(d->_conn_stack->currentWidget(), d->_conn_pages.value(QStringLiteral("raw_tcp")));
    EXPECT_EQ(field<QSpinBox>(*d, "_raw_port")->value(), 502);
    const List saved = save(*d);
    // The saved connection has just the Raw TCP page's keys. The edited host came through the
    // protocol switch, and the time-out is that page's default.
    EXPECT_EQ(json_dump_string(saved[0].as_dict().get(u"connection"), -1),
              u"{\"host\": \"10.1.1.1\", \"port\": 502, \"timeout_s\": 2.0}");
    EXPECT_EQ(integer(saved[0], u"poll_interval_ms"), 50);
    // The record passed in still has no connection key, so none of the edits reached the caller's
    // data.
    EXPECT_FALSE(given[0].as_dict().contains(u"connection"));
}

TEST_F(DeviceIODialogTest, AddCopyAndRemoveChangeOnlyTheWorkingCopy)
{
    auto d = open(List());
    button(*d, "btn_add_device")->click();
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(d->_modules.size(), 1);
    EXPECT_TRUE(d->_right->isEnabled());
    EXPECT_EQ(d->_e_name->text(), u"New Device");
    // This row exists just in the table widget at first. It can turn up in the copy below only if
    // copying first stores what the editor holds.
    d->_tbl_process->add_row(Dict{{"name", Value("A")}, {"mapped_tag", Value("Bridge")}});
    button(*d, "btn_copy_device")->click();
    ASSERT_EQ(d->_modules.size(), 2);
    EXPECT_EQ(d->_list->currentRow(), 1);
    // The copy gets a numbered name and an id of its own, starts disabled, and keeps its fields
    // but not their tag mapping. It therefore shares neither identity nor mapped tags with its
    // source.
    const Dict copy = d->_modules[1].as_dict();
    EXPECT_EQ(str(copy, u"name"), u"New Device_2");
    // The fallback is true, so a copy that lacked the key would fail here as well as one that is
    // enabled.
    EXPECT_FALSE(flag(copy, u"enabled", true));
    EXPECT_FALSE(d->_cb_enabled->isChecked());
    EXPECT_EQ(str(list_of(copy, u"process_bytes")[0], u"mapped_tag"), u"");
    EXPECT_NE(str(copy, u"device_id"), str(d->_modules[0], u"device_id"));

    // Answers are queued ahead of the click that asks for them, and each prompt uses up one. "No"
    // has to leave both devices in place.
    prompter_.answer(QMessageBox::No);
    button(*d, "btn_remove_device")->click();
    EXPECT_EQ(d->_modules.size(), 2);
    prompter_.answer(QMessageBox::Yes);
    button(*d, "btn_remove_device")->click();
    ASSERT_EQ(d->_modules.size(), 1);
    EXPECT_EQ(prompter_.calls().back().title, u"Remove Device");
    // Removing the last row moves the selection to the one before it. The current id and the
    // editor have to follow, or later edits would be stored under a device that is gone.
    EXPECT_EQ(d->_list->currentRow(), 0);
    EXPECT_EQ(d->_current_id, str(d->_modules[0], u"device_id"));
    EXPECT_EQ(d->_e_name->text(), u"New Device");
    prompter_.answer(QMessageBox::Yes);
    button(*d, "btn_remove_device")->click();
    // Removing the remaining device brings back the state of an empty list, with the editor
    // disabled.
    EXPECT_FALSE(d->_right->isEnabled());
}

TEST_F(DeviceIODialogTest, TheActionButtonEmitsADeepCopyOrSaysWhatIsMissing)
{
    auto d = open(devices(R"([{"device_id": "a", "name": "A", "protocol": "modbus_tcp"},
                              {"device_id": "s", "name": "S7", "protocol": "siemens"}])"));
    // Counts requests to generate tags, so the first click can be shown to prompt without emitting
    // anything.
    QSignalSpy generated(d.get(), &DeviceIODialog::generate_tags_requested);
    d->_btn_action->click();
    EXPECT_EQ(prompter_.calls().back().title, u"No Fields");
    EXPECT_EQ(generated.count(), 0);
    // Again the row is in the table alone, so the click has to collect the editor's contents
    // before it decides whether there is anything to generate.
    d->_tbl_process->add_row(Dict{{"name", Value("Level")}});
    d->_btn_action->click();
    ASSERT_EQ(generated.count(), 1);
    const Dict sent = generated.at(0).at(0).value<Dict>();
    EXPECT_EQ(str(list_of(sent, u"process_bytes")[0], u"name"), u"Level");
    // Dict values can share their contents. The receiver has to get a separate object, because
    // changing a shared one would alter the window's working copy.
    EXPECT_FALSE(sent.same_object(d->_modules[0].as_dict()));

    d->_list->setCurrentRow(1);
    EXPECT_EQ(d->_btn_action->text(), u"Import Tags");
    // The window is never shown, so isVisible() would be false for every widget. isHidden() tells
    // whether this button was hidden explicitly.
    EXPECT_TRUE(d->_btn_auto_assign->isHidden());
    EXPECT_EQ(d->_tags_stack->currentWidget(), d->_s7_import_page);
    d->_btn_action->click();
    EXPECT_EQ(prompter_.calls().back().title, u"No Tags");

    // open() passes no rename callbacks, so the button explains itself and does not ask for a
    // name.
    d->_btn_rename->click();
    EXPECT_EQ(prompter_.calls().back().text, u"Renaming isn't available from here.");
}

// A device rename renames its tags in the project; this window's own copy
// of the devices follows, so Save keeps the new Polling Enable Tags.
TEST_F(DeviceIODialogTest, ADeviceRenameCarriesThePollingEnableTagsOfTheWindowsCopy)
{
    // Not const in spirit either: the rename callback below changes these records in place, and
    // the tag provider then returns them under their new names.
    List tags = devices(R"([{"name": "Pump 1:Run", "data_type": "BOOL", "device_id": "a"},
                            {"name": "Pump 1:Ready", "data_type": "BOOL", "device_id": "a"}])");
    // Old tag name to new tag name. The preview and the rename both return it under the "mapping"
    // key, and the dialog applies it to its own device records.
    const Dict mapping{{QStringLiteral("Pump 1:Run"), QStringLiteral("Line A:Run")},
                       {QStringLiteral("Pump 1:Ready"), QStringLiteral("Line A:Ready")}};
    const auto preview = [&](const QString&, const QString&, const QString&) {
        return Dict{{QStringLiteral("mapping"), mapping}};
    };
    // Stands in for the project's rename. Copying a Dict gives another handle on the same
    // contents, so set() on the temporary changes the record inside tags.
    const auto rename = [&](const QString&, const QString&, const QString&) {
        for (const Value& t : tags)
            Dict(t.as_dict()).set(QStringLiteral("name"), mapping.get(str(t, u"name")));
        return Dict{{QStringLiteral("mapping"), mapping}};
    };
    // The second device is enabled by a tag of the first one. Its reference has to be rewritten
    // too, even though it is not the device being renamed.
    DeviceIODialog d(devices(R"([{"device_id": "a", "name": "Pump 1", "protocol": "modbus_tcp",
                                   "poll_enable_tag": "Pump 1:Ready"},
                                  {"device_id": "b", "name": "Mixer", "protocol": "modbus_tcp",
                                   "poll_enable_tag": "Pump 1:Run"}])"),
                     manager_, prompter_, nullptr, QString(), [&] { return tags; }, preview, rename);
    d._list->setCurrentRow(0);
    // The order matters: the first answer is the new name, the second confirms the rename.
    prompter_.answer(QStringLiteral("Line A"));
    prompter_.answer(QMessageBox::Yes);
    d._btn_rename->click();
    // The count is the size of the mapping: Run and Ready make two.
    EXPECT_EQ(prompter_.calls().back().text, u"Renamed 2 tag(s).");
    // The open editor has to show the new tag at once. Otherwise Save would write the old name
    // back from the combo over the corrected record.
    EXPECT_EQ(d._cb_poll_enable_tag->currentData().toString(), u"Line A:Ready");
    const List saved = save(d);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(str(saved[0], u"name"), u"Line A");
    EXPECT_EQ(str(saved[0], u"poll_enable_tag"), u"Line A:Ready");
    EXPECT_EQ(str(saved[1], u"poll_enable_tag"), u"Line A:Run");
}

TEST_F(DeviceIODialogTest, AnS7TagListImportsPrefixedWithTheDeviceName)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("tags.csv"));
    // Two rows, of which the second has an unknown data type. It is skipped with a message while
    // the good row is still imported.
    ASSERT_TRUE(write_file(csv, "Name,Data Type,Address,Description\nSpeed,INT,DB1.0.INT,Motor speed\n"
                                "Bad,NOPE,DB1.2.INT,\n"));
    auto d = open(devices(R"([{"device_id": "s", "name": "Press", "protocol": "siemens"}])"));
    prompter_.answer(csv);
    // Takes the first push button found under the page, so this relies on the file button coming
    // first there. The queued path answers its file prompt.
    d->_s7_import_page->findChild<QPushButton*>()->click();
    EXPECT_EQ(prompter_.calls().back().title, u"Some Rows Skipped");
    EXPECT_EQ(d->_s7_tag_list->count(), 1);
    const List saved = save(*d);
    // The device name and a colon are put before the tag name, so Speed becomes Press:Speed, while
    // the PLC address stays as the file gives it.
    EXPECT_EQ(json_dump_string(saved[0].as_dict().get(u"imported_tags"), -1),
              u"[{\"name\": \"Press:Speed\", \"data_type\": \"INT\", \"description\": \"Motor speed\", "
              "\"plc_address\": \"DB1.0.INT\", \"array_dim\": 1}]");
    EXPECT_EQ(str(saved[0], u"imported_file_path"), csv);
}

TEST_F(DeviceIODialogTest, AnL5xExportImportsItsLeafTagsAndDropsEarlierUdtTypes)
{
    QTemporaryDir dir;
    const QString l5x = dir.filePath(QStringLiteral("plc.L5X"));
    ASSERT_TRUE(write_file(l5x, R"(<?xml version="1.0"?>
<RSLogix5000Content><Controller Name="PLC"><Tags>
<Tag Name="Start" TagType="Base" DataType="BOOL"/>
<Tag Name="Speed" TagType="Base" DataType="REAL"/>
</Tags></Controller></RSLogix5000Content>)"));
    // The elements are never closed, so this is not well-formed XML and the import has to fail as
    // a whole.
    const QString broken = dir.filePath(QStringLiteral("broken.L5X"));
    ASSERT_TRUE(write_file(broken, "<RSLogix5000Content><Controller>"));
    // The stored Motor type comes from an earlier import. The file read below defines no types, so
    // it should be gone after a successful import.
    auto d = open(devices(R"([{"device_id": "p", "name": "Press", "protocol": "ab_plc",
        "imported_udt_defs": [{"name": "Motor"}]}])"));
    // The page has more than one browse button, so the right one is picked by its label.
    QPushButton* browse = nullptr;
    for (QPushButton* b : d->_ab_import_page->findChildren<QPushButton*>())
        if (b->text() == u"Browse L5X…")
            browse = b;
    ASSERT_NE(browse, nullptr);

    prompter_.answer(broken);
    browse->click();
    // A failed parse ends in a message and adds no tags. The same button then has to work with a
    // good file.
    EXPECT_EQ(prompter_.calls().back().title, u"L5X Parse Error");
    EXPECT_EQ(d->_ab_tag_list->count(), 0);

    prompter_.answer(l5x);
    browse->click();
    EXPECT_EQ(d->_ab_import_path->text(), l5x);
    EXPECT_EQ(d->_ab_tag_list->count(), 2);
    // The reader lists the tags sorted by name.
    const Dict saved = save(*d)[0].as_dict();
    EXPECT_EQ(json_dump_string(saved.get(u"imported_tags"), -1).toStdString(),
              std::string("[{\"name\": \"Press:Speed\", \"data_type\": \"REAL\", \"description\": \"\", \"plc_address\": \"Speed\"}, "
                          "{\"name\": \"Press:Start\", \"data_type\": \"BOOL\", \"description\": \"\", \"plc_address\": \"Start\"}]"));
    // The import replaces the type list and does not merge into it, so the earlier Motor is
    // dropped.
    EXPECT_EQ(json_dump_string(saved.get(u"imported_udt_defs"), -1), u"[]");
}

TEST_F(DeviceIODialogTest, TheAbPageReadsATagWorkbook)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("tags.xlsx"));
    // The workbook is written with the program's own export, so this also checks that the import
    // reads what the export produces. The fourth tag's type is the one expected to be refused.
    logic::export_tags_to_excel(
        List{Dict{{"name", "Motor.Run"}, {"data_type", "BOOL"}}, Dict{{"name", "Motor.Speed"}, {"data_type", "REAL"}},
             Dict{{"name", "Lamp"}, {"data_type", "SINT"}}, Dict{{"name", "Bad"}, {"data_type", "DT"}}},
        book);
    // Declared before the dialog, which holds a pointer to it, so that it is destroyed after the
    // dialog.
    tags::TagWorkbookReader reader;
    DeviceIODialog d(devices(R"([{"device_id": "p", "name": "Press", "protocol": "ab_plc"}])"), manager_, prompter_,
                     nullptr, QString(), {}, {}, {}, List(), &reader);
    QPushButton* browse = nullptr;
    for (QPushButton* b : d._ab_import_page->findChildren<QPushButton*>())
        if (b->text() == u"Browse Excel…")
            browse = b;
    ASSERT_NE(browse, nullptr);
    // The Excel button is enabled because a reader was passed in. A dialog from open() has it
    // disabled.
    ASSERT_TRUE(browse->isEnabled());

    prompter_.answer(book);
    browse->click();
    EXPECT_EQ(prompter_.calls()[0].title, u"Open Tag Excel File");
    EXPECT_EQ(prompter_.calls().back().title, u"Some Rows Skipped");
    // Row numbers are those of the sheet: the header is row 1, so the four tags are in rows 2 to 5
    // and Bad is in row 5.
    EXPECT_EQ(prompter_.calls().back().text, u"Row 5: unknown Data Type 'DT'");
    EXPECT_EQ(d._ab_import_path->text(), book);
    EXPECT_EQ(d._ab_tag_list->count(), 3);
    const Dict saved = save(d)[0].as_dict();
    // Motor.Run and Motor.Speed share the part before the dot and give a single type, Motor. Lamp
    // has no dot and gives none.
    EXPECT_EQ(saved.get(u"imported_udt_defs").as_list().size(), 1);
    EXPECT_EQ(str(saved.get(u"imported_udt_defs").as_list()[0], u"name"), u"Motor");

    const QString junk = dir.filePath(QStringLiteral("junk.xlsx"));
    ASSERT_TRUE(write_file(junk, "junk"));
    prompter_.answer(junk);
    browse->click();
    EXPECT_EQ(prompter_.calls().back().title, u"Excel Parse Error");
    // A file that can't be read leaves the three tags of the previous import in place.
    EXPECT_EQ(d._ab_tag_list->count(), 3);
}

TEST_F(DeviceIODialogTest, ALogixDeviceSwitchedToS7KeepsNoImportedTags)
{
    // The record holds the imported tags twice, once as read and once with the device name in
    // front, along with the types and the file path. The switch has to clear both tag lists, or
    // one of them would still carry Logix addresses.
    auto d = open(devices(R"([{"device_id": "p", "name": "Press_1", "protocol": "ab_plc",
        "imported_tags_raw": [{"name": "Motor.Start", "plc_address": "Motor.Start"}],
        "imported_tags": [{"name": "Press_1:Motor.Start", "plc_address": "Motor.Start"}],
        "imported_udt_defs": [{"name": "Motor"}], "imported_file_path": "/x/plc.L5X"}])"));
    EXPECT_EQ(d->_ab_tag_list->count(), 1);
    EXPECT_EQ(d->_ab_import_path->text(), u"/x/plc.L5X");
    d->_cb_protocol->setCurrentIndex(4);
    const Dict saved = save(*d)[0].as_dict();
    EXPECT_EQ(json_dump_string(saved.get(u"imported_tags_raw"), -1), u"[]");
    EXPECT_EQ(json_dump_string(saved.get(u"imported_tags"), -1), u"[]");
    EXPECT_EQ(str(saved, u"imported_file_path"), u"");
    // The type definitions are the one part of the import that outlasts the switch.
    EXPECT_EQ(json_dump_string(saved.get(u"imported_udt_defs"), -1), u"[{\"name\": \"Motor\"}]");
}

TEST_F(DeviceIODialogTest, ThePollingEnableTagOffersOtherDevicesBoolTags)
{
    // Counts how often the dialog asks for the project's tags.
    int calls = 0;
    const List tags = devices(R"([{"name": "Gate", "data_type": "BOOL"}, {"name": "Own", "data_type": "BOOL", "device_id": "a"},
                                  {"name": "Level", "data_type": "INT"}, {"name": "Other", "data_type": "BOOL", "device_id": "b"}])");
    // The first device names a tag that is not in the list, to see that a stored choice is kept
    // when its tag can't be found.
    DeviceIODialog d(devices(R"([{"device_id": "a", "name": "A", "poll_enable_tag": "Gone"},
                                 {"device_id": "b", "name": "B", "poll_enable_tag": "Gate"}])"),
                     manager_, prompter_, nullptr, QString(), [&] { ++calls; return tags; });
    QStringList items;
    for (int i = 0; i < d._cb_poll_enable_tag->count(); ++i)
        items << d._cb_poll_enable_tag->itemText(i);
    // Gate belongs to no device and Other to a different one, so both are offered. Own belongs to
    // the device being edited and Level is no BOOL, so both are left out. Gone is added at the end
    // because it is the stored value.
    EXPECT_EQ(items.join(u','), u"(always enabled),Gate,Other,Gone");
    EXPECT_EQ(d._cb_poll_enable_tag->currentText(), u"Gone");
    d._list->setCurrentRow(1);
    // One call for the device loaded at the start and one for the change of row: the tags are
    // fetched anew for each device shown.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(d._cb_poll_enable_tag->currentText(), u"Gate");
    d._cb_poll_enable_tag->setCurrentIndex(0);
    // The first entry stands for no tag and is saved as an empty string, not as its label.
    EXPECT_EQ(str(save(d)[1], u"poll_enable_tag"), u"");
}

TEST_F(DeviceIODialogTest, ButtonsWhoseToolIsNotBuiltSaySo)
{
    auto d = open(devices(R"([{"device_id": "a", "name": "A"}])"));
    QStringList unavailable;
    QStringList available;
    // Sorts each button's label into one of two lists, depending on whether the button is enabled.
    for (QPushButton* b : d->findChildren<QPushButton*>())
        (b->isEnabled() ? available : unavailable) << b->text();
    unavailable.sort();
    // Without a tag workbook reader.
    EXPECT_EQ(unavailable.join(u'|'), u"Browse Excel…");
    // contains() compares whole strings, so "Browse…" further down needs a button with exactly
    // that label and is not met by "Browse XML…".
    EXPECT_TRUE(available.contains(u"Browse XML…"));
    EXPECT_TRUE(available.contains(u"Browse L5X…"));
    EXPECT_TRUE(available.contains(u"Browse…"));
    EXPECT_TRUE(available.contains(u"Auto Assign Tags…"));
    EXPECT_TRUE(available.contains(u"Device Address Utility…"));
    EXPECT_TRUE(available.contains(u"Find USB Port Path…"));
}

TEST_F(DeviceIODialogTest, TheAddressUtilityUsesThePageAndItsUnitIdFollows)
{
    // Two connected ends of a pseudo-terminal: the dialog opens one and the responder answers on
    // the other. Where none can be made, the test is skipped, not failed.
    test::SerialPtyPair pty;
    if (!pty.ok())
        GTEST_SKIP() << "no serial line to test on: " << pty.error().toStdString();
    test::ModbusRtuTestResponder responder;
    responder.add_unit(1);
    responder.set_address_register(0x4000);
    ASSERT_TRUE(responder.start(pty.b()));
    // The unit id of 1 matches the unit the responder serves, so the first read can succeed with
    // the page's settings as they are.
    const Dict module{{"device_id", Value("m1")}, {"name", Value("M")}, {"protocol", Value("modbus_rtu")},
                      {"connection", Value(Dict{{"serial_port", Value(pty.a())}, {"unit_id", Value(1)}})},
                      {"process_bytes", Value(List{Value(Dict{{"name", Value("A")}, {"offset", Value(0)}})})}};
    auto d = open(List{Value(module)});
    ASSERT_EQ(field<QComboBox>(*d, "_rtu_port")->currentText(), pty.a());
    // Runs the utility once: Read, or Set to `to` (confirmed), and returns its log.
    const auto run = [&](int to) {
        // Filled in by the action while the dialog is open, since the dialog's log may not outlast
        // it. Capturing it by reference is fine because the action runs during the click below.
        QString log;
        prompter_.answer(widgets::RecordingPrompter::DialogAction([&log, to](QDialog* dialog) {
            auto* u = static_cast<data_exchange::ModbusAddressUtilityDialog*>(dialog);
            if (to > 0) {
                u->_new_id->setValue(to);
                u->_on_set();
            } else {
                u->_on_read();
            }
            log = u->_status->toPlainText();
            // The result is Rejected even after a Set, so the page's unit id has to follow the
            // successful write and not how the dialog was closed.
            return int(QDialog::Rejected);
        }));
        // Queued second because it is asked second: the first answer opens the dialog, and _on_set
        // asks for confirmation from inside it.
        if (to > 0)
            prompter_.answer(QMessageBox::Yes);
        button(*d, "btn_address_utility")->click();
        return log;
    };
    // The connected device's live driver holds the port.
    manager_.configure(List{Value(module)});
    // Takes the port before the utility runs, so the first read below has to report that it can't
    // be opened. After the disconnect the same read goes through.
    ASSERT_TRUE(manager_.connect_one("m1").ok);
    EXPECT_TRUE(run(0).startsWith(u"Error: Could not open the serial port"));
    manager_.disconnect_one("m1");
    EXPECT_EQ(run(0), u"Current device address = 1");
    EXPECT_TRUE(run(7).startsWith(u"Write OK -- device address set to 7."));
    EXPECT_EQ(field<QSpinBox>(*d, "_rtu_unit")->value(), 7);
    // This read succeeds at address 7 with no further input, so the unit has moved and the utility
    // has started from the page's updated unit id.
    EXPECT_EQ(run(0), u"Current device address = 7");
}

TEST_F(DeviceIODialogTest, TheChosenUsbPathBecomesThePortText)
{
    const Dict module{{"device_id", Value("m1")}, {"name", Value("M")}, {"protocol", Value("modbus_rtu")}};
    auto d = open(List{Value(module)});
    // Replaces the local scan with a fixed result, so the outcome does not depend on the serial
    // ports of the machine running the test.
    d->_port_finder_services = std::make_shared<data_exchange::PortFinderServices>();
    d->_port_finder_services->local = [] {
        Dict p = data_exchange::new_found_port("/dev/ttyUSB0", "0403", "6001");
        // The recommended path differs from the device name, which shows below that it is this
        // path that ends up in the field.
        p.set("recommended", Value("/dev/serial/by-id/usb-FTDI_X"));
        return List{Value(p)};
    };
    QComboBox* combo = field<QComboBox>(*d, "_rtu_port");
    const QString before = combo->currentText();
    // Searched for under the Modbus RTU page alone and told apart by its label.
    QPushButton* finder_button = nullptr;
    for (QPushButton* b : d->_conn_pages.value("modbus_rtu")->findChildren<QPushButton*>())
        if (b->text() == u"Find USB Port Path\u2026")
            finder_button = b;
    ASSERT_NE(finder_button, nullptr);
    // Closed without a choice: the field stays.
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    finder_button->click();
    EXPECT_EQ(combo->currentText(), before);
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* f = static_cast<data_exchange::SerialPortFinderDialog*>(dialog);
        f->_target_local->setChecked(true);
        f->_btn_scan->click();
        // The scan ends some time after the click, and there is no port to use until then.
        EXPECT_TRUE(test::wait_until([f] { return !f->scanning(); }));
        f->_btn_use->click();
        // Returned as if the dialog had been closed by a user, so pressing the use button is what
        // makes the choice count.
        return f->result();
    }));
    finder_button->click();
    EXPECT_EQ(combo->currentText(), u"/dev/serial/by-id/usb-FTDI_X");
    EXPECT_EQ(combo->findText(QStringLiteral("/dev/serial/by-id/usb-FTDI_X")), -1);  // typed text, not an item
}

TEST_F(DeviceIODialogTest, ImportEdsFillsTheAssemblySettingsOfTheRolesFound)
{
    QTemporaryDir dir;
    const QString eds = dir.filePath(QStringLiteral("block.eds"));
    // The connection entry gives the assemblies their roles: 151 with 2 bytes is the output and
    // 101 with 6 bytes the input. It names no configuration assembly.
    ASSERT_TRUE(write_file(eds, "[Device]\nVendName=\"Acme\";\nProdName=\"Block\";\n[Assembly]\n"
                                "Assem101=\"In\",\"\",6;\nAssem151=\"Out\",\"\",2;\n[Connection Manager]\n"
                                "Connection1=0,0,,2,Assem151,,6,Assem101,,,,,\"Exclusive Owner\";\n"));
    const QString broken = dir.filePath(QStringLiteral("broken.eds"));
    ASSERT_TRUE(write_file(broken, "[File]\n"));
    // The configuration values are set beforehand, so they can be seen to stay when the file has
    // no assembly for that role.
    auto d = open(devices(R"([{"device_id": "e", "name": "Block", "protocol": "ethernet_ip",
        "connection": {"config_instance": 7, "config_size": 3}}])"));
    QPushButton* import = nullptr;
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == u"Import EDS…")
            import = b;
    ASSERT_NE(import, nullptr);

    prompter_.answer(broken);
    import->click();
    EXPECT_EQ(prompter_.calls().back().title, u"EDS Parse Error");
    EXPECT_EQ(prompter_.calls().back().text, u"Not a valid EDS file -- no [Device] section found.");

    prompter_.answer(eds);
    // The summary is declined, so the input instance still shows the page's default of 100
    // although the file was read without error.
    prompter_.answer(QMessageBox::No);
    import->click();
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_in_instance")->value(), 100);

    // The same file again, this time accepted. Both answers have to be queued anew, since the
    // earlier ones are used up.
    prompter_.answer(eds);
    prompter_.answer(QMessageBox::Yes);
    import->click();
    EXPECT_EQ(prompter_.calls().back().title, u"Import EDS");
    EXPECT_TRUE(prompter_.calls().back().text.contains(u"Configuration assembly: not found")) << prompter_.calls().back().text.toStdString();
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_in_instance")->value(), 101);
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_in_size")->value(), 6);
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_out_instance")->value(), 151);
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_out_size")->value(), 2);
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_cfg_instance")->value(), 7);  // no role: left as it was
    EXPECT_EQ(field<QSpinBox>(*d, "_ei_cfg_size")->value(), 3);
}

TEST_F(DeviceIODialogTest, SerialPortListsAddThePanelPortsOnce)
{
    QComboBox combo;
    combo.setEditable(true);
    // /dev/com1 is both among the detected ports and one of the panel ports. It keeps its place in
    // the detected list, and com2 to com4 are added after it.
    data_exchange::_fill_serial_port_combo(&combo, QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/com1")});
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    EXPECT_EQ(items.join(u','), u"/dev/ttyS0,/dev/com1,/dev/com2,/dev/com3,/dev/com4");
    EXPECT_TRUE(combo.toolTip().startsWith(u"Use the port name of the machine the Runtime runs on:"));
}

TEST_F(DeviceIODialogTest, ConnectRunsOnAWorkerAndTheStatusFollowsTheDevice)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    // Offset 0 is the register that the later poll of HR:40001 asks for, since holding registers
    // are numbered from 40001.
    server.set(MbTable::Holding, 0, 7);
    const QString json = QStringLiteral(R"([{"device_id": "m", "name": "M", "protocol": "modbus_tcp",
        "connection": {"host": "127.0.0.1", "port": %1, "unit_id": 1}}])")
                             .arg(server.port());
    auto d = open(json_parse(json).as_list());
    EXPECT_EQ(d->_lbl_status->text(), u"Not connected");
    d->_btn_connect->click();
    // Checked right after the click, with no events processed: the button is locked while the
    // attempt runs, and its release is what marks the end of the attempt.
    EXPECT_FALSE(d->_btn_connect->isEnabled());
    ASSERT_TRUE(wait_until([&] { return d->_btn_connect->isEnabled(); }, hmi::test::HANG_GUARD));
    // A device that maps nothing has nothing to be asked.
    EXPECT_EQ(d->_lbl_status->text(), u"Link open \u2014 nothing mapped to read yet");
    EXPECT_EQ(d->_btn_connect->text(), u"Disconnect");
    // The test never configures the manager here, so the dialog has to hand over its devices
    // before connecting. This flag reports that it did.
    EXPECT_TRUE(d->manager_reconfigured());
    // The half-filled circle marks an open link without a reply. It becomes a full one once the
    // device has answered.
    EXPECT_TRUE(d->_list->item(0)->text().startsWith(u"\u25D0"));

    // Once polled, the next refresh shows it connected.
    manager_.subscribe_and_poll(QStringLiteral("m"), {{QStringLiteral("M.X"), QStringLiteral("HR:40001")}},
                                [](const QString&, const Value&) {}, 50);
    ASSERT_TRUE(wait_until([&] { return d->_lbl_status->text() == u"Connected"; }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(d->_list->item(0)->text().startsWith(u"\u25CF"));
    EXPECT_TRUE(d->_lbl_status->toolTip().contains(u"Device has replied: Yes"));

    d->_btn_connect->click();
    // Disconnecting needs no wait: the label and the manager have both changed by the time click()
    // returns.
    EXPECT_EQ(d->_lbl_status->text(), u"Not connected");
    EXPECT_FALSE(manager_.is_connected(QStringLiteral("m")));

    // A refused connect says why.
    server.stop();
    d->_btn_connect->click();
    ASSERT_TRUE(wait_until([&] { return d->_btn_connect->isEnabled(); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(prompter_.calls().back().title, u"Connection Failed");
}

// Connect reads what the device maps once: a device that answers shows as
// connected without polling; one that stays silent shows the link open
// without a reply.
TEST_F(DeviceIODialogTest, ConnectReadsTheMappedFieldsOnceToProveTheLink)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    // Offset 4 is the register the first device's Level field maps.
    server.set(MbTable::Holding, 4, 7);
    // Accepts the connection but never answers, so an open link can be told apart from a device
    // that replies.
    SilentTcpPeer silent;
    ASSERT_TRUE(silent.start());
    const QString json = QStringLiteral(R"([
        {"device_id": "a", "name": "A", "protocol": "modbus_tcp",
         "connection": {"host": "127.0.0.1", "port": %1, "unit_id": 1},
         "process_bytes": [{"name": "Level", "offset": 4, "length": 1, "data_type": "INT",
                            "register_kind": "Holding Register", "direction": "Read"}]},
        {"device_id": "s", "name": "S", "protocol": "modbus_tcp",
         "connection": {"host": "127.0.0.1", "port": %2, "unit_id": 1},
         "process_bytes": [{"name": "Level", "offset": 4, "length": 1, "data_type": "INT",
                            "register_kind": "Holding Register", "direction": "Read"}]}])")
                             .arg(server.port())
                             .arg(silent.port());
    auto d = open(json_parse(json).as_list());
    d->_btn_connect->click();
    ASSERT_TRUE(wait_until([&] { return d->_btn_connect->isEnabled(); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(d->_lbl_status->text(), u"Connected");
    EXPECT_TRUE(d->_list->item(0)->text().startsWith(u"\u25CF"));
    EXPECT_TRUE(d->_lbl_status->toolTip().contains(u"Device has replied: Yes"));
    // A single request shows that the fields were read once and not polled. Function 3 reads
    // holding registers, and the field's offset of 4 goes out unchanged as the address.
    const std::vector<MbRequest> asked = server.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].function, 3);
    EXPECT_EQ(asked[0].address, 4);
    // The next refresh still knows the device answered.
    d->_on_refresh_tick();
    EXPECT_EQ(d->_lbl_status->text(), u"Connected");

    d->_list->setCurrentRow(1);
    d->_btn_connect->click();
    ASSERT_TRUE(wait_until([&] { return d->_btn_connect->isEnabled(); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(d->_lbl_status->text(), u"Link open \u2014 no reply from device yet");
    // Bytes did arrive at the peer, so the missing reply is not due to a request that was never
    // sent.
    EXPECT_GT(silent.bytes_received(), 0);
    EXPECT_TRUE(d->_list->item(1)->text().startsWith(u"\u25D0"));
}

// A device's tags and the status tags Run mode gives it are named after it:
// a new name whose group no tag may have is refused on Save, before its tags
// are generated and when the device is renamed; a name it was stored with
// stays.
TEST_F(DeviceIODialogTest, ANameWhoseTagGroupNoTagMayHaveIsRefused)
{
    // The first device needs a mapped field, or the action button would stop at its "No Fields"
    // message before the name mattered. The second is stored with a reserved word as its name and
    // must not be refused for it.
    auto d = open(devices(R"([{"device_id": "a", "name": "Press", "protocol": "modbus_tcp",
                               "process_bytes": [{"name": "Speed", "offset": 0, "length": 1, "data_type": "INT"}]},
                              {"device_id": "b", "name": "Of", "protocol": "modbus_tcp"}])"));
    const QString refusal = QStringLiteral("Device \"CASE\" would name its tags CASE.*: CASE is a reserved word of "
                                           "Structured Text -- give it another name.");
    d->_e_name->setText(QStringLiteral("CASE"));
    // setText() does not emit editingFinished, so it is emitted by hand, as when a user leaves the
    // field.
    emit d->_e_name->editingFinished();
    QSignalSpy saved(d.get(), &DeviceIODialog::modules_saved);
    QSignalSpy generate(d.get(), &DeviceIODialog::generate_tags_requested);
    button(*d, "btn_save")->click();
    d->_btn_action->click();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(generate.count(), 0);
    // One refusal for Save and one for the action button. Finishing the edit gives no message of
    // its own.
    ASSERT_EQ(prompter_.calls().size(), 2u);
    for (const widgets::PromptCall& c : prompter_.calls()) {
        EXPECT_EQ(c.kind, PromptKind::Warning);
        EXPECT_EQ(c.title, u"Invalid Device Name");
        EXPECT_EQ(c.text, refusal);
    }

    // Renamed: the rename asks nothing further when the name is refused.
    bool renamed = false;
    // Both the preview and the rename callback set the flag, so a call to either one shows up as a
    // failure.
    DeviceIODialog with_rename(devices(R"([{"device_id": "a", "name": "Press", "protocol": "modbus_tcp"}])"),
                               manager_, prompter_, nullptr, QString(), {},
                               [&](const QString&, const QString&, const QString&) { renamed = true; return Dict(); },
                               [&](const QString&, const QString&, const QString&) { renamed = true; return Dict(); });
    // The spaces are trimmed before the name is checked, as the message below shows. Reserved
    // words match in either case: "then" is refused just like "CASE".
    prompter_.answer(QStringLiteral(" then "));
    with_rename._btn_rename->click();
    EXPECT_FALSE(renamed);
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Device \"then\" would name its tags then.*: then is a "
                                                            "reserved word of Structured Text -- give it another "
                                                            "name."));
    // The refused name must not stay in the editor, or the next Save would pick it up.
    EXPECT_EQ(with_rename._e_name->text(), u"Press");

    // A good name saves, the stored "Of" with it.
    d->_e_name->setText(QStringLiteral("Case 1"));
    emit d->_e_name->editingFinished();
    // "Case 1" merely contains the reserved word and is accepted. "Of" is one by itself but was
    // stored that way and has not been changed, so it does not hold up the save.
    const List kept = save(*d);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(str(kept[0], u"name"), u"Case 1");
    EXPECT_EQ(str(kept[1], u"name"), u"Of");
}

}  // namespace
}  // namespace hmi::test
