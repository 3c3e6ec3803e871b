#pragma once

// The device feeds of a process that hosts them (wexlo-feeds, the helper's
// services coordinator), built in this order over the runtime's stores
// (ProcessStores, which must outlive it) from its Options and owned here:
//   1. the user's notification center and the telemetry manager over the
//      stores; the knowledge is the catalogue of mobile device classes (the
//      runtime installs it first), and the registry tells the telemetry of
//      each device it adds and forgets a deleted device's data through the
//      preferences;
//   2. the classic client;
//   3. the mobile devices controller (with its Wi-Fi connection helper);
//   4. the live devices store (LiveDevicesStore.hpp), where every event is
//      applied once, and the feeds service over it, which serves the feeds under the helper's name and
//      answers for the mobile-device service through 3, with the host's
//      further members (Options::serviceMembers) on the same object;
//   5. the headset feed: a replay on a virtual clock, or BlueZ through the
//      runtime's BlueZ client (none without a system bus) with 1 and 2,
//      with the headset status aggregator, on the runtime's registry (the
//      one the settings application's Devices pane reads: case links are
//      stored there, and sightings merge by a record's identifiers);
//   6. the mobile device feed over 3 and the preferences;
//   7. the accessory client over 2 and the knowledge;
//   8. the status lines of the phones and the accessories.
//
// GUARANTEES
// - start() serves (throws XPCError when the helper's name cannot be
//   served), then starts the feeds: each event goes to the service (which
//   applies it to the live devices store) and to Options::print, the
//   headset feed's on the main queue as the feed sends them, the others' on
//   threads of the runtime; status lines go to
//   Options::say. A replay plays to its last line; the devices then stay.
// - stop() (and the destructor) first ends every delivery: the status
//   lines' threads and BlueZ client, the service's bus server, the threads
//   that carry events, the feeds on the main queue (scanners, the
//   controller's refreshes and its bus client), the BlueZ client's bus
//   thread, and the main-queue work already posted. Then the services go in reverse order of construction.
//   It returns false when the
//   controller's last refresh still held it after the bound (said on
//   standard error): main must then not let exit() run. Later calls return
//   true; call it off the main queue.
//
//   WexCore::DeviceFeedsHost host(stores, {.say = say, .print = print});
//   host.start();
//   exitRequest.wait();
//   const bool ended = host.stop();

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "platform/xpc/XPCEndpoint.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexIMDClient {
class MobileDevicesController;
}

namespace WexClassic {
class BluetoothClassicClient;
}

namespace WexCore {

struct ProcessStores;

class DeviceFeedsHost {
public:
    struct Replay {
        std::vector<platform::bluetooth::le::ReplayLine> lines;
        // How the status line names it (its path).
        std::string name;
    };

    struct Options {
        // Played instead of BlueZ's headsets.
        std::optional<Replay> replay{};
        // A status line, said whenever a source's state changes; any thread.
        std::function<void(const std::string&)> say = [](const std::string&) {};
        // Every event the feeds send; any thread, one at a time per feed.
        std::function<void(const DeviceFeedEvent&)> print = [](const DeviceFeedEvent&) {};
        // Adds the host's own members to the feeds service's object before it serves.
        std::function<void(platform::xpc::XPCExportedObject&)> serviceMembers = [](platform::xpc::XPCExportedObject&) {};
        // The feeds service stopped serving because its bus connection was
        // lost (the bus went away); not at stop(). Any thread.
        std::function<void()> serviceLost{};
    };

    DeviceFeedsHost(const ProcessStores& stores, Options options);
    ~DeviceFeedsHost();
    DeviceFeedsHost(const DeviceFeedsHost&) = delete;
    DeviceFeedsHost& operator=(const DeviceFeedsHost&) = delete;

    void start();
    [[nodiscard]] bool stop();

    // The live devices of 4; the store outlives stop() (it then stays as it was).
    const std::shared_ptr<LiveDevicesStore>& liveDevices() const { return liveDevices_; }
    // The classic client of 2, for the host's own members (connections,
    // the service's endpoint); null once stopped.
    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient() const;
    // The mobile devices controller, held weakly: stop() waits for its end.
    std::weak_ptr<WexIMDClient::MobileDevicesController> mobileDevicesController() const;
    // The service's server, for the host's other objects
    // (DeviceFeedsService::exportObject, clients); throw XPCError once stopped.
    std::pair<platform::xpc::XPCEndpoint, WexBase::Cancellable> exportObject(
        std::shared_ptr<platform::xpc::XPCExportedObject> object);
    std::vector<platform::xpc::XPCRemoteObject> clients() const;
    // A signal of the service's object (DeviceFeedsService::emitSignal); throws XPCError once stopped.
    void emitSignal(const std::string& member);

private:
    struct Services;
    const std::shared_ptr<LiveDevicesStore> liveDevices_ = std::make_shared<LiveDevicesStore>();
    std::unique_ptr<Services> services_;
};

} // namespace WexCore
