// The mobile-device service and its client as real processes: a private
// dbus-daemon per test starts the service on demand from the build tree's
// service file, and the service runs the real server tool against a fake
// usbmuxd.

#include "services/mobile-device-service/WexIMDService.hpp"

#include "WexIMD/ServiceClient/WexIMDServiceClient.hpp"
#include "WexIMD/ServiceClient/WexIMDServiceProtocol.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/DeepPropertyList.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace WexIMD;
using namespace WexTesting;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPhoneUDID = "00008030-0000000000000001";

// Every wait of these tests: long enough for a first start under load.
constexpr auto kWait = 30s;

IMDValue::Dictionary waitForReply(const std::function<void(WexIMDServiceClient::ReplyHandler)>& request) {
    auto replies = std::make_shared<Inbox<IMDValue::Dictionary>>();
    request([replies](IMDValue::Dictionary reply) { replies->push(std::move(reply)); });
    const auto values = replies->waitFor(1, kWait);
    return values.empty() ? IMDValue::Dictionary{{"timedOut", IMDValue(true)}} : values.front();
}

// Whether line arrives in the inbox within the bound.
bool arrives(Inbox<std::string>& inbox, const std::string& line) {
    const auto contains = [&](const std::vector<std::string>& lines) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    return contains(inbox.waitUntil(contains, kWait));
}

// Resident memory of a process in bytes: now ("VmRSS") or at its peak so far ("VmHWM").
std::optional<std::size_t> residentBytes(pid_t process, const std::string& field = "VmRSS") {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return std::nullopt;
}

std::optional<std::int64_t> errorCode(const IMDValue::Dictionary& reply) {
    const auto* error = reply.find(kIMDResponseErrorKey);
    if (error == nullptr) return std::nullopt;
    const auto* code = IMDValueFind(*error, kIMDErrorResponseCodeKey);
    return code ? code->integerValue() : std::nullopt;
}

class MobileDeviceService : public ::testing::Test {
protected:
    void SetUp() override {
        static int runs = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("wexlo-imdsvc-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "home");
        usbmuxd_ = std::make_unique<Testing::FakeUsbmuxd>(folder_ / "usbmuxd.sock");
        usbmuxd_->addDevice(Testing::FakeDevice::iPhone(kPhoneUDID));
        // The bus starts the service with this environment: the fake usbmuxd
        // and the test settings reach the service and its servers through it.
        setenv("USBMUXD_SOCKET_ADDRESS", usbmuxd_->socketAddress().c_str(), 1);
        setenv("HOME", (folder_ / "home").c_str(), 1);
        setenv("WEXLO_TESTING", "1", 1);
        bus_.emplace(folder_, WEXLO_DBUS_SERVICE_DIRECTORY);
    }

    void TearDown() override {
        // The service and its events server end with their bus.
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
        usbmuxd_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The service's process, once the bus has started it.
    std::optional<pid_t> serviceProcess() const {
        for (const pid_t process : bus_->startedProcesses()) {
            std::error_code error;
            const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
            if (!error && executable == std::filesystem::canonical(WEXLO_IMD_SERVICE_EXECUTABLE)) return process;
        }
        return std::nullopt;
    }

    std::optional<platform::xpc::XPCEndpoint> serviceEndpoint(WexIMDServiceClient& client) {
        Inbox<std::optional<platform::xpc::XPCEndpoint>> endpoints;
        client.getServiceEndpoint([&](auto endpoint, auto) { endpoints.push(std::move(endpoint)); });
        const auto values = endpoints.waitFor(1, kWait);
        return values.empty() ? std::nullopt : values.front();
    }

    // The service's answer to a battery request for the device.
    static IMDValue::Dictionary batteryReply(WexIMDServiceClient& client, const std::string& udid) {
        auto reply = waitForReply([&](auto done) { client.deviceBatteryWithUDID(udid, 1, done); });
        EXPECT_FALSE(reply.contains("timedOut")) << udid;
        return reply;
    }

    // The service process that answered before (its bus connection) answers a good request.
    void expectTheSameServiceAnswers(WexIMDServiceClient& client, const platform::xpc::XPCEndpoint& before) {
        const auto battery = batteryReply(client, kPhoneUDID);
        EXPECT_TRUE(battery.contains(kIMDResponseDataKey)) << "no response in the reply";
        const auto after = serviceEndpoint(client);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->busName, before.busName) << "the service lost its connection";
    }

    std::filesystem::path folder_;
    std::unique_ptr<Testing::FakeUsbmuxd> usbmuxd_;
    std::optional<PrivateSessionBus> bus_;
};

} // namespace

