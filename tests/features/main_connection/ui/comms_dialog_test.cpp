// The connection dialog on its own, with a recording prompter answering its
// file dialogs and taking its messages.
#include "features/main_connection/ui/comms_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_import_page.h"
#include "features/tags/ui/tags_excel_commands.h"
#include "logic/spreadsheets/tags_excel.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

// Holds the two arguments of one connect_requested signal, so a test can inspect them after the
// dialog has closed.
struct Request {
    QString driver_type;
    Dict kwargs;
};

// Gives a test its prompter, its list of received requests and a temporary directory. GoogleTest
// builds a new fixture for each test, so queued answers and requests do not carry over to the next
// one.
class CommsDialogTest : public ::testing::Test {
protected:
    // Builds a dialog whose requests land in requests_. All dialogs of a test share that list and
    // the prompter. The dialog is also the context of the connection, so the connection ends when
    // the dialog is destroyed.
    std::unique_ptr<CommsDialog> dialog(CommsDialog::Options options = {})
    {
        auto d = std::make_unique<CommsDialog>(prompter_, std::move(options));
        QObject::connect(d.get(), &CommsDialog::connect_requested, d.get(),
                         [this](const QString& type, const Dict& kwargs) { requests_.push_back({type, kwargs}); });
        return d;
    }
    // Builds a saved connection. With empty settings the kwargs key is left out altogether, which
    // is how the prefill test gets a record without settings. The path is a mere text here: it
    // shows up in the path field and no such file is needed.
    static Dict record(const char* driver_type, Dict kwargs, const QString& plc_name = QString())
    {
        Dict r{{QStringLiteral("driver_type"), QString::fromLatin1(driver_type)}};
        if (!kwargs.empty())
            r.set(QStringLiteral("kwargs"), kwargs);
        r.set(QStringLiteral("imported_file_path"), QStringLiteral("/saved/file"));
        r.set(QStringLiteral("plc_name"), plc_name);
        return r;
    }
    // The default array_dim of 1 stands for a plain tag. A larger one shows in the list, so 8 with
    // BOOL reads "BOOL[8]".
    static Dict tag(const QString& name, const QString& type = QStringLiteral("INT"),
                    const QString& address = QStringLiteral("D1"), int dim = 1)
    {
        return Dict{{QStringLiteral("name"), name},
                    {QStringLiteral("data_type"), type},
                    {QStringLiteral("plc_address"), address},
                    {QStringLiteral("array_dim"), dim}};
    }
    static QStringList items(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    static QStringList names(const Value& tags)
    {
        QStringList out;
        for (const Value& t : tags.as_list())
            out << str(t, u"name");
        return out;
    }
    // Confirms on tab `tab` and returns the one request.
    Request confirm(CommsDialog& d, int tab)
    {
        // The tab must be chosen before the click, because the request is built from the tab that
        // is current at that moment.
        d._tabs->setCurrentIndex(tab);
        d._connect_btn->click();
        // Demands exactly one request since the last clear, so a test that confirms several
        // dialogs has to empty requests_ in between.
        EXPECT_EQ(requests_.size(), 1u);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // EXPECT does not stop the test, so without this check a missing request would lead to
        // back() on an empty vector.
        return requests_.empty() ? Request{} : requests_.back();
    }
    // Puts the bytes into the test's temporary directory and returns the full path, ready to be
    // queued as the answer to a file dialog.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(write_file(path, bytes));
        return path;
    }
    // Needs at least one recorded call, and the reference should be used at once, before another
    // prompt is recorded.
    const widgets::PromptCall& last_call() const { return prompter_.calls().back(); }

    // The dialogs work with this object by reference. It outlives them because they are locals of
    // the test body, which end before the fixture does.
    RecordingPrompter prompter_;
    std::vector<Request> requests_;
    QTemporaryDir dir_;
};

