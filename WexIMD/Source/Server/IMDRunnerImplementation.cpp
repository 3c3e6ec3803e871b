/*
 * Carries a server run from its start to its single reply, and supplies the device and lockdown
 * steps that servers share. A run calls initialize() first, which starts the time-out, then works
 * through access(), and ends by serializing a success or error reply. The main path and the
 * time-out share one reply channel, so the first to claim it wins and the other's text is dropped.
 * The helpers below the runtime either write the error reply themselves and return the status, or
 * only return the status and leave the reply to the caller.
 */
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Server/IMDAlarmTimeout.hpp"
#include "WexIMD/Source/Server/IMDLibimobiledeviceAccess.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace WexIMD {

namespace {

// The override of a positive interval that tests set, when there is one.
std::optional<double> testTimeoutOverride() {
    if (std::getenv("WEXLO_TESTING") == nullptr) {
        return std::nullopt;
    }
    const char* text = std::getenv(kIMDRunnerTimeoutOverrideVariable);
    if (text == nullptr) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole text must be one finite positive number: "2.5" gives 2.5, while "", "5s", "0",
    // "nan" and "inf" leave the normal interval in force.
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
        return std::nullopt;
    }
    return seconds;
}

} // namespace

// Builds by hand the same reply that timeoutReply() gets from the serializer, leaving a gap for
// the date. A change to the keys of the error dictionary or to the writer's layout must be
// repeated here, or the two time-out mechanisms answer differently.
IMDTimeoutReplyXML IMDTimeoutReplyAroundDate() {
    // The domain is a reverse-DNS name and the other texts are constants:
    // nothing to escape. The keys stand in the order the error's dictionary
    // is made in (IMDCreateErrorResponseDictionary).
    const auto key = [](const char* name, const char* indent) {
        return std::string(indent) + "<key>" + name + "</key>\n";
    };
    IMDTimeoutReplyXML reply;
    reply.beforeDate = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                   "<plist version=\"1.0\">\n<dict>\n") +
                       key(kIMDResponseErrorKey, "\t") + "\t<dict>\n" +
                       key(kIMDErrorResponseDomainKey, "\t\t") + "\t\t<string>" + kWexIMDErrorDomain + "</string>\n" +
                       key(kIMDErrorResponseCodeKey, "\t\t") + "\t\t<integer>" +
                       std::to_string(kIMDServerTimeoutCode) + "</integer>\n" + key(kIMDErrorResponseInfoKey, "\t\t") +
                       "\t\t<dict>\n" + key(kIMDFailureReasonKey, "\t\t\t") + "\t\t\t<string>" +
                       kIMDServerTimeoutReason + "</string>\n\t\t</dict>\n" + key(kIMDErrorResponseDateKey, "\t\t") +
                       "\t\t<date>";
    reply.afterDate = "</date>\n\t</dict>\n</dict>\n</plist>\n";
    // Derived through the same call as in timeoutReply(), so the exit status does not depend on
    // which mechanism fires.
    reply.status = IMDExitStatusForError(IMDErrorCreateWithMessage(kIMDServerTimeoutReason, kIMDServerTimeoutCode));
    return reply;
}

// The clock's callback captures this, so the runtime must stay at one address while the clock can
// fire. clock_ is declared last and is therefore built after, and destroyed before, the members
// its callback uses.
IMDServerRuntime::IMDServerRuntime(std::string name, std::shared_ptr<IMDDeviceAccess> access,
                                   std::shared_ptr<IMDReplyChannel> replies, IMDTimeoutMechanism timeout)
    : name_(std::move(name)), access_(std::move(access)), replies_(std::move(replies)), timeoutMechanism_(timeout),
      clock_([this] { timeoutFired(); }) {}

IMDServerRuntime::~IMDServerRuntime() {
    // Both time-out mechanisms refer to this object's state, the clock through this and the alarm
    // through *replies_, so they are stopped before the members go away.
    stopTimeoutClock();
}

IMDServerRuntime& IMDServerRuntime::process() {
    // A function-local static is built once, on the first call, and later calls return the same
    // runtime with its settings, such as an interval set before initialize().
    static IMDServerRuntime runtime(IMDRunnerName(), std::make_shared<IMDLibimobiledeviceAccess>(),
                                    IMDReplyChannel::standardOutput(), IMDTimeoutMechanism::processAlarm);
    return runtime;
}

