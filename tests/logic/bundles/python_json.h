// What Debian's python3 writes with json.dumps(obj, indent=2) for the
// object it loads from a bundle file. Equal bytes show the file's layout
// (indent, separators, escapes, key order) is python's; they cannot show
// that a value survived (a 1.0 written as 1 loads and dumps as 1), so the
// tests also look for the texts of their own input values in the file.
#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace hmi::bundles::test {

inline QByteArray python_json_dump(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), indent=2))"),
             path});
    EXPECT_TRUE(p.waitForFinished(hmi::test::HANG_GUARD_MS));
    return p.readAllStandardOutput();
}

}  // namespace hmi::bundles::test
