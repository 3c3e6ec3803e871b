#pragma once

// Telling a USB-attached iPhone or iPad to accept this computer over Wi-Fi:
// the device's "EnableWifiConnections" switch is turned on and its
// "WirelessBuddyID" set to this computer's wireless buddy identifier.
//
// THIS COMPUTER'S IDENTIFIER is the text under "WirelessBuddyID" in the
// "com.dovez.iTunes" defaults suite, which every process of the user shares.
// When none is stored, it is created once, under the suite's file lock (of
// processes asking at once, one stores and all use its value), from the USB
// multiplexer's own identifier of this computer (IMDCopySystemBUID): pairing
// gives a device that identifier in its pair record, so it is the one a
// device can match. A stored identifier is used as it is and never replaced.
// While the multiplexer does not answer, nothing is stored and the process
// uses one random identifier of its own until it does. Only the identifier's
// first group is ever logged.
//
// Requests go through the mobile-device service, each retried three times
// 0.3 seconds apart on the injectable clock. Thread-safe; the operations
// block their caller.
//
//   auto wireless = std::make_shared<IMDWirelessConnection>();
//   const auto local = wireless->localWirelessBuddyID();
//   if (auto reason = device.enableWirelessConnectionReason(local))
//       wireless->enableWirelessConnection(device.id, *reason, client);   // throws the failed step's error

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexIMDClient {

// How an IMDWirelessConnection is made (tests give their own suite, source
// and clock).
struct IMDWirelessConnectionOptions {
    // The suite that holds the identifier; "com.dovez.iTunes" (else the
    // standard defaults) when null. Must outlive the object.
    platform::defaults::Defaults* defaults = nullptr;
    // Where a new identifier comes from; IMDCopySystemBUID when empty.
    std::function<std::optional<std::string>()> systemBUID;
    // The retry pauses and the stopwatch; the steady clock when null.
    platform::dispatch::Clock* clock = nullptr;
};

class IMDWirelessConnection {
public:
    using HostIdentifierSource = std::function<std::optional<std::string>()>;

    static constexpr const char* kDefaultsSuiteName = "com.dovez.iTunes";
    static constexpr const char* kWirelessBuddyIDKey = "WirelessBuddyID";

    using Options = IMDWirelessConnectionOptions;

    explicit IMDWirelessConnection(Options options = {});

    // This computer's wireless buddy identifier, created as the header says
    // when none is stored. Never fails.
    std::string localWirelessBuddyID();

    // One request each; throw the reply's error (IMDClientError).
    void setWirelessConnectionEnabled(bool enabled, const std::string& udid,
                                      const std::shared_ptr<MobileDeviceServiceClient>& client);
    void setWirelessBuddyIDToCurrentHostID(const std::string& udid,
                                           const std::shared_ptr<MobileDeviceServiceClient>& client);

    // Turns the switch on, then writes the identifier (skipped when the
    // switch could not be set), each retried; logs a start and an end line
    // with the time taken. Throws the failed step's last error, or
    // CancellationError when stop is requested during a pause.
    void enableWirelessConnection(const std::string& udid, MobileDevice::EnableWirelessConnectionReason reason,
                                  const std::shared_ptr<MobileDeviceServiceClient>& client, std::stop_token stop = {});

private:
    // Logs "Setting <setting> on <short UDID>", sends the request, logs its
    // success or error line and throws its error.
    void sendLogged(const std::string& setting, const std::string& udid,
                    const std::shared_ptr<MobileDeviceServiceClient>& client,
                    const std::function<void(MobileDeviceServiceClient&, MobileDeviceServiceClient::ReplyHandler)>& request);

    WexFoundation::DiskLog logger_;
    platform::defaults::Defaults& iTunesDefaults_;
    HostIdentifierSource systemBUID_;
    platform::dispatch::Clock clock_;
    WexBase::UnfairLock creationLock_;
    std::optional<std::string> unstoredIdentifier_ WEX_GUARDED_BY(creationLock_);
};

} // namespace WexIMDClient
