#pragma once

// What a step machine's screen (onboarding, device enrollment) is made with
// besides its own options: its flow, what its first show does and its
// logger. startFirstShowTask() is that first show: on the flow's main
// queue, customizeFlow runs with the flow, then the flow goes to the step
// of initialStepID, when given.
//
//   struct Options { WexUI::StepScreenOptions<MyFlow> steps{}; ... };
//   new MyScreen({.steps = {.flow = flow, .initialStepID = "intro"}});
//   WexUI::startFirstShowTask(options_.steps);   // in the first showEvent

#include "WexFoundation/Logging/DiskLog.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

template <class Flow>
struct StepScreenOptions {
    // Required.
    std::shared_ptr<Flow> flow{};
    std::optional<std::string> initialStepID{};
    std::function<void(Flow&)> customizeFlow{};
    // Default: the screen's own logger.
    std::optional<WexFoundation::DiskLog> logger{};
};

template <class Flow>
void startFirstShowTask(const StepScreenOptions<Flow>& options) {
    const auto& flow = options.flow;
    flow->mainQueue().async([flow, customize = options.customizeFlow, initial = options.initialStepID] {
        if (customize) customize(*flow);
        if (initial) flow->go(*initial);
    });
}

} // namespace WexUI
