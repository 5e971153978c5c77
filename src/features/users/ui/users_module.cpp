// The users feature's module: Project > User Management, and the operator's
// login and the group picker for the window (Run mode, Switch User, IO
// Diagnosis' forced writes, Screen Settings).
#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "features/users/core/login_throttle.h"
#include "features/users/ui/group_picker_dialog.h"
#include "features/users/ui/login_dialog.h"
#include "features/users/ui/user_manager_dialog.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/window_services.h"
#include "project/project_document.h"
#include "runtime/project_session.h"

#include <exception>

namespace hmi {

namespace {

class UsersModule : public FeatureModule, public Logins, public GroupPicker {
public:
    QString name() const override { return QStringLiteral("users"); }

    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_users"), [&host](bool) { manage_users(host); });
    }

    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        host_ = &host;
        services.publish<Logins>(*this);
        services.publish<GroupPicker>(*this);
    }

    std::optional<LoginResult> ask_login(ProjectSession& session, QWidget* parent) override
    {
        return widgets::ask_login(host_->host_prompter(), session.document().dict(u"security"),
                                  &LoginThrottle::of(session), parent);
    }

    std::optional<QStringList> pick_groups(QWidget* parent, const QStringList& current,
                                           const QStringList& all_groups) override
    {
        return widgets::pick_groups(host_->host_prompter(), parent, current, all_groups);
    }

private:
    // Project > User Management: the project's users and groups.
    static void manage_users(FeatureHost& host)
    {
        widgets::Prompter& prompter = host.host_prompter();
        try {
            const ProjectDocument& doc = host.host_session().document();
            // Security settings that cannot be read are kept as stored, never
            // replaced by what an editor of an empty record would write.
            if (!doc.security_readable()) {
                prompter.critical(host.host_window(), QStringLiteral("User Management"), unreadable_security_text());
                return;
            }
            if (!widgets::manage_users(prompter, doc.dict(u"security"), host.host_window()))
                return;
            host.host_mark_unsaved();
        } catch (const std::exception& e) {
            get_logger(u"users").error("User Management failed: %s", QString::fromStdString(e.what()));
            prompter.critical(host.host_window(), QStringLiteral("User Management"), QString::fromStdString(e.what()));
        }
    }

    FeatureHost* host_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(UsersModule)

}  // namespace hmi
