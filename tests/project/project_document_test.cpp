#include "project/project_document.h"

#include "core/json.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

using namespace hmi;
using ::testing::HasSubstr;

namespace {

QByteArray fixture(const QString& name)
{
    const QByteArray bytes = test::read_file(test::data_path(QStringLiteral("project/") + name));
    EXPECT_FALSE(bytes.isEmpty()) << "missing fixture " << name.toStdString();
    return bytes;
}

std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

ProjectLoad load(const QByteArray& bytes, const QString& path = QStringLiteral("Plant.hmi"))
{
    ProjectLoadOptions options;
    options.current_custom_colors = [] { return List{Value("#112233"), Value("#ffffff")}; };
    return load_project_document(bytes, path, options);
}

std::string load_error(const QByteArray& bytes)
{
    try {
        load(bytes);
    } catch (const ProjectFileError& e) {
        return e.what();
    }
    return "(no error)";
}

// Lowers the file size limit of this process for its lifetime, so that
// writing a file beyond it fails like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
    bool active_ = false;
};

}  // namespace

// Each fixture pair is a document and what this version writes after reading
// it: defaults, record completion, legacy conversions and member order.
TEST(ProjectDocument, ReadsCompletesConvertsAndWritesExpectedBytes)
{
    const struct {
        const char* name;
        SoftPlcMigration migration;
    } cases[] = {
        {"minimal", SoftPlcMigration::NothingToDo},
        {"single_canvas", SoftPlcMigration::NothingToDo},
        {"legacy_sections", SoftPlcMigration::NothingToDo},
        {"completion", SoftPlcMigration::NothingToDo},
        {"soft_plc_promoted", SoftPlcMigration::Promoted},
        {"soft_plc_removed", SoftPlcMigration::Removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QByteArray expected = fixture(name + QStringLiteral(".expected.hmi"));

        const ProjectLoad first = load(fixture(name + QStringLiteral(".in.hmi")));
        EXPECT_EQ(text(project_document_bytes(first.document)), text(expected));
        EXPECT_FALSE(first.format_compat_warning.has_value());
        EXPECT_EQ(first.soft_plc_migration, c.migration);

        // What was written reads back unchanged: every conversion is done once.
        const ProjectLoad again = load(expected);
        EXPECT_EQ(text(project_document_bytes(again.document)), text(expected));
        EXPECT_EQ(again.soft_plc_migration, SoftPlcMigration::NothingToDo);
    }
}

TEST(ProjectDocument, RoundTripIsByteIdentical)
{
    // Unknown keys in records and at the top level, 1.0 and 1e15, NaN and the
    // infinities, escapes and characters beyond the BMP.
    const QByteArray original = fixture(QStringLiteral("roundtrip.hmi"));
    const ProjectLoad loaded = load(original);
    EXPECT_EQ(text(project_document_bytes(loaded.document)), text(original));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Plant.hmi"));
    save_project_file(path, loaded.document);
    EXPECT_EQ(text(test::read_file(path)), text(original));
    EXPECT_EQ(text(project_document_bytes(read_project_file(path).document)), text(original));
}

TEST(ProjectDocument, DerivedFieldsAndLabelMembers)
{
    const ProjectDocument rt = load(fixture(QStringLiteral("roundtrip.hmi"))).document;
    EXPECT_EQ(opcua_exposed_tags(rt.opcua_server_config()), QSet<QString>{QStringLiteral("Temp\u00e9rature")});
    EXPECT_EQ(rt.label_project_path(), QStringLiteral("labels/main.lbl"));
    ASSERT_TRUE(rt.label_project_data().has_value());
    EXPECT_EQ(rt.label_project_data()->get(u"name"), Value("L"));
    EXPECT_EQ(rt.extra_members.keys(), QStringList{QStringLiteral("newer_member")});
    EXPECT_FALSE(rt.newer_format);

    // Empty label members read as none and are written as "" and null again.
    const ProjectDocument c = load(fixture(QStringLiteral("completion.in.hmi"))).document;
    EXPECT_FALSE(c.label_project_path().has_value());
    EXPECT_FALSE(c.label_project_data().has_value());
    EXPECT_EQ(c.get(u"label_project_name"), Value(QString()));
    EXPECT_EQ(c.logic_scan_ms(), 20);
    EXPECT_FALSE(c.logic_engine_enabled());
}

TEST(ProjectDocument, FormatCompatibilityWarning)
{
    const QString tail = QStringLiteral(
        ") than this app supports (format v3). Some newer features may not load or display "
        "correctly \u2014 consider updating.");
    const struct {
        const char* json;
        QString warning;  // empty: none
    } cases[] = {
        {R"({"version": 4, "saved_by_devtool_version": "2.0.1", "screens": [{"canvas": {}}]})",
         QStringLiteral("\"Plant.hmi\" was saved by a newer version of Tornelo (project format v4, "
                        "Dev Tool v2.0.1") + tail},
        {R"({"version": 4.5, "screens": [{"canvas": {}}]})",
         QStringLiteral("\"Plant.hmi\" was saved by a newer version of Tornelo (project format v4.5, "
                        "Dev Tool van unknown version") + tail},
        {R"({"version": 3, "saved_by_devtool_version": "9.9", "screens": [{"canvas": {}}]})", {}},
        {R"({"screens": [{"canvas": {}}]})", {}},
        {R"({"version": 9, "widgets": []})", {}},  // a legacy canvas is never tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const ProjectLoad r = load(QByteArray(c.json), QStringLiteral("/any/folder/Plant.hmi"));
        EXPECT_EQ(r.format_compat_warning.value_or(QString()), c.warning);
        EXPECT_EQ(r.document.newer_format, !c.warning.isEmpty());
        EXPECT_EQ(r.document.screens().size(), 1);  // loads fully either way
    }
}

TEST(ProjectDocument, NewerFormatKeepsUnknownMembersForTheNextSave)
{
    const ProjectDocument doc = load(QByteArray(
        R"({"version": 5, "screens": [{"canvas": {}}], "plugins": [{"id": "x"}], "theme": "dark"})")).document;
    EXPECT_TRUE(doc.newer_format);
    const QByteArray written = project_document_bytes(doc);
    EXPECT_THAT(text(written), HasSubstr("\"label_project_name\": \"\",\n  \"plugins\": [\n    {\n"
                                         "      \"id\": \"x\"\n    }\n  ],\n  \"theme\": \"dark\"\n}"));
}

// Members are taken as stored and interpreted where they are used: a value
// of another type than usual is neither converted nor reset, and the next
// save writes it back as it was.
TEST(ProjectDocument, MembersAreKeptAsStoredAndInterpretedWhereUsed)
{
    const QByteArray odd = R"({
        "screens": [{"screen_id": 1, "canvas": {}}],
        "screen_nav_tag": null, "dialogs": "x", "tags": {"a": 1}, "security": {"enabled": true},
        "logic_scan_ms": 12.5, "logic_engine_enabled": 1, "alarm_log_store": [], "custom_colors": {},
        "opcua_server": "yes", "web_viewer": [1],
        "sql_connections": [1], "sql_cell_access": {"a": 1},
        "label_project_path": 5, "label_project": [1], "label_project_name": 7
    })";
    const ProjectLoad loaded = load(odd);
    const ProjectDocument& doc = loaded.document;
    EXPECT_TRUE(loaded.warnings.isEmpty());
    const Value written = json_parse(project_document_bytes(doc));
    const struct {
        const char* member;
        const char* stored;
    } kept[] = {
        {"screen_nav_tag", "null"},      {"dialogs", "\"x\""},         {"tags", R"({"a": 1})"},
        {"logic_scan_ms", "12.5"},       {"logic_engine_enabled", "1"}, {"alarm_log_store", "[]"},
        {"custom_colors", "{}"},         {"opcua_server", "\"yes\""},  {"web_viewer", "[1]"},
        {"sql_connections", "[1]"},      {"label_project_path", "5"},  {"label_project", "[1]"},
        {"label_project_name", "7"},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.member);
        EXPECT_EQ(text(json_dump(written.as_dict().get(QString::fromLatin1(k.member)), -1)), k.stored);
    }
    // Only entries that are records count in sql_cell_access, so a map
    // holds none.
    EXPECT_EQ(text(json_dump(written.as_dict().get(u"sql_cell_access"), -1)), "[]");

    // Where the members are used, they are read for what they mean.
    EXPECT_EQ(doc.screen_nav_tag(), QString());
    EXPECT_TRUE(doc.dialogs().empty());
    EXPECT_TRUE(doc.tags().empty());
    EXPECT_EQ(doc.logic_scan_ms(), 12.5);
    EXPECT_TRUE(doc.logic_engine_enabled());
    EXPECT_FALSE(doc.label_project_path().has_value());
    EXPECT_FALSE(doc.label_project_data().has_value());
    EXPECT_TRUE(doc.security_readable());
    // A list view of a member of another type is not stored: the member
    // stays as it was until its editor stores a list of its own.
    doc.tags().append(Value(Dict{{QStringLiteral("name"), QStringLiteral("T")}}));
    EXPECT_EQ(doc.get(u"tags"), json_parse(R"({"a": 1})"));

    // The same document read again after that save is the same document.
    EXPECT_EQ(text(project_document_bytes(load(project_document_bytes(doc)).document)),
              text(project_document_bytes(doc)));
}

