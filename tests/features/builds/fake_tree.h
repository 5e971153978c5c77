// A small development tree whose packaging script does in a moment what the
// real one does in minutes: it leaves the program folder and a package in
// dist, or fails with some output.
#pragma once

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace hmi::test {

class FakeTree {
public:
    // `fail`: the script prints and exits with status 3.
    explicit FakeTree(bool fail = false)
    {
        QDir().mkpath(dir_.filePath(QStringLiteral("scripts")));
        const QByteArray body = fail ? "for i in $(seq 1 40); do echo \"compile line $i\"; done\n"
                                       "echo 'error: it broke' >&2\nexit 3\n"
                                     : "component=$1\ndist=$2\n"
                                       "case $component in\n"
                                       "  runtime) folder=Tornelo_Runtime_LinuxPi; pkg=tornelo-runtime ;;\n"
                                       "  designer) folder=Tornelo_Studio_Linux; pkg=tornelo-designer ;;\n"
                                       "esac\n"
                                       "rm -rf \"$dist/$folder\"\n"
                                       "mkdir -p \"$dist/$folder/Projects\"\n"
                                       "echo runtime > \"$dist/$folder/start.sh\"\n"
                                       "echo deb > \"$dist/${pkg}_1.20.515_amd64.deb\"\n";
        write_file(dir_.filePath(QStringLiteral("scripts/package")), "#!/bin/sh\nset -eu\n" + body);
    }
    QString root() const { return dir_.path(); }
    QString dist(const QString& name) const { return dir_.filePath(QStringLiteral("dist/") + name); }

private:
    QTemporaryDir dir_;
};

}  // namespace hmi::test
