// The tag fields of an entry's settings dialog (a data log, a recipe): each
// a line edit that writes its key of the live record as it is typed in, with
// a "…" button that opens the tag browser, and the database file's row with
// its save-file browser. Every write goes through the dialog's own callback,
// which stores the value and marks the dialog changed.
#pragma once

#include "core/value.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace hmi::widgets {

class Prompter;

// A line edit and its "…" button in a row of their own.
struct FieldRow {
    QWidget* box = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;
};
FieldRow field_row(QWidget* parent, const QString& text);

class TagFieldRows {
public:
    // The tags the pickers offer, asked anew each time one opens.
    using TagSource = std::function<List()>;
    // Stores a key's new value in the live record and marks the edit.
    using Write = std::function<void(const QString& key, const Value& value)>;

    TagFieldRows(QWidget* owner, Prompter& prompter, TagSource tag_source, Write write);

    // A labelled tag field of `key` showing `text`; typing writes the
    // stripped text, a pick from the browser writes the chosen name.
    void add(QFormLayout* form, const QString& label, const QString& key, const QString& text,
             const QString& tooltip);
    // The "Database file:" row of key "db_path"; its button runs browse_db_path.
    QLineEdit* add_db_path(QFormLayout* form, const QString& text, const QString& default_file);
    // Asks for a database file (starting at `default_file` when the field
    // is empty) and, unless cancelled, shows and writes it.
    void browse_db_path();

    QLineEdit* field(const QString& key) const;
    QPushButton* browse_button(const QString& key) const;
    List tags() const;
    // The single-pick browser: the chosen name, or empty when cancelled.
    QString pick_one(const List& tags, const QString& current, const QString& title);

private:
    void browse(const QString& key, QLineEdit* edit);

    QWidget* owner_;
    Prompter& prompter_;
    TagSource tag_source_;
    Write write_;
    QLineEdit* db_edit_ = nullptr;
    QString db_default_;
    std::vector<std::pair<QString, FieldRow>> fields_;
};

}  // namespace hmi::widgets
