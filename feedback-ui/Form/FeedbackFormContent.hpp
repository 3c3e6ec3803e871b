#pragma once

// What the feedback window shows in its content area, chosen from the form
// model's state and data (the bottom bar is FeedbackBottomBarButton's).
//
// GUARANTEES
// - Once the user has submitted, the submission status is shown whatever
//   the state (a retry keeps it).
// - Before that, a failure shows its own message (with "Check for Updates"
//   for an outdated app), no reasons mean the configuration has not arrived
//   ("Preparing, please wait"), unacknowledged known issues come before the
//   form.
// - The chat invitation never reaches the status view for reason id 3.
//
//   auto content = FeedbackFormContent::choose(FeedbackFormContent::Inputs::of(*model, showingStatus));

#include "feedback-core/BetaSlackInfo.hpp"
#include "feedback-core/Feedback.hpp"
#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace TellkitUI {

struct FeedbackFormContent {
    enum class Kind { preparing, failure, knownIssues, form, submissionStatus };

    struct Inputs {
        TellkitCore::FeedbackFormViewModel::State state = TellkitCore::FeedbackFormViewModel::State::idle();
        bool hasReasons = false;
        bool hasUnacknowledgedKnownIssues = false;
        bool isShowingSubmissionStatus = false;

        static Inputs of(const TellkitCore::FeedbackFormViewModel& model, bool isShowingSubmissionStatus);
    };

    Kind kind = Kind::preparing;
    // The failure's message (failure only); shown as plain text.
    std::string message;
    // failure of an outdated app only.
    bool offersCheckForUpdates = false;

    static FeedbackFormContent choose(const Inputs& inputs);
    friend bool operator==(const FeedbackFormContent&, const FeedbackFormContent&) = default;
};

// The reason whose reports never carry the beta chat invitation.
inline constexpr std::int64_t kReasonWithoutInvitation = 3;

// The invitation the status view receives: the model's, unless the selected
// reason is kReasonWithoutInvitation.
std::optional<TellkitCore::BetaSlackInfo> invitationForStatus(const TellkitCore::Feedback::Reason& reason,
                                                              const std::optional<TellkitCore::BetaSlackInfo>& slack);

} // namespace TellkitUI
