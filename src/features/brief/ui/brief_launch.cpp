/*
 * Checks that the builder page exists, then starts it in the browser find_browser names, or hands
 * its URL to the default browser when that name is empty. The starters replace the page path and
 * either launch step, so a caller can run the same choices without opening anything.
 */
#include "features/brief/ui/brief_launch.h"

#include "features/brief/core/brief_launcher.h"
#include "features/brief/core/brief_services.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <stdexcept>

namespace hmi {

std::pair<QString, QString> open_builder(const BuilderStarters& starters)
{
    const QString page = starters.page ? *starters.page : page_path();
    // A folder at this path also counts as missing, since isFile accepts only files.
    if (!QFileInfo(page).isFile())
        throw BriefPageNotFound(page.toStdString());
    const QString browser = find_browser();
    if (!browser.isEmpty()) {
        // The user's own profile: the page keeps unfinished briefs in the
        // browser's storage, the same as when it is opened by hand.
        const QStringList args{browser, QStringLiteral("--app=") + file_url(page),
                               QStringLiteral("--window-size=1400,900")};
        // A custom starter gets the program as the first list entry; startDetached takes it
        // separately, hence mid(1).
        if (starters.start) {
            starters.start(args);
        } else if (!QProcess::startDetached(args.first(), args.mid(1))) {
            throw std::runtime_error("Could not start " + browser.toStdString());
        }
        return {QStringLiteral("app"), page};
    }
    const QUrl url = QUrl::fromLocalFile(page);
    if (starters.open_url)
        starters.open_url(url);
    else
        QDesktopServices::openUrl(url);
    return {QStringLiteral("default"), page};
}

}  // namespace hmi
