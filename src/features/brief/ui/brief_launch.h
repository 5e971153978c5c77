// Opens the Brief Builder page: in Edge or Chrome in app mode when one is
// installed, else in the default browser.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QUrl;

namespace hmi {

struct BuilderStarters {
    // Starts a program without waiting for it (the program first, then its
    // arguments); throws when it cannot. None: QProcess::startDetached.
    std::function<void(const QStringList& args)> start;
    // Opens the page in the default browser. None: QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> open_url;
    // The page; none: page_path().
    std::optional<QString> page;
};

// ("app", page) when a browser was started on the page, ("default", page)
// when the default browser was asked to open it (whether it did is not
// known). Throws BriefPageNotFound (what(): the page's path) when the page is
// missing, before any browser is looked for; a failed start passes out as the
// starter threw it, without falling back to the default browser.
std::pair<QString, QString> open_builder(const BuilderStarters& starters = {});

}  // namespace hmi
