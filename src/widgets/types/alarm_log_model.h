// AlarmLogModel: a banner's occurrence log as a table, newest first.
//
// The log is a shared List that others edit in place (the evaluation appends
// and trims, the list window acknowledges and deletes), so the model cannot
// be told of each edit. sync() compares the log with what the model showed
// last (entry identity, active, ack) and reports only the difference: new
// occurrences are inserted at the top, removed entries are removed where they
// stood, and an entry whose active or ack flag changed is reported as
// changed. A view's selection and scroll position follow the entries.
//
// An alarm transition costs the same however long the log: the rows kept
// are found from the log's two ends (the log only grows at its end), and
// only the open occurrences' flags are read again, since "active" only ever
// goes from true to false, by the evaluation's clear. An acknowledge is the
// operator's edit, not the evaluation's: whoever sets "ack" calls
// recheck_flags(), which reads every row's flags again.
#pragma once

#include "core/value.h"

#include <QAbstractTableModel>

#include <deque>
#include <vector>

namespace hmi::widgets {

class AlarmLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit AlarmLogModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows `log` (a handle on the list, not a copy): a list other than the
    // one shown resets the rows, the same list is synced.
    void set_log(const List& log);
    // Brings the rows in line with the log's present state.
    void sync();
    // sync(), and every row's flags read again (after an acknowledge).
    void recheck_flags();

    // The log entry a row shows as at the last sync (a null Value outside
    // the rows).
    Value entry_at(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // Emitted before each report of a change to the rows (an insert, a
    // removal, a reset or a row's flags), ahead of the views' own reaction.
    void changing();
    // Emitted once a sync has reported all its changes: the rows match the
    // log again (a view may hold back its reaction to a removal until then,
    // in case rows come back in the same sync).
    void settled();

private:
    // What a row shows of its entry, oldest first (the log's order).
    struct Shown {
        Value entry;  // a handle on the log's entry
        const void* id;
        bool active;
        bool ack;
    };
    static Shown shown_of(const Value& entry);
    static const void* id_of(const Value& entry) { return entry.is_dict() ? entry.as_dict().identity() : nullptr; }
    // The rows' changes when the log lost its `trimmed` oldest entries and
    // gained entries at its end only: rows leave at the bottom, new ones
    // come in on top.
    void sync_ends(std::size_t trimmed);
    // The rows' changes for any edit: a walk of the whole log.
    void sync_walk();
    void sync_rows();
    // The log's entries past the rows shown, as new rows on top.
    void insert_new();
    // Reports the open rows whose active or ack flag changed; `all`: every
    // row's, open or not.
    void update_flags(bool all);
    void rebuild_open();
    int row_of(std::size_t index) const { return int(_shown.size() - 1 - index); }

    List _log;
    // A deque: the oldest rows leave at its front, one by one, however long
    // the log.
    std::deque<Shown> _shown;
    // The indices in _shown of the rows shown active, ascending: the only
    // rows whose flags the evaluation changes.
    std::vector<std::size_t> _open;
};

}  // namespace hmi::widgets
