// The byte table as a user edits it: typed cells, mapping values riding on
// their rows, combos for unknown texts, the register-kind switch.
#include "features/data_exchange/ui/byte_table.h"

#include "core/json.h"
#include "core/record.h"

#include <QApplication>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using data_exchange::ByteTable;

List fields(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

QString cell(ByteTable& t, int row, int column)
{
    return t.item(row, column)->text();
}

bool kind_live(ByteTable& t, int row)
{
    return t.item(row, 4)->flags() & Qt::ItemIsEnabled;
}

TEST(ByteTable, TypedOffsetsAndLengthsAreParsedAndBlankNamesLeftOut)
{
    ByteTable t;
    t.add_row();
    EXPECT_TRUE(t.to_fields().empty());
    t.item(0, 0)->setText(QStringLiteral("  Speed  "));
    t.item(0, 1)->setText(QStringLiteral(" 12 "));
    t.item(0, 2)->setText(QStringLiteral("2.5"));
    t.add_row();
    t.item(1, 0)->setText(QStringLiteral("   "));
    t.add_row();
    t.item(2, 0)->setText(QStringLiteral("Leak"));
    t.item(2, 1)->setText(QString());
    t.item(2, 2)->setText(QStringLiteral("3"));
    EXPECT_EQ(json_dump_string(t.to_fields(), -1),
              u"[{\"name\": \"Speed\", \"offset\": 12, \"length\": 1, \"data_type\": \"INT\", \"register_kind\": "
              "\"Holding Register\", \"direction\": \"Read\", \"description\": \"\", \"mapped_tag\": \"\", "
              "\"bit_mapped_tags\": {}, \"array_mapped_tags\": {}, \"assign_direction\": \"\", "
              "\"bit_assign_direction\": {}, \"array_assign_direction\": {}}, "
              "{\"name\": \"Leak\", \"offset\": \"\", \"length\": 3, \"data_type\": \"INT\", \"register_kind\": "
              "\"Holding Register\", \"direction\": \"Read\", \"description\": \"\", \"mapped_tag\": \"\", "
              "\"bit_mapped_tags\": {}, \"array_mapped_tags\": {}, \"assign_direction\": \"\", "
              "\"bit_assign_direction\": {}, \"array_assign_direction\": {}}]");
    // The blank row above the second record does not count.
    EXPECT_EQ(t.row_of_record(1), 2);
}

TEST(ByteTable, MappingsStayWithTheirRowThroughRenamesAndRemovals)
{
    ByteTable t;
    t.load_fields(fields(R"([{"name": "R0"}, {"name": "R1"}, {"name": "R2"}, {"name": "R3"}, {"name": "R4"}])"));
    for (int row = 0; row < 5; ++row)
        t.set_mapped_tag(row, QStringLiteral(" Bridge%1 ").arg(row));
    t.set_bit_mapped_tags(2, Dict{{"0", Value("B0")}});
    t.set_assign_direction(4, QStringLiteral(" Output"));
    t.set_bit_mapped_tags(5, Dict{{"0", Value("lost")}});  // no such row
    t.item(2, 0)->setText(QStringLiteral("Renamed"));
    t.selectRow(3);
    t.setSelectionMode(QAbstractItemView::MultiSelection);
    t.selectRow(1);
    t.remove_selected();
    const List out = t.to_fields();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(str(out[0], u"mapped_tag"), u"Bridge0");
    EXPECT_EQ(str(out[1], u"name"), u"Renamed");
    EXPECT_EQ(str(out[1], u"mapped_tag"), u"Bridge2");
    EXPECT_EQ(json_dump_string(out[1].as_dict().get(u"bit_mapped_tags"), -1), u"{\"0\": \"B0\"}");
    EXPECT_EQ(str(out[2], u"assign_direction"), u" Output");
    // A record handed out shares no map with the grid.
    out[1].as_dict().get(u"bit_mapped_tags").as_dict().set(QStringLiteral("1"), QStringLiteral("X"));
    EXPECT_EQ(t.to_fields()[1].as_dict().get(u"bit_mapped_tags").as_dict().size(), 1);
    t.remove_selected();  // nothing selected any more
    EXPECT_EQ(t.rowCount(), 3);
}

TEST(ByteTable, UnknownComboTextsRoundTripAndKnownOnesKeepTheirKind)
{
    ByteTable t;
    t.load_fields(fields(R"([{"name": "W", "data_type": "WORD", "register_kind": "Extended", "direction": "Both"},
                             {"name": "B", "data_type": "BOOL"}, {}])"));
    const List out = t.to_fields();
    EXPECT_EQ(str(out[0], u"data_type"), u"WORD");
    EXPECT_EQ(str(out[0], u"register_kind"), u"Extended");
    EXPECT_EQ(str(out[0], u"direction"), u"Both");
    EXPECT_EQ(str(out[1], u"register_kind"), u"Coil");
    EXPECT_EQ(cell(t, 2, 4), u"Holding Register");
    // A later type change does not move the register kind.
    t.item(2, 3)->setText(QStringLiteral("BOOL"));
    EXPECT_EQ(cell(t, 2, 4), u"Holding Register");
    // The editor offers the column's items, and the row's unknown text besides.
    QStyleOptionViewItem option;
    const QModelIndex index = t.model()->index(0, 3);
    std::unique_ptr<QWidget> editor(t.itemDelegateForColumn(3)->createEditor(&t, option, index));
    t.itemDelegateForColumn(3)->setEditorData(editor.get(), index);
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 10);
    EXPECT_EQ(box->itemText(0), u"BOOL");
    EXPECT_EQ(box->currentText(), u"WORD");
    box->setCurrentIndex(4);
    t.itemDelegateForColumn(3)->setModelData(editor.get(), t.model(), index);
    EXPECT_EQ(cell(t, 0, 3), u"REAL");
}

