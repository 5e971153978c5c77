/*
 * Shows the AI account's balance, stores its key and opens the purchase page without blocking the
 * GUI thread. refresh() and buy() hand a function to _in_thread(), which runs it on a thread of
 * its own and queues the outcome back to the GUI thread, where _on_result() tells the two apart by
 * their tag. The threads are kept in one list shared by all panels and joined at the end of the
 * application. A panel may be deleted while its request runs: the request holds the service by
 * shared pointer and the panel only by QPointer.
 */
#include "features/ai_credits/ui/ai_account_panel.h"

#include "ai/ai_client.h"
#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "features/ai_credits/core/ai_credits.h"
#include "runtime/ai_usage_ledger.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hmi {

namespace {

const QString BUY_TEXT = QStringLiteral("Buy AI credits\u2026");
const QString LOADING = QStringLiteral("Loading\u2026");
const QString RED = QStringLiteral("#9B1C1C");

// Counts a request from before its thread starts until its result has been queued; 0 therefore
// does not mean that the panel has already shown the result.
std::atomic<int> in_flight{0};

// The background requests' threads, joined when the application object goes
// (and at the latest when the program ends), so no request still uses the
// network classes while the application is torn down. A finished thread is
// joined when the next request starts.
struct Requests {
    struct Entry {
        std::thread thread;
        // Shared with the thread, which sets it as its last step; the entry itself may move inside
        // the vector meanwhile.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    bool routine_added = false;

    // Destroying a std::thread that is still joinable ends the program, so the list must be joined
    // before it goes.
    ~Requests() { join_all(); }
    void join_all()
    {
        // The entries are swapped out first, so the lock is not held during the joins, and a
        // second call finds an empty list instead of joining a thread twice.
        std::vector<Entry> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(entries);
        }
        for (Entry& e : taken)
            e.thread.join();
    }
};

Requests& requests()
{
    static Requests r;
    return r;
}

QString red_line(const QString& text)
{
    // Escaped because the text may come from the service and lands in a rich-text label, where a
    // "<" would be read as markup.
    return QStringLiteral("<span style='color:") + RED + QStringLiteral("'>") + text.toHtmlEscaped() +
           QStringLiteral("</span>");
}

// A dollar amount of the account record: null, false, 0 and an empty text
// count 0; a number or a text holding one is read; anything else cannot be.
double amount(const Value& v)
{
    if (v.is_null())
        return 0.0;
    // true counts as 1.
    if (v.is_bool())
        return v.as_bool() ? 1.0 : 0.0;
    if (v.is_number())
        return *v.to_double();
    // A text such as "12.5" is read as 12.5; one that does not parse falls through to the throw,
    // which _on_result() turns into a red line.
    if (v.is_string()) {
        if (v.as_string().isEmpty())
            return 0.0;
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
    }
    throw std::runtime_error("an amount of the AI account is not a number");
}

}  // namespace

