#include "core/error_log.h"
#include "core/redaction.h"
#include "core/value.h"

#include "support/heap_peak.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using hmi::LogFormatError;
using hmi::percent_format;

const QRegularExpression kLine(QStringLiteral(
    R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}) (DEBUG   |INFO    |WARNING |ERROR   |CRITICAL) \[([^\]]+)\] (.*)$)"));

QStringList lines_of(const QString& path)
{
    QString text = QString::fromUtf8(hmi::test::read_file(path));
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Each test starts without set-up and leaves none behind, so the tests also
// run together in one process.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hmi::detail::reset_logging_for_tests();
        ASSERT_TRUE(tmp_.isValid());
    }
    void TearDown() override { hmi::detail::reset_logging_for_tests(); }
    QString log_path() const { return tmp_.filePath("error.log"); }

    QTemporaryDir tmp_;
};

TEST_F(ErrorLogTest, LinesHaveTheExactFormatAndTheLoggerTree)
{
    hmi::Logger& early = hmi::get_logger(u"comms.ModbusDriver");
    early.warning("before set-up %d", 1);  // goes nowhere
    EXPECT_EQ(&early, &hmi::get_logger(u"comms.ModbusDriver"));

    hmi::Logger& root = hmi::setup_logging(tmp_.path(), QStringLiteral("RUNTIME_VERSION 1.11.243"));
    EXPECT_EQ(root.name(), "tornelo");
    EXPECT_EQ(&hmi::setup_logging(tmp_.path(), QStringLiteral("again")), &root);

    early.info("Read %d registers at %04X", 12, 0x1a);
    early.debug("dropped");
    hmi::get_logger(u"runtime").warning("Couldn't move %s into %s: %s", "a.hmi", QStringLiteral("P"),
                                         std::string("denied"));
    hmi::get_logger(u"crash").critical("100% sure");  // no arguments: written as it stands
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        hmi::get_logger(u"logic").exception("Scan failed in %s", "Main");
    }

    const QStringList lines = lines_of(log_path());
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    const QStringList expected_tails = {
        "INFO     [tornelo] === RUNTIME_VERSION 1.11.243 starting ===",
        "INFO     [tornelo.comms.ModbusDriver] Read 12 registers at 001A",
        "WARNING  [tornelo.runtime] Couldn't move a.hmi into P: denied",
        "CRITICAL [tornelo.crash] 100% sure",
        "ERROR    [tornelo.logic] Scan failed in Main",
    };
    for (int i = 0; i < expected_tails.size(); ++i) {
        EXPECT_TRUE(kLine.match(lines[i]).hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(24), expected_tails[i]);
    }
    EXPECT_EQ(lines[5], "std::runtime_error: boom");
}

TEST_F(ErrorLogTest, TimestampIsLocalTimeWithMilliseconds)
{
    const QByteArray saved_tz = qgetenv("TZ");
    const bool had_tz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "TST-05:30");  // five and a half hours east of UTC
    tzset();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    if (had_tz)
        qputenv("TZ", saved_tz);
    else
        qunsetenv("TZ");
    tzset();

    const QStringList lines = lines_of(log_path());
    ASSERT_EQ(lines.size(), 1);
    const auto m = kLine.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    stamp.setTimeSpec(Qt::UTC);
    const QDateTime utc = stamp.addSecs(-(5 * 3600 + 1800));
    EXPECT_GE(utc, before.addMSecs(-1)) << m.captured(1).toStdString();
    EXPECT_LE(utc, after.addMSecs(1)) << m.captured(1).toStdString();
}

TEST_F(ErrorLogTest, SetupFailureLeavesLoggingUnconfigured)
{
    const QString blocked = tmp_.filePath("plain-file");
    ASSERT_TRUE(hmi::test::write_file(blocked, "x"));
    EXPECT_THROW(hmi::setup_logging(blocked, QStringLiteral("label")), std::runtime_error);
    EXPECT_FALSE(hmi::Logger::enabled_for(hmi::LogLevel::Critical));
    // A later call tries again.
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    EXPECT_EQ(lines_of(log_path()).size(), 1);
}