TEST(ByteTable, TypingInAChoiceCellLandsOnTheItemTyped)
{
    // The letters count as one word however slowly the machine delivers them.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(600000);
    ByteTable t;
    t.load_fields(fields(R"([{"name": "A", "direction": "Read/Write"}, {"name": "B", "direction": "Write"}])"));
    const int direction = 5;
    struct Case {
        int row;
        const char* typed;
        const char* chosen;
    };
    for (const Case& c : {Case{0, "Read", "Read"}, Case{1, "Read", "Read"}, Case{1, "read/", "Read/Write"},
                          Case{0, "W", "Write"}, Case{0, "r", "Read"}, Case{0, "Rx", "Read"}}) {
        const QModelIndex index = t.model()->index(c.row, direction);
        QStyleOptionViewItem option;
        std::unique_ptr<QWidget> editor(t.itemDelegateForColumn(direction)->createEditor(&t, option, index));
        t.itemDelegateForColumn(direction)->setEditorData(editor.get(), index);
        QTest::keyClicks(editor.get(), QString::fromLatin1(c.typed));
        EXPECT_EQ(qobject_cast<QComboBox*>(editor.get())->currentText(), QString::fromLatin1(c.chosen)) << c.typed;
    }
    QApplication::setKeyboardInputInterval(interval);
}

// Typed as a user types, on the shown table, slowly: each key goes where
// the keyboard focus is (the table, then the editor it opens, or the editor's
// open list), and a pause between the letters does not make them two words.
// Every choice column takes the item that reads as typed.
TEST(ByteTable, TypingSlowlyInEveryChoiceColumnChoosesTheItemTyped)
{
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(1);  // every pause is past it
    ByteTable t;
    t.load_fields(fields(R"([{"name": "A", "data_type": "WORD", "register_kind": "Coil", "direction": "Read/Write"}])"));
    t.resize(900, 200);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
    struct Case {
        int column;
        bool open_list;
        const char* typed;
        const char* chosen;
    };
    for (const Case& c : {Case{3, false, "BOOL", "BOOL"}, Case{3, false, "lreal", "LREAL"},
                          Case{3, true, "BOOL", "BOOL"}, Case{3, false, "STRING", "STRING"},
                          Case{4, false, "Input R", "Input Register"}, Case{4, true, "Discrete", "Discrete Input"},
                          Case{5, false, "Read", "Read"}, Case{5, true, "Write", "Write"},
                          Case{3, false, "BX", "BOOL"}, Case{3, false, "BL", "LREAL"}}) {
        SCOPED_TRACE(std::string(c.typed) + (c.open_list ? " (list open)" : ""));
        t.setFocus();
        t.setCurrentCell(0, c.column);
        if (c.open_list) {
            t.editItem(t.item(0, c.column));
            QApplication::processEvents();
            auto* combo = qobject_cast<QComboBox*>(t.indexWidget(t.currentIndex()));
            ASSERT_NE(combo, nullptr);
            combo->showPopup();
        }
        const auto type = [&t](auto key) {
            QApplication::processEvents();
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &t, key);
            QTest::qWait(5);
        };
        for (const QChar ch : QString::fromLatin1(c.typed))
            type(ch.toLatin1());
        type(Qt::Key_Return);
        if (t.indexWidget(t.currentIndex()))
            type(Qt::Key_Return);  // the open list took the first
        EXPECT_EQ(cell(t, 0, c.column), QString::fromLatin1(c.chosen));
    }
    QApplication::setKeyboardInputInterval(interval);
}