// Login is never switched off by a security member that cannot be read: the
// load warns (and the session refuses Run mode), and the member is kept.
TEST(ProjectDocument, AnUnreadableSecurityMemberWarnsAndIsKept)
{
    const struct {
        const char* security;
        bool readable;
    } cases[] = {
        {R"({"enabled": true, "groups": ["Ops"], "users": []})", true},
        {R"({"enabled": true})", true},
        {"[1]", false},
        {"null", false},
        {"\"on\"", false},
        {R"({"enabled": true, "users": {"admin": 1}})", false},
        {R"({"enabled": true, "groups": "Ops"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security);
        const ProjectLoad loaded = load(QByteArray(R"({"screens": [{"canvas": {}}], "security": )") + c.security + "}");
        EXPECT_EQ(loaded.document.security_readable(), c.readable);
        EXPECT_EQ(loaded.warnings, c.readable ? QStringList() : QStringList{unreadable_security_text()});
        const Value written = json_parse(project_document_bytes(loaded.document));
        EXPECT_EQ(written.as_dict().get(u"security"), json_parse(c.security));
    }
    // A missing member is the default, which has login off by design.
    const ProjectLoad plain = load(R"({"screens": [{"canvas": {}}]})");
    EXPECT_TRUE(plain.document.security_readable());
    EXPECT_TRUE(plain.warnings.isEmpty());
}

// A data log with more tags than its table can hold loads as it is, and the
// load says which log it is.
TEST(ProjectDocument, ADataLogTooBigForItsTableWarns)
{
    const auto log_of = [](const char* name, qsizetype tags) {
        QStringList names;
        for (qsizetype i = 0; i < tags; ++i)
            names << QStringLiteral("\"T%1\"").arg(i);
        return QStringLiteral(R"({"name": "%1", "tags": [%2]})").arg(QString::fromLatin1(name), names.join(u','));
    };
    const qsizetype most = max_data_log_tags();
    const QString logs = log_of("Fits", most) + u',' + log_of("Plant", most + 1);
    const ProjectLoad loaded =
        load((QStringLiteral(R"({"screens": [{"canvas": {}}], "data_logging_configs": [)") + logs + QStringLiteral("]}")).toUtf8());
    EXPECT_EQ(loaded.warnings,
              QStringList{QStringLiteral("Data Log \"Plant\" would log %1 tags, more than the %2 one data log can hold. "
                                         "Log the other tags in another data log.")
                              .arg(most + 1)
                              .arg(most)});
    EXPECT_EQ(loaded.document.list(u"data_logging_configs").at(1).as_dict().get(u"tags").as_list().size(), most + 1);
}

// The logs that name one file share its table: a log is counted with the
// enabled logs before it there, each tag once.
TEST(ProjectDocument, DataLogsThatShareAFileAreCountedTogether)
{
    using namespace Qt::StringLiterals;
    const auto log_of = [](const char* name, const char* path, qsizetype first, qsizetype count,
                           qsizetype repeated = 0, bool enabled = true) {
        QStringList names;
        for (qsizetype i = first; i < first + count; ++i)
            names << QStringLiteral("\"T%1\"").arg(i);
        for (qsizetype i = 0; i < repeated; ++i)
            names << QStringLiteral("\"T%1\"").arg(first + i);
        return QStringLiteral(R"({"name": "%1", "enabled": %2, "db_path": "%3", "tags": [%4]})")
            .arg(QString::fromLatin1(name), enabled ? u"true"_s : u"false"_s, QString::fromLatin1(path),
                 names.join(u','));
    };
    const qsizetype most = max_data_log_tags();
    const QString logs = QStringList{
        log_of("A", "shared.db", 0, 1500),
        log_of("B", "./shared.db", 1500, 1500),     // the same file: refused
        log_of("C", "shared.db", 1000, most - 1000),  // 1000 of A's and the rest new: fits
        log_of("Off", "other.db", 0, 1500, 0, false),
        log_of("D", "other.db", 5000, 1500),         // the disabled log there does not count
        log_of("Dupes", "dupes.db", 0, most, 10),    // a repeated name is one column
        log_of("E", "", 0, 1500),
        log_of("F", "", 9000, 1500),                 // each its own derived file
    }.join(u',');
    const ProjectLoad loaded = load(
        (u"{\"screens\": [{\"canvas\": {}}], \"data_logging_configs\": ["_s + logs + u"]}"_s).toUtf8());
    EXPECT_EQ(loaded.warnings,
              QStringList{QStringLiteral("Data Log \"B\" would log 3000 tags, more than the %1 one data log can hold. "
                                         "Log the other tags in another data log.")
                              .arg(most)});
}

// The file a log shares is the file it is: the load of a saved project
// counts together a log named by an absolute path and one by the relative
// path of the same file, two logs whose names derive one file, and a log
// whose file is a link to another log's.
TEST(ProjectDocument, DataLogsAreCountedByTheFileTheyWriteTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto log_of = [](const QString& name, const QString& path, qsizetype first) {
        List tags;
        for (qsizetype i = first; i < first + 1500; ++i)
            tags.append(Value(QStringLiteral("T%1").arg(i)));
        return Value(Dict{{QStringLiteral("name"), name},
                          {QStringLiteral("enabled"), true},
                          {QStringLiteral("db_path"), path},
                          {QStringLiteral("tags"), tags}});
    };
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real.db")), dir.filePath(QStringLiteral("link.db"))));
    const List logs{log_of(QStringLiteral("Rel"), QStringLiteral("shared.db"), 0),
                    log_of(QStringLiteral("Abs"), dir.filePath(QStringLiteral("shared.db")), 1000),
                    log_of(QStringLiteral("Batch_1"), QString(), 0),
                    log_of(QStringLiteral("Batch/1"), QString(), 1000),
                    log_of(QStringLiteral("Real"), QStringLiteral("real.db"), 0),
                    log_of(QStringLiteral("Linked"), QStringLiteral("./link.db"), 1000),
                    log_of(QStringLiteral("Own"), QStringLiteral("own.db"), 1000)};
    const QString path = dir.filePath(QStringLiteral("Plant.hmi"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json_dump(Value(Dict{{QStringLiteral("screens"), List{Value(Dict{{QStringLiteral("canvas"), Dict()}})}},
                                 {QStringLiteral("data_logging_configs"), logs}})));
    f.close();
    const qsizetype most = max_data_log_tags();
    QStringList wanted;
    for (const char* name : {"Abs", "Batch/1", "Linked"})
        wanted << QStringLiteral("Data Log \"%1\" would log 2500 tags, more than the %2 one data log can hold. Log the "
                                 "other tags in another data log.")
                      .arg(QString::fromLatin1(name))
                      .arg(most);
    EXPECT_EQ(read_project_file(path).warnings, wanted);
    // No file is made by the count.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("real.db"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A file that is there is known by the file it is under every name: the
// load counts a log written through a hard link with the log of the file it
// names, and a copy of the file apart.
TEST(ProjectDocument, ALogThroughAHardLinkIsCountedWithTheFileItNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto log_of = [](const QString& name, const QString& path, qsizetype first) {
        List tags;
        for (qsizetype i = first; i < first + 1500; ++i)
            tags.append(Value(QStringLiteral("T%1").arg(i)));
        return Value(Dict{{QStringLiteral("name"), name},
                          {QStringLiteral("enabled"), true},
                          {QStringLiteral("db_path"), path},
                          {QStringLiteral("tags"), tags}});
    };
    {
        QFile made(dir.filePath(QStringLiteral("line.db")));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath(QStringLiteral("line.db"))).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("alias.db"))).constData()),
              0);
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("line.db")), dir.filePath(QStringLiteral("copy.db"))));
    const List logs{log_of(QStringLiteral("Line"), QStringLiteral("line.db"), 0),
                    log_of(QStringLiteral("Alias"), QStringLiteral("alias.db"), 1000),
                    log_of(QStringLiteral("Copy"), QStringLiteral("copy.db"), 1000)};
    const QString path = dir.filePath(QStringLiteral("Plant.hmi"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json_dump(Value(Dict{{QStringLiteral("screens"), List{Value(Dict{{QStringLiteral("canvas"), Dict()}})}},
                                 {QStringLiteral("data_logging_configs"), logs}})));
    f.close();
    EXPECT_EQ(read_project_file(path).warnings,
              QStringList{QStringLiteral("Data Log \"Alias\" would log 2500 tags, more than the %1 one data log can "
                                         "hold. Log the other tags in another data log.")
                              .arg(max_data_log_tags())});
}

