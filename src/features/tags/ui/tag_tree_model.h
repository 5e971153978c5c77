// The model behind the Tags panel's tree: the tag list as rows, the element
// tags of each UDT instance under one bold instance row, filtered by name.
//
// The texts a row shows are read out of the records once per rebuild, with
// their lower-cased forms; a change of the filter then only decides again
// which of them are shown and where, over those texts, and resets the model:
// no row object is made or destroyed per keystroke. The matches of the last
// few filters are kept until the next rebuild: typing a letter searches only
// what the shorter filter matched, and deleting it finds its matches again.
// Columns: "Tag", "Value", "Type".
#pragma once

#include "core/value.h"
#include "core/tag_filter.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::widgets {

class TagTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int COL_TAG = 0;
    static constexpr int COL_VALUE = 1;
    static constexpr int COL_TYPE = 2;
    // The marker an instance row carries in column 0's user-data role.
    static const QString INSTANCE_MARKER;

    explicit TagTreeModel(QObject* parent = nullptr);

    // Reads the list afresh and shows the rows that match the filter.
    void rebuild(const List& tags, const QString& filter);
    // Shows the rows of the texts read at the last rebuild that match.
    void set_filter(const QString& filter);
    const QString& filter() const noexcept { return filter_; }

    bool is_instance(const QModelIndex& index) const;
    // Column 0's text: the tag's name or the instance's name.
    QString row_text(const QModelIndex& index) const;
    // The record a tag row was built from (null for an instance row).
    Value record(const QModelIndex& index) const;
    // The shown row of a tag (a later record of a repeated name takes the
    // place of the first), or an invalid index when the filter hides it.
    QModelIndex tag_index(const QString& name, int column = COL_TAG) const;
    // The instance rows, in order of creation.
    std::vector<QModelIndex> instance_rows() const;
    // The names of the shown tag rows, in list order.
    QStringList shown_names() const;
    // Writes the Value column of a shown tag; false when it is not shown.
    bool set_value_text(const QString& name, const QString& text);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // One record as the tree reads it.
    struct Entry {
        QString name;
        QString lowered;    // name.toLower()
        QString data_type;
        int instance = -1;  // into instances_, -1 for none
        Dict record;
    };
    struct Instance {
        QString name;
        QString lowered;
    };
    // The entries a filter text matched, in list order.
    struct Matches {
        QString lowered_filter;
        std::vector<int> entries;
    };
    static constexpr std::size_t KEPT_FILTERS = 8;
    // An instance row of the current layout.
    struct Group {
        int instance;
        int first;                 // the entry that created the row
        int row;                   // its top-level row
        std::vector<int> children; // entries, in list order
    };

    void lay_out();
    // The entries the current filter matches, from the kept filters where it can.
    const std::vector<int>& matching_entries();
    QString tag_tooltip(const Entry& e) const;
    QString instance_tooltip(const Group& g) const;

    // internalId of an index: 0 for a top-level row, group + 1 for a child.
    std::vector<Entry> entries_;
    std::vector<Instance> instances_;
    QHash<QString, int> entry_of_name_;  // the last entry of each name
    QString filter_;
    std::vector<Matches> kept_;      // most recent last

    std::vector<int> top_;           // >= 0: an entry; < 0: group -(value + 1)
    std::vector<Group> groups_;
    std::vector<int> shown_row_;     // per entry: its row under its parent, -1 when hidden
    std::vector<int> shown_group_;   // per entry: its group, -1 at top level
    std::vector<int> group_of_instance_;
    QHash<int, QString> values_;     // entry -> Value column text
};

}  // namespace hmi::widgets
