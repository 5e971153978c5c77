/*
 * Polls an EtherNet/IP adapter's assemblies and writes its outputs through local copies. Input
 * fields are read from the device in each poll cycle, while output and configuration fields are
 * read from and written to cached byte images that connect() seeds. A tag write changes the image
 * and raises a pending flag, and one queued writer pass later sends the whole assembly. Requests
 * share one session under cip_lock_. A communication error or an overlong silence drops that
 * session, and the poll cycle opens a new one. Where both locks are held, cip_lock_ is taken
 * before ptr_mutex_.
 */
#include "comms/enip/ethernet_ip_driver.h"

#include "comms/enip/enip_codec.h"
#include "comms/kit/driver_registry.h"
#include "comms/kit/ordered_writer.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QStringList>

#include <cmath>

namespace hmi::comms {

using enip::CipReply;
using enip::CipSession;
using enip::EipAddress;

namespace {

const QString kPrefix = QStringLiteral("EtherNetIP");

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString hex_bytes(QByteArrayView b)
{
    return b.isEmpty() ? QString() : QString::fromLatin1(b.toByteArray().toHex(' '));
}

// An absent, null or non-numeric setting gives the default, but a negative number gives 0 and not
// the default. Values above the int range are cut to its maximum.
int int_setting(const Settings& s, const char* key, int def)
{
    const Value v = s.get(QString::fromLatin1(key), Value(def));
    if (v.is_null())
        return def;
    const std::optional<std::int64_t> i = py_int(v);
    return i ? int(std::clamp<std::int64_t>(*i, 0, std::numeric_limits<int>::max())) : def;
}

// watchdog_ms as a whole number of milliseconds: absent, empty or zero is 0,
// a fraction is cut toward zero, a text must spell a whole number.
double watchdog_seconds(const Value& v)
{
    if (v.is_null() || (v.is_string() && v.as_string().isEmpty()))
        return 0.0;
    const std::optional<std::int64_t> ms = py_int(v);
    if (!ms)
        throw DriverFailure(DriverErrorKind::Other,
                            QStringLiteral("invalid literal for int() with base 10: %1").arg(log_quote(v)));
    // 1500 gives 1.5. A negative number becomes 0, which switches off the gap test in
    // note_reply().
    return double(std::max<std::int64_t>(*ms, 0)) / 1000.0;
}

// One process field whose direction is not "Read" is enough to turn the periodic output refresh
// on. A field without a direction counts as "Read", and an existing refresh_outputs value is
// overwritten.
void derive_refresh_outputs(const Dict& device, Settings& settings)
{
    bool writes = false;
    for (const Value& field : list_of(Value(device), u"process_bytes"))
        writes = writes || str(field, u"direction", QStringLiteral("Read")) != u"Read";
    settings.set(QStringLiteral("refresh_outputs"), writes);
}

}  // namespace

bool status_faulted(int status) noexcept
{
    // Bits 4 to 7 carry the extended status, bits 8 to 11 the fault flags. 0x0050 is faulted
    // through its extended status 5 with no flag set, while 0x0060 is not faulted.
    const int extended = (status >> 4) & 0x0F;
    return (status & 0x0F00) != 0 || extended == 2 || extended == 5;
}

// Several fault bits can be set at once and are listed from the lowest up: 0x0520 gives "0x0520
// (extended status 2; minor recoverable fault, major recoverable fault)".
QString describe_status(int status)
{
    static const char* const names[] = {"minor recoverable fault", "minor unrecoverable fault",
                                        "major recoverable fault", "major unrecoverable fault"};
    QStringList faults;
    for (int i = 0; i < 4; ++i)
        if (status & (0x100 << i))
            faults << QString::fromLatin1(names[i]);
    QString text = QStringLiteral("0x%1 (extended status %2")
               .arg(QString::number(status, 16).toUpper().rightJustified(4, u'0'))
               .arg((status >> 4) & 0x0F);
    if (!faults.isEmpty())
        text += QStringLiteral("; ") + faults.join(QStringLiteral(", "));
    return text + u')';
}

// Tags are split by assembly so that one read serves every input tag of a cycle. The polling
// lambda shares ownership, so a new start_polling() begins with fresh state.
struct EtherNetIPDriver::PollState {
    struct Entry {
        QString tag;
        EipAddress address;
        SubscriberSlot subscribers;
        bool reported = false;  // its bad field's line was written: not said again
    };
    std::vector<Entry> in, out, cfg;
    // Configuration tags are delivered once per start_polling(), because cycles never read that
    // assembly again.
    bool cfg_delivered = false;
    bool any() const { return !in.empty() || !out.empty() || !cfg.empty(); }
};

EtherNetIPDriver::EtherNetIPDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("EtherNetIPDriver"), std::move(clock)),
      log_(get_logger(QStringLiteral("comms.EtherNetIPDriver")))
{
    hb_at_ = now_s();
}