void IMDServerRuntime::initialize() {
    double interval = timeoutInterval_;
    if (interval >= 0) {
        // The override is looked up only inside this branch, so it can change a time-out but
        // cannot switch one on for a server that chose a negative interval.
        interval = testTimeoutOverride().value_or(interval);
        if (timeoutMechanism_ == IMDTimeoutMechanism::clockThread) {
            clock_.start(std::chrono::duration<double>(interval));
        } else {
            // The texts are complete before the alarm is armed, since a signal handler must not
            // allocate memory or run the serializer. The clock thread has no such limit and builds
            // its reply when it fires.
            auto reply = IMDTimeoutReplyAroundDate();
            IMDAlarmTimeout::arm(std::chrono::duration<double>(interval), *replies_, std::move(reply.beforeDate),
                                 std::move(reply.afterDate), reply.status);
            alarmArmed_ = true;
        }
    }
    access_->setDebugLevel(IMDDebugLevel());
    initialized_ = true;
}

void IMDServerRuntime::stopTimeoutClock() {
    clock_.stop();
    // The flag limits disarming to a runtime that armed the alarm, and makes a repeated call, such
    // as finish() followed by the destructor, skip it.
    if (alarmArmed_) {
        IMDAlarmTimeout::disarm();
        alarmArmed_ = false;
    }
}

std::optional<std::pair<std::string, int>> IMDServerRuntime::timeoutReply() const {
    const IMDError error = IMDErrorCreateWithMessage(kIMDServerTimeoutReason, kIMDServerTimeoutCode);
    auto xml = IMDSerializeXMLPropertyList(IMDValue(IMDClientErrorResponse(error)));
    if (!xml) {
        IMD_ERROR_DIAGNOSTIC("Unexpected failure to serialize result of IMDCreateErrorResponseDictionary for error {}",
                             error.debugDescription());
        return std::nullopt;
    }
    return std::pair{std::move(*xml), IMDExitStatusForError(error)};
}

void IMDServerRuntime::timeoutFired() {
    if (const auto reply = timeoutReply()) {
        replies_->writeAndTerminate(reply->first, reply->second);
    }
}

void IMDServerRuntime::checkInitialized() const {
    // Only logs: the reply is still written, but a run that skipped initialize() has no time-out
    // to end it.
    if (!initialized_) {
        IMD_ERROR_DIAGNOSTIC("This server implementation forgot to invoke IMDRunnerInitialize early in the "
                             "process lifecycle!");
    }
}

int IMDServerRuntime::serializeResponse(IMDValue response) {
    return serializeDeviceResponse(std::move(response), std::nullopt);
}

int IMDServerRuntime::serializeDeviceResponse(IMDValue response,
                                              const std::optional<IMDValue::Dictionary>& deviceID) {
    checkInitialized();
    const auto xml = IMDSerializeXMLPropertyList(IMDValue(IMDSuccessReply(std::move(response), deviceID)));
    if (!xml) {
        // The error path never calls back into this function, so a second serialization failure
        // ends with a diagnostic instead of a loop.
        return serializeErrorResponse(
            IMDErrorCreateWithMessage("Serialization failed without providing a specific error.", 1));
    }
    // A reply already written (the time-out's) stands; this one is dropped.
    (void)replies_->write(*xml);
    return 0;
}

int IMDServerRuntime::serializeErrorResponse(const IMDError& error) {
    checkInitialized();
    // Computed before serializing, so the caller gets the error's exit status even when no reply
    // text could be made.
    const int status = IMDExitStatusForError(error);
    const auto xml = IMDSerializeXMLPropertyList(IMDValue(IMDClientErrorResponse(error)));
    if (!xml) {
        IMD_ERROR_DIAGNOSTIC("Unexpected failure to serialize result of IMDCreateErrorResponseDictionary for error {}",
                             error.debugDescription());
        return status;
    }
    (void)replies_->write(*xml); // as above: the first reply stands
    return status;
}

bool IMDReplyIfUDIDMissing(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    // args[0] is the program name, so a UDID needs at least two entries. Only its presence is
    // checked: an empty string passes.
    if (args.size() >= 2) {
        return false;
    }
    runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Device UDID must be provided.", 1));
    return true;
}

IMDStatus IMDReplyLibraryFailure(IMDServerRuntime& runtime, const char* api, IMDStatus status) {
    runtime.serializeErrorResponse(IMDErrorCreate(api, status));
    return status;
}

IMDStatus IMDServerOpenDevice(IMDServerRuntime& runtime, const std::string& udid, int lookupOptions,
                              std::unique_ptr<IMDDevice>& deviceOut) {
    const IMDStatus status = runtime.access().newDevice(udid, lookupOptions, deviceOut);
    // The error reply is already written when this returns non-zero, so callers just pass the
    // status on, as openForPairing does.
    return status == 0 ? 0 : IMDReplyLibraryFailure(runtime, "idevice_new_with_options", status);
}

