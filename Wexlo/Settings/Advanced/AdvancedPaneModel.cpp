/*
 * Decides what the Advanced pane shows, from three things the pane reports: the helper's
 * connection, the end of a task and the release of a click. Connection and finished tasks are kept
 * apart and combined when a button's state is asked for, so the pane has to ask again after either
 * changes. The texts are made by static functions that use no state.
 */
#include "Wexlo/Settings/Advanced/AdvancedPaneModel.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <algorithm>

namespace Wexlo {

namespace {

using WexFoundation::FormatString;
using WexFoundation::LocalizedStrings;

constexpr int kNerdyClicks = 10;

} // namespace

// The connection is checked first, so a finished task's button shows the not-running tooltip while
// the helper is away.
AdvancedPaneModel::ButtonState AdvancedPaneModel::buttonState(Task task) const {
    if (!connected_) return {false, LocalizedStrings::ADVANCED_OPTION_UNAVAILABLE_HELPER_NOT_RUNNING_TOOLTIP()};
    // A completed task's button says so again once the helper is back.
    if (done_.contains(task)) return {false, LocalizedStrings::ADVANCED_OPTION_TASK_COMPLETED_TOOLTIP()};
    return {};
}

bool AdvancedPaneModel::taskDidFinish(Task task, bool succeeded) {
    if (!succeeded) return true;
    if (!options_.isActionThrottleDisabled || !options_.isActionThrottleDisabled()) done_.insert(task);
    return false;
}

// With an interval of 500 ms, clicks at 0, 500 and 1001 ms count 1, 2 and 1: the limit itself
// still belongs to the row. An eleventh click in the row makes 11 and returns false, but a new row
// of ten returns true again.
bool AdvancedPaneModel::clickDidEnd(std::chrono::steady_clock::time_point now, std::chrono::milliseconds doubleClickInterval) {
    clicksInARow_ = lastClick_ && now - *lastClick_ <= doubleClickInterval ? clicksInARow_ + 1 : 1;
    lastClick_ = now;
    return clicksInARow_ == kNerdyClicks;
}

// "Lab/Mac" gives "BatteryAlerts-Lab-Mac.json".
std::string AdvancedPaneModel::exportFileName(std::string hostName) {
    std::replace(hostName.begin(), hostName.end(), '/', '-');
    hostName.erase(std::remove(hostName.begin(), hostName.end(), '\0'), hostName.end());
    return "BatteryAlerts-" + hostName + ".json";
}

// The number is put into the text from two devices up; zero and below ask nothing.
AdvancedPaneModel::DeletionQuestion AdvancedPaneModel::deletionQuestion(std::int64_t count) {
    if (count <= 0) return {false, LocalizedStrings::DELETE_REMOVED_DEVICES_NO_DEVICES_ERROR_MESSAGE()};
    if (count == 1) return {true, LocalizedStrings::DELETE_REMOVED_DEVICES_SINGULAR_CONFIRMATION_MESSAGE()};
    return {true, FormatString::format(LocalizedStrings::DELETE_REMOVED_DEVICES_CONFIRMATION_MESSAGE_FORMAT(), count)};
}

// For "/a/cache/assets" the text names "/a/cache".
std::string AdvancedPaneModel::taskFailedText(const std::filesystem::path& assetCacheFolder) {
    return FormatString::format(LocalizedStrings::ADVANCED_OPTION_CLEAR_ASSET_CACHE_TASK_FAILED_FORMAT(),
                                assetCacheFolder.parent_path().string());
}

} // namespace Wexlo
