// The properties panel in the window: selection shows the widget, edits mark
// the project unsaved and become one undo step, a saved project keeps what
// was edited in the panel, and so does Run mode.
#include "window_fixture.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "properties/properties_panel.h"

#include <QAbstractItemModel>
#include <QColorDialog>
#include <QComboBox>
#include <QListView>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace hmi::test {
namespace {

using widgets::HMIWidget;

// The field of the row labelled `label` in the group titled `group`.
template <class T>
T* panel_field(PropertiesPanel& panel, const QString& group, const QString& label)
{
    for (QGroupBox* g : panel.findChildren<QGroupBox*>()) {
        // A group with blocked signals is passed over even if its title matches; the search for
        // the browse button below follows the same rule.
        if (g->title() != group || g->signalsBlocked())
            continue;
        auto* form = qobject_cast<QFormLayout*>(g->layout());
        for (int i = 0; i < form->rowCount(); ++i) {
            QLayoutItem* l = form->itemAt(i, QFormLayout::LabelRole);
            // A row that spans both columns has no label item, hence the null check.
            auto* lw = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (lw && lw->text() == label) {
                QWidget* f = form->itemAt(i, QFormLayout::FieldRole)->widget();
                // The field may be the control itself or a container around it, such as an edit
                // with a button beside it; in the second case the first child of type T is taken.
                return qobject_cast<T*>(f) ? qobject_cast<T*>(f) : f->findChild<T*>();
            }
        }
    }
    // Null means that no row matched, or that its field holds no T.
    return nullptr;
}

// Types a value as a user would: setText() alone does not emit editingFinished, which Qt sends on
// Return or loss of focus, so it is emitted by hand.
void finish(QLineEdit* e, const QString& text)
{
    e->setText(text);
    emit e->editingFinished();
}

class PropertiesInWindowTest : public WindowTest {};

TEST_F(PropertiesInWindowTest, EditsMarkUnsavedAndABurstIsOneUndoStep)
{
    auto w = make_window();
    w->show();
    HMIWidget* gauge = widgets::create_widget(u"Gauge").release();
    gauge->move(100, 100);
    w->_canvas->add_widget(gauge);
    w->_canvas->_set_selection({gauge});
    // Selecting the widget is what binds the panel to it; the fields looked up below belong to
    // this gauge.
    ASSERT_EQ(w->_panels.props->widget(), gauge);
    // Cleared after the setup, so that only the panel edit can account for the flag checked below.
    // The undo count is taken here for the same reason.
    w->_unsaved = false;
    const qsizetype steps = w->_canvas->undo_stack().size();

    QSpinBox* x = panel_field<QSpinBox>(*w->_panels.props, QStringLiteral("Geometry"), QStringLiteral("X:"));
    ASSERT_NE(x, nullptr);
    // Three single steps take X from 100 to 103 and leave the debounce timer pending.
    for (int i = 0; i < 3; ++i)
        x->stepUp();
    EXPECT_EQ(gauge->x(), 103);
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(w->_undo_debounce->isActive());
    // Writes the pending step now instead of waiting for the timer. The stack grows by one, not by
    // three.
    w->_flush_undo_debounce();
    EXPECT_EQ(w->_canvas->undo_stack().size(), steps + 1);
}

TEST_F(PropertiesInWindowTest, PanelEditsSurviveSaveAndReopen)
{
    const QString path = dir_.filePath(QStringLiteral("edited.hmi"));
    {
        auto w = make_window();
        w->show();
        HMIWidget* nd = widgets::create_widget(u"NumericDisplay").release();
        nd->move(100, 100);
        w->_canvas->add_widget(nd);
        w->_canvas->_set_selection({nd});
        PropertiesPanel& p = *w->_panels.props;
        finish(panel_field<QLineEdit>(p, QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Tank_Level"));
        finish(panel_field<QLineEdit>(p, QStringLiteral("Display"), QStringLiteral("Units:")), QStringLiteral("m3"));
        // Queued before the click, because the colour dialog opens and closes within click(). The
        // colour 0x33, 0x66, 0x99 is stored as "#336699".
        prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
            static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x33, 0x66, 0x99));
            return int(QDialog::Accepted);
        }));
        panel_field<QPushButton>(p, QStringLiteral("Font"), QStringLiteral("Text color:"))->click();
        panel_field<QSpinBox>(p, QStringLiteral("Geometry"), QStringLiteral("W:"))->setValue(200);
        w->_save_project(path);
    }
    // The first window is gone by now, so whatever this one shows was read from the file.
    auto w = make_window();
    w->_load_project(path);
    const List widgets = list_of(dict_of(w->_doc().screens()[0], u"canvas"), u"widgets");
    ASSERT_EQ(widgets.size(), 1);
    const Dict record = widgets[0].as_dict();
    EXPECT_EQ(record.get(u"type"), Value(QStringLiteral("NumericDisplay")));
    EXPECT_EQ(record.get(u"tag_name"), Value(QStringLiteral("Tank_Level")));
    EXPECT_EQ(record.get(u"units"), Value(QStringLiteral("m3")));
    EXPECT_EQ(record.get(u"text_color"), Value(QStringLiteral("#336699")));
    EXPECT_EQ(record.get(u"w"), Value(200));
}

