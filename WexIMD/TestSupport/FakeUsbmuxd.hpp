#pragma once

// A fake usbmuxd on a Unix socket that plays attached devices, for tests
// without a phone. Point the client library at it with
// USBMUXD_SOCKET_ADDRESS=<socketAddress()>.
//
// It answers the multiplexer requests (device list, listen, BUID, pair
// records, connect) and, behind a connect, plays each device's lockdown service
// (values, sessions without TLS, pairing, services), its companion proxy and
// its springboard services. Every wait is bounded: the fake stops and joins all
// its threads when destroyed, and a device that "never answers" only holds its
// connection until then.
//
//   FakeUsbmuxd usbmuxd(directory / "usbmuxd.sock");
//   usbmuxd.addDevice(FakeDevice::iPhone("00008030-0000000000000001"));
//   // run a server with USBMUXD_SOCKET_ADDRESS=usbmuxd.socketAddress()
//   EXPECT_EQ(usbmuxd.count("00008030-0000000000000001", "Pair"), 0);

#include "WexIMD/Source/Support/IMDValue.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace WexIMD::Testing {

// A companion device (Watch) behind a device's companion proxy.
struct FakeCompanion {
    std::string udid;
    // Registry values by key.
    IMDValue::Dictionary values;
    // Keys the proxy answers as unsupported.
    std::set<std::string> unsupportedKeys;
};

struct FakeDevice {
    std::string udid;
    // "USB" or "Network" (network devices are listed, not connected to).
    std::string connectionType = "USB";
    // Lockdown values by domain; "" is the default domain.
    std::map<std::string, IMDValue::Dictionary> domains;
    // Keys of the default domain whose read fails ("GetProhibited").
    std::set<std::string> prohibitedKeys;
    // Whether usbmuxd holds a pair record for the device.
    bool hasPairRecord = true;
    // The lockdown error answered to StartSession ("PasswordProtected" ...).
    std::optional<std::string> sessionError;
    // The lockdown error answered to Pair ("PairingDialogResponsePending" ...).
    std::optional<std::string> pairError;
    // Lockdown errors answered to the first Pair requests, one each, before
    // pairError applies ({"PairingDialogResponsePending"}: the user answers
    // the trust dialog after the first request).
    std::vector<std::string> pairErrorSequence;
    // Lockdown reads every request and answers none.
    bool neverAnswers = false;
    // Lockdown answers every GetValue with these bytes as they are (a device
    // whose reply breaks the reader).
    std::optional<WexBase::Data> rawValueReply;
    // The companion registry's error ("NoPairedWatches" ...) in place of the
    // list of companions.
    std::optional<std::string> registryError;
    // Extra registry entries after the companions' identifiers.
    IMDValue::Array extraRegistryEntries;
    std::vector<FakeCompanion> companions;
    std::uint64_t interfaceOrientation = 1;
    // The springboard's wallpaper preview; none answers without "pngData".
    std::optional<WexBase::Data> wallpaperPNG;

    // A paired iPhone with device information and a battery domain.
    static FakeDevice iPhone(std::string udid);
    // A Watch with every companion registry key.
    static FakeCompanion watch(std::string udid, std::int64_t batteryLevel);
};

// An RSA public key in PKCS#1 PEM form, made for the tests (the device's
// "DevicePublicKey" that pairing certifies).
std::string makeTestDevicePublicKeyPEM();

class FakeUsbmuxd {
public:
    explicit FakeUsbmuxd(std::filesystem::path socketPath);
    ~FakeUsbmuxd();

    FakeUsbmuxd(const FakeUsbmuxd&) = delete;
    FakeUsbmuxd& operator=(const FakeUsbmuxd&) = delete;

    // "UNIX:<path>", the value of USBMUXD_SOCKET_ADDRESS.
    std::string socketAddress() const;

    // Attaches a device and tells every listener.
    void addDevice(FakeDevice device);
    // Detaches a device and tells every listener.
    void removeDevice(const std::string& udid);

    // The device as it stands now (values written, pair record).
    FakeDevice device(const std::string& udid) const;

    // Every request a device was sent, in order: lockdown requests by name
    // ("QueryType", "GetValue", "StartSession", "Pair", "SetValue" ...), service
    // commands ("GetDeviceRegistry", "getWallpaperPreviewImage" ...), and the
    // multiplexer's pair-record requests ("ReadPairRecord", "SavePairRecord").
    std::vector<IMDValue::Dictionary> requests(const std::string& udid) const;
    // How many requests named name a device was sent.
    int count(const std::string& udid, const std::string& name) const;

private:
    struct Attached {
        FakeDevice device;
        std::uint32_t deviceID = 0;
        WexBase::Data pairRecord;
        std::vector<IMDValue::Dictionary> requests;
    };

    void acceptLoop();
    void serve(int connection);
    void serveLockdown(int connection, std::uint32_t deviceID);
    void serveCompanionProxy(int connection, std::uint32_t deviceID);
    void serveSpringboard(int connection, std::uint32_t deviceID);
    void notifyListeners(const IMDValue::Dictionary& message) WEX_REQUIRES(listenerWriteMutex_);
    Attached* findLocked(std::uint32_t deviceID) WEX_REQUIRES(mutex_);
    Attached* findLocked(const std::string& udid) WEX_REQUIRES(mutex_);
    // The next request on a device service connection, recorded under the
    // value of nameKey, with a copy of its device; nullopt when the connection
    // or the device ended.
    std::optional<std::pair<IMDValue, FakeDevice>> nextRequest(int connection, std::uint32_t deviceID,
                                                                const char* nameKey);

    std::filesystem::path socketPath_;
    platform::posix::FileDescriptor listener_;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable WexBase::UnfairLock mutex_;
    std::vector<Attached> devices_ WEX_GUARDED_BY(mutex_);
    std::uint32_t nextDeviceID_ WEX_GUARDED_BY(mutex_) = 1;
    std::vector<int> connections_ WEX_GUARDED_BY(mutex_);
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_ WEX_GUARDED_BY(mutex_);
    std::set<int> listeners_ WEX_GUARDED_BY(mutex_);
    // Held while a notification goes out, and while a Listen sends its list.
    WexBase::UnfairLock listenerWriteMutex_;
};

} // namespace WexIMD::Testing
