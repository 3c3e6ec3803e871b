#pragma once

// The device actions the helper serves on its bus object
// (addDeviceActionsMembers), over collaborators its coordinator gives: the
// classic client's connection commands and listening mode, the look-up of a
// request's headset and the relay of service endpoints.
//
// GUARANTEES
// - connect(): the request's headset is resolved first (the message of an
//   error that it cannot be becomes the failure's reason); then the
//   connection is asked for and answered success, or failure when it did
//   not happen. With Options::connectHeadset the headset is connected and
//   routed in one step, its listening mode and microphone state applied, and
//   a failure answers its error's message; without it a listening mode or
//   microphone state in the request is not applied (one log line).
// - cancelConnection() answers each pending connect to the address, and
//   cancelPendingConnection() the latest one, with cancelled; the attempt
//   itself runs to its own end, whose answer is then dropped.
// - The collaborators' errors (of DeviceActionsDomain unless they pass
//   another's cause) reach the members' answers as they are; each is made
//   where the failure is known.
// - setListeningModeOnCurrentHeadset() (the headset widget's button) sets
//   the mode on the headset the widget shows (Options::zorPodsWidgetEntry,
//   asked on a worker; without it the defaults' kNotOffered), as
//   setListeningMode() does; no headset shown answers noDevice.
// - performWidgetAction(): connect and setListeningMode act on the device the
//   link names; showStatusWindow shows the device's status window through
//   Options::showStatusWindow and answers its failure, if any.
// - showHeadsetContextMenu() offers the entry's device's actions here
//   (Connect when it is not connected, else Disconnect) through
//   Options::presentMenu, called on the caller's thread; choosing one runs
//   it as a request of this object would.
// - nowPlayingFetchCurrentInfo() answers Options::nowPlayingInfo;
//   nowPlayingFetchWidgetEntry() answers none when nothing plays, else an
//   entry dated now with that info, in the artwork theme when it carries an
//   image. A configuration without artwork gets the info without its image
//   and bytes. Both ask on a worker; a throw becomes the failure. Without
//   Options::nowPlayingInfo both answer the defaults' kNotOffered.
// - fetchZorPodsWidgetEntry() answers Options::zorPodsWidgetEntry, asked on
//   a worker (a throw becomes the failure); without one, kNotOffered.
// - The four now-playing buttons' members (launch, play, launcher state,
//   command) run Options::nowPlaying's member on a worker and answer done,
//   the state, or the thrown reason; an empty member answers kNotOffered.
// - configureBatteryAlerts() opens the device's battery-alert window through
//   Options::showBatteryAlerts; clearAssetCaches() and clearWidgetCaches()
//   run Options::clearAssetCaches and Options::clearWidgetCaches. Each
//   answers none when done, else the collaborator's reason.
// - restoreMobileDevice() hands only a checked UDID to the controller, which
//   runs its forced refresh for it; nothing else is made from the text.
// - Every answer is given once, from the thread of the collaborator's answer.
//
//   auto actions = HelperDeviceActions::make({.connect = ..., .resolve = ...});
//   addDeviceActionsMembers(object, actions);

#include "WexUI/Coordinator/HelperNowPlayingActions.hpp"
#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace WexUI {

// One entry of a headset's context menu: its title and what choosing it does.
struct HeadsetMenuItem {
    std::string title;
    std::function<void()> perform;
};

class HelperDeviceActions : public DeviceActionsService, public std::enable_shared_from_this<HelperDeviceActions> {
public:
    using Address = WexFoundation::WCBluetoothAddress;
    using Target = WexCore::HeadsetConnectionRequest::Target;

