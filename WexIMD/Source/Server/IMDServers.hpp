#pragma once

// The mobile-device servers. Each main runs once in a process of its own,
// started under its program name with its arguments (argv[0] is the program
// name), performs one lockdown request and prints one reply; its result is the
// process's exit status. Each Run function is the same server against a given
// runtime, so that its logic can run in-process against a fake device.

#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace WexIMD {

// The pairing state of a device (the value of "PairingState").
enum class IMDDevicePairingState : std::uint32_t {
    invalid = 0,
    waitingForResponse = 1,
    denied = 2,
    locked = 3,
    paired = 4,
    unpaired = 5,
};

// -17, -35 and -37 give locked; -18 denied; -19 waiting; anything else invalid.
IMDDevicePairingState IMDDevicePairingStateFromLockdownErrorCode(std::int32_t code);

// Key lists.
const std::vector<std::string>& IMDDeviceInfoKeys();
const std::vector<std::string>& IMDUnpairedDeviceInfoKeys();
// Keys whose failed read is not reported as a warning.
const std::vector<std::string>& IMDIgnoreReadFailureInfoKeys();
const std::vector<std::string>& IMDCompanionKeys();
const std::vector<std::string>& IMDOptionalCompanionKeys();

// "imd_list": no arguments.
int IMDDeviceListServerMain(int argc, char** argv);
int IMDDeviceListServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args);

// "imd_info": UDID, optional connection type, optional
// "--include-companion-identifiers".
int IMDDeviceInfoServerMain(int argc, char** argv);
int IMDDeviceInfoServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args);

// "imd_pairing": action ("pair" or "unpair"), UDID.
int IMDPairingServerMain(int argc, char** argv);
int IMDPairingServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args);

// "imd_battery": UDID (a connection type, when given, is not used).
int IMDBatteryServerMain(int argc, char** argv);
int IMDBatteryServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args);

// "imd_companion" and "imd_companion_battery": parent UDID, its connection
// type, then zero or more companion identifiers.
int IMDCompanionServerMain(int argc, char** argv);
int IMDCompanionBatteryServerMain(int argc, char** argv);
int IMDCompanionServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args, bool batteryOnly);

// "imd_config": UDID, lockdown domain, key, value.
int IMDConfigServerMain(int argc, char** argv);
int IMDConfigServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args);
// 0 when domain and key may be written; else 1 after writing the error reply.
int IMDCheckDeviceConfigAllowListed(IMDServerRuntime& runtime, const char* domain, const char* key);

// "imd_events": no arguments; IMDEventsServer.hpp.

// "imd_wallpaper": UDID, connection type, wallpaper name (0 lock screen, 1 home
// screen), width in pixels.
int IMDWallpaperServerMain(int argc, char** argv);
int IMDWallpaperServerRun(IMDServerRuntime& runtime, const std::vector<std::string>& args);

// argv as a list.
std::vector<std::string> IMDArgumentsFromArgv(int argc, char** argv);

} // namespace WexIMD
