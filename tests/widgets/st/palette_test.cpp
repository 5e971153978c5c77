/*
 * Checks the list of ST functions and statements from its rows through to the text that lands in
 * an editor, then the help dialog and the guard used while a table is filled. A palette row
 * carries its insert text and the placeholder to select as item data; dragging and double-clicking
 * both draw on that data, and group headers carry none. The help tests cover filtering by name and
 * group and the reuse of one dialog per owner. The guard tests cover nesting, an exception during
 * the fill and a table without columns.
 */
#include "widgets/st/bulk_table_update.h"
#include "widgets/st/function_palette.h"
#include "widgets/st/st_help_dialog.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace hmi;
using namespace hmi::widgets;

namespace {

// Literals go through UTF-8 explicitly because one expected tooltip spells out an ellipsis as raw
// bytes.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Compares the exact text, so entries need their two leading spaces and headers none. The first
// match wins, and a missing row gives nullptr, which callers assert on before they use it.
QListWidgetItem* row_named(QListWidget& list, const QString& text)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text() == text)
            return list.item(i);
    return nullptr;
}

}  // namespace

TEST(FunctionPalette, RowsTooltipsAndProjectBlocks)
{
    // Of the four records only the first and last have a source that parses. The first has a
    // record name unlike its declared one, and the last has no record name at all, so the rows can
    // only get their names from the source.
    const List fbs{Value(Dict{{S("name"), S("Record name")},
                              {S("source"), S("FUNCTION_BLOCK Debounce\nVAR_INPUT Enable : BOOL; Period : TIME; END_VAR\n"
                                              "VAR_OUTPUT Q : BOOL; ET : TIME; END_VAR\nEND_FUNCTION_BLOCK")}}),
                   Value(Dict{{S("name"), S("Broken")}, {S("source"), S("FUNCTION_BLOCK")}}),
                   Value(Dict{{S("name"), S("NoSource")}}),
                   Value(Dict{{S("source"), S("FUNCTION_BLOCK TON\nEND_FUNCTION_BLOCK")}})};
    FunctionPaletteList palette(nullptr, fbs);
    EXPECT_EQ(palette.dragDropMode(), QAbstractItemView::DragOnly);
    // The last two terms are the project header and its two parsed blocks.
    ASSERT_GE(palette.count(), 68 + 12 + 1 + 2);
    QListWidgetItem* first = palette.item(0);
    EXPECT_EQ(first->text(), S("STRING"));
    // Without flags a header can be neither selected nor dragged, and without item data there is
    // nothing to insert from it.
    EXPECT_EQ(first->flags(), Qt::NoItemFlags);
    EXPECT_TRUE(first->font().bold());
    EXPECT_FALSE(first->data(Qt::UserRole).isValid());

    QListWidgetItem* len = palette.item(1);
    EXPECT_EQ(len->text(), S("  LEN(s)"));
    // The item data is a pair: the text to insert, then the part of it to select afterwards.
    EXPECT_EQ(len->data(Qt::UserRole).toStringList(), (QStringList{S("INT := LEN(s);"), S("INT")}));
    EXPECT_EQ(len->toolTip(), S("LEN(s) -> INT\nDouble-click or drag to insert a complete statement with dummy "
                                "arguments, \"INT\" selected:\n\nINT := LEN(s);"));
    QListWidgetItem* ton = row_named(palette, S("  TON(IN:=, PT:=)"));
    ASSERT_TRUE(ton);
    EXPECT_EQ(ton->toolTip(),
              S("TON function block -- needs its own instance declared elsewhere (e.g. \"MyTimer : TON;\" in a VAR "
                "block).\nDouble-click or drag to insert a complete call with dummy argument values, instance name "
                "(Inst) selected:\n\nInst(IN := Cond, PT := T#1000MS);"));
    QListWidgetItem* if_row = row_named(palette, S("  IF ... THEN ... ELSIF ... ELSE ... END_IF"));
    ASSERT_TRUE(if_row);
    EXPECT_TRUE(if_row->toolTip().startsWith(S("IF statement -- includes every optional clause (delete the ones you "
                                               "don't need).\nDouble-click or drag to insert the skeleton with "
                                               "\"Cond\" selected, ready to replace:\n\nIF Cond THEN\n")));
    EXPECT_TRUE(row_named(palette, S("DATE & TIME")));

    // The project group: blocks that parse, by their declared names, in order.
    const int header = palette.row(row_named(palette, S("PROJECT FUNCTION BLOCKS")));
    // The header's own row plus two blocks: the broken record and the one without source leave no
    // row, and nothing follows the project group.
    ASSERT_EQ(palette.count(), header + 3);
    QListWidgetItem* deb = palette.item(header + 1);
    EXPECT_EQ(deb->text(), S("  Debounce(Enable:=, Period:=)"));
    // Dummy arguments follow the declared input types, here Cond for BOOL and T#0MS for TIME.
    // Outputs are not passed but listed in a trailing comment line.
    EXPECT_EQ(deb->data(Qt::UserRole).toStringList(),
              (QStringList{S("Inst(Enable := Cond, Period := T#0MS);\n// read output(s) via <instance>.<name>: Q, ET"),
                           S("Inst")}));
    EXPECT_TRUE(deb->toolTip().startsWith(
        S("Debounce -- your own Function Block (Logic Editor's \"Function Blocks\xE2\x80\xA6\" manager) -- needs its "
          "own instance declared elsewhere (e.g. \"MyInst : Debounce;\" in a VAR block).\n")));
    // A project block may share its name with a built-in one; this row shows empty brackets
    // because its source declares no inputs.
    EXPECT_EQ(palette.item(header + 2)->text(), S("  TON()"));

    // Without project blocks the group is missing altogether, header included. The next list shows
    // the other case: records were given but none parses, and the header stands alone at the end.
    FunctionPaletteList plain;
    EXPECT_EQ(plain.item(plain.count() - 1)->text(), S("  WHILE ... DO ... END_WHILE"));
    FunctionPaletteList none_parse(nullptr, List{Value(Dict{{S("source"), S("x")}})});
    EXPECT_EQ(none_parse.item(none_parse.count() - 1)->text(), S("PROJECT FUNCTION BLOCKS"));
}

