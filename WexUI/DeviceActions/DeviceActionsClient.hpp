#pragma once

// The settings application's and the widgets' way to the helper's device
// actions: over the bus to the helper's name (peer-checked by the XPC
// layer), or to an override service called in process.
//
// GUARANTEES
// - Every request is answered exactly once, on the main queue given at
//   construction (a blocking member's answer goes straight to its waiting
//   thread): a second answer is dropped, a missing one becomes a time-out
//   (connect: Options::connectTimeout, 120 s; every other request:
//   Options::requestTimeout, 35 s).
// - With an override service the bus is never used (the helper, which serves
//   the name, never calls itself); the override's members are called on the
//   main queue and may answer from any thread.
// - The blocking members wait for their answer on the calling thread and
//   refuse to run on the main queue, where an override's members and the
//   time-out run (DeviceActionsError, wrongQueue).
// - connectionState follows the connection to the helper on the main queue,
//   announcing real changes only: notConnected until activate(), then
//   connected (0), disconnected (2) while the helper is away, connected
//   again when it is back, failed (3) when it cannot be reached or is refused.
//
//   auto client = std::make_shared<DeviceActionsClient>(nullptr, mainQueue(), DeviceActionsClient::Options{});
//   client->activate();
//   client->connect(HeadsetConnectionRequest(device), [](ConnectionResponse response) { show(response); });
//   auto entry = client->fetchZorPodsWidgetEntry();     // on a worker; throws DeviceActionsError

#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "mobile-device-client/Pairing/MobileDevicesPairingController.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCConnectionState.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::xpc {
class XPCClient;
}

namespace WexUI {

class DeviceActionsError : public WexBase::Error {
public:
    enum class Code {
        // The helper tried and failed; cause() is its error, whose message
        // is the description.
        helperFailure,
        // The helper is not running or went away.
        notConnected,
        // No answer within the request's time.
        timedOut,
        // The XPC layer refused the helper (or the helper refused this process).
        refused,
        // The answer could not be read.
        invalidReply,
        // A blocking member was called on the main queue.
        wrongQueue,
    };

    DeviceActionsError(Code code, std::string description) : Error(std::move(description)), code_(code) {}
    // The helper's failure.
    explicit DeviceActionsError(WexBase::DomainError cause)
        : Error(cause.errorDescription()), code_(Code::helperFailure), cause_(std::move(cause)) {}
    Code code() const { return code_; }
    // The helper's error as it answered it (its domain and code), for helperFailure.
    const std::optional<WexBase::DomainError>& cause() const { return cause_; }

private:
    Code code_;
    std::optional<WexBase::DomainError> cause_;
};

class DeviceActionsClient : public std::enable_shared_from_this<DeviceActionsClient> {
public:
    struct Options {
        // The helper's name (default: XPCServiceID::WexloHelper()).
        std::optional<platform::xpc::BusServiceAddress> service{};
        // The connect request.
        std::chrono::milliseconds connectTimeout{std::chrono::seconds(120)};
        // Every other request.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(35)};
        // One attempt to reach the helper (a request's own time runs meanwhile).
        std::chrono::milliseconds reachTimeout{std::chrono::seconds(35)};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Default: PeerPolicy::standard().
        std::optional<platform::xpc::PeerPolicy> peerPolicy{};
    };

    template <class T>
    using Completion = std::function<void(T)>;

    // overrideService: answered in process; none: the helper over the bus.
    DeviceActionsClient(std::shared_ptr<DeviceActionsService> overrideService, platform::dispatch::DispatchQueue mainQueue,
                        Options options);
    ~DeviceActionsClient();

    DeviceActionsClient(const DeviceActionsClient&) = delete;
    DeviceActionsClient& operator=(const DeviceActionsClient&) = delete;

    // Connects to the helper and follows the connection from then on.
    void activate();
    platform::xpc::XPCConnectionState connectionState() const;
    WexFoundation::Publisher<platform::xpc::XPCConnectionState> connectionStateChanges() const;

