// The AI credits feature's module: labels the status bar's AI cost button
// and opens the "AI credits" window for the window's status bar.
#include "features/ai_credits/ui/ai_cost_runs.h"

#include "ai/ai_client.h"
#include "dialogs/prompter.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/window_services.h"
#include "runtime/app_context.h"
#include "runtime/project_session.h"

#include <QDialog>
#include <QPointer>

namespace hmi {

namespace {

class AiCreditsModule : public FeatureModule, public AiCredits {
public:
    QString name() const override { return QStringLiteral("ai_credits"); }

    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        host_ = &host;
        services.publish<AiCredits>(*this);
    }

    void label_cost_button(QPushButton& button) override
    {
        AppContext* context = host_->host_app_context();
        apply_ai_cost_label(&button, usage_summary(host_->host_session().usage_ledger()),
                            context ? context->credit_rate().value() : CREDITS_PER_USD);
    }

    void show_cost_runs() override
    {
        AppContext* context = host_->host_app_context();
        if (!context)
            return;  // a host without the application's (a test's) has no AI account
        UsageLedger& ledger = host_->host_session().usage_ledger();
        const std::vector<UsageRun> runs = usage_runs(ledger);
        const AiAccountSetup account{ai_service_of(*context), &context->credit_rate(), &host_->host_prompter(), {}};
        QPointer<QDialog> dialog = make_ai_cost_runs_dialog(host_->host_window(), runs, usage_summary(ledger), account);
        host_->host_prompter().exec(dialog);
        delete dialog.data();
    }

private:
    FeatureHost* host_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(AiCreditsModule)

}  // namespace hmi
