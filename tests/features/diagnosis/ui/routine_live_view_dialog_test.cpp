// The routine live view: header and title, the bindings sorted by code
// point with their live values, the word-to-tag rules of its cross
// reference, the menus, and goto_line.
#include "features/diagnosis/ui/routine_live_view_dialog.h"

#include "dialogs/prompter.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

// The enabled key is written only when a value is passed, so a test can tell a routine without the
// key from one that is switched off.
Dict routine(const QString& source, std::vector<std::pair<QString, QString>> bindings, bool main = false,
             std::optional<bool> enabled = std::nullopt)
{
    Dict b;
    for (const auto& [path, t] : bindings)
        b.set(path, Value(t));
    Dict r{{u"routine_id"_s, Value(3)}, {u"name"_s, Value(u"Main_Prog"_s)}, {u"source"_s, Value(source)},
           {u"is_main"_s, Value(main)}, {u"var_bindings"_s, Value(b)}};
    if (enabled)
        r.set(u"enabled"_s, Value(*enabled));
    return r;
}

// Separators are left out, so last() on the result is the last entry with a text.
QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out.append(a->text());
    return out;
}

// The callbacks built in make() capture this and write to the fixture's members, so a dialog must
// not outlive the fixture. The tests hold their dialogs in local pointers, which are gone before
// the fixture is destroyed.
class RoutineLiveViewTest : public ::testing::Test {
protected:
    // The two flags leave the search or the results window unset, which gives the three setups the
    // menu test compares: both, no search, and a search without a window.
    std::unique_ptr<RoutineLiveViewDialog> make(const Dict& r, bool with_xref = true, bool with_viewer = true)
    {
        RoutineLiveViewDialog::Options options;
        if (with_xref)
            options.find_tag_references = [this](const QString& t) {
                // The search records the tag and finds nothing. The results window is opened even
                // for this empty list, as the menu test shows.
                asked.append(t);
                return List();
            };
        if (with_viewer)
            options.cross_reference_viewer = [this](const QString& t, const List&, auto, QWidget*) { shown.append(t); };
        // The one project tag has the same name as a variable that some tests bind to Conv_Motor,
        // so those tests also show that a binding wins over a project tag.
        options.tag_source = [] { return List{Value(Dict{{u"name"_s, Value(u"Motor1"_s)}})}; };
        // Values are looked up on each call, so a later change to the hash shows at the next
        // refresh. A tag missing from the hash yields a default Value, which the table shows as
        // None.
        return std::make_unique<RoutineLiveViewDialog>(
            r, [this](const QString& t) { return values.value(t); }, prompter, nullptr, std::move(options));
    }

    QHash<QString, Value> values;
    QStringList asked;
    QStringList shown;
    widgets::RecordingPrompter prompter;
};

TEST_F(RoutineLiveViewTest, HeaderTitleAndSortedBindingsWithTheirLiveValues)
{
    values.insert(u"T_A"_s, Value(1.5));
    // The bindings are passed with b_var first, the reverse of the expected row order.
    std::unique_ptr<RoutineLiveViewDialog> v =
        make(routine(u"x := 1;\n"_s, {{u"b_var"_s, u"T_B"_s}, {u"A_var"_s, u"T_A"_s}}, true, false));
    EXPECT_EQ(v->windowTitle(), u"Logic Routine (Live) \u2014 Main_Prog"_s);
    EXPECT_EQ(v->header()->text(), u"Main_Prog  [Main, Disabled]"_s);
    EXPECT_EQ(v->table()->item(0, 0)->text(), u"A_var"_s);  // upper case sorts first
    EXPECT_EQ(v->table()->item(0, 1)->text(), u"T_A"_s);
    EXPECT_EQ(v->table()->item(0, 2)->text(), u"1.5"_s);
    EXPECT_EQ(v->table()->item(1, 2)->text(), u"None"_s);  // no value for T_B
    EXPECT_EQ(v->timer()->interval(), 500);
    EXPECT_TRUE(v->timer()->isActive());
    values.insert(u"T_A"_s, Value(2.0));
    // Called directly so that the test need not wait 500 ms for the timer.
    v->_refresh_values();  // the timer's tick
    EXPECT_EQ(v->table()->item(0, 2)->text(), u"2"_s);

    // These routines have no enabled key, and the header does not call them disabled: a missing
    // key counts as enabled.
    EXPECT_EQ(RoutineLiveViewDialog::header_text(routine(QString(), {}, false)), u"Main_Prog"_s);
    EXPECT_EQ(RoutineLiveViewDialog::header_text(routine(QString(), {}, true)), u"Main_Prog  [Main]"_s);
    std::unique_ptr<RoutineLiveViewDialog> empty = make(routine(QString(), {}));
    EXPECT_EQ(empty->table()->rowCount(), 0);
}