    // A failure to reach the helper answers failure with its description.
    void connect(const WexCore::HeadsetConnectionRequest& request, Completion<ConnectionResponse> completion);
    // False also when the helper cannot be reached.
    void disconnect(const WexFoundation::WCBluetoothAddress& address, Completion<bool> completion);
    void cancelConnection(const WexFoundation::WCBluetoothAddress& address, std::function<void()> completion);
    void cancelPendingConnection();
    // Blocking; throws DeviceActionsError. No device: the headset the helper shows now.
    WexFoundation::Device setListeningMode(WexFoundation::ListeningMode mode, const std::optional<WexFoundation::Device>& device);
    // Blocking; throws DeviceActionsError.
    void performWidgetAction(const WUIWidgetDeepLink& link);
    void configureBatteryAlerts(const WexFoundation::Device& device, std::function<void()> completion);
    // The same request; the completion gets none once the helper showed the
    // window, else why it did not (its reason, or the failure to reach it).
    void configureBatteryAlertsReporting(const WexFoundation::Device& device,
                                         std::function<void(std::optional<std::string> failure)> completion);
    void showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at);
    // Blocking; none when the helper has nothing to show; throws DeviceActionsError.
    std::optional<ZorPodsWidgetEntryV2> fetchZorPodsWidgetEntry();
    // The mobile devices controller's state snapshot as the helper sends it
    // (a binary property list), the bytes unchanged; it holds device names,
    // serials and UDIDs and is never logged. Blocking; throws DeviceActionsError.
    WexBase::Data mobileDevicesControllerStateSnapshotData();
    void clearAssetCaches(std::function<void()> completion);
    // The same request; the completion gets whether the helper answered that
    // it cleared them (false on its failure or without an answer in time).
    void clearAssetCachesReporting(std::function<void(bool cleared)> completion);
    // Now playing. Blocking; none when the helper has nothing; throws DeviceActionsError.
    std::optional<WexNowPlaying::NowPlayingInfo> nowPlayingFetchCurrentInfo();
    std::optional<NowPlayingWidgetEntry> nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration& configuration);
    std::optional<WexNowPlaying::NowPlayingLauncherState> nowPlayingFetchWidgetLauncherState(
        bool requestMusicAuthorization, const NowPlayingWidgetEntryConfiguration& configuration);
    void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command);
    void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item);
    void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app);
    void clearWidgetCaches(std::function<void()> completion);
    // The same request; the completion gets whether the helper answered that
    // it cleared them (false on its failure or without an answer in time).
    void clearWidgetCachesReporting(std::function<void(bool cleared)> completion);
    // Has the helper refresh a restored mobile device; returns when the
    // refresh has ended. Blocking; throws DeviceActionsError.
    void restoreMobileDevice(const std::string& id, const std::optional<WexBase::Data>& address);

    // A pairing controller (not yet active) on the mobile-device service
    // whose endpoint the helper hands out with its device feeds; `options`
    // carry the pairing sessions' collaborators. The controller's client
    // checks the process behind the endpoint as every service is checked, so
    // an endpoint naming another program reaches nothing. Blocking; throws
    // DeviceActionsError.
    std::shared_ptr<WexIMDClient::MobileDevicesPairingController> createMobileDevicePairingController(
        WexIMDClient::MobileDevicesPairingController::Options options);

    // The address of a service's endpoint that the helper relays, for that
    // service's client. Blocking; throws DeviceActionsError.
    platform::xpc::BusServiceAddress createStatsClient();
    platform::xpc::BusServiceAddress createBluetoothClassicClient();
    platform::xpc::BusServiceAddress createSystemAssistClient();
    platform::xpc::BusServiceAddress createWidgetManagerClient();

    // Ends the connection; later requests fail with notConnected.
    void invalidate();

private:
    template <class T>
    class Once;
    // An answer, or why there is none.
    template <class T>
    using Answer = std::variant<T, DeviceActionsError>;

    // Where a request's `finish` runs: the main queue, or the thread that
    // has the answer (only for a caller that waits on a thread of its own).
    enum class AnswerOn { mainQueue, answeringThread };

    // Sends a request to the override or the helper; `finish` gets the
    // answer or the error exactly once, on the main queue unless told.
    template <class T>
    void request(const char* member, platform::xpc::XPCObject::Array arguments, std::chrono::milliseconds timeout,
                 std::function<T(const platform::xpc::XPCObject::Array&)> decode,
                 std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<T>>)> callOverride,
                 Completion<Answer<T>> finish, AnswerOn answerOn = AnswerOn::mainQueue);
    // Sends a request (in the request time) and waits for its outcome; throws
    // its error. The outcome comes straight to the waiting thread.
    template <class T>
    T await(const char* member, platform::xpc::XPCObject::Array arguments,
            std::function<T(const platform::xpc::XPCObject::Array&)> decode,
            std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<T>>)> callOverride);
    platform::xpc::BusServiceAddress relayedEndpoint(RelayedService service);
    // A blocking request answered with one endpoint.
    platform::xpc::XPCEndpoint fetchEndpoint(
        const char* member, platform::xpc::XPCObject::Array arguments,
        std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<platform::xpc::XPCEndpoint>>)> callOverride);
    // A blocking request whose answer is one record or none.
    template <class T>
    std::optional<T> fetchOptional(const char* member, platform::xpc::XPCObject::Array arguments, const char* what,
                                   std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<std::optional<T>>>)> callOverride);
    // A blocking request answered with nothing or the helper's failure.
    void perform(const char* member, platform::xpc::XPCObject::Array arguments,
                 std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<void>>)> callOverride);
    void send(const char* member, platform::xpc::XPCObject::Array arguments,
              std::function<void(DeviceActionsService&)> callOverride);
    void setState(platform::xpc::XPCConnectionState state);

    const std::shared_ptr<DeviceActionsService> override_;
    const platform::dispatch::DispatchQueue mainQueue_;
    const Options options_;
    const std::unique_ptr<platform::xpc::XPCClient> client_;
    WexFoundation::Published<platform::xpc::XPCConnectionState> state_{platform::xpc::XPCConnectionState::notConnected};
    WexBase::Cancellable stateObservation_;
    std::atomic<bool> invalidated_{false};
};

} // namespace WexUI