// A feature that owns a member declares its section once; the document then
// reads, holds and writes it at the section's position.
TEST(ProjectDocument, ASectionDeclaredByAFeatureIsReadAndWrittenInItsPlace)
{
    ProjectSection alarms;
    alarms.key = QStringLiteral("alarm_groups");
    alarms.make_default = [] { return Value(List()); };
    alarms.write = [](const Value& held) { return held; };
    const auto sections =
        std::make_shared<const ProjectSections>(standard_project_sections().with(alarms, QStringLiteral("reports")));
    EXPECT_THROW(sections->with(alarms), std::invalid_argument);
    EXPECT_THROW(standard_project_sections().with(alarms, QStringLiteral("nothing")), std::invalid_argument);

    ProjectLoadOptions options;
    options.sections = sections;
    const ProjectLoad loaded =
        load_project_document(R"({"screens": [{"canvas": {}}], "alarm_groups": ["Line 1"], "extra": 1})",
                              QStringLiteral("Plant.hmi"), options);
    EXPECT_EQ(loaded.document.list(u"alarm_groups").size(), 1);
    EXPECT_EQ(loaded.document.extra_members.keys(), QStringList{QStringLiteral("extra")});
    const QStringList keys = json_parse(project_document_bytes(loaded.document)).as_dict().keys();
    EXPECT_EQ(keys.indexOf(QStringLiteral("alarm_groups")), keys.indexOf(QStringLiteral("reports")) - 1);
    EXPECT_EQ(keys.size(), 34);

    // The standard document keeps such a member as an unknown one.
    const ProjectLoad standard = load(R"({"screens": [{"canvas": {}}], "alarm_groups": ["Line 1"]})");
    EXPECT_EQ(standard.document.extra_members.keys(), QStringList{QStringLiteral("alarm_groups")});
    EXPECT_EQ(blank_project(List(), sections).list(u"alarm_groups").size(), 0);
}

