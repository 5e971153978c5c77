#include "widgets/types/alarm_log_model.h"

#include "core/record.h"
#include "project/alarm_records.h"

#include <QBrush>
#include <QColor>
#include <QFont>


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
    emit changing();
    beginResetModel();
    _log = log;
    _shown.clear();
    for (const Value& e : _log)
        _shown.push_back(shown_of(e));
    rebuild_open();
    endResetModel();
}

void AlarmLogModel::sync()
{
    sync_rows();
    emit settled();
}

void AlarmLogModel::sync_rows()
{
    const List& log = _log;
    const std::size_t n = std::size_t(log.size()), m = _shown.size();
    // The usual edits: the oldest entries trimmed from the front, new ones
    // appended. The entry the log now starts with is found among the first
    // rows shown; when the last row shown then stands where the rows kept
    // would end, the rows kept are exactly those in between (the log keeps
    // its entries' order and adds only at its end, so a row lost in between
    // would pull the last one forward).
    if (m > 0 && n > 0) {
        const void* first = id_of(log[0]);
        if (first) {
            std::size_t trimmed = 0;
            while (trimmed < m && _shown[trimmed].id != first)
                ++trimmed;
            const std::size_t kept = m - trimmed;
            if (trimmed < m && kept <= n && _shown.back().id
                && id_of(log[qsizetype(kept - 1)]) == _shown.back().id) {
                sync_ends(trimmed);
                return;
            }
        }
    }
    sync_walk();
}

void AlarmLogModel::recheck_flags()
{
    sync();
    update_flags(true);
}

void AlarmLogModel::sync_ends(std::size_t trimmed)
{
    if (trimmed > 0) {
        emit changing();
        beginRemoveRows(QModelIndex(), row_of(trimmed - 1), row_of(0));
        _shown.erase(_shown.begin(), _shown.begin() + std::ptrdiff_t(trimmed));
        std::size_t gone = 0;
        while (gone < _open.size() && _open[gone] < trimmed)
            ++gone;
        _open.erase(_open.begin(), _open.begin() + std::ptrdiff_t(gone));
        for (std::size_t& i : _open)
            i -= trimmed;
        endRemoveRows();
    }
    update_flags(false);
    insert_new();
}

void AlarmLogModel::sync_walk()
{
    // The log only grows at its end and loses entries anywhere, so the rows
    // still shown are the old ones that match the log in order; the rest go,
    // and whatever the log holds beyond them is new.
    const List& log = _log;
    const std::size_t n = std::size_t(log.size());
    std::vector<bool> keep(_shown.size(), false);
    std::size_t j = 0;
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        if (j < n && id_of(log[qsizetype(j)]) == _shown[i].id) {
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
        emit changing();
        beginRemoveRows(QModelIndex(), row_of(i - 1), row_of(first));
        _shown.erase(_shown.begin() + std::ptrdiff_t(first), _shown.begin() + std::ptrdiff_t(i));
        keep.erase(keep.begin() + std::ptrdiff_t(first), keep.begin() + std::ptrdiff_t(i));
        endRemoveRows();
        i = first;
    }
    rebuild_open();
    update_flags(false);
    insert_new();
}

void AlarmLogModel::insert_new()
{
    // New occurrences go on top.
    const std::size_t kept = _shown.size(), n = std::size_t(_log.size());
    if (n <= kept)
        return;
    emit changing();
    beginInsertRows(QModelIndex(), 0, int(n - kept - 1));
    for (std::size_t i = kept; i < n; ++i) {
        _shown.push_back(shown_of(_log[qsizetype(i)]));
        if (_shown.back().active)
            _open.push_back(i);
    }
    endInsertRows();
}

void AlarmLogModel::rebuild_open()
{
    _open.clear();
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        if (_shown[i].active)
            _open.push_back(i);
    }
}

void AlarmLogModel::update_flags(bool all)
{
    // A kept row whose flag changed repaints.
    const auto check = [this](std::size_t i) {
        const Value& e = _shown[i].entry;
        const bool active = flag(e, u"active"), ack = flag(e, u"ack");
        if (active != _shown[i].active || ack != _shown[i].ack) {
            _shown[i].active = active;
            _shown[i].ack = ack;
            const int r = row_of(i);
            emit changing();
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        }
    };
    if (all) {
        for (std::size_t i = 0; i < _shown.size(); ++i)
            check(i);
        rebuild_open();
        return;
    }
    std::size_t still = 0;
    for (const std::size_t i : _open) {
        check(i);
        if (_shown[i].active)
            _open[still++] = i;
    }
    _open.resize(still);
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
    // A table's paint asks each cell for about eight roles and shows four:
    // the others are answered before the entry is read.
    if (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::FontRole)
        return QVariant();
    // Rows are read from the entries as at the last sync: an edit of the log
    // the model has not been told of yet never shifts texts between rows.
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= int(_shown.size()))
        return QVariant();
    const Value entry = entry_at(index.row());
    if (role == Qt::DisplayRole) {
        const AlarmOccurrenceView v = view_alarm_occurrence(entry);
        switch (index.column()) {
        case 0: return v.occurred_at;
        case 1: return v.message;
        case 2: return v.priority;
        case 3: return v.group;
        case 4: return v.status();
        default: return v.ack_text();
        }
    }
    const bool active = entry.is_dict() && flag(entry, u"active");
    if (role == Qt::FontRole) {
        if (!active)
            return QVariant();
        QFont f;
        f.setBold(true);
        return f;
    }
    if (!active)
        return QBrush(QColor::fromRgb(role == Qt::BackgroundRole ? 0xffffff : 0x8899bb));
    const QString priority = alarm_occurrence_priority(entry);
    return QBrush(QColor::fromString(role == Qt::BackgroundRole ? alarm_priority_color(priority)
                                                                : alarm_priority_text_color(priority)));
}

QVariant AlarmLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return ALARM_LOG_COLS[std::size_t(section)].toString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace hmi::widgets
