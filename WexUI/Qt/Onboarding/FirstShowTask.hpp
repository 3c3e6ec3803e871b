#pragma once

// What a step machine's screen does the first time it shows: on the flow's
// main queue, customizeFlow runs with the flow, then the flow goes to the
// step of initialStepID, when given.
//
//   WexUI::startFirstShowTask(flow, options.customizeFlow, options.initialStepID);

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

template <class Flow>
void startFirstShowTask(const std::shared_ptr<Flow>& flow, std::function<void(Flow&)> customizeFlow,
                        std::optional<std::string> initialStepID) {
    flow->mainQueue().async([flow, customize = std::move(customizeFlow), initial = std::move(initialStepID)] {
        if (customize) customize(*flow);
        if (initial) flow->go(*initial);
    });
}

} // namespace WexUI
