#pragma once

// The script commands over the scripting fixture's feed and registry, the
// fake helper in process, scripted classic controls, a recording action
// registry and a main queue on a manual clock. run() executes a command as
// the connection does and collects its answers.

#include "helper/tests/ScriptingFixture.hpp"

#include "helper/Scripting/ScriptOperationResult.hpp"
#include "helper/Scripting/ScriptingCommandMethods.hpp"

#include "WexUI/Coordinator/AutomationService.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/Inbox.hpp"
#include "testing/ScopedEnvironment.hpp"

#include "WexBase/UnfairLock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper::Testing {

// What happened, in order: "answer", "action:<id>" (an action started),
// "spatial:<settings>".
struct EventLog {
    void push(std::string event) {
        WexBase::UnfairLockGuard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> values() const {
        WexBase::UnfairLockGuard lock(mutex);
        return events;
    }
    mutable WexBase::UnfairLock mutex;
    std::vector<std::string> events WEX_GUARDED_BY(mutex);
};

// Records each run of the action.
class RecordingAction final : public WexCore::Action {
public:
    RecordingAction(std::string identifier, std::shared_ptr<WexTesting::Inbox<std::string>> runs)
        : identifier_(std::move(identifier)), runs_(std::move(runs)) {}
    std::string identifier() const override { return identifier_; }
    std::string title() const override { return identifier_; }
    void perform(WexCore::ActionContext& context, std::stop_token) override {
        runs_->push(identifier_);
        context.actionFinished({});
    }

private:
    std::string identifier_;
    std::shared_ptr<WexTesting::Inbox<std::string>> runs_;
};

// The classic client as a test sets it: modes per address, a cycle that goes
// to the next mode, failures on request, and accessory connections that
// answer as asked or at their time-out on the manual clock.
struct ScriptedClassicControls final : ScriptClassicControls {
    explicit ScriptedClassicControls(platform::dispatch::ManualClock& clock) : clock(clock) {}

    WexFoundation::ListeningMode fetchCurrentListeningMode(const WexFoundation::WCBluetoothAddress& address) override {
        WexBase::UnfairLockGuard lock(mutex);
        if (failFetch) throw WexBase::Error("The classic service failed.");
        return modes.at(address.dataRepresentation());
    }
    void setListeningMode(const WexFoundation::WCBluetoothAddress& address, WexFoundation::ListeningMode mode) override {
        WexBase::UnfairLockGuard lock(mutex);
        modes[address.dataRepresentation()] = mode;
        sets.push_back(mode);
    }
    WexFoundation::ListeningMode nextListeningModeInCycle(const WexFoundation::WCBluetoothAddress&,
                                                          WexFoundation::ListeningMode mode) const override {
        return mode == WexFoundation::ListeningMode::normal ? WexFoundation::ListeningMode::noiseCancellation
                                                            : WexFoundation::ListeningMode::normal;
    }
    void connect(const WexFoundation::WCBluetoothAddress&, double timeout, std::function<void(bool)> done) override {
        {
            WexBase::UnfairLockGuard lock(mutex);
            timeouts.push_back(timeout);
        }
        if (accessoryConnects) return done(true);
        // An accessory that never connects: the client gives up at the time-out.
        clock.schedule(clock.now() + std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
                                         std::chrono::duration<double>(timeout)),
                       [done] { done(false); });
    }

    platform::dispatch::ManualClock& clock;
    mutable WexBase::UnfairLock mutex;
    std::map<WexFoundation::Data, WexFoundation::ListeningMode> modes WEX_GUARDED_BY(mutex);
    std::vector<WexFoundation::ListeningMode> sets WEX_GUARDED_BY(mutex);
    std::vector<double> timeouts WEX_GUARDED_BY(mutex);
    bool failFetch WEX_GUARDED_BY(mutex) = false;
    bool accessoryConnects = false;
};

struct ScriptCommandFixture : ScriptingFixture {
    ScriptCommandFixture() {
        environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        main.sync([this] {
            for (const auto identifier : {"ToggleSpatialAudioMode", "ShowDevicesList", "ShowProxCard", "ToggleMicInput",
                                          "ToggleAudioInputLock", "ShowDesktopWidgets", "SwitchMouseOrTrackpadToThisMac"}) {
                actions->registerAction(std::make_shared<RecordingAction>(identifier, actionRuns));
            }
        });
    }
    ~ScriptCommandFixture() { drainMain(); }