TEST(ServerErrorBlob, KeepsTheLastTwoPiecesOfStandardError) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a\nb\nc\n", "c\n"},
        {"only line", "only line"},
        {"one\ntwo", "one\ntwo"},
        {"x\ny\nz", "y\nz"},
        {"", std::nullopt},
    };
    for (const auto& [standardError, blob] : cases) {
        EXPECT_EQ(WexIMDServerErrorBlob(standardError), blob) << standardError;
    }
}

// A device value nested too deep for the bus once cost the service its bus
// connection (the daemon drops a connection that sends such a message): now
// the server refuses it, the client hears an error, and the same service
// process answers the next request.
TEST_F(MobileDeviceService, ADeviceValueNestedTooDeepIsAnErrorAndTheServiceStays) {
    auto deep = Testing::FakeDevice::iPhone("00008030-00000000000000DEEP");
    IMDValue nested(1);
    for (int level = 0; level < 30; ++level) nested = IMDValue(IMDValue::Dictionary{{"level", nested}});
    deep.domains["com.apple.mobile.battery"]["Nested"] = nested;
    usbmuxd_->addDevice(deep);

    auto client = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    const auto before = serviceEndpoint(*client);
    ASSERT_TRUE(before);
    const auto refused = batteryReply(*client, deep.udid);
    EXPECT_TRUE(errorCode(refused)) << "a deep value was passed on";

    expectTheSameServiceAnswers(*client, *before);
}

// libimobiledevice reads a device's replies inside the server process, out of
// the base layer's reach, and libplist's reader overflows its stack on a
// binary reply nested 100,000 deep. Only that server process dies: the
// caller hears an error naming the signal, and the same service process
// answers the next request.
TEST_F(MobileDeviceService, AServerKilledByItsDevicesReplyIsAnErrorAndTheServiceStays) {
    // libplist checks each level against every level above it, so filling
    // the usual 8 MiB stack takes some 20 s: the processes of this bus get
    // 1 MiB, which overflows at about 12,000 levels. The address sanitizer's
    // report of the overflow would outlast the server's own time-out; without
    // its handler the server dies of the signal, as a release build does.
    ASSERT_TRUE(bus_->stop());
    ScopedEnvironment environment;
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.set("ASAN_OPTIONS", std::string(options ? options : "") + (options ? ":" : "") + "handle_segv=0");
    rlimit stack{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    const rlimit small{std::min<rlim_t>(stack.rlim_cur, 1 << 20), stack.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
    bus_.emplace(folder_, WEXLO_DBUS_SERVICE_DIRECTORY);
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &stack), 0);

    auto hostile = Testing::FakeDevice::iPhone("00008030-00000000000000BAD");
    hostile.rawValueReply = WexTesting::deeplyNestedBinaryPropertyList(100000);
    usbmuxd_->addDevice(hostile);

    auto client = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    const auto before = serviceEndpoint(*client);
    ASSERT_TRUE(before);
    const auto failed = batteryReply(*client, hostile.udid);
    EXPECT_EQ(errorCode(failed), SIGSEGV) << "the server did not die of its device's reply";
    EXPECT_FALSE(failed.contains(kIMDResponseDataKey));
    EXPECT_GT(usbmuxd_->count(hostile.udid, "GetValue"), 0) << "the device was never asked";
    expectTheSameServiceAnswers(*client, *before);
}

TEST_F(MobileDeviceService, RunsARequestAndRefusesNamesOutsideTheServerTable) {
    auto client = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    const auto battery = waitForReply([&](auto done) { client->deviceBatteryWithUDID(kPhoneUDID, 1, done); });
    ASSERT_TRUE(battery.contains(kIMDResponseDataKey)) << "no response in the reply";
    EXPECT_EQ(IMDEntry(battery, kIMDResponseDeviceIDKey)[kIMDDeviceIdentifierUDID], IMDValue(kPhoneUDID));

    // The client refuses on its own; the service refuses what a client sends
    // anyway, and starts nothing.
    const auto refusedLocally = waitForReply([&](auto done) { client->invokeServer("../../bin/true", {}, 10s, done); });
    EXPECT_TRUE(errorCode(refusedLocally));
    const auto endpoint = serviceEndpoint(*client);
    ASSERT_TRUE(endpoint);
    platform::xpc::XPCClient raw(platform::xpc::BusServiceAddress::endpoint(*endpoint), {});
    raw.connect();
    ASSERT_TRUE(raw.serviceObject());
    for (const std::string name : {"imd_test", "/bin/true", "imd_list/../imd_list", ""}) {
        const auto reply = raw.serviceObject()->call(kWexIMDInvokeServerMember,
                                                     {platform::xpc::XPCObject::string(name),
                                                      platform::xpc::XPCObject::array(), platform::xpc::XPCObject::double_(10)},
                                                     20s);
        ASSERT_EQ(reply.size(), 1u);
        const auto value = IMDValueFromXPCObject(reply.front());
        const auto* dictionary = value.dictionaryValue();
        ASSERT_TRUE(dictionary) << name;
        EXPECT_EQ(errorCode(*dictionary), 123) << name;
    }
}