EtherNetIPDriver::~EtherNetIPDriver()
{
    // The poll thread must end before the members it uses are destroyed. It also goes before the
    // writer, since a running cycle can still queue a writer pass.
    _stop_poll_thread();
    std::lock_guard lk(writer_mutex_);
    if (writer_)
        writer_->stop();
}

// Seconds on the injected clock. last_reply_at_ and last_out_write_at_ use 0.0 to mean that
// nothing has happened yet.
double EtherNetIPDriver::now_s() const
{
    return std::chrono::duration<double>(clock().now().time_since_epoch()).count();
}

void EtherNetIPDriver::console(const QString& text) const
{
    driver_console_line(kPrefix, text);
}

// The returned pointer keeps the session object alive even if another thread clears cip_ right
// after. ptr_mutex_ guards only the pointer; using the session for a request needs cip_lock_.
std::shared_ptr<CipSession> EtherNetIPDriver::session() const
{
    std::lock_guard lk(ptr_mutex_);
    return cip_;
}

// Empties cip_ in the same locked step, so when two threads try to drop the session only one of
// them receives it.
std::shared_ptr<CipSession> EtherNetIPDriver::take_session()
{
    std::lock_guard lk(ptr_mutex_);
    return std::exchange(cip_, nullptr);
}

bool EtherNetIPDriver::session_open() const
{
    return bool(session());
}

std::optional<int> EtherNetIPDriver::last_status() const
{
    std::lock_guard lk(status_mutex_);
    return last_status_;
}

std::optional<QByteArray> EtherNetIPDriver::output_copy() const
{
    std::lock_guard lk(cache_mutex_);
    return out_cache_;
}

std::optional<QByteArray> EtherNetIPDriver::config_copy() const
{
    std::lock_guard lk(cache_mutex_);
    return cfg_cache_;
}

// Throws on failure and does not set cip_; the caller publishes the result. The blocking open runs
// without ptr_mutex_, otherwise disconnect() could not reach the session to shut it down.
std::shared_ptr<CipSession> EtherNetIPDriver::open_session(double connect_timeout_s)
{
    auto s = std::make_shared<CipSession>(host_, std::chrono::milliseconds(int(SOCKET_TIMEOUT_S * 1000)));
    {
        // Held where disconnect() finds it: a stop ends the open at once.
        std::lock_guard lk(ptr_mutex_);
        // Tested under the same lock as the push_back: either disconnect() finds this session in
        // opening_, or this thread sees stopping_. Without that, an open could slip between the
        // two and run to its timeout.
        if (stopping_)
            throw enip::CipCommError(DriverErrorKind::TransportLost, QStringLiteral("could not open a session"),
                                     {QStringLiteral("the connect was stopped")});
        opening_.push_back(s);
    }
    // Takes the session out of opening_ both on return and when open() throws.
    struct Forget {
        EtherNetIPDriver& d;
        const CipSession* s;
        ~Forget()
        {
            std::lock_guard lk(d.ptr_mutex_);
            std::erase_if(d.opening_, [this](const auto& o) { return o.get() == s; });
        }
    } forget{*this, s.get()};
    s->open(std::chrono::milliseconds(int(connect_timeout_s * 1000)));
    return s;
}

// --- connect / disconnect --------------------------------------------------

