#pragma once

// A manual main queue for one Host Swap test, and waiting for main-queue state.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"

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
        : scope_(platform::dispatch::mainQueueInstance().overrideForTesting(std::make_shared<platform::dispatch::DispatchQueue>(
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
