// A SQL Server stand-in of our own on a loopback port: it speaks enough TDS
// 7.4 for the real SQL Server client libraries to log in, run batches and
// parameterised statements (sp_executesql RPCs) and read rows back. It has no
// database: every answer comes from a script keyed by the statement text as
// it arrives (a parameterised statement with its "?" already rewritten to
// "@P1", "@P2", ...). It serves any number of connections at once, one
// thread each, and records the logins, statements and parameters it got.
//
// PRELOGIN is answered with "encryption not supported", so nothing is
// encrypted. LOGIN7 is answered with LOGINACK, or with error 18456 when the
// user or password differ from those set. Unknown statements (the SET
// statements a client sends of its own accord, say) get a plain DONE.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::test {

class TdsResponder {
public:
    enum class Type { Int, Bit, Float, Decimal, Money, NVarChar, Date, Time, DateTime2, DateTimeOffset, Guid };
    struct Column {
        QString name;
        Type type = Type::Int;
        int precision = 18;  // Decimal
        int scale = 2;       // Decimal
    };
    // Row values by column type: a null QVariant is NULL; Int qint64, Bit
    // bool, Float double, Decimal and Money their digits as text ("12.50"),
    // NVarChar QString, Date QDate, Time QTime, DateTime2 QDateTime (local
    // fields taken as they stand), DateTimeOffset QDateTime with its offset
    // from UTC, Guid QUuid.
    using Row = std::vector<QVariant>;

    struct Reply {
        std::vector<Column> columns;  // none: the statement returns no rows
        std::vector<Row> rows;
        std::int64_t rowcount = -1;  // without columns: the affected rows, -1 none
        int error_number = 0;        // not 0 (or error_message set): an ERROR token
        QString error_message;
        bool hold = false;  // wait for release(), an ATTENTION or the client going away
        // With hold, an ATTENTION is read and never answered.
        bool ignore_attention = false;
        // Not 0: the reply goes out one byte every trickle_ms.
        int trickle_ms = 0;
        // Not 0 (or endless): the reply is one NVARCHAR(MAX) column "v" and
        // one row whose cell holds this many bytes of text, made as it is
        // sent; endless: a cell of unknown length whose chunks never end.
        // With big_cell_binary the column is VARBINARY(MAX) instead. The
        // text is big_cell_text over and over ("x" when empty; its UTF-16
        // size in bytes must divide big_cell_bytes).
        std::int64_t big_cell_bytes = 0;
        bool big_cell_binary = false;
        QString big_cell_text;
        // After a big cell, the statement is never ended: the attention
        // that asks for it is read and ignored, until the client goes away.
        bool never_end_after_cell = false;
        bool endless = false;
    };

    struct Param {
        QString name;
        int type = 0;  // the TDS type byte
        QVariant value;
    };
    struct Statement {
        bool rpc = false;
        QString text;
        QString declaration;  // the @params of sp_executesql
        std::vector<Param> params;
    };
    struct Login {
        QString user, password, app, database, server;
    };

    // Listens on `address` (a loopback address) at a free port.
    explicit TdsResponder(const char* address = "127.0.0.1");
    ~TdsResponder();
    TdsResponder(const TdsResponder&) = delete;
    TdsResponder& operator=(const TdsResponder&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // The login that is accepted; an empty user accepts every login.
    void set_credentials(const QString& user, const QString& password);
    void on(const QString& statement, Reply reply);
    // Connections are accepted and read, and never answered.
    void set_black_hole(bool on);
    // Lets every held statement answer (with its reply).
    void release();
    // Not 0: the login's reply goes out one byte every `ms`.
    void set_login_trickle_ms(int ms);
    // Bytes of big and endless cells sent so far, over all connections.
    std::int64_t big_cell_bytes_sent() const;

    std::vector<Login> logins() const;
    std::vector<Statement> statements() const;
    int attentions() const;
    // Statements received whose text is `text`.
    int count(const QString& text) const;
    // Waits until a statement with this text has arrived `n` times; false after `ms`.
    bool wait_for(const QString& text, int n, int ms) const;
    bool wait_for_attention(int n, int ms) const;
    // Connections open now.
    int open_connections() const;

    // A loopback port that nothing listens on, held bound for the process's life.
    static std::uint16_t closed_port();

private:
    struct Conn;
    void accept_loop();
    void serve(int fd);
    bool answer(int fd, const QByteArray& request, int type, int packet_size);
    bool send_big_cell(int fd, const Reply& reply, bool rpc, int packet_size);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> black_hole_{false};
    std::atomic<int> login_trickle_ms_{0};
    std::atomic<std::int64_t> big_sent_{0};
    std::thread accept_thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QString user_, password_;
    std::map<QString, Reply> script_;
    std::vector<Login> logins_;
    std::vector<Statement> statements_;
    int attentions_ = 0;
    std::uint64_t release_generation_ = 0;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
};

}  // namespace hmi::test
