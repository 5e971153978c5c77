// Faults found by building a screen in the designer by hand, each driven
// here through the same events: palette drops, entries in the properties
// panel, the window's own commands.
#include "designer_steps.h"
#include "window_fixture.h"

#include "core/json.h"
#include "core/record.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "features/tags/ui/instance_rename_dialog.h"
#include "features/tags/ui/tag_dialog.h"
#include "features/tags/ui/udt_member_editor_dialog.h"
#include "features/tags/ui/udt_types_manager_dialog.h"
#include "shell/command_table.h"
#include "support/dialog_answer.h"
#include "window_tag_parts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>

namespace hmi::test {
namespace {

class DesignerWalkTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        w_ = make_window();
        w_->show();
    }
    void TearDown() override
    {
        w_.reset();
        WindowTest::TearDown();
    }

    std::unique_ptr<MainWindow> w_;
};

// Whether a text the widget shows through a child label or button reads `text`.
bool shows_text(const QWidget& widget, const QString& text)
{
    for (const QLabel* l : widget.findChildren<QLabel*>())
        if (l->text() == text)
            return true;
    for (const QAbstractButton* b : widget.findChildren<QAbstractButton*>())
        if (b->text() == text)
            return true;
    return false;
}

// The types that show their Label through a child widget rather than by
// painting it: a Label typed in the panel must show on the canvas at once,
// not only after the screen is loaded again.
TEST_F(DesignerWalkTest, ALabelTypedInThePanelShowsOnTheWidgetAtOnce)
{
    const QStringList types{QStringLiteral("PushButton"), QStringLiteral("SliderWidget"),
                            QStringLiteral("ComboBoxWidget"), QStringLiteral("StaticLabel")};
    int x = 60;
    for (const QString& type : types) {
        SCOPED_TRACE(type.toStdString());
        widgets::HMIWidget* widget = drop(*w_, type, {x, 120});
        x += 160;
        ASSERT_NE(widget, nullptr);
        QLineEdit* label = panel_edit(*w_->_panels.props, QStringLiteral("General"), QStringLiteral("Label:"));
        ASSERT_NE(label, nullptr);
        finish_entry(label, QStringLiteral("Feed pump"));
        EXPECT_EQ(widget->widget_label, QStringLiteral("Feed pump"));
        EXPECT_TRUE(shows_text(*widget, QStringLiteral("Feed pump")));
    }
}

// The Run-mode overlay's two diagnosis buttons open the windows of the View
// IO Diagnosis and View Logic Diagnosis commands. While such a window is not
// part of the build, its button is disabled and says so, like the command.
TEST_F(DesignerWalkTest, ADiagnosisButtonWithoutItsWindowSaysItIsNotAvailable)
{
    const QString note = not_available_tooltip(QString());
    for (const auto& [button, command] : {std::pair{w_->_btn_io_diag, w_->_act_view_io_diag},
                                          std::pair{w_->_btn_logic_diag, w_->_act_view_logic_diag}}) {
        SCOPED_TRACE(command->text().toStdString());
        const bool available = !command->toolTip().contains(note);
        EXPECT_EQ(button->isEnabled(), available);
        EXPECT_EQ(button->toolTip().contains(note), !available);
    }
}

// The toolbar's Connect button with no PLC connected opens the connection
// dialog of Tools > Connect….
TEST_F(DesignerWalkTest, TheConnectButtonOpensTheConnectionDialog)
{
    ASSERT_EQ(w_->session().main_driver(), nullptr);
    w_->_btn_comms->click();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, widgets::PromptKind::Dialog);
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("Connection Settings"));
}

