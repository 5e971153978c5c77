// The opener the banner section calls: what its finish reads from the editor
// it opened, and the clipboard shared by editors opened one after another.
#include "features/alarms/ui/alarms_module.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "properties/alarm_banner_section.h"
#include "runtime/project_session.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

TEST(AlarmListOpener, FinishReadsChangedAndWidthsBeforeTheEditorGoes)
{
    widgets::RecordingPrompter prompter;
    List clipboard;
    const AlarmRowsEditorOpener open = alarm_list_editor_opener(clipboard, prompter);
    List rows = json_parse(QByteArray(R"([{"tag":"A","priority":"Medium"}])")).as_list();

    AlarmRowsEditor ed = open(rows, {}, nullptr, List{100, 90, 240, 90, 110});
    ASSERT_NE(ed.dialog, nullptr);
    ed.dialog->setAttribute(Qt::WA_DeleteOnClose);
    bool seen_changed = true;
    List seen_widths;
    QObject::connect(ed.dialog, &QDialog::finished, [&seen_changed, &seen_widths, ed](int) {
        seen_changed = ed.changed();
        seen_widths = ed.column_widths();
    });
    auto* dialog = qobject_cast<AlarmListDialog*>(ed.dialog);
    ASSERT_NE(dialog, nullptr);
    dialog->table()->item(0, 0)->setSelected(true);
    dialog->copy_rows();
    ed.dialog->show();
    ed.dialog->close();
    EXPECT_FALSE(seen_changed);
    EXPECT_EQ(json_dump(Value(seen_widths), -1), "[100, 90, 240, 90, 110]");
    EXPECT_EQ(json_dump(Value(rows), -1), R"([{"tag": "A", "priority": "Medium"}])");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the editor is gone its readers answer without it.
    EXPECT_FALSE(ed.changed());
    EXPECT_TRUE(ed.column_widths().empty());

    // A second banner's editor pastes what the first one copied.
    List other;
    AlarmRowsEditor second = open(other, {}, nullptr, List());
    auto* d2 = qobject_cast<AlarmListDialog*>(second.dialog);
    ASSERT_NE(d2, nullptr);
    EXPECT_TRUE(d2->paste_button()->isEnabled());
    d2->paste_button()->click();
    EXPECT_TRUE(second.changed());
    EXPECT_EQ(json_dump(Value(other), -1), R"([{"tag": "A", "priority": "Medium"}])");
    delete second.dialog;
}

// A window that binds the module's commands and nothing more.
class BareHost : public FeatureHost {
public:
    QWidget* host_window() override { return window.get(); }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { throw std::logic_error("no session"); }
    void host_mark_unsaved() override {}
    void host_show_status(const QString&, int) override {}

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    widgets::RecordingPrompter prompter;
};

TEST(AlarmListOpener, GoesWithTheWindowThatInstalledItButNotWithAnOlderOne)
{
    AlarmsModule first_module;
    AlarmsModule second_module;
    BareHost first;
    BareHost second;
    CommandBindings bindings;
    first_module.bind_commands(bindings, first);
    EXPECT_TRUE(alarm_rows_editor_opener_set());
    second_module.bind_commands(bindings, second);

    // The older window's end leaves the newer window's opener in place.
    first.window.reset();
    EXPECT_TRUE(alarm_rows_editor_opener_set());
    second.window.reset();
    EXPECT_FALSE(alarm_rows_editor_opener_set());
}

}  // namespace
