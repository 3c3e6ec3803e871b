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
//
// The listening mode of the current headset and the now-playing members
// have a default that answers notOffered (kNotOffered) as the helper's
// failure, so that a helper answers them once it implements them.

#include "WexUI/DeviceActions/ConnectionResponse.hpp"
#include "WexUI/DeviceActions/WUIWidgetDeepLink.hpp"
#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"
#include "WexUI/DeviceList/DeviceListViewModel.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntry.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntryConfiguration.hpp"
#include "now-playing/launcher/NowPlayingAppRecord.hpp"
#include "now-playing/launcher/NowPlayingContentItem.hpp"
#include "now-playing/launcher/NowPlayingLauncherState.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "WexCore/DeviceServices/HeadsetConnectionRequest.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "platform/xpc/XPCEndpoint.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Outcome.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace WexUI {

// Why the helper did not do what was asked: the domain of its failures in
// the members' answers (WexBase::Outcome). The message is the helper's
// reason, shown or logged as it is. An answer may carry another domain's
// error as it is: the cause a collaborator threw.
struct DeviceActionsDomain {
    enum class Code : std::int64_t {
        // The helper does not offer the member (kNotOffered).
        notOffered = 1,
        // The helper tried and failed; the message says why.
        failed = 2,
        // The request names nothing the helper can act on.
        invalidRequest = 3,
        // The action was cancelled before it ended.
        cancelled = 4,
        // The helper cannot reach the service asked for.
        serviceUnavailable = 5,
        // No device the helper knows is the one the request names.
        noDevice = 6,
    };

    // "<vendor prefix>.DeviceActions".
    static const std::string& name();
    static WexBase::DomainError error(Code code, std::string message);
    // A thrown cause as an answer's error: a DomainError as it is, anything
    // else as failed; the message is the thrown text (what()).
    static WexBase::DomainError from(const std::exception& thrown);
};

// A point on the screen, in the desktop's coordinates.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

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
                                  Reply<WexBase::Outcome<WexFoundation::Device>> reply) = 0;
    // The same on the headset the helper shows now (no device named).
    virtual void setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode mode,
                                                  Reply<WexBase::Outcome<WexFoundation::Device>> reply);
    virtual void performWidgetAction(const WUIWidgetDeepLink& link, Reply<WexBase::Outcome<void>> reply) = 0;
    // Opens the battery alerts of device in the helper; answers why it
    // cannot, or none once the window is up.
    virtual void configureBatteryAlerts(const WexFoundation::Device& device, Reply<WexBase::Outcome<void>> reply) = 0;
    // Shows the context menu of a device list entry at the point, or at the
    // pointer when none is given.
    virtual void showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at) = 0;
    // The headset widget's entry now; none when there is nothing to show.
    virtual void fetchZorPodsWidgetEntry(Reply<WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>>> reply) = 0;
    // Each answers none when the caches are cleared, else why not.
    virtual void clearAssetCaches(Reply<WexBase::Outcome<void>> reply) = 0;
    virtual void clearWidgetCaches(Reply<WexBase::Outcome<void>> reply) = 0;
    // The endpoint of a service the helper relays.
    virtual void relayedEndpoint(RelayedService service, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) = 0;
    // The mobile devices controller's state snapshot as a binary property
    // list. The helper serves it with its device feeds, not here, so an
    // override answers the failure unless it has one of its own.
    virtual void mobileDevicesControllerStateSnapshotData(Reply<WexBase::Outcome<WexBase::Data>> reply);
    // The mobile-device service's endpoint, for a pairing controller. Served
    // like the snapshot: an override answers the failure unless it has one.
    virtual void mobileServiceEndpoint(Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply);

    // Now playing: the current information, the widget's entry and the
    // launcher's state (each none when there is nothing), a command, an item
    // to play, an application to open.
    virtual void nowPlayingFetchCurrentInfo(Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingInfo>>> reply);
    virtual void nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration& configuration,
                                            Reply<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> reply);
    virtual void nowPlayingFetchWidgetLauncherState(bool requestMusicAuthorization,
                                                    const NowPlayingWidgetEntryConfiguration& configuration,
                                                    Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply);
    virtual void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command, Reply<WexBase::Outcome<void>> reply);
    virtual void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item, Reply<WexBase::Outcome<void>> reply);
    virtual void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app, Reply<WexBase::Outcome<void>> reply);
    // Refreshes a mobile device the user restored from the removed devices:
    // its id (a UDID) and address (at most six bytes). Answers when the
    // refresh has ended.
    virtual void restoreMobileDevice(const std::string& id, const std::optional<WexBase::Data>& address,
                                     Reply<WexBase::Outcome<void>> reply);

    // The reason a member's default gives.
    static constexpr const char* kNotOffered = "The helper does not offer this.";
};

} // namespace WexUI
