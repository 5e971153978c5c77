// Processes of their own recording into one project's AI cost ledger, killed
// at random moments, while this process reads the file.
#include "runtime/ai_usage_ledger.h"

#include "core/json.h"
#include "core/record.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include <signal.h>

namespace {

using Clock = std::chrono::steady_clock;

// The runs of a ledger file's text, or nullopt when it does not parse as a
// ledger.
std::optional<hmi::List> runs_of(const QByteArray& text)
{
    try {
        const hmi::Value doc = hmi::json_parse(text);
        if (!doc.is_dict() || !doc.as_dict().get(u"runs").is_list())
            return std::nullopt;
        return doc.as_dict().get(u"runs").as_list();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One child recording: its kind, and the calls each of its runs was
// acknowledged to have (run number -> calls).
struct Writer {
    QString kind;
    std::unique_ptr<QProcess> process;
    std::map<int, int> acked;
    int lines = 0;
    int kill_after = 0;
    QByteArray partial;

    void take_output()
    {
        partial += process->readAllStandardOutput();
        qsizetype end = 0;
        while ((end = partial.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = partial.left(end).split(' ');
            partial.remove(0, end + 1);
            if (fields.size() != 2)
                continue;
            int& calls = acked[fields[0].toInt()];
            calls = std::max(calls, fields[1].toInt());
            ++lines;
        }
    }
};

TEST(UsageLedgerProcesses, TwoWritersKilledAtRandomKeepEveryAcknowledgedRunAndEveryReadParses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("Line3.hmi"));
    const QString ledger = hmi::ledger_path(project);

    // A reader throughout: every file it sees parses, and none holds fewer
    // runs than one seen before it (runs are never dropped).
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::atomic<int> shrunk{0};
    std::thread reader([&] {
        qsizetype most = 0;
        while (!stop.load()) {
            QFile f(ledger);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const std::optional<hmi::List> runs = runs_of(f.readAll());
            ++reads;
            if (!runs) {
                ++torn;
                continue;
            }
            if (runs->size() < most)
                ++shrunk;
            most = std::max(most, runs->size());
        }
    });

    std::mt19937 random(182);
    std::vector<Writer> done;
    constexpr int ROUNDS = 10;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<Writer> writers(2);
        for (std::size_t w = 0; w < writers.size(); ++w) {
            Writer& writer = writers[w];
            writer.kind = QStringLiteral("round %1 writer %2").arg(round).arg(w);
            // Each is killed after a number of its calls, at whatever it is
            // doing then: the other goes on recording alone for a while.
            writer.kill_after = std::uniform_int_distribution<int>(2, 60)(random);
            writer.process = std::make_unique<QProcess>();
            writer.process->start(QStringLiteral(LEDGER_WRITER_CHILD), {project, writer.kind});
            ASSERT_TRUE(writer.process->waitForStarted(10000));
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            bool running = false;
            for (Writer& writer : writers) {
                if (writer.process->state() == QProcess::NotRunning)
                    continue;
                running = true;
                writer.process->waitForReadyRead(5);
                writer.take_output();
                if (writer.lines >= writer.kill_after) {
                    ::kill(pid_t(writer.process->processId()), SIGKILL);
                    writer.process->waitForFinished(10000);
                    writer.take_output();  // what it acknowledged before the kill
                }
            }
            if (!running)
                break;
            ASSERT_LT(Clock::now(), deadline) << "the writers did not record";
        }
        for (Writer& writer : writers) {
            EXPECT_EQ(writer.process->exitStatus(), QProcess::CrashExit) << writer.kind.toStdString();
            done.push_back(std::move(writer));
        }

        // Every run acknowledged so far, by every writer of every round, is
        // in the file once, with at least its acknowledged calls.
        QFile f(ledger);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::optional<hmi::List> runs = runs_of(f.readAll());
        ASSERT_TRUE(runs) << "round " << round;
        std::map<std::pair<QString, QString>, std::vector<std::int64_t>> found;
        for (const hmi::Value& run : *runs) {
            const hmi::Dict d = run.as_dict();
            found[{hmi::str(d, u"kind"), hmi::str(d, u"model")}].push_back(d.get(u"calls").as_int());
        }
        int missing = 0;
        int doubled = 0;
        int short_calls = 0;
        for (const Writer& writer : done) {
            for (const auto& [number, calls] : writer.acked) {
                const auto it = found.find({writer.kind, QStringLiteral("m%1").arg(number)});
                if (it == found.end()) {
                    ++missing;
                    continue;
                }
                if (it->second.size() != 1)
                    ++doubled;
                if (it->second.front() < calls)
                    ++short_calls;
            }
        }
        EXPECT_EQ(missing, 0) << "round " << round;
        EXPECT_EQ(doubled, 0) << "round " << round;
        EXPECT_EQ(short_calls, 0) << "round " << round;
    }
    stop.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(shrunk.load(), 0);
    int acked = 0;
    for (const Writer& writer : done)
        acked += int(writer.acked.size());
    EXPECT_GT(acked, ROUNDS);
}

}  // namespace
