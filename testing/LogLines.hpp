#pragma once

// Records the message of every line the process logs while it lives, for
// tests that check what was (or was not) logged. A test whose lines pass
// through queues first gives a settle step that lets them through (run the
// main queue dry, flush the disk log); every read runs it first.

#include "platform/log/Logger.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WexTesting {

class LogLines {
public:
    // The sink holds the record: a line logged by another thread that took
    // the sink before this ends is written into a record still alive.
    LogLines() : LogLines(nullptr) {}
    explicit LogLines(std::function<void()> settle) : settle_(std::move(settle)), record_(std::make_shared<Record>()) {
        platform::log::setSinkForTesting([record = record_](const platform::log::Entry& entry) {
            const std::lock_guard lock(record->mutex);
            record->lines.emplace_back(entry.message);
        });
    }
    ~LogLines() { platform::log::setSinkForTesting(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() {
        if (settle_) settle_();
        const std::lock_guard lock(record_->mutex);
        return record_->lines;
    }
    // How many lines hold the text.
    std::size_t linesHolding(const std::string& text) {
        const auto all = lines();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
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
    std::function<void()> settle_;
    std::shared_ptr<Record> record_;
};

} // namespace WexTesting
