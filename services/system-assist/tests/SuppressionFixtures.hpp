/*
 * Lets a test drive a suppressor's input and read its output without real processes. setRunning()
 * swaps the list and passes it to the handlers registered through observeRunningApplications();
 * signals sent in response pile up as text until takeSent() collects them. Each class guards its
 * state with its own mutex, and handlers run with that mutex released.
 */
#pragma once

// Doubles of the suppressors' seams: a running-applications table the test
// changes, and a signaller that records instead of signalling.

#include "services/system-assist/ProcessSignaller.hpp"
#include "services/system-assist/RunningApplicationTable.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace SystemAssistTesting {

using SystemAssist::ProcessSignal;
using SystemAssist::RunningApplication;

class FakeApplicationTable final : public SystemAssist::RunningApplicationTable {
public:
    explicit FakeApplicationTable(std::vector<RunningApplication> running) : running_(std::move(running)) {}

    std::vector<RunningApplication> runningApplications() const override {
        const std::lock_guard lock(mutex_);
        return running_;
    }
    WexBase::Cancellable observeRunningApplications(Handler handler) override {
        std::uint64_t id = 0;
        {
            const std::lock_guard lock(mutex_);
            id = nextId_++;
            handlers_.emplace(id, handler);
        }
        // Called after the lock is released, because runningApplications() takes the same
        // non-recursive mutex. The observer gets the present table before its token exists.
        handler(runningApplications());
        // The token holds a bare pointer to the table, so it must be cancelled while the table
        // still exists.
        return WexBase::Cancellable([this, id] {
            const std::lock_guard lock(mutex_);
            handlers_.erase(id);
        });
    }
    // Replaces the table and tells every observer.
    void setRunning(std::vector<RunningApplication> running) {
        std::map<std::uint64_t, Handler> handlers;
        {
            const std::lock_guard lock(mutex_);
            running_ = std::move(running);
            // The copy lets the loop below run unlocked, so a handler may register or cancel
            // observers without a deadlock or a broken iteration.
            handlers = handlers_;
        }
        for (const auto& [id, handler] : handlers) handler(runningApplications());
    }
    std::size_t observers() const {
        const std::lock_guard lock(mutex_);
        return handlers_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::map<std::uint64_t, Handler> handlers_;
    std::uint64_t nextId_ = 1;
};

class RecordingSignaller final : public SystemAssist::ProcessSignaller {
public:
    void send(pid_t process, ProcessSignal signal) override {
        const std::lock_guard lock(mutex_);
        sent_.push_back(fmt::format("{} {}", name(signal), process));
    }
    // What was sent since the last call, "HUP 4242, STOP 4343".
    std::string takeSent() {
        // Reading empties the list: a second call with nothing sent in between gives an empty
        // string.
        const std::lock_guard lock(mutex_);
        std::string joined = fmt::format("{}", fmt::join(sent_, ", "));
        sent_.clear();
        return joined;
    }

private:
    static const char* name(ProcessSignal signal) {
        switch (signal) {
        case ProcessSignal::hangUp: return "HUP";
        case ProcessSignal::stop: return "STOP";
        case ProcessSignal::resume: return "CONT";
        }
        return "?";
    }

    std::mutex mutex_;
    std::vector<std::string> sent_;
};

} // namespace SystemAssistTesting