TEST_F(CommsDialogTest, AFreshDialogSendsTheInitialValuesOfTheCurrentTab)
{
    // One row per tab: its index, the driver type, the request keys in order and the initial
    // values of the fields.
    const struct {
        int tab;
        const char* driver_type;
        QStringList keys;
        Dict settings;
    } cases[] = {
        {0, "ab_plc", {"host", "slot", "imported_tags", "imported_file_path", "plc_name", "udt_defs"},
         Dict{{"host", "192.168.1.1"}, {"slot", 0}}},
        {1, "siemens", {"host", "rack", "slot", "imported_tags", "imported_file_path", "plc_name"},
         Dict{{"host", "192.168.1.1"}, {"rack", 0}, {"slot", 1}}},
        {2, "mitsubishi", {"host", "port", "series", "imported_tags", "imported_file_path", "plc_name"},
         Dict{{"host", "192.168.1.1"}, {"port", 5007}, {"series", "iQ-F / FX5 (3E)"}}},
        {3, "soft_plc", {"imported_tags", "imported_file_path", "plc_name", "udt_defs"}, Dict()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver_type);
        // Drops the request of the previous row, since confirm() accepts just one in the list.
        requests_.clear();
        auto d = dialog();
        const Request r = confirm(*d, c.tab);
        EXPECT_EQ(r.driver_type, c.driver_type);
        EXPECT_EQ(r.kwargs.keys(), c.keys);
        // The Soft-PLC row has no settings, so this loop does not run for it.
        for (const auto& [key, value] : c.settings)
            EXPECT_EQ(r.kwargs.get(key), value) << key.toStdString();
        EXPECT_TRUE(r.kwargs.get(u"imported_tags").as_list().empty());
        EXPECT_EQ(str(Value(r.kwargs), u"imported_file_path"), "");
        EXPECT_EQ(str(Value(r.kwargs), u"plc_name"), "");
        // The AB and Soft-PLC requests carry type definitions. The Siemens and Mitsubishi ones do
        // not, and the key list above has already checked that.
        if (r.kwargs.contains(u"udt_defs")) {
            EXPECT_TRUE(r.kwargs.get(u"udt_defs").as_list().empty());
        }
    }
}

TEST_F(CommsDialogTest, TrimmedFieldsThePrefixAndOnlyTheCurrentTab)
{
    auto d = dialog();
    d->_ab_host->setText("  10.0.0.9 ");
    // This tag belongs to the AB tab and must not turn up in the Siemens request confirmed below.
    d->_imported_tags = List{tag("OnAbTab")};
    Dict member = tag("Motor1", "BOOL", "Motor1");
    member.set("udt_instance", "Motor1");
    // Three cases for the name PLC2: "Motor1" gains the prefix, "PLC2:Level" keeps the one it has,
    // and an empty name becomes just "PLC2:".
    d->_s7_imported_tags = List{member, tag("PLC2:Level", "INT", "DB1.0.INT"), tag("", "INT", "DB1.2.INT")};
    d->_s7_plc_name->setText("  PLC2 ");
    // The trailing tab character shows that trimming removes other white space as well as blanks.
    d->_s7_host->setText(" 10.0.0.7\t");
    const Request r = confirm(*d, 1);
    EXPECT_EQ(r.driver_type, "siemens");
    EXPECT_EQ(str(Value(r.kwargs), u"host"), "10.0.0.7");
    EXPECT_EQ(str(Value(r.kwargs), u"plc_name"), "PLC2");
    const List sent = r.kwargs.get(u"imported_tags").as_list();
    EXPECT_EQ(names(Value(sent)), QStringList({"PLC2:Motor1", "PLC2:Level", "PLC2:"}));
    EXPECT_EQ(str(sent[0], u"udt_instance"), "PLC2:Motor1");
    EXPECT_EQ(str(sent[0], u"plc_address"), "Motor1");
    EXPECT_EQ(str(Value(member), u"name"), "Motor1");  // the dialog's own record is unchanged
}

TEST_F(CommsDialogTest, CancelSendsNothing)
{
    auto d = dialog();
    d->_s7_plc_name->setText("PLC2");
    // The Cancel button is found by its text among the dialog's children.
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == "Cancel")
            b->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(requests_.empty());
}

