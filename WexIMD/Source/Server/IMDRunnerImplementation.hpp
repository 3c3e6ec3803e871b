#pragma once

// What every server main shares: its name, the initialisation, the time-out
// clock, the single reply, the device arguments, lockdown reads and the
// companion identifiers of a device.
//
// A server's logic runs against an IMDServerRuntime: the process's own one
// (libimobiledevice, standard output, the program name) when it runs as a
// server process, or one made by a test around a fake device access and a
// capturing reply channel.

#include "WexIMD/Source/Server/IMDDeviceAccess.hpp"
#include "WexIMD/Source/Server/IMDReplyChannel.hpp"
#include "WexIMD/Source/Server/IMDTimeoutClock.hpp"
#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexIMD {

// The default time-out of a server run, in seconds.
inline constexpr double kIMDRunnerDefaultTimeoutInterval = 10.0;

// Test hook: with WEXLO_TESTING set, a positive number of seconds in this
// environment variable replaces every positive time-out interval.
inline constexpr const char* kIMDRunnerTimeoutOverrideVariable = "WEXLO_IMD_TIMEOUT_INTERVAL";

// The reply a time-out writes: this failure reason, code 1.
inline constexpr const char* kIMDServerTimeoutReason = "Server timeout.";
inline constexpr int kIMDServerTimeoutCode = 1;

// The time-out's error reply as IMDSerializeXMLPropertyList renders it, in
// the two parts around its date text, composed without the writer (whose
// rendering would cost every short run its time): a server process's alarm
// writes them with the time it fires in between.
struct IMDTimeoutReplyXML {
    std::string beforeDate;
    std::string afterDate;
    int status = 1;
};
IMDTimeoutReplyXML IMDTimeoutReplyAroundDate();

// How the time-out ends a run: the clock's thread (any reply channel), or the
// process's alarm signal (a server process writing to standard output; no
// thread started).
enum class IMDTimeoutMechanism { clockThread, processAlarm };

class IMDServerRuntime {
public:
    IMDServerRuntime(std::string name, std::shared_ptr<IMDDeviceAccess> access,
                     std::shared_ptr<IMDReplyChannel> replies,
                     IMDTimeoutMechanism timeout = IMDTimeoutMechanism::clockThread);
    ~IMDServerRuntime();

    // The runtime of this server process. Made on first use with the process's
    // program name, libimobiledevice and standard output.
    static IMDServerRuntime& process();

    // The server's name (the program name, e.g. "imd_info"): the label of its
    // lockdown client and of every service it starts.
    const std::string& name() const { return name_; }
    IMDDeviceAccess& access() { return *access_; }
    IMDReplyChannel& replies() { return *replies_; }

    // Seconds; a negative interval means no time-out. Call before initialize().
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    double timeoutInterval() const { return timeoutInterval_; }

    // Starts the time-out clock, sets the libraries' debug level and marks the
    // runtime initialised. Every server main calls it first.
    void initialize();
    bool isInitialized() const { return initialized_; }
    void stopTimeoutClock();
    // Stops the clock and returns status: how every server run ends.
    int finish(int status) {
        stopTimeoutClock();
        return status;
    }

    // Write the reply; each returns the server's exit status. A success reply
    // that cannot be serialised becomes an error reply.
    int serializeResponse(IMDValue response);
    int serializeDeviceResponse(IMDValue response, const std::optional<IMDValue::Dictionary>& deviceID);
    int serializeErrorResponse(const IMDError& error);

private:
    void checkInitialized() const;
    void timeoutFired();
    // The "Server timeout." reply and its exit status; none when it cannot be serialised.
    std::optional<std::pair<std::string, int>> timeoutReply() const;

    std::string name_;
    std::shared_ptr<IMDDeviceAccess> access_;
    std::shared_ptr<IMDReplyChannel> replies_;
    double timeoutInterval_ = kIMDRunnerDefaultTimeoutInterval;
    bool initialized_ = false;
    IMDTimeoutMechanism timeoutMechanism_;
    bool alarmArmed_ = false;
    IMDTimeoutClock clock_;
};

// When args hold no UDID after the program name, writes the error reply
// "Device UDID must be provided." (code 1) and returns true.
[[nodiscard]] bool IMDReplyIfUDIDMissing(IMDServerRuntime& runtime, const std::vector<std::string>& args);

// Writes the error reply of a failed library step; returns its status.
[[nodiscard]] IMDStatus IMDReplyLibraryFailure(IMDServerRuntime& runtime, const char* api, IMDStatus status);

// Opens a device handle; on failure writes the "idevice_new_with_options"
// error reply and returns the status.
[[nodiscard]] IMDStatus IMDServerOpenDevice(IMDServerRuntime& runtime, const std::string& udid, int lookupOptions,
                              std::unique_ptr<IMDDevice>& deviceOut);

// Opens a lockdown client with handshake, or gives the missing-pair-record
// status without contacting lockdown when this computer holds no pair record
// (the library's handshake would start pairing). Writes no reply.
[[nodiscard]] IMDStatus IMDOpenPairedLockdownClient(IMDServerRuntime& runtime, IMDDevice& device,
                                      std::unique_ptr<IMDLockdownClient>& clientOut);

// Before starting a device service (whose start makes a handshake): writes the
// missing-pair-record error reply and returns its status when there is no pair
// record; 0 otherwise.
[[nodiscard]] IMDStatus IMDReplyIfNotPaired(IMDServerRuntime& runtime, IMDDevice& device);

// The program name of this process, as started (e.g. "imd_info"); empty when
// it cannot be read.
std::string IMDRunnerName();

// Lookup options from a server's arguments (args[0] is the program name):
// "1" gives USB only, "2" network only, anything else (or no argument) both.
int IMDParseDeviceOptionsFromArguments(const std::vector<std::string>& args);

// Reads one lockdown value as a string; stringOut is set only when the read
// succeeds and gives a string. Returns the lockdown status.
[[nodiscard]] IMDStatus IMDReadLockdownString(IMDLockdownClient& lockdown, const char* domain, const char* key,
                                std::optional<std::string>& stringOut);

// Reads a whole lockdown domain; nullopt with *errorOut set on failure. A value
// that is not a dictionary is returned with a diagnostic.
std::optional<IMDValue> IMDReadLockdownDomainDictionary(IMDLockdownClient& lockdown, const char* domain,
                                                         IMDError* errorOut);

// The result of reading a device's companion registry.
struct IMDCompanionIdentifiers {
    IMDStatus status = 0;
    // The failing step's name when status is not 0.
    const char* failedStep = nullptr;
    // The identifiers (strings) of the registry.
    std::vector<std::string> identifiers;
    // Registry entries that are no identifier, as errors (one per entry).
    std::vector<IMDError> invalidEntries;
};

// The identifiers of the companion devices paired with a device. A registry
// that says there are no companions gives an empty list and status 0.
IMDCompanionIdentifiers _IMDFetchCompanionDeviceIdentifiers(IMDDevice& device, const std::string& label);

} // namespace WexIMD
