// What the window's style sheets must keep readable: disabled menu entries
// drawn as disabled, and check boxes whose box shows against a light dialog;
// and what the canvas's surroundings must keep: every widget type drawn as
// it was when the scroll area's style sheet reached every canvas widget.
#include "window_fixture.h"

#include "project/widget_records.h"
#include "shell/grid_dialog.h"
#include "shell/main_window.h"
#include "shell/screen_bar.h"
#include "support/pixels.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/base/sheet_color.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace hmi::test {
namespace {

// Every menu of the menu bar and of the toolbar's drop-down buttons: an
// enabled entry in the menus' dark text, a disabled one clearly greyed.
TEST_F(WindowTest, DisabledMenuEntriesLookDisabled)
{
    auto w = make_window();
    QList<QMenu*> menus;
    for (QAction* a : w->menuBar()->actions()) {
        if (a->menu())
            menus << a->menu();
    }
    for (QToolBar* row : w->findChildren<QToolBar*>()) {
        for (QToolButton* b : row->findChildren<QToolButton*>()) {
            if (b->menu())
                menus << b->menu();
        }
    }
    int disabled_seen = 0;
    for (QMenu* menu : menus) {
        SCOPED_TRACE(menu->title().toStdString());
        // The entries as the open menu draws them.
        menu->popup(QPoint(0, 0));
        const QImage image = menu->grab().toImage();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || a->menu() || a->text().isEmpty() || !a->isVisible())
                continue;
            // A pictograph keeps its own colours whatever the pen's.
            const QString text = a->text();
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate() || c.unicode() >= 0x2190; }))
                continue;
            SCOPED_TRACE(a->text().toStdString());
            const int grey = darkest_grey(image, menu->actionGeometry(a));
            if (a->isEnabled()) {
                EXPECT_LT(grey, 100);
            } else {
                EXPECT_GT(grey, 140);
                ++disabled_seen;
            }
        }
        menu->hide();
    }
    EXPECT_GT(disabled_seen, 0);
}

// The grid dialog's check boxes show their box against its background.
TEST_F(WindowTest, GridDialogCheckBoxesShowTheirBox)
{
    widgets::Canvas canvas;
    GridDialog dialog(&canvas);
    dialog.show();
    for (QCheckBox* box : {dialog._show_zones, dialog._auto_size}) {
        SCOPED_TRACE(box->text().toStdString());
        for (const bool on : {false, true}) {
            box->setChecked(on);
            QStyleOptionButton opt;
            opt.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
            EXPECT_LT(darkest_grey(box->grab().toImage(), indicator), 165);
        }
    }
}