TEST_F(CommsDialogTest, ModeTextsAndTheTabLock)
{
    auto designer = dialog();
    EXPECT_EQ(designer->_connect_btn->text(), "Save Connection");
    EXPECT_TRUE(designer->_connect_btn->isDefault());
    // The note exists in designer mode. In runtime mode the pointer is null, so code that uses it
    // has to check first.
    ASSERT_NE(designer->_note, nullptr);
    EXPECT_EQ(designer->windowTitle(), "Connection Settings");

    CommsDialog::Options runtime;
    runtime.runtime_mode = true;
    runtime.is_connected = true;  // no saved record: nothing locked
    auto rt = dialog(runtime);
    EXPECT_EQ(rt->_connect_btn->text(), "Connect");
    EXPECT_EQ(rt->_note, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rt->_tabs->isTabEnabled(i));

    CommsDialog::Options locked;
    // The lock needs both a live connection and a saved record whose driver has a tab. Here that
    // is tab 0, so tabs 1 to 3 are disabled and say why in their tooltip.
    locked.existing_connection = record("ab_plc", Dict{{"host", "10.1.1.1"}});
    locked.is_connected = true;
    auto l = dialog(locked);
    EXPECT_TRUE(l->_tabs->isTabEnabled(0));
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(l->_tabs->isTabEnabled(i));
        EXPECT_EQ(l->_tabs->tabToolTip(i), "Disconnect first to switch PLC type.");
    }

    CommsDialog::Options simulator;
    // The simulator has no tab, so nothing of its record is taken over: the first tab shows its
    // initial host instead of "x", the path stays empty, and no tab is locked even though a driver
    // is connected.
    simulator.existing_connection = record("simulator", Dict{{"host", "x"}});
    simulator.is_connected = true;
    auto s = dialog(simulator);
    EXPECT_EQ(s->_tabs->currentIndex(), 0);
    EXPECT_EQ(s->_ab_host->text(), "192.168.1.1");
    EXPECT_EQ(s->_ab_import_path->text(), "");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(s->_tabs->isTabEnabled(i));
}

