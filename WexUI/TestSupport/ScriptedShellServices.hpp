#pragma once

// Doubles of the settings application's WexUI services for tests of their
// callers: a helper launcher whose attempts end when the test says, a
// notification-centre restart that fails on request, and a widget-host
// client that counts what it is asked.
//
//   std::promise<void> gate;
//   auto launcher = std::make_shared<ScriptedHelperLauncher>(gate.get_future().share(), ScriptedHelperLauncher::Outcome::fails);
//   std::thread([&] { masterSwitch->launchHelper(); }).detach();
//   gate.set_value();                       // the attempt throws "nobody took the helper's name"

#include "WexUI/Shell/NotificationCenterRestartController.hpp"
#include "WexUI/Shell/WexloHelperLauncher.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "platform/loginagent/InMemoryLoginAgent.hpp"

#include "WexBase/Error.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

class ScriptedHelperLauncher final : public WexloHelperLauncher {
public:
    enum class Outcome { succeeds, fails };
    static constexpr const char* kFailure = "nobody took the helper's name";

    ScriptedHelperLauncher(std::shared_future<void> gate, Outcome outcome)
        : WexloHelperLauncher({.agent = std::make_shared<platform::loginagent::InMemoryLoginAgent>("scripted agent")}),
          gate_(std::move(gate)), outcome_(outcome) {}

    // Waits for the gate, then succeeds or throws Error(kFailure).
    void attemptConnection() override {
        gate_.wait();
        if (outcome_ == Outcome::fails) throw Error(kFailure);
    }

private:
    std::shared_future<void> gate_;
    Outcome outcome_;
};

class ScriptedNotificationCenterRestart final : public NotificationCenterRestartController {
public:
    // none: every restart succeeds; a text: every restart throws it.
    explicit ScriptedNotificationCenterRestart(std::optional<std::string> failure = std::nullopt) : failure_(std::move(failure)) {}
    void restart() override {
        ++restarts_;
        if (failure_) throw WexBase::Error(*failure_);
    }
    int restarts() const { return restarts_; }

private:
    std::optional<std::string> failure_;
    std::atomic<int> restarts_{0};
};

class RecordingWidgetManagerClient final : public WidgetManagerClient {
public:
    RecordingWidgetManagerClient() : WidgetManagerClient({}) {}
    void setConfigurationUIVisible(bool visible) override { lastVisibility_ = visible ? 1 : 0; }
    bool resetWidgets() override {
        ++resets_;
        return true;
    }
    int resets() const { return resets_; }
    // -1 before the first call, else 0 or 1.
    int lastVisibility() const { return lastVisibility_; }

private:
    std::atomic<int> resets_{0};
    std::atomic<int> lastVisibility_{-1};
};

} // namespace WexUI
