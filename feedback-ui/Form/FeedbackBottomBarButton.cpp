/*
 * Maps a snapshot of the form model to the single bottom bar button, or to none. `Inputs::of`
 * takes the snapshot and `forModel` applies the rules to it without touching the model.
 */
#include "feedback-ui/Form/FeedbackBottomBarButton.hpp"

namespace TellkitUI {

using Case = TellkitCore::FeedbackFormViewModel::State::Case;

FeedbackBottomBarButton::Inputs FeedbackBottomBarButton::Inputs::of(const TellkitCore::FeedbackFormViewModel& model) {
    return {.state = model.state().value().kind(),
            .canSubmit = model.canSubmit(),
            .knownIssuesAcknowledged = model.knownIssuesAcknowledged().value(),
            .hasKnownIssues = !model.knownIssues().value().empty()};
}

std::optional<FeedbackBottomBarButton> FeedbackBottomBarButton::forModel(const Inputs& inputs) {
    const bool busy = inputs.state == Case::loading || inputs.state == Case::diagnosis;
    if (busy) return std::nullopt;
    // Tested before known issues, so a failed form with unacknowledged issues still gets "Done".
    if (inputs.state == Case::failed || inputs.state == Case::submitted)
        return FeedbackBottomBarButton{"Done", Action::close, true};
    if (!inputs.knownIssuesAcknowledged && inputs.hasKnownIssues)
        return FeedbackBottomBarButton{"Continue", Action::acknowledgeKnownIssues, true};
    // With no issues left to acknowledge and canSubmit false, this gives a visible but disabled
    // "Submit".
    return FeedbackBottomBarButton{"Submit", Action::submit, inputs.canSubmit};
}

} // namespace TellkitUI
