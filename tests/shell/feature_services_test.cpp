// The services the features offer each other: the registry's answers before
// and after a feature publishes, the window's publishing of its modules' and
// its own parts' services, and the seams no feature fills yet.
#include "window_fixture.h"

#include "kit/data_services.h"
#include "kit/logic_services.h"
#include "kit/services.h"
#include "kit/tag_services.h"
#include "kit/window_services.h"
#include "shell/feature_modules.h"
#include "properties/properties_panel.h"

#include <QAction>
#include <QTabWidget>

#include <algorithm>
#include <type_traits>

namespace hmi::test {
namespace {

// The window serves its features and its canvas through objects of their own.
static_assert(!std::is_base_of_v<FeatureHost, MainWindow>);
static_assert(!std::is_base_of_v<widgets::CanvasHost, MainWindow>);

// A cross-reference window that records what it was asked to show.
struct FakeViewer : CrossReferenceViewer {
    QWidget* show_cross_reference(const QString& tag_name, const List& references,
                                  std::function<void(const Value&)>, QWidget* parent) override
    {
        shown << tag_name + u':' + QString::number(references.size());
        return parent;
    }
    QStringList shown;
};

TEST(FeatureServices, ALookupBeforeThePublisherIsNotAvailableAndAfterItTheFeaturesAnswer)
{
    FeatureServices services;
    EXPECT_EQ(services.find<CrossReferenceViewer>(), nullptr);
    EXPECT_FALSE(services.available<CrossReferenceViewer>());
    try {
        services.get<CrossReferenceViewer>();
        ADD_FAILURE() << "no FeatureUnavailable";
    } catch (const FeatureUnavailable& e) {
        EXPECT_STREQ(e.what(), "The tag cross reference is not available in this version.");
    }

    FakeViewer viewer;
    services.publish<CrossReferenceViewer>(viewer);
    EXPECT_EQ(services.find<CrossReferenceViewer>(), &viewer);
    services.get<CrossReferenceViewer>().show_cross_reference(QStringLiteral("Pump"), List{Value(1)}, {}, nullptr);
    EXPECT_EQ(viewer.shown, QStringList{"Pump:1"});
    // Another interface is still not there; a second implementer is refused.
    EXPECT_EQ(services.find<RenameCascade>(), nullptr);
    FakeViewer other;
    EXPECT_THROW(services.publish<CrossReferenceViewer>(other), std::logic_error);
    EXPECT_EQ(services.find<CrossReferenceViewer>(), &viewer);
}

// One feature's command uses another feature's service; the other feature
// may come later in the module list, or not be built at all.
class UsingModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("using"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_recipe"), [this, &host](bool) {
            services_->get<CrossReferenceViewer>().show_cross_reference(QStringLiteral("Pump"), List(), {},
                                                                        host.host_window());
        });
    }
    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

private:
    const FeatureServices* services_ = nullptr;
};

class PublishingModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("publishing"); }
    void connect_services(FeatureServices& services, FeatureHost&) override
    {
        services.publish<CrossReferenceViewer>(viewer);
    }
    FakeViewer viewer;
};

class FeatureServicesWindow : public WindowTest {
protected:
    std::unique_ptr<MainWindow> window_with(bool publisher, FakeViewer** viewer = nullptr)
    {
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.feature_modules.emplace();
        options.feature_modules->push_back(std::make_unique<UsingModule>());
        if (publisher) {
            auto module = std::make_unique<PublishingModule>();
            if (viewer)
                *viewer = &module->viewer;
            options.feature_modules->push_back(std::move(module));
        }
        return std::make_unique<MainWindow>(std::move(options));
    }
};

TEST_F(FeatureServicesWindow, ACommandUsingAMissingServiceSaysItIsNotAvailableAndChangesNothing)
{
    auto w = window_with(false);
    w->_act_recipe->trigger();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].text, "The tag cross reference is not available in this version.");
    EXPECT_FALSE(w->_unsaved);
    // No module builds routine editors or serves recipes here: neither is
    // published; the canvas's report design is the window's own.
    EXPECT_FALSE(w->_feature_host->services().available<RoutineEditors>());
    EXPECT_FALSE(w->_feature_host->services().available<RecipeRequests>());
    EXPECT_EQ(w->_feature_host->services().find<RecipeRequests>(), nullptr);
    EXPECT_TRUE(w->_feature_host->services().available<ReportDesign>());
}

TEST_F(FeatureServicesWindow, ACommandUsingAPublishedServiceGetsThePublishersAnswer)
{
    FakeViewer* viewer = nullptr;
    auto w = window_with(true, &viewer);
    ASSERT_NE(viewer, nullptr);
    w->_act_recipe->trigger();
    EXPECT_TRUE(prompter_.calls().empty());
    EXPECT_EQ(viewer->shown, QStringList{"Pump:0"});
    EXPECT_EQ(w->_feature_host->services().find<CrossReferenceViewer>(), viewer);
}

// A window none of whose features builds the Tags panel goes without it:
// no Tags tab, and the editors that add tags through it add none.
TEST_F(FeatureServicesWindow, AWindowWhoseFeaturesBuildNoTagsPanelHasNone)
{
    auto w = window_with(false);
    EXPECT_EQ(w->_panels.tag_browser.get(), nullptr);
    ASSERT_NE(w->_left_tabs, nullptr);
    QStringList tabs;
    for (int i = 0; i < w->_left_tabs->count(); ++i)
        tabs << w->_left_tabs->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Components", "Project"}));
    const List entry{Value(Dict{{QStringLiteral("name"), QStringLiteral("T1")}})};
    EXPECT_TRUE(w->_panels.props->add_tags_source()(entry).isEmpty());
    EXPECT_TRUE(w->_doc().tags().empty());
}

