// A small development tree whose packaging script does in a moment what the
// real one does in minutes: it stages the program (and for the runtime its
// packages.txt and ARCH) and leaves a package in dist, or fails with some
// output. The tree sits in a workspace folder, where a label designer may be
// put beside it.
#pragma once

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace hmi::test {

class FakeTree {
public:
    // `fail`: the script prints 40 lines and exits with status 3.
    explicit FakeTree(bool fail = false)
    {
        QDir().mkpath(root() + QStringLiteral("/scripts"));
        QDir().mkpath(root() + QStringLiteral("/packaging/linux"));
        write_file(root() + QStringLiteral("/packaging/linux/start.sh"), "#!/bin/sh\nexec ./tornelo-runtime\n");
        write_file(root() + QStringLiteral("/packaging/linux/install_autostart.sh"), "#!/bin/sh\n");
        set_script(fail ? "for i in $(seq 1 40); do echo \"compile line $i\"; done\n"
                          "echo 'error: it broke' >&2\nexit 3\n"
                        : "component=$1\nstaging=$2\ndist=$3\n"
                          "mkdir -p \"$staging\" \"$dist\"\n"
                          "case $component in\n"
                          "  runtime) echo elf > \"$staging/tornelo-runtime\"\n"
                          "    printf 'libc6\\nqt6-qpa-plugins\\n' > \"$staging/packages.txt\"\n"
                          "    echo amd64 > \"$staging/ARCH\"\n"
                          "    echo deb > \"$dist/tornelo-runtime_1.11.243_amd64.deb\" ;;\n"
                          "  designer) echo elf > \"$staging/tornelo-designer\"\n"
                          "    echo help > \"$staging/HELP.md\"\n"
                          "    [ -n \"${FAKE_NO_DOCS:-}\" ] || { mkdir -p \"$staging/docs\"; echo m > \"$staging/docs/manual.md\"; }\n"
                          "    echo deb > \"$dist/tornelo-designer_1.20.515_amd64.deb\" ;;\n"
                          "esac\n"
                          "echo staged\n");
    }
    void set_script(const QByteArray& body)
    {
        write_file(root() + QStringLiteral("/scripts/package"), "#!/bin/sh\nset -eu\n" + body);
    }
    QString workspace() const { return dir_.path(); }
    QString root() const { return dir_.filePath(QStringLiteral("tornelo")); }
    QString dist(const QString& name) const { return root() + QStringLiteral("/dist/") + name; }

private:
    QTemporaryDir dir_;
};

}  // namespace hmi::test
