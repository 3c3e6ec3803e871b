#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <fmt/format.h>

namespace WexIMD {

namespace {

// The pairing server sets its own time-out: the user may take a while to
// answer the trust dialog.
constexpr double kPairingTimeoutInterval = 20.0;

int writePairingState(IMDServerRuntime& runtime, IMDDevicePairingState state) {
    return runtime.serializeResponse(IMDValue(
        IMDValue::Dictionary{{kIMDDeviceInfoPairingState, IMDValue(static_cast<std::uint32_t>(state))}}));
}

// Opens the device over USB only and a lockdown client without handshake;
// on failure writes the error reply and returns the status.
IMDStatus openForPairing(IMDServerRuntime& runtime, const std::string& udid, std::unique_ptr<IMDDevice>& device,
                         std::unique_ptr<IMDLockdownClient>& lockdown) {
    if (const IMDStatus status = IMDServerOpenDevice(runtime, udid, kIMDLookupUSBMux, device)) {
        return status;
    }
    const IMDStatus status = device->newLockdownClient(false, runtime.name(), lockdown);
    return status == 0 ? 0 : IMDReplyLibraryFailure(runtime, "lockdownd_client_new", status);
}

// The reply to a pairing step that did not succeed: the pairing state for an
// unpaired-device status, else the step's error. Returns the status.
IMDStatus replyPairingFailure(IMDServerRuntime& runtime, const char* api, IMDStatus status) {
    if (IMDLockdownErrorIsUnpairedDeviceError(status)) {
        writePairingState(runtime, IMDDevicePairingStateFromLockdownErrorCode(status));
        return status;
    }
    return IMDReplyLibraryFailure(runtime, api, status);
}

IMDStatus pairDevice(IMDServerRuntime& runtime, const std::string& udid) {
    std::unique_ptr<IMDDevice> device;
    std::unique_ptr<IMDLockdownClient> lockdown;
    IMDStatus status = openForPairing(runtime, udid, device, lockdown);
    if (status != 0) {
        return status;
    }
    status = lockdown->pair();
    if (status != 0) {
        return replyPairingFailure(runtime, "lockdownd_pair", status);
    }
    // The session ends either way; the next client does its own handshake.
    (void)lockdown->goodbye();
    lockdown.reset();
    status = device->newLockdownClient(true, runtime.name(), lockdown);
    if (status != 0) {
        return replyPairingFailure(runtime, "lockdownd_client_new_with_handshake", status);
    }
    writePairingState(runtime, IMDDevicePairingState::paired);
    return 0;
}

IMDStatus unpairDevice(IMDServerRuntime& runtime, const std::string& udid) {
    std::unique_ptr<IMDDevice> device;
    std::unique_ptr<IMDLockdownClient> lockdown;
    IMDStatus status = openForPairing(runtime, udid, device, lockdown);
    if (status != 0) {
        return status;
    }
    status = lockdown->unpair();
    if (status != 0) {
        return IMDReplyLibraryFailure(runtime, "lockdownd_unpair", status);
    }
    writePairingState(runtime, IMDDevicePairingState::unpaired);
    return 0;
}

} // namespace

int IMDPairingServerMain(int argc, char** argv) {
    return IMDPairingServerRun(IMDServerRuntime::process(), IMDArgumentsFromArgv(argc, argv));
}

int IMDPairingServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args) {
    runtime.setTimeoutInterval(kPairingTimeoutInterval);
    runtime.initialize();
    int status = 0;
    if (args.size() < 3) {
        status = runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Action and device UDID must be provided.", 1));
    } else {
        const std::string& action = args[1];
        const std::string& udid = args[2];
        IMDWriteDiagnostic(fmt::format("Requested action {} for device {}\n", action, IMDShortUDID(udid)));
        if (action == kIMDPairingServerActionPair) {
            status = pairDevice(runtime, udid);
        } else if (action == kIMDPairingServerActionUnpair) {
            status = unpairDevice(runtime, udid);
        } else {
            runtime.serializeErrorResponse(IMDErrorCreateWithMessage("Unsupported action", 5));
            status = 1;
        }
    }
    runtime.stopTimeoutClock();
    return status;
}

} // namespace WexIMD
