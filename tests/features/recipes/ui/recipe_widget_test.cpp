// The recipe panel in the real window, on a real recipe file: it lists the
// profiles and the stored ids (code point order, no empties, no repeats),
// saves and loads a typed id through the recipe host, follows the Recipe ID
// Tag both ways, asks for a read-only table by its access list, and works
// the same inside a popup, where status posts reach it after the screen's.
#include "core/database.h"
#include "features/recipes/core/recipe_service.h"
#include "features/recipes/ui/recipe_editor_dialog.h"
#include "shell/window_fixture.h"
#include "support/test_support.h"
#include "widgets/base/dialog_popup.h"
#include "widgets/types/recipe_widget.h"
#include "widgets/types/widget_types.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace hmi::test {
namespace {

using widgets::RecipeWidget;

Value internal_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// x doubles as the widget id: 10 gives "rw10" for the screen's panel and 0 gives "rw0" for the
// popup's, so the two differ. Without groups the access list is empty.
Value panel_record(int x, List edit_groups = List())
{
    return Value(Dict{{"type", Value("RecipeWidget")},
                      {"widget_id", Value(QStringLiteral("rw%1").arg(x))},
                      {"x", Value(x)},
                      {"y", Value(10)},
                      {"w", Value(240)},
                      {"h", Value(150)},
                      {"label", Value("Batch Recipes")},
                      {"edit_allowed_groups", Value(edit_groups)}});
}

TEST(RecipeWidgetRecord, KeepsItsAccessListAndShowsItsLabelAfterLoading)
{
    // The widget stands alone here, without a window, so these are the defaults of its own
    // constructor.
    RecipeWidget fresh;
    EXPECT_EQ(fresh.size(), QSize(240, 150));
    EXPECT_EQ(fresh.title_label()->text(), "Recipe");
    Dict d = fresh.to_dict();
    EXPECT_EQ(d.get(u"label"), Value("Recipe"));
    EXPECT_EQ(d.get(u"font_size"), Value(9));
    EXPECT_TRUE(d.get(u"edit_allowed_groups").is_list());

    d.set(QStringLiteral("label"), QStringLiteral("<b>Mix</b>"));
    // A record that lacks the access list must load as one with an empty list.
    d.remove(u"edit_allowed_groups");
    RecipeWidget loaded;
    loaded.from_dict(d);
    EXPECT_EQ(loaded.title_label()->text(), "<b>Mix</b>");
    // The label is project text, so its tags must appear as typed and not be rendered as rich
    // text.
    EXPECT_EQ(loaded.title_label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(loaded.edit_allowed_groups.empty());
    const List groups{Value("Engineers")};
    d.set(QStringLiteral("edit_allowed_groups"), groups);
    loaded.from_dict(d);
    // The widget has to hold its own copy: with a shared list, a later change to the record would
    // change the widget too. The next check shows the contents are still equal.
    EXPECT_FALSE(loaded.edit_allowed_groups.same_object(groups));
    EXPECT_EQ(loaded.to_dict().get(u"edit_allowed_groups"), Value(groups));
    // No canvas, no host: nothing is listed and the buttons ask nothing.
    loaded.set_edit_mode(false);
    EXPECT_EQ(loaded.database_combo()->count(), 0);
    EXPECT_TRUE(loaded.all_tags().isEmpty());
}

// Runs the panel in a shown window in Run mode. The project has two profiles, Mix (enabled, keyed
// by Batch) and Off (disabled, keyed by Lot), one panel on the screen limited to Engineers, and
// one in a popup without groups.
class RecipeWidgetTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The widget types are registered before the window is built, since the project's records
        // name their widget by type.
        widgets::register_widget_types();
        ProjectDocument project = blank_project(List());
        project.set(u"tags", List{internal_tag("Speed", "REAL"), internal_tag("Batch", "STRING"),
                                  internal_tag("Lot", "REAL"), internal_tag("Ready", "BOOL")});
        // The first letter decides the rest: a name starting with M gets id 1 and the key Batch,
        // another name gets id 2 and the key Lot.
        const auto profile = [](const char* name, bool enabled) {
            return Value(Dict{{"recipe_id", Value(name[0] == 'M' ? 1 : 2)},
                              {"name", Value(name)},
                              {"enabled", Value(enabled)},
                              {"tags", Value(List{Value("Speed")})},
                              {"unique_tag", Value(name[0] == 'M' ? "Batch" : "Lot")}});
        };
        project.set(u"recipes", List{profile("Mix", true), profile("Off", false)});
        // The screen is changed in place and not written back, so this relies on the list and its
        // dicts sharing their data with the project.
        List screens = project.screens();
        Dict screen = screens[0].as_dict();
        screen.set(QStringLiteral("canvas"),
                   Dict{{"widgets", Value(List{panel_record(10, List{Value("Engineers")})})}});
        project.set(u"dialogs", List{Value(Dict{{"dialog_id", Value(1)},
                                                {"name", Value("Recipes")},
                                                {"canvas", Value(Dict{{"widgets", Value(List{panel_record(0)})}})}})});
        w_ = shown_window_on(project);
        // The project needs its path before Run mode starts, because the recipe database is
        // created beside the project file: Line.hmi and Mix give Line_Mix_recipe.db.
        w_->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
        // Checked means Run mode, unchecked means edit mode.
        w_->_act_edit->setChecked(true);
        // The session hands out the host interface; the cast reaches the service behind it, whose
        // store the tests fill and read directly.
        service_ = dynamic_cast<RecipeService*>(w_->session().part<RecipeHostPart>());
        ASSERT_NE(service_, nullptr);
        path_ = dir_.filePath(QStringLiteral("Line_Mix_recipe.db"));
        ASSERT_TRUE(service_->store().is_open(path_));
    }
    void TearDown() override
    {
        // The window goes before the base fixture takes down its own setup. service_ is a borrowed
        // pointer and must not be used after this.
        w_.reset();
        WindowTest::TearDown();
    }
    // Looks the panel up again on every call instead of keeping a pointer. It is the one widget on
    // the screen's canvas.
    RecipeWidget* panel() const { return qobject_cast<RecipeWidget*>(w_->_canvas->widgets().at(0)); }
    static QStringList items(const QComboBox* c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out.append(c->itemText(i));
        return out;
    }
    // Hidden editors are skipped, so a closed one that has not been deleted yet does not count as
    // shown.
    RecipeEditorDialog* shown_editor() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* e = qobject_cast<RecipeEditorDialog*>(top); e && e->isVisible())
                return e;
        }
        return nullptr;
    }

    std::unique_ptr<MainWindow> w_;
    RecipeService* service_ = nullptr;
    QString path_;
};

