// A main window for the tests of its behaviour: its own per-user settings
// store and log folder, a recording prompter and a power-command runner that
// only records what it would start.
#pragma once

#include "shell/app_setup.h"
#include "core/error_log.h"
#include "shell/main_window.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"
#include "dialogs/prompter.h"
#include "project/project_document.h"
#include "widgets/base/widget_registry.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hmi::test {

// Records the commands instead of starting them; answers with the error
// given (none: started) and keeps the later-failure callbacks.
struct RecordingPowerRunner {
    std::vector<QStringList> commands;
    std::optional<QString> start_error;
    std::vector<std::function<void(const QString&)>> failed;

    PowerCommandRunner runner()
    {
        return [this](const QStringList& command, std::function<void(const QString&)> on_failed) {
            commands.push_back(command);
            failed.push_back(std::move(on_failed));
            return start_error;
        };
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        QCoreApplication::setOrganizationName(ORGANIZATION_NAME.toString());
        QCoreApplication::setApplicationName(DESIGNER_APPLICATION_NAME.toString());
        detail::reset_logging_for_tests();
        setup_logging(dir_.path(), QStringLiteral("test"));
    }
    void TearDown() override { detail::reset_logging_for_tests(); }

    std::unique_ptr<MainWindow> make_window(PanelModelSource models = {})
    {
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.power_command_runner = power_.runner();
        options.panel_models = std::move(models);
        return std::make_unique<MainWindow>(std::move(options));
    }

    // A widget of the first registered type, adopted by the window's canvas.
    static widgets::HMIWidget* add_widget(MainWindow& w, QPoint pos = {100, 100})
    {
        widgets::HMIWidget* widget = widgets::create_widget(widgets::widget_registry()[0].name).release();
        widget->move(pos);
        w._canvas->add_widget(widget);
        return widget;
    }

    // A Data Exchange device "dev_1" named `name`: Modbus TCP on a loopback
    // port, polled every 50 ms.
    static Value loopback_modbus_device(const char* name, int port)
    {
        return Value(Dict{{"device_id", Value("dev_1")},
                          {"name", Value(name)},
                          {"protocol", Value("modbus_tcp")},
                          {"enabled", Value(true)},
                          {"poll_interval_ms", Value(50)},
                          {"connection", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}})}});
    }

    // `project` saved as Line.hmi in the test's folder and opened in a
    // shown window.
    std::unique_ptr<MainWindow> shown_window_on(const ProjectDocument& project)
    {
        const QString path = dir_.filePath(QStringLiteral("Line.hmi"));
        save_project_file(path, project);
        std::unique_ptr<MainWindow> w = make_window();
        w->_load_project(path);
        w->show();
        return w;
    }

    QStringList log_lines() const
    {
        return QString::fromUtf8(read_file(dir_.filePath("error.log"))).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
    widgets::RecordingPrompter prompter_;
    RecordingPowerRunner power_;
};

}  // namespace hmi::test
