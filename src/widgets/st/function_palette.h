// The grouped list of instructions beside a Structured Text editor: the
// catalogue's groups and, when given, the project's own function blocks. A
// double-click inserts through insert_palette_item; a drag carries the
// entry's insert text as plain text, which the editor's own drop inserts.
#pragma once

#include "core/value.h"

#include <QListWidget>

class QBoxLayout;
class QPlainTextEdit;

namespace hmi::widgets {

// The palette's and the help list's look.
extern const char* const ST_LIST_STYLE;

class FunctionPaletteList : public QListWidget {
    Q_OBJECT
public:
    // `project_fbs`: the project's function block records; empty shows no
    // project group. Read once, not kept.
    explicit FunctionPaletteList(QWidget* parent = nullptr, const List& project_fbs = List());

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

// Inserts the item's insert text at the editor's cursor (replacing a
// selection), every line after the first indented like the cursor's line,
// then selects the placeholder and focuses the editor. A header row (no
// data) changes nothing.
void insert_palette_item(QPlainTextEdit* editor, QListWidgetItem* item);

// What every editor window that embeds the palette puts above and around
// it: the row "Functions (double-click or drag):", a stretch and "Help"
// (opening `owner`'s help window), then the palette (width 260) whose
// double-click inserts into `editor`. Returns the palette.
FunctionPaletteList* add_function_palette(QBoxLayout* layout, QWidget* owner, QPlainTextEdit* editor,
                                          const List& project_fbs = List());

// A header row: the group name in upper case, bold, dark grey, no flags.
QListWidgetItem* new_st_header_row(const QString& group_name);

}  // namespace hmi::widgets