IMDStatus IMDOpenPairedLockdownClient(IMDServerRuntime& runtime, IMDDevice& device,
                                      std::unique_ptr<IMDLockdownClient>& clientOut) {
    if (!device.hasPairRecord()) {
        return kIMDLockdownMissingPairRecord;
    }
    return device.newLockdownClient(true, runtime.name(), clientOut);
}

IMDStatus IMDReplyIfNotPaired(IMDServerRuntime& runtime, IMDDevice& device) {
    if (device.hasPairRecord()) {
        return 0;
    }
    // Reports the handshake step although none was tried, so a missing pair record reads like a
    // handshake that failed with that status.
    return IMDReplyLibraryFailure(runtime, "lockdownd_client_new_with_handshake", kIMDLockdownMissingPairRecord);
}

std::string IMDRunnerName() {
    // A GNU C library variable holding the part of argv[0] after its last slash:
    // "/opt/bin/imd_info" gives "imd_info".
    const char* name = program_invocation_short_name;
    return name != nullptr ? std::string(name) : std::string();
}

int IMDParseDeviceOptionsFromArguments(const std::vector<std::string>& args) {
    constexpr int kBoth = kIMDLookupUSBMux | kIMDLookupNetwork;
    if (args.size() < 3) {
        return kBoth;
    }
    const std::string& text = args[2];
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover error would
    // turn a valid choice into both.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0) {
        return kBoth;
    }
    // A number that matches neither connection type, such as 7, falls back to both, just like text
    // without leading digits or an out-of-range number.
    switch (value) {
    case kIMDConnectionUSBMux:
        return kIMDLookupUSBMux;
    case kIMDConnectionNetwork:
        return kIMDLookupNetwork;
    default:
        return kBoth;
    }
}

IMDStatus IMDReadLockdownString(IMDLockdownClient& lockdown, const char* domain, const char* key,
                                std::optional<std::string>& stringOut) {
    IMDValue value;
    const IMDStatus status = lockdown.getValue(domain, key, value);
    // A successful read of another type returns 0 and leaves stringOut as it was, so callers must
    // test the optional as well as the status.
    if (status == 0 && value.stringValue() != nullptr) {
        stringOut = *value.stringValue();
    }
    return status;
}

std::optional<IMDValue> IMDReadLockdownDomainDictionary(IMDLockdownClient& lockdown, const char* domain,
                                                         IMDError* errorOut) {
    IMDValue value;
    // A null key asks lockdown for all values of the domain at once.
    const IMDStatus status = lockdown.getValue(domain, nullptr, value);
    if (status != 0) {
        if (errorOut != nullptr) {
            *errorOut = IMDErrorCreate("lockdownd_get_value", status);
        }
        return std::nullopt;
    }
    // Not treated as a failure: *errorOut stays untouched and the value is returned, so callers
    // must check dictionaryValue() themselves.
    if (value.dictionaryValue() == nullptr) {
        IMD_ERROR_DIAGNOSTIC("Lockdown domain data should be a dictionary for domain \"{}\". Received: {}",
                             domain != nullptr ? domain : "(null)", IMDValueShapeDescription(value));
    }
    return value;
}

IMDCompanionIdentifiers _IMDFetchCompanionDeviceIdentifiers(IMDDevice& device, const std::string& label) {
    IMDCompanionIdentifiers result;
    std::unique_ptr<IMDCompanionProxyClient> proxy;
    result.status = device.startCompanionProxy(label, proxy);
    if (result.status != 0) {
        result.failedStep = "companion_proxy_client_start_service";
        return result;
    }
    IMDValue registry;
    result.status = proxy->getDeviceRegistry(registry);
    // Has to come before the general check below, which would otherwise report a device without
    // companions as a failed step.
    if (result.status == kIMDCompanionRegistryUnknownError) {
        // libimobiledevice answers a registry without companions ("no paired
        // watches") with its unknown-error status.
        result.status = 0;
        return result;
    }
    if (result.status != 0) {
        result.failedStep = "companion_proxy_get_device_registry";
        return result;
    }
    const auto* entries = registry.arrayValue();
    // The request itself succeeded with status 0 here, so a failure status has to be set by hand
    // for callers to notice the wrong type.
    if (entries == nullptr) {
        result.status = -2; // the companion proxy's property-list error
        result.failedStep = "companion_proxy_get_device_registry";
        return result;
    }
    // One bad entry does not spoil the rest: a registry of "A", "" and a number gives the
    // identifier "A", two invalid entries and status 0.
    for (const auto& entry : *entries) {
        if (entry.stringValue() != nullptr && !entry.stringValue()->empty()) {
            result.identifiers.push_back(*entry.stringValue());
        } else {
            result.invalidEntries.push_back(
                IMDErrorCreateWithMessage("Companion registry entry is not a device identifier.", 1));
        }
    }
    return result;
}

} // namespace WexIMD
