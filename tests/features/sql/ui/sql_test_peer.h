// What the SQL dialog tests share: a real client probing our TDS responder,
// and waiting for a dialog's watcher to have called everything back.
#pragma once

#include "core/value.h"
#include "features/sql/core/sql_client.h"
#include "features/sql/ui/sql_dialog_kit.h"
#include "support/tds_responder.h"

#include <QTest>

namespace hmi::test {

inline constexpr int kSqlWaitMs = 15000;

inline Dict responder_conn(const TdsResponder& r)
{
    return Dict{{"server", Value(QStringLiteral("127.0.0.1"))},
                {"port", Value(std::int64_t(r.port()))},
                {"user", Value(QStringLiteral("hmi"))},
                {"password", Value(QStringLiteral("pw"))},
                {"login_timeout_s", Value(2)}};
}

inline sql_ui::ProbeFn client_probe(sql::SqlClient& client)
{
    return [&client](const Dict& cfg, const QString& query, std::vector<logic::stdlib::SqlValue> params)
               -> std::shared_ptr<logic::stdlib::PendingQuery> { return client.probe(cfg, query, std::move(params)); };
}

// Runs the event loop until the watcher has nothing pending.
inline bool settle(const sql_ui::FutureWatcher& w)
{
    return QTest::qWaitFor([&w] { return w.pending() == 0; }, kSqlWaitMs);
}

}  // namespace hmi::test
