#include "WexCore/Discovery/BluetoothStateManager.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace WexCore;
namespace le = platform::bluetooth::le;
using PowerState = BluetoothStateManager::PowerState;
using PermissionState = BluetoothStateManager::PermissionState;
using namespace std::chrono_literals;

namespace {

struct StateFixture {
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"StateManagerTests"};
    bool allowed = true;
    bool virtualMachine = false;
    std::shared_ptr<le::ReplayCentral> backend;
    int backendsMade = 0;
    BluetoothStateManager manager{{
        .makeBackend = [this] {
            ++backendsMade;
            return std::static_pointer_cast<le::Central>(backend);
        },
        .queue = queue,
        .mayActivate = [this] { return allowed; },
        .isVirtualMachine = [this] { return virtualMachine; },
    }};

    explicit StateFixture(const std::string& states = "") {
        std::string lines;
        double t = 1;
        std::istringstream words(states);
        for (std::string word; words >> word; t += 1) {
            lines += "{\"t\": " + std::to_string(t) + ", \"state\": \"" + word + "\"}\n";
        }
        std::istringstream input(lines);
        backend = std::make_shared<le::ReplayCentral>(le::parseReplay(input, "states.jsonl"), clock);
    }
    void settle() { queue.sync([] {}); }
};

std::string powerText(const std::optional<PowerState>& state) { return state ? description(*state) : "none"; }

} // namespace

TEST(BluetoothStateManager, StatesMapToPowerAndPermission) {
    StateFixture f("resetting unsupported unauthorized poweredOff poweredOn unknown");
    std::vector<std::string> powers;
    std::vector<std::string> permissions;
    auto token = f.manager.observePowerState([&](const auto& state) { powers.push_back(powerText(state)); });
    f.manager.requestPermission([&](PermissionState state) { permissions.push_back(description(state)); });
    f.backend->playToEnd(f.clock);
    f.settle();
    // The start-up unknown state is "not yet known": no power state, no answer.
    EXPECT_EQ(powers, (std::vector<std::string>{"on", "notSupported", "permissionDenied", "off", "on", "none"}));
    EXPECT_EQ(permissions, (std::vector<std::string>{"granted", "notSupported", "denied", "granted", "granted"}));
    EXPECT_FALSE(f.manager.currentPermissionState());
}

TEST(BluetoothStateManager, PermissionFollowsWhatBlueZAllows) {
    StateFixture f("poweredOn unauthorized");
    f.manager.activate();
    EXPECT_FALSE(f.manager.currentPermissionState());
    f.clock.advance(1s);
    f.backend->begin();
    f.clock.advance(1s);
    f.settle();
    EXPECT_EQ(f.manager.powerState(), PowerState::on);
    EXPECT_EQ(f.manager.currentPermissionState(), PermissionState::granted);
    EXPECT_TRUE(f.manager.isAuthorized());
    f.clock.advance(1s);
    f.settle();
    EXPECT_EQ(f.manager.currentPermissionState(), PermissionState::denied);
    EXPECT_FALSE(f.manager.isAuthorized());
}

TEST(BluetoothStateManager, ActivatesOnceAndOnlyInTheHelper) {
    StateFixture f;
    f.allowed = false;
    f.manager.activate();
    EXPECT_EQ(f.backendsMade, 0);
    f.allowed = true;
    f.manager.activate();
    f.manager.activate();
    EXPECT_EQ(f.backendsMade, 1);
    f.settle();
}

TEST(BluetoothStateManager, AlertMessages) {
    StateFixture f;
    EXPECT_FALSE(f.manager.alertMessage(PermissionState::granted));
    EXPECT_TRUE(f.manager.alertMessage(PermissionState::denied));
    EXPECT_TRUE(f.manager.alertMessage(PermissionState::notSupported));
    f.virtualMachine = true;
    EXPECT_FALSE(f.manager.alertMessage(PermissionState::notSupported));
}