TEST_F(CommsDialogTest, PrefillFromTheSavedConnection)
{
    Dict device_tag = tag("Dev:X");
    device_tag.set("device_id", "dev_1");
    // Two simulator tags and one device tag are filtered out, so of these five the list must show
    // "Flags" and "One".
    const List known{tag("sim:sine:0:100:10"), tag("SIM:ramp"), tag("Flags", "BOOL", "M0", 8), tag("One", "INT", "D5", 1),
                     device_tag};

    CommsDialog::Options ab;
    ab.existing_connection = record("ab_plc", Dict{{"host", "10.0.0.2"}, {"slot", 3}}, "PLC1");
    ab.known_tags = known;
    auto a = dialog(ab);
    EXPECT_EQ(a->_tabs->currentIndex(), 0);
    EXPECT_EQ(a->_ab_host->text(), "10.0.0.2");
    EXPECT_EQ(a->_ab_slot->value(), 3);
    EXPECT_EQ(a->_ab_plc_name->text(), "PLC1");
    EXPECT_EQ(a->_ab_import_path->text(), "/saved/file");
    // The AB list leaves out the address, though these tags have one. The Siemens list further
    // down shows it after an arrow.
    EXPECT_EQ(items(a->_ab_tag_list), QStringList({"Flags  (BOOL[8])", "One  (INT)"}));
    // Without a description the tooltip falls back to the tag name.
    EXPECT_EQ(a->_ab_tag_list->item(0)->toolTip(), "Flags");
    EXPECT_EQ(a->_ab_tag_count->text(), "2 tags imported.");
    EXPECT_EQ(a->_ab_tag_count->styleSheet(), kImportStatusSuccess);

    CommsDialog::Options empty_ab;
    // A saved AB connection without known tags is reported like an import that found nothing, with
    // the matching style.
    empty_ab.existing_connection = record("ab_plc", Dict());
    auto e = dialog(empty_ab);
    EXPECT_EQ(e->_ab_tag_count->text(), "No tags found in file.");
    EXPECT_EQ(e->_ab_tag_count->styleSheet(), kImportStatusNothingUsable);

    // Without kwargs the initial settings stay; one tag: singular.
    CommsDialog::Options s7;
    s7.existing_connection = record("siemens", Dict());
    s7.known_tags = List{tag("Level", "INT", "DB1.0.INT")};
    auto s = dialog(s7);
    EXPECT_EQ(s->_tabs->currentIndex(), 1);
    EXPECT_EQ(s->_s7_host->text(), "192.168.1.1");
    EXPECT_EQ(s->_s7_rack->value(), 0);
    // The initial slot is 1 for Siemens but 0 for AB, so the two tabs cannot share one default.
    EXPECT_EQ(s->_s7_slot->value(), 1);
    EXPECT_EQ(items(s->_s7_tag_list), QStringList({"Level  (INT)  \u2192  DB1.0.INT"}));
    EXPECT_EQ(s->_s7_tag_count->text(), "1 tag imported.");

    // A former series name shows as its current one; a port that is no
    // integer leaves the field; an out-of-range rack is clamped.
    CommsDialog::Options mits;
    mits.existing_connection =
        record("mitsubishi", Dict{{"host", "10.0.0.3"}, {"port", "abc"}, {"series", "iQ-R / iQ-F (3E)"}});
    auto m = dialog(mits);
    EXPECT_EQ(m->_tabs->currentIndex(), 2);
    EXPECT_EQ(m->_mits_series->currentText(), "iQ-R (3E)");
    EXPECT_EQ(m->_mits_port->value(), 5007);
    // The Mitsubishi tab words the empty state differently from the AB tab: nothing has been
    // loaded yet, in the neutral style.
    EXPECT_EQ(m->_mits_tag_count->text(), "No tags loaded.");
    EXPECT_EQ(m->_mits_tag_count->styleSheet(), kImportStatusNothingLoaded);

    CommsDialog::Options clamp;
    // The rack of 99 ends at the field's maximum of 7. The slot was saved as the text "4" and is
    // still read as a number.
    clamp.existing_connection = record("siemens", Dict{{"rack", 99}, {"slot", "4"}});
    auto c = dialog(clamp);
    EXPECT_EQ(c->_s7_rack->value(), 7);
    EXPECT_EQ(c->_s7_slot->value(), 4);

    CommsDialog::Options soft;
    soft.existing_connection = record("soft_plc", Dict(), "SP");
    soft.known_tags = List{tag("A"), tag("B")};
    auto sp = dialog(soft);
    EXPECT_EQ(sp->_tabs->currentIndex(), 3);
    EXPECT_EQ(sp->_soft_plc_name->text(), "SP");
    EXPECT_EQ(sp->_soft_plc_tag_count->text(), "2 tags imported.");
}

TEST_F(CommsDialogTest, AReopenedNamedConnectionSendsItsTagsPrefixedOnce)
{
    CommsDialog::Options o;
    o.existing_connection = record("mitsubishi", Dict{{"host", "10.0.0.3"}}, "PLC3");
    // One tag carries the prefix from an earlier save and one does not. Both must leave the dialog
    // with it exactly once.
    o.known_tags = List{tag("PLC3:Speed", "INT", "D100"), tag("Plain", "INT", "D5")};
    auto d = dialog(o);
    const Request r = confirm(*d, 2);
    EXPECT_EQ(names(r.kwargs.get(u"imported_tags")), QStringList({"PLC3:Speed", "PLC3:Plain"}));
}

