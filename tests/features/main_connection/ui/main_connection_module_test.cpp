// Tools > Connect… in a real designer window: the dialog built from the
// project, its request saved into the project by the session.
#include "features/feature_window.h"

#include "core/json.h"
#include "core/record.h"
#include "features/main_connection/ui/comms_dialog.h"
#include "features/main_connection/ui/main_connection_module.h"
#include "runtime/project_session.h"
#include "support/dialog_answer.h"
#include "support/melsec_peer.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

// Runs the connection dialog inside a designer window that is given this one feature module, so
// the whole way from the menu action to the project can be followed.
class MainConnectionTest : public FeatureWindowTest {
protected:
    std::unique_ptr<MainWindow> window() { return window_with(std::make_unique<MainConnectionModule>()); }

    // Holds the project file that the first test saves and then reads back.
    QTemporaryDir files_;
};

TEST_F(MainConnectionTest, SavesAMitsubishiConnectionWithImportedLabelsAndRunModeReadsThem)
{
    MelsecPeer plc;
    // The peer plays the PLC and answers with 4321 for D100, the device behind the imported label
    // "Speed".
    plc.set_word(QStringLiteral("D"), 100, 4321);
    // The peer's port is not known beforehand, so it is read here and entered in the dialog.
    const int port = int(plc.port());
    auto w = window();
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    // With a current file set, the save after the dialog has a target and does not ask for a path.
    w->_set_current_file(project);
    ASSERT_TRUE(w->_act_connect->isEnabled());
    EXPECT_EQ(w->_act_connect->text(), QStringLiteral("Connect\u2026"));

    const QString labels = data_path(QStringLiteral("melsec/labels_fx5.xml"));
    QStringList preview;
    // The lambda is just queued here and runs when the action opens the dialog. It captures locals
    // by reference, so they must live until the trigger call below has returned.
    prompter_.answer(on_dialog<CommsDialog>([&](CommsDialog& d) {
        EXPECT_EQ(d._connect_btn->text(), QStringLiteral("Save Connection"));
        d._tabs->setCurrentIndex(2);
        d._mits_plc_name->setText(QStringLiteral("PLC3"));
        d._mits_host->setText(QStringLiteral(" 127.0.0.1 "));
        d._mits_port->setValue(port);
        // The import below overrides this choice because the file is an FX5 export. That is why
        // the saved record names the FX5 series.
        d._mits_series->setCurrentText(QStringLiteral("Q / L (3E)"));
        d._browse_mits_xml();
        for (int i = 0; i < d._mits_tag_list->count(); ++i)
            preview << d._mits_tag_list->item(i)->text();
        d._connect_btn->click();
    }));
    // Answers are taken in the order they were queued: first the one for the connection dialog,
    // then this one for the file dialog opened from inside it.
    prompter_.answer(labels);  // the file dialog
    w->_act_connect->trigger();

    const auto& calls = prompter_.calls();
    // The four prompts in order are the connection dialog, the file dialog, the warning about
    // skipped labels and the message that the connection was saved.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, PromptKind::Dialog);
    EXPECT_EQ(calls[0].title, QStringLiteral("Connection Settings"));
    EXPECT_EQ(calls[1].kind, PromptKind::OpenFileName);
    EXPECT_EQ(calls[2].title, QStringLiteral("Some Labels Skipped"));
    EXPECT_TRUE(calls[2].text.contains(QStringLiteral("Pump: structures / FB instances are not supported")));
    EXPECT_EQ(calls[3].kind, PromptKind::Information);
    EXPECT_EQ(calls[3].title, QStringLiteral("Connection Saved"));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
    EXPECT_EQ(preview.value(0), QStringLiteral("Speed  (INT)  \u2192  D100"));

    // The project holds the connection and the prefixed tags, and so does
    // the file the save wrote.
    const Dict connection = w->session().document().plc_connection();
    // The imported tags are not part of the saved connection: they go to the project's tag list,
    // and the record keeps the settings, path and name. Comparing the JSON text checks the whole
    // record at once.
    const Dict expected{{"driver_type", "mitsubishi"},
                        {"kwargs", Dict{{"host", "127.0.0.1"}, {"port", port}, {"series", "iQ-F / FX5 (3E)"}}},
                        {"imported_file_path", labels},
                        {"plc_name", "PLC3"}};
    EXPECT_EQ(json_dump(Value(connection)), json_dump(Value(expected)));
    QHash<QString, QString> addresses;
    for (const Value& t : w->session().document().tags())
        addresses.insert(str(t, u"name"), str(t, u"plc_address"));
    EXPECT_EQ(addresses.value(QStringLiteral("PLC3:Speed")), QStringLiteral("D100"));
    EXPECT_EQ(addresses.value(QStringLiteral("PLC3:Inputs[2]")), QStringLiteral("X10"));
    // "Scratch" has no device, so it was skipped on import and must not reach the project.
    EXPECT_FALSE(addresses.contains(QStringLiteral("PLC3:Scratch")));
    // The request was saved to the file right away, so the window has no open changes left.
    EXPECT_FALSE(w->_unsaved);
    const Value saved = json_parse(read_file(project));
    EXPECT_EQ(json_dump(saved.as_dict().get(u"plc_connection")), json_dump(Value(connection)));

    // Reopened and confirmed again: the saved tab and settings, and the tags
    // sent once with the prefix, so the project keeps the same tags; a
    // panel-internal tag is not offered, so it does not come back prefixed.
    List tags = w->session().document().tags();
    tags.append(Value(Dict{{"name", "Counter"}, {"data_type", "INT"}, {"internal", true}}));
    w->session().document().set(u"tags", Value(tags));
    // The tag list was written directly into the document, so the session has to be told about it
    // before the dialog is opened again.
    w->session().tags_changed();
    prompter_.answer(on_dialog<CommsDialog>([&](CommsDialog& d) {
        EXPECT_EQ(d._tabs->currentIndex(), 2);
        EXPECT_EQ(d._mits_host->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(d._mits_port->value(), port);
        EXPECT_EQ(d._mits_plc_name->text(), QStringLiteral("PLC3"));
        EXPECT_EQ(d._mits_import_path->text(), labels);
        EXPECT_EQ(d._mits_tag_list->item(0)->text(), QStringLiteral("PLC3:Speed  (INT)  \u2192  D100"));
        for (int i = 0; i < d._mits_tag_list->count(); ++i)
            EXPECT_FALSE(d._mits_tag_list->item(i)->text().contains(QStringLiteral("Counter")));
        d._connect_btn->click();
    }));
    // Taken after "Counter" was added, so an equal count later means that the tag was neither lost
    // nor doubled.
    const qsizetype tags_before = w->session().document().tags().size();
    w->_act_connect->trigger();
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Connection Saved"));
    EXPECT_EQ(w->session().document().tags().size(), tags_before);
    // A second pass of the prefix rule over tags already named "PLC3:..." would show up here.
    for (const Value& t : w->session().document().tags())
        EXPECT_FALSE(str(t, u"name").startsWith(QStringLiteral("PLC3:PLC3:")));
    EXPECT_EQ(str(w->session().document().tags()[tags.size() - 1], u"name"), QStringLiteral("Counter"));

    // Run mode connects with what was saved and reads the imported label.
    w->_act_edit->setChecked(true);
    // Checking this action switches to Run mode. Connecting and polling take time, so the test
    // waits until the value arrives or the guard time runs out.
    EXPECT_TRUE(wait_until(
        [&] { return w->session().tag_cache().value(QStringLiteral("PLC3:Speed")) == Value(4321); },
        hmi::test::HANG_GUARD));
    // Goes back to Edit mode before the window and the peer are destroyed.
    w->_act_edit->setChecked(false);
}

// A Soft-PLC request connects even in the designer's Edit mode; while its
// driver is connected the dialog offers only the Soft-PLC tab.
TEST_F(MainConnectionTest, ASoftPlcRequestConnectsAndLocksTheOtherTabs)
{
    auto w = window();
    prompter_.answer(on_dialog<CommsDialog>([](CommsDialog& d) {
        d._tabs->setCurrentIndex(3);
        d._connect_btn->click();
    }));
    w->_act_connect->trigger();
    // Waits for the driver to exist and for the connecting phase to end, because the tab lock
    // checked below depends on an established connection.
    ASSERT_TRUE(wait_until([&] { return w->session().main_driver() && !w->session().connections().main_connecting(); },
                           hmi::test::HANG_GUARD));
    EXPECT_EQ(str(Value(w->session().document().plc_connection()), u"driver_type"), QStringLiteral("soft_plc"));
    // While connected the menu action is disabled. The dialog is therefore opened below by calling
    // the module's function directly.
    EXPECT_FALSE(w->_act_connect->isEnabled());  // Disconnect first

    prompter_.answer(on_dialog<CommsDialog>([](CommsDialog& d) {
        EXPECT_EQ(d._tabs->currentIndex(), 3);
        EXPECT_TRUE(d._tabs->isTabEnabled(3));
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(d._tabs->isTabEnabled(i));
            EXPECT_EQ(d._tabs->tabToolTip(i), QStringLiteral("Disconnect first to switch PLC type."));
        }
        d.reject();
    }));
    open_connection_dialog(w->feature_host());
    // An unused answer would mean that the dialog never opened and that the checks inside the
    // lambda did not run.
    EXPECT_EQ(prompter_.pending_answers(), 0);
}

TEST_F(MainConnectionTest, ACancelledDialogChangesNothing)
{
    auto w = window();
    prompter_.answer(on_dialog<CommsDialog>([](CommsDialog& d) {
        d._tabs->setCurrentIndex(1);
        // A field is changed before the reject, so the test would notice if an edit reached the
        // project without confirmation.
        d._s7_host->setText(QStringLiteral("10.9.9.9"));
        d.reject();
    }));
    w->_act_connect->trigger();
    EXPECT_TRUE(w->session().document().plc_connection().empty());
    // The dialog is the one prompt. No "Connection Saved" message may follow it.
    EXPECT_EQ(prompter_.calls().size(), 1u);
}

}  // namespace
}  // namespace hmi::test
