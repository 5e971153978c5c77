// A searchable, non-modal reference of every catalogue instruction: the
// instructions grouped as in the palette under a search field, and the
// selected one's syntax, description and example.
#pragma once

#include <QDialog>
#include <QHash>
#include <QListWidget>

#include <vector>

class QLineEdit;
class QTextEdit;

namespace hmi::widgets {

class StHelpList : public QListWidget {
    Q_OBJECT
public:
    explicit StHelpList(QWidget* parent = nullptr);

    // Shows the instructions whose name contains the text, every instruction
    // of a group whose name contains it (letter case and surrounding blanks
    // aside), and the headers of the groups that keep a row or match; an
    // empty text shows everything.
    void apply_filter(const QString& text);

private:
    std::vector<int> header_rows_;
    QHash<int, QString> group_name_of_header_;  // lower case
    QHash<int, int> group_of_row_;
};

class StHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit StHelpDialog(QWidget* parent = nullptr);

    QLineEdit* search() const { return search_; }
    StHelpList* list() const { return list_; }
    QTextEdit* detail() const { return detail_; }

private:
    void on_selected(QListWidgetItem* current);

    QLineEdit* search_;
    StHelpList* list_;
    QTextEdit* detail_;
};

// The owner's help window (created under `parent` on the first call and
// kept by the owner), shown, raised and activated.
StHelpDialog* open_help_dialog(QObject* owner, QWidget* parent);

}  // namespace hmi::widgets