TEST_F(CommsDialogTest, GxWorks3ImportPreviewSkippedLabelsAndTheSeries)
{
    auto d = dialog();
    // Starts from a series other than FX5, so the change after the import can only come from the
    // file.
    d->_mits_series->setCurrentText("Q / L (3E)");
    const QString fx5 = data_path("melsec/labels_fx5.xml");
    // The answer has to be queued before the browse call, because the prompter hands it out while
    // that call is running.
    prompter_.answer(fx5);
    d->_browse_mits_xml();
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::OpenFileName);
    EXPECT_EQ(prompter_.calls()[0].title, "Open GX Works3 Global Label Export");
    EXPECT_EQ(prompter_.calls()[0].filter, "GX Works3 Label XML (*.xml);;All Files (*)");
    EXPECT_EQ(d->_mits_series->currentText(), "iQ-F / FX5 (3E)");
    EXPECT_EQ(d->_mits_import_path->text(), fx5);
    EXPECT_EQ(d->_mits_tag_list->count(), 9);
    EXPECT_EQ(d->_mits_tag_list->item(0)->text(), "Speed  (INT)  \u2192  D100");
    // A label with a comment shows it as the tooltip in place of its name.
    EXPECT_EQ(d->_mits_tag_list->item(0)->toolTip(), "Line speed in mm/s");
    EXPECT_EQ(d->_mits_tag_count->text(), "9 tags imported.  (4 labels skipped)");
    EXPECT_EQ(d->_mits_tag_count->styleSheet(), kImportStatusSuccess);
    // The import made two prompts: the file dialog and then one warning that gathers the skipped
    // labels.
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(last_call().kind, PromptKind::Warning);
    EXPECT_EQ(last_call().title, "Some Labels Skipped");
    EXPECT_TRUE(last_call().text.startsWith("Scratch: no device assigned in GX Works3"));

    // An iQ-R export leaves the series as chosen.
    d->_mits_series->setCurrentText("Q / L (3E)");
    prompter_.answer(data_path("melsec/labels_iqr.xml"));
    d->_browse_mits_xml();
    EXPECT_EQ(d->_mits_series->currentText(), "Q / L (3E)");
    // Nothing was skipped this time, so the count stands without the part in brackets.
    EXPECT_EQ(d->_mits_tag_count->text(), "2 tags imported.");

    // A cancelled file dialog changes nothing.
    const std::size_t calls = prompter_.calls().size();
    prompter_.answer(RecordingPrompter::Cancel{});
    d->_browse_mits_csv();
    // The one new call is the file dialog itself. Cancelling must not bring up a message.
    EXPECT_EQ(prompter_.calls().size(), calls + 1);
    EXPECT_EQ(d->_mits_tag_list->count(), 2);
    EXPECT_EQ(d->_mits_import_path->text(), data_path("melsec/labels_iqr.xml"));

    // A failed import keeps the list, the path and the series.
    prompter_.answer(data_path("melsec/no_global_vars.xml"));
    d->_browse_mits_xml();
    // The error is found before anything is replaced, so the two tags of the iQ-R import are still
    // there, both in the list widget and in the stored tags.
    EXPECT_EQ(last_call().title, "Import Error");
    EXPECT_EQ(last_call().text, "Not a GX Works3 global label export (no <globalVars> found).");
    EXPECT_EQ(d->_mits_tag_list->count(), 2);
    EXPECT_EQ(d->_mits_imported_tags.size(), 2);
    EXPECT_EQ(d->_mits_import_path->text(), data_path("melsec/labels_iqr.xml"));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST_F(CommsDialogTest, MelsecCsvReadsXOctalOnlyUnderFx5AndAllSkippedIsRed)
{
    // X18 is a hexadecimal number but no octal one.
    const QString csv = write("x18.csv", "Name,Data Type,Address\nIn,BOOL,X18\n");
    auto d = dialog();
    d->_mits_series->setCurrentText("iQ-R (3E)");
    // The second argument tells the formats apart: false reads CSV, true reads the XML export.
    d->_import_mits(csv, false);
    // Under iQ-R the digits after X are hexadecimal, so X18 is a valid input.
    EXPECT_EQ(str(d->_mits_imported_tags[0], u"plc_address"), "X18");
    d->_mits_series->setCurrentText("iQ-F / FX5 (3E)");
    // The same file is read again under the newly chosen series. The digit 8 does not exist in
    // octal, so the only row is refused and the label count stays in the singular.
    d->_import_mits(csv, false);
    EXPECT_EQ(d->_mits_tag_count->text(), "No usable tags \u2014 1 label skipped.");
    EXPECT_EQ(d->_mits_tag_count->styleSheet(), kImportStatusNothingUsable);
    EXPECT_EQ(last_call().title, "Some Labels Skipped");
    EXPECT_EQ(last_call().text, "2: 'X18': X device numbers are octal");

    // Four BOOL rows on D1 are all skipped, which gives the plural form of the text.
    QByteArray four = "Name,Data Type,Address\n";
    for (int i = 0; i < 4; ++i)
        four += "L" + QByteArray::number(i) + ",BOOL,D1\n";
    d->_import_mits(write("four.csv", four), false);
    EXPECT_EQ(d->_mits_tag_count->text(), "No usable tags \u2014 4 labels skipped.");
    EXPECT_EQ(last_call().title, "Some Labels Skipped");

    // A label name from the file is shown as written, never as markup.
    d->_import_mits(write("markup.xml", "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"><globalVars>"
                                        "<variable name=\"&lt;img src=x&gt;\" address=\"GV:1\"><type><INT/></type>"
                                        "</variable></globalVars></project>"),
                    true);
    // The XML parser turns the entities in the name back into "<img src=x>". The message therefore
    // has to escape it once more, or a rich text label would treat it as an element.
    EXPECT_FALSE(last_call().text.contains("<img"));
    EXPECT_TRUE(last_call().text.contains("&lt;img src=x&gt;: no device assigned"));
}

