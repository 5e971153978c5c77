// The combo item store has its owner: the application context holds it, Run
// mode opens the project's file before the widgets switch, and leaving Run
// mode closes it. A store that cannot be opened is shown (before the
// logic's load problems) and Run mode goes on without it.
#include "features/combo_items/core/combo_item_store.h"
#include "runtime/app_context.h"
#include "window_fixture.h"

#include <QAction>
#include <QFile>

namespace hmi::test {
namespace {

class ComboStoreRunTest : public WindowTest {
protected:
    std::unique_ptr<MainWindow> window_on(AppContext& context)
    {
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.power_command_runner = power_.runner();
        options.context = &context;
        return std::make_unique<MainWindow>(std::move(options));
    }
};

TEST_F(ComboStoreRunTest, RunModeOpensTheProjectsStoreAndLeavingClosesIt)
{
    AppContext context;
    auto w = window_on(context);
    auto* store = dynamic_cast<ComboItemStore*>(context.combo_items());
    ASSERT_NE(store, nullptr);
    w->_set_current_file(dir_.filePath(QStringLiteral("Line1.hmi")));
    w->show();
    w->_act_edit->setChecked(true);
    ASSERT_TRUE(w->_act_edit->isChecked());
    EXPECT_TRUE(store->is_open());
    EXPECT_EQ(store->active_path(), dir_.filePath(QStringLiteral("Line1_combo_items.db")));
    w->_act_edit->setChecked(false);
    EXPECT_FALSE(store->is_open());

    // A file that is no database: shown, and Run mode goes on without it.
    QFile junk(dir_.filePath(QStringLiteral("Line1_combo_items.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    // With logic that fails to load as well: the store's box comes first,
    // as the store is opened before the logic is loaded.
    w->_doc().set(u"logic_routines",
                  Value(List{Value(Dict{{"name", Value("Main")}, {"source", Value("x := ;")},
                                        {"is_main", Value(true)}, {"enabled", Value(true)}})}));
    w->_act_edit->setChecked(true);
    EXPECT_TRUE(w->_act_edit->isChecked());
    EXPECT_FALSE(store->is_open());
    ASSERT_GE(prompter_.calls().size(), 2u);
    const auto& calls = prompter_.calls();
    EXPECT_EQ(calls[calls.size() - 2].title, QStringLiteral("Combo Box"));
    EXPECT_EQ(calls.back().title, QStringLiteral("Logic Editor"));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