AIAccountPanel::AIAccountPanel(std::shared_ptr<AiService> service, CreditRate& rate, widgets::Prompter& prompter,
                               QWidget* parent, OpenUrl open_url)
    : QFrame(parent), _service(std::move(service)), _rate(rate), _prompter(prompter), _open_url(std::move(open_url))
{
    // A caller that gives its own function decides what happens to the link; otherwise the
    // desktop's handler opens it.
    if (!_open_url)
        _open_url = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    setObjectName(QStringLiteral("aiAccount"));
    setStyleSheet(QStringLiteral("#aiAccount{background:#f4f6f9;border:1px solid #dce1e8;border-radius:8px}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    auto* row = new QHBoxLayout();
    lbl_title = new QLabel(QStringLiteral("<b>AI account</b>"));
    row->addWidget(lbl_title);
    row->addStretch(1);
    btn_refresh = new QPushButton(QStringLiteral("Refresh"));
    btn_refresh->setObjectName(QStringLiteral("btn_refresh"));
    row->addWidget(btn_refresh);
    btn_buy = new QPushButton(BUY_TEXT);
    btn_buy->setObjectName(QStringLiteral("btn_buy"));
    btn_buy->setStyleSheet(QStringLiteral("QPushButton{background:#F26B1D;color:#0B1220;font-weight:600;"
                                          "padding:5px 14px;border-radius:5px}QPushButton:disabled{background:#f7c3a3}"));
    row->addWidget(btn_buy);
    layout->addLayout(row);
    lbl_balance = new QLabel(LOADING);
    lbl_balance->setObjectName(QStringLiteral("lbl_balance"));
    lbl_balance->setTextFormat(Qt::RichText);
    layout->addWidget(lbl_balance);
    auto* key_row = new QHBoxLayout();
    edit_key = new QLineEdit();
    edit_key->setObjectName(QStringLiteral("edit_key"));
    edit_key->setEchoMode(QLineEdit::Password);
    key_row->addWidget(edit_key, 1);
    btn_key = new QPushButton(QStringLiteral("Save key"));
    btn_key->setObjectName(QStringLiteral("btn_key"));
    key_row->addWidget(btn_key);
    layout->addLayout(key_row);
    // Needs edit_key to exist, as it sets the placeholder.
    _show_key_state();

    connect(btn_key, &QPushButton::clicked, this, [this] { save_key(); });
    connect(edit_key, &QLineEdit::returnPressed, this, [this] { save_key(); });
    connect(btn_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    connect(btn_buy, &QPushButton::clicked, this, [this] { buy(); });
    // Comes last: it writes to the label and the buttons created above and may start the first
    // request.
    refresh();
}

void AIAccountPanel::wait_for_requests()
{
    // Blocks until the requests taken from the list have ended. This is possible from the GUI
    // thread, because the threads queue their results and do not wait for them to be handled.
    requests().join_all();
}

int AIAccountPanel::requests_in_flight()
{
    return in_flight.load();
}

void AIAccountPanel::refresh()
{
    // With a developer key there is no balance to show: no request is started, and Refresh stays
    // usable.
    if (_service->developer_key_set()) {
        lbl_balance->setText(QStringLiteral("AI runs on a developer Anthropic API key (ANTHROPIC_API_KEY) \u2014 no "
                                            "Tornelo credits are used."));
        btn_buy->setEnabled(false);
        return;
    }
    lbl_balance->setText(LOADING);
    // _on_result() enables it again, after a failure as well as after a success.
    btn_refresh->setEnabled(false);
    // Captures the service and not the panel, which may be gone before the call returns.
    _in_thread([service = _service] { return service->account(); }, QStringLiteral("account"));
}

void AIAccountPanel::_show_key_state()
{
    edit_key->setPlaceholderText(_service->account_key_stored()
                                     ? QStringLiteral("Account key saved \u2014 enter a new one to replace it")
                                     : QStringLiteral("Account key of your Tornelo AI account"));
}

void AIAccountPanel::save_key()
{
    const QString key = edit_key->text();
    edit_key->clear();  // the key stays in no widget
    const std::optional<QString> problem = _service->store_account_key(key);
    // The stored state and the balance line are left as they are, but the field is already empty,
    // so the key has to be entered again.
    if (problem) {
        _prompter.warning(this, QStringLiteral("AI account key"), *problem);
        return;
    }
    _show_key_state();
    // The new key may belong to another account, so the balance is fetched anew.
    refresh();
}

void AIAccountPanel::buy()
{
    // Disabled until the answer arrives, so a second click cannot ask for another link.
    btn_buy->setEnabled(false);
    btn_buy->setText(QStringLiteral("Opening\u2026"));
    _in_thread([service = _service] { return Value(service->purchase_url()); }, QStringLiteral("buy"));
}

void AIAccountPanel::_in_thread(std::function<Value()> fn, const QString& what)
{
    Requests& all = requests();
    // Held to the end of the method, so that join_all() cannot run between the start of a thread
    // and its entry in the list.
    std::lock_guard lock(all.mutex);
    // One registration is enough: the routine joins whatever the list holds when it runs.
    if (!all.routine_added) {
        qAddPostRoutine(&AIAccountPanel::wait_for_requests);
        all.routine_added = true;
    }
    // Joins only threads that have set their flag, which takes next to no time, and removes their
    // entries. The list thus holds the running requests and those finished since the last start.
    std::erase_if(all.entries, [](Requests::Entry& e) {
        if (!e.done->load())
            return false;
        e.thread.join();
        return true;
    });
    // Raised before the thread exists, so requests_in_flight() counts the request as soon as this
    // method returns.
    ++in_flight;
    QPointer<AIAccountPanel> self(this);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([fn = std::move(fn), what, self, done] {
        AccountResult result{what, {}, std::nullopt};
        // An exception leaving a thread's function would end the program, so each one becomes an
        // error text in the result.
        try {
            result.value = fn();
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        } catch (...) {
            result.error = QStringLiteral("The AI service request failed.");
        }
        // The call is queued on the application object, since the panel may be deleted by then.
        // Without an application the result is dropped.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The pointer is looked at only on the GUI thread, where the box lives.
            QMetaObject::invokeMethod(
                app,
                [self, result] {
                    if (self)
                        self->_on_result(result);
                },
                Qt::QueuedConnection);
        }
        --in_flight;
        // Set last, after the result is queued: whoever sees the flag can join without waiting for
        // the request.
        done->store(true);
    });
    all.entries.push_back({std::move(thread), std::move(done)});
}

void AIAccountPanel::_on_result(const AccountResult& item)
{
    if (item.what == QLatin1String("account")) {
        btn_refresh->setEnabled(true);
        if (item.error) {
            lbl_balance->setText(red_line(*item.error));
            return;
        }
        // show_account() throws on an answer that is not a record or holds an unreadable amount;
        // the red line then replaces "Loading", and nothing escapes into the event loop.
        try {
            show_account(item.value);
        } catch (const std::exception&) {
            lbl_balance->setText(red_line(QStringLiteral("The AI account answer could not be shown.")));
        }
        return;
    }
    if (item.what == QLatin1String("buy")) {
        // The button is restored before the result is judged, so the user can try again after an
        // error.
        btn_buy->setEnabled(true);
        btn_buy->setText(BUY_TEXT);
        // Stays empty only for a text whose scheme is https; a plain http link or a value that is
        // not text is refused before it reaches _open_url.
        QString error;
        if (item.error)
            error = *item.error;
        else if (!item.value.is_string() || QUrl(item.value.as_string()).scheme() != QLatin1String("https"))
            error = QStringLiteral("The AI service gave a purchase link that is not a secure (https) address.");
        if (!error.isEmpty()) {
            _prompter.warning(this, QStringLiteral("Buy AI credits"),
                              error + QStringLiteral("\n\nYou can also buy credits at ") + _service->credits_page() +
                                  u'.');
            return;
        }
        _open_url(item.value.as_string());
    }
}

void AIAccountPanel::show_account(const Value& a)
{
    if (!a.is_dict())
        throw std::runtime_error("the AI account answer is not a record");
    const Dict d = a.as_dict();
    // The presence of the first key decides, not its value: when it is there but null, the
    // allowance is 0 and remaining_usd is not consulted.
    const double allowance = amount(d.contains(u"allowance_remaining_usd") ? d.get(u"allowance_remaining_usd")
                                                                            : d.get(u"remaining_usd"));
    const double credit = amount(d.get(u"credit_balance_usd"));
    const double budget = amount(d.get(u"budget_usd"));
    // Set only after the three amounts were read, so an answer with a bad amount leaves the rate
    // unchanged. It is read back through value(), and the texts below use that figure.
    _rate.set(d.get(u"credits_per_usd"));
    const double rate = _rate.value();
    const Value month_value = d.get(u"month");
    const QString month = month_value.is_null() ? QString() : month_value.to_text();

    const double total = allowance + credit;
    // The limit is in dollars, not credits: an allowance of 0.3 and a credit of 0.1 give 0.4 and
    // show red, as does exactly 0.5, while 0.6 shows green.
    const QString colour = total > 0.5 ? QStringLiteral("#14632B") : RED;
    QString text = QStringLiteral("<span style='color:") + colour + QStringLiteral(";font-size:15px'><b>") +
                   fmt_credits(total, true, rate) + QStringLiteral(" available</b></span>");
    // Without a monthly budget the split into allowance and purchased credits is left out; the
    // total above still includes both.
    if (budget > 0) {
        text += QStringLiteral("&nbsp;&nbsp;\u00B7&nbsp;&nbsp;monthly allowance left in ") + month.toHtmlEscaped() +
                QStringLiteral(": <b>") + fmt_credits(allowance, false, rate) + QStringLiteral("</b> of ") +
                fmt_credits(budget, true, rate) + QStringLiteral("&nbsp;&nbsp;\u00B7&nbsp;&nbsp;purchased <b>") +
                fmt_credits(credit, true, rate) + QStringLiteral("</b>");
    }
    // Judged on the sum, so a used-up allowance does not bring the warning while purchased credit
    // remains. A total between 0 and 0.5 is red but keeps the ordinary grey note.
    if (total <= 0)
        text += QStringLiteral("<br><span style='color:#9B1C1C'>No AI credits left \u2014 AI features stop until you "
                               "buy more (Buy AI credits\u2026).</span>");
    else
        text += QStringLiteral("<br><span style='color:#64748b'>Credits are valid 12 months; buy more any "
                               "time.</span>");
    // The label is written once, at the end, so a failure on the way leaves no half-built text.
    lbl_balance->setText(text);
}

}  // namespace hmi