// A trend bound by the General "Tag:" row keeps its curve into Run mode and
// in the saved project.
TEST_F(PropertiesInWindowTest, ATrendBoundInTheGeneralRowKeepsItsCurveInRunMode)
{
    auto w = make_window();
    w->show();
    HMIWidget* trend = widgets::create_widget(u"TrendChart").release();
    trend->move(100, 100);
    w->_canvas->add_widget(trend);
    w->_canvas->_set_selection({trend});
    finish(panel_field<QLineEdit>(*w->_panels.props, QStringLiteral("General"), QStringLiteral("Tag:")),
           QStringLiteral("Tank_Level"));
    w->_act_edit->setChecked(true);
    QStringList curve_tags;
    // The canvas is searched again instead of reading trend, so the check holds whichever widget
    // object Run mode shows.
    for (HMIWidget* shown : w->_canvas->widgets()) {
        const Value curves = shown->to_dict().get(u"curves");
        if (shown->typeName() == u"TrendChart" && curves.is_list())
            curve_tags << str(curves.as_list()[0], u"tag_name");
    }
    // Comparing the whole list also fails if the chart appears twice or has lost its curve.
    EXPECT_EQ(curve_tags, QStringList{QStringLiteral("Tank_Level")});
    // The document is read after the return from Run mode, so it shows what the full round trip
    // left in it.
    w->_act_edit->setChecked(false);
    const List saved = list_of(dict_of(w->_doc().screens()[0], u"canvas"), u"widgets");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(str(list_of(saved[0].as_dict(), u"curves")[0], u"tag_name"), QStringLiteral("Tank_Level"));
}

// A property's "…" opens the tag picker: the user filters, creates a tag
// there and binds the widget to it.
TEST_F(PropertiesInWindowTest, BrowseFiltersCreatesATagAndBindsIt)
{
    auto w = make_window();
    w->show();
    w->_doc().set(u"tags", json_parse(R"([{"name": "Level", "data_type": "REAL"},
                                          {"name": "Pump", "data_type": "BOOL"}])").as_list());
    // The tags were set on the document directly, so the tag browser is given the list by hand.
    w->_panels.tag_browser->set_tags(w->_doc().tags());
    HMIWidget* gauge = widgets::create_widget(u"Gauge").release();
    w->_canvas->add_widget(gauge);
    w->_canvas->_set_selection({gauge});
    QPushButton* browse = nullptr;
    for (QGroupBox* g : w->_panels.props->findChildren<QGroupBox*>())
        if (g->title() == QStringLiteral("General") && !g->signalsBlocked())
            browse = g->findChild<QPushButton*>();
    ASSERT_NE(browse, nullptr);
    ASSERT_TRUE(browse->isEnabled());

    QStringList listed;
    // Two answers are queued, and they nest: the click on the new-tag button inside this one opens
    // the form that the second one fills in.
    prompter_.answer(widgets::RecordingPrompter::DialogAction([&](QDialog* dialog) {
        auto* picker = qobject_cast<widgets::TagBrowserDialog*>(dialog);
        // An ASSERT would return without a value, which a lambda returning int does not allow;
        // hence the EXPECT and the explicit rejection.
        EXPECT_NE(picker, nullptr);
        if (!picker)
            return int(QDialog::Rejected);
        // The filter ignores case: "lev" keeps "Level" and drops "Pump".
        picker->filter_edit()->setText(QStringLiteral("lev"));
        for (int r = 0; r < picker->view()->model()->rowCount(); ++r)
            listed << picker->view()->model()->index(r, 0).data().toString();
        picker->new_tag_button()->click();
        // Confirming right after the form closes takes the tag just created, although the filter
        // text is still set.
        picker->confirm_button()->click();
        return picker->result();
    }));
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* form) {
        // The form's fields are found by object name, so renaming them there breaks this step.
        form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("LevelHigh"));
        form->findChild<QComboBox*>(QStringLiteral("data_type"))->setCurrentText(QStringLiteral("REAL"));
        return int(QDialog::Accepted);
    }));
    browse->click();
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
    EXPECT_EQ(listed, QStringList{QStringLiteral("Level  [REAL]")});
    EXPECT_EQ(gauge->tag_name, QStringLiteral("LevelHigh"));
    // The two tags set above plus the new one, which is appended and so has index 2.
    ASSERT_EQ(w->_doc().tags().size(), 3);
    EXPECT_EQ(str(w->_doc().tags()[2], u"name"), QStringLiteral("LevelHigh"));
    EXPECT_EQ(str(w->_doc().tags()[2], u"data_type"), QStringLiteral("REAL"));
    EXPECT_TRUE(w->_unsaved);
}

}  // namespace
}  // namespace hmi::test
