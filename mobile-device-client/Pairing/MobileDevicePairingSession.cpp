#include "mobile-device-client/Pairing/MobileDevicePairingSession.hpp"

#include "mobile-device-client/Device/CompanionUpdates.hpp"
#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace WexIMDClient {

using WexFoundation::shortMobileDeviceUDID;
using Feed = WexFoundation::AsyncStream<MobileDevicePairingSessionEvent>::Feed;

namespace {

constexpr auto kPairingPassPause = std::chrono::milliseconds(700);
constexpr auto kPairingRetryDelay = std::chrono::seconds(1);
constexpr int kPairingRequestRetries = 3;
constexpr int kPairedFetchRetries = 3;
constexpr int kCompanionRetries = 30;
// The USB multiplexer's connection number.
constexpr std::uint64_t kPairingUSBConnection = 1;

void throwIfPairingCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw WexFoundation::CancellationError();
}

// An error of a device that cannot be reached (unplugged, say).
bool isDeviceDomainError(const std::exception& error) {
    const auto* domainError = dynamic_cast<const WexBase::DomainError*>(&error);
    return domainError != nullptr && domainError->domain() == WexIMD::kIMDDeviceErrorDomain;
}

ReplyDictionary responseOf(const MobileDeviceServiceClient::Reply& reply) {
    return unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow();
}

} // namespace

// What one run keeps; each run has its own.
struct MobileDevicePairingSession::Run {
    Feed feed;
    std::stop_token stop;
    std::vector<MobileDevice> companions;
    std::vector<Warning> warnings;
    // After a refusal, a device error is the expected disconnection.
    bool expectingDisconnection = false;
};

MobileDevicePairingSession::MobileDevicePairingSession(UnpairedMobileDevice device,
                                                       std::shared_ptr<MobileDeviceServiceClient> client,
                                                       Options options)
    : device_(std::move(device)),
      deviceWasAlreadyPaired_(device_.pairingState == MobileDevicePairingState::paired),
      client_(std::move(client)),
      logger_(mobileDeviceLog().prefixed("PairingSession(" + shortMobileDeviceUDID(device_.id) + ")")),
      clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()),
      wireless_(std::move(options.wireless)), unignoreDevice_(std::move(options.unignoreDevice)) {
    if (!wireless_ || !unignoreDevice_) {
        throw std::invalid_argument("MobileDevicePairingSession needs the wireless connection and unignoreDevice");
    }
}

WexFoundation::AsyncStream<MobileDevicePairingSessionEvent> MobileDevicePairingSession::pair() {
    auto made = WexFoundation::AsyncStream<Event>::make(WexFoundation::BufferingPolicy::unbounded());
    auto stream = std::move(made.first);
    const auto feed = made.second;
    std::weak_ptr<MobileDevicePairingSession> weakSelf = weak_from_this();
    const auto task = WexFoundation::Task<>::start(
        [weakSelf, feed](std::stop_token stop) {
            auto self = weakSelf.lock();
            if (!self) {
                feed.finish(); // nothing to pair: the consumer must not wait for ever
                return;
            }
            self->run(feed, stop);
        },
        WexFoundation::TaskPriority::unspecified);
    feed.onTermination([task] { task.cancel(); });
    return stream;
}

void MobileDevicePairingSession::run(const Feed& feed, std::stop_token stop) {
    Run run{.feed = feed, .stop = stop, .companions = {}, .warnings = {}, .expectingDisconnection = false};
    while (true) {
        try {
            if (pass(run) == PassOutcome::ended) return;
        } catch (...) {
            if (!handlePassError(run, std::current_exception())) return;
        }
    }
}

void MobileDevicePairingSession::pause(std::stop_token stop) const {
    if (!clock_.sleepFor(kPairingPassPause, stop)) throw WexFoundation::CancellationError();
}

MobileDevicePairingSession::PassOutcome MobileDevicePairingSession::pass(Run& run) {
    std::this_thread::yield();
    throwIfPairingCancelled(run.stop);
    if (unignore(device_.id, std::nullopt)) {
        logger_.log("Device was previously marked as ignored, removing from ignored devices before continuing");
    }
    logger_.log("Requesting pairing");
    const auto state = WexFoundation::retrying(
        kPairingRequestRetries, kPairingRetryDelay, [this] { return requestPairing(); }, run.stop, clock_);
    throwIfPairingCancelled(run.stop);
    logger_.log("Received pairing state response with state " + std::to_string(state));

    switch (state) {
    case 1:
        run.feed.yield(Event{Event::WaitingForDialogResponse{}});
        run.expectingDisconnection = false;
        pause(run.stop);
        return PassOutcome::again;
    case 2:
        run.feed.yield(Event{Event::Denied{}});
        run.expectingDisconnection = true;
        pause(run.stop);
        return PassOutcome::again;
    case 3:
        run.feed.yield(Event{Event::Locked{}});
        run.expectingDisconnection = false;
        pause(run.stop);
        return PassOutcome::again;
    case 4:
        logger_.log("👀 Received paired state, doing full device info fetch");
        completePairing(run);
        return PassOutcome::ended;
    default:
        run.feed.yield(Event{Event::Failure{std::make_exception_ptr(LodoFoundation::TextError(
            "Unexpected pairing state " + std::to_string(state) +
            ". Please send a feedback report with diagnostics."))}});
        run.feed.finish();
        return PassOutcome::ended;
    }
}

