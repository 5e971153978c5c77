#include "runtime/press_hold.h"

#include "comms/device_io_manager.h"
#include "runtime/soft_plc_scan.h"
#include "runtime/tag_router.h"
#include "runtime/tag_subscriptions.h"

#include <algorithm>

namespace hmi {

std::chrono::milliseconds PressHold::hold_for(const QString& tag) const
{
    if (!session_.run_mode() || tag.isEmpty())
        return std::chrono::milliseconds(0);
    int period = 0;
    // The logic reads every bound tag once per scan.
    if (session_.soft_plc().engine_enabled())
        period = session_.soft_plc().scan_interval_ms();
    if (const RoutedTag* routed = session_.router().routes().find(tag)) {
        if (routed->route.kind == RouteKind::Device)
            period = std::max(period, session_.devices().poll_interval_ms(routed->route.device_id));
        else if (routed->route.kind == RouteKind::MainPlc && session_.main_driver())
            period = std::max(period, POLL_INTERVAL_MS);
    }
    if (period <= 0)
        return std::chrono::milliseconds(0);
    // Timers fire a little late or early; the hold covers a whole period
    // with room to spare.
    return std::chrono::milliseconds(period + period / 10 + 5);
}

const Clock& PressHold::clock() const
{
    return *session_.clock();
}

}  // namespace hmi