TEST(ProjectDocument, ReadsUtf8WithByteOrderMarkAndWritesAscii)
{
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") +
                             QStringLiteral(u"{\"screens\": [{\"name\": \"Pr\u00fcf \u6e29\u5ea6\", \"canvas\": {}}]}")
                                 .toUtf8();
    const ProjectDocument doc = load(bytes).document;
    EXPECT_EQ(doc.screens()[0].as_dict().get(u"name"), Value(QStringLiteral(u"Pr\u00fcf \u6e29\u5ea6")));
    const QByteArray written = project_document_bytes(doc);
    EXPECT_THAT(text(written), HasSubstr(R"("name": "Pr\u00fcf \u6e29\u5ea6")"));
    for (char ch : written)
        ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
}

TEST(ProjectDocument, DocumentsOfTheWrongShapeFailWithAMessage)
{
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"", "Expecting value"},
        {R"({"screens": [)", "Expecting value"},
        {"{\"screens\": [{\"name\": \"\xff\"}]}", "can't decode byte 0xff"},
        {"[1, 2]", "Invalid project file: the top level is not a JSON object"},
        {R"({"screens": []})", "Invalid project file: the project has no screens"},
        {R"({"screens": {"a": 1}})", "Invalid project file: 'screens' is not a list"},
        {R"({"screens": [{}, 1]})", "Invalid project file: entry 2 of 'screens' is not an object"},
        {R"({"screens": [{}], "data_logging_configs": [{}, "x"]})",
         "Invalid project file: entry 2 of 'data_logging_configs' is not an object"},
        {R"({"screens": [{}], "recipes": [null]})",
         "Invalid project file: entry 1 of 'recipes' is not an object"},
        {R"({"screens": [{}], "logic_routines": [[]]})",
         "Invalid project file: entry 1 of 'logic_routines' is not an object"},
        {R"({"screens": [{}], "data_transfers": [true]})",
         "Invalid project file: entry 1 of 'data_transfers' is not an object"},
        {R"({"screens": [{}], "screen_grid": [21, 17]})",
         "Invalid project file: 'screen_grid' is not an object"},
        {R"({"widgets": [], "screen_grid": null})",
         "Invalid project file: 'screen_grid' is not an object"},
        {R"({"screens": [{}], "version": "4"})", "Invalid project file: 'version' is not a number"},
        {R"({"screens": [{}], "sql_cell_access": [{}, {"mappings": [{"column": "A"}, "B"]}]})",
         "Invalid project file: entry 2 of 'sql_cell_access' has a mapping that is not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_THAT(load_error(QByteArray(c.json)), HasSubstr(c.message));
    }
}