bool EtherNetIPDriver::connect(const Settings& settings)
{
    _open_notifications();
    {
        std::lock_guard lk(ptr_mutex_);
        // Undoes an earlier disconnect(); left true, it would make open_session() throw at once.
        stopping_ = false;
    }
    // An instance or size of 0 for the output or configuration assembly means there is none: no
    // copy is seeded, and write_tag() answers not_connected for that region.
    input_instance_ = int_setting(settings, "input_instance", 100);
    input_size_ = int_setting(settings, "input_size", 0);
    output_instance_ = int_setting(settings, "output_instance", 0);
    output_size_ = int_setting(settings, "output_size", 0);
    config_instance_ = int_setting(settings, "config_instance", 0);
    config_size_ = int_setting(settings, "config_size", 0);
    host_ = str(Value(settings), u"host", QStringLiteral("192.168.1.1"));
    watchdog_s_ = watchdog_seconds(settings.get(QStringLiteral("watchdog_ms"), Value(0)));
    refresh_outputs_ = settings.get(QStringLiteral("refresh_outputs"), Value(false)).truthy();
    // State of an earlier connection is cleared. With cfg_written_ false, a reopened session does
    // not resend a configuration nobody changed, and last_reply_at_ at 0.0 keeps the time spent
    // disconnected from counting as silence.
    cfg_written_ = false;
    session_lost_ = false;
    reopen_tried_ = false;
    last_reply_at_ = 0.0;

    try {
        // The session has to be in cip_ before the read-backs below, which send their requests
        // through it.
        auto s = open_session(SOCKET_TIMEOUT_S);
        std::lock_guard lk(ptr_mutex_);
        cip_ = std::move(s);
    } catch (const std::exception& e) {
        console(QStringLiteral("connect error: ") + what_text(e));
        _set_last_error(current_exception_kind(), host_ + QStringLiteral(": connect: ") + enip::error_chain(e));
        take_session();
        return false;
    }
    log_.info("%s: CONNECTED", host_);

    // Gives an image of exactly the configured size. For size 8, a 6-byte answer gets two zero
    // bytes appended and a 10-byte one is cut to 8. The zero flag reports only a failed read, not
    // a short one.
    auto read_back = [this](int instance, int size, const char* name, const char* tail, bool* zero) {
        std::optional<QByteArray> bytes = read_assembly_bytes(instance, size);
        *zero = !bytes;
        if (!bytes) {
            console(QStringLiteral("could not read back %1 assembly %2 at connect -- seeding a zero-filled %3-byte "
                                   "buffer instead.%4")
                        .arg(QLatin1StringView(name))
                        .arg(instance)
                        .arg(size)
                        .arg(QLatin1StringView(tail)));
            bytes = QByteArray();
        }
        // The adapter takes only a write of exactly its configured size.
        bytes->resize(size, '\0');
        return bytes;
    };
    std::optional<QByteArray> out, cfg;
    bool out_zero = false, cfg_zero = false;
    if (output_instance_ && output_size_)
        out = read_back(output_instance_, output_size_, "Output",
                        " The first write from this session may clobber other fields in this assembly until corrected.",
                        &out_zero);
    if (config_instance_ && config_size_)
        cfg = read_back(config_instance_, config_size_, "Configuration", "", &cfg_zero);
    {
        std::lock_guard lk(cache_mutex_);
        out_cache_ = std::move(out);
        cfg_cache_ = std::move(cfg);
        // While this is set, neither the periodic refresh nor a reopen sends the output image. The
        // first successful write_tag() to an output clears it.
        out_zero_seeded_ = out_zero;
    }
    pending_out_ = false;
    pending_cfg_ = false;
    // A pass asked of a former writer may never have run. A flag left true would make
    // wake_writer() return early without queuing anything.
    writer_asked_ = false;
    {
        auto fresh = std::make_shared<OrderedWriter>(MAX_QUEUED_WRITES);
        std::lock_guard lk(writer_mutex_);
        if (writer_)
            writer_->stop();
        writer_ = std::move(fresh);
    }
    // Raised last, once the images and the writer are in place. Until then writer_pass() sends
    // nothing and try_reopen_session() discards what it opened.
    writing_ = true;
    return true;
}

void EtherNetIPDriver::disconnect()
{
    {
        // A session still being opened (by connect or a reopen) fails now.
        std::lock_guard lk(ptr_mutex_);
        // Comes before stop_polling(), because the poll thread may itself be inside a reopen and
        // would otherwise sit there until the connect timeout.
        stopping_ = true;
        for (const auto& s : opening_)
            s->shutdown();
    }
    stop_polling();
    // A pass that still starts after this returns without sending.
    writing_ = false;
    {
        std::lock_guard lk(writer_mutex_);
        if (writer_)
            writer_->stop();
    }
    // Emptying cip_ first makes later requests return nullopt. A request already running keeps its
    // own pointer, so the session object stays valid for it.
    if (auto s = take_session()) {
        // Waits a bounded time for the running request, so that close() does not run while another
        // thread is using the session.
        if (cip_lock_.try_lock_for(std::chrono::milliseconds(int(DISCONNECT_LOCK_WAIT_S * 1000)))) {
            s->close();
            cip_lock_.unlock();
        } else {
            // The stuck request fails on the shut socket; its own thread closes it.
            console(QStringLiteral("disconnect: a CIP request is still stuck -- force-closing its socket"));
            s->shutdown();
        }
    }
    {
        // From here on, reads of output and configuration tags give null and writes answer
        // not_connected, until the next connect().
        std::lock_guard lk(cache_mutex_);
        out_cache_.reset();
        cfg_cache_.reset();
    }
    _close_notifications();
}

// --- requests ----------------------------------------------------------------

std::optional<CipReply> EtherNetIPDriver::cip_request(std::uint8_t service, std::uint16_t cls, std::uint32_t instance,
                                                      std::uint16_t attribute, QByteArrayView data, int reply_size)
{
    // One request at a time, so that each reply belongs to the request just sent. The session is
    // fetched after the lock is won: a caller that waited behind a failing request then finds no
    // session instead of the dead one. The result is nullopt without a session, a reply that may
    // still be a refusal, or an exception.
    std::unique_lock lk(cip_lock_);
    std::shared_ptr<CipSession> s = session();
    if (!s)
        return std::nullopt;
    try {
        CipReply r = s->request(service, cls, instance, attribute, data, reply_size);
        note_reply();
        return r;
    } catch (const enip::CipCommError&) {
        // A late reply may still wait on this socket and would answer the
        // next request: the session is never used again.
        {
            std::lock_guard plk(ptr_mutex_);
            // disconnect() and connect() change cip_ without cip_lock_, so it may already be empty
            // or hold another session, which must not be dropped here.
            if (cip_ == s)
                cip_.reset();
        }
        // Lets the poll cycle reopen; without this flag it treats a missing session as closed on
        // purpose.
        session_lost_ = true;
        s->close();
        throw;
    }
}

