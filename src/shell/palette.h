// Palette: the widget palette of the designer's left pane ("Components").
//
// Five categories, each a header strip above a list that shows all its rows
// (only the palette scrolls). Dragging a widget row onto the canvas creates
// that widget: the drag carries the widget type name as plain text. Two rows
// are actions: "Dialogs…" asks for the Dialog Manager, "Connect Pipe" toggles
// the window's pipe tool and shows by its colours whether the tool is armed.
//
// Drags start from the palette's event filter on the list viewports, not
// from the lists' own drag support: the row under the press decides, after
// a move of more than 6 px (Manhattan length), whatever the platform's drag
// distance.
#pragma once

#include "project/palette_categories.h"

#include <QLabel>
#include <QLatin1StringView>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class QListWidget;
class QListWidgetItem;
class QMimeData;

namespace hmi {

// A moved press starts a drag only beyond this Manhattan distance.
inline constexpr int PALETTE_DRAG_DISTANCE = 6;

class CategoryHeader : public QLabel {
    Q_OBJECT

public:
    explicit CategoryHeader(const QString& name, QWidget* parent = nullptr);
};

class Palette : public QWidget {
    Q_OBJECT

public:
    // Runs the drag of `data` from `source`; returns when the drop or the
    // cancellation is over. Replaceable so that tests see the drag start
    // without a nested drag loop.
    using DragStarter = std::function<void(QListWidget* source, std::unique_ptr<QMimeData> data)>;

    explicit Palette(QWidget* parent = nullptr);

    // Gives the Connect Pipe row its armed or disarmed look.
    void set_connect_pipe_active(bool active);

    void set_drag_starter(DragStarter starter) { _drag_starter = std::move(starter); }

    // The category lists, in category order, and the Connect Pipe row; their
    // rows are there from the first call or the first show on.
    const QList<QListWidget*>& lists() const;
    QListWidgetItem* connect_pipe_item() const;

    bool eventFilter(QObject* source, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

signals:
    // The "Dialogs…" row was clicked.
    void open_dialogs_requested();
    // The "Connect Pipe" row was clicked; carries no state.
    void connect_pipe_toggled();

private:
    void _on_item_clicked(QListWidgetItem* item);
    void _start_drag(QListWidget* source, const QString& type_name);
    // Adds the rows and fits each list to them, once. Const because the
    // accessors fill on demand; the rows are not part of the palette's state
    // a caller can tell apart.
    void _fill_rows() const;

    QList<QListWidget*> _lists;
    mutable QListWidgetItem* _connect_pipe_item = nullptr;
    mutable bool _rows_filled = false;
    std::optional<QPoint> _drag_start;
    QPointer<QListWidget> _drag_list;
    DragStarter _drag_starter;
};

}  // namespace hmi