// The application's own features: the moved calls are published by their
// implementers, the seams of the features still to come answer not available.
TEST_F(FeatureServicesWindow, TheBuildPublishesTheMovedServicesAndLeavesTheSeamsEmpty)
{
    auto w = make_window();
    FeatureServices& services = w->_feature_host->services();
    EXPECT_TRUE(services.available<ReportDesign>());
    EXPECT_TRUE(services.available<RecipeRequests>());
    EXPECT_TRUE(services.available<RoutineEditors>());
    EXPECT_TRUE(services.available<SpreadsheetImport>());
    EXPECT_TRUE(services.available<CrossReferenceViewer>());
    EXPECT_TRUE(services.available<RenameCascade>());
    EXPECT_TRUE(services.available<L5xExport>());
    EXPECT_TRUE(services.available<ScreenNavigation>());
    EXPECT_TRUE(services.available<AiPanels>());
    EXPECT_TRUE(services.available<Logins>());
    EXPECT_TRUE(services.available<GroupPicker>());
    EXPECT_TRUE(services.available<PanelModels>());
    // The Tags panel is the tags feature's, the upkeep behind it the cross
    // reference's (one object, the device rename's cascade too), and what
    // that upkeep reads of the canvas the window's host's.
    EXPECT_TRUE(services.available<TagsPanelMaker>());
    EXPECT_TRUE(services.available<TagUpkeepWindow>());
    ASSERT_TRUE(services.available<TagReferenceUpkeep>());
    EXPECT_EQ(dynamic_cast<RenameCascade*>(services.find<TagReferenceUpkeep>()), services.find<RenameCascade>());
    EXPECT_EQ(services.get<TagUpkeepWindow>().tags_panel(), w->_panels.tag_browser.built());
    EXPECT_EQ(w->_feature_host->services().find<RecipeRequests>(), services.find<RecipeRequests>());
    const auto not_available = [&services](auto* none, const char* message) {
        using Service = std::remove_pointer_t<decltype(none)>;
        EXPECT_EQ(services.find<Service>(), nullptr) << message;
        try {
            services.get<Service>();
            ADD_FAILURE() << message;
        } catch (const FeatureUnavailable& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    not_available(static_cast<TiaExport*>(nullptr), "The TIA Portal export is not available in this version.");
    // The canvas asks its own host, not the window.
    EXPECT_NE(w->_canvas->host(), nullptr);
}

// A build without the users feature never runs a project that requires a
// login and has no User Management; one without the panel models offers no
// model, even with a database file given.
TEST_F(FeatureServicesWindow, WithoutTheUsersAndThePanelModelsTheWindowGoesWithoutThem)
{
    MainWindowOptions options;
    options.prompter = &prompter_;
    options.power_command_runner = power_.runner();
    options.panel_models_db_path = dir_.filePath(QStringLiteral("hmi_models.db"));
    options.feature_modules = make_feature_modules();
    std::erase_if(*options.feature_modules,
                  [](const auto& m) { return m->name() == u"users" || m->name() == u"panel_models"; });
    auto w = std::make_unique<MainWindow>(std::move(options));
    const FeatureServices& services = w->_feature_host->services();
    EXPECT_FALSE(services.available<Logins>());
    EXPECT_FALSE(services.available<GroupPicker>());
    EXPECT_FALSE(services.available<PanelModels>());
    EXPECT_FALSE(w->_panel_models.list_models);
    EXPECT_FALSE(w->_panel_models.choose_model);
    EXPECT_FALSE(w->_act_users->isEnabled());

    w->_doc().set(u"security", Value(Dict{{"enabled", Value(true)},
                                          {"users", Value(List{Value(Dict{{"username", Value("ann")}})})}}));
    w->show();
    w->_act_edit->setChecked(true);
    EXPECT_FALSE(w->_act_edit->isChecked());
    EXPECT_FALSE(w->session().run_mode());
    EXPECT_FALSE(w->session().operator_session().security_enabled());
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, "Run Mode");
    EXPECT_EQ(prompter_.calls()[0].text, "The user login is not available in this version.");
}

// A generator's routine reaches the window's routine editors through the
// registry: its editor opens, and a second call raises the same one.
TEST_F(FeatureServicesWindow, TheRoutineEditorsServiceOpensTheWindowsEditorOnce)
{
    auto w = make_window();
    const Dict pump{{QStringLiteral("routine_id"), 7},
                    {QStringLiteral("name"), QStringLiteral("Pump")},
                    {QStringLiteral("source"), QStringLiteral("x := 1;")}};
    w->_doc().logic_routines().append(Value(pump));
    RoutineEditors& editors = w->_feature_host->services().get<RoutineEditors>();
    editors.show_routine_editor(pump);
    ASSERT_EQ(w->_logic_ctl->routine_editors().size(), 1);
    LogicWindow* editor = w->_logic_ctl->routine_editors().find(7);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    editors.show_routine_editor(pump);
    EXPECT_EQ(w->_logic_ctl->routine_editors().size(), 1);
    EXPECT_EQ(w->_logic_ctl->routine_editors().find(7), editor);
    editor->close();
}

}  // namespace
}  // namespace hmi::test
