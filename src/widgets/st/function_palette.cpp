/*
 * Fills a list with instructions and project function blocks and puts a chosen one into an editor.
 * Rows that can be inserted carry two strings under Qt::UserRole, and both ways out read them: a
 * drag takes the first as plain text, while a double-click hands both to plan_palette_insertion,
 * which decides what is inserted and what is selected afterwards. Header rows and the error row
 * carry no such data and yield nothing on either way.
 */
#include "widgets/st/function_palette.h"

#include "logic/editing/instruction_catalogue.h"
#include "widgets/st/st_help_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace hmi::widgets {

const char* const ST_LIST_STYLE =
    "QListWidget{background:#ffffff;border:1px solid #c8d0e0;font-family:Consolas;}QListWidget::item{padding:2px 4px;}";

namespace {

QVariant pair_data(const logic::InsertPair& pair)
{
    // The order is a contract: mimeData takes the front string, and insert_palette_item reads
    // insert text at 0 and placeholder at 1.
    return QStringList{pair.insert_text, pair.placeholder};
}

}  // namespace

QListWidgetItem* new_st_header_row(const QString& group_name)
{
    auto* item = new QListWidgetItem(group_name.toUpper());
    // Without flags the row can be neither selected nor dragged, so it acts as a plain heading.
    item->setFlags(Qt::NoItemFlags);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setForeground(QColor(Qt::darkGray));
    return item;
}

FunctionPaletteList::FunctionPaletteList(QWidget* parent, const List& project_fbs) : QListWidget(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setStyleSheet(QString::fromLatin1(ST_LIST_STYLE));

    if (!logic::catalogue_error().isEmpty()) {
        // A catalogue that disagrees with the library offers nothing.
        auto* item = new QListWidgetItem(logic::catalogue_error());
        item->setFlags(Qt::NoItemFlags);
        addItem(item);
        setEnabled(false);
        // Leaves before the project blocks are added too, so the message is the only row.
        return;
    }
    const logic::InstructionCatalogue& catalogue = logic::instruction_catalogue();
    for (const logic::CatalogueGroup& group : catalogue.groups) {
        addItem(new_st_header_row(group.name));
        for (const logic::CatalogueEntry& entry : group.entries) {
            const logic::InsertPair pair = catalogue.insert_templates.value(entry.name);
            auto* item = new QListWidgetItem(logic::palette_display_text(group.kind, entry));
            item->setData(Qt::UserRole, pair_data(pair));
            item->setToolTip(logic::palette_tooltip(group.kind, entry, pair,
                                                    catalogue.func_return_types.value(entry.name)));
            addItem(item);
        }
    }
    if (project_fbs.empty())
        return;
    addItem(new_st_header_row(QStringLiteral("Project Function Blocks")));
    for (const Value& record : project_fbs) {
        // A record that yields no row is left out, and the loop goes on with the next.
        const std::optional<logic::ProjectFbRow> row = logic::project_fb_row(record);
        if (!row)
            continue;
        auto* item = new QListWidgetItem(QStringLiteral("  ") + row->name + u'(' + row->hint + u')');
        item->setData(Qt::UserRole, pair_data(row->pair));
        item->setToolTip(logic::project_fb_tooltip(*row));
        addItem(item);
    }
}

// Several rows are joined without a separator. Rows without data are skipped, and if none is left
// the result is an object without text, not a null pointer. The caller takes ownership.
QMimeData* FunctionPaletteList::mimeData(const QList<QListWidgetItem*>& items) const
{
    QStringList parts;
    for (const QListWidgetItem* item : items) {
        const QStringList pair = item->data(Qt::UserRole).toStringList();
        if (!pair.isEmpty())
            parts.append(pair.front());
    }
    auto* mime = new QMimeData;
    if (!parts.isEmpty())
        mime->setText(parts.join(QString()));
    return mime;
}

void insert_palette_item(QPlainTextEdit* editor, QListWidgetItem* item)
{
    if (!editor || !item)
        return;
    const QStringList data = item->data(Qt::UserRole).toStringList();
    if (data.isEmpty())
        return;
    // value() gives an empty string for a missing index, so a list with one entry means no
    // placeholder.
    const logic::InsertPair pair{data.value(0), data.value(1)};
    QTextCursor cursor = editor->textCursor();
    // insertText replaces a selection, so the new text begins where the selection began: with 10
    // to 14 selected, the plan is made for position 10.
    const int start = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    const logic::PaletteInsertion plan = logic::plan_palette_insertion(pair, cursor.block().text(), start);
    cursor.insertText(plan.text);
    // A negative start means there is nothing to select, and the cursor stays behind the inserted
    // text. Otherwise the first setPosition drops the anchor and the second extends the selection
    // from it.
    if (plan.select_start >= 0) {
        cursor.setPosition(int(plan.select_start));
        cursor.setPosition(int(plan.select_end), QTextCursor::KeepAnchor);
    }
    // textCursor() returned a copy, so the new selection shows only once it is set back. With the
    // focus in the editor, typing then overwrites the selected part.
    editor->setTextCursor(cursor);
    editor->setFocus();
}

// Adds a heading row with a help button and, below it, the list. The list is created without a
// parent and gets one through the layout, so the returned pointer is not the caller's to delete.
// Using owner and editor as connection contexts cuts each connection when its object is destroyed.
FunctionPaletteList* add_function_palette(QBoxLayout* layout, QWidget* owner, QPlainTextEdit* editor,
                                          const List& project_fbs)
{
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Functions (double-click or drag):")));
    header->addStretch();
    auto* help = new QPushButton(QStringLiteral("Help"));
    help->setToolTip(QStringLiteral("Open the searchable ST Instruction Help reference."));
    header->addWidget(help);
    layout->addLayout(header);
    QObject::connect(help, &QPushButton::clicked, owner, [owner] { open_help_dialog(owner, owner); });

    auto* palette = new FunctionPaletteList(nullptr, project_fbs);
    palette->setFixedWidth(260);
    layout->addWidget(palette);
    QObject::connect(palette, &QListWidget::itemDoubleClicked, editor,
                     [editor](QListWidgetItem* item) { insert_palette_item(editor, item); });
    return palette;
}

}  // namespace hmi::widgets
