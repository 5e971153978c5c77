#include "hmi/runtime_start.h"

#include "hmi/app_setup.h"
#include "hmi/core/error_log.h"
#include "hmi/crash_handler.h"
#include "hmi/widgets/prompter.h"

#include "support/test_support.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using hmi::widgets::PromptKind;
using hmi::widgets::RecordingPrompter;

class RuntimeStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        hmi::detail::reset_logging_for_tests();
        timers_before_ = qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    }
    void TearDown() override
    {
        // Stop the hang watchdogs these runs started on the shared application.
        for (QTimer* t : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (!timers_before_.contains(t))
                delete t;
        hmi::detail::reset_logging_for_tests();
    }
    int run(const QStringList& args)
    {
        hmi::RuntimeStart start;
        start.app_dir = tmp_.path();
        start.args = args;
        start.prompter = &prompter_;
        return hmi::run_runtime(*qApp, start);
    }
    QStringList log_lines() const
    {
        return QString::fromUtf8(hmi::test::read_file(tmp_.filePath("error.log"))).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp_;
    RecordingPrompter prompter_;
    QList<QTimer*> timers_before_;
};

TEST_F(RuntimeStartTest, CancelledChooserEndsWithZero)
{
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(prompter_.calls().size(), 1u);
    const auto& call = prompter_.calls()[0];
    EXPECT_EQ(call.kind, PromptKind::OpenFileName);
    EXPECT_EQ(call.title, "Open Project");
    EXPECT_EQ(call.text, tmp_.filePath("Projects"));
    EXPECT_EQ(call.filter, "Tornelo Projects (*.hmi)");

    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(" INFO     [tornelo] === RUNTIME_VERSION 1.11.243 starting ===")) << lines[0].toStdString();
    EXPECT_TRUE(hmi::test::read_file(tmp_.filePath("freeze_dump.log")).contains("(RUNTIME_VERSION 1.11.243) ---"));
}

TEST_F(RuntimeStartTest, ProjectThatFailsToLoadEndsWithOne)
{
    ASSERT_TRUE(hmi::test::write_file(tmp_.filePath("Broken.hmi"), "not json"));
    for (const QString& path : {tmp_.filePath("missing.hmi"), tmp_.filePath("Broken.hmi")}) {
        EXPECT_EQ(run({"--kiosk", path}), 1);
        const auto& call = prompter_.calls().back();
        EXPECT_EQ(call.kind, PromptKind::Critical);
        EXPECT_EQ(call.title, "Error");
        EXPECT_TRUE(call.text.startsWith("Failed to load project:\n")) << call.text.toStdString();
    }
    EXPECT_TRUE(prompter_.calls()[0].text.contains("No such file or directory"));
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter("ERROR    [tornelo.crash] Failed to load project ").size(), 2);
}

TEST_F(RuntimeStartTest, LoadedProjectShowsTheTitledWindow)
{
    const QString path = tmp_.filePath("Projects/Line1.hmi");
    ASSERT_TRUE(hmi::test::write_file(path, R"({"version": 3, "screens": []})"));
    QString title;
    QTimer probe;  // dies with the test even when the event loop never ran
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&title] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* mw = qobject_cast<QMainWindow*>(w); mw && mw->isVisible())
                title = mw->windowTitle();
        QCoreApplication::exit(0);
    });
    probe.start(0);
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(title, QStringLiteral("Tornelo Runtime v1.11.243 \u2014 ") + path);
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST(AppSetup, LightPaletteInEveryGroup)
{
    const QPalette p = hmi::light_palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(p.color(group, QPalette::Window), QColor("#f5f6fa"));
        EXPECT_EQ(p.color(group, QPalette::Highlight), QColor("#2563ab"));
        EXPECT_EQ(p.color(group, QPalette::Dark), QColor("#b0bcd4"));
    }
}

TEST(CrashHandler, UnhandledErrorIsLoggedThenShown)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(tmp.path(), QStringLiteral("test"));
    RecordingPrompter prompter;
    testing::internal::CaptureStderr();
    try {
        throw std::runtime_error("button handler failed");
    } catch (...) {
        hmi::report_unhandled_exception(std::current_exception(), &prompter);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    hmi::detail::reset_logging_for_tests();

    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].kind, PromptKind::Dialog);
    EXPECT_EQ(prompter.calls()[0].title, "Unhandled Error");
    EXPECT_EQ(prompter.calls()[0].text, "button handler failed");
    const QStringList lines =
        QString::fromUtf8(hmi::test::read_file(tmp.filePath("error.log"))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith("CRITICAL [tornelo.crash] Unhandled exception:"));
    EXPECT_EQ(lines[2], "std::runtime_error: button handler failed");
    EXPECT_NE(err.find("button handler failed"), std::string::npos);
}

}  // namespace