    // Runs the method's command on the main queue with the arguments (the
    // a{sv} dictionary) and returns what it answered at once, if anything.
    std::optional<ScriptCommandAnswer> run(const std::string& name, platform::xpc::XPCObject::Dictionary arguments = {}) {
        const auto& all = ScriptingCommandMethods::all();
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& method) { return method.name == name; });
        EXPECT_NE(found, all.end()) << name;
        // Read on the main queue, inside the call: a deferred answer is
        // resumed there later, so it cannot pass for an immediate one.
        return main.sync([&]() -> std::optional<ScriptCommandAnswer> {
            const auto before = answers.values().size();
            methods.run(*found, platform::xpc::XPCObject::dictionary(std::move(arguments)),
                        [this](ScriptCommandAnswer answer) {
                            EXPECT_TRUE(main.isCurrent());
                            log->push("answer");
                            answers.push(std::move(answer));
                        });
            const auto now = answers.values();
            if (now.size() == before) return std::nullopt;
            return now.back();
        });
    }
    // Waits for the next deferred answer.
    ScriptCommandAnswer deferredAnswer(std::size_t count) {
        answers.waitFor(count);
        drainMain();
        return answers.values().at(count - 1);
    }
    void drainMain() {
        for (int turn = 0; turn < 4; ++turn) main.sync([] {});
    }

    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue main{"main", {.clock = &clock}};
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(main));
    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<WexUI::FakeHelper> fake = std::make_shared<WexUI::FakeHelper>();
    std::shared_ptr<ScriptedClassicControls> classic = std::make_shared<ScriptedClassicControls>(clock);
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<WexTesting::Inbox<std::string>> actionRuns = std::make_shared<WexTesting::Inbox<std::string>>();
    std::shared_ptr<WexCore::ActionRegistry> actions = std::make_shared<WexCore::ActionRegistry>();
    WexUI::AutomationService automation{actions, platform::dispatch::DispatchQueue("Actions")};
    std::optional<WexFoundation::Device> favorite;
    std::optional<WexFoundation::Device> nearest;
    std::shared_ptr<const ScriptCommandServices> services = std::make_shared<const ScriptCommandServices>(ScriptCommandServices{
        // The fixture owns the resolver and the checks; the services only point at them.
        .resolver = std::shared_ptr<const ScriptDeviceResolver>(std::shared_ptr<void>(), &resolver),
        .checks = std::shared_ptr<const ScriptDeviceActionChecks>(std::shared_ptr<void>(), &checks),
        .facts = facts,
        .classic = classic,
        .makeActionsClient =
            [this] {
                // The client's own deadlines lie past the bridge's.
                return std::make_shared<WexUI::DeviceActionsClient>(
                    fake, main, WexUI::DeviceActionsClient::Options{.connectTimeout = std::chrono::hours(1),
                                                                    .requestTimeout = std::chrono::hours(1)});
            },
        .favoriteHeadset = [this] { return favorite; },
        .nearestHeadset = [this] { return nearest; },
        // Logged where the command starts it, so that its order with the answer is exact.
        .runAction =
            [this](std::string_view identifier) {
                log->push("action:" + std::string(identifier));
                (void)automation.run(std::string(identifier));
            },
        .applySpatialAudioSettings =
            [this](const WexFoundation::SpatialAudioSettings& settings) { log->push("spatial:" + settings.description()); },
    });
    ScriptingCommandMethods methods{services};
    WexTesting::Inbox<ScriptCommandAnswer> answers;
};

inline ScriptError scriptError(std::int32_t number, std::string text) { return {number, std::move(text)}; }

inline ScriptOperationResult operationResult(ScriptOperationResult::Outcome outcome, std::optional<std::string> id,
                                             std::optional<std::string> reason = {}, std::optional<bool> connected = {},
                                             std::optional<WexFoundation::ListeningMode> mode = {}) {
    return {.outcome = outcome, .targetID = std::move(id), .reason = std::move(reason), .connected = connected,
            .listeningMode = mode};
}

} // namespace WexloHelper::Testing