TEST(ProjectDocument, UnreadableFilesFailWithTheirPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("Missing.hmi"));
    for (const QString& path : {missing, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            read_project_file(path);
            ADD_FAILURE() << "no error";
        } catch (const ProjectFileError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Cannot read \"" + path.toStdString() + "\": "));
        }
    }
}

TEST(ProjectDocument, FailedLoadLeavesThePreviousProjectAndBothFilesUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("Good.hmi"));
    const QString bad = dir.filePath(QStringLiteral("Bad.hmi"));
    const QByteArray good_bytes = fixture(QStringLiteral("roundtrip.hmi"));
    // Valid JSON that fails only after most sections have been read and converted.
    const QByteArray bad_bytes = R"({"screens": [{"canvas": {}}], "data_logging": {"name": "x"},
        "logic_routines": [], "device_io_modules": [{"device_id": 1, "protocol": "soft_plc"}],
        "sql_cell_access": [{"mappings": [0]}]})";
    ASSERT_TRUE(test::write_file(good, good_bytes));
    ASSERT_TRUE(test::write_file(bad, bad_bytes));

    ProjectLoad current = read_project_file(good);
    const QByteArray before = project_document_bytes(current.document);
    EXPECT_THROW(current = read_project_file(bad), ProjectFileError);
    EXPECT_EQ(text(project_document_bytes(current.document)), text(before));
    EXPECT_EQ(text(test::read_file(good)), text(good_bytes));
    EXPECT_EQ(text(test::read_file(bad)), text(bad_bytes));
}

