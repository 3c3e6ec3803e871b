#pragma once

// What the helper does for the settings application and the widgets: connect
// and disconnect headsets, set listening modes, act on widget links, and hand
// out the endpoints of the services it relays. The helper implements it and
// serves it on its bus name (DeviceActionsObject.hpp); DeviceActionsClient
// reaches it there, or calls an override in process.
//
// Every member with a reply answers through it once, now or later, from any
// thread; the client keeps the first answer and drops the rest, and turns a
// missing one into a time-out. Members without a reply are one-way.

#include "WexUI/DeviceActions/ConnectionResponse.hpp"
#include "WexUI/DeviceActions/WUIWidgetDeepLink.hpp"
#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"
#include "WexCore/DeviceServices/HeadsetConnectionRequest.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "platform/xpc/XPCEndpoint.hpp"

#include "WexBase/Data.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace WexUI {

// The helper could not do what was asked; the reason is shown or logged as it is.
struct ActionFailure {
    std::string reason;
    friend bool operator==(const ActionFailure&, const ActionFailure&) = default;
};

// A value, or why there is none.
template <class T>
using ActionResult = std::variant<T, ActionFailure>;

// The services whose endpoints the helper relays to other processes.
enum class RelayedService { stats, bluetoothClassic, systemAssist, widgetManager };

// "stats", "bluetoothClassic", "systemAssist", "widgetManager".
std::string_view rawValue(RelayedService service);
std::optional<RelayedService> relayedServiceFromRawValue(std::string_view raw);

class DeviceActionsService {
public:
    template <class T>
    using Reply = std::function<void(T)>;
    using Done = std::function<void()>;

    virtual ~DeviceActionsService() = default;

    // Connects the headset the request names.
    virtual void connect(const WexCore::HeadsetConnectionRequest& request, Reply<ConnectionResponse> reply) = 0;
    // True when the device at address was disconnected.
    virtual void disconnect(const WexFoundation::WCBluetoothAddress& address, Reply<bool> reply) = 0;
    // Gives up a connection attempt to address.
    virtual void cancelConnection(const WexFoundation::WCBluetoothAddress& address, Done reply) = 0;
    // Gives up the connection request in progress, whichever it is.
    virtual void cancelPendingConnection() = 0;
    // The device as it is after the change.
    virtual void setListeningMode(WexFoundation::ListeningMode mode, const WexFoundation::Device& device,
                                  Reply<ActionResult<WexFoundation::Device>> reply) = 0;
    virtual void performWidgetAction(const WUIWidgetDeepLink& link, Reply<std::optional<ActionFailure>> reply) = 0;
    // Opens the battery alerts of device in the helper.
    virtual void configureBatteryAlerts(const WexFoundation::Device& device, Done reply) = 0;
    virtual void showHeadsetContextMenu() = 0;
    // The headset widget's entry now; none when there is nothing to show.
    virtual void fetchZorPodsWidgetEntry(Reply<ActionResult<std::optional<ZorPodsWidgetEntryV2>>> reply) = 0;
    virtual void clearAssetCaches(Done reply) = 0;
    virtual void clearWidgetCaches(Done reply) = 0;
    // The endpoint of a service the helper relays.
    virtual void relayedEndpoint(RelayedService service, Reply<ActionResult<platform::xpc::XPCEndpoint>> reply) = 0;
    // The mobile devices controller's state snapshot as a binary property
    // list. The helper serves it with its device feeds, not here, so an
    // override answers the failure unless it has one of its own.
    virtual void mobileDevicesControllerStateSnapshotData(Reply<ActionResult<WexBase::Data>> reply);
};

} // namespace WexUI
