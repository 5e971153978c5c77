// What the Studio 5000 export's documents are checked against in every
// test of the folder: well-formed XML (the stream reader, and xmllint when
// installed), and the tags and named elements the readers see.
#pragma once

#include "comms/logix/l5x_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace hmi::logic::studio5000::testing {

inline QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void expect_well_formed(const QString& path)
{
    QXmlStreamReader reader(read_file(path));
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        return;  // the stream reader has judged it
    QProcess p;
    p.start(xmllint, {QStringLiteral("--noout"), path});
    ASSERT_TRUE(p.waitForFinished(hmi::test::HANG_GUARD_MS));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

inline QStringList tag_names(const QString& path)
{
    QStringList out;
    for (const comms::logix::L5XTag& t : comms::logix::parse_l5x_full(path).all)
        out.append(t.name + u':' + t.data_type + (t.dimensions.isEmpty() ? QString() : u'[' + t.dimensions + u']'));
    return out;
}

// Controller, Program, Routine and AddOnInstructionDefinition elements as
// "Element=Name", in document order.
inline QStringList element_names(const QString& path)
{
    QStringList out;
    QXmlStreamReader reader(read_file(path));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = reader.name();
        if (element == u"Controller" || element == u"Program" || element == u"Routine"
            || element == u"AddOnInstructionDefinition")
            out.append(element.toString() + u'=' + reader.attributes().value(QStringLiteral("Name")).toString());
    }
    return out;
}

}  // namespace hmi::logic::studio5000::testing
