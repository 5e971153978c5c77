#include "widgets/types/alarm_log_model.h"

#include "core/record.h"
#include "project/alarm_records.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <iterator>

namespace hmi::widgets {

AlarmLogModel::Shown AlarmLogModel::shown_of(const Value& entry)
{
    if (!entry.is_dict())
        return {entry, nullptr, false, false};
    return {entry, entry.as_dict().identity(), flag(entry, u"active"), flag(entry, u"ack")};
}

void AlarmLogModel::set_log(const List& log)
{
    if (log.same_object(_log)) {
        sync();
        return;
    }
    beginResetModel();
    _log = log;
    _shown.clear();
    _shown.reserve(std::size_t(_log.size()));
    for (const Value& e : _log)
        _shown.push_back(shown_of(e));
    endResetModel();
}

void AlarmLogModel::sync()
{
    // The log only grows at its end and loses entries anywhere, so the rows
    // still shown are the old ones that match the log in order; the rest go,
    // and whatever the log holds beyond them is new.
    const List& log = _log;
    const qsizetype n = log.size();
    // Values arrive far more often than occurrences: a log that holds the
    // same entries is checked for flag changes alone, without copying.
    if (std::size_t(n) == _shown.size()) {
        bool same = true;
        for (std::size_t i = 0; i < _shown.size() && same; ++i) {
            const Value& e = log[qsizetype(i)];
            same = e.is_dict() ? e.same_object(_shown[i].entry) : !_shown[i].id;
        }
        if (same) {
            update_flags();
            return;
        }
    }
    std::vector<Shown> now;
    now.reserve(std::size_t(n));
    for (const Value& e : log)
        now.push_back(shown_of(e));
    std::vector<bool> keep(_shown.size(), false);
    std::size_t j = 0;
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        if (j < now.size() && now[j].id == _shown[i].id) {
            keep[i] = true;
            ++j;
        }
    }
    // Removals from the newest down, each run of neighbours at once.
    for (std::size_t i = _shown.size(); i > 0;) {
        if (keep[i - 1]) {
            --i;
            continue;
        }
        std::size_t first = i - 1;
        while (first > 0 && !keep[first - 1])
            --first;
        // Rows run newest first: the run [first, i) is rows row_of(i-1)..row_of(first).
        beginRemoveRows(QModelIndex(), row_of(i - 1), row_of(first));
        _shown.erase(_shown.begin() + std::ptrdiff_t(first), _shown.begin() + std::ptrdiff_t(i));
        keep.erase(keep.begin() + std::ptrdiff_t(first), keep.begin() + std::ptrdiff_t(i));
        endRemoveRows();
        i = first;
    }
    update_flags();
    // New occurrences go on top.
    const std::size_t kept = _shown.size();
    if (now.size() > kept) {
        beginInsertRows(QModelIndex(), 0, int(now.size() - kept - 1));
        _shown.insert(_shown.end(), std::make_move_iterator(now.begin() + std::ptrdiff_t(kept)),
                      std::make_move_iterator(now.end()));
        endInsertRows();
    }
}

void AlarmLogModel::update_flags()
{
    // The kept rows: a flag that changed repaints its row.
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        const Value& e = _shown[i].entry;
        const bool active = flag(e, u"active"), ack = flag(e, u"ack");
        if (active != _shown[i].active || ack != _shown[i].ack) {
            _shown[i].active = active;
            _shown[i].ack = ack;
            const int r = row_of(i);
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        }
    }
}

Value AlarmLogModel::entry_at(int row) const
{
    if (row < 0 || row >= int(_shown.size()))
        return Value();
    return _shown[_shown.size() - 1 - std::size_t(row)].entry;
}

int AlarmLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_shown.size());
}

int AlarmLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ALARM_LOG_COLS.size());
}

QVariant AlarmLogModel::data(const QModelIndex& index, int role) const
{
    // Rows are read from the entries as at the last sync: an edit of the log
    // the model has not been told of yet never shifts texts between rows.
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= int(_shown.size()))
        return QVariant();
    const AlarmOccurrenceView v = view_alarm_occurrence(entry_at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return v.occurred_at;
        case 1: return v.message;
        case 2: return v.priority;
        case 3: return v.group;
        case 4: return v.status();
        default: return v.ack_text();
        }
    case Qt::BackgroundRole:
        return QBrush(v.active ? QColor::fromString(alarm_priority_color(v.priority)) : QColor(QStringLiteral("#ffffff")));
    case Qt::ForegroundRole:
        return QBrush(v.active ? QColor::fromString(alarm_priority_text_color(v.priority))
                               : QColor(QStringLiteral("#8899bb")));
    case Qt::FontRole:
        if (v.active) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant AlarmLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return ALARM_LOG_COLS[std::size_t(section)].toString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace hmi::widgets
