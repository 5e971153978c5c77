// Window tests keep their per-user data in a folder of the test process's
// own: the tag bridge a window starts writes its discovery file there, never
// over the file of the user's running HMI or of a test run beside it.
#include "features/label_print/core/engine/bridge_client.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace hmi {
namespace {

TEST(UserDataIsolation, TheBridgeDiscoveryFileIsTheTestProcesssOwn)
{
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    ASSERT_FALSE(local.isEmpty());
    EXPECT_TRUE(QFileInfo(local).isDir());
    const QString path = label::discovery_path();
    EXPECT_TRUE(path.startsWith(QDir::toNativeSeparators(local) + QDir::separator())) << qPrintable(path);
    EXPECT_FALSE(path.startsWith(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.local/share/"))))
        << qPrintable(path);
}

}  // namespace
}  // namespace hmi
