#include "logic/bundles/bundle_envelope.h"
#include "logic/bundles/ladder_bundle.h"
#include "logic/bundles/routine_bundle.h"
#include "logic/bundles/sequence_bundle.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace hmi::bundles {
namespace {

using namespace Qt::StringLiterals;

// One bundle kind as its loader sees it.
struct LoaderKind {
    const char* suite;
    QByteArray format;
    QByteArray payload_key;
    std::function<void(const QString&)> load;
    QString read_failure;
    QString wrong_kind;
    QString version_head;
    QString missing_payload;
    QString bad_tags;
    bool prefixes_decode_failure;
};

std::vector<LoaderKind> kinds()
{
    return {
        {"RoutineBundle", "hmi_logic_routine_bundle", "routine",
         [](const QString& p) { routine_bundle::load_bundle(p); }, u"Could not read routine export file: "_s,
         u" is not a Logic Editor routine export file."_s,
         u"This routine export was created by a newer version of this app (file version "_s,
         u"Routine export file is missing its routine data."_s,
         u"Routine export file has an invalid \"tags\" list."_s, true},
        {"LadderBundle", "hmi_ladder_bundle", "routine", [](const QString& p) { ladder_bundle::import_routine(p); },
         u"Could not read ladder bundle: "_s, u" is not a Ladder Designer export file."_s,
         u"This ladder bundle was created by a newer version of this app (bundle version "_s,
         u"Ladder bundle is missing its routine data."_s, u"Ladder bundle is missing its tag list."_s, false},
        {"SequenceBundle", "hmi_sequence_bundle", "sequence",
         [](const QString& p) { sequence_bundle::import_sequence(p); }, u"Could not read sequence bundle: "_s,
         u" is not a Sequence Designer export file."_s,
         u"This sequence bundle was created by a newer version of this app (bundle version "_s,
         u"Sequence bundle is missing its sequence data."_s, u"Sequence bundle is missing its tag list."_s, false},
    };
}

QString message_of(const std::function<void(const QString&)>& load, const QString& path)
{
    try {
        load(path);
    } catch (const BundleError& e) {
        return e.message();
    }
    return u"(loaded)"_s;
}

TEST(BundleLoaders, ChecksInOrderWithTheirMessages)
{
    QTemporaryDir dir;
    for (const LoaderKind& k : kinds()) {
        SCOPED_TRACE(k.suite);
        const QByteArray head = "{\"format\": \"" + k.format + "\", ";
        const QByteArray good_payload = "\"" + k.payload_key + "\": {\"name\": \"X\", \"source\": \"\"}";
        struct Case {
            QByteArray bytes;
            QString expected;  // "(loaded)" when it loads
        };
        const QString version_tail = u", this app supports up to 1). Please update the app first."_s;
        const std::vector<Case> cases{
            {head + "\"version\": 1, " + good_payload + ", \"tags\": []}", u"(loaded)"_s},
            {head + "\"version\": 0, " + good_payload + ", \"tags\": []}", u"(loaded)"_s},
            {head + "\"version\": -3, " + good_payload + ", \"tags\": []}", u"(loaded)"_s},
            {"{\"format\": \"hmi_other_bundle\", \"version\": 1}", u"\"PATH\""_s + k.wrong_kind},
            {"[1, 2]", u"\"PATH\""_s + k.wrong_kind},
            {head + "\"version\": 2, " + good_payload + "}", k.version_head + u"2"_s + version_tail},
            {head + "\"version\": \"1\", " + good_payload + "}", k.version_head + u"'1'"_s + version_tail},
            {head + "\"version\": 1.0, " + good_payload + "}", k.version_head + u"1.0"_s + version_tail},
            {head + "\"version\": null, " + good_payload + "}", k.version_head + u"None"_s + version_tail},
            {head + good_payload + "}", k.version_head + u"None"_s + version_tail},
            {head + "\"version\": true, " + good_payload + "}", k.version_head + u"True"_s + version_tail},
            {head + "\"version\": 1, \"" + k.payload_key + "\": {\"name\": \"   \"}, \"tags\": []}",
             k.missing_payload},
            {head + "\"version\": 1, \"" + k.payload_key + "\": {\"name\": 5}, \"tags\": []}", k.missing_payload},
            {head + "\"version\": 1, \"" + k.payload_key + "\": [], \"tags\": []}", k.missing_payload},
            {head + "\"version\": 1, \"tags\": []}", k.missing_payload},
            {head + "\"version\": 1, " + good_payload + ", \"tags\": {}}", k.bad_tags},
        };
        for (const Case& c : cases) {
            const QString p = dir.filePath(u"case.bundle"_s);
            ASSERT_TRUE(test::write_file(p, c.bytes));
            QString expected = c.expected;
            expected.replace(u"PATH"_s, p);
            EXPECT_EQ(message_of(k.load, p), expected) << c.bytes.constData();
        }
        const QString empty = dir.filePath(u"empty.bundle"_s);
        ASSERT_TRUE(test::write_file(empty, QByteArray()));
        EXPECT_TRUE(message_of(k.load, empty).startsWith(k.read_failure));
        const QString bom = dir.filePath(u"bom.bundle"_s);
        ASSERT_TRUE(test::write_file(bom, "\xEF\xBB\xBF" + head + "\"version\": 1, " + good_payload +
                                              ", \"tags\": []}"));
        EXPECT_TRUE(message_of(k.load, bom).startsWith(k.read_failure));
        const QString latin1 = dir.filePath(u"latin1.bundle"_s);
        ASSERT_TRUE(test::write_file(latin1, head + "\"version\": 1, \"" + k.payload_key +
                                                 "\": {\"name\": \"Pomp\xe9\"}, \"tags\": []}"));
        const QString decode = message_of(k.load, latin1);
        EXPECT_NE(decode, u"(loaded)"_s);
        EXPECT_EQ(decode.startsWith(k.read_failure), k.prefixes_decode_failure) << decode.toStdString();
    }
}

// A bundle's tags become tags of the project: a name the tag dialog refuses
// (a keyword, an empty part, a digit first) is refused with its reason and
// nothing is imported. A device's tags keep their device's rule.
TEST(BundleLoaders, TagNamesTheTagDialogRefusesAreRefused)
{
    QTemporaryDir dir;
    for (const LoaderKind& k : kinds()) {
        SCOPED_TRACE(k.suite);
        const QByteArray head = "{\"format\": \"" + k.format + "\", \"version\": 1, \"" + k.payload_key +
                                "\": {\"name\": \"X\", \"source\": \"\"}, \"tags\": [";
        const QString p = dir.filePath(QString::fromLatin1(k.suite) + u".bundle"_s);
        const auto load = [&](const QByteArray& tags) {
            EXPECT_TRUE(test::write_file(p, head + tags + "]}"));
            return message_of(k.load, p);
        };
        const std::pair<const char*, const char*> refused[] = {
            {"If", "'If': If is a reserved word of Structured Text"},
            {"CASE.Run", "'CASE.Run': CASE is a reserved word of Structured Text"},
            {"Tank..Level", "'Tank..Level': '.' and ':' must stand between two parts of the name"},
        };
        for (const auto& [name, why] : refused) {
            const QByteArray tag = "{\"name\": \"" + QByteArray(name) + "\", \"plc_address\": \"" + name + "\"}";
            EXPECT_EQ(load("{\"name\": \"Valve\", \"plc_address\": \"Valve\"}, " + tag),
                      u"The bundle's tag "_s + QString::fromUtf8(why) + u"; nothing is imported."_s);
        }
        EXPECT_EQ(load(R"({"name": "Valve", "plc_address": "Valve"}, {"name": "Tank.If_Full"},
                          {"name": "2nd_RIO.DI", "plc_address": "%IX0", "device_id": "dev_1"})"),
                  u"(loaded)"_s);
    }
}

TEST(RoutineBundleLoad, ListAndSourceChecks)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(u"r.hmiroutine"_s);
    const auto load = [&](const QByteArray& rest) {
        EXPECT_TRUE(test::write_file(p, "{\"format\": \"hmi_logic_routine_bundle\", \"version\": 1, " + rest + "}"));
        return message_of([](const QString& f) { routine_bundle::load_bundle(f); }, p);
    };
    EXPECT_EQ(load("\"routine\": {\"name\": \"R\"}"), u"(loaded)"_s);
    EXPECT_EQ(load("\"routine\": {\"name\": \"R\", \"source\": null}"),
              u"Routine export file has an invalid routine source."_s);
    EXPECT_EQ(load("\"routine\": {\"name\": \"R\"}, \"devices\": null"),
              u"Routine export file has an invalid \"devices\" list."_s);
    EXPECT_EQ(load("\"routine\": {\"name\": \"R\"}, \"devices\": 1, \"tags\": 2"),
              u"Routine export file has an invalid \"tags\" list."_s);
}

}  // namespace
}  // namespace hmi::bundles
