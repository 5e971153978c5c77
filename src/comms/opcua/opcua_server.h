// OpcUaServerService: the OPC UA server that exposes selected project tags.
//
// Each start builds a fresh server on our own stack: the folder "Tags" under
// Objects, with one variable per exposed tag, NodeId "ns=<idx>;s=<TagName>"
// (idx 2, the namespace NAMESPACE_URI), endpoint
// "opc.tcp://<host>:<port>/tornelo/server/" on every interface, security
// policy None and anonymous login only, which is what another panel's OPC UA
// driver speaks.
//
// A node's data type follows the tag's declared type (BOOL Boolean, REAL and
// LREAL Double, STRING String, the integer types and DATE_TIME Int64); a tag
// of no known type takes its value's kind. Values are converted to the
// node's type only when nothing is lost; a value that does not convert is
// refused (BadTypeMismatch), never truncated.
//
// Threads: start, stop and the accessors run on the owner's thread;
// update_tag may be called from any thread and never waits; the write
// callback runs on the server's own thread.
#pragma once

#include "core/value.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <vector>

namespace hmi::comms {

namespace ua {
class Server;
}

class OpcUaServerService {
public:
    // Called on the server's own thread with (tag name, value) for every
    // value an OPC UA client wrote and the server accepted.
    using WriteCallback = std::function<void(const QString& tag, const Value& value)>;

    struct ExposedTag {
        QString name;
        Value value;        // the current value; null when the tag has none yet
        QString data_type;  // the declared type ("REAL", ...); empty: by the value's kind
        bool read_only = false;
    };

    static constexpr int START_TIMEOUT_S = 10;
    static constexpr int STOP_TIMEOUT_S = 5;
    static constexpr int DEFAULT_PORT = 4840;
    static const QString NAMESPACE_URI;
    static const QString ENDPOINT_PATH;

    explicit OpcUaServerService(WriteCallback on_write);
    ~OpcUaServerService();
    OpcUaServerService(const OpcUaServerService&) = delete;
    OpcUaServerService& operator=(const OpcUaServerService&) = delete;

    // Starts the server on `port` (0: any free port) with the tags in this
    // order; a running service is stopped first. False, with last_error(),
    // when it cannot start.
    bool start(const std::vector<ExposedTag>& tags, int port = DEFAULT_PORT);
    // Stops a running server; a stopped service returns at once.
    void stop();
    // Pushes a project-side value into the tag's node without waiting; does
    // nothing for a tag not exposed or when not running.
    void update_tag(const QString& tag, const Value& value);

    bool is_running() const;
    bool running() const { return is_running(); }
    QString last_error() const;
    // The port listened on while running.
    int port() const;
    // Where to listen: every interface unless set (tests use 127.0.0.1).
    void set_bind_address(const QString& address) { bind_address_ = address; }

    // The declared type's value for a tag that has none yet.
    static Value zero_of(const QString& data_type);

private:
    struct Run;

    WriteCallback on_write_;
    QString bind_address_;
    mutable std::mutex mutex_;  // guards run_ and start_error_ (never held while waiting)
    std::shared_ptr<Run> run_;
    QString start_error_;
};

}  // namespace hmi::comms