TEST_F(MobileDeviceService, SubscriberFollowsTheServiceAcrossARestart) {
    auto subscriber = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    Inbox<std::string> lines;
    Inbox<std::optional<IMDError>> subscribed;
    subscriber->subscribeToDeviceEvents([&](const std::string& line) { lines.push(line); },
                                        [&](std::optional<IMDError> error) { subscribed.push(std::move(error)); });
    ASSERT_EQ(subscribed.waitFor(1, kWait).size(), 1u);
    EXPECT_FALSE(subscribed.waitFor(1, kWait).front());

    // A second subscription on the same client is refused.
    Inbox<std::optional<IMDError>> second;
    subscriber->subscribeToDeviceEvents([](const std::string&) {}, [&](auto error) { second.push(std::move(error)); });
    ASSERT_EQ(second.waitFor(1, kWait).size(), 1u);
    ASSERT_TRUE(second.waitFor(1, kWait).front());
    EXPECT_EQ(second.waitFor(1, kWait).front()->code, 33);

    usbmuxd_->addDevice(Testing::FakeDevice::iPhone("00008030-0000000000000002"));
    ASSERT_TRUE(arrives(lines, "1,1,00008030-0000000000000002")) << "no event before the restart";

    // Another client's invalidate leaves the service running ...
    auto other = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    const auto firstInstance = serviceEndpoint(*other);
    ASSERT_TRUE(firstInstance);
    other->invalidate();
    auto third = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    EXPECT_EQ(serviceEndpoint(*third), firstInstance);

    // ... asking it to terminate ends it; the next request starts a new one,
    // and the subscriber subscribes again by itself.
    third->invalidateTerminatingService(true);
    auto restarter = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    std::optional<platform::xpc::XPCEndpoint> secondInstance;
    for (int attempt = 0; attempt < 50 && (!secondInstance || secondInstance == firstInstance); ++attempt) {
        std::this_thread::sleep_for(100ms);
        restarter = WexIMDServiceClient::make(std::nullopt, std::nullopt);
        secondInstance = serviceEndpoint(*restarter);
    }
    ASSERT_TRUE(secondInstance);
    ASSERT_NE(secondInstance, firstInstance);

    usbmuxd_->addDevice(Testing::FakeDevice::iPhone("00008030-0000000000000003"));
    EXPECT_TRUE(arrives(lines, "1,1,00008030-0000000000000003")) << "no event after the restart";
}

TEST_F(MobileDeviceService, RefusesAClientWithoutTheProductsIdentity) {
    const auto [intruder, output] = spawnWithOutput({WEXLO_IMD_SERVICE_INTRUDER});
    ASSERT_GT(intruder, 0);
    const auto text = readOutput(output, 60s);
    close(output);
    if (!text) kill(intruder, SIGKILL);
    waitpid(intruder, nullptr, 0);
    ASSERT_TRUE(text) << "the intruder did not finish";
    EXPECT_EQ(*text, platform::xpc::XPCError::domainName() + " " +
                         std::to_string(static_cast<int>(platform::xpc::XPCError::Code::refused)) + "\n");
}

TEST_F(MobileDeviceService, TellsEveryClientItsUptimeAndEndsAtTheCPULimit) {
    Inbox<double> uptimes;
    auto first = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    auto second = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    for (auto& client : {first, second}) {
        client->setServiceReachedResourceLimit([&](double uptime) { uptimes.push(uptime); });
        ASSERT_TRUE(serviceEndpoint(*client));
    }

    const auto service = serviceProcess();
    ASSERT_TRUE(service) << "the service process was not found";

    // The kernel sends SIGXCPU at the soft limit; the hard limit lies a few
    // seconds above it so that the service can still tell its clients.
    std::ifstream limits("/proc/" + std::to_string(*service) + "/limits");
    std::string line;
    while (std::getline(limits, line) && line.rfind("Max cpu time", 0) != 0) {
    }
    EXPECT_NE(line.find("1152"), std::string::npos) << line;
    EXPECT_NE(line.find("1157"), std::string::npos) << line;

    ASSERT_EQ(kill(*service, SIGXCPU), 0);
    const auto heard = uptimes.waitFor(2, kWait);
    ASSERT_EQ(heard.size(), 2u);
    for (const double uptime : heard) EXPECT_GE(uptime, 0.0);

    const auto status = bus_->waitForExit(*service, kWait);
    ASSERT_TRUE(status) << "the service did not end";
    if (*status != -1) {
        EXPECT_EQ(*status, 24);
    }
    EXPECT_EQ(uptimes.waitFor(3, 500ms).size(), 2u) << "a client heard the limit twice";
}

