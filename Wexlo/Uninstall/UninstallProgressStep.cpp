/*
 * Supplies the texts of the step shown during the run and refuses its button's action.
 */
#include "Wexlo/Uninstall/UninstallProgressStep.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

const std::string& UninstallProgressStep::stepID() {
    static const std::string id = "UninstallProgressStep";
    return id;
}

std::string UninstallProgressStep::title() const { return WexFoundation::LocalizedStrings::UNINSTALL_WINDOW_TITLE(); }

std::optional<std::string> UninstallProgressStep::defaultButtonTitle() const {
    return WexFoundation::LocalizedStrings::UNINSTALL_PROGRESS_TITLE();
}

// Throws where a normal return would count as a finished action, so a press that gets past the
// disabled button still leaves the flow here.
void UninstallProgressStep::performAction(std::stop_token) { throw WexFoundation::CancellationError(); }

} // namespace Wexlo
