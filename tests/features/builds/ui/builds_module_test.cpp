// Build Runtime… and Deploy to Device… in a real development window, against
// a small fake development tree.
#include "features/feature_window.h"

#include "features/builds/fake_tree.h"
#include "features/builds/core/runtime_builder.h"
#include "features/builds/ui/builds_module.h"
#include "shell/command_table.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

// Drives the Build Runtime and Deploy to Device actions of a real main window and checks the
// prompts, folders and calls that come out. Each test makes a FakeTree and opens a window on it;
// the build tests queue answers on prompter_ first and then trigger the action. The answers are
// used in order, the target dialog first and the result message next, so an index into
// prompter_.calls() tells which prompt is meant. A build goes on after the trigger returns, so its
// result is read after wait_for_calls. A refusal comes at once and is checked without waiting.
class BuildsTest : public FeatureWindowTest {
protected:
    std::unique_ptr<MainWindow> window(const QString& root, const QString& program_dir = QString())
    {
        return window_with(std::make_unique<BuildsModule>(BuildsOptions{root, program_dir}), true);
    }
    // Answers the target dialog.
    void targets(bool windows, bool linux_pi)
    {
        // Captured by value, because the action runs when the dialog opens, after this method has
        // returned and its parameters are gone.
        prompter_.answer(RecordingPrompter::DialogAction([=](QDialog* d) {
            d->findChild<QCheckBox*>(QStringLiteral("windows_box"))->setChecked(windows);
            d->findChild<QCheckBox*>(QStringLiteral("linux_box"))->setChecked(linux_pi);
            return int(QDialog::Accepted);
        }));
    }
    // Waits until n prompts have been recorded since the test began, or gives false once
    // HANG_GUARD runs out. Assert on the result before indexing calls(), or a hang turns into an
    // access past the end.
    bool wait_for_calls(std::size_t n)
    {
        return wait_until([&] { return prompter_.calls().size() >= n; }, hmi::test::HANG_GUARD);
    }
};

TEST_F(BuildsTest, TheLinuxPiBuildRunsOffTheGuiThreadAndOpensItsFolderOnYes)
{
    // Declared before the window, so that the window is destroyed first and the temporary folder
    // outlives it.
    FakeTree tree;
    auto w = window(tree.root());
    // The target dialog says what each target builds here.
    QStringList texts;
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        for (const char* box : {"windows_box", "linux_box"})
            texts << d->findChild<QCheckBox*>(QString::fromLatin1(box))->text();
        // The Linux box is left as the dialog set it, so this also relies on that box being ticked
        // at first.
        d->findChild<QCheckBox*>(QStringLiteral("windows_box"))->setChecked(false);
        return int(QDialog::Accepted);
    }));
    prompter_.answer(QMessageBox::Yes);
    w->action(QStringLiteral("_act_build_runtime"))->trigger();
    // Found straight after the trigger, while the build is still under way: this is what shows
    // that the trigger did not wait for the script.
    auto* progress = w->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->labelText(), QStringLiteral("Building Linux/Pi Runtime\u2026"));
    ASSERT_TRUE(wait_for_calls(2));

    const widgets::PromptCall& done = prompter_.calls()[1];
    EXPECT_EQ(done.title, QStringLiteral("Runtime Built"));
    // The folder holds more than the script stages: the two .sh files come from packaging/linux,
    // and Projects is made by the build itself. The listing below is exact, so one extra or hidden
    // file fails it.
    const QString folder = tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi"));
    EXPECT_TRUE(done.text.startsWith(QStringLiteral("Linux/Pi build ready at:\n") + folder +
                                     QStringLiteral("\nInstallable package:\n") +
                                     tree.dist(QStringLiteral("tornelo-runtime_1.11.243_amd64.deb"))))
        << done.text.toStdString();
    EXPECT_FALSE(done.text.contains(QStringLiteral("Windows installer")));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(folder));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Windows \u2014 compiled (needs the Windows cross toolchain)"),
                                  QStringLiteral("Linux / Pi \u2014 compiled for this PC's architecture, with its .deb")}));
    // What Deploy to Device sends.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{"ARCH", "Projects", "install_autostart.sh", "packages.txt", "start.sh", "tornelo-runtime"}));
}

