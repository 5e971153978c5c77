// IODiagnosisDialog: the IO Diagnosis window. Every browsable tag with its
// type, live value and the time of its last update, a filter on the names,
// a watch list of chosen tags, and Force Value, which asks for a value with
// the touch dialogs (the keypad for numbers, the keyboard for STRING, the
// date-time picker for DATE_TIME) and hands it to whoever listens on
// write_requested; that listener reports back what the write path did
// (show_write_result), so a refused or unsent write never looks done.
//
// The window lists tens of thousands of tags and receives every value the
// project polls: update_tag is one hash lookup and one row notification, and
// a value's text is made only when a visible row is painted.
//
// Non-modal; everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "kit/diagnosis_windows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace hmi::widgets {
class Prompter;
}

namespace hmi {

// The tag list of the window: one row per tag record, found by name.
class IoTagModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TagColumn, TypeColumn, ValueColumn, UpdatedColumn, COLUMN_COUNT };

    struct Row {
        QString name;
        QString data_type;
        Value value;
        bool has_value = false;
        std::int64_t updated_ms = 0;  // 0: not updated since the window opened
    };

    explicit IoTagModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Replaces every row; values of names already known are kept.
    void set_tags(const List& tags, const QHash<QString, Value>& values);
    // Stores a value of a listed tag with the time; false for any other name.
    bool update_tag(const QString& tag, const Value& value, std::int64_t now_ms);
    // The row of a tag, or -1.
    int row_of(const QString& tag) const { return index_.value(tag, -1); }
    const Row& row(int r) const { return rows_[std::size_t(r)]; }
    int size() const { return int(rows_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A value's cell text: DATE_TIME tags as the shared date-time text,
    // every other tag as the diagnosis tables show values.
    static QString value_text(const Row& row);

private:
    std::vector<Row> rows_;
    QHash<QString, int> index_;
};

// The watch list: tag names in the user's order, showing the tag model's
// values.
class IoWatchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    IoWatchModel(const IoTagModel& tags, QObject* parent = nullptr) : QAbstractTableModel(parent), tags_(tags) {}

    void set_names(const QStringList& names);
    const QStringList& names() const { return names_; }
    // False when the name is already watched.
    bool add(const QString& name);
    void remove_at(int row);
    // The tag's value changed in the tag model.
    void tag_updated(const QString& tag);
    // The tag model was rebuilt.
    void tags_reset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void reindex();
    const IoTagModel& tags_;
    QStringList names_;
    QHash<QString, int> index_;
};

class IODiagnosisDialog : public IoDiagnosisWindow {
    Q_OBJECT
public:
    // The hits of one tag's cross reference, and the jump to a hit's target.
    using CrossReferenceFinder = std::function<List(const QString& tag_name)>;
    using CrossReferenceJump = std::function<void(const Value& target)>;
    // Opens the non-modal results window for a tag's hits.
    using CrossReferenceViewer =
        std::function<void(const QString& tag_name, const List& hits, CrossReferenceJump on_jump, QWidget* parent)>;
    // The wall clock of the update times (milliseconds since the epoch).
    using Clock = std::function<std::int64_t()>;

    // tags: the browsable tag records; value_cache: tag name to last known
    // value; watch_tags: the watch list's names.
    IODiagnosisDialog(const List& tags, const QHash<QString, Value>& value_cache, const QStringList& watch_tags,
                      widgets::Prompter& prompter, QWidget* parent = nullptr);

    // Enables the Cross Reference entry of the menus.
    void set_cross_reference_finder(CrossReferenceFinder find_fn, CrossReferenceJump jump_fn) override;
    void set_cross_reference_viewer(CrossReferenceViewer viewer) { _cross_reference_viewer = std::move(viewer); }
    void set_clock(Clock clock) { _clock = std::move(clock); }

    // Rebuilds the full tag list (the watch list stays as it is).
    void set_tags(const List& tags) override;
    // A new value of a tag: shown in the list and the watch list; a tag the
    // window does not list is ignored.
    void update_tag(const QString& tag, const Value& value) override;
    // What the write path did with a forced value: `message` is shown, in
    // red when the value was not written.
    void show_write_result(const QString& tag, bool ok, const QString& message) override;

    QStringList watch_tags() const { return _watch->names(); }
    void set_watch_tags(const List& names) override;
    const IoTagModel& tag_model() const { return *_tags; }
    const IoWatchModel& watch_model() const { return *_watch; }
    QLineEdit* filter_edit() const { return _filter; }
    QTableView* tag_view() const { return _tag_view; }
    QTableView* watch_view() const { return _watch_view; }
    QLabel* status_label() const { return _lbl_status; }
    // The tag names the filter shows, in list order.
    QStringList shown_tags() const;

    // Selects a tag in the list (clearing the filter when it hides it).
    void select_tag(const QString& tag);

    // The context menu of a tag (the caller owns and runs it).
    QMenu* context_menu_for(const QString& tag, bool in_watch_list);

public slots:
    void _on_add_to_watch();
    void _on_remove_from_watch();
    // Asks for a value for the selected tag (the watch list's selection when
    // it has the focus, else the list's) and requests the write.
    void _on_force_value();
    void force_value(const QString& tag);

private:
    QString _selected_tag() const;
    QString _selected_watch_tag() const;
    void _open_cross_reference(const QString& tag);
    void _show_context_menu(QTableView* view, const QPoint& pos, bool in_watch_list);
    std::int64_t _now() const;

    widgets::Prompter& _prompter;
    IoTagModel* _tags = nullptr;
    IoWatchModel* _watch = nullptr;
    QSortFilterProxyModel* _proxy = nullptr;
    QLineEdit* _filter = nullptr;
    QTableView* _tag_view = nullptr;
    QTableView* _watch_view = nullptr;
    QPushButton* _btn_add_watch = nullptr;
    QPushButton* _btn_remove_watch = nullptr;
    QPushButton* _btn_force = nullptr;
    QLabel* _lbl_status = nullptr;
    bool _last_focus_watch = false;
    CrossReferenceFinder _find_cross_references;
    CrossReferenceJump _jump_to_cross_reference;
    CrossReferenceViewer _cross_reference_viewer;
    Clock _clock;
};

}  // namespace hmi
