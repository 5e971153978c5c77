// The alarm banner's section: its count line, the rows editor opened once
// and finished with or without a change, and the log cap applied only when
// an entry is finished.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/alarm_banner_section.h"
#include "widgets/types/alarm_banner.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace hmi::test {
namespace {

using widgets::AlarmBannerWidget;

// A stand-in for the rows editor: adds rows and resizes a column on demand.
struct TestEditor {
    int opened = 0;
    bool changed = false;
    List widths;
    QPointer<QDialog> dialog;
    List rows;
};

class AlarmSectionTest : public PanelTest {
protected:
    void SetUp() override
    {
        set_alarm_rows_editor_opener([this](List r, std::function<List()>, QWidget* parent, List widths) {
            ++editor.opened;
            editor.rows = r;
            editor.widths = widths;
            editor.dialog = new QDialog(parent);
            AlarmRowsEditor ed;
            ed.dialog = editor.dialog;
            ed.changed = [this] { return editor.changed; };
            ed.column_widths = [this] { return editor.widths; };
            return ed;
        });
        banner = new AlarmBannerWidget;
        adopt(banner, {100, 100});
        show(banner);
    }
    void TearDown() override { set_alarm_rows_editor_opener({}); }
    QLabel* count() const { return group(QStringLiteral("Alarms"))->findChild<QLabel*>(QStringLiteral("alarm_count")); }
    QPushButton* edit_button() const { return group(QStringLiteral("Alarms"))->findChild<QPushButton*>(); }

    TestEditor editor;
    AlarmBannerWidget* banner = nullptr;
};

TEST_F(AlarmSectionTest, CountLineAndASecondClickRaisesTheOpenEditor)
{
    EXPECT_EQ(count()->text(), "1 alarm configured");
    edit_button()->click();
    edit_button()->click();
    EXPECT_EQ(editor.opened, 1);
    ASSERT_TRUE(editor.dialog);

    // Closed without a change: nothing written, nothing signalled.
    editor.dialog->reject();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(banner->alarm_config_dialog(), nullptr);

    // Rows added and a column resized: one property edit, written back.
    edit_button()->click();
    EXPECT_EQ(editor.opened, 2);
    editor.rows.append(Value(Dict{{"tag", "A"}, {"condition", "1"}}));
    editor.rows.append(Value(Dict{{"tag", "B"}, {"condition", "1"}}));
    editor.changed = true;
    editor.widths = List{Value(90), Value(80)};
    editor.dialog->accept();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(count()->text(), "3 alarms configured");
    EXPECT_EQ(json_dump(banner->to_dict().get(u"config_column_widths"), -1), "[90, 80]");
    EXPECT_EQ(banner->alarms.size(), 3);
}

TEST_F(AlarmSectionTest, HidingTheBannerClosesItsEditor)
{
    edit_button()->click();
    ASSERT_TRUE(editor.dialog);
    editor.dialog->show();
    banner->hide();
    EXPECT_FALSE(editor.dialog && editor.dialog->isVisible());
}

TEST_F(AlarmSectionTest, TheCapAppliesOnlyWhenTheEntryIsFinished)
{
    QSpinBox* cap = field<QSpinBox>(QStringLiteral("Alarm Banner"), QStringLiteral("Max log entries:"));
    ASSERT_TRUE(cap);
    EXPECT_FALSE(cap->keyboardTracking());
    cap->setValue(500);  // a finished entry or an arrow step
    EXPECT_EQ(banner->to_dict().get(u"max_log_entries"), Value(500));
    EXPECT_EQ(changes, 1);
}

TEST(AlarmSectionSeam, WithoutAnEditorTheButtonIsDisabled)
{
    // The fixture's own test body, without an opener.
    struct NoEditor : PanelTest {
        void TestBody() override {}
    } t;
    auto* b = t.adopt(new AlarmBannerWidget, {100, 100});
    t.show(b);
    QPushButton* button = t.group(QStringLiteral("Alarms"))->findChild<QPushButton*>();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->toolTip().isEmpty());
}

}  // namespace
}  // namespace hmi::test
