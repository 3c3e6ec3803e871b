/*
 * Builds the lifecycle log in a function-local static, so that concurrent first callers construct
 * it once and share the same object.
 */
#include "helper/App/HelperLifecycleLog.hpp"

#include "WexUI/WexUIConstants.hpp"

namespace WexloHelper {

const WexFoundation::DiskLog& helperLifecycleLog() {
    static const WexFoundation::DiskLog log(WexUI::WexUIConstants::subsystemName(), "HelperLifecycle", std::nullopt,
                                            [](std::string line) { return std::optional(std::move(line)); }, 10, false);
    return log;
}

} // namespace WexloHelper
