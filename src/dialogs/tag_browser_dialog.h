// The shared tag picker and the quick "New Tag" form.
//
// The picker lists tag records ("name  [type]", the description as tooltip)
// under a filter field whose text is remembered for the next picker; it
// confirms one tag, or several in multi-select mode, and with an add-tags
// callback it creates a tag through the New Tag form and offers it at once.
#pragma once

#include "core/tag_filter.h"
#include "core/value.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QLatin1StringView>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace hmi::widgets {

class Prompter;

// Creates the tags of the entries, skipping names that exist; returns the
// names it created.
using AddTagsFn = std::function<QStringList(const List& entries)>;

// Where the picker's last filter text is kept in the per-user settings.
inline constexpr QLatin1StringView TAG_PICKER_FILTER_KEY{"TagBrowserDialog/filter"};

// The picker's rows: the records that pass the filter, in list order.
class TagPickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    void set_tags(const List& tags);
    void append_tag(const Value& tag);
    void set_filter(const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    QString name_at(int row) const { return rows_[std::size_t(row)]->name; }
    int row_of(const QString& name) const;  // -1 when not shown
    int total() const { return int(tags_.size()); }

private:
    struct Tag {
        QString name;
        QString label;
        QString description;
        bool ascii = true;
    };
    static Tag make_tag(const Value& record);
    void refilter();

    std::vector<Tag> tags_;
    std::vector<const Tag*> rows_;
    TagFilterText filter_{QString()};
};

class TagBrowserDialog : public QDialog {
    Q_OBJECT
public:
    // `tags`: records with `name`, optionally `data_type` and `description`.
    // Without `add_tags` there is no "+ New Tag…" button. `current` is
    // selected and shown when it is listed under the restored filter.
    // `name_prefix` goes in front of a new tag's name. `prompter` runs the
    // New Tag form and its warning.
    TagBrowserDialog(const List& tags, QWidget* parent, Prompter& prompter, AddTagsFn add_tags = {},
                     const QString& current = QString(), const QString& name_prefix = QString(),
                     bool multi_select = false);

    // The topmost chosen name after acceptance, else empty.
    QString selected() const { return selected_names_.value(0); }
    // Every chosen name in list order after acceptance, else empty.
    QStringList selected_names() const { return selected_names_; }

    QLineEdit* filter_edit() const { return filter_; }
    QListView* view() const { return view_; }
    QLabel* count_label() const { return count_; }
    QPushButton* confirm_button() const { return confirm_; }
    QPushButton* new_tag_button() const { return new_tag_; }

    void done(int result) override;

private:
    void apply_filter(const QString& text);
    void confirm();
    void new_tag();
    QStringList chosen_in_list_order() const;
    void select_row(int row);

    Prompter& prompter_;
    AddTagsFn add_tags_;
    QString name_prefix_;
    TagPickerModel model_;
    QLineEdit* filter_;
    QListView* view_;
    QLabel* count_;
    QPushButton* confirm_;
    QPushButton* new_tag_ = nullptr;
    QStringList selected_names_;
};

// The quick New Tag form: Name (after the fixed prefix), Data Type, PLC
// Address, Description. On OK with a name that is not blank it hands the
// record {name: prefix + name, data_type, plc_address, description} to
// add_tags and returns it when it was added; a name the Tags panel's Add Tag
// refuses (tag_name_problem) is reported as "Invalid Tag Name" with its
// reason, a taken name as "Duplicate Tag". Cancel or a blank name return
// nothing.
std::optional<Dict> prompt_new_tag(QWidget* parent, Prompter& prompter, const AddTagsFn& add_tags,
                                   const QString& name_prefix = QString(), const QString& initial_name = QString());

// Runs the picker for one tag: the chosen name, or nullopt when cancelled.
// A tag created from the picker gets `name_prefix` before its name.
std::optional<QString> pick_tag(Prompter& prompter, QWidget* parent, const List& tags, const AddTagsFn& add_tags,
                                const QString& current, const QString& name_prefix = QString());

}  // namespace hmi::widgets
