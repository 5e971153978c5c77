// The raw Structured Text editor of one condition or action row: a
// multi-line editor that completes tag names word by word on the current
// line and, given an add-tags callable, offers to create a tag for a word
// that names none yet; and the full-size modal dialog around it with the
// highlighter, the find bar, the function palette and its help window.
// GUI thread only.
#pragma once

#include "core/value.h"
#include "dialogs/tag_browser_dialog.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/tag_source.h"

#include <QDialog>

class QStandardItemModel;

namespace hmi::widgets {

class FindReplaceBar;
class FunctionPaletteList;
class Prompter;
class StHighlighter;

// The context menu text of the new-tag action for `word`.
QString create_new_tag_text(const QString& word);

class RawStTextEdit : public STCompletingEditor {
    Q_OBJECT
public:
    // `tags`: the tag records to complete from (extended when a tag is
    // created here). Without `add_tags` there is no create-tag action.
    RawStTextEdit(const QString& text, List tags, Prompter& prompter, AddTagsFn add_tags = {},
                  QWidget* parent = nullptr);

    const List& tags() const { return _tags; }
    // The context menu that a right-click at `pos` (viewport coordinates)
    // shows; the caller owns it.
    QMenu* build_context_menu(const QPoint& pos);
    void _create_new_tag(const QString& word);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void refresh_popup() override;

private:
    List _tags;
    Prompter& _prompter;
    AddTagsFn _add_tags;
};

class RawStEditDialog : public QDialog {
    Q_OBJECT
public:
    // `mode` "condition" asks for one boolean expression, anything else
    // for statements. The tags are read once, here.
    RawStEditDialog(const QString& text, const TagSource& tag_source, Prompter& prompter, AddTagsFn add_tags = {},
                    const QString& mode = QStringLiteral("action"), QWidget* parent = nullptr);

    // The editor's whole text, exactly as typed.
    QString text() const;
    RawStTextEdit* editor() const { return _editor; }
    FindReplaceBar* find_bar() const { return _find_bar; }
    FunctionPaletteList* palette() const { return _palette; }

private:
    RawStTextEdit* _editor;
    StHighlighter* _highlighter;
    FindReplaceBar* _find_bar;
    FunctionPaletteList* _palette;
};

}  // namespace hmi::widgets
