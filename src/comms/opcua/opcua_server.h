// OpcUaServerService: the OPC UA server that exposes selected project tags.
//
// Each start builds a fresh server on our own stack: the folder "Tags" under
// Objects, with one variable per exposed tag, NodeId "ns=<idx>;s=<TagName>"
// (idx 2, the namespace NAMESPACE_URI), endpoint
// "opc.tcp://<host>:<port>/tornelo/server/" on every interface, security
// policy None and anonymous login only, which is what another panel's OPC UA
// driver speaks.
//
// A node's data type follows the kind of value the project holds for the
// tag (Boolean, Int64 for every integer type and DATE_TIME, Double, String
// for text); a tag of no declared type takes its value's kind. An array tag
// of N elements is an array node (ValueRank 1) of that type from the start,
// N zeros while the tag has no value yet, as a scalar tag starts at its
// type's zero. Values are converted to the node's type only when nothing is
// lost, never truncated. A String node shows any single value as its text,
// as the project holds such tags. A value the node cannot hold (one that
// does not convert, a list for a scalar tag, a single value or a longer
// list for an array tag) is not served: until the tag has a value that
// converts, every Read and monitored item gets BadTypeMismatch and no
// value, never the node's last value or its zero as Good.
//
// A client's write is answered with the owner's verdict: the server stores
// nothing itself, hands the value to the write callback and answers once the
// callback has replied; an accepted value reaches the node through the
// owner's update_tag, like any other change of the tag.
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
    // What the owner made of a client's write; the client is told the
    // matching status (Good, BadNodeIdUnknown, BadNotWritable,
    // BadTypeMismatch, BadOutOfRange, BadCommunicationError,
    // BadInternalError).
    enum class WriteVerdict : std::uint8_t {
        Accepted,
        UnknownTag,    // no tag of the project has the name
        NotWritable,   // the tag may not be written from the network, or its device refused
        TypeMismatch,  // the value is not one of the tag's type
        OutOfRange,    // the value does not fit the tag's type
        NotDelivered,  // no connected driver took it
        Failed,        // the owner could not decide
    };
    // Call once, from any thread.
    using WriteReply = std::function<void(WriteVerdict verdict)>;
    // Called on the server's own thread with (tag name, value, reply) for
    // every value an OPC UA client wrote that passed the server's checks,
    // converted to the node's type. The client waits for the reply (at most
    // ua::ServerSettings::write_verdict_timeout). Nothing is stored by the
    // server: an owner that accepts pushes the value it keeps with
    // update_tag before it replies.
    using WriteCallback = std::function<void(const QString& tag, const Value& value, const WriteReply& reply)>;

    // The kind of value the project holds for a tag, which fixes its node's
    // data type.
    enum class Holds : std::uint8_t {
        ByValue,  // the kind of the tag's value (a tag without a declared type)
        Bool,     // Boolean
        Integer,  // Int64
        Real,     // Double
        Text,     // String
    };

    struct ExposedTag {
        QString name;
        Value value;  // the current value; null when the tag has none yet
        Holds holds = Holds::ByValue;
        bool read_only = false;
        // 0: a single value; N: an array of N elements (a list of at most N).
        qsizetype elements = 0;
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

    // The starting value of a scalar node whose tag has none yet.
    static Value zero_of(Holds holds);

private:
    struct Run;

    WriteCallback on_write_;
    QString bind_address_;
    mutable std::mutex mutex_;  // guards run_ and start_error_ (never held while waiting)
    std::shared_ptr<Run> run_;
    QString start_error_;
};

}  // namespace hmi::comms
