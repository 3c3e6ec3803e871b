// Connection events of the mobile-device service: the known record's
// connection fields kept current, and a single-device refresh where needed.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Device/MobileDeviceUDID.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexBase/Error.hpp"

#include <fmt/format.h>

namespace WexIMDClient {

using WexFoundation::shortMobileDeviceUDID;

namespace {
using ConnectionType = MobileDevice::ConnectionType;
using EventType = MobileDevice::Event::EventType;
} // namespace

// Must run on the main queue, because upsertDevice asserts it. The record is changed first and the
// read is started afterwards, so subscribers see the new connection state without waiting for the
// device.
void MobileDevicesController::handleConnectionEvent(const std::string& line) {
    MobileDevice::Event event;
    try {
        // A line that cannot be parsed and a bad UDID end in the same catch: the event is logged
        // and dropped before any state changes.
        event = MobileDevice::Event::fromEventString(line);
        // The line comes from outside: its UDID is checked before any use.
        if (!isValidMobileDeviceUDID(event.udid)) throw WexBase::Error("Invalid device UDID in connection event.");
    } catch (const std::exception& error) {
        logger_.errorLog("Error handling connection event - " + logDescription(error) + ".");
        return;
    }
    logger_.log("Connection event: " + event.description());
    const auto udid = event.udid;
    const auto shortUDID = shortMobileDeviceUDID(udid);
    // Hands out a copy. An edit reaches devices_ only through upsertDevice, which also tells the
    // subscribers.
    const auto known = [&]() -> std::optional<MobileDevice> {
        const auto found = devices_.get().find(udid);
        if (found == devices_.get().end()) return std::nullopt;
        return found->second;
    };
    // An unknown device gets no record here; the refresh started afterwards adds it once it has
    // been read.
    const auto markConnected = [&] {
        auto device = known();
        if (!device) return;
        device->connectedAt = now();
        device->isConnected = true;
        upsertDevice(*device);
    };
    // The returned tasks run on by themselves.
    const auto single = [&](RefreshSingleTarget target, ConnectionType type, bool full) {
        (void)refreshSingle(target, type, full);
    };

    switch (event.type) {
    case EventType::disconnected:
        if (auto device = known()) {
            device->disconnectedAt = now();
            device->isConnected = false;
            // Losing the cable ends charging, but the last known level stays. A network
            // disconnection says nothing about the cable, so it leaves the battery alone.
            if (event.connectionType == ConnectionType::USB && device->battery) {
                device->battery->charging = false;
                device->battery->pluggedIn = false;
            }
            upsertDevice(*device);
        }
        // A device pulled from USB may still answer over the network, so that is tried at once. A
        // network disconnection starts no read.
        if (event.connectionType == ConnectionType::USB) {
            logger_.log("Device disconnected from USB, attempting network connection: " + shortUDID);
            single(RefreshSingleTarget{udid}, ConnectionType::network, false);
        }
        return;
    case EventType::paired:
        markConnected();
        single(RefreshSingleTarget{udid}, event.connectionType, true);
        return;
    case EventType::connected:
        break;
    }

    // connected. disconnectedAt is never cleared: elapsed counts from the
    // last recorded disconnection, also when connections came since.
    markConnected();
    // Checked before the time threshold, so a changed connection type refreshes however short the
    // gap was. Example: a stub known over the network and an event over USB give a USB read. The
    // stub itself is updated later, by upsertStub in the pass.
    if (const auto stub = stubs_.get().find(udid);
        stub != stubs_.get().end() && stub->second.connectionType != event.connectionType) {
        logger_.log(fmt::format("Device {} connection changed from {} to {}, doing single-device refresh", shortUDID,
                                description(stub->second.connectionType), description(event.connectionType)));
        single(RefreshSingleTarget{stub->second}, event.connectionType, false);
        return;
    }
    const auto device = known();
    if (!device) {
        single(RefreshSingleTarget{udid}, event.connectionType, false);
        return;
    }
    // Without a recorded disconnection there is no gap to catch up on, so the existing record is
    // enough.
    if (!device->disconnectedAt) return;
    const double elapsed = now().secondsSinceReferenceDate - device->disconnectedAt->secondsSinceReferenceDate;
    // "%.0fs": 59.6 s is written 60s yet stays below a 60 s threshold.
    const auto written = fmt::format("{:.0f}s", elapsed);
    // With a threshold of 60, a device gone for 75 seconds is read over either connection, while
    // one gone for 20 seconds is read only if it came back over USB.
    if (elapsed >= configuration().minDisconnectionTimeForConnectionTriggeredRefresh) {
        logger_.log(fmt::format("{} has been disconnected for {}, doing single-device refresh", shortUDID, written));
        single(RefreshSingleTarget{udid}, event.connectionType, false);
    } else if (event.connectionType == ConnectionType::USB) {
        logger_.log(fmt::format("Not enough time since disconnection of {} ({}), but reconnected over USB, doing "
                                "single-device refresh",
                                shortUDID, written));
        single(RefreshSingleTarget{udid}, ConnectionType::USB, false);
    }
    // Back over the network within the threshold: no refresh.
}

} // namespace WexIMDClient
