// A camera widget on the canvas in Edit mode always shows its placeholder:
// right after it is dropped and its address typed in while it is selected,
// and again after a run.
#include "window_fixture.h"

#include "properties/properties_panel.h"
#include "widgets/base/canvas.h"
#include "widgets/types/camera_widget.h"
#include "widgets/types/widget_types.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace hmi::test {
namespace {

QLineEdit* url_field(PropertiesPanel& panel)
{
    for (QGroupBox* g : panel.findChildren<QGroupBox*>()) {
        auto* form = qobject_cast<QFormLayout*>(g->layout());
        if (g->title() != u"Camera / Video" || !form)
            continue;
        for (int i = 0; i < form->rowCount(); ++i) {
            QLayoutItem* l = form->itemAt(i, QFormLayout::LabelRole);
            auto* lw = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (lw && lw->text() == u"URL:")
                return form->itemAt(i, QFormLayout::FieldRole)->widget()->findChild<QLineEdit*>();
        }
    }
    return nullptr;
}

// The placeholder's dashed frame, in the canvas's own picture of itself.
bool shows_placeholder(widgets::Canvas& canvas, widgets::CameraWidget* camera)
{
    if (!camera || !camera->isVisible())
        return false;
    // The selection's frame would hide the placeholder's.
    canvas._set_selection({});
    QCoreApplication::processEvents();
    const QImage picture = canvas.grab().toImage();
    const QPoint corner = camera->geometry().topLeft() + QPoint(1, 1);
    const QColor frame(u"#a0aabb");
    int hits = 0;
    for (int dx = 0; dx < 40; ++dx)
        hits += picture.pixelColor(corner + QPoint(dx, 0)) == frame;
    return hits > 0;
}

class CameraEditLookTest : public WindowTest {};

TEST_F(CameraEditLookTest, TheCameraShowsItsPlaceholderInEditModeAfterItsUrlIsSetAndAfterARun)
{
    auto w = make_window();
    w->resize(1400, 900);
    w->show();
    widgets::Canvas& canvas = *w->_canvas;
    // As a drop from the palette: the new widget is the one selected.
    auto* camera = qobject_cast<widgets::CameraWidget*>(widgets::create_widget(u"CameraWidget", &canvas).release());
    ASSERT_NE(camera, nullptr);
    canvas.add_widget(camera, QPoint(200, 200));
    canvas._set_selection({camera});
    ASSERT_EQ(w->_panels.props->widget(), camera);
    QLineEdit* url = url_field(*w->_panels.props);
    ASSERT_NE(url, nullptr);
    url->setText(QStringLiteral("http://127.0.0.1:9/video"));
    emit url->editingFinished();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows_placeholder(canvas, camera));

    w->_act_edit->setChecked(true);
    QCoreApplication::processEvents();
    w->_act_edit->setChecked(false);
    QCoreApplication::processEvents();
    // Edit mode builds the screen's widgets anew.
    ASSERT_EQ(canvas.widgets().size(), 1);
    camera = qobject_cast<widgets::CameraWidget*>(canvas.widgets().front());
    EXPECT_TRUE(shows_placeholder(canvas, camera));
}

}  // namespace
}  // namespace hmi::test