    struct Options {
        // Connects (or disconnects) the device at the address; answers whether
        // it did, once, on any thread.
        std::function<void(const Address&, std::function<void(bool)>)> connect = [](const Address&, auto done) { done(false); };
        std::function<void(const Address&, std::function<void(bool)>)> disconnect = [](const Address&, auto done) { done(false); };
        // Connects a headset and makes it the audio route in one step, with
        // the request's listening mode and microphone state; answers done or
        // the failure, once, on any thread. When set, every headset
        // connection goes through it instead of connect.
        std::function<void(const Address&, const WexCore::HeadsetConnectionRequest&, Reply<WexBase::Outcome<void>>)>
            connectHeadset{};
        // Sets the mode; answers done or the failure.
        std::function<void(const Address&, WexFoundation::ListeningMode, Reply<WexBase::Outcome<void>>)> setListeningMode =
            [](const Address&, WexFoundation::ListeningMode, auto done) {
                done(DeviceActionsDomain::error(DeviceActionsDomain::Code::serviceUnavailable, "No classic client"));
            };
        // The address of the headset a target names, or why there is none.
        std::function<WexBase::Outcome<Address>(const Target&)> resolve = [](const Target&) -> WexBase::Outcome<Address> {
            return DeviceActionsDomain::error(DeviceActionsDomain::Code::noDevice, "No headsets are known");
        };
        // The endpoint of a relayed service, or why there is none.
        std::function<void(RelayedService, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>>)> relayedEndpoint =
            [](RelayedService, auto reply) {
                reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::serviceUnavailable, "No service is relayed"));
            };
        // Refreshes a restored mobile device by its UDID (blocking, on a
        // worker); throws with the reason.
        std::function<void(const std::string& udid)> refreshRestoredMobileDevice = [](const std::string&) {
            throw std::runtime_error("No mobile devices controller");
        };
        // The local now-playing info, none when nothing plays; blocks (at
        // most about a second), called on a worker. Empty: not offered.
        std::function<std::optional<WexNowPlaying::NowPlayingInfo>()> nowPlayingInfo{};
        // What the Now Playing widget's buttons ask for.
        HelperNowPlayingActions nowPlaying{};
        // Shows a menu at the point (none: at the pointer); called on any
        // thread. By default nothing is shown (no display).
        std::function<void(std::vector<HeadsetMenuItem>, std::optional<ScreenPoint>)> presentMenu =
            [](std::vector<HeadsetMenuItem>, std::optional<ScreenPoint>) {};
        // The headset widget's entry, none without a headset; blocks, called
        // on a worker. Empty: not offered.
        std::function<std::optional<ZorPodsWidgetEntryV2>()> zorPodsWidgetEntry{};
        // Shows the status window (the proximity card) of the device with
        // this identifier; answers done or why it cannot. Any thread.
        std::function<WexBase::Outcome<void>(const std::string& deviceID)> showStatusWindow =
            [](const std::string&) -> WexBase::Outcome<void> {
            return DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, "This helper does not show status windows");
        };
        // Opens the battery-alert window of the device; answers done once it
        // is up, or why it cannot. Any thread.
        std::function<WexBase::Outcome<void>(const WexFoundation::Device&)> showBatteryAlerts =
            [](const WexFoundation::Device&) -> WexBase::Outcome<void> {
            return DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, "This helper shows no windows");
        };
        // Clear the artwork's and the widgets' caches; each answers once, on
        // any thread, done when cleared or why it could not.
        using Clearing = std::function<void(Reply<WexBase::Outcome<void>>)>;
        Clearing clearAssetCaches = [](auto done) {
            done(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, "This helper keeps no device artwork"));
        };
        Clearing clearWidgetCaches = [](auto done) {
            done(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, "This helper has no widget caches"));
        };
    };

    static std::shared_ptr<HelperDeviceActions> make(Options options);

    void connect(const WexCore::HeadsetConnectionRequest& request, Reply<ConnectionResponse> reply) override;
    void disconnect(const Address& address, Reply<bool> reply) override;
    void cancelConnection(const Address& address, Done reply) override;
    void cancelPendingConnection() override;
    void setListeningMode(WexFoundation::ListeningMode mode, const WexFoundation::Device& device,
                          Reply<WexBase::Outcome<WexFoundation::Device>> reply) override;
    void performWidgetAction(const WUIWidgetDeepLink& link, Reply<WexBase::Outcome<void>> reply) override;
    void configureBatteryAlerts(const WexFoundation::Device& device, Reply<WexBase::Outcome<void>> reply) override;
    void showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at) override;
    void setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode mode,
                                          Reply<WexBase::Outcome<WexFoundation::Device>> reply) override;
    void fetchZorPodsWidgetEntry(Reply<WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>>> reply) override;
    void clearAssetCaches(Reply<WexBase::Outcome<void>> reply) override;
    void clearWidgetCaches(Reply<WexBase::Outcome<void>> reply) override;
    void relayedEndpoint(RelayedService service, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) override;
    void nowPlayingFetchCurrentInfo(Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingInfo>>> reply) override;
    void nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration& configuration,
                                    Reply<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> reply) override;
    void nowPlayingFetchWidgetLauncherState(bool requestMusicAuthorization, const NowPlayingWidgetEntryConfiguration& configuration,
                                            Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply) override;
    void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command, Reply<WexBase::Outcome<void>> reply) override;
    void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item, Reply<WexBase::Outcome<void>> reply) override;
    void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app, Reply<WexBase::Outcome<void>> reply) override;
    // Refuses an id that is no UDID and an address longer than six bytes;
    // otherwise answers when the refresh has ended, or with its error's text.
    void restoreMobileDevice(const std::string& id, const std::optional<WexBase::Data>& address,
                             Reply<WexBase::Outcome<void>> reply) override;

private:
    struct Pending {
        Address address;
        Reply<ConnectionResponse> reply;
    };

    explicit HelperDeviceActions(Options options) : options_(std::move(options)) {}
    // Answers the pending connect, unless it was answered already.
    void finish(std::uint64_t number, const ConnectionResponse& response);
    void setMode(const Address& address, WexFoundation::ListeningMode mode, Reply<WexBase::Outcome<void>> done);

    const Options options_;
    WexBase::UnfairLock lock_;
    std::map<std::uint64_t, Pending> pending_ WEX_GUARDED_BY(lock_);
    std::uint64_t nextNumber_ WEX_GUARDED_BY(lock_) = 1;
};

} // namespace WexUI