// At 1280 pixels wide the main row holds every item, the connection group
// included, with room to spare for fonts whose pictographs run wider than
// the test machine's: nothing goes behind the row's "»" button.
TEST_F(WindowTest, MainToolbarRowFitsA1280PixelWindow)
{
    auto w = make_window();
    w->resize(1280, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    QToolBar* row = w->_toolbar;
    auto* more = row->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    EXPECT_FALSE(more->isVisible());
    int needed = 0;
    for (QAction* a : row->actions()) {
        QWidget* item = row->widgetForAction(a);
        if (!item || item->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
            continue;
        EXPECT_TRUE(item->isVisible()) << a->iconText().toStdString();
        needed += item->width();
    }
    auto* group = row->findChild<QWidget*>(QStringLiteral("connection_group"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isVisible());
    EXPECT_LE(group->geometry().right(), row->contentsRect().right());
    EXPECT_LE(needed, row->width() - 48);
}

// How many pixels of two pictures differ (all of them for another size).
int differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

// The window's parts are made in their places, each given its sheet before
// anything goes in: as built, each looks as it does once Qt has styled all
// of it again (a part styled before its place or its name was known would
// keep the look it had then).
TEST_F(WindowTest, TheWindowsPartsLookAsBuiltAsWhenStyledAgain)
{
    auto w = make_window();
    w->resize(1280, 800);
    w->show();
    w->_comms_overlay->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    const std::vector<QWidget*> parts{w->_screen_bar, w->statusBar(), w->_connection_group, w->_comms_overlay,
                                      w->_scroll};
    for (QWidget* part : parts) {
        SCOPED_TRACE(part->metaObject()->className());
        ASSERT_TRUE(part->isVisible());
        const QImage built = part->grab().toImage();
        // Setting a widget's sheet again restyles it and all that is in it;
        // one without a sheet of its own is restyled through its parent's.
        QWidget* restyled = part->styleSheet().isEmpty() ? part->parentWidget() : part;
        restyled->setStyleSheet(restyled->styleSheet());
        QCoreApplication::processEvents();
        EXPECT_EQ(differing_pixels(built, part->grab().toImage()), 0);
    }
}

// The scroll area around the canvas once had a style sheet without a
// selector, which reached every canvas widget and every part of one. The
// empty canvas in its scroll area, and each widget type in the states below,
// are drawn with the window's styling and again with that sheet put back, in
// the same process, and must match pixel for pixel. A widget locked
// read-only also shows its own picture under the translucent grey cover (the
// widget's own sheet, and for a type without one that sheet, once hid the
// cover or made it an opaque box).
TEST_F(WindowTest, CanvasWidgetsLookAsWhenTheScrollAreasSheetReachedThem)
{
    const QString earlier_sheet = QStringLiteral("border:none; background:%1;").arg(C_CANVAS_BG);
    auto w = make_window();
    w->resize(1280, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QString sheet = w->_scroll->styleSheet();
    // `area` of the canvas (the whole scroll area when null) drawn with the
    // window's styling as it stands (the first time, as the window was
    // built: a sheet set again restyles what the build may have left
    // unstyled), and with the earlier sheet.
    const auto pictures = [&](const QRect& area) {
        std::pair<QImage, QImage> shots;
        for (QImage* shot : {&shots.first, &shots.second}) {
            if (shot == &shots.second)
                w->_scroll->setStyleSheet(earlier_sheet);
            QCoreApplication::processEvents();
            *shot = area.isNull() ? w->_scroll->grab().toImage() : w->_canvas->grab(area).toImage();
        }
        w->_scroll->setStyleSheet(sheet);
        return shots;
    };
    {
        SCOPED_TRACE("the empty canvas in its scroll area, scrolled");
        w->resize(500, 400);
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->_scroll->verticalScrollBar()->isVisible());
        const auto [now, earlier] = pictures(QRect());
        EXPECT_EQ(differing_pixels(now, earlier), 0);
        w->resize(1280, 800);
    }
    {
        SCOPED_TRACE("the empty canvas in its scroll area");
        const auto [now, earlier] = pictures(QRect());
        EXPECT_EQ(differing_pixels(now, earlier), 0);
    }
    // Security on and nobody logged in: a widget for Operators only, set to
    // Read-only, is locked under its grey cover.
    w->session().operator_session().set_security_enabled(true);
    const Value locked_groups(List{Value("Operators")});
    const int cover_alpha = 90;
    const auto covered = [&](QRgb below) {
        const auto mix = [&](int c) { return (120 * cover_alpha + c * (255 - cover_alpha) + 127) / 255; };
        return qRgb(mix(qRed(below)), mix(qGreen(below)), mix(qBlue(below)));
    };
    // The states: the default widget in Edit mode, in Run mode and locked in
    // Run mode; in Run mode, its record with every colour a text that names
    // none (the type's sheets leave those declarations out, where the earlier
    // sheet's border and background came through), and with every flag
    // turned (other sheets: no background, no frame, ...).
    static const char* const states[] = {" in Edit mode", " in Run mode", " locked in Run mode",
                                         " in Run mode without its colours", " in Run mode with its flags turned"};
    for (const widgets::WidgetType& type : widgets::widget_registry()) {
        for (const int state : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(type.name.toString().toStdString() + states[state]);
            Dict record;
            if (state >= 3) {
                for (const auto& [key, value] : type.create(type.name, nullptr)->to_dict()) {
                    const bool colour = value.is_string() && value.as_string().startsWith(u'#') &&
                                        widgets::color_of(value).isValid();
                    if (state == 3 && colour)
                        record.set(key, Value("none"));
                    else if (state == 4 && value.is_bool() && key != u"visibility_enabled")
                        record.set(key, Value(!value.as_bool()));
                    else
                        record.set(key, value);
                }
            }
            record.set(QStringLiteral("type"), Value(type.name.toString()));
            record.set(QStringLiteral("widget_id"), Value("look"));
            record.set(QStringLiteral("x"), Value(40));
            record.set(QStringLiteral("y"), Value(40));
            if (state == 2) {
                record.set(QStringLiteral("allowed_groups"), locked_groups);
                record.set(QStringLiteral("auth_mode"), Value(AUTH_MODE_READ_ONLY.toString()));
            }
            w->_canvas->set_edit_mode(state == 0);
            w->_canvas->load_dict(Dict{{"widgets", Value(List{Value(record)})}});
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the layer before
            const QList<widgets::HMIWidget*> widgets = w->_canvas->findChildren<widgets::HMIWidget*>();
            ASSERT_EQ(widgets.size(), 1);
            const QRect area = widgets[0]->geometry().adjusted(-4, -4, 4, 4);
            const auto [now, earlier] = pictures(area);
            EXPECT_EQ(differing_pixels(now, earlier), 0);
            if (state != 2)
                continue;
            // Inside the widget's rectangle (the picture's edge is 4 pixels
            // outside it), away from corners the widget's sheet may round,
            // each pixel is the locked widget's own under the cover, give or
            // take the rounding of the blend.
            auto* cover = const_cast<QWidget*>(widgets[0]->auth_overlay());
            ASSERT_NE(cover, nullptr);
            cover->hide();
            const QImage uncovered = w->_canvas->grab(area).toImage();
            cover->show();
            int not_covered = 0;
            const int inset = 4 + 8;
            for (int y = inset; y < now.height() - inset; ++y) {
                for (int x = inset; x < now.width() - inset; ++x) {
                    const QRgb want = covered(uncovered.pixel(x, y)), got = now.pixel(x, y);
                    not_covered += std::abs(qRed(want) - qRed(got)) > 2 || std::abs(qGreen(want) - qGreen(got)) > 2 ||
                                   std::abs(qBlue(want) - qBlue(got)) > 2;
                }
            }
            EXPECT_EQ(not_covered, 0);
        }
    }
}

}  // namespace
}  // namespace hmi::test
