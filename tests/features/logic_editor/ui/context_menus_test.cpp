// The editor's and the binding table's context menus, tag lookup by word,
// and the word under a point.

#include "routine_editor_fixture.h"

#include "dialogs/tag_browser_dialog.h"
#include "support/dialog_answer.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_line_marks.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using test::RoutineEditorFixture;

QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

// Entries after Qt's standard editing ones.
QStringList own_entries(QMenu* menu, int standard)
{
    return entries(menu).mid(standard);
}

struct MenuFixture : RoutineEditorFixture {
    // `shown` is captured as a bare pointer by the cross reference service, so the list must
    // outlive the fixture; null leaves that service unset. services() is static because it runs
    // for the base class's constructor, before this object's own members exist.
    explicit MenuFixture(bool with_services, QStringList* shown = nullptr)
        : RoutineEditorFixture(Dict{{"source", "VAR_INPUT\n Motor : MotorT;\n Start : BOOL;\nEND_VAR\n"
                                               "Motor.Run := Start; (* Pump_1 *)\n"
                                               "if Start THEN Motor.Run := TRUE; end_if;\n"}},
                               services(with_services, shown))
    {
        // cursorRect() and rowViewportPosition() give usable points only once the widgets are laid
        // out, so the window gets a fixed size and is shown first.
        window->resize(1000, 600);
        window->show();
        // Start is bound; Motor.Speed has its own row.
        window->table()->setItem(2, 2, new QTableWidgetItem("PB_Start"));
        window->table()->setItem(1, 2, new QTableWidgetItem("SpeedTag"));
        // The number of standard entries is up to Qt, so it is measured on a menu of the same
        // editor rather than written down.
        QMenu* bare = window->editor()->createStandardContextMenu();
        standard = int(bare->actions().size());
        delete bare;
    }
    static RoutineEditorServices services(bool with, QStringList* shown)
    {
        RoutineEditorServices s;
        s.tags = test::tags_named({"PB_Start", "Pump_1"});
        if (shown)
            s.show_cross_reference = [shown](const QString& tag, const List&, std::function<void(const Value&)>,
                                              QWidget*) { shown->append(tag); };
        // The two services go together: with neither set, the tests expect the editor menu to gain
        // no entries and the bindings menu to keep only Browse Tag.
        if (with) {
            s.find_tag_references = [](const QString&) { return List(); };
            s.add_tags = [](const List& e) { return QStringList{str(e[0], u"name")}; };
        }
        return s;
    }
    // A point on the character at `column` of line `line` (from 0).
    QPoint at(int line, int column) const
    {
        QTextCursor c(window->editor()->document()->findBlockByNumber(line));
        c.setPosition(c.position() + column);
        // The cursor's rectangle lies at the character's left edge, where a point could count for
        // the character before; one pixel to the right puts it on `column` itself.
        return window->editor()->cursorRect(c).center() + QPoint(1, 0);
    }
    QStringList menu_at(int line, int column)
    {
        QMenu* menu = window->build_editor_menu(at(line, column));
        const QStringList out = own_entries(menu, standard);
        delete menu;
        return out;
    }
    int standard = 0;
};

TEST(ContextMenus, EditorMenuEntries)
{
    MenuFixture f(true);
    // Start: bound to PB_Start, and itself not a tag name.
    EXPECT_EQ(f.menu_at(4, 14), (QStringList{"--", "Cross Reference 'PB_Start'…", "--", "Create New Tag \"Start\"…"}));
    // Motor.Run: no row of its own, Motor not bound: only the creation offer.
    EXPECT_EQ(f.menu_at(4, 2), (QStringList{"--", "Create New Tag \"Motor.Run\"…"}));
    // An existing tag inside a comment: its cross reference, no creation.
    EXPECT_EQ(f.menu_at(4, 25), (QStringList{"--", "Cross Reference 'Pump_1'…"}));
    // A keyword in any case: nothing.
    EXPECT_EQ(f.menu_at(5, 1), QStringList());
    EXPECT_EQ(f.menu_at(5, 36), QStringList());
    // Without the Cross Reference window the entry says so, disabled.
    QMenu* menu = f.window->build_editor_menu(f.at(4, 14));
    // The separator is the first own entry, so the cross reference is one further.
    QAction* xref = menu->actions().at(f.standard + 1);
    EXPECT_FALSE(xref->isEnabled());
    EXPECT_FALSE(xref->toolTip().isEmpty());
    delete menu;
    // With it, the entry opens it for the tag.
    QStringList shown;
    MenuFixture viewing(true, &shown);
    menu = viewing.window->build_editor_menu(viewing.at(4, 14));
    xref = menu->actions().at(viewing.standard + 1);
    EXPECT_TRUE(xref->isEnabled());
    xref->trigger();
    delete menu;
    EXPECT_EQ(shown, QStringList{"PB_Start"});

    MenuFixture bare(false);
    EXPECT_EQ(bare.menu_at(4, 14), QStringList());
}

TEST(ContextMenus, CreatingATagFromTheMenu)
{
    MenuFixture f(true);
    // The answer is queued before the entry is triggered, because the dialog opens and is answered
    // inside trigger().
    f.prompter.answer([](QDialog* d) {
        auto* name = d->findChild<QLineEdit*>("name");
        EXPECT_EQ(name->text(), "Start");
        d->accept();
        return int(QDialog::Accepted);
    });
    QMenu* menu = f.window->build_editor_menu(f.at(4, 14));
    menu->actions().back()->trigger();
    delete menu;
    EXPECT_EQ(str(f.window->tag_list().at(2), u"name"), "Start");
    // Start is now a tag name, which ends the creation offer, but its row's binding still decides
    // the cross reference: PB_Start, not Start.
    EXPECT_EQ(f.menu_at(4, 14), (QStringList{"--", "Cross Reference 'PB_Start'…"}));
}

