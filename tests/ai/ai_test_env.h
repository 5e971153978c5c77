// What the AI tests share: an AiService pointed at a fake AI service through
// an environment of the test's own (never the process's), with sentinel
// secrets that the tests look for where they must not be.
#pragma once

#include "ai/ai_client.h"
#include "ai/claude_tool_worker.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace hmi::test {

inline const QString SENTINEL_KEY = QStringLiteral("sk-ant-SENTINEL-KEY-7f3a");
inline const QByteArray SENTINEL_CREDENTIAL = "acct-SENTINEL-CREDENTIAL-91c2";

// A changeable environment for one service.
struct TestEnvironment {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<QHash<QString, QString>> vars = std::make_shared<QHash<QString, QString>>();
    void set(const QString& name, const QString& value)
    {
        std::lock_guard lock(*mutex);
        vars->insert(name, value);
    }
    AiEnvironment reader() const
    {
        return [m = mutex, v = vars](const QString& name) {
            std::lock_guard lock(*m);
            return v->value(name);
        };
    }
};

// Options that reach nothing but loopback: the gateway is `gateway_url`,
// the vendor `vendor_url`, the local gateway a port on which nothing listens.
inline AiServiceOptions loopback_options(const TestEnvironment& env, const QString& gateway_url,
                                         const QString& vendor_url = QStringLiteral("http://127.0.0.1:1"))
{
    AiServiceOptions o;
    o.environment = env.reader();
    if (!gateway_url.isEmpty())
        env.vars->insert(QStringLiteral("TORNELO_AI_URL"), gateway_url);
    o.addresses.vendor_url = vendor_url;
    o.addresses.default_gateway_url = QStringLiteral("https://gateway.invalid/");
    o.addresses.local_port = FakeAiService::closed_port();
    o.credential = [] { return SENTINEL_CREDENTIAL; };
    return o;
}

// What one worker handed back.
struct WorkerOutcome {
    bool done = false;
    bool replied = false;
    QString text;
    Value blocks;
    QString error;
};

// Starts the worker and waits for its one signal.
inline WorkerOutcome run_worker(ClaudeToolWorker& worker)
{
    WorkerOutcome out;
    QObject ctx;
    QObject::connect(&worker, &ClaudeToolWorker::replied, &ctx, [&](const QString& text, const Value& blocks) {
        out.done = out.replied = true;
        out.text = text;
        out.blocks = blocks;
    });
    QObject::connect(&worker, &ClaudeToolWorker::error, &ctx, [&](const QString& message) {
        out.done = true;
        out.error = message;
    });
    worker.start();
    EXPECT_TRUE(wait_until([&] { return out.done; }, hmi::test::HANG_GUARD));
    worker.wait();
    QCoreApplication::processEvents();
    return out;
}

}  // namespace hmi::test
