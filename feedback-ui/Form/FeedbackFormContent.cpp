/*
 * Picks which one of five views fills the window, and filters the invitation passed on to the
 * status view. `Inputs::of` condenses the model and the caller's status flag into plain values,
 * and `choose` returns at the first rule that matches. The order of those rules is what settles
 * cases where several hold at once.
 */
#include "feedback-ui/Form/FeedbackFormContent.hpp"

namespace TellkitUI {

using State = TellkitCore::FeedbackFormViewModel::State;
using Failure = TellkitCore::FeedbackFormViewModel::Failure;

FeedbackFormContent::Inputs FeedbackFormContent::Inputs::of(const TellkitCore::FeedbackFormViewModel& model,
                                                            bool isShowingSubmissionStatus) {
    return {.state = model.state().value(),
            .hasReasons = !model.reasons().value().empty(),
            .hasUnacknowledgedKnownIssues =
                !model.knownIssuesAcknowledged().value() && !model.knownIssues().value().empty(),
            .isShowingSubmissionStatus = isShowingSubmissionStatus};
}

FeedbackFormContent FeedbackFormContent::choose(const Inputs& inputs) {
    if (inputs.isShowingSubmissionStatus) return {.kind = Kind::submissionStatus};
    if (inputs.state.kind() == State::Case::failed) {
        // A failed state without failure details falls back to a generic failure with an empty
        // message, so the failure view is still chosen.
        const Failure failure = inputs.state.failure().value_or(Failure::generic({}));
        return {.kind = Kind::failure,
                .message = failure.message,
                .offersCheckForUpdates = failure.kind == Failure::Case::outdatedApp};
    }
    // Comes after the failure test: a load that failed before any reasons arrived must show its
    // error and not wait forever.
    if (!inputs.hasReasons) return {.kind = Kind::preparing};
    if (inputs.hasUnacknowledgedKnownIssues) return {.kind = Kind::knownIssues};
    return {.kind = Kind::form};
}

std::optional<TellkitCore::BetaSlackInfo> invitationForStatus(const TellkitCore::Feedback::Reason& reason,
                                                              const std::optional<TellkitCore::BetaSlackInfo>& slack) {
    // Compares the id, so the title of the reason plays no part.
    if (reason.id == kReasonWithoutInvitation) return std::nullopt;
    return slack;
}

} // namespace TellkitUI
