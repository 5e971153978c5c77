// A real main window for a feature's command tests: the application's
// modules, with the one of the same name replaced by the module under test
// (built with its test folders and peers), and a recording URL opener.
#pragma once

#include "shell/feature_modules.h"
#include "shell/window_fixture.h"

#include <QUrl>

namespace hmi::test {

class FeatureWindowTest : public WindowTest {
protected:
    std::unique_ptr<MainWindow> window_with(std::unique_ptr<FeatureModule> module, bool development_build = false)
    {
        std::vector<std::unique_ptr<FeatureModule>> modules;
        for (std::unique_ptr<FeatureModule>& m : make_feature_modules()) {
            if (m->name() != module->name())
                modules.push_back(std::move(m));
        }
        modules.push_back(std::move(module));
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.power_command_runner = power_.runner();
        options.development_build = development_build;
        options.url_opener = [this](const QUrl& url) {
            opened_.push_back(url);
            return opener_result_;
        };
        options.feature_modules = std::move(modules);
        return std::make_unique<MainWindow>(std::move(options));
    }

    // A project file of the window that cannot be written (its folder is a
    // file), with unsaved changes: the next save fails.
    void make_save_fail(MainWindow& w, const QTemporaryDir& dir)
    {
        ASSERT_TRUE(write_file(dir.filePath(QStringLiteral("not_a_folder")), "x"));
        w._set_current_file(dir.filePath(QStringLiteral("not_a_folder/Line1.hmi")));
        w._unsaved = true;
    }

    std::vector<QUrl> opened_;
    bool opener_result_ = true;
};

}  // namespace hmi::test
