// A collapsible find-and-replace strip for a plain-text source editor.
//
// Ctrl+F opens it for finding, Ctrl+R for finding and replacing; Escape in
// one of its fields or its close button hides it again. The search text is
// literal, case-insensitive unless "Match case" is ticked, and a search that
// runs off the end of the document wraps around without notice.
#pragma once

#include <QLineEdit>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <utility>

class QCheckBox;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QShortcut;
class QVBoxLayout;

namespace hmi::widgets {

// The bar's text field: Escape and Return stay inside it (so the host
// dialog is neither closed nor its default button pressed).
class FindLineEdit : public QLineEdit {
    Q_OBJECT
public:
    FindLineEdit(std::function<void()> on_escape, std::function<void(bool shift)> on_enter, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> _on_escape;
    std::function<void(bool)> _on_enter;
};

class FindReplaceBar : public QWidget {
    Q_OBJECT
public:
    explicit FindReplaceBar(QPlainTextEdit* editor, QWidget* parent = nullptr);

    // Adds the bar to the layout (right above the editor) and gives the
    // host its Ctrl+F and Ctrl+R shortcuts.
    void install(QDialog* host_dialog, QVBoxLayout* layout);

    void show_find(bool with_replace = false);
    void hide_bar();

    void _set_status(const QString& text, bool error = false);
    QTextDocument::FindFlags _find_flags() const;
    bool _do_find(bool backward = false);
    void _do_replace();
    void _do_replace_all();

    FindLineEdit* find_edit() const { return _find_edit; }
    FindLineEdit* replace_edit() const { return _replace_edit; }
    QCheckBox* match_case() const { return _cb_find_case; }
    QLabel* status_label() const { return _lbl_find_status; }
    QWidget* replace_row() const { return _replace_row_w; }
    const std::pair<QShortcut*, QShortcut*>& shortcuts() const { return _shortcuts; }

private:
    QPlainTextEdit* _editor;
    FindLineEdit* _find_edit;
    QCheckBox* _cb_find_case;
    QLabel* _lbl_find_status;
    QWidget* _replace_row_w;
    FindLineEdit* _replace_edit;
    std::pair<QShortcut*, QShortcut*> _shortcuts{nullptr, nullptr};
};

}  // namespace hmi::widgets