TEST_F(RoutineLiveViewTest, WordsMapToTheirBoundTagsMembersOrProjectTags)
{
    // Motor1.Speed is not bound itself, so its bound head Motor1 is replaced and the rest kept,
    // giving Conv_Motor.Speed. Pump.Speed is bound as a whole and gives P_Speed. The lower-case
    // motor1 matches neither a binding nor the project tag, so case counts.
    std::unique_ptr<RoutineLiveViewDialog> v =
        make(routine(QString(), {{u"Motor1"_s, u"Conv_Motor"_s}, {u"Pump.Speed"_s, u"P_Speed"_s}}));
    const struct {
        const char* word;
        const char* tag;
    } cases[] = {
        {"Motor1", "Conv_Motor"},
        {"Motor1.Speed", "Conv_Motor.Speed"},
        {"Pump.Speed", "P_Speed"},  // a whole bound path before the member rule
        {"motor1", ""},
        {"", ""},
        {"Local", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v->_tag_for_word(QString::fromLatin1(c.word)).toStdString(), c.tag) << c.word;
    // Not bound but a project tag's name.
    std::unique_ptr<RoutineLiveViewDialog> unbound = make(routine(QString(), {}));
    EXPECT_EQ(unbound->_tag_for_word(u"Motor1"_s), u"Motor1"_s);
}

TEST_F(RoutineLiveViewTest, TheMenusOfferTheCrossReferenceOfTheTagConcerned)
{
    std::unique_ptr<RoutineLiveViewDialog> v =
        make(routine(u"Motor1.Speed := 5;\n   \n"_s, {{u"Motor1"_s, u"Conv_Motor"_s}}));
    // The window gets a size and is shown because the menus are looked up by pixel position, which
    // needs a laid-out editor and table.
    v->resize(900, 600);
    v->show();
    QPlainTextEdit* e = v->editor();
    const QRect first = e->cursorRect(QTextCursor(e->document()->findBlockByNumber(0)));
    // The cursor rectangle lies before the first character. Adding the width of "Motor1.Sp" puts
    // the point inside Speed, and the menu must still take the whole dotted word.
    const QPoint on_member = first.center() + QPoint(e->fontMetrics().horizontalAdvance(u"Motor1.Sp"_s), 0);
    std::unique_ptr<QMenu> menu(v->editor_context_menu(on_member));
    ASSERT_FALSE(entries(menu.get()).isEmpty());
    EXPECT_EQ(entries(menu.get()).last(), u"Cross Reference 'Conv_Motor.Speed'\u2026"_s);
    // Triggering runs the search and then opens the window, both with the bound tag and not the
    // word in the source.
    menu->actions().last()->trigger();
    EXPECT_EQ(asked, QStringList{u"Conv_Motor.Speed"_s});
    EXPECT_EQ(shown, QStringList{u"Conv_Motor.Speed"_s});
    // Blank space: the standard entries only.
    const QRect blank = e->cursorRect(QTextCursor(e->document()->findBlockByNumber(1)));
    menu.reset(v->editor_context_menu(blank.center()));
    EXPECT_FALSE(entries(menu.get()).join(u'|').contains(u"Cross Reference"_s));

    // The table: its row's tag; below the last row nothing.
    const QRect row0 = v->table()->visualItemRect(v->table()->item(0, 0));
    menu.reset(v->table_context_menu(row0.center()));
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries(menu.get()), QStringList{u"Cross Reference 'Conv_Motor'\u2026"_s});
    // Five row heights below the only row there is no item. The result is null and not an empty
    // menu, so a caller has to check it before use.
    EXPECT_EQ(v->table_context_menu(row0.center() + QPoint(0, row0.height() * 5)), nullptr);

    // Without a cross-reference search neither menu offers one.
    std::unique_ptr<RoutineLiveViewDialog> plain = make(routine(u"Motor1 := 1;"_s, {{u"Motor1"_s, u"M"_s}}), false);
    menu.reset(plain->editor_context_menu(QPoint(5, 5)));
    EXPECT_FALSE(entries(menu.get()).join(u'|').contains(u"Cross Reference"_s));
    EXPECT_EQ(plain->table_context_menu(plain->table()->visualItemRect(plain->table()->item(0, 0)).center()),
              nullptr);

    // A search without the results window: the entry says it is not there.
    std::unique_ptr<RoutineLiveViewDialog> no_window =
        make(routine(u"Motor1 := 1;"_s, {{u"Motor1"_s, u"M"_s}}), true, false);
    menu.reset(no_window->table_context_menu(
        no_window->table()->visualItemRect(no_window->table()->item(0, 0)).center()));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions().last()->isEnabled());
    EXPECT_FALSE(menu->actions().last()->toolTip().isEmpty());
    // Locals are destroyed in reverse order, so no_window would go before menu. Its menu has to be
    // released first, or the pointer would delete it a second time.
    menu.reset();  // before its window takes it down
}

TEST_F(RoutineLiveViewTest, GotoLineMovesToTheLineAndHighlightsItPastTheEndNothing)
{
    std::unique_ptr<RoutineLiveViewDialog> v = make(routine(u"a := 1;\nb := 2;\nc := 3;"_s, {}));
    v->goto_line(2);
    EXPECT_EQ(v->editor()->textCursor().blockNumber(), 1);
    ASSERT_EQ(v->editor()->extraSelections().size(), 1);
    EXPECT_EQ(v->editor()->extraSelections()[0].cursor.blockNumber(), 1);
    EXPECT_EQ(v->editor()->extraSelections()[0].format.background().color(), QColor(u"#fff2b2"_s));
    v->goto_line(0);  // counts as line 1
    EXPECT_EQ(v->editor()->textCursor().blockNumber(), 0);
    v->goto_line(9);
    EXPECT_EQ(v->editor()->textCursor().blockNumber(), 0);
    EXPECT_EQ(v->editor()->extraSelections()[0].cursor.blockNumber(), 0);
}

}  // namespace
}  // namespace hmi
