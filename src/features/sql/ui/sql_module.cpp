// SQL Server access: the module attaches the SQL service (the session's SQL
// client and the SQL cell and row jobs) to every session and lets it speak
// through the window's status bar.
#include "features/sql/core/sql_cell_service.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

class HostFeedback : public SqlCellFeedback {
public:
    explicit HostFeedback(FeatureHost& host) : host_(host) {}
    void status(const QString& text, int timeout_ms) override { host_.host_show_status(text, timeout_ms); }

private:
    FeatureHost& host_;
};

class SqlModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("sql"); }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        session.attach(std::make_unique<SqlCellService>(session, std::make_unique<HostFeedback>(host)));
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(SqlModule)

}  // namespace hmi
