#pragma once

// Pairs one attached iPhone or iPad with this computer and reports each step.
//
// pair() starts a run at once, on the shared task pool, and returns its
// events as a stream that buffers without limit. A run asks the device to
// pair (only the pairing server pairs, and only here, at the user's request)
// and asks again, 0.7 seconds apart, while the trust dialog is unanswered,
// the user refused, the device is locked or it cannot be reached; once the
// device reports itself paired, it reads the device, enables Wi-Fi
// connections for this computer when needed, makes sure each companion (a
// paired Watch) can be read, and ends with one `paired` event carrying the
// device, the companions read and the warnings met on the way. An unexpected
// error or an unknown pairing state ends it with one `failure` event.
//
// GUARANTEES
// - The stream always finishes: after `paired` or `failure`, after a
//   cancellation ("Cancelled" in the log), and also when the session is gone
//   before the run begins.
// - The consumer dropping the stream (or stopping next()) cancels the run:
//   at once in a pause or retry delay, right after the reply when a request
//   is under way. Requests are retried (pairing and the full read 3 times, a
//   companion 30 times, 1 second apart); pauses and delays run on the
//   injectable clock.
// - Errors of the device error domain (device unplugged) never end a run:
//   they give `disconnected`, or nothing right after a refusal, which is
//   followed by the device going away.
// - Log lines name the device by its short UDID; nothing secret is logged.
//
//   auto session = MobileDevicePairingSession::make(device, client, {.wireless = wireless, .unignoreDevice = unignore});
//   auto events = session->pair();
//   while (auto event = events.next(stop)) show(*event);

#include "mobile-device-client/Device/UnpairedMobileDevice.hpp"
#include "mobile-device-client/Pairing/MobileDevicePairingSessionEvent.hpp"
#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/Clock.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexIMDClient {

// What a session uses besides its device and client (tests give their own).
// The wireless connection and unignoreDevice are required.
struct MobileDevicePairingSessionOptions {
    // Pauses and retry delays; the steady clock when null. Copied: the holder keeps it alive.
    platform::dispatch::Clock* clock = nullptr;
    // Turns the paired device's Wi-Fi connection on (the process's).
    std::shared_ptr<IMDWirelessConnection> wireless;
    // Takes a device off the registry's ignored list (the process's registry's
    // unignoreDeviceIfNeeded).
    std::function<bool(const std::string& id, const std::optional<WexFoundation::Data>& address)> unignoreDevice;
};

class MobileDevicePairingSession : public std::enable_shared_from_this<MobileDevicePairingSession> {
public:
    using Event = MobileDevicePairingSessionEvent;
    using Warning = MobileDevicePairingSessionWarning;
    using Options = MobileDevicePairingSessionOptions;

    // Makes no request and logs nothing. Throws std::invalid_argument when a
    // required option is missing.
    MobileDevicePairingSession(UnpairedMobileDevice device, std::shared_ptr<MobileDeviceServiceClient> client,
                               Options options);
    static std::shared_ptr<MobileDevicePairingSession> make(UnpairedMobileDevice device,
                                                            std::shared_ptr<MobileDeviceServiceClient> client,
                                                            Options options) {
        return std::make_shared<MobileDevicePairingSession>(std::move(device), std::move(client), std::move(options));
    }

    const UnpairedMobileDevice& device() const { return device_; }
    // The device reported itself paired when the session was made.
    bool deviceWasAlreadyPaired() const { return deviceWasAlreadyPaired_; }
    const std::shared_ptr<MobileDeviceServiceClient>& client() const { return client_; }

    // Becomes true when a run reports `paired`, and stays true.
    bool finishedPairingSuccessfully() const { return finishedPairingSuccessfully_; }
    // Each change of finishedPairingSuccessfully, sent on the run's thread.
    WexFoundation::Publisher<bool> finishedPairingSuccessfullyChanges() const { return finishedChanges_.publisher(); }

    // Starts a new run (each call its own, side by side) and returns its
    // events. The session must be owned by a shared_ptr; the run holds it
    // weakly until it begins.
    WexFoundation::AsyncStream<Event> pair();

private:
    struct Run;
    enum class PassOutcome { again, ended };

    void run(const WexFoundation::AsyncStream<Event>::Feed& feed, std::stop_token stop);
    PassOutcome pass(Run& run);
    // Whether the run goes on.
    bool handlePassError(Run& run, std::exception_ptr error);
    void completePairing(Run& run);
    void pairCompanions(Run& run, const MobileDevice& device);
    void pause(std::stop_token stop) const;

    std::uint64_t requestPairing();
    MobileDevice fetchPaired();
    MobileDevice ensureCompanionPaired(const std::string& identifier);
    bool unignore(const std::string& id, const std::optional<WexFoundation::Data>& address) const;

    const UnpairedMobileDevice device_;
    const bool deviceWasAlreadyPaired_;
    const std::shared_ptr<MobileDeviceServiceClient> client_;
    const WexFoundation::DiskLog logger_;
    platform::dispatch::Clock clock_;
    const std::shared_ptr<IMDWirelessConnection> wireless_;
    std::function<bool(const std::string&, const std::optional<WexFoundation::Data>&)> unignoreDevice_;
    std::atomic<bool> finishedPairingSuccessfully_{false};
    WexFoundation::Subject<bool> finishedChanges_;
};

} // namespace WexIMDClient