TEST_F(RecipeWidgetTest, ListsTheProfilesAndTheStoredIdsInCodePointOrder)
{
    RecipeWidget* p = panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title_label()->text(), "Batch Recipes");
    EXPECT_EQ(items(p->database_combo()), (QStringList{"Mix", "Off"}));
    EXPECT_EQ(p->database_combo()->currentText(), "Mix");
    // Saved out of order on purpose. Ids compare as text, so "10" comes before "9" because 1 sorts
    // before 9, and digits come before letters. The empty id and the blank row below must both be
    // left out.
    for (const char* id : {"9", "A", "10", ""})
        service_->store().save_values(path_, Dict{{"Batch", Value(id)}, {"Speed", Value("1")}}, QStringLiteral("Batch"));
    service_->store().insert_blank_row(path_);
    p->refresh_recipe_ids();
    EXPECT_EQ(items(p->recipe_combo()), (QStringList{"10", "9", "A"}));

    // The first 1000 rows only: an id older than that is not offered.
    for (int i = 0; i < 1000; ++i)
        service_->store().insert_blank_row(path_);
    // The thousand blank rows are newer than the named ones and fill the whole window that is
    // read, so the list comes out empty although 10, 9 and A are still stored.
    p->refresh_recipe_ids();
    EXPECT_TRUE(items(p->recipe_combo()).isEmpty());

    // A profile whose database is not open lists nothing.
    p->database_combo()->setCurrentText("Off");
    // Off is disabled and has no open database. Choosing it is enough to clear the ids of Mix,
    // with no refresh call.
    EXPECT_EQ(p->recipe_combo()->count(), 0);
    // The key tags of both profiles are reported, not just the chosen one's, so the panel can
    // follow either after a switch.
    EXPECT_EQ(p->all_tags(), (QSet<QString>{"Batch", "Lot"}));
}

