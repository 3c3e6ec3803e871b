#pragma once

// Turns disk logging on and records the messages one category sends to the
// system log from its construction on, for one test.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/log/Logger.hpp"

#include <mutex>
#include <string>
#include <vector>

class LogRecorder {
public:
    explicit LogRecorder(std::string category) : category_(std::move(category)) {
        // Lines logged before the recording began are written out first, so
        // none of them reaches this recording late.
        WexFoundation::DiskLog::flush();
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            if (entry.category != category_) return;
            std::lock_guard lock(mutex_);
            lines_.emplace_back(entry.message);
            if (entry.level >= platform::log::Level::error) errorLines_.emplace_back(entry.message);
        });
    }
    ~LogRecorder() {
        WexFoundation::DiskLog::flush();
        platform::log::setSinkForTesting(nullptr);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Every line logged so far, once the disk log has written them.
    std::vector<std::string> lines() {
        WexFoundation::DiskLog::flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Those of them logged at error level or above.
    std::vector<std::string> errorLines() {
        WexFoundation::DiskLog::flush();
        std::lock_guard lock(mutex_);
        return errorLines_;
    }

private:
    std::string category_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> errorLines_;
};
