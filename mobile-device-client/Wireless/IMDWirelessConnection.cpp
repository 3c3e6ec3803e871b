#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Time/Duration.hpp"
#include "WexIMD/Source/Runner/IMDSystemBUID.hpp"
#include "WexBase/UUID.hpp"

#include <chrono>

namespace WexIMDClient {

namespace {

constexpr int kWirelessRetries = 3;
constexpr auto kWirelessRetryDelay = std::chrono::milliseconds(300);

std::string truncatedForPrivacy(const std::string& identifier) {
    return "<truncated for privacy: " + LodoFoundation::quoted(LodoFoundation::shortID(identifier)) + ">";
}

} // namespace

IMDWirelessConnection::IMDWirelessConnection(Options options)
    : logger_(mobileDeviceLog().prefixed("IMDWirelessConnection")),
      iTunesDefaults_(options.defaults ? *options.defaults
                                       : platform::defaults::Defaults::suiteOrStandard(kDefaultsSuiteName)),
      systemBUID_(options.systemBUID ? std::move(options.systemBUID) : HostIdentifierSource(WexIMD::IMDCopySystemBUID)),
      clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()) {}

std::string IMDWirelessConnection::localWirelessBuddyID() {
    if (auto stored = iTunesDefaults_.stringForKey(kWirelessBuddyIDKey)) return *stored;

    const WexBase::UnfairLockGuard lock(creationLock_);
    const auto buid = systemBUID_();
    if (!buid) {
        if (!unstoredIdentifier_) {
            unstoredIdentifier_ = WexBase::UUID().uuidString();
            logger_.warningLog("The USB multiplexer did not give its host identifier; using a wireless buddy ID of "
                               "this process until it does: " +
                               truncatedForPrivacy(*unstoredIdentifier_));
        }
        return *unstoredIdentifier_;
    }
    unstoredIdentifier_.reset();
    const WexBase::Value inForce = iTunesDefaults_.addValueIfAbsent(WexBase::Value(*buid), kWirelessBuddyIDKey);
    const auto* text = inForce.stringValue();
    if (text == nullptr) {
        // Something that is not text is stored under the key: leave it, use
        // the multiplexer's identifier.
        logger_.errorLog("The stored wireless buddy ID is not text; using the USB multiplexer's host identifier");
        return *buid;
    }
    if (*text == *buid) logger_.log("Generated new wireless buddy ID for local host: " + truncatedForPrivacy(*text));
    return *text;
}

void IMDWirelessConnection::setWirelessConnectionEnabled(bool enabled, const std::string& udid,
                                                         const std::shared_ptr<MobileDeviceServiceClient>& client) {
    // Every caller passes true; false is logged as the same setting.
    sendLogged("wireless connection enabled", udid, client,
               [&](auto& service, auto done) { service.setWirelessEnabled(enabled, udid, done); });
}

void IMDWirelessConnection::setWirelessBuddyIDToCurrentHostID(const std::string& udid,
                                                              const std::shared_ptr<MobileDeviceServiceClient>& client) {
    sendLogged("wireless buddy ID", udid, client, [&](auto& service, auto done) {
        service.setWirelessBuddyID(localWirelessBuddyID(), udid, done);
    });
}

void IMDWirelessConnection::sendLogged(
    const std::string& setting, const std::string& udid, const std::shared_ptr<MobileDeviceServiceClient>& client,
    const std::function<void(MobileDeviceServiceClient&, MobileDeviceServiceClient::ReplyHandler)>& request) {
    const auto shortUDID = WexFoundation::shortMobileDeviceUDID(udid);
    logger_.log("Setting " + setting + " on " + shortUDID);
    try {
        // The response is not used; its error is thrown.
        (void)unwrapIMDResponse(WexBase::Value(awaitServiceReply(client, request))).responseOrThrow();
    } catch (const std::exception& error) {
        logger_.errorLog("Error setting " + setting + " on " + shortUDID + " - " + logDescription(error));
        throw;
    }
    logger_.log("Successfully set " + setting + " on " + shortUDID);
}

void IMDWirelessConnection::enableWirelessConnection(const std::string& udid,
                                                     MobileDevice::EnableWirelessConnectionReason reason,
                                                     const std::shared_ptr<MobileDeviceServiceClient>& client,
                                                     std::stop_token stop) {
    const auto started = clock_.now();
    const auto shortUDID = WexFoundation::shortMobileDeviceUDID(udid);
    logger_.log("-- START ENABLE WIRELESS CONNECTION FOR " + shortUDID + " (reason: " +
                std::string(WexFoundation::rawValue(reason)) + ") --");
    const auto logEnd = [&] {
        logger_.log("-- END ENABLE WIRELESS CONNECTION FOR " + shortUDID + " (\u23F1 " +
                    WexFoundation::formattedDuration(clock_.now() - started) + ") --");
    };
    try {
        WexFoundation::retrying(
            kWirelessRetries, kWirelessRetryDelay, [&] { setWirelessConnectionEnabled(true, udid, client); }, stop,
            clock_);
        WexFoundation::retrying(
            kWirelessRetries, kWirelessRetryDelay, [&] { setWirelessBuddyIDToCurrentHostID(udid, client); }, stop,
            clock_);
    } catch (...) {
        logEnd();
        throw;
    }
    logEnd();
}

} // namespace WexIMDClient
