// The list of one kind of a project's entries (data logs, recipe profiles):
// an ID/Name table over the caller's live list, whose names are edited in
// place, with "+ Add…", "Delete", "Configure…" and a button that opens the
// entry's data, through factories the caller hands in so the dialog knows
// nothing of the window. changed() says whether anything was edited.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
}

// What differs between the kinds of entries.
struct EntryListKind {
    QString title;           // window title
    QString hint;            // the label above the table
    QString id_key;          // the entry's id ("data_log_id")
    QString add_text;        // "+ Add Data Log"
    QString delete_title;    // the delete question's title and text
    QString delete_text;
    QString configure_title; // the box when not exactly one row is selected
    QString configure_text;
    QString data_text;       // "View Data…"
    QString data_title;
    QString data_text_one;   // the box when not exactly one row is selected
    // Appends a new entry (its lowest free id, its default name).
    std::function<void(List&)> add_entry;
};

class EntryListManagerDialog : public QDialog {
    Q_OBJECT
public:
    using EntryFactory = std::function<void(Dict& entry)>;
    EntryListManagerDialog(List entries, widgets::Prompter& prompter, EntryListKind kind,
                           EntryFactory config_factory = {}, EntryFactory data_factory = {},
                           QWidget* parent = nullptr);

    bool changed() const noexcept { return changed_; }
    QTableWidget* table() const noexcept { return table_; }
    QPushButton* configure_button() const noexcept { return configure_; }

    void add();
    void remove_selected();
    // Configure… counts as an edit whenever it reaches its factory.
    void configure();
    // The data button: no edit of the project.
    void view_data();

private:
    void refresh_table();
    void on_item_changed(QTableWidgetItem* item);
    std::vector<int> selected_rows() const;
    // The entry of the one selected row; none (after the box) otherwise.
    std::optional<Dict> single_selection(const QString& title, const QString& text);

    List entries_;
    widgets::Prompter& prompter_;
    EntryListKind kind_;
    EntryFactory config_factory_;
    EntryFactory data_factory_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
    QPushButton* configure_ = nullptr;
};

}  // namespace hmi