namespace {

// Makes the protected mimeData callable, so a drag's content can be checked without performing a
// drag.
class MimeProbe : public FunctionPaletteList {
public:
    using FunctionPaletteList::mimeData;
};

}  // namespace

TEST(FunctionPalette, DragCarriesOnlyInsertTexts)
{
    MimeProbe palette;
    // mimeData hands a new object to its caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> one(palette.mimeData({palette.item(1)}));
    EXPECT_EQ(one->text(), S("INT := LEN(s);"));
    std::unique_ptr<QMimeData> two(palette.mimeData({palette.item(0), palette.item(2), palette.item(1)}));
    // The header is skipped, and the rest is joined in the order passed in, 2 before 1, with
    // nothing between the texts.
    EXPECT_EQ(two->text(), S("STRING := CONCAT(a, b);INT := LEN(s);"));
    std::unique_ptr<QMimeData> header(palette.mimeData({palette.item(0)}));
    // With only a header there is no text entry at all, rather than an empty one.
    EXPECT_FALSE(header->hasText());
}

TEST(FunctionPalette, InsertPaletteItemIntoAnEditor)
{
    FunctionPaletteList palette;
    QPlainTextEdit editor;
    // Resets the text, selects from the anchor `from` to the position `to`, inserts the named row
    // and returns the new text. A `from` larger than `to` makes a selection dragged backwards;
    // equal values make a plain cursor.
    const auto insert = [&](const char* text, int from, int to, const char* row) {
        editor.setPlainText(S(text));
        QTextCursor c = editor.textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        editor.setTextCursor(c);
        insert_palette_item(&editor, row_named(palette, S(row)));
        return editor.toPlainText();
    };
    // A selection is replaced, whichever way it was made; the placeholder is selected.
    for (auto [from, to] : {std::pair{4, 7}, std::pair{7, 4}}) {
        EXPECT_EQ(insert("  a bbb c", from, to, "  LEN(s)"), S("  a INT := LEN(s); c"));
        EXPECT_EQ(editor.textCursor().selectedText(), S("INT"));
        // The text before the insertion, "  a ", is 4 characters long, so the placeholder INT
        // spans 4 to 7 with the cursor at its end.
        EXPECT_EQ(editor.textCursor().anchor(), 4);
        EXPECT_EQ(editor.textCursor().position(), 7);
    }
    // Position 6 is behind the newline and four spaces. Each further line of the skeleton gets
    // that indent in front of its own, so the empty body line ends up with eight spaces.
    EXPECT_EQ(insert("x\n    ", 6, 6, "  WHILE ... DO ... END_WHILE"),
              S("x\n    WHILE Cond DO\n        \n    END_WHILE;"));
    EXPECT_EQ(editor.textCursor().selectedText(), S("Cond"));
    // A header inserts nothing and keeps the cursor.
    EXPECT_EQ(insert("abc", 1, 2, "STRING"), S("abc"));
    // The selected "b" would have been deleted if the header had been treated as an empty insert
    // text.
    EXPECT_EQ(editor.textCursor().selectedText(), S("b"));
    // An empty placeholder selects nothing and leaves the cursor after the text.
    QListWidgetItem bare(S("bare"));
    bare.setData(Qt::UserRole, QStringList{S("A;\nB;"), QString()});
    editor.setPlainText(S("\tx"));
    editor.moveCursor(QTextCursor::End);
    insert_palette_item(&editor, &bare);
    // The second line repeats the tab only, not the "x" that also stands before the cursor.
    EXPECT_EQ(editor.toPlainText(), S("\txA;\n\tB;"));
    EXPECT_FALSE(editor.textCursor().hasSelection());
    EXPECT_EQ(editor.textCursor().position(), 8);
}

