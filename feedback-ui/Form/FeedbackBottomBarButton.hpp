#pragma once

// The feedback window's one primary button, from the form model: its title,
// what pressing it does and whether it is enabled; none while the model is
// busy (collecting diagnostics or uploading).
//
// GUARANTEES
// - Rules in order: finished (submitted or failed) gives "Done" (close);
//   unacknowledged known issues give "Continue" (acknowledge); otherwise
//   "Submit" (submit).
// - Disabled exactly in state idle with canSubmit false and no
//   unacknowledged known issues: "Done" and "Continue" are always enabled.
// - No button while busy, so nothing but the window's own close ends the
//   window then (kept so: a submission is never cut off from the bar).
//
//   if (auto button = FeedbackBottomBarButton::forModel(inputs)) show(button->title, button->enabled);

#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include <optional>
#include <string>

namespace TellkitUI {

struct FeedbackBottomBarButton {
    enum class Action { close, acknowledgeKnownIssues, submit };

    struct Inputs {
        TellkitCore::FeedbackFormViewModel::State::Case state = TellkitCore::FeedbackFormViewModel::State::Case::idle;
        bool canSubmit = false;
        bool knownIssuesAcknowledged = false;
        bool hasKnownIssues = false;

        static Inputs of(const TellkitCore::FeedbackFormViewModel& model);
    };

    // A localizable text: "Done", "Continue" or "Submit".
    std::string title;
    Action action = Action::submit;
    bool enabled = false;

    static std::optional<FeedbackBottomBarButton> forModel(const Inputs& inputs);
    friend bool operator==(const FeedbackBottomBarButton&, const FeedbackBottomBarButton&) = default;
};

} // namespace TellkitUI
