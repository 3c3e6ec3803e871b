#pragma once

// Records the message of every line the process logs while it lives, for
// tests that check what was (or was not) logged.

#include "platform/log/Logger.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WexTesting {

class LogLines {
public:
    // The sink holds the record: a line logged by another thread that took
    // the sink before this ends is written into a record still alive.
    LogLines() : record_(std::make_shared<Record>()) {
        platform::log::setSinkForTesting([record = record_](const platform::log::Entry& entry) {
            const std::lock_guard lock(record->mutex);
            record->lines.emplace_back(entry.message);
        });
    }
    ~LogLines() { platform::log::setSinkForTesting(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() {
        const std::lock_guard lock(record_->mutex);
        return record_->lines;
    }
    // True when a line holds the text.
    bool contains(const std::string& text) {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    struct Record {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Record> record_;
};

} // namespace WexTesting