TEST_F(ErrorLogTest, ManyThreadsNeverTearLines)
{
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    constexpr int kThreads = 8;
    constexpr int kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            hmi::Logger& log = hmi::get_logger(QStringLiteral("worker%1").arg(t));
            for (int i = 0; i < kRecords; ++i)
                log.info("record %d of thread %d %s", i, t, std::string(size_t(40 + i % 50), 'x'));
        });
    }
    for (auto& th : threads)
        th.join();
    const QStringList lines = lines_of(log_path());
    ASSERT_EQ(lines.size(), 1 + kThreads * kRecords);
    const QRegularExpression body(QStringLiteral(R"(^record (\d+) of thread (\d+) x+$)"));
    std::vector<int> next(kThreads, 0);
    for (int i = 1; i < lines.size(); ++i) {
        const auto m = kLine.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        const auto b = body.match(m.captured(4));
        ASSERT_TRUE(b.hasMatch()) << lines[i].toStdString();
        const int t = b.captured(2).toInt();
        EXPECT_EQ(m.captured(3), QStringLiteral("tornelo.worker%1").arg(t));
        EXPECT_EQ(b.captured(1).toInt(), next[t]++);  // each thread's order kept
    }
}

TEST(PercentFormat, ConversionsFollowTheOriginalLanguage)
{
    const QString text = QStringLiteral("Grüße");
    struct Case {
        QString got;
        const char* want;
    };
    const Case cases[] = {
        {percent_format("%s|%s|%s", {"abc", text, QStringView(text)}), "abc|Grüße|Grüße"},
        {percent_format("%d %i %u", {-7, 42L, 7u}), "-7 42 7"},
        {percent_format("%d %d %d", {3.9, -3.9, true}), "3 -3 1"},
        {percent_format("%d", {1e20}), "100000000000000000000"},
        {percent_format("%s %s %s", {1.0, 0.1, 1e16}), "1.0 0.1 1e+16"},
        {percent_format("%s %s %r", {true, false, 5}), "True False 5"},
        {percent_format("%f %.2f %.0f %.0f", {1.5, 2.675, 2.5, 3}), "1.500000 2.67 2 3"},
        {percent_format("%x %X %04X %#x %o", {255, 255, 26, 255, 8}), "ff FF 001A 0xff 10"},
        {percent_format("%5s|%-5s|%.2s", {"ab", "ab", "abc"}), "   ab|ab   |ab"},
        {percent_format("%05d|%+d|% d|%-4d|", {-42, 5, 5, 7}), "-0042|+5| 5|7   |"},
        {percent_format("%r %s", {"it", std::string("x")}), "'it' x"},
        {percent_format("%.1f%%", {99.95}), "100.0%"},
        {percent_format("%ld", {std::int64_t(-9223372036854775807LL - 1)}), "-9223372036854775808"},
        {percent_format("%u", {std::uint64_t(18446744073709551615ULL)}), "18446744073709551615"},
        {percent_format("%c%c", {65, "b"}), "Ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.toStdString(), c.want);
}

TEST(PercentFormat, ValuesUseTheirTextForms)
{
    const hmi::Value none;
    const hmi::Value flag(true);
    const hmi::Value whole(2.0);
    const hmi::Value word(QStringLiteral("it's"));
    const hmi::Value n(std::int64_t(-12));
    const hmi::Value list(hmi::List{hmi::Value(1), hmi::Value("a")});
    EXPECT_EQ(percent_format("%s %s %s %s %s", {none, flag, whole, word, n}), "None True 2.0 it's -12");
    EXPECT_EQ(percent_format("%r %s", {word, list}), "\"it's\" [1, 'a']");
    EXPECT_EQ(percent_format("%d %d %.1f %04X", {whole, flag, n, n}), "2 1 -12.0 -00C");
    EXPECT_EQ(percent_format("%s", {1e-05}), "1e-05");
    EXPECT_THROW(percent_format("%d", {word}), LogFormatError);
    EXPECT_THROW(percent_format("%d", {none}), LogFormatError);
}

TEST(PercentFormat, MismatchesAreErrors)
{
    EXPECT_THROW(percent_format("%s %s", {"one"}), LogFormatError);
    EXPECT_THROW(percent_format("%s", {"one", "two"}), LogFormatError);
    EXPECT_THROW(percent_format("%d", {"12"}), LogFormatError);
    EXPECT_THROW(percent_format("%x", {1.5}), LogFormatError);
    EXPECT_THROW(percent_format("%d", {std::nan("")}), LogFormatError);
    EXPECT_THROW(percent_format("%f", {"x"}), LogFormatError);
    EXPECT_THROW(percent_format("%", {1}), LogFormatError);
}

TEST_F(ErrorLogTest, BadFormatLosesOnlyThatRecord)
{
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    testing::internal::CaptureStderr();
    hmi::get_logger(u"x").info("%d apples", "many");
    const std::string err = testing::internal::GetCapturedStderr();
    hmi::get_logger(u"x").info("%d apples", 3);
    EXPECT_NE(err.find("%d apples"), std::string::npos) << err;
    const QStringList lines = lines_of(log_path());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith("[tornelo.x] 3 apples"));
}

// ---------------------------------------------------------------------------
// Rotation

class RotationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString path(int n = 0) const
    {
        return tmp_.filePath(n ? QStringLiteral("error.log.%1").arg(n) : QStringLiteral("error.log"));
    }
    qint64 size(int n = 0) const { return QFileInfo(path(n)).size(); }
    bool exists(int n) const { return QFileInfo::exists(path(n)); }

    QTemporaryDir tmp_;
};

