// The properties panel in the window: selection shows the widget, edits mark
// the project unsaved and become one undo step, and a saved project keeps
// what was edited in the panel.
#include "window_fixture.h"

#include "core/json.h"
#include "core/record.h"
#include "properties/properties_panel.h"

#include <QColorDialog>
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
        if (g->title() != group || g->signalsBlocked())
            continue;
        auto* form = qobject_cast<QFormLayout*>(g->layout());
        for (int i = 0; i < form->rowCount(); ++i) {
            QLayoutItem* l = form->itemAt(i, QFormLayout::LabelRole);
            auto* lw = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (lw && lw->text() == label) {
                QWidget* f = form->itemAt(i, QFormLayout::FieldRole)->widget();
                return qobject_cast<T*>(f) ? qobject_cast<T*>(f) : f->findChild<T*>();
            }
        }
    }
    return nullptr;
}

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
    ASSERT_EQ(w->_panels.props->widget(), gauge);
    w->_unsaved = false;
    const qsizetype steps = w->_canvas->undo_stack().size();

    QSpinBox* x = panel_field<QSpinBox>(*w->_panels.props, QStringLiteral("Geometry"), QStringLiteral("X:"));
    ASSERT_NE(x, nullptr);
    for (int i = 0; i < 3; ++i)
        x->stepUp();
    EXPECT_EQ(gauge->x(), 103);
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(w->_undo_debounce->isActive());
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
        prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
            static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x33, 0x66, 0x99));
            return int(QDialog::Accepted);
        }));
        panel_field<QPushButton>(p, QStringLiteral("Font"), QStringLiteral("Text color:"))->click();
        panel_field<QSpinBox>(p, QStringLiteral("Geometry"), QStringLiteral("W:"))->setValue(200);
        w->_save_project(path);
    }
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

}  // namespace
}  // namespace hmi::test