bool MobileDevicePairingSession::handlePassError(Run& run, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WexFoundation::CancellationError&) {
        logger_.log("Cancelled");
        run.feed.finish();
        return false;
    } catch (const std::exception& failure) {
        if (isDeviceDomainError(failure)) {
            if (run.expectingDisconnection) {
                logger_.log("Received an expected device disconnection event, just waiting");
                if (!clock_.sleepFor(kPairingPassPause, run.stop)) {
                    // Cancelled in this pause: the stream still finishes.
                    logger_.log("Cancelled");
                    run.feed.finish();
                    return false;
                }
                return true;
            }
            logger_.log("Unexpected device disconnection event, notifying client");
            run.feed.yield(Event{Event::Disconnected{}});
            return true;
        }
        logger_.errorLog("Received unexpected error, stopping session - " + logDescription(failure));
    } catch (...) {
        logger_.errorLog("Received unexpected error, stopping session - unknown error");
    }
    run.feed.yield(Event{Event::Failure{error}});
    run.feed.finish();
    return false;
}

void MobileDevicePairingSession::completePairing(Run& run) {
    std::optional<MobileDevice> paired;
    try {
        paired = WexFoundation::retrying(
            kPairedFetchRetries, kPairingRetryDelay, [this] { return fetchPaired(); }, run.stop, clock_);
    } catch (...) {
        run.expectingDisconnection = false;
        throw;
    }
    // From here on only a cancellation ends the run early; other errors
    // become warnings.
    throwIfPairingCancelled(run.stop);
    const bool hasCompanions = paired->supportsCompanionDevice() && !paired->companionDeviceIdentifiers.empty();

    const auto localBuddyID = wireless_->localWirelessBuddyID();
    if (const auto reason = paired->enableWirelessConnectionReason(localBuddyID)) {
        logger_.log("👀 Successfully fetched paired device, doing WiFi connection enablement for reason: " +
                    std::string(WexFoundation::rawValue(*reason)));
        run.feed.yield(Event{Event::EnablingWiFiConnection{}});
        try {
            wireless_->enableWirelessConnection(device_.id, *reason, client_, run.stop);
        } catch (...) {
            run.warnings.push_back(Warning::failedToEnableWiFiConnection(std::current_exception()));
        }
    }
    if (hasCompanions) pairCompanions(run, *paired);

    logger_.log("✅ Device paired successfully! Device: " + shortMobileDeviceUDID(device_.id));
    run.feed.yield(Event{Event::Paired{*paired, run.companions, run.warnings}});
    if (!finishedPairingSuccessfully_.exchange(true)) finishedChanges_.send(true);
    run.feed.finish();
}

void MobileDevicePairingSession::pairCompanions(Run& run, const MobileDevice& device) {
    throwIfPairingCancelled(run.stop);
    std::string found;
    for (const auto& identifier : device.companionDeviceIdentifiers) {
        found += (found.empty() ? "" : ", ") + shortMobileDeviceUDID(identifier);
    }
    logger_.log("👀🤏🏻 Found companion(s): " + found);
    run.feed.yield(Event{Event::PairingCompanion{}});

    for (const auto& identifier : device.companionDeviceIdentifiers) {
        throwIfPairingCancelled(run.stop);
        logger_.log("🤏🏻 Ensuring companion paired: " + shortMobileDeviceUDID(identifier));
        try {
            auto companion = WexFoundation::retrying(
                kCompanionRetries, kPairingRetryDelay, [&] { return ensureCompanionPaired(identifier); }, run.stop,
                clock_);
            // An address that does not parse is left out rather than looked up
            // as the "no address" address.
            std::optional<WexFoundation::Data> address;
            if (WexFoundation::WCBluetoothAddress::isValidMACAddress(companion.address)) {
                address = WexFoundation::WCBluetoothAddress(companion.address).dataRepresentation();
            }
            (void)unignore(companion.id, address);
            logger_.log("🤏🏻 Companion paired: " + shortMobileDeviceUDID(companion.id));
            run.companions.push_back(std::move(companion));
        } catch (const std::exception& error) {
            logger_.errorLog("🤏🏻 Error pairing companion " + shortMobileDeviceUDID(identifier) + " - " +
                             logDescription(error));
            run.warnings.push_back(Warning::failedToPairCompanion(std::current_exception()));
        }
    }
}

std::uint64_t MobileDevicePairingSession::requestPairing() {
    const auto reply = awaitServiceReply(client_, [&](auto& client, auto done) {
        client.pairDeviceWithUDID(device_.id, std::move(done));
    });
    return readNumber<std::uint64_t>(responseOf(reply), WexIMD::kIMDDeviceInfoPairingState);
}

MobileDevice MobileDevicePairingSession::fetchPaired() {
    const auto reply = awaitServiceReply(client_, [&](auto& client, auto done) {
        client.deviceInfoWithUDID(device_.id, device_.supportsCompanionDevice(), kPairingUSBConnection,
                                  std::move(done));
    });
    return MobileDevice::fromDeviceInfo(device_.id, device_.connectionType, responseOf(reply),
                                        WexFoundation::Date::now());
}

MobileDevice MobileDevicePairingSession::ensureCompanionPaired(const std::string& identifier) {
    try {
        const auto reply = awaitServiceReply(client_, [&](auto& client, auto done) {
            client.companionDevicesForDeviceWithUDID(device_.id, kPairingUSBConnection, {identifier}, std::move(done));
        });
        auto parsed = CompanionDeviceUpdate::devices(responseOf(reply), device_.id, WexFoundation::Date::now());
        for (auto& companion : parsed.updates) {
            if (companion.id != identifier) continue;
            if (!companion.battery) throw CompanionPairingError::notPairedYet();
            return std::move(companion);
        }
        throw CompanionPairingError::notFound();
    } catch (const CompanionPairingError&) {
        throw;
    } catch (...) {
        throw CompanionPairingError::other(std::current_exception());
    }
}

bool MobileDevicePairingSession::unignore(const std::string& id,
                                          const std::optional<WexFoundation::Data>& address) const {
    return unignoreDevice_(id, address);
}

} // namespace WexIMDClient