QByteArray record(qsizetype bytes, char fill = 'x')
{
    QByteArray r(bytes - 1, fill);
    r += '\n';
    return r;
}

TEST_F(RotationTest, RotatesOnlyWhenTheRecordWouldReachTheLimit)
{
    struct Case {
        qint64 existing;
        qsizetype record;
        bool rotates;
    };
    const Case cases[] = {
        {40, 59, false},  // lands at 99
        {40, 60, true},   // would land at 100
        {99, 1, true},
        {0, 500, false},  // an empty file is never rotated
    };
    for (const Case& c : cases) {
        QFile::remove(path());
        QFile::remove(path(1));
        if (c.existing) {
            ASSERT_TRUE(hmi::test::write_file(path(), record(c.existing, 'o')));
        }
        hmi::RotatingLogFile file(path(), 100, 3);
        ASSERT_TRUE(file.write_record(record(c.record)));
        SCOPED_TRACE(testing::Message() << c.existing << " + " << c.record);
        EXPECT_EQ(exists(1), c.rotates);
        if (c.rotates) {
            EXPECT_EQ(size(1), c.existing);
            EXPECT_EQ(hmi::test::read_file(path()), record(c.record));
        } else {
            EXPECT_EQ(size(), c.existing + c.record);
        }
    }
}

TEST_F(RotationTest, CountsLinesOtherWritersAppended)
{
    // The designer and the runtime started from one folder share error.log.
    hmi::RotatingLogFile mine(path(), 100, 3);
    hmi::RotatingLogFile theirs(path(), 100, 3);
    ASSERT_TRUE(mine.write_record(record(40, 'a')));
    ASSERT_TRUE(theirs.write_record(record(40, 'b')));
    ASSERT_TRUE(mine.write_record(record(30, 'c')));  // 80 + 30 reaches 100
    EXPECT_EQ(size(1), 80);
    EXPECT_EQ(hmi::test::read_file(path()), record(30, 'c'));
}

TEST_F(RotationTest, ProductionLimitIsExact)
{
    ASSERT_EQ(hmi::LOG_MAX_BYTES, 2097152);
    const QByteArray rec = record(77);
    for (const bool reach : {false, true}) {
        QFile::remove(path());
        QFile::remove(path(1));
        {
            // A sparse file of just the right size.
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(hmi::LOG_MAX_BYTES - rec.size() - (reach ? 0 : 1)));
        }
        hmi::RotatingLogFile file(path());
        ASSERT_TRUE(file.write_record(rec));
        if (reach) {
            EXPECT_TRUE(exists(1));
            EXPECT_EQ(size(1), hmi::LOG_MAX_BYTES - rec.size());
            EXPECT_EQ(hmi::test::read_file(path()), rec);
        } else {
            EXPECT_FALSE(exists(1));
            EXPECT_EQ(size(), hmi::LOG_MAX_BYTES - 1);
        }
    }
}

TEST_F(RotationTest, KeepsThreeBackupsAndDropsTheOldest)
{
    hmi::RotatingLogFile file(path(), 1, 3);  // every record after the first rotates
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(file.write_record(QByteArray("rec ") + QByteArray::number(i) + "\n"));
    EXPECT_EQ(hmi::test::read_file(path()), "rec 5\n");
    EXPECT_EQ(hmi::test::read_file(path(1)), "rec 4\n");
    EXPECT_EQ(hmi::test::read_file(path(2)), "rec 3\n");
    EXPECT_EQ(hmi::test::read_file(path(3)), "rec 2\n");
    EXPECT_FALSE(exists(4));
}

