// Workbooks built at test time: hand-written parts zipped with libzip (for
// the cell forms and the hostile files a writer library would not make) and
// openpyxl, the peer that reads what we write.
#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

namespace hmi::test {

inline bool zip_parts(const QString& path, const std::map<QString, QByteArray>& parts)
{
    int err = 0;
    // ZIP_TRUNCATE drops whatever an existing file at this path held, so the archive ends up with
    // exactly the given parts.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& [name, data] : parts) {
        // The last argument, 0, leaves the bytes owned by `parts`: libzip keeps only the pointer
        // and reads through it in zip_close(), so the map must stay alive and unchanged until
        // then.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) < 0) {
            // zip_file_add() takes over the source only when it succeeds, so after a failure it is
            // still ours to free. Freeing a null source does nothing, which lets both failures
            // share this branch. zip_discard() then drops the archive without writing it.
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    // The parts are compressed and written only here, so a full disk or an unwritable directory
    // shows up in this result and not in the loop above.
    return zip_close(z) == 0;
}

// A one-sheet workbook around the given <sheetData> content; `styles` is
// the <cellXfs>/<numFmts> part body, `workbook_pr` extra workbook attributes.
inline std::map<QString, QByteArray> sheet_parts(const QByteArray& sheet_data, const QByteArray& shared = {},
                                                 const QByteArray& styles = {}, const QByteArray& workbook_pr = {})
{
    // All seven parts are present even when an argument is empty, so a test can replace, extend or
    // erase one by its name in the returned map.
    std::map<QString, QByteArray> p;
    p[QStringLiteral("[Content_Types].xml")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
    p[QStringLiteral("_rels/.rels")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    p[QStringLiteral("xl/workbook.xml")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr )" +
        workbook_pr + R"(/><sheets><sheet name="TAGS_List" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // These targets are relative to xl/, and rId1 must match the r:id of the <sheet> above.
    p[QStringLiteral("xl/_rels/workbook.xml.rels")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
    p[QStringLiteral("xl/worksheets/sheet1.xml")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
        sheet_data + "</sheetData></worksheet>";
    p[QStringLiteral("xl/sharedStrings.xml")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
        shared + "</sst>";
    p[QStringLiteral("xl/styles.xml")] =
        R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
        styles + "</styleSheet>";
    return p;
}

// Runs a Python snippet with openpyxl; skips the test when openpyxl is
// missing. Returns its standard output.
inline QByteArray run_openpyxl(const QString& script, int* code = nullptr)
{
    int c = -1;
    const QByteArray probe = run_program(QStringLiteral("/usr/bin/python3"),
                                         {QStringLiteral("-c"), QStringLiteral("import openpyxl")}, {}, &c);
    (void)probe;
    // This text is a marker that REQUIRE_OPENPYXL compares against. `code` is left untouched on
    // this path, so check the output before the exit code.
    if (c != 0)
        return QByteArrayLiteral("<no openpyxl>");
    return run_program(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, {}, code);
}

}  // namespace hmi::test

// GTEST_SKIP() returns from the function it is expanded in, so this has to be a macro used
// directly in a test body or another void function.
#define REQUIRE_OPENPYXL(out)                                                     \
    do {                                                                          \
        if ((out) == QByteArrayLiteral("<no openpyxl>"))                          \
            GTEST_SKIP() << "python3-openpyxl is not installed (scripts/install-deps)"; \
    } while (0)

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must sit in the
// namespace of the Qt types, which these macros open when Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "\n  [" << l.join(QStringLiteral("\n   ")).toStdString() << "]";
}
QT_END_NAMESPACE
