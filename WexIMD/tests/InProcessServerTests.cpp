// Servers run in-process against an in-memory device access, for what a
// usbmuxd cannot make a library do.

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"

#include <gtest/gtest.h>

namespace WexIMD {
namespace {

struct Scripted {
    std::vector<IMDDeviceListEntry> list;
    IMDStatus listStatus = 0;
    IMDStatus handshake = 0;
    bool udidReadable = true;
    IMDValue::Dictionary values;
};

class ScriptedLockdown final : public IMDLockdownClient {
public:
    explicit ScriptedLockdown(const Scripted& script) : script_(script) {}
    IMDStatus getValue(const char* domain, const char* key, IMDValue& valueOut) override {
        const auto* found = key != nullptr && domain == nullptr ? script_.values.find(key) : nullptr;
        if (found == nullptr) {
            return -12;
        }
        valueOut = *found;
        return 0;
    }
    IMDStatus setValue(const char*, const char*, const IMDValue&) override { return 0; }
    IMDStatus pair() override { return 0; }
    IMDStatus unpair() override { return 0; }
    IMDStatus goodbye() override { return 0; }

private:
    const Scripted& script_;
};

class ScriptedDevice final : public IMDDevice {
public:
    explicit ScriptedDevice(const Scripted& script) : script_(script) {}
    std::optional<std::string> udid() override {
        return script_.udidReadable ? std::optional<std::string>("SCRIPTED-UDID") : std::nullopt;
    }
    bool hasPairRecord() override { return true; }
    IMDStatus newLockdownClient(bool handshake, const std::string&, std::unique_ptr<IMDLockdownClient>& out) override {
        if (handshake && script_.handshake != 0) {
            return script_.handshake;
        }
        out = std::make_unique<ScriptedLockdown>(script_);
        return 0;
    }
    IMDStatus startCompanionProxy(const std::string&, std::unique_ptr<IMDCompanionProxyClient>&) override { return -3; }
    IMDStatus startSpringboardServices(const std::string&, std::unique_ptr<IMDPropertyListService>&) override {
        return -256;
    }

private:
    const Scripted& script_;
};

class ScriptedAccess final : public IMDDeviceAccess {
public:
    explicit ScriptedAccess(const Scripted& script) : script_(script) {}
    void setDebugLevel(int) override {}
    IMDStatus getDeviceList(std::vector<IMDDeviceListEntry>& out) override {
        out = script_.list;
        return script_.listStatus;
    }
    IMDStatus newDevice(const std::string&, int, std::unique_ptr<IMDDevice>& out) override {
        out = std::make_unique<ScriptedDevice>(script_);
        return 0;
    }
    IMDStatus subscribeEvents(EventHandler, WexBase::Cancellable&) override { return 0; }

private:
    const Scripted& script_;
};

// Runs a server in this process and returns its exit status and reply.
template <typename Server>
std::pair<int, IMDValue> runInProcess(const Scripted& script, Server server, const std::vector<std::string>& args) {
    std::string output;
    auto channel = std::make_shared<IMDReplyChannel>([&output](std::string_view text) { output.append(text); },
                                                     [](int) { ADD_FAILURE() << "unexpected time-out"; });
    IMDServerRuntime runtime(args.at(0), std::make_shared<ScriptedAccess>(script), channel);
    const int status = server(runtime, args);
    auto reply = IMDParsePropertyList(output);
    EXPECT_TRUE(reply) << output;
    return {status, reply.value_or(IMDValue())};
}

TEST(InProcessServers, DeviceListSkipsAnEntryWithoutUDIDAndReportsListFailures) {
    Scripted script;
    script.list = {{std::nullopt, 1}, {"A", 1}, {"B", 2}};
    auto [status, reply] = runInProcess(script, IMDDeviceListServerRun, {"imd_list"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(IMDValueFind(*IMDValueFind(reply, "response"), "Devices")->arrayValue()->size(), 2u);

    script.listStatus = -2;
    std::tie(status, reply) = runInProcess(script, IMDDeviceListServerRun, {"imd_list"});
    EXPECT_EQ(status, -2);
    IMDError error;
    EXPECT_FALSE(IMDResponseUnwrap(reply, &error));
    EXPECT_EQ(error.domain, kIMDDeviceErrorDomain);
    EXPECT_EQ(error.failureReason(), "Unknown device error from libimobiledevice.");
}

TEST(InProcessServers, DeviceInformationIdentityAndHandshakeFailures) {
    Scripted script;
    script.values = {{"DeviceName", IMDValue("Phone")}};
    script.udidReadable = false;
    auto [status, reply] = runInProcess(script, IMDDeviceInfoServerRun, {"imd_info", "SCRIPTED-UDID", "1"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(IMDValueFind(reply, "deviceID"), nullptr); // the UDID could not be read
    EXPECT_EQ(*IMDValueFind(*IMDValueFind(reply, "response"), "DeviceName"), IMDValue("Phone"));

    script.udidReadable = true;
    std::tie(status, reply) = runInProcess(script, IMDDeviceInfoServerRun, {"imd_info", "SCRIPTED-UDID", "1"});
    // No "BluetoothAddress" in lockdown: the identity's address is empty.
    EXPECT_EQ(*IMDValueFind(*IMDValueFind(reply, "deviceID"), "address"), IMDValue(""));

    script.handshake = -5; // an SSL failure is no unpaired status: the request fails
    std::tie(status, reply) = runInProcess(script, IMDDeviceInfoServerRun, {"imd_info", "SCRIPTED-UDID", "1"});
    EXPECT_EQ(status, -5);
    IMDError error;
    EXPECT_FALSE(IMDResponseUnwrap(reply, &error));
    EXPECT_EQ(error.failureReason(), "Connection failed (SSL error).");
}

} // namespace
} // namespace WexIMD