TEST_F(RotationTest, FailedRotationLosesTheRecordAndLaterOnesRetry)
{
    hmi::RotatingLogFile file(path(), 10, 3);
    ASSERT_TRUE(file.write_record("first line\n"));
    // Folders in place of the older copies: the oldest cannot be deleted.
    ASSERT_TRUE(hmi::test::write_file(path(2) + "/keep", "x"));
    ASSERT_TRUE(hmi::test::write_file(path(3) + "/keep", "x"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.write_record("lost\n"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Logging error"), std::string::npos) << err;
    EXPECT_EQ(hmi::test::read_file(path()), "first line\n");

    ASSERT_TRUE(QDir(path(2)).removeRecursively());
    ASSERT_TRUE(QDir(path(3)).removeRecursively());
    EXPECT_TRUE(file.write_record("retried\n"));
    EXPECT_EQ(hmi::test::read_file(path()), "retried\n");
    EXPECT_EQ(hmi::test::read_file(path(1)), "first line\n");
}

TEST_F(RotationTest, ConcurrentWritersWithRotationKeepWholeLines)
{
    hmi::RotatingLogFile file(path(), 20000, 3);
    constexpr int kThreads = 8;
    constexpr int kRecords = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&file, t] {
            for (int i = 0; i < kRecords; ++i) {
                QByteArray line = "t" + QByteArray::number(t) + " r" + QByteArray::number(i) + " ";
                line += QByteArray(20 + (i * 7 + t) % 30, char('a' + t));
                line += '\n';
                file.write_record(line);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    int total = 0;
    const QRegularExpression whole(QStringLiteral(R"(^t(\d) r\d+ ([a-h])\2{19,}$)"));
    for (int n = 0; n <= 3; ++n) {
        ASSERT_TRUE(exists(n)) << n;
        EXPECT_LT(size(n), 20000);
        for (const QString& line : lines_of(path(n))) {
            const auto m = whole.match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            EXPECT_EQ(m.captured(2)[0].unicode() - u'a', m.captured(1).toInt());
            ++total;
        }
    }
    EXPECT_FALSE(exists(4));
    EXPECT_GT(total, 0);
    EXPECT_LE(total, kThreads * kRecords);
}

// ---------------------------------------------------------------------------
// Log folder

class LogDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        had_local_ = qEnvironmentVariableIsSet("LOCALAPPDATA");
        saved_local_ = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", tmp_.filePath("machine").toUtf8());
    }
    void TearDown() override
    {
        if (had_local_)
            qputenv("LOCALAPPDATA", saved_local_);
        else
            qunsetenv("LOCALAPPDATA");
    }
    QTemporaryDir tmp_;
    bool had_local_ = false;
    QByteArray saved_local_;
};

TEST_F(LogDirTest, WritableFolderIsKeptAndCreated)
{
    const QString app = tmp_.filePath("app/bin");
    EXPECT_EQ(hmi::resolve_log_dir(app), app);
    EXPECT_TRUE(QFileInfo(app).isDir());
    EXPECT_FALSE(QFileInfo::exists(app + "/.tornelo_write_test"));
    EXPECT_FALSE(QFileInfo::exists(tmp_.filePath("machine")));
}

TEST_F(LogDirTest, UnwritableFolderFallsBackToTheMachineFolder)
{
    // Tests run as root, which ignores permission bits: make the probe fail
    // for real instead, once with a folder where the probe file would go and
    // once with an application folder that cannot be created.
    const QString app = tmp_.filePath("app");
    ASSERT_TRUE(QDir().mkpath(app + "/.tornelo_write_test"));
    EXPECT_EQ(hmi::resolve_log_dir(app), tmp_.filePath("machine/Tornelo"));
    EXPECT_TRUE(QFileInfo(tmp_.filePath("machine/Tornelo")).isDir());

    ASSERT_TRUE(hmi::test::write_file(tmp_.filePath("file"), "x"));
    EXPECT_EQ(hmi::resolve_log_dir(tmp_.filePath("file/app")), tmp_.filePath("machine/Tornelo"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Credentials

TEST(Redaction, UrlUserInfoAndSecretKeysAreHiddenWhateverTheyHold)
{
    const std::pair<const char*, const char*> cases[] = {
        // URL user-info, whatever the password holds.
        {"opc.tcp://operator:s3cret@10.0.0.1:4840", "opc.tcp://***@10.0.0.1:4840"},
        {"opc.tcp://alice:Hun'ter2pw@plc:4840/ua", "opc.tcp://***@plc:4840/ua"},
        {R"(url "opc.tcp://alice:a"b@plc" failed)", R"(url "opc.tcp://***@plc" failed)"},
        {"opc.tcp://alice:p@ss@plc", "opc.tcp://***@plc"},
        {"opc.tcp://alice:pa:ss/w@plc:4840", "opc.tcp://***@plc:4840"},
        {"http://alice@host/x", "http://***@host/x"},
        {R"({'url': "opc.tcp://alice:Hun'ter2pw@10.0.0.5:4840", 'timeout': 2})",
         R"({'url': "opc.tcp://***@10.0.0.5:4840", 'timeout': 2})"},
        {"a opc.tcp://u:1@h1 and https://v:2@h2 end", "a opc.tcp://***@h1 and https://***@h2 end"},
        {"opc.tcp://u:1@h1,opc.tcp://v:2@h2:4840/ua", "opc.tcp://***@h1,opc.tcp://***@h2:4840/ua"},
        {"[opc.tcp://u:1@h1][https://v:2@h2]", "[opc.tcp://***@h1][https://***@h2]"},
        {"opc.tcp://alice:a://b@plc", "opc.tcp://***@plc"},  // "://" in a password
        // Nothing to hide.
        {"opc.tcp://10.0.0.1:4840/path", "opc.tcp://10.0.0.1:4840/path"},
        {"opc.tcp://@host", "opc.tcp://@host"},
        {"mail admin@example.com: connection refused", "mail admin@example.com: connection refused"},
        {"://u:p@h", "://u:p@h"},
        {"", ""},
        // Secret keys of a record, in repr or JSON form, nested or not, any case.
        {"{'url': 'opc.tcp://u:p@h:1', 'password': 'pw'}", "{'url': 'opc.tcp://***@h:1', 'password': '***'}"},
        {R"({'Password': "it's", 'host': 'h'})", R"({'Password': '***', 'host': 'h'})"},
        {R"({'auth': {'user': 'bob', 'PASSWORD': 'a\'b, c'}, 'port': 1})",
         R"({'auth': {'user': 'bob', 'PASSWORD': '***'}, 'port': 1})"},
        {R"({"db_password": "x\"y", "token": 1234})", R"({"db_password": '***', "token": '***'})"},
        {"{'password': 42}", "{'password': '***'}"},
        {"{'passes': 3, 'user': 'password'}", "{'passes': 3, 'user': 'password'}"},
        {"{'pass': 'pw', 'Passphrase': \"x y\", 'db_pass': 1, 'bypass': True}",
         "{'pass': '***', 'Passphrase': '***', 'db_pass': '***', 'bypass': True}"},
        // A connection string's password, bare or braced.
        {"DRIVER={FreeTDS};SERVER=h;UID=sa;PWD=s3cret;APP={x}", "DRIVER={FreeTDS};SERVER=h;UID=sa;PWD=***;APP={x}"},
        {"UID=sa;pwd = a b", "UID=sa;pwd = ***"},
        {"UID=sa;Password={a;b}c};TDS_Version=7.4", "UID=sa;Password=***;TDS_Version=7.4"},
        {"PWD={a;b", "PWD=***"},
        {"passphrase=x\nnext line", "passphrase=***\nnext line"},
        {"XPWD=1;passes=2", "XPWD=1;passes=2"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(hmi::redact_credentials(QString::fromUtf8(in)).toStdString(), std::string(out));
}

TEST_F(ErrorLogTest, RecordsNeverCarryCredentials)
{
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    const hmi::Value request(hmi::Dict{{"url", hmi::Value("opc.tcp://alice:Hun'ter2pw@10.0.0.5:4840")},
                                       {"password", hmi::Value("Hun'ter2pw")}});
    hmi::get_logger(u"x").warning("connect(%s) failed", request.repr());
    hmi::get_logger(u"x").info("connect(%r)", request);
    try {
        throw std::runtime_error("cannot reach opc.tcp://alice:Hun'ter2pw@10.0.0.5:4840");
    } catch (...) {
        hmi::get_logger(u"x").exception("connect failed");
    }
    const QString text = QString::fromUtf8(hmi::test::read_file(log_path()));
    EXPECT_FALSE(text.contains(u"ter2pw")) << text.toStdString();
    EXPECT_EQ(text.count(u"opc.tcp://***@10.0.0.5:4840"), 3) << text.toStdString();
    EXPECT_EQ(text.count(u"'password': '***'"), 2) << text.toStdString();
}

namespace {

TEST(LogQuote, OutsideTextIsQuotedWithAShortPrefixAndItsLength)
{
    using hmi::log_quote;
    const QString long_text = QStringLiteral("abc") + QString(16 * 1024 * 1024, u'x');
    const QString prefix = QStringLiteral("abc") + QString(hmi::LOG_QUOTE_CHARS - 3, u'x');
    hmi::List sevens;
    for (int i = 0; i < 100; ++i)
        sevens.append(7);
    const struct {
        hmi::Value value;
        QString quoted;
    } cases[] = {
        {hmi::Value("HostCopy"), QStringLiteral("'HostCopy'")},
        {hmi::Value("it's"), QStringLiteral("\"it's\"")},
        {hmi::Value(12), QStringLiteral("12")},
        {hmi::Value(long_text), u'\'' + prefix + QStringLiteral("\u2026' (16777219 characters)")},
        // A pair of surrogates is never cut in half.
        {hmi::Value(QString(hmi::LOG_QUOTE_CHARS - 1, u'y') + QStringLiteral("\U0001F600zz")),
         u'\'' + QString(hmi::LOG_QUOTE_CHARS - 1, u'y') + QStringLiteral("\u2026' (67 characters)")},
        {hmi::Value(sevens),
         (QStringLiteral("[") + QStringLiteral("7, ").repeated(30)).left(hmi::LOG_QUOTE_CHARS) +
             QStringLiteral("\u2026 (100 items)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_quote(c.value), c.quoted);
        if (c.value.is_string()) {
            EXPECT_EQ(log_quote(c.value.as_string()), c.quoted);
        }
    }
    // A password is hidden before the text is cut, not cut into a part that
    // no longer looks like one.
    const QString url = QStringLiteral("rtsp://operator:") + QString(200, u's') + QStringLiteral("@10.0.0.1/");
    EXPECT_EQ(log_quote(url), QStringLiteral("'rtsp://***@10.0.0.1/'"));
    const QString cut = log_quote(QStringLiteral("rtsp://op:") + QString(200, u's') + QStringLiteral("@h/") +
                                  QString(100, u'z'));
    EXPECT_FALSE(cut.contains(QStringLiteral("ss"))) << cut.toStdString();
}

// A quote of a huge value builds only the start it shows: a list of a
// million numbers, a long text or key inside a list or a dict, lists of
// lists. What it builds is bounded by the quote, not the value.
TEST(LogQuote, AHugeValueIsQuotedWithoutBuildingItsWholeText)
{
    using hmi::log_quote;
    hmi::List numbers;
    for (int i = 0; i < (1 << 20); ++i)
        numbers.append(0.25);
    const QString long_text(16 * 1024 * 1024, u'x');
    hmi::List row;
    for (int i = 0; i < 1000; ++i)
        row.append(0.25);
    hmi::List rows;
    for (int i = 0; i < 1000; ++i)
        rows.append(row);
    const QString prefix = QStringLiteral("0.25, ").repeated(11).left(hmi::LOG_QUOTE_CHARS - 1);
    const struct {
        const char* what;
        hmi::Value value;
        QString quoted;
    } cases[] = {
        {"a million numbers", hmi::Value(numbers),
         u'[' + prefix + QStringLiteral("\u2026 (1048576 items)")},
        {"a long text in a list", hmi::Value(hmi::List{hmi::Value(long_text)}),
         QStringLiteral("['") + QString(hmi::LOG_QUOTE_CHARS - 2, u'x') + QStringLiteral("\u2026 (1 items)")},
        {"a long key of a dict", hmi::Value(hmi::Dict{{long_text, hmi::Value(1)}}),
         QStringLiteral("{'") + QString(hmi::LOG_QUOTE_CHARS - 2, u'x') + QStringLiteral("\u2026 (1 items)")},
        {"lists of lists", hmi::Value(rows),
         QStringLiteral("[[") + QStringLiteral("0.25, ").repeated(11).left(hmi::LOG_QUOTE_CHARS - 2) +
             QStringLiteral("\u2026 (1000 items)")},
    };
    for (const auto& c : cases) {
        QString quoted;
        std::size_t built = 0;
        {
            hmi::test::HeapPeak peak;
            quoted = log_quote(c.value);
            built = peak.above_start();
        }
        EXPECT_EQ(quoted, c.quoted) << c.what;
        // The start the redaction looks at (some thousands of characters),
        // never the megabytes of the whole text.
        EXPECT_LT(built, std::size_t(256 * 1024)) << c.what << ": " << built / 1024 << " KiB built";
    }
}

TEST(LogQuote, ALongNumberIsCutWithItsTrueLength)
{
    // An integer read with more digits than the quote and the redaction's
    // room: its note gives all its digits, not the part looked at.
    const std::string digits(10000, '7');
    const QString quoted = hmi::log_quote(hmi::Value::big_integer(1e300, digits));
    EXPECT_EQ(quoted, QString(hmi::LOG_QUOTE_CHARS, u'7') + QStringLiteral("\u2026 (10000 characters)"));
}

}  // namespace

TEST_F(ErrorLogTest, ACallSitesFloodIsHeldBackAndCounted)
{
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    hmi::Logger& log = hmi::get_logger(u"peer");
    constexpr int kSame = 5000;
    constexpr int kChanging = 2000;
    const std::string big(64 * 1024, 'v');
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kSame; ++i)
        log.warning("Device answered %s", "the same");
    for (int i = 0; i < kChanging; ++i)
        log.error("Value %d refused: %s", i, big);  // cut to its limit as well
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The counts come with the next record once a period is over.
    std::this_thread::sleep_for(std::chrono::seconds(hmi::LOG_REFILL_SECONDS) + std::chrono::milliseconds(100));
    log.info("after");

    const QStringList lines = lines_of(log_path());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("=== label starting ===")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("[tornelo.peer] after")));
    const QRegularExpression summary(QStringLiteral(
        R"(\] (\d+) more records like this were not written in the last [\d.]+ s; the last of them: (.*)$)"));
    int same_written = 0;
    int changing_written = 0;
    qint64 same_held = 0;
    qint64 changing_held = 0;
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), hmi::LOG_MESSAGE_MAX_CHARS + 100);
        const auto m = summary.match(line);
        if (m.hasMatch()) {
            (m.captured(2).startsWith(u"Device") ? same_held : changing_held) += m.captured(1).toLongLong();
            EXPECT_LE(m.captured(2).size(), 4 * hmi::LOG_QUOTE_CHARS + 40);
        } else if (line.contains(u"Device answered the same")) {
            ++same_written;
        } else if (line.contains(u"refused: vvv")) {
            EXPECT_TRUE(line.contains(QStringLiteral("v\u2026 (")) && line.endsWith(u"characters)"));
            ++changing_written;
        }
    }
    // Every record is either written or counted, whatever the machine's speed.
    EXPECT_EQ(same_written + same_held, kSame);
    EXPECT_EQ(changing_written + changing_held, kChanging);
    const int periods = int(seconds / hmi::LOG_REFILL_SECONDS) + 1;
    EXPECT_LE(same_written, hmi::LOG_BURST_RECORDS + periods);
    // Each changing text is a line of its own, up to the site's bound of new
    // lines; past it they are held back together.
    EXPECT_LE(changing_written, hmi::LOG_NEW_LINES_BURST + hmi::LOG_BURST_RECORDS + 2 * periods);
}

TEST_F(ErrorLogTest, WhatRepeatsIsHeldBackNotTheCallSiteAndEveryRecordSaysWhetherItWasWritten)
{
    hmi::Logger& log = hmi::get_logger(u"site");
    EXPECT_FALSE(log.warning("before set-up"));
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    const auto started = std::chrono::steady_clock::now();
    const QString flooded = QStringLiteral("Pump");
    const QString other = QStringLiteral("Valve");
    int written = 0;
    for (int i = 0; i < 1000; ++i)  // one subject, its texts changing
        written += log.warning(hmi::LogSubject(flooded), "%s failed: %d", flooded, i);
    for (int i = 0; i < 1000; ++i)  // no subject, one text
        written += log.warning("%s failed: %d", QStringLiteral("Same"), 1);
    int driver = 0;
    for (int i = 0; i < 1000; ++i)  // an object of the program's as subject, one text
        written += log.warning(hmi::LogSubject(&driver), "%s failed: %d", QStringLiteral("Driver"), 1);
    // The flooding subject's new fault is not one of its repeats.
    EXPECT_TRUE(log.warning(hmi::LogSubject(&driver), "%s failed: %d", QStringLiteral("Driver"), 2));
    // The same place: another subject's and another text's first lines.
    EXPECT_TRUE(log.warning(hmi::LogSubject(other), "%s failed: %d", other, 1));
    EXPECT_TRUE(log.warning("%s failed: %d", QStringLiteral("Other"), 2));
    int driver2 = 0;
    EXPECT_TRUE(log.warning(hmi::LogSubject(&driver2), "%s failed: %d", QStringLiteral("Driver2"), 3));
    EXPECT_TRUE(log.info("info is never held"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int periods = int(seconds / hmi::LOG_REFILL_SECONDS) + 1;
    EXPECT_GE(written, 3 * hmi::LOG_BURST_RECORDS);
    // The changing texts of one subject: a few new lines of their own, then
    // held back together.
    EXPECT_LE(written, hmi::LOG_SUBJECT_NEW_LINES_BURST + 3 * (hmi::LOG_BURST_RECORDS + 2 * periods));

    // Different texts without a subject (a peer changing what it sends) and
    // more subjects than the log keeps: both stay bounded.
    written = 0;
    for (int i = 0; i < 3000; ++i)
        written += log.error("peer sent %d", i);
    EXPECT_LE(written, hmi::LOG_NEW_LINES_BURST + hmi::LOG_BURST_RECORDS + 2 * periods);
    std::vector<int> objects(hmi::LOG_MAX_KEYS + 500);
    int objects_written = 0;
    for (const int& o : objects)
        objects_written += log.warning(hmi::LogSubject(&o), "object %d", 1);
    EXPECT_LT(objects_written, int(hmi::LOG_MAX_KEYS));
    // Many sites, each within its own bound, and more keys over all of them
    // than the log keeps.
    int keys_written = 0;
    for (int site = 0; site < 2 * int(hmi::LOG_MAX_KEYS) / hmi::LOG_NEW_LINES_BURST; ++site)
        for (int i = 0; i < hmi::LOG_NEW_LINES_BURST; ++i)
            keys_written += hmi::get_logger(QStringLiteral("site.%1").arg(site)).warning("line %d", i);
    EXPECT_LT(keys_written, int(hmi::LOG_MAX_KEYS) + hmi::LOG_NEW_LINES_BURST);
    std::this_thread::sleep_for(std::chrono::seconds(hmi::LOG_REFILL_SECONDS) + std::chrono::milliseconds(100));
    log.info("after");
    const QString text = QString::fromUtf8(hmi::test::read_file(log_path()));
    EXPECT_TRUE(text.contains(QStringLiteral("[tornelo.site] Valve failed: 1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[tornelo.site] Other failed: 2\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[tornelo.site] Driver2 failed: 3\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[tornelo.site] Driver failed: 2\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("more records like this were not written in the last")));
    EXPECT_TRUE(text.contains(QStringLiteral("[tornelo] ")) && text.contains(QStringLiteral(" more records of other kinds were not written in the last")))
        << text.right(2000).toStdString();
}

TEST_F(ErrorLogTest, AFloodSpreadOverManySubjectsIsOneFloodOfItsSite)
{
    // A client that writes to every tag of a large project, each refusal a
    // line about its own tag: the site's new lines stay bounded however many
    // tags it spreads over, while another site's first line is written.
    hmi::setup_logging(tmp_.path(), QStringLiteral("label"));
    hmi::Logger& log = hmi::get_logger(u"router");
    QStringList tags;
    for (int i = 0; i < 5000; ++i)
        tags << QStringLiteral("Tag%1").arg(i);
    const auto started = std::chrono::steady_clock::now();
    int written = 0;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round)
        for (const QString& tag : tags)
            written += log.warning(hmi::LogSubject(tag), "Write to '%s' refused: %d", tag, round % 2);
    EXPECT_TRUE(hmi::get_logger(u"device").warning(hmi::LogSubject(tags.first()), "Device failed"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int periods = int(seconds / hmi::LOG_REFILL_SECONDS) + 1;
    EXPECT_GE(written, hmi::LOG_NEW_LINES_BURST);
    EXPECT_LE(written, kRounds * (hmi::LOG_NEW_LINES_BURST + 2 * periods) + hmi::LOG_BURST_RECORDS + 2 * periods);
}