std::optional<QByteArray> EtherNetIPDriver::read_assembly_bytes(int instance, int size)
{
    // Returns without recording an error, so the text of the failure that dropped the session is
    // not replaced by a less useful one.
    if (!session())
        return std::nullopt;
    try {
        const std::optional<CipReply> r =
            cip_request(enip::GetAttributeSingle, ASSEMBLY_CLASS, std::uint32_t(instance), ASSEMBLY_DATA_ATTR, {}, size);
        if (!r)
            return std::nullopt;
        // A refusal is an answer: the error is recorded but the session stays in use. Only a
        // communication error drops it, in cip_request().
        if (!r->ok()) {
            _set_last_error(DriverErrorKind::Refused, QStringLiteral("read assembly %1: %2").arg(instance).arg(r->error));
            return std::nullopt;
        }
        return r->value;
    } catch (const std::exception& e) {
        console(QStringLiteral("read assembly %1 error: %2").arg(instance).arg(what_text(e)));
        _set_last_error(current_exception_kind(), QStringLiteral("read assembly %1: %2").arg(instance).arg(what_text(e)));
        return std::nullopt;
    }
}

// Sends the whole assembly image; true means the device accepted it. Exceptions end here as a
// recorded error, so the writer pass goes on to its next assembly.
bool EtherNetIPDriver::write_assembly_bytes(int instance, const QByteArray& data)
{
    if (!session())
        return false;
    try {
        const std::optional<CipReply> r =
            cip_request(enip::SetAttributeSingle, ASSEMBLY_CLASS, std::uint32_t(instance), ASSEMBLY_DATA_ATTR, data, 0);
        if (!r)
            return false;
        if (!r->ok()) {
            _set_last_error(DriverErrorKind::Refused, QStringLiteral("write assembly %1: %2").arg(instance).arg(r->error));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("write assembly %1 error: %2").arg(instance).arg(what_text(e)));
        _set_last_error(current_exception_kind(), QStringLiteral("write assembly %1: %2").arg(instance).arg(what_text(e)));
        return false;
    }
}

bool EtherNetIPDriver::try_reopen_session()
{
    std::shared_ptr<CipSession> s;
    try {
        // Opened without cip_lock_, so the wait for the connection does not hold up other callers.
        s = open_session(REOPEN_CONNECT_TIMEOUT_S);
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), host_ + QStringLiteral(": reopen session: ") + enip::error_chain(e));
        return false;
    }
    {
        std::unique_lock lk(cip_lock_);
        // disconnect() may have run while the session was opening. Publishing it then would leave
        // an open session behind on a stopped driver.
        if (!writing_) {
            s->close();
            return false;
        }
        {
            std::lock_guard plk(ptr_mutex_);
            cip_ = s;
        }
        session_lost_ = false;
        // Otherwise the first reply would measure the whole outage as silence, and the watchdog
        // check would throw the new session away.
        last_reply_at_ = 0.0;
    }
    log_.info("%s: session reopened after a network error", host_);
    // Writes sent while the session was down were lost: queue the copies again.
    {
        std::lock_guard lk(cache_mutex_);
        // Outputs are resent only when refreshing is on and the image is real; the configuration
        // only if write_tag() changed it since connect().
        if (refresh_outputs_ && output_instance_ && out_cache_ && !out_zero_seeded_)
            pending_out_ = true;
        if (cfg_written_ && config_instance_ && cfg_cache_)
            pending_cfg_ = true;
    }
    wake_writer();
    return true;
}

// --- tags --------------------------------------------------------------------

