// OpcUaDriver: reads and writes the Value attribute of OPC UA variable nodes,
// addressed by the standard NodeId text ("ns=2;i=1001", "ns=2;s=MyTag"), and
// polls a list of them on its own thread.
//
// The address is handed on as written and is the key under which polled
// values reach subscribers; a malformed one fails only its own tag.
//
// Each poll cycle reads every node in one Read request (split only where the
// server limits a request), so a cycle costs one round trip. A server that
// takes fewer nodes in one Read is asked as many as it takes, learned once
// (ua::Client::read_part), and the values of a cycle of many requests reach
// their tags request by request, as each is answered. After a failure of the
// connection, the rest of that cycle fails at once and the next cycle opens a
// new connection (the back-off between failing cycles paces the attempts).
// A Read that times out and so makes the Reads smaller is no such failure:
// the client has connected again, and the cycle goes on with smaller Reads.
// A server that refuses a Read of one node alone before it has answered
// anything in the cycle refuses Reads: the rest of that cycle fails with it,
// and the next cycle begins at the node after, so one node refused alone does
// not keep the others unread.
//
// Neither a disconnect nor a new connect waits for a Read under way: it is
// ended at once.
//
// A write converts the value to the node's own data type, learned by reading
// the node once and kept per address, because servers refuse a value of
// another type than the node's (an Int64 for an Int16 node).
//
// A user name or password written in the endpoint URL is neither used nor
// shown: every text names the endpoint without them.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/opcua/opcua_client.h"
#include "comms/opcua/opcua_value.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>

namespace hmi::comms {

class DriverRegistry;

// Registers the Data Exchange protocol and main-connection type "opcua",
// read once after connecting.
void register_opcua_drivers(DriverRegistry& registry);

class OpcUaDriver : public BaseDriver {
public:
    // The longest pause between failing poll cycles.
    static constexpr double MAX_POLL_BACKOFF_S = hmi::comms::MAX_POLL_BACKOFF_S;
    // Each request waits this long for its answer.
    static constexpr int REQUEST_TIMEOUT_MS = 2000;
    static constexpr const char* DEFAULT_URL = "opc.tcp://localhost:4840";

    // `client_defaults` tunes the stack (tests shorten the token lifetime);
    // its url is replaced by the one given to connect.
    explicit OpcUaDriver(ua::ClientSettings client_defaults = {},
                         std::shared_ptr<const Clock> clock = {});
    ~OpcUaDriver() override;

    // Setting "url" (default DEFAULT_URL). True once a session is open.
    bool connect(const Settings& settings) override;
    // Stops polling and closes session and connection; never waits for the
    // poll thread.
    void disconnect() override;
    // The node's value, or null on failure (recorded) and for a null value.
    Value read_tag(const QString& tag) override;
    // Writes the value converted to the node's data type; failures are
    // recorded, never thrown.
    WriteAck write_tag(const QString& tag, const Value& value) override;
    // The one-shot initial read, in as few requests as the polling, within
    // initial_read_budget_s(); the tags not read by then are left to the
    // polling (error.log says how many). While the driver does not poll,
    // each value also reaches the address's subscribers as its request is
    // answered. A node refused alone before anything was answered fails only
    // itself; a second such node ends the read (the server refuses Reads).
    // It learns the Read size apart from the polling, which may run beside
    // it on the same client, and from another initial read on another
    // thread: none resets another's search.
    Dict read_tags(const QStringList& tags) override;
    void start_polling(const QStringList& tags, int interval_ms = 1000) override;
    // A value of another shape than its address's tags hold is refused
    // before it is converted: the read fails with the reason, which
    // error.log hears once per address until the address reads a value
    // that fits again (the last error has it every time).
    void expect_value_shapes(const ValueShapes& elements_by_address) override;
    void stop_polling() override;

    // The client in use, for diagnostics (null when not connected).
    std::shared_ptr<ua::Client> client() const;

    // The pause after a cycle, given the failed cycles in a row.
    static double backoff_seconds(double interval_s, int failed_cycles);

private:
    struct PollEntry {
        QString address;
        std::optional<ua::NodeId> node;
        QString parse_error;
        SubscriberSlot slot;
    };

    bool poll_cycle(PollRun& run, const std::vector<PollEntry>& entries,
                    const std::vector<ua::ReadValueId>& reads, const std::vector<int>& read_index,
                    std::size_t& start);
    std::optional<opcua::NodeValueType> node_type(ua::Client& client, const QString& tag,
                                                  const ua::NodeId& node, QString* error,
                                                  DriverErrorKind* error_kind);
    // The client, connected; null when there is none. Throws ua::Error when
    // it cannot connect.
    std::shared_ptr<ua::Client> connected_client();
    // Whether error.log took the line.
    bool report(DriverErrorKind kind, const char* op, const QString& tag, const QString& text, bool print);
    // The tag value of what a node answered for `tag`, or nullopt when the
    // value is refused (recorded, and said once, as expect_value_shapes tells).
    std::optional<Value> value_of(const QString& tag, const ua::Variant& v, bool print);

    const ua::ClientSettings client_defaults_;

    mutable std::mutex client_mutex_;  // guards _client
    std::shared_ptr<ua::Client> _client;

    std::mutex types_mutex_;  // guards types_
    QHash<QString, opcua::NodeValueType> types_;

    std::mutex shapes_mutex_;  // guards shapes_ and refused_
    QHash<QString, qsizetype> shapes_;  // elements by address
    QSet<QString> refused_;             // addresses whose refusal error.log has heard
    std::atomic<bool> any_refused_{false};
};

}  // namespace hmi::comms
