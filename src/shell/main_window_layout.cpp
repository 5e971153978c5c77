// The client area: one horizontal splitter with the left dock (palette, tag
// editor, project tree), the centre (screen bar over the canvas) and the right
// dock (properties panel over the AI panel), the right dock's split and the
// full-screen switch.
#include "shell/main_window.h"

#include "shell/ai_assistant_panel.h"
#include "widgets/base/canvas.h"
#include "shell/palette.h"
#include "shell/project_explorer_panel.h"
#include "properties/properties_panel.h"
#include "shell/screen_bar.h"
#include "shell/shutdown_menu_button.h"
#include "kit/services.h"
#include "kit/window_services.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace hmi {

namespace {

constexpr int HEADER_HEIGHT = 28;
constexpr int LEFT_DOCK_MIN_WIDTH = 140;
constexpr int RIGHT_DOCK_MIN_WIDTH = 220;

QString hex(QLatin1StringView c)
{
    return QString(c);
}

QString header_style()
{
    return QStringLiteral("background:%1; color:%2; font-weight:bold; font-size:9pt;")
        .arg(hex(C_PANEL_HDR), hex(C_TITLE_FG));
}

QLabel* new_header(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFixedHeight(HEADER_HEIGHT);
    label->setStyleSheet(header_style());
    return label;
}

void zero_margins(QBoxLayout* layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// A side dock whose contents may be made when it is first shown, whoever
// shows it: the runtime's docks are hidden in Run mode, and their header,
// tabs and splitter would be styled and measured for nothing.
class DockPane : public QWidget {
public:
    void fill_when_shown(std::function<void()> fill) { _fill = std::move(fill); }
    void setVisible(bool visible) override
    {
        if (visible && _fill)
            std::exchange(_fill, nullptr)();
        QWidget::setVisible(visible);
    }

private:
    std::function<void()> _fill;
};

}  // namespace

std::array<int, 2> right_splitter_sizes(int height, bool props_shown, bool ai_shown)
{
    const int total = std::max(height, 1);
    if (props_shown && ai_shown) {
        const int props = total * 45 / 100;
        return {props, total - props};
    }
    if (props_shown)
        return {total, 0};
    return {0, total};
}

void MainWindow::_build_ui(bool runtime)
{
    // The canvas's scroll area is styled from here, by its name: the area,
    // its viewport, its bars' containers and corner, and its bars. A sheet
    // of the area's own would have Qt restyle the whole area once more (its
    // bars are styled as it is made); one without a selector would reach
    // every canvas widget and every part of one.
    setStyleSheet(QStringLiteral("QMainWindow { background:%1; } QSplitter::handle { background:%2; }"
                                 "#canvas_scroll, #canvas_scroll > QWidget, #canvas_scroll > QWidget > QScrollBar "
                                 "{ border:none; background:%3; }")
                      .arg(hex(C_PANEL_BG), hex(C_BORDER), hex(C_CANVAS_BG)));
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* central_layout = new QHBoxLayout(central);
    zero_margins(central_layout);

    _main_splitter = new QSplitter(Qt::Horizontal);
    _main_splitter->setObjectName(QStringLiteral("_main_splitter"));
    _main_splitter->setChildrenCollapsible(false);
    central_layout->addWidget(_main_splitter);

    // The three panes take their places in the splitter before anything
    // goes in: the splitter measures its panes at each insertion, and a pane
    // added whole would be styled and measured again, everything in it. The
    // runtime's side docks stay hidden, so nothing measures them.
    auto* left_pane = new DockPane;
    auto* right_pane = new DockPane;
    _left_dock = left_pane;
    auto* centre = new QWidget;
    _right_dock = right_pane;
    if (runtime) {
        _left_dock->hide();
        _right_dock->hide();
    }
    for (QWidget* pane : {_left_dock, centre, _right_dock})
        _main_splitter->addWidget(pane);

    // Left dock.
    _left_dock->setObjectName(QStringLiteral("_left_dock"));
    _left_dock->setMinimumWidth(LEFT_DOCK_MIN_WIDTH);
    _left_dock->setStyleSheet(
        QStringLiteral("background:%1; border-right:1px solid %2;").arg(hex(C_PANEL_BG), hex(C_BORDER)));
    zero_margins(new QVBoxLayout(_left_dock));

    // The runtime never shows the editor's panels: the few it ever builds
    // wait on the holder's shelf. The designer builds and places them here.
    if (runtime)
        _panels.make_shelf();
    _set_panel_makers(runtime);
    // The runtime's dock holds no panel and is hidden in Run mode: its
    // header and tabs are made when it is first shown.
    if (runtime)
        left_pane->fill_when_shown([this] { _fill_left_dock(); });
    else
        _fill_left_dock();

    // Centre: the screen bar over the canvas. The scroll area keeps the
    // canvas at its own size and scrolls when it is larger than the view.
    auto* centre_layout = new QVBoxLayout(centre);
    zero_margins(centre_layout);
    // Made in their places (see ScreenBar's constructor).
    _screen_bar = new ScreenBar(
        centre, nullptr, QStringLiteral("background:%1; border-bottom:1px solid %2;").arg(hex(C_TAB_BG), hex(C_BORDER)));
    centre_layout->addWidget(_screen_bar);
    // Named for the window's sheet (above) before it comes under the window:
    // the area styles its bars as it is made, and they are styled again, by
    // that sheet, when it moves there.
    _scroll = new CanvasScrollArea;
    _scroll->setObjectName(QStringLiteral("canvas_scroll"));
    _scroll->setParent(centre);
    _scroll->setWidgetResizable(false);
    _canvas = new widgets::Canvas;
    _canvas->set_prompter(_prompter);
    _canvas->set_operator_session(&_session->operator_session());
    _canvas->set_store_session(_session.get());
    _canvas->setAcceptDrops(true);
    _scroll->setWidget(_canvas);
    centre_layout->addWidget(_scroll, 1);

    // Right dock.
    _right_dock->setObjectName(QStringLiteral("_right_dock"));
    _right_dock->setMinimumWidth(RIGHT_DOCK_MIN_WIDTH);
    _right_dock->setStyleSheet(QStringLiteral("border-left:1px solid %1;").arg(hex(C_BORDER)));
    zero_margins(new QVBoxLayout(_right_dock));
    // As the left dock's: the runtime's is made when first shown.
    if (runtime)
        right_pane->fill_when_shown([this] { _fill_right_dock(); });
    else
        _fill_right_dock();

    // Only the centre grows or shrinks with the window.
    _main_splitter->setStretchFactor(0, 0);
    _main_splitter->setStretchFactor(1, 1);
    _main_splitter->setStretchFactor(2, 0);
    // The left pane starts at 200 pixels, or wider when its tabs and the Tags
    // panel's buttons need more to show their texts whole. The runtime's
    // holds no panel, and its header and empty tabs need less: it is not
    // measured.
    const int left_width = runtime ? 200 : std::max(200, _left_dock->sizeHint().width());
    _main_splitter->setSizes({left_width, 800, 290});
}

void MainWindow::_fill_left_dock()
{
    auto* left_layout = static_cast<QVBoxLayout*>(_left_dock->layout());
    left_layout->addWidget(new_header(QStringLiteral("  Project")));
    _left_tabs = new QTabWidget;
    _left_tabs->setStyleSheet(
        QStringLiteral("QTabWidget::pane { border:none; background:%1; }"
                       "QTabBar::tab { background:%2; color:#5577aa; padding:5px 10px; border:none;"
                       " border-bottom:2px solid transparent; font-size:8pt; }"
                       "QTabBar::tab:selected { color:%3; font-weight:bold; border-bottom:2px solid %3;"
                       " background:#ffffff; }"
                       "QTabBar::tab:hover { color:%3; background:#dce8f8; }")
            .arg(hex(C_PANEL_BG), hex(C_TAB_BG), hex(C_ACCENT)));
    // The tabs sit in their place before their pages go in: moving a page's
    // ancestors afterwards would restyle, and lay out again, everything in it.
    left_layout->addWidget(_left_tabs);
    // The designer's panels go in; the runtime's wait on the shelf.
    if (!_panels.shelf()) {
        _panels.palette.get();
        _panels.tag_browser.get();
        _panels.project_explorer.get();
    }
    // A tab widget not shown yet does not report its new pages to the
    // layout it is already in; the pane's width below reads that layout.
    _left_tabs->updateGeometry();
}

void MainWindow::_fill_right_dock()
{
    auto* right_layout = static_cast<QVBoxLayout*>(_right_dock->layout());
    right_layout->addWidget(new_header(QStringLiteral("  Property Editor")));
    _right_splitter = new QSplitter(Qt::Vertical);
    _right_splitter->setObjectName(QStringLiteral("_right_splitter"));
    _right_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background:#c8d0e0; height:4px; }"));

    if (!_panels.shelf()) {
        _panels.props.get();
        _panels.ai.get();
    }

    right_layout->addWidget(_right_splitter, 1);
}

void MainWindow::_set_panel_makers(bool runtime)
{
    const auto place_left = [this](QWidget* page, const QString& label) {
        if (_panels.shelf())
            page->setParent(_panels.shelf());
        else
            _left_tabs->addTab(page, label);
    };

    _panels.palette.set_maker(
        [] {
            auto* palette = new Palette;
            palette->setStyleSheet(QStringLiteral("background:%1; border:none;").arg(hex(C_PANEL_BG)));
            return palette;
        },
        [this, place_left] {
            Palette* palette = _panels.palette.built();
            place_left(palette, QStringLiteral("Components"));
            connect(palette, &Palette::open_dialogs_requested, this, [this] {
                _screens_ctl->run_command("_on_manage_dialogs", [this] { _screens_ctl->on_manage_dialogs(); });
            });
            // Clicking the pipe item flips the Connect Pipe action (see
            // _wire_signals for the way back).
            connect(palette, &Palette::connect_pipe_toggled, this, [this] { _act_connect_pipe->toggle(); });
            if (_act_connect_pipe && _act_connect_pipe->isChecked())
                palette->set_connect_pipe_active(true);
        });

    // The tags feature builds the Tags panel over the window's very tag list
    // object; a window without one has no such tab.
    _panels.tag_browser.set_maker(
        [this]() -> TagsPanel* {
            TagsPanelMaker* maker = _feature_host->services().find<TagsPanelMaker>();
            return maker ? maker->make_tags_panel() : nullptr;
        },
        [this, place_left] {
            TagsPanel* panel = _panels.tag_browser.built();
            if (!panel)
                return;
            // The references follow the panel's renames and guard its
            // deletions once the cross reference publishes its upkeep (the
            // designer's panel is built before: it is hooked then).
            if (TagReferenceUpkeep* upkeep = _feature_host->services().find<TagReferenceUpkeep>())
                upkeep->hook_panel(*panel);
            // "Edit as Text…" of a type's member editor opens the Logic
            // Editor's text editor of one type, on the member editor's scratch record.
            if (_logic_window_factory.available(LogicWindowKind::UdtEditor)) {
                panel->set_udt_text_editor_factory([this](Dict scratch, QWidget* parent) -> QDialog* {
                    LogicWindowRequest request;
                    request.kind = LogicWindowKind::UdtEditor;
                    request.record = std::move(scratch);
                    request.parent = parent;
                    return _logic_window_factory.create(request);
                });
            }
            place_left(panel, QStringLiteral("Tags"));
            connect(panel, &TagsPanel::tags_changed, this, &MainWindow::_on_tag_list_changed);
        });

    _panels.project_explorer.set_maker(
        [this] {
            auto* tree = new ProjectExplorerPanel;
            tree->set_prompter(_prompter);
            return tree;
        },
        [this, place_left, runtime] {
            _hook_project_explorer();
            place_left(_panels.project_explorer.built(), QStringLiteral("Project"));
            // Built on demand, it starts from the open project.
            if (runtime)
                _refresh_project_explorer();
        });

    _panels.props.set_maker([this] { return new PropertiesPanel(_panels.shelf()); },
                     [this] {
                         _hook_properties_panel();
                         if (!_panels.shelf())
                             _right_splitter->addWidget(_panels.props.built());
                         // An edit marks the project unsaved before the
                         // window's property handler runs.
                         connect(_panels.props.built(), &PropertiesPanel::properties_changed, this,
                                 &MainWindow::_mark_unsaved);
                         connect(_panels.props.built(), &PropertiesPanel::properties_changed, this,
                                 &MainWindow::_on_properties_changed);
                     });

    _panels.ai.set_maker([this] { return _ai->make_panel(); },
                        [this] {
                            AIAssistantPanel* panel = _panels.ai.built();
                            panel->_canvas = _canvas;
                            if (_panels.shelf())
                                panel->setParent(_panels.shelf());
                            else
                                _right_splitter->addWidget(panel);
                            panel->hide();
                        });
}

void MainWindow::_sync_right_splitter()
{
    // A splitter does not give a hidden pane's space back by itself. The
    // panes' own hidden flags count, not whether the dock is on screen.
    // A panel not built is not shown.
    // A runtime dock not shown yet has no splitter, and no pane to size.
    if (!_right_splitter)
        return;
    const PropertiesPanel* props = _panels.props.built();
    const AIAssistantPanel* ai = _panels.ai.built();
    const auto sizes = right_splitter_sizes(_right_splitter->height(), props && !props->isHidden(), ai && !ai->isHidden());
    _right_splitter->setSizes({sizes[0], sizes[1]});
}

// Full screen hides everything but the centre; leaving it shows what the
// mode shows.
void MainWindow::_on_fullscreen(bool checked)
{
    if (checked) {
        _left_dock->hide();
        _right_dock->hide();
        _set_chrome_visible(false);
        showFullScreen();
        return;
    }
    showMaximized();
    _set_chrome_visible(true);
    const bool in_edit = !_act_edit->isChecked();
    _left_dock->setVisible(in_edit);
    _right_dock->setVisible(in_edit);
    if (PropertiesPanel* props = _panels.props.built())
        props->setVisible(in_edit);
    if (AIAssistantPanel* ai = _panels.ai.built())
        ai->setVisible(in_edit && _act_ai_panel->isChecked());
    _sync_right_splitter();
}

void MainWindow::_set_chrome_visible(bool visible)
{
    if (visible)
        _late_chrome.place();
    menuBar()->setVisible(visible);
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setVisible(visible);
    statusBar()->setVisible(visible);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (_right_splitter)
        _sync_right_splitter();
    _status.reposition_user_badge();
    _status.reposition_comms_overlay();
    _status.reposition_shutdown_button();
}

}  // namespace hmi