Value EtherNetIPDriver::read_tag(const QString& tag)
{
    // Input tags cost a request to the device, while output and configuration tags are answered
    // from the local images. Failures give a null value, not an exception.
    EipAddress a;
    try {
        a = enip::parse_eip_tag(tag);
    } catch (const std::exception& e) {
        console(what_text(e));
        return {};
    }
    try {
        QByteArray bytes;
        if (a.region == u"IN") {
            const std::optional<QByteArray> raw = read_assembly_bytes(input_instance_, input_size_);
            if (!raw)
                return {};
            // Clamped to the bytes received: offset 6 with length 4 in an 8-byte assembly yields 2
            // bytes. The minimum is taken in 64 bits before the cast, so a huge offset cannot
            // wrap.
            bytes = raw->mid(qsizetype(std::min<std::int64_t>(a.offset, raw->size())),
                             qsizetype(std::min<std::int64_t>(a.length, raw->size())));
        } else {
            std::lock_guard lk(cache_mutex_);
            const std::optional<QByteArray>& copy = a.region == u"OUT" ? out_cache_ : cfg_cache_;
            if (!copy)
                return {};
            bytes = copy->mid(qsizetype(std::min<std::int64_t>(a.offset, copy->size())),
                              qsizetype(std::min<std::int64_t>(a.length, copy->size())));
        }
        return enip::decode_eip_value(a.type, bytes, a.bit);
    } catch (const std::exception& e) {
        console(QStringLiteral("read_tag %1: %2").arg(tag, what_text(e)));
        _set_last_error(DriverErrorKind::Other, QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return {};
    }
}

// Changes the local image and queues it. The sent() answer means the value is on its way, not that
// the device took it; a later refusal shows only in the last error and the heartbeat counts.
WriteAck EtherNetIPDriver::write_tag(const QString& tag, const Value& value)
{
    EipAddress a;
    try {
        a = enip::parse_eip_tag(tag);
    } catch (const std::exception& e) {
        console(what_text(e));
        return WriteAck::refused(what_text(e));
    }
    if (a.region == u"IN") {
        console(QStringLiteral("write_tag %1: Input assembly is read-only, ignoring.").arg(tag));
        return WriteAck::refused(QStringLiteral("write %1: Input assembly is read-only").arg(tag));
    }
    const bool out = a.region == u"OUT";
    const QString word = out ? QStringLiteral("Output") : QStringLiteral("Configuration");
    try {
        // Held over the whole read, encode and replace, so two writes to fields of the same
        // assembly cannot undo each other.
        std::lock_guard lk(cache_mutex_);
        std::optional<QByteArray>& copy = out ? out_cache_ : cfg_cache_;
        if (!copy || (out ? output_instance_ : config_instance_) == 0) {
            console(QStringLiteral("write_tag %1: no %2 assembly configured for this device.").arg(tag, word));
            return WriteAck::not_connected(QStringLiteral("no %1 assembly configured for this device").arg(word));
        }
        const std::int64_t width = enip::eip_stored_width(a);
        // The offset is tested first and then subtracted, so nothing overflows or goes negative.
        // With an 8-byte image, offset 6 and width 4, 4 is greater than 2 and the text names bytes
        // 6 to 9.
        if (a.offset > copy->size() || width > copy->size() - a.offset)
            throw std::runtime_error(QStringLiteral("the field (bytes %1 to %2) reaches past the end of the %3-byte %4 "
                                                    "assembly")
                                         .arg(a.offset)
                                         .arg(a.offset + width - 1)
                                         .arg(copy->size())
                                         .arg(word)
                                         .toStdString());
        // A bit shares its bytes with other bits, so the encoder is given the field's current
        // content.
        const QByteArray existing = a.bit ? copy->mid(qsizetype(a.offset), qsizetype(a.length)) : QByteArray();
        const QByteArray encoded = enip::encode_eip_value(a.type, a.length, value, a.bit, existing);
        // Replaces as many bytes as it inserts, which keeps the image at the configured size the
        // adapter demands.
        copy->replace(qsizetype(a.offset), encoded.size(), encoded);
        if (out) {
            // From the first write on, the image counts as wanted output, and the refresh may
            // repeat it.
            out_zero_seeded_ = false;
            pending_out_ = true;
        } else {
            pending_cfg_ = true;
            cfg_written_ = true;
        }
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        console(QStringLiteral("write_tag %1: %2").arg(tag, what_text(e)));
        _set_last_error(DriverErrorKind::Refused, text);
        return WriteAck::refused(text);
    }
    wake_writer();
    return WriteAck::sent();
}

// --- writer ------------------------------------------------------------------

void EtherNetIPDriver::wake_writer()
{
    // One pass waits at most: writes landing meanwhile go out with it.
    if (writer_asked_.exchange(true))
        return;
    // Copied so that push() runs outside writer_mutex_, on a writer that stays alive even if
    // connect() replaces it. The queue holds only a weak reference to the driver. If the push
    // fails, the flag is lowered so that a later write can ask again.
    std::shared_ptr<OrderedWriter> w;
    {
        std::lock_guard lk(writer_mutex_);
        w = writer_;
    }
    if (!w || w->push(weak_from_this(), [](BaseDriver& self) { static_cast<EtherNetIPDriver&>(self).writer_pass(); }) !=
                  OrderedWriter::Queued::Ok)
        writer_asked_ = false;
}

void EtherNetIPDriver::writer_pass()
{
    // Lowered before any pending flag is looked at. If it were lowered at the end, a write landing
    // during the send would see a pass as already asked for and stay unsent.
    writer_asked_ = false;
    if (!writing_)
        return;
    // Each flag is cleared before its snapshot: a write landing during the
    // send marks it again and asks for the next pass.
    auto snapshot = [this](bool output) -> std::optional<QByteArray> {
        std::lock_guard lk(cache_mutex_);
        return output ? out_cache_ : cfg_cache_;
    };
    if (pending_out_.exchange(false) && output_instance_) {
        if (const std::optional<QByteArray> data = snapshot(true)) {
            const bool ok = write_assembly_bytes(output_instance_, *data);
            (ok ? hb_writes_ok_ : hb_writes_fail_).fetch_add(1);
            // Only an accepted write moves the refresh timer; after a failed one the refresh is
            // due at its old time.
            if (ok)
                last_out_write_at_ = now_s();
        }
    }
    if (pending_cfg_.exchange(false) && config_instance_) {
        if (const std::optional<QByteArray> data = snapshot(false)) {
            const bool ok = write_assembly_bytes(config_instance_, *data);
            (ok ? hb_writes_ok_ : hb_writes_fail_).fetch_add(1);
        }
    }
}

// --- polling -----------------------------------------------------------------

void EtherNetIPDriver::start_polling(const QStringList& tags, int interval_ms)
{
    auto st = std::make_shared<PollState>();
    for (const QString& tag : tags) {
        EipAddress a;
        try {
            a = enip::parse_eip_tag(tag);
        } catch (const DriverFailure&) {
            continue;  // never polled
        }
        // Any region other than IN and OUT lands in the configuration list.
        auto& list = a.region == u"IN" ? st->in : a.region == u"OUT" ? st->out : st->cfg;
        list.push_back({tag, a, _subscriber_slot(tag), false});
    }
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    schedule.has_addresses = st->any();
    schedule.backoff_only_when_disconnected = true;
    // The lambda shares the state but holds the driver by plain pointer, which is why the
    // destructor stops the thread first.
    _start_polling_schedule(schedule, [this, st](PollRun&) { return poll_cycle(*st); });
}

void EtherNetIPDriver::stop_polling()
{
    _stop_poll_thread();
}

CycleOutcome EtherNetIPDriver::poll_cycle(PollState& st)
{
    if (!st.cfg_delivered) {
        // Set before delivery, so a configuration tag that reads as null now is not tried again in
        // later cycles.
        st.cfg_delivered = true;
        for (const PollState::Entry& e : st.cfg)
            if (const Value v = read_tag(e.tag); !v.is_null())
                _notify(e.subscribers, v);
    }
    // Takes the gap and resets it to -1.0, meaning none, in one step, so each long silence
    // replaces the session once.
    if (const double gap = watchdog_gap_.exchange(-1.0); gap >= 0.0)
        replace_session_after_watchdog(gap);
    // One attempt per loss: reopen_tried_ is cleared by a successful cycle, by the watchdog
    // replacement or by connect(). This step follows the watchdog check so that a session dropped
    // there is reopened in the same cycle.
    if (!session() && session_lost_ && !reopen_tried_) {
        reopen_tried_ = true;
        try_reopen_session();
    }
    if (!st.any())
        return CycleOutcome::idle();

    // A field that does not fit its bytes is that tag's fault alone: it is
    // recorded once and skipped, the other tags are still delivered.
    auto deliver = [this](PollState::Entry& e, const QByteArray& bytes) {
        const EipAddress& a = e.address;
        // sliced() requires a range inside the array. For 8 bytes and offset 10, from becomes 8
        // and n becomes 0, so the decoder gets an empty view.
        const qsizetype from = qsizetype(std::min<std::int64_t>(a.offset, bytes.size()));
        const qsizetype n = qsizetype(std::min<std::int64_t>(a.length, bytes.size() - from));
        try {
            if (const Value v = enip::decode_eip_value(a.type, QByteArrayView(bytes).sliced(from, n), a.bit); !v.is_null())
                _notify(e.subscribers, v);
        } catch (const std::runtime_error& err) {
            if (!e.reported)
                e.reported =
                    _set_last_error(DriverErrorKind::BadAddress, QStringLiteral("read %1: %2").arg(e.tag, what_text(err)));
        }
    };

    bool ok = false;
    std::optional<QByteArray> raw_in;
    if (!st.in.empty()) {
        raw_in = read_assembly_bytes(input_instance_, input_size_);
        if (raw_in) {
            ok = true;
            for (PollState::Entry& e : st.in)
                deliver(e, *raw_in);
        }
    } else {
        // Without input tags nothing else in the cycle would ask the device, so a small identity
        // read decides whether it succeeded.
        ok = check_alive();
    }
    // Output tags come from the local image, so they are delivered even when the device did not
    // answer, and they do not affect ok.
    if (!st.out.empty()) {
        if (const std::optional<QByteArray> copy = output_copy())
            for (PollState::Entry& e : st.out)
                deliver(e, *copy);
    }
    ++(ok ? hb_ok_ : hb_fail_);
    maybe_log_heartbeat(raw_in);
    // The extra status request and the refresh are skipped in a failed cycle, which has just shown
    // that the device does not answer.
    if (ok) {
        check_device_status();
        maybe_refresh_outputs();
    }
    return CycleOutcome::tried(ok);
}

void EtherNetIPDriver::_note_poll_cycle(bool any_tag_succeeded)
{
    // The state is compared before and after the base class counts the cycle, so a line is logged
    // only when it changes and not for each failed cycle.
    const bool was = is_connected();
    BaseDriver::_note_poll_cycle(any_tag_succeeded);
    if (any_tag_succeeded)
        reopen_tried_ = false;
    const bool now = is_connected();
    if (was && !now) {
        const QString err = last_error();
        log_.warning("%s: DISCONNECTED after %d failed poll cycles. Last error: %s", host_, consecutive_failed_cycles(),
                     err.isEmpty() ? QStringLiteral("none") : err);
    } else if (!was && now) {
        log_.info("%s: RECONNECTED", host_);
    }
}

// Called from cip_request() under cip_lock_, so two replies cannot mix up the time of the last
// one. Refusals count too, because the device did answer.
void EtherNetIPDriver::note_reply()
{
    const double now = now_s();
    const double last = last_reply_at_.load();
    if (last != 0.0) {
        const double gap = now - last;
        if (gap > hb_max_gap_.load())
            hb_max_gap_ = gap;
        double none = -1.0;
        // With a 2 s watchdog and replies at 10.0 and 13.5, the gap of 3.5 is stored. The exchange
        // succeeds only over -1.0, so the first gap is kept until the poll cycle takes it.
        if (watchdog_s_ > 0.0 && gap > watchdog_s_)
            watchdog_gap_.compare_exchange_strong(none, gap);
    }
    last_reply_at_ = now;
}

void EtherNetIPDriver::replace_session_after_watchdog(double gap)
{
    // Adding 0.5 rounds the milliseconds, since seconds turned back may come out just under the
    // whole number.
    log_.warning("%s: no reply for %.1fs, longer than the device watchdog (%d ms) -- the device has probably faulted "
                 "(BF); opening a fresh session",
                 host_, gap, int(watchdog_s_ * 1000.0 + 0.5));
    std::shared_ptr<CipSession> s;
    {
        // Waits for a running request to finish before the session is taken from it. The two flags
        // then make poll_cycle() open the next one.
        std::unique_lock lk(cip_lock_);
        s = take_session();
        session_lost_ = true;
        reopen_tried_ = false;
    }
    if (s)
        s->close();
}

void EtherNetIPDriver::maybe_refresh_outputs()
{
    if (!refresh_outputs_ || !output_instance_ || !session())
        return;
    {
        std::lock_guard lk(cache_mutex_);
        // A copy of zeros that nobody wrote is not the adapter's state:
        // sending it would drive every output to zero.
        if (!out_cache_ || out_zero_seeded_)
            return;
    }
    const double last = last_out_write_at_.load();
    // 0.0 means no write was accepted yet, so the refresh is due at once. Nothing is added when a
    // send is already pending, as that carries the same image.
    if ((last == 0.0 || now_s() - last >= OUTPUT_REFRESH_S) && !pending_out_) {
        pending_out_ = true;
        wake_writer();
    }
}

void EtherNetIPDriver::maybe_log_heartbeat(const std::optional<QByteArray>& raw_in)
{
    if (raw_in) {
        // The first image is only the starting point and not a change. A failed read leaves the
        // last image in place, so a change across the gap is still counted.
        if (hb_last_in_ && *hb_last_in_ != *raw_in)
            ++hb_in_changes_;
        hb_last_in_ = raw_in;
    }
    const double now = now_s();
    if (now - hb_at_ < HEARTBEAT_S)
        return;
    const double last_write = last_out_write_at_.load();
    const QString last = last_write == 0.0 ? QStringLiteral("never")
                                           : format_fixed(now - last_write, 1) + QStringLiteral("s ago");
    const std::optional<int> status = last_status();
    const QString status_text = status ? QStringLiteral("0x") + QString::number(*status, 16).toUpper().rightJustified(4, u'0')
                                       : QStringLiteral("-");
    const std::optional<QByteArray> out = output_copy();
    const QString in_text = hb_last_in_ && !hb_last_in_->isEmpty() ? hex_bytes(*hb_last_in_) : QStringLiteral("-");
    const QString out_text = out && !out->isEmpty() ? hex_bytes(*out) : QStringLiteral("-");
    // The write counters are read and zeroed in one step because the writer may add to them at the
    // same moment; a separate reset could lose a count.
    log_.info("%s: heartbeat %.0fs: cycles ok=%d fail=%d, input changes=%d, writes ok=%d fail=%d (last %s), longest "
              "silence %.1fs, connected=%s, session=%s, status=%s, in=%s, out=%s",
              host_, now - hb_at_, hb_ok_, hb_fail_, hb_in_changes_, hb_writes_ok_.exchange(0),
              hb_writes_fail_.exchange(0), last, hb_max_gap_.exchange(0.0), is_connected(),
              session() ? QStringLiteral("open") : QStringLiteral("closed"), status_text, in_text, out_text);
    hb_at_ = now;
    hb_ok_ = hb_fail_ = hb_in_changes_ = 0;
}

// --- device status -------------------------------------------------------------

void EtherNetIPDriver::set_device_status_callback(DeviceStatusCallback callback)
{
    std::lock_guard lk(status_mutex_);
    // Kept behind a shared pointer so that check_device_status() can call it without the lock,
    // even while another callback is being set.
    device_status_callback_ = callback ? std::make_shared<const DeviceStatusCallback>(std::move(callback)) : nullptr;
}

void EtherNetIPDriver::check_device_status()
{
    const double now = now_s();
    {
        std::lock_guard lk(status_mutex_);
        if (status_unsupported_ || now < next_status_check_at_)
            return;
        // Moved on before the request, so a failing check also waits the full interval instead of
        // repeating in each cycle.
        next_status_check_at_ = now + STATUS_CHECK_S;
    }
    std::optional<CipReply> r;
    try {
        r = cip_request(enip::GetAttributeSingle, IDENTITY_CLASS, 1, IDENTITY_STATUS_ATTR, {}, 2);
    } catch (const std::exception&) {
        return;  // a socket failure already dropped the session; the next cycle reopens it
    }
    if (!r)
        return;
    if (!r->ok()) {
        {
            std::lock_guard lk(status_mutex_);
            status_unsupported_ = true;
        }
        log_.info("%s: device status (Identity attribute 5) not readable, status monitoring off for this session: %s",
                  host_, r->error);
        return;
    }
    const QByteArray& d = r->value;
    // Low byte first: the bytes 20 01 (hex) give 0x0120, and a missing byte counts as 0. The cast
    // to unsigned stops a byte of 0x80 or more from turning negative and filling the upper bits.
    const int word = (d.size() > 0 ? std::uint8_t(d[0]) : 0) | (d.size() > 1 ? std::uint8_t(d[1]) << 8 : 0);
    std::optional<int> previous;
    std::shared_ptr<const DeviceStatusCallback> callback;
    {
        std::lock_guard lk(status_mutex_);
        // An empty last_status_ equals no word, so the first status is always reported, even 0.
        if (last_status_ == word)
            return;
        previous = last_status_;
        last_status_ = word;
        callback = device_status_callback_;
    }
    const bool faulted = status_faulted(word);
    // True only for a step from not faulted to faulted, such as 0x0060 to 0x0120. A device already
    // faulted at the first check gives false, as does a change from one faulted word to another.
    const bool onset = previous && !status_faulted(*previous) && faulted;
    const QString before = previous ? describe_status(*previous) : QStringLiteral("none");
    if (faulted)
        log_.warning("%s: device status %s -> %s", host_, before, describe_status(word));
    else
        log_.info("%s: device status %s -> %s", host_, before, describe_status(word));
    // Called without status_mutex_, so the callback may itself call last_status() or set another
    // callback without a deadlock.
    if (callback && *callback)
        (*callback)(word, onset);
}

bool EtherNetIPDriver::check_alive()
{
    if (!session())
        return false;
    try {
        // The value read is not looked at; a successful reply is the whole test, and a refusal
        // counts as not alive.
        const std::optional<CipReply> r =
            cip_request(enip::GetAttributeSingle, IDENTITY_CLASS, 1, IDENTITY_VENDOR_ID_ATTR, {}, 2);
        if (!r)
            return false;
        if (!r->ok()) {
            _set_last_error(DriverErrorKind::Refused, QStringLiteral("identity check: ") + r->error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("identity check error: ") + what_text(e));
        _set_last_error(current_exception_kind(), QStringLiteral("identity check: ") + what_text(e));
        return false;
    }
}

void EtherNetIPDriver::request_reconnect()
{
    // Polling stops first, so that no running cycle can mark the driver connected again
    // afterwards. The session itself is left as it is.
    stop_polling();
    _set_connected(false, true);
}

void register_ethernet_ip_driver(DriverRegistry& registry)
{
    auto setting = [](const char* name, Value v) {
        return SettingSpec{QString::fromLatin1(name), QString::fromLatin1(name), std::move(v)};
    };
    // These defaults repeat the ones connect() falls back to, so both places must change together.
    // refresh_outputs is not listed because derive_refresh_outputs() computes it from the device's
    // fields.
    DriverEntry e{QStringLiteral("ethernet_ip"), driver_factory<EtherNetIPDriver>(),
                  {{setting("host", Value("192.168.1.1")), setting("input_instance", Value(100)),
                    setting("input_size", Value(0)), setting("output_instance", Value(0)), setting("output_size", Value(0)),
                    setting("config_instance", Value(0)), setting("config_size", Value(0)), setting("watchdog_ms", Value(0))},
                   derive_refresh_outputs}};
    e.main_connection = false;
    e.initial_read = false;
    registry.add(std::move(e));
}

}  // namespace hmi::comms