TEST_F(RecipeWidgetTest, TheChosenIdSurvivesARefreshAndTagValuesShowInTheirTextForm)
{
    RecipeWidget* p = panel();
    for (const char* id : {"A", "B"})
        service_->store().save_values(path_, Dict{{"Batch", Value(id)}}, QStringLiteral("Batch"));
    p->refresh_recipe_ids();
    p->recipe_combo()->setCurrentIndex(1);
    // "0" sorts to the front and moves B from index 1 to index 2. The choice therefore has to be
    // restored by its text; by index it would land on A.
    service_->store().save_values(path_, Dict{{"Batch", Value("0")}}, QStringLiteral("Batch"));
    p->refresh_recipe_ids();
    EXPECT_EQ(items(p->recipe_combo()), (QStringList{"0", "A", "B"}));
    EXPECT_EQ(p->recipe_combo()->currentText(), "B");

    // Another profile's tag is ignored; its own shows 4.0 as "4.0".
    p->database_combo()->setCurrentText("Off");
    // Batch is the key of Mix while Off is chosen, so the combo has to stay empty.
    w_->session().write_tag(QStringLiteral("Batch"), Value("A"));
    EXPECT_EQ(p->recipe_combo()->currentText(), "");
    w_->session().write_tag(QStringLiteral("Lot"), Value(4.0));
    EXPECT_EQ(p->recipe_combo()->currentText(), "4.0");
}

TEST_F(RecipeWidgetTest, EnteringRunModeListsTheStoredIds)
{
    service_->store().save_values(path_, Dict{{"Batch", Value("A")}}, QStringLiteral("Batch"));
    // The row was stored without telling the panel. Leaving Run mode and entering it again has to
    // list it, as the test makes no refresh call.
    w_->_act_edit->setChecked(false);
    w_->_act_edit->setChecked(true);
    EXPECT_EQ(items(panel()->recipe_combo()), QStringList{"A"});
}

TEST_F(RecipeWidgetTest, InEditModeTheButtonsAskNothing)
{
    w_->_act_edit->setChecked(false);
    RecipeWidget* p = panel();
    ASSERT_TRUE(p->edit_mode());
    int asked = 0;
    // Both signals add to one counter through direct connections, so a request would be counted
    // before click() returns.
    QObject::connect(p, &RecipeWidget::recipe_save_requested, p, [&] { ++asked; });
    QObject::connect(p, &RecipeWidget::recipe_edit_requested, p, [&] { ++asked; });
    p->recipe_combo()->setEditText("B7");
    p->save_button()->click();
    p->edit_button()->click();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(p->status_label()->text(), "");
}

TEST_F(RecipeWidgetTest, ATypedIdSavesAndLoadsTheProfilesValues)
{
    RecipeWidget* p = panel();
    w_->session().write_tag(QStringLiteral("Speed"), Value(3.5));
    // The blanks around the id are dropped before it is used: the status, the list and the tag
    // below all say "B7".
    p->recipe_combo()->setEditText("  B7 ");
    p->save_button()->click();
    // The host's outcome, not one of the panel's own; the id is listed once stored.
    ASSERT_TRUE(wait_until([&] { return p->status_label()->text() == "Saved \"B7\""; }));
    EXPECT_EQ(items(p->recipe_combo()), QStringList{"B7"});
    // Saving also writes the id to the profile's key tag, so the live tag and the stored row
    // agree.
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("Batch")), Value("B7"));
    ASSERT_EQ(service_->store().fetch_rows(path_, 10).size(), 1u);

    // Speed is set to zero first, so the 3.5 seen after the load can come from nowhere but the
    // stored row.
    w_->session().write_tag(QStringLiteral("Speed"), Value(0.0));
    p->load_button()->click();
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("Speed")), Value(3.5));
    EXPECT_EQ(p->status_label()->text(), "Loaded \"B7\"");

    // An id that is not stored is reported in the status line, and nothing is loaded.
    p->recipe_combo()->setEditText("Nope");
    p->load_button()->click();
    EXPECT_EQ(p->status_label()->text(), "No recipe for \"Nope\"");

    // A blank id asks nothing.
    p->recipe_combo()->setEditText("   ");
    p->save_button()->click();
    // Still the one row of B7: the blank id did not create a second.
    EXPECT_EQ(service_->store().fetch_rows(path_, 10).size(), 1u);

    // The Recipe ID Tag's value shows in the combo, unlisted values as text.
    w_->session().write_tag(QStringLiteral("Batch"), Value("Other"));
    EXPECT_EQ(p->recipe_combo()->currentText(), "Other");
    EXPECT_EQ(items(p->recipe_combo()), QStringList{"B7"});
}

