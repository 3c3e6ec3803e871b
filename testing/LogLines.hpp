#pragma once

// Records the message of every line the process logs while it lives, for
// tests that check what was (or was not) logged.

#include "platform/log/Logger.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace WexTesting {

class LogLines {
public:
    LogLines() {
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            const std::lock_guard lock(mutex_);
            lines_.emplace_back(entry.message);
        });
    }
    ~LogLines() { platform::log::setSinkForTesting(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // True when a line holds the text.
    bool contains(const std::string& text) {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace WexTesting