// On this (Linux) machine a plain OK builds the Linux / Pi runtime; the
// Windows target is greyed out with its reason until the tree has a cross
// toolchain, and even then it is not ticked at first.
TEST_F(BuildsTest, TheTargetDialogTicksThisMachinesTargetAndSaysWhyAnotherCannotBeBuilt)
{
    FakeTree tree;
    auto w = window(tree.root());
    // What the target dialog showed at the moment it opened. windows_reason is empty when there is
    // no such label, while linux_reason just says whether a label exists.
    struct Seen {
        bool windows_checked, windows_enabled, linux_checked, linux_enabled;
        QString windows_reason;
        bool linux_reason;
    };
    // Queues one look at the dialog; seen is filled when the dialog opens, not when this is
    // called. The reference is kept until then, so seen must live past the trigger.
    const auto look = [&](Seen& seen) {
        prompter_.answer(RecordingPrompter::DialogAction([&seen](QDialog* d) {
            const auto* windows = d->findChild<QCheckBox*>(QStringLiteral("windows_box"));
            const auto* linux_box = d->findChild<QCheckBox*>(QStringLiteral("linux_box"));
            const auto* reason = d->findChild<QLabel*>(QStringLiteral("windows_reason"));
            seen = {windows->isChecked(), windows->isEnabled(), linux_box->isChecked(), linux_box->isEnabled(),
                    reason ? reason->text() : QString(), d->findChild<QLabel*>(QStringLiteral("linux_reason")) != nullptr};
            return int(QDialog::Accepted);  // a plain OK
        }));
    };
    Seen first{};
    look(first);
    prompter_.answer(QMessageBox::No);
    w->action(QStringLiteral("_act_build_runtime"))->trigger();
    EXPECT_TRUE(first.linux_checked && first.linux_enabled && !first.linux_reason);
    EXPECT_FALSE(first.windows_checked || first.windows_enabled);
    // Compared with the function's own text, which the refusal test also expects in its message,
    // so label and message cannot drift apart.
    EXPECT_EQ(first.windows_reason, windows_build_refusal(tree.root()));
    EXPECT_EQ(w->findChild<QProgressDialog*>()->labelText(), QStringLiteral("Building Linux/Pi Runtime\u2026"));
    ASSERT_TRUE(wait_for_calls(2));
    EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Runtime Built"));
    EXPECT_TRUE(QFileInfo::exists(tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi"))));

    // Added while the same window stays open: the second dialog must look at the tree again and
    // not reuse what it found the first time.
    write_file(tree.root() + QStringLiteral("/cmake/toolchain-windows.cmake"), "# cross\n");
    Seen second{};
    look(second);
    prompter_.answer(QMessageBox::No);
    w->action(QStringLiteral("_act_build_runtime"))->trigger();
    EXPECT_TRUE(second.windows_enabled);
    EXPECT_FALSE(second.windows_checked);
    EXPECT_TRUE(second.windows_reason.isEmpty());
    EXPECT_TRUE(second.linux_checked);
    // Calls add up over the whole test: two for the first build and two for this one. The wait
    // also lets the second build end before the window and the tree are destroyed.
    ASSERT_TRUE(wait_for_calls(4));
}

TEST_F(BuildsTest, AWindowsTargetThatCannotBeBuiltIsRefusedBeforeAnyBuildStarts)
{
    FakeTree tree;
    auto w = window(tree.root());
    // setChecked works on a disabled box too, so the module gets a Windows target that a user
    // could not have ticked.
    targets(true, true);  // ticked all the same
    w->action(QStringLiteral("_act_build_runtime"))->trigger();
    EXPECT_EQ(w->findChild<QProgressDialog*>(), nullptr);
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Critical);
    EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Build Runtime"));
    EXPECT_EQ(prompter_.calls()[1].text, windows_build_refusal(tree.root()));
    // The Linux half could have been built, but one refused target stops the whole request.
    EXPECT_FALSE(QFileInfo::exists(tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi"))));

    // Cancelled or nothing chosen: nothing starts.
    targets(false, false);
    w->action(QStringLiteral("_act_build_runtime"))->trigger();
    // The third call is the target dialog itself; neither an error nor a result follows it.
    EXPECT_EQ(prompter_.calls().size(), 3u);
}

TEST_F(BuildsTest, DeployNeedsALinuxPiBuildAndOpensTheDialogOnIt)
{
    FakeTree tree;
    std::vector<std::pair<QString, std::optional<QString>>> opened;
    BuildsOptions options{tree.root(), QString()};
    // Stands in for the real dialog and notes its arguments. It holds a reference to the vector
    // above, which is declared before the window and so outlives it.
    options.deploy_dialog = [&](QWidget*, const QString& dir, const std::optional<QString>& project) {
        opened.emplace_back(dir, project);
    };
    auto w = window_with(std::make_unique<BuildsModule>(std::move(options)), true);
    w->_act_deploy_device->trigger();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("No Build Found"));
    EXPECT_TRUE(prompter_.calls()[0].text.startsWith(QStringLiteral("No Linux/Pi Runtime build found.\n\n")));
    EXPECT_TRUE(opened.empty());

    // Makes the build directly, without the window, so the count of prompts stays at one.
    build_runtime_dist_linux(tree.root());
    // No such file is written: the path of the window's current file is handed on as it is.
    const QString project = tree.root() + QStringLiteral("/Line1.hmi");
    w->_set_current_file(project);
    w->_act_deploy_device->trigger();
    EXPECT_EQ(prompter_.calls().size(), 1u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi")));
    EXPECT_EQ(opened[0].second, std::optional<QString>(project));
}

// Without the deploy dialog, deploying is not part of this version.
TEST_F(BuildsTest, DeployWithoutItsDialogIsDisabledAndSaysSo)
{
    FakeTree tree;
    // With a build in place, a missing one cannot be the reason why the action is disabled.
    build_runtime_dist_linux(tree.root());
    auto w = window(tree.root());
    EXPECT_FALSE(w->_act_deploy_device->isEnabled());
    EXPECT_EQ(w->_act_deploy_device->toolTip(), not_available_tooltip(find_command(u"_act_deploy_device")->tooltip));
    // Qt ignores a trigger on a disabled action, so not even the message about a missing build may
    // appear.
    w->_act_deploy_device->trigger();
    EXPECT_TRUE(prompter_.calls().empty());
}

}  // namespace
}  // namespace hmi::test
