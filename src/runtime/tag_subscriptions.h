// The tag subscription set: which tags the drivers poll, and which tags'
// values go on past the receive path's relevance filter.
//
// A caller passes the tags of the canvas it has just shown; subscribe_tags
// adds every tag the project's run-time services need whichever screen is
// shown (data logs, recipes, reports, SQL cell and row access, data
// transfers, the soft PLC's bindings, charts, trends, alarm banners, cameras,
// poll gates, the OPC UA server, popup auto-open, the label bridge and the IO
// diagnosis window), marks them relevant, adds every Data Exchange device
// tag, drops the system tags, and subscribes what is new: on the main PLC
// (polled every 250 ms) and on each connected device (at its own interval).
// Subscriptions only grow until the main connection ends (clear()).
//
// The sources that belong to features not built here (report pages, the
// engine's bindings, the widget scans, structure-expanded data transfers)
// are plugged in with set_source; an empty source adds nothing.
//
// It reaches the rest of the session only through SessionAccess, which the
// session hands it, and the main connection's state only through
// ConnectionState, which the connections that own it hand it: this part
// never includes the session.
#pragma once

#include "comms/device_io_manager.h"
#include "core/value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

namespace hmi {

class ProjectDocument;
class TagRouter;

// The sources of needed tags that features provide, in merge order among
// the built-in ones.
enum class SubscriptionSource : std::uint8_t {
    ReportPages,       // every tag a report's page shows
    DataTransferPairs, // element pairs of transfers between structures
    SoftPlcBindings,   // tags bound to routine inputs and outputs
    XyCharts,          // stored X-Y charts' x, y and y2 tags
    TrendCharts,       // trend curves
    AlarmBanners,      // the tags of every banner's alarm rows
    CameraKeepRunning, // cameras' keep-running tags
    TwinTags,          // every tag a digital twin reads
};
inline constexpr int SUBSCRIPTION_SOURCES = 8;

// The main PLC's poll interval (also the trend charts' sampling interval).
inline constexpr int POLL_INTERVAL_MS = 250;

class TagSubscriptions {
public:
    using Source = std::function<QStringList()>;

    // What the subscription set uses of its session (the session's calls of
    // the same names).
    class SessionAccess {
    public:
        virtual ~SessionAccess() = default;
        virtual ProjectDocument& document() = 0;
        virtual TagRouter& router() = 0;
        virtual comms::DeviceIOManager& devices() = 0;
        virtual const std::shared_ptr<comms::BaseDriver>& main_driver() const = 0;
        virtual comms::ValueCallback main_subscriber(const QString& tag, const QString& address) const = 0;
        virtual comms::TagValueCallback tag_receiver(const QString& device_id) const = 0;
        virtual comms::RoomGate room_gate(const QString& device_id) const = 0;
        virtual void invalidate_canvas_indexes() = 0;
    };

    // What the subscription set asks of the main connection (the
    // connections' state; the session's calls of the same names).
    class ConnectionState {
    public:
        virtual ~ConnectionState() = default;
        // A main connect is running: nothing is subscribed on the driver yet.
        virtual bool main_connecting() const = 0;
        // The main PLC's initial read still runs: its poll loop waits.
        virtual bool main_polling_held() const = 0;
    };

    TagSubscriptions(SessionAccess& session, const ConnectionState& connection);

    void set_source(SubscriptionSource which, Source source) { sources_[std::size_t(which)] = std::move(source); }
    // Tags the label print watch or the label designer asked for.
    void add_label_tags(const QStringList& tags);
    // While the IO diagnosis window is open every project tag is needed.
    void set_io_diagnosis_open(bool open) { io_diagnosis_open_ = open; }

    // The tags every run-time service needs, in merge order, repeats dropped.
    QStringList service_tags() const;

    // Subscribes `tags` and every tag the services need (see above).
    // `start_poll` false leaves the main PLC's poll loop alone unless new
    // tags were subscribed (screen switches, popups, property edits).
    void subscribe_tags(const QStringList& tags, bool start_poll = true);
    // Subscribes these (tag, address) pairs on the main driver and polls every
    // main-PLC address subscribed so far at `interval_ms`.
    void subscribe_main(const comms::TagAddresses& addresses_by_tag, int interval_ms);

    // Every tag with a subscriber on the main driver or its device.
    const QSet<QString>& subscribed() const { return subscribed_; }
    // The main connection ended: everything is subscribed again next time.
    void clear();
    // Gives the drivers what the subscribed tags hold again, after the
    // project's tags changed (a data type or an array's length edited).
    void tags_changed();

private:
    void subscribe_main_callbacks(const comms::TagAddresses& addresses_by_tag);
    // Tells the main driver what every tag it reads holds: an address
    // several tags share takes the widest.
    void expect_main_shapes(comms::BaseDriver& driver) const;

    SessionAccess& session_;
    const ConnectionState& connection_;
    std::array<Source, SUBSCRIPTION_SOURCES> sources_;
    QStringList label_tags_;
    bool io_diagnosis_open_ = false;
    QSet<QString> subscribed_;
    // The main driver's address of every tag subscribed on it.
    QHash<QString, QString> main_addresses_;
};

}  // namespace hmi
