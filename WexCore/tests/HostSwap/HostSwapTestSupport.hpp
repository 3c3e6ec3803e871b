#pragma once

// Shared pieces of the Host Swap tests: a manual main queue and waiting for
// main-queue state; sample devices and round trips through both stored forms.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The logged lines without their time stamp and process name: "[Prefix] message".
inline std::vector<std::string> hostSwapLogMessages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines) {
        const auto process = line.find("] [");
        messages.push_back(process == std::string::npos ? line : line.substr(process + 2));
    }
    return messages;
}

class HostSwapMainQueueFixture {
public:
    HostSwapMainQueueFixture()
        : scope_(platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(
              "main", platform::dispatch::QueueOptions{.clock = &clock}))) {
        // Lines an earlier test left in the disk log's queue are written now,
        // before this test records any.
        WexFoundation::DiskLog::flush();
    }

    // Checks `condition` on the main queue until it holds (false after 10 s
    // of real time: a hung test fails instead of blocking the suite).
    static bool eventually(const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!platform::dispatch::mainQueue().sync(condition)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    platform::dispatch::ManualClock clock;

private:
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride scope_;
};

namespace HostSwapTestSupport {

inline WexFoundation::Device sampleDevice(WexFoundation::DeviceKind kind, std::string id) {
    return WexFoundation::Device{.source = WexFoundation::DeviceSource::local(),
                                 .kind = kind,
                                 .id = std::move(id),
                                 .brand = "Dovez",
                                 .marketingName = "MacBook Pro",
                                 .updatedAt = {WexBase::Date{1000.0}},
                                 .model = "Mac15,3",
                                 .colorCode = 2,
                                 .address = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
}

// Encodes the value as JSON and as a binary property list and expects both
// to decode to an equal value.
template <class T>
void expectRoundTrips(const T& value) {
    using namespace WexFoundation::Coding;
    EXPECT_EQ(fromJSON<T>(toJSON(value)), value) << toJSON(value);
    EXPECT_EQ(fromPropertyList<T>(toPropertyList(value, WexBase::PropertyListFormat::binary)), value) << toJSON(value);
}

} // namespace HostSwapTestSupport
