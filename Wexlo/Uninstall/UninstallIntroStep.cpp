/*
 * Lets the user choose what the uninstall removes and turns that choice into a run. The one
 * process-wide step holds the chosen kind, and clicks and arrow keys alike end in
 * setSelectedKind(), which also decides whether "Continue" can be pressed. The list of kinds comes
 * from the flow's view model and is looked up afresh for each move. The two actions hop to the
 * flow's main queue, where beginUninstall() or cancel() does the work.
 */
#include "Wexlo/Uninstall/UninstallIntroStep.hpp"

#include "Wexlo/Uninstall/UninstallFlow.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/Error.hpp"

#include <algorithm>

namespace Wexlo {

using Strings = WexFoundation::LocalizedStrings;

const std::string& UninstallIntroStep::stepID() {
    static const std::string id = "UninstallIntroStep";
    return id;
}

const std::shared_ptr<UninstallIntroStep>& UninstallIntroStep::processWide() {
    static const auto step = std::make_shared<UninstallIntroStep>();
    return step;
}

UninstallIntroStep::UninstallIntroStep() : OnboardingStep(stepID()) {}

// Kinds compare by id, so a kind with the stored id but other texts is dropped and the earlier one
// stays.
void UninstallIntroStep::setSelectedKind(std::optional<UninstallKind> kind) {
    const auto current = selectedKind_.value();
    if (current != kind) selectedKind_.set(std::move(kind));
    updateDefaultButton();
}

std::vector<UninstallKind> UninstallIntroStep::availableKinds() const {
    const auto flow = std::dynamic_pointer_cast<UninstallFlow>(this->flow());
    return flow ? flow->viewModel()->availableKinds() : std::vector<UninstallKind>{};
}

void UninstallIntroStep::selectNextKind() { moveSelection(Direction::next); }
void UninstallIntroStep::selectPreviousKind() { moveSelection(Direction::previous); }

void UninstallIntroStep::moveSelection(Direction direction) {
    const auto kinds = availableKinds();
    if (kinds.empty()) return;
    const bool next = direction == Direction::next;
    const auto current = selectedKind_.value();
    if (!current) {
        setSelectedKind(next ? kinds.front() : kinds.back());
        return;
    }
    // The search matches by id, so a selected copy of a listed kind is found too.
    const auto found = std::find(kinds.begin(), kinds.end(), *current);
    if (found == kinds.end()) return;
    const auto index = static_cast<std::size_t>(found - kinds.begin());
    const std::size_t count = kinds.size();
    // Adding count before subtracting keeps the unsigned index from going below zero: with three
    // kinds, previous from 0 gives (0 + 3 - 1) % 3 = 2, and next from 2 gives 3 % 3 = 0.
    setSelectedKind(kinds[next ? (index + 1) % count : (index + count - 1) % count]);
}

std::string UninstallIntroStep::title() const { return Strings::UNINSTALL_OPTIONS_TITLE(); }
std::optional<std::string> UninstallIntroStep::subtitle() const { return Strings::UNINSTALL_OPTIONS_SUBTITLE(); }
std::optional<std::string> UninstallIntroStep::defaultButtonTitle() const { return Strings::UNINSTALL_CONTINUE_BUTTON_TITLE(); }
std::optional<std::string> UninstallIntroStep::secondaryButtonTitle() const { return Strings::loc_CancelButtonTitle(); }

std::optional<WexFoundation::Color> UninstallIntroStep::defaultButtonTintColor() const {
    // The system red at 80 % opacity.
    return WexFoundation::Color::displayP3(1.0, 0.231, 0.188, 0.8);
}

void UninstallIntroStep::didBecomeActive() { updateDefaultButton(); }

void UninstallIntroStep::updateDefaultButton() { setDefaultButtonDisabled(!selectedKind_.value().has_value()); }

void UninstallIntroStep::performAction(std::stop_token) {
    const auto flow = std::dynamic_pointer_cast<UninstallFlow>(this->flow());
    if (!flow) return;
    const auto kind = selectedKind_.value();
    if (!kind) throw WexBase::Error("Internal error: selectedKind is nil in performAction()");
    // The lambda may refer to the locals because this call blocks until it has run. An error
    // thrown by beginUninstall(), such as the one for a missing window, ends the action and leaves
    // the flow on this step.
    platform::dispatch::waitOnMain(flow->mainQueue(), [&] { flow->beginUninstall(*kind); });
}

void UninstallIntroStep::performSecondaryAction(std::stop_token) {
    if (const auto flow = std::dynamic_pointer_cast<UninstallFlow>(this->flow())) {
        platform::dispatch::waitOnMain(flow->mainQueue(), [&] { flow->cancel(); });
    }
}

} // namespace Wexlo
