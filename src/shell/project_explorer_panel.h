// ProjectExplorerPanel: the tree of the project's screens, popup dialogs,
// master templates, routines, sequences, ladder routines and function blocks
// ("Project" tab of the left pane).
//
// The panel holds no project data: the window rebuilds the whole tree from
// its lists (refresh) after every change and carries out what the panel's
// signals ask for. A screen is named by its position in the screen list,
// everything else by its record id. Each category keeps its expanded or
// collapsed state from one rebuild to the next.
#pragma once

#include "core/value.h"

#include <QWidget>

#include <functional>

class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace hmi::widgets {
class Prompter;
}

namespace hmi {

class ProjectExplorerPanel : public QWidget {
    Q_OBJECT

public:
    explicit ProjectExplorerPanel(QWidget* parent = nullptr);

    // The context menu runs through the prompter when one is set.
    void set_prompter(widgets::Prompter* prompter) { _prompter = prompter; }
    // Whether a category's "Add New ..." can be served ("routine",
    // "sequence", "ladder", "function_block"); an entry that cannot is shown
    // disabled with the not-available tooltip. Unset: all can.
    void set_add_available(std::function<bool(const QString& category)> available)
    {
        _add_available = std::move(available);
    }

    // Rebuilds the tree; the screen at `current_screen` is drawn bold.
    void refresh(const List& screens, const List& dialogs, const List& masters, int current_screen,
                 const List& routines = List(), const List& sequences = List(),
                 const List& ladder_routines = List(), const List& function_blocks = List());

    QTreeWidget* tree() const { return _tree; }

    void _on_item_double_clicked(QTreeWidgetItem* item, int column);
    void _on_context_menu(const QPoint& pos);

signals:
    // A double-click on an item: the screen's position in the screen list, or
    // the item's id.
    void screen_activated(int index);
    void dialog_activated(int dialog_id);
    void master_activated(int master_id);
    void routine_activated(int routine_id);
    void sequence_activated(int sequence_id);
    void ladder_activated(int ladder_id);
    void function_block_activated(int fb_id);
    // "Add New ..." of a category's context menu.
    void routine_add_requested();
    void sequence_add_requested();
    void ladder_add_requested();
    void function_block_add_requested();

private:
    QTreeWidget* _tree = nullptr;
    widgets::Prompter* _prompter = nullptr;
    std::function<bool(const QString& category)> _add_available;
    // The category items of the last rebuild, in category order.
    QList<QTreeWidgetItem*> _category_nodes;
};

}  // namespace hmi