TEST_F(CommsDialogTest, SiemensCsvImportSkipsAndLimits)
{
    auto d = dialog();
    QByteArray body = "Name,Data Type,Address\nA,REAL,DB1.0.REAL\nB,INT,DB1.4.INT\nC,DINT,DB1.6.DINT\nbad,REAL,X\n";
    prompter_.answer(write("three.csv", body));
    d->_browse_s7_csv();
    EXPECT_EQ(prompter_.calls()[0].title, "Open Tag CSV File");
    EXPECT_EQ(d->_s7_tag_count->text(), "3 tags imported.  (1 row skipped)");
    EXPECT_EQ(last_call().title, "Some Rows Skipped");
    EXPECT_TRUE(last_call().text.startsWith("Line 5: "));

    // More bad rows than the message lists: 20 of the 25 get a line and a last line counts the
    // other 5, which makes 21 lines.
    QByteArray many = "Name,Data Type,Address\n";
    for (int i = 0; i < 25; ++i)
        many += "T" + QByteArray::number(i) + ",REAL,nowhere\n";
    prompter_.answer(write("many.csv", many));
    d->_browse_s7_csv();
    // The file was readable but held no valid row, so the three tags of the first import are
    // replaced by an empty list.
    EXPECT_EQ(d->_s7_tag_count->text(), "No valid tags found in file.");
    EXPECT_EQ(d->_s7_tag_list->count(), 0);
    const QStringList lines = last_call().text.split('\n');
    EXPECT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.last(), "\u2026 and 5 more");

    // A failed import keeps the old list; the path shows the new file.
    prompter_.answer(write("empty.csv", ""));
    // Unlike the Mitsubishi import, this one changes the path field even when the parse fails. The
    // status text is still that of the import before.
    d->_browse_s7_csv();
    EXPECT_EQ(last_call().title, "CSV Parse Error");
    EXPECT_EQ(d->_s7_csv_path->text(), dir_.filePath("empty.csv"));
    EXPECT_EQ(d->_s7_tag_count->text(), "No valid tags found in file.");
    EXPECT_TRUE(d->_imported_tags.empty());  // other tabs untouched
}