TEST(ProjectDocument, SaveThatFailsBeforeTheRenameKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Plant.hmi"));
    const QByteArray old_bytes = "old project";
    ASSERT_TRUE(test::write_file(path, old_bytes));

    ProjectDocument doc = blank_project(List());
    doc.set(u"screen_nav_tag", QString(64 * 1024, u'x'));  // far beyond the limit below

    {
        // The temporary file cannot grow past 4 KiB: writing it fails like a
        // full disk, before anything is renamed over the old file.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        EXPECT_THROW(save_project_file(path, doc), ProjectFileError);
    }
    EXPECT_EQ(text(test::read_file(path)), text(old_bytes));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Plant.hmi")});

    save_project_file(path, doc);
    EXPECT_EQ(text(test::read_file(path)), text(project_document_bytes(doc)));

    const QString no_folder = dir.filePath(QStringLiteral("missing/Plant.hmi"));
    try {
        save_project_file(no_folder, doc);
        ADD_FAILURE() << "no error";
    } catch (const ProjectFileError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot write \"" + no_folder.toStdString() + "\": "));
    }
}

TEST(ProjectDocument, ShippedDemoIsAsTheWriterWritesIt)
{
    const QByteArray demo =
        test::read_file(QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo/Tornelo_Demo.hmi"));
    EXPECT_EQ(text(project_document_bytes(load(demo).document)), text(demo));
}

TEST(ProjectDocument, DefaultRecordsAreIndependentCopies)
{
    const ProjectDocument a = load(QByteArray(R"({"screens": [{"canvas": {}}], "recipes": [{}, {}]})")).document;
    List first_tags = a.list(u"recipes")[0].as_dict().get(u"tags").as_list();
    first_tags.append(Value("T"));
    EXPECT_TRUE(a.list(u"recipes")[1].as_dict().get(u"tags").as_list().empty());
    EXPECT_TRUE(make_record(recipe_defaults()).get(u"tags").as_list().empty());

    const ProjectDocument b = load(QByteArray(R"({"screens": [{"canvas": {}}]})")).document;
    EXPECT_FALSE(a.opcua_server_config().same_object(b.opcua_server_config()));
    EXPECT_FALSE(a.opcua_server_config().get(u"tags").same_object(b.opcua_server_config().get(u"tags")));
}