TEST_F(RecipeWidgetTest, EditAsksForAReadOnlyTableOutsideItsGroups)
{
    RecipeWidget* p = panel();
    // With security off the groups do not matter. With it on, the operator's group is compared
    // with the panel's list, which holds Engineers.
    struct Case {
        bool security;
        const char* group;
        bool read_only;
    };
    const Case cases[] = {{false, "", false}, {true, "Operators", true}, {true, "Engineers", false}};
    for (const Case& c : cases) {
        OperatorSession& op = w_->session().operator_session();
        op.set_security_enabled(c.security);
        // The first case has an empty group and runs without a login.
        if (*c.group)
            op.log_in(QStringLiteral("u"), QString::fromLatin1(c.group));
        p->edit_button()->click();
        RecipeEditorDialog* e = shown_editor();
        ASSERT_NE(e, nullptr) << c.group;
        EXPECT_EQ(e->read_only, c.read_only) << c.group;
        // The editor of the other mode was replaced, not kept beside it.
        int shown = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            shown += qobject_cast<RecipeEditorDialog*>(top) && top->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 1) << c.group;
        // Logging out ends the pass, so the next case does not inherit this one's operator.
        op.log_out();
    }
}

TEST_F(RecipeWidgetTest, APanelInAPopupSavesAndStatusReachesEveryPanelOfTheProfile)
{
    // Dialog 1 is the fixture's popup, whose canvas holds the second panel.
    w_->_popups_ctl->open_dialog_by_id(1);
    widgets::DialogPopup* popup = w_->_popups_ctl->popup(1);
    ASSERT_NE(popup, nullptr);
    auto* inner = qobject_cast<RecipeWidget*>(popup->canvas->widgets().at(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(items(inner->database_combo()), (QStringList{"Mix", "Off"}));
    // The window lists the screen's widgets before the popup's.
    std::vector<RecipePanel*> panels;
    for (widgets::HMIWidget* shown : w_->feature_host().host_widgets_on_show()) {
        if (auto* p = dynamic_cast<RecipePanel*>(shown))
            panels.push_back(p);
    }
    ASSERT_EQ(panels.size(), 2u);
    // The casts bring both sides to the same interface type before the pointers are compared.
    EXPECT_EQ(panels[0], static_cast<RecipePanel*>(panel()));
    EXPECT_EQ(panels[1], static_cast<RecipePanel*>(inner));

    inner->recipe_combo()->setEditText("P1");
    inner->save_button()->click();
    // Waiting for the popup's panel is enough. It comes second in the order above, so once its
    // status has changed, the screen's panel has had its own post.
    ASSERT_TRUE(wait_until([&] { return inner->status_label()->text() == "Saved \"P1\""; }));
    EXPECT_EQ(service_->store().fetch_rows(path_, 10).size(), 1u);
    EXPECT_EQ(panel()->status_label()->text(), "Saved \"P1\"");
    // The other panel lists the new id as well, though it was not the one that saved.
    EXPECT_EQ(items(panel()->recipe_combo()), QStringList{"P1"});
}

TEST_F(RecipeWidgetTest, ASaveWithoutItsDatabaseSaysSoAndListsNothing)
{
    RecipeWidget* p = panel();
    // The database went away under the panel.
    service_->store().close_database(path_);
    p->recipe_combo()->setEditText("B7");
    p->save_button()->click();
    // The refusal is known at once, so there is nothing to wait for. The typed id is not added to
    // the list either, as it was not stored.
    EXPECT_EQ(p->status_label()->text(), "Not active");
    EXPECT_EQ(p->recipe_combo()->count(), 0);
}

TEST_F(RecipeWidgetTest, ADatabaseThatCannotBeReadLeavesTheIdsEmptyAndIsLogged)
{
    RecipeWidget* p = panel();
    service_->store().save_values(path_, Dict{{"Batch", Value("A")}}, QStringLiteral("Batch"));
    p->refresh_recipe_ids();
    // Confirms that an id was listed before, so the empty list further down is the result of the
    // failed read.
    ASSERT_EQ(p->recipe_combo()->count(), 1);
    // Another program takes the table away.
    Database::open(path_)->exec(QStringLiteral("DROP TABLE recipe_entries"));
    // The file is still there and the store still counts it as open, so the trouble shows up when
    // the rows are read. The refresh must survive that and drop the old ids instead of showing
    // stale ones.
    p->refresh_recipe_ids();
    EXPECT_EQ(p->recipe_combo()->count(), 0);
    // The failure is logged once for one refresh, with the profile's name in the line.
    EXPECT_TRUE(log_lines().filter(QStringLiteral("Reading the recipe ids of \"Mix\" failed")).size() == 1)
        << log_lines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace hmi::test