TEST_F(CommsDialogTest, L5xImportAndTheDisabledSpreadsheetImports)
{
    auto d = dialog();
    // A definition left from an earlier import. It must go when an L5X file is loaded, or it would
    // be sent along with tags it does not belong to.
    d->_ab_new_udt_defs = List{Dict{{"name", "Stale"}}};
    prompter_.answer(data_path("logix/cell.L5X"));
    d->_browse_l5x();
    EXPECT_EQ(prompter_.calls()[0].title, "Open L5X Project File");
    EXPECT_EQ(prompter_.calls()[0].filter, "Studio 5000 Export (*.L5X *.l5x);;All Files (*)");
    EXPECT_EQ(d->_ab_tag_list->item(1)->text(), "Flags  (BOOL[32])");
    EXPECT_EQ(d->_ab_tag_count->text(), QStringLiteral("%1 tags imported.").arg(d->_ab_tag_list->count()));
    const Dict first = d->_imported_tags[0].as_dict();
    EXPECT_EQ(first.keys(), QStringList({"name", "data_type", "description", "plc_address"}));
    // Logix tags are addressed by name, so the import uses the tag name as the address.
    EXPECT_EQ(str(Value(first), u"plc_address"), str(Value(first), u"name"));
    EXPECT_TRUE(d->_ab_new_udt_defs.empty());
    // The file dialog is the sole prompt, so a complete import shows no message.
    EXPECT_EQ(prompter_.calls().size(), 1u);

    prompter_.answer(write("broken.L5X", "<Tags>"));
    // After the failed parse the path names the broken file, while the tags of the former import
    // stay loaded.
    d->_browse_l5x();
    EXPECT_EQ(last_call().title, "L5X Parse Error");
    EXPECT_TRUE(last_call().text.startsWith("Invalid L5X file: "));
    EXPECT_EQ(d->_ab_import_path->text(), dir_.filePath("broken.L5X"));
    EXPECT_FALSE(d->_imported_tags.empty());

    // This dialog was built without a spreadsheet reader in its options, which is what disables
    // both buttons.
    for (QPushButton* b : {d->_ab_excel_btn, d->_soft_plc_excel_btn}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->toolTip(), "The spreadsheet import is not available yet.");
    }
}

TEST_F(CommsDialogTest, TabFieldsAndRanges)
{
    auto d = dialog();
    EXPECT_EQ(d->_mits_port->minimum(), 1);
    EXPECT_EQ(d->_mits_port->maximum(), 65535);
    EXPECT_EQ(d->_mits_port->value(), 5007);
    EXPECT_EQ(d->_s7_rack->maximum(), 7);
    EXPECT_EQ(d->_s7_slot->maximum(), 31);
    EXPECT_EQ(d->_ab_slot->maximum(), 17);
    EXPECT_EQ(d->_mits_plc_name->toolTip(), CommsDialog::plc_name_tooltip());
    EXPECT_EQ(d->_s7_plc_name->toolTip(), CommsDialog::plc_name_tooltip());
    // The Soft-PLC tab explains its name field with a text of its own, while the Siemens and
    // Mitsubishi tabs share one.
    EXPECT_NE(d->_soft_plc_name->toolTip(), CommsDialog::plc_name_tooltip());
    EXPECT_EQ(d->_soft_plc_name->placeholderText(), "optional, e.g. Soft_PLC");
    QStringList series;
    for (int i = 0; i < d->_mits_series->count(); ++i)
        series << d->_mits_series->itemText(i);
    EXPECT_EQ(series, QStringList({"iQ-F / FX5 (3E)", "iQ-R (3E)", "Q / L (3E)"}));
    EXPECT_FALSE(d->_mits_series->isEditable());
    EXPECT_TRUE(d->_s7_csv_path->isReadOnly());
    EXPECT_EQ(d->_ab_tag_list->maximumHeight(), 140);
    EXPECT_EQ(d->_s7_tag_list->maximumHeight(), 120);
    // QWIDGETSIZE_MAX is Qt's value for no limit, so this list may grow with the dialog while the
    // AB and Siemens lists are capped.
    EXPECT_EQ(d->_soft_plc_tag_list->maximumHeight(), QWIDGETSIZE_MAX);
    // The helper takes a number as well as a text and shows the number in decimal. Without a
    // second argument the placeholder stays empty.
    EXPECT_EQ(_le(5007)->text(), "5007");
    EXPECT_TRUE(_le("x")->placeholderText().isEmpty());
}