TEST(FunctionPalette, EmbeddedBesideAnEditor)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new QPlainTextEdit(&window);
    FunctionPaletteList* palette = add_function_palette(layout, &window, editor);
    layout->addWidget(editor);
    EXPECT_EQ(palette->parentWidget(), &window);
    EXPECT_EQ(palette->width(), 260);
    // The signal is emitted directly in place of a real double click, which tests the connection
    // made by add_function_palette.
    emit palette->itemDoubleClicked(palette->item(1));
    EXPECT_EQ(editor->toPlainText(), S("INT := LEN(s);"));
    QPushButton* help = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == S("Help"))
            help = b;
    ASSERT_TRUE(help);
    EXPECT_EQ(help->toolTip(), S("Open the searchable ST Instruction Help reference."));
    help->click();
    StHelpDialog* opened = window.findChild<StHelpDialog*>();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isVisible());
    help->click();
    // The second click must bring back the dialog already open instead of adding another child to
    // the window.
    EXPECT_EQ(window.findChildren<StHelpDialog*>().size(), 1);
}

TEST(StHelp, FilterShowsNamesAndGroups)
{
    StHelpList list;
    // Collects the visible rows, headers included, without their indent; the sizes compared below
    // therefore count one for each visible header.
    const auto shown = [&] {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            if (!list.item(i)->isHidden())
                out.append(list.item(i)->text().trimmed());
        return out;
    };
    const int all = list.count();
    EXPECT_EQ(all, 68 + 12);
    // A search of blanks only counts as no search.
    list.apply_filter(S("  "));
    EXPECT_EQ(shown().size(), all);
    for (const char* search : {"ton", "TON", "TON  "}) {
        list.apply_filter(S(search));
        // Case and trailing blanks are ignored, and a header stays visible as long as one of its
        // entries does.
        EXPECT_EQ(shown(), (QStringList{S("TIMERS"), S("TON")})) << search;
    }
    list.apply_filter(S("tim"));
    QStringList tim = shown();
    // Here the search hits the names of two groups, which shows them whole: a header with 11
    // entries and a header with 3. NOW appears although its own name does not contain "tim".
    EXPECT_EQ(tim.size(), 1 + 11 + 1 + 3);
    EXPECT_TRUE(tim.contains(S("DATE & TIME")) && tim.contains(S("TIMERS")) && tim.contains(S("NOW")));
    list.apply_filter(S("dt"));
    QStringList dt = shown();
    // No group name contains "dt", so entries are judged by their own names: ten stay under one
    // header and NOW is hidden.
    EXPECT_EQ(dt.size(), 1 + 10);
    EXPECT_FALSE(dt.contains(S("NOW")));
    list.apply_filter(S("motion"));
    EXPECT_EQ(shown().size(), 1 + 7);
    list.apply_filter(S("zzz"));
    EXPECT_TRUE(shown().isEmpty());
}