TEST(ContextMenus, BrowseTagPicksForTheRow)
{
    // The picker keeps its filter in the user's settings: a folder of the test's own.
    QTemporaryDir settings;
    // setPath() reaches only QSettings objects made after it, so it comes before the picker can
    // open.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    MenuFixture f(true);
    // Preselects the row's tag; confirming another writes it into the row.
    f.prompter.answer(test::on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& d) {
        EXPECT_TRUE(d.new_tag_button() == nullptr);
        const QModelIndex current = d.view()->currentIndex();
        EXPECT_EQ(current.data().toString().section(u' ', 0, 0), "PB_Start");
        d.view()->setCurrentIndex(d.view()->model()->index(1, 0));
        d.confirm_button()->click();
    }));
    f.window->_browse_tag_for_row(2, 0);
    EXPECT_EQ(f.cell(2, 2), "Pump_1");
    // Cancelled: unchanged. Outside the rows: nothing opens.
    f.prompter.answer(widgets::RecordingPrompter::Cancel{});
    f.window->_browse_tag_for_row(2, 1);
    EXPECT_EQ(f.cell(2, 2), "Pump_1");
    // The table has rows 0 to 2. An unchanged number of calls shows that row 3 opened nothing,
    // which the cell's text alone could not.
    const auto calls = f.prompter.calls().size();
    f.window->_browse_tag_for_row(3, 2);
    EXPECT_EQ(f.prompter.calls().size(), calls);
}

TEST(ContextMenus, BindingsMenu)
{
    MenuFixture f(true);
    // The height is the row's place in the viewport plus 2 pixels to get inside it. The lambda
    // measures f's table, and its points serve `bare` too because both fixtures have the same
    // source and window size.
    auto row_point = [&](int row) { return QPoint(5, f.window->table()->rowViewportPosition(row) + 2); };
    QMenu* bound = f.window->build_bindings_menu(row_point(2));
    EXPECT_EQ(entries(bound), (QStringList{"Browse Tag…", "--", "Cross Reference 'PB_Start'…"}));
    delete bound;
    QMenu* unbound = f.window->build_bindings_menu(row_point(0));
    EXPECT_EQ(entries(unbound), (QStringList{"Browse Tag…"}));
    delete unbound;
    // 2000 lies far below the last row of a window 600 high; the null result leaves no menu to
    // delete.
    EXPECT_EQ(f.window->build_bindings_menu(QPoint(5, 2000)), nullptr);

    MenuFixture bare(false);
    QMenu* plain = bare.window->build_bindings_menu(row_point(2));
    EXPECT_EQ(entries(plain), (QStringList{"Browse Tag…"}));
    delete plain;
}

TEST(ContextMenus, TagForWord)
{
    MenuFixture f(true);
    // Row 0 belongs to Motor.Run, so this is the binding that the lookup of that path finds below.
    f.window->table()->setItem(0, 2, new QTableWidgetItem("RunTag"));
    EXPECT_EQ(f.window->_tag_for_word(""), "");
    EXPECT_EQ(f.window->_tag_for_word("Start"), "PB_Start");
    EXPECT_EQ(f.window->_tag_for_word("start"), "");
    EXPECT_EQ(f.window->_tag_for_word("Motor.Run"), "RunTag");     // its own row
    EXPECT_EQ(f.window->_tag_for_word("Start.Q"), "PB_Start.Q");   // member of a bound path
    EXPECT_EQ(f.window->_tag_for_word("Start."), "");
    EXPECT_EQ(f.window->_tag_for_word(".Start"), "");
    EXPECT_EQ(f.window->_tag_for_word("Pump_1"), "Pump_1");
}

TEST(ContextMenus, WordAtPosition)
{
    RoutineEditorFixture f(Dict{{"source", "Motor1.Speed := 5;\nArr[3].x := a..b + 1.5;\nGröße  :=  1;"}});
    auto* editor = f.window->editor();
    f.window->resize(800, 400);
    f.window->show();
    auto word_at = [&](int line, int column) {
        QTextCursor c(editor->document()->findBlockByNumber(line));
        c.setPosition(c.position() + column);
        return widgets::_word_at_position(editor, editor->cursorRect(c).center() + QPoint(1, 0));
    };
    // Motor1.Speed covers columns 0 to 11 with its dot at 6, so both ends and the dot itself must
    // give the whole path.
    for (int col : {0, 5, 6, 11})
        EXPECT_EQ(word_at(0, col), "Motor1.Speed") << col;
    // In "Arr[3].x" the brackets end a word while dots belong to it, so the text splits into Arr,
    // 3 and .x, and a..b stays whole. The function collects characters; it does not check that
    // they form a valid path.
    EXPECT_EQ(word_at(1, 0), "Arr");
    EXPECT_EQ(word_at(1, 4), "3");
    EXPECT_EQ(word_at(1, 7), ".x");
    EXPECT_EQ(word_at(1, 12), "a..b");
    EXPECT_EQ(word_at(1, 19), "1.5");
    // ö and ß count as letters and take one position each, so Größe covers columns 0 to 4.
    EXPECT_EQ(word_at(2, 1), "Größe");
    EXPECT_EQ(word_at(2, 8), "");
}

}  // namespace
}  // namespace hmi
