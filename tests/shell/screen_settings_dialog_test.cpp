// The Screen Settings dialog opens wide enough for every column: no header
// or cell text is cut, and no column lies beyond the right edge.
#include "shell/screen_settings_dialog.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

// Shows the dialog over two screens and one master, then measures the table as laid out. Text
// widths come from the header's and the table's own fonts, so no pixel size is written into the
// test. The columns are checked one by one against their texts, then together against the
// viewport.
TEST(ScreenSettingsDialogTest, OpensWideEnoughForEveryColumn)
{
    ScreenSettingsDialog::Inputs in;
    // The first screen has no allowed_groups key and the second has three groups, so both a
    // missing and a long list are laid out.
    in.screens = List{Value(Dict{{QStringLiteral("screen_id"), 1}, {QStringLiteral("name"), QStringLiteral("Overview")}}),
                      Value(Dict{{QStringLiteral("screen_id"), 2},
                                 {QStringLiteral("name"), QStringLiteral("Filling line")},
                                 {QStringLiteral("allowed_groups"),
                                  List{QStringLiteral("Operators"), QStringLiteral("Maintenance"),
                                       QStringLiteral("Engineering")}}})};
    in.masters = List{Value(Dict{{QStringLiteral("master_id"), 1}, {QStringLiteral("name"), QStringLiteral("Header")}})};
    ScreenSettingsDialog dialog(std::move(in), nullptr);
    dialog.show();
    QTableWidget* table = dialog.table();
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics header_font(header->font());
    for (int col = 0; col < table->columnCount(); ++col) {
        const QString title = table->horizontalHeaderItem(col)->text();
        EXPECT_GE(header->sectionSize(col), header_font.horizontalAdvance(title)) << title.toStdString();
        for (int row = 0; row < table->rowCount(); ++row) {
            // item() is null for a cell without an item; such a cell has no text to measure here.
            if (const QTableWidgetItem* item = table->item(row, col)) {
                EXPECT_GE(header->sectionSize(col), QFontMetrics(table->font()).horizontalAdvance(item->text()))
                    << item->text().toStdString();
            }
        }
    }
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    // The last column's right edge is its position plus its width: at 300 with a width of 120, the
    // viewport must be at least 420 wide.
    EXPECT_LE(header->sectionViewportPosition(table->columnCount() - 1) + header->sectionSize(table->columnCount() - 1),
              table->viewport()->width());
}

}  // namespace
}  // namespace hmi::test