TEST(StHelp, DialogShowsTheSelectedEntryAndIsKeptPerOwner)
{
    QWidget owner_a;
    QWidget owner_b;
    StHelpDialog* a = open_help_dialog(&owner_a, &owner_a);
    EXPECT_EQ(a->windowTitle(), S("ST Instruction Help"));
    EXPECT_FALSE(a->isModal());
    // A new dialog opens with its first entry already selected and described.
    EXPECT_EQ(a->list()->currentItem()->data(Qt::UserRole).toString(), S("LEN"));
    EXPECT_TRUE(a->detail()->toHtml().contains(S("Returns the number of characters in a STRING.")));
    a->search()->setText(S("ton"));
    // LEN does not match "ton" and is hidden by the filter, yet it remains the current row, so the
    // description does not change while the user types.
    EXPECT_EQ(a->list()->currentItem()->data(Qt::UserRole).toString(), S("LEN")) << "filtering keeps the row";
    a->close();
    // Closing only hides the dialog; the same owner gets the same object back with its search text
    // intact.
    EXPECT_EQ(open_help_dialog(&owner_a, &owner_a), a);
    EXPECT_EQ(a->search()->text(), S("ton"));
    EXPECT_NE(open_help_dialog(&owner_b, &owner_b), a);
}

TEST(BulkTableUpdate, RestoresModesAndUpdates)
{
    QTableWidget table(0, 3);
    QHeaderView* h = table.horizontalHeader();
    h->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    h->setSectionResizeMode(2, QHeaderView::Interactive);
    {
        BulkTableUpdate outer(&table);
        EXPECT_FALSE(table.updatesEnabled());
        // The guard puts content-sized columns into Interactive mode, so that filling cells does
        // not measure the column again and again.
        EXPECT_EQ(h->sectionResizeMode(0), QHeaderView::Interactive);
        {
            BulkTableUpdate inner(&table);
        }
        // The guards do not count their nesting: updates are on again from here, although the
        // outer guard is still alive. The inner one found column 0 in Interactive mode and put
        // back just that, so the real mode returns only with the outer guard.
        EXPECT_TRUE(table.updatesEnabled()) << "the inner guard turns updates back on";
        EXPECT_EQ(h->sectionResizeMode(0), QHeaderView::Interactive) << "the inner guard restores what it found";
        table.setRowCount(50);
        for (int r = 0; r < 50; ++r)
            table.setItem(r, 0, new QTableWidgetItem(QString(r == 49 ? 60 : 2, u'W')));
    }
    EXPECT_EQ(h->sectionResizeMode(0), QHeaderView::ResizeToContents);
    EXPECT_EQ(h->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(h->sectionResizeMode(2), QHeaderView::Interactive);
    EXPECT_TRUE(table.updatesEnabled());
    // The longest cell is in row 49, the last one filled, so the width can be right only if the
    // column is measured after the fill.
    EXPECT_GE(h->sectionSize(0), table.fontMetrics().horizontalAdvance(QString(60, u'W'))) << "the contents column fits its longest cell";

    // The fill fails after two of the three columns are gone. Stack unwinding runs the guard's
    // destructor, which must restore column 0 and cope with saved modes whose columns no longer
    // exist.
    EXPECT_THROW(
        {
            BulkTableUpdate guard(&table);
            table.setColumnCount(1);
            throw std::runtime_error("fill failed");
        },
        std::runtime_error);
    EXPECT_EQ(h->sectionResizeMode(0), QHeaderView::ResizeToContents);
    EXPECT_TRUE(table.updatesEnabled());

    // A table without columns has no modes to save, but updates must still be switched off and on.
    QTableWidget empty;
    {
        BulkTableUpdate guard(&empty);
        EXPECT_FALSE(empty.updatesEnabled());
    }
    EXPECT_TRUE(empty.updatesEnabled());
}
