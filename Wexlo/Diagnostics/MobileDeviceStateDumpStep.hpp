#pragma once

// The diagnosis step that files the mobile devices controller's state
// snapshot, as the helper sends it: "Mobile Device Information.plist".
//
// GUARANTEES
// - run() returns at once; its task holds the step weakly: a step released
//   before the task starts delivers nothing. Otherwise the step runs while
//   the task asks the helper (through the device-actions client) and
//   delivers once, from the task's thread: the bytes unchanged, or the
//   client's error.
// - The snapshot holds device names, serials and UDIDs: it goes only into
//   the report and is never logged.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {
class DeviceActionsClient;
}

namespace Wexlo {

class MobileDeviceStateDumpStep final : public TellkitCore::DiagnosisStep,
                                        public std::enable_shared_from_this<MobileDeviceStateDumpStep> {
public:
    static constexpr std::int64_t order = 6;
    static constexpr const char* fileName = "Mobile Device Information";
    static const std::string& title();
    static bool shouldRun(const TellkitCore::Feedback& feedback);

    struct Options {
        // The settings application's client of the helper. Required.
        std::shared_ptr<WexUI::DeviceActionsClient> actionsClient;
        // Where the task waits for the helper; a queue of the step's own when none.
        std::optional<platform::dispatch::DispatchQueue> tasks{};
    };

    explicit MobileDeviceStateDumpStep(Options options);
    static TellkitCore::DiagnosisStepType type(Options options);

    bool isRunning() const override { return isRunning_; }
    std::string preferredFileExtension() const override { return "plist"; }
    void run(const TellkitCore::Feedback& feedback, Completion completion) override;

private:
    const Options options_;
    const platform::dispatch::DispatchQueue tasks_;
    std::atomic<bool> isRunning_{false};
};

} // namespace Wexlo