// A rename in the Edit Tag dialog must carry the tag's references along.
// While they cannot follow, the rename is refused over the open dialog: the
// tag keeps its name and the button bound to it stays bound to a tag that
// exists.
// An open editor holds its own copy of what it edits and would save the
// old name back: the rename is refused and the tag keeps its name. Once the
// editor is closed, the button follows the rename.
TEST_F(DesignerWalkTest, ATagRenameThatItsReferencesCannotFollowKeepsTheName)
{
    widgets::TagBrowserPanel& panel = tag_browser(*w_);
    prompter_.answer(on_dialog<widgets::TagDialog>([](widgets::TagDialog& d) {
        d.e_name->setText(QStringLiteral("Jog"));
        d.cb_type->setCurrentText(QStringLiteral("INT"));
        d.e_addr->setText(QStringLiteral("HR:40002"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    }));
    panel._on_add_tag();
    widgets::HMIWidget* button = drop(*w_, QStringLiteral("PushButton"), {100, 100});
    ASSERT_NE(button, nullptr);
    finish_entry(panel_edit(*w_->_panels.props, QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Jog"));

    auto* editor = new QDialog(w_.get());
    editor->setWindowTitle(QStringLiteral("Sequence Designer"));
    editor->show();
    prompter_.answer(on_dialog<widgets::TagDialog>([](widgets::TagDialog& d) {
        d.e_name->setText(QStringLiteral("JogCmd"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);  // still open, with the input
        EXPECT_EQ(d.e_name->text(), QStringLiteral("JogCmd"));
        d.reject();
    }));
    prompter_.answer(QMessageBox::Ok);  // the warning, over the open dialog
    emit panel._tree->doubleClicked(panel._tree->model()->index(0, 0));

    ASSERT_EQ(w_->_doc().tags().size(), 1);
    EXPECT_EQ(str(w_->_doc().tags()[0], u"name"), QStringLiteral("Jog"));
    EXPECT_EQ(button->tag_name, QStringLiteral("Jog"));
    ASSERT_EQ(prompter_.calls().size(), 3u);
    EXPECT_EQ(prompter_.calls()[2].kind, widgets::PromptKind::Warning);
    EXPECT_TRUE(prompter_.calls()[2].text.contains(QStringLiteral("keeps the name \"Jog\"")));
    EXPECT_TRUE(prompter_.calls()[2].text.contains(QStringLiteral("   Sequence Designer")));

    delete editor;
    prompter_.answer(on_dialog<widgets::TagDialog>([](widgets::TagDialog& d) {
        d.e_name->setText(QStringLiteral("JogCmd"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    }));
    emit panel._tree->doubleClicked(panel._tree->model()->index(0, 0));
    EXPECT_EQ(str(w_->_doc().tags()[0], u"name"), QStringLiteral("JogCmd"));
    // The canvas is rebuilt from the renamed screen.
    ASSERT_EQ(w_->_canvas->widgets().size(), 1);
    EXPECT_EQ(w_->_canvas->widgets()[0]->tag_name, QStringLiteral("JogCmd"));
    EXPECT_EQ(prompter_.calls().size(), 4u);  // no second warning
}

TEST_F(DesignerWalkTest, ATagNothingRefersToIsRenamed)
{
    widgets::TagBrowserPanel& panel = tag_browser(*w_);
    prompter_.answer(on_dialog<widgets::TagDialog>([](widgets::TagDialog& d) {
        d.e_name->setText(QStringLiteral("Spare"));
        d.cb_type->setCurrentText(QStringLiteral("INT"));
        d.e_addr->setText(QStringLiteral("HR:40003"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    }));
    panel._on_add_tag();
    prompter_.answer(on_dialog<widgets::TagDialog>([](widgets::TagDialog& d) {
        d.e_name->setText(QStringLiteral("SpareLevel"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    }));
    emit panel._tree->doubleClicked(panel._tree->model()->index(0, 0));

    ASSERT_EQ(w_->_doc().tags().size(), 1);
    EXPECT_EQ(str(w_->_doc().tags()[0], u"name"), QStringLiteral("SpareLevel"));
    ASSERT_EQ(prompter_.calls().size(), 2u);  // the two dialogs, no warning
}

// A UDT with one instance, Motor1, and a bit tag taken from its Run element.
void add_motor_instance(MainWindow& w)
{
    w._doc().set(u"logic_udt_defs",
                 List{Value(Dict{{QStringLiteral("name"), QStringLiteral("Motor_UDT")},
                                 {QStringLiteral("source"),
                                  QStringLiteral("TYPE Motor_UDT : STRUCT Speed : REAL; Run : BOOL; END_STRUCT END_TYPE")}})});
    w._doc().set(u"tags", json_parse(R"([
        {"name": "Motor1.Speed", "data_type": "REAL", "plc_address": "Motor1.Speed", "udt_type": "Motor_UDT",
         "udt_instance": "Motor1", "udt_base_address": "Motor1"},
        {"name": "Motor1.Run", "data_type": "BOOL", "plc_address": "Motor1.Run", "udt_type": "Motor_UDT",
         "udt_instance": "Motor1", "udt_base_address": "Motor1"},
        {"name": "RunBit", "data_type": "BOOL", "bit_of_tag": "Motor1.Run"}
    ])").as_list());
    w._panels.tag_browser->set_tags(w._doc().tags());
}

// A button on the screen showing `tag`.
widgets::HMIWidget* button_on(MainWindow& w, const QString& tag)
{
    widgets::HMIWidget* button = drop(w, QStringLiteral("PushButton"), {100, 100});
    if (button)
        finish_entry(panel_edit(*w._panels.props, QStringLiteral("General"), QStringLiteral("Tag:")), tag);
    return button;
}

std::vector<widgets::PromptCall> warnings(const widgets::RecordingPrompter& prompter)
{
    std::vector<widgets::PromptCall> out;
    for (const widgets::PromptCall& c : prompter.calls())
        if (c.kind == widgets::PromptKind::Warning)
            out.push_back(c);
    return out;
}

// Renaming a UDT instance renames every element tag and must carry their
// references along: while they cannot follow, nothing is renamed and the
// dialog stays open with the input. A bit tag taken from an element is no
// reference to rewrite: the rename relinks it.
TEST_F(DesignerWalkTest, AUdtInstanceRenameThatItsReferencesCannotFollowRenamesNothing)
{
    widgets::TagBrowserPanel& panel = tag_browser(*w_);
    add_motor_instance(*w_);
    prompter_.answer(on_dialog<widgets::InstanceRenameDialog>([](widgets::InstanceRenameDialog& d) {
        d.e_name->setText(QStringLiteral("Drive1"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    }));
    panel._rename_udt_instance(QStringLiteral("Motor1"));
    ASSERT_EQ(w_->_doc().tags().size(), 3);
    EXPECT_EQ(str(w_->_doc().tags()[0], u"name"), QStringLiteral("Drive1.Speed"));
    EXPECT_EQ(str(w_->_doc().tags()[2], u"bit_of_tag"), QStringLiteral("Drive1.Run"));
    EXPECT_TRUE(warnings(prompter_).empty());

    widgets::HMIWidget* button = button_on(*w_, QStringLiteral("Drive1.Speed"));
    ASSERT_NE(button, nullptr);
    const Value before = Value(w_->_doc().tags()).deep_copy();
    // An open editor would save the old names back.
    auto* editor = new QDialog(w_.get());
    editor->setWindowTitle(QStringLiteral("Routine Editor"));
    editor->show();
    prompter_.answer(on_dialog<widgets::InstanceRenameDialog>([](widgets::InstanceRenameDialog& d) {
        d.e_name->setText(QStringLiteral("Motor1"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);  // still open, with the input
        EXPECT_EQ(d.e_name->text(), QStringLiteral("Motor1"));
        d.reject();
    }));
    prompter_.answer(QMessageBox::Ok);  // the warning, over the open dialog
    panel._rename_udt_instance(QStringLiteral("Drive1"));

    EXPECT_EQ(Value(w_->_doc().tags()), before);
    EXPECT_EQ(button->tag_name, QStringLiteral("Drive1.Speed"));
    const std::vector<widgets::PromptCall> shown = warnings(prompter_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Rename UDT Instance"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("keeps the name \"Drive1\"")));
    delete editor;
}

// Renaming an element in the UDT Types manager renames the element tag of
// every instance: while a reference to one cannot follow, the edit is undone
// and neither the type, the tags nor the logic change.
TEST_F(DesignerWalkTest, AUdtElementRenameThatItsReferencesCannotFollowIsUndone)
{
    add_motor_instance(*w_);
    w_->_doc().set(u"logic_routines",
                   List{Value(Dict{{QStringLiteral("name"), QStringLiteral("Main")},
                                   {QStringLiteral("source"),
                                    QStringLiteral("VAR\n  m : Motor_UDT;\nEND_VAR\nm.Speed := 1.0;")}})});
    ASSERT_NE(button_on(*w_, QStringLiteral("Motor1.Speed")), nullptr);
    const Value defs = Value(w_->_doc().logic_udt_defs()).deep_copy();
    const Value tags = Value(w_->_doc().tags()).deep_copy();
    const Value routines = Value(w_->_doc().logic_routines()).deep_copy();
    // An open editor would save the old names back.
    auto* editor = new QDialog(w_.get());
    editor->setWindowTitle(QStringLiteral("Routine Editor"));
    editor->show();

    prompter_.answer(on_dialog<widgets::UdtTypesManagerDialog>([](widgets::UdtTypesManagerDialog& m) {
        m._table->selectRow(0);
        m.btn_edit->click();
        m.btn_close->click();
    }));
    prompter_.answer(on_dialog<widgets::UdtMemberEditorDialog>([](widgets::UdtMemberEditorDialog& d) {
        d._table->item(0, 0)->setText(QStringLiteral("Velocity"));
        d._save();
    }));
    prompter_.answer(QMessageBox::Ok);  // the refusal, over the manager
    tag_browser(*w_)._open_udt_types();

    EXPECT_EQ(Value(w_->_doc().logic_udt_defs()), defs);
    EXPECT_EQ(Value(w_->_doc().tags()), tags);
    EXPECT_EQ(Value(w_->_doc().logic_routines()), routines);
    const std::vector<widgets::PromptCall> shown = warnings(prompter_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Edit Type"));
    EXPECT_TRUE(shown[0].text.endsWith(QStringLiteral("The type \"Motor_UDT\" is left as it was.")));
    delete editor;
}

}  // namespace
}  // namespace hmi::test