TEST_F(CommsDialogTest, BrowseExcelOnTheAbAndSoftPlcTabs)
{
    // Declared before the dialog because the options hold a pointer to it. Locals are destroyed in
    // reverse order, so the reader outlives the dialog.
    tags::TagWorkbookReader reader;
    CommsDialog::Options options;
    options.spreadsheets = &reader;
    options.udt_defs = List{Dict{{"udt_id", 1}, {"name", "Old"}, {"source", "TYPE Old :\nSTRUCT\n    A : INT;\nEND_STRUCT\nEND_TYPE"}}};
    auto d = dialog(std::move(options));
    const QString book = dir_.filePath("tags.xlsx");
    // The workbook has one member of an instance, one plain tag and one row with an unknown type.
    // The header takes row 1, so "Bad" is reported as row 4.
    logic::export_tags_to_excel(List{Dict{{"name", "M1.Run"}, {"data_type", "BOOL"}, {"udt_instance", "M1"}},
                                     Dict{{"name", "Level"}, {"data_type", "REAL"}},
                                     Dict{{"name", "Bad"}, {"data_type", "WORD"}}},
                                book);
    for (QPushButton* b : {d->_ab_excel_btn, d->_soft_plc_excel_btn})
        EXPECT_TRUE(b->isEnabled());

    prompter_.answer(RecordingPrompter::Cancel{});
    d->_browse_ab_excel();
    EXPECT_EQ(last_call().title, "Open Tag Excel File");
    EXPECT_EQ(last_call().filter, "Excel Files (*.xlsx);;All Files (*)");
    // Cancelling leaves the path field empty, as it was before.
    EXPECT_TRUE(d->_ab_import_path->text().isEmpty());

    prompter_.answer(book);
    d->_browse_ab_excel();
    EXPECT_EQ(d->_ab_import_path->text(), book);
    EXPECT_EQ(items(d->_ab_tag_list), (QStringList{"M1.Run  (BOOL)", "Level  (REAL)"}));
    EXPECT_EQ(d->_ab_tag_count->text(), "2 tags imported.");
    // The instance M1 with its member Run yields one new definition, next to the "Old" one that
    // the options brought in.
    EXPECT_EQ(d->_ab_new_udt_defs.size(), 1);
    EXPECT_EQ(last_call().title, "Some Rows Skipped");
    EXPECT_EQ(last_call().text, "Row 4: unknown Data Type 'WORD'");

    prompter_.answer(book);
    // The same workbook goes through the Soft-PLC tab, which keeps its own path, tags and new
    // definitions.
    d->_browse_soft_plc_excel();
    EXPECT_EQ(d->_soft_plc_xlsx_path->text(), book);
    EXPECT_EQ(names(Value(d->_soft_plc_imported_tags)), (QStringList{"M1.Run", "Level"}));
    EXPECT_EQ(d->_soft_plc_new_udt_defs.size(), 1);

    // Only notes: their own title; a failed read keeps what was loaded.
    const QString notes = dir_.filePath("notes.xlsx");
    // SINT cannot be a member type, so M2 gets no definition and its tag comes in as a plain one.
    // That is a note and not a skipped row, hence the other title below.
    logic::export_tags_to_excel(List{Dict{{"name", "M2.Small"}, {"data_type", "SINT"}}}, notes);
    prompter_.answer(notes);
    d->_browse_soft_plc_excel();
    EXPECT_EQ(last_call().title, "Excel Import Notes");
    EXPECT_EQ(last_call().text, "M2: imported as plain tags -- SINT cannot be a UDT member type.");
    const QString junk = dir_.filePath("junk.xlsx");
    // Plain text is no workbook, so opening it fails before a row is read.
    ASSERT_TRUE(write_file(junk, "junk"));
    prompter_.answer(junk);
    d->_browse_ab_excel();
    EXPECT_EQ(last_call().title, "Excel Parse Error");
    EXPECT_TRUE(last_call().text.startsWith("Could not open workbook: "));
    EXPECT_EQ(d->_ab_import_path->text(), junk);
    // These are the two tags the AB tab loaded from the first workbook. Neither the Soft-PLC
    // import nor the failed read has touched them.
    EXPECT_EQ(d->_imported_tags.size(), 2);
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

}  // namespace
}  // namespace hmi::test
