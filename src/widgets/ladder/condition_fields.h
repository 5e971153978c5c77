// Two small editors of the ladder canvas that other windows share: a tag
// name field with a "Browse…" button, and the modal editor of one free-form
// Structured Text condition. GUI thread only.
#pragma once

#include "core/value.h"
#include "dialogs/tag_browser_dialog.h"
#include "widgets/st/tag_source.h"

#include <QDialog>
#include <QWidget>


class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace hmi::widgets {

class Prompter;

class TagField : public QWidget {
    Q_OBJECT
public:
    TagField(TagSource tag_source, AddTagsFn add_tags, Prompter& prompter, const QString& initial = QString(),
             QWidget* parent = nullptr);

    // The text without surrounding white space.
    QString value() const;
    QLineEdit* edit() const { return edit_; }
    QPushButton* browse_button() const { return browse_; }

private:
    void browse();

    TagSource tag_source_;
    AddTagsFn add_tags_;
    Prompter& prompter_;
    QLineEdit* edit_ = nullptr;
    QPushButton* browse_ = nullptr;
};

// The Structured Text editor of the raw condition and raw action editors:
// tag names of `tag_source` complete as the user types; "Consolas" 10 pt,
// 80 px high.
QPlainTextEdit* make_st_text_edit(const QString& initial, TagSource tag_source, QWidget* parent);

// Edits `node` in place: OK stores `type` "raw" and the trimmed `text`; an
// empty expression is refused with a warning and the editor stays open.
// The editor is the raw Structured Text editor: tag names complete as the
// user types, and with `add_tags` its context menu creates a tag for a word
// that names none.
class RawConditionEditDialog : public QDialog {
    Q_OBJECT
public:
    RawConditionEditDialog(Dict node, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                           QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    void accept() override;

private:
    Dict node_;
    Prompter& prompter_;
    QPlainTextEdit* editor_ = nullptr;
};

}  // namespace hmi::widgets
