// What the window's style sheets must keep readable: disabled menu entries
// drawn as disabled, and check boxes whose box shows against a light dialog.
#include "window_fixture.h"

#include "shell/grid_dialog.h"
#include "support/pixels.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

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

}  // namespace
}  // namespace hmi::test
