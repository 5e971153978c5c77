// The AI account box at the top of the "AI credits" window: how much the
// user has left to spend at the maker's AI gateway, and a button that opens
// a one-time purchase link for more AI credits.
//
// The gateway reports US dollars; the box shows AI credits and hands the
// gateway's credits-per-dollar rate to the program-wide rate first. With a
// developer key in ANTHROPIC_API_KEY it says so and fetches nothing. Each
// gateway call runs on a background thread of its own that does not keep
// the process alive; its result comes back to the GUI thread only while the
// box exists (a result for a closed window is dropped).
//
// Below the balance the user enters the account key of the gateway once
// (it is stored beside the user's settings, readable by the user alone, and
// carried by every gateway request); the field is emptied at once and never
// shows a stored key.
//
// Safe forms: the purchase link opens only when it is https (otherwise the
// purchase page is named in a warning); the gateway's error text and month
// are HTML-escaped before they reach the rich-text label; an answer that
// cannot be rendered replaces "Loading…" with a red error line.
#pragma once

#include "core/value.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hmi {

class AiService;
class CreditRate;

namespace widgets {
class Prompter;
}

// What came back from one background request: its tag ("account" or
// "buy") and the result or the error's message.
struct AccountResult {
    QString what;
    Value value;
    std::optional<QString> error;
};

class AIAccountPanel : public QFrame {
    Q_OBJECT
public:
    using OpenUrl = std::function<void(const QString& url)>;

    // open_url null: the desktop's default browser. Fetches the account at
    // once. `rate` outlives the box (the application context owns it).
    AIAccountPanel(std::shared_ptr<AiService> service, CreditRate& rate, widgets::Prompter& prompter,
                   QWidget* parent = nullptr, OpenUrl open_url = {});

    // Shows the developer-key text, or starts a fetch of the account.
    void refresh();
    // Starts a request for a purchase link.
    void buy();
    // Stores the key in edit_key as the account key, empties the field
    // and fetches the account again; a key that cannot be stored is named
    // in a warning (without the key).
    void save_key();
    // Renders an account record into lbl_balance.
    void show_account(const Value& a);

    // Background requests not yet handed back (for shutdown and tests).
    static int requests_in_flight();
    // Waits until every background request's thread has ended; called when
    // the application object goes.
    static void wait_for_requests();

    QLabel* lbl_title = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_buy = nullptr;
    QLabel* lbl_balance = nullptr;
    QLineEdit* edit_key = nullptr;
    QPushButton* btn_key = nullptr;

private:
    void _on_result(const AccountResult& item);
    void _in_thread(std::function<Value()> fn, const QString& what);
    void _show_key_state();

    std::shared_ptr<AiService> _service;
    CreditRate& _rate;
    widgets::Prompter& _prompter;
    OpenUrl _open_url;
};

}  // namespace hmi
