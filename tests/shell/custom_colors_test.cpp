/*
 * Follows the colour dialog's custom slots between the stored settings, the dialog and the project
 * document. Stored text is loaded into the dialog and read back as a grid of 16 colour names,
 * lists are saved and compared as exact text, and a window is handed a grid to see what it stores.
 * The settings key and the dialog's slots are shared state, so the tests put the part they depend
 * on into a known condition first.
 */
#include "shell/custom_colors.h"

#include "window_fixture.h"

#include <QColorDialog>
#include <QSettings>

namespace hmi::test {
namespace {

using CustomColorsTest = WindowTest;

QString stored()
{
    // A missing key reads as an empty string here, so a test that must tell the two apart asks
    // contains() instead.
    return QSettings().value(custom_colors::SETTINGS_KEY).toString();
}

List colours(std::initializer_list<const char*> names)
{
    List out;
    for (const char* n : names)
        out.append(QString::fromLatin1(n));
    return out;
}

TEST_F(CustomColorsTest, StoredValuesFillTheSlotsAndBadOnesGiveWhite)
{
    struct Case {
        const char* stored;  // null: nothing stored
        int coloured;        // leading slots that are not white
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"not json", 0},
        {"5", 0},
        {"null", 0},
        {R"({"a": "#ff0000"})", 0},
        {R"(["#010101", "#020202", "#030303", "#040404", "#050505"])", 5},
        {R"(["#010101", 7, "#030303"])", 1},  // an entry that is no text: white
    };
    for (const Case& c : cases) {
        // Clears what the previous row left, so that a null row really runs without the key.
        QSettings().remove(custom_colors::SETTINGS_KEY);
        if (c.stored)
            QSettings().setValue(custom_colors::SETTINGS_KEY, QString::fromLatin1(c.stored));
        // Black is neither white nor a colour of any row, so a slot the load fails to overwrite is
        // counted as coloured and shows up.
        for (int i = 0; i < custom_colors::NUM_SLOTS; ++i)
            QColorDialog::setCustomColor(i, QColor(Qt::black));
        custom_colors::load_into_dialog();
        const List grid = custom_colors::read_from_dialog();
        ASSERT_EQ(grid.size(), 16);
        int coloured = 0;
        // Counts up to the first white slot only. For "#010101", 7, "#030303" it stops at the 7
        // and gives 1, whatever the third slot holds.
        while (coloured < 16 && grid[coloured].as_string() != u"#ffffff")
            ++coloured;
        EXPECT_EQ(coloured, c.coloured) << (c.stored ? c.stored : "(none)");
        if (c.coloured == 5) {
            EXPECT_EQ(grid[4], Value(QStringLiteral("#050505")));
        }
        EXPECT_EQ(grid[15], Value(QStringLiteral("#ffffff")));
    }
    // More than 16 entries: the first 16 are used.
    List many;
    // Entry i ends in the decimal digits of i + 10: entry 0 is #000010, entry 15 is #000025 and
    // entry 19 is #000029. Slot 15 must therefore hold #000025.
    for (int i = 0; i < 20; ++i)
        many.append(QStringLiteral("#0000%1").arg(i + 10, 2, 10, QLatin1Char('0')));
    custom_colors::load_into_dialog(many);
    EXPECT_EQ(custom_colors::read_from_dialog()[15], Value(QStringLiteral("#000025")));
}

TEST_F(CustomColorsTest, TheListIsStoredAsAStandardJsonWriterWritesIt)
{
    const struct {
        List list;
        const char* text;
    } cases[] = {
        {List(), "[]"},
        {colours({"#ffffff"}), R"(["#ffffff"])"},
        {colours({"#ff0000", "#00ff00", "#0000ff"}), R"(["#ff0000", "#00ff00", "#0000ff"])"},
    };
    for (const auto& c : cases) {
        custom_colors::save_to_settings(c.list);
        EXPECT_EQ(stored(), QString::fromLatin1(c.text));
    }
}

TEST_F(CustomColorsTest, TheWindowSavesTheGridOnlyWhenItChanged)
{
    auto w = make_window();
    // Removed after the window is built, so the contains() check below sees only what the handler
    // writes.
    QSettings().remove(custom_colors::SETTINGS_KEY);
    const List grid = custom_colors::read_from_dialog();
    w->_doc().set(u"custom_colors", grid.deep_copy());
    w->_on_custom_colors_changed(grid);
    EXPECT_FALSE(QSettings().contains(custom_colors::SETTINGS_KEY));
    EXPECT_FALSE(w->_unsaved);

    List changed = grid.deep_copy();
    changed[0] = QStringLiteral("#123456");
    w->_on_custom_colors_changed(changed);
    // Only the start is compared, as the other 15 colours are whatever the dialog held.
    EXPECT_TRUE(stored().startsWith(R"(["#123456", )"));
    EXPECT_EQ(w->_doc().get(u"custom_colors"), Value(changed));
    EXPECT_FALSE(w->_unsaved);  // reaches the project with the next save
}

}  // namespace
}  // namespace hmi::test