// Capitals typed as most people type them: Shift pressed on its own, the
// letter, Shift let go, for each capital. A modifier key on its own (as
// the platform reports it, with or without its own modifier bit) neither
// ends the word nor starts a new one, with the list shut or open.
TEST(ByteTable, AModifierKeyOnItsOwnKeepsTheWordBeingTyped)
{
    ByteTable t;
    t.load_fields(fields(R"([{"name": "A", "data_type": "WORD", "register_kind": "Coil", "direction": "Read/Write"}])"));
    t.resize(900, 200);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
    const auto focus = [&t] {
        QApplication::processEvents();
        QWidget* f = QApplication::focusWidget();
        return f ? f : static_cast<QWidget*>(&t);
    };
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
        QKeyEvent event(type, key, mods, text);
        QApplication::sendEvent(focus(), &event);
        QTest::qWait(1);
    };
    // Each capital: the modifier pressed alone, the letter with it, both let
    // go; `own_bit` says whether the modifier's press carries its own bit.
    const auto type_word = [&](const QString& word, int modifier, Qt::KeyboardModifier bit, bool own_bit) {
        for (const QChar ch : word) {
            const int key = ch.toUpper().unicode();
            if (ch.isUpper()) {
                send(QEvent::KeyPress, modifier, own_bit ? Qt::KeyboardModifiers(bit) : Qt::NoModifier);
                send(QEvent::KeyPress, key, bit, QString(ch));
                send(QEvent::KeyRelease, key, bit, QString(ch));
                send(QEvent::KeyRelease, modifier, own_bit ? Qt::NoModifier : Qt::KeyboardModifiers(bit));
            } else {
                send(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
                send(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            }
        }
    };
    struct Case {
        int column;
        bool open_list;
        int modifier;
        bool own_bit;
        const char* typed;
        const char* chosen;
    };
    for (const Case& c : {Case{3, false, Qt::Key_Shift, false, "BOOL", "BOOL"},
                          Case{3, false, Qt::Key_Shift, true, "BOOL", "BOOL"},
                          Case{3, true, Qt::Key_Shift, false, "BOOL", "BOOL"},
                          Case{3, false, Qt::Key_Shift, false, "STRING", "STRING"},
                          Case{3, true, Qt::Key_Shift, true, "BOOL", "BOOL"},
                          Case{3, false, Qt::Key_Shift, false, "DATE_TIME", "DATE_TIME"},
                          Case{4, false, Qt::Key_Shift, false, "Input Register", "Input Register"},
                          Case{5, true, Qt::Key_Shift, true, "Read", "Read"},
                          Case{5, true, Qt::Key_Shift, false, "Write", "Write"},
                          // CapsLock pressed before each capital: the letter comes as typed.
                          Case{3, false, Qt::Key_CapsLock, false, "BOOL", "BOOL"}}) {
        SCOPED_TRACE(std::string(c.typed) + (c.open_list ? " (list open)" : "") + (c.own_bit ? " (own bit)" : "") +
                     (c.modifier == Qt::Key_CapsLock ? " (CapsLock)" : ""));
        t.setFocus();
        t.setCurrentCell(0, c.column);
        if (c.open_list) {
            t.editItem(t.item(0, c.column));
            QApplication::processEvents();
            auto* combo = qobject_cast<QComboBox*>(t.indexWidget(t.currentIndex()));
            ASSERT_NE(combo, nullptr);
            combo->showPopup();
        }
        const Qt::KeyboardModifier bit = c.modifier == Qt::Key_Shift ? Qt::ShiftModifier : Qt::NoModifier;
        type_word(QString::fromLatin1(c.typed), c.modifier, bit, c.own_bit);
        // Ctrl, Alt, AltGr and Meta pressed and let go alone before Return.
        for (const int key : {Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta}) {
            send(QEvent::KeyPress, key, Qt::NoModifier);
            send(QEvent::KeyRelease, key, Qt::NoModifier);
        }
        const auto enter = [&] {
            QTest::keyClick(focus(), Qt::Key_Return);
            QTest::qWait(5);
        };
        enter();
        if (t.indexWidget(t.currentIndex()))
            enter();  // the open list took the first
        EXPECT_EQ(cell(t, 0, c.column), QString::fromLatin1(c.chosen));
    }
}

// The cell opened with a double click and its list with a click on the box,
// as a user does with the mouse: the letters typed at once go to the open
// list and choose by the same rule, Shift pressed on its own for each capital.
TEST(ByteTable, TypingIntoAListOpenedWithTheMouseChoosesTheItemTyped)
{
    ByteTable t;
    t.load_fields(fields(R"([{"name": "A", "data_type": "WORD", "register_kind": "Coil", "direction": "Read/Write"}])"));
    t.resize(900, 200);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
    // Where the keyboard goes: the open list, else the focus.
    const auto target = [] {
        QApplication::processEvents();
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget();
    };
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
        QWidget* to = target();
        ASSERT_NE(to, nullptr);
        QKeyEvent event(type, key, mods, text);
        QApplication::sendEvent(to, &event);
    };
    for (const auto& [column, typed] : {std::pair{3, "BOOL"}, std::pair{3, "LREAL"}, std::pair{4, "Input Register"},
                                        std::pair{5, "Write"}}) {
        SCOPED_TRACE(typed);
        const QRect cell_rect = t.visualRect(t.model()->index(0, column));
        QTest::mousePress(t.viewport(), Qt::LeftButton, Qt::NoModifier, cell_rect.center());
        QTest::mouseDClick(t.viewport(), Qt::LeftButton, Qt::NoModifier, cell_rect.center());
        QApplication::processEvents();
        auto* combo = qobject_cast<QComboBox*>(t.indexWidget(t.model()->index(0, column)));
        ASSERT_NE(combo, nullptr);
        QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, combo->rect().center());
        QApplication::processEvents();
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        for (const QChar ch : QString::fromLatin1(typed)) {
            const int key = ch.toUpper().unicode();
            const Qt::KeyboardModifiers mods = ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
            if (ch.isUpper())
                send(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
            send(QEvent::KeyPress, key, mods, QString(ch));
            send(QEvent::KeyRelease, key, mods, QString(ch));
            if (ch.isUpper())
                send(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        }
        send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::processEvents();
        if (t.indexWidget(t.currentIndex()))
            send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::processEvents();
        EXPECT_EQ(cell(t, 0, column), QString::fromLatin1(typed));
    }
}

TEST(ByteTable, AGreyedRegisterKindStillWritesItsValue)
{
    ByteTable t;
    t.add_row(Dict{{"name", Value("A")}, {"register_kind", Value("Input Register")}});
    t.set_register_kind_enabled(false);
    t.add_row(Dict{{"name", Value("B")}});
    EXPECT_FALSE(kind_live(t, 0));
    EXPECT_FALSE(kind_live(t, 1));
    t.load_fields(fields(R"([{"name": "C", "data_type": "BOOL"}])"));
    EXPECT_FALSE(kind_live(t, 0));
    EXPECT_EQ(cell(t, 0, 4), u"Coil");
    EXPECT_EQ(str(t.to_fields()[0], u"register_kind"), u"Coil");
    t.set_register_kind_enabled(true);
    EXPECT_TRUE(kind_live(t, 0));
}

}  // namespace
}  // namespace hmi::test
