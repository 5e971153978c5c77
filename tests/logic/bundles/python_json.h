// What Debian's python3 writes for a bundle file's object with
// json.dumps(obj, indent=2): the bytes a bundle must equal.
#pragma once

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
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.readAllStandardOutput();
}

}  // namespace hmi::bundles::test