// A process that connects, forks and executes an installed program while its
// child keeps the connection: the service checked the connection when the
// bus announced it, so neither the device list nor "terminate" from the
// child gets through, though the process now runs an installed program.
TEST_F(MobileDeviceService, RefusesAConnectionLentAcrossAnExec) {
    auto client = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    // Running before the borrower connects, so that it sees the announcement.
    const auto before = serviceEndpoint(*client);
    ASSERT_TRUE(before);
    const auto service = serviceProcess();
    ASSERT_TRUE(service);

    const auto borrower = runUntilOutputCloses({WEXLO_XPC_TEST_BORROWER, WEXLO_XPC_TEST_INSTALLED_PROGRAM,
                                                kWexIMDServiceName, kWexIMDInvokeServerMember,
                                                std::string("!") + kWexIMDTerminateMember},
                                               kWait);
    ASSERT_TRUE(borrower.output) << "the borrower did not finish";
    EXPECT_EQ(borrower.executable, std::filesystem::canonical(WEXLO_XPC_TEST_INSTALLED_PROGRAM)) << "it did not exec";
    EXPECT_EQ(*borrower.output, WexBase::BuildIdentity::identifier("XPC") + ".Error.Refused\nsent\n");

    // The terminate was dropped: the same process still serves (it would end 100 ms after one).
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(serviceEndpoint(*client), before);
    EXPECT_EQ(kill(*service, 0), 0);
}

// A suite of its own: under the sanitizers each refused 1 MiB call costs the
// service about 0.1 s (sd-bus reads a large message in pieces, and the
// sanitizer's realloc copies it each time), so the flood is 200 calls.
using MobileDeviceServiceFlood = MobileDeviceService;

// A refused peer's calls are dropped unread as they come, not held: 200
// calls of 1 MiB each (64 at a time) never take the service's resident
// memory (its peak) 50 MB beyond where it started, and a client's request
// made meanwhile is answered.
TEST_F(MobileDeviceServiceFlood, RefusedCallsDoNotPileUpInMemory) {
    // The address sanitizer keeps up to 256 MB of freed blocks resident (its
    // quarantine); the service started here keeps 16 MB, so that resident
    // memory shows what the service holds. Builds without it ignore this.
    ASSERT_TRUE(bus_->stop());
    bus_.reset();
    ScopedEnvironment environment;
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.set("ASAN_OPTIONS", std::string(options != nullptr ? options : "") + ":quarantine_size_mb=16");
    bus_.emplace(folder_, WEXLO_DBUS_SERVICE_DIRECTORY);

    auto client = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    const auto first = waitForReply([&](auto done) { client->deviceList(done); });
    ASSERT_FALSE(first.contains("timedOut"));
    const auto service = serviceProcess();
    ASSERT_TRUE(service);
    const auto before = residentBytes(*service);
    ASSERT_TRUE(before);

    const auto [intruder, output] = spawnWithOutput({WEXLO_IMD_SERVICE_INTRUDER, "flood", "200", "1048576"});
    ASSERT_GT(intruder, 0);
    const auto during = waitForReply([&](auto done) { client->deviceList(done); });
    EXPECT_FALSE(during.contains("timedOut")) << "a client was not served during the flood";
    const auto text = readOutput(output, 240s);
    close(output);
    if (!text) kill(intruder, SIGKILL);
    waitpid(intruder, nullptr, 0);
    ASSERT_TRUE(text) << "the flood did not finish";
    EXPECT_EQ(*text, "refused 200 other 0\n");

    const auto after = residentBytes(*service, "VmHWM");
    ASSERT_TRUE(after);
    std::printf("service resident memory: %.1f MB before, %.1f MB at the peak\n", *before / 1e6, *after / 1e6);
    EXPECT_LT(*after, *before + 50'000'000) << "before " << *before << ", after " << *after;
}
