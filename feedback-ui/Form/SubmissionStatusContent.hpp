#pragma once

// What the submission status view shows for the form model's state, and how
// one diagnosis step's row looks.
//
// GUARANTEES
// - idle shows the progress content with the current message, as loading
//   does: a retry passes through idle, and the user never sees a blank or
//   internal text.
// - diagnosis: the message, then one row per step; submitted: the message
//   (the thanks) and, when the last submission could not send some
//   attachments, their names under it; failed: the failure's own message
//   (never stateDescription) and "Try Again".
// - Every text here is plain text from the model or the service.
//
//   auto content = SubmissionStatusContent::of(state, stateDescription, unsentAttachments);

#include "feedback-core/Diagnosis/DiagnosisItem.hpp"
#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include <string>
#include <vector>

namespace TellkitUI {

struct SubmissionStatusContent {
    enum class Kind { progress, diagnosis, submitted, failed };

    Kind kind = Kind::progress;
    // The status text.
    std::string text;
    // submitted only: the attachments the service did not receive, in the
    // model's order; the view lists them under a localizable heading.
    std::vector<std::string> unsentAttachments;

    static SubmissionStatusContent of(const TellkitCore::FeedbackFormViewModel::State& state,
                                      const std::string& stateDescription,
                                      const std::vector<std::string>& unsentAttachments);
    friend bool operator==(const SubmissionStatusContent&, const SubmissionStatusContent&) = default;
};

// One diagnosis step's row: its glyph, whether "Done" (the step's stop) and
// the instructions show. Both only while the step runs.
struct DiagnosticRowContent {
    enum class Glyph { spinner, idleCircle, checkmark, error };

    Glyph glyph = Glyph::idleCircle;
    bool showsStop = false;
    bool showsInstructions = false;

    static DiagnosticRowContent of(const TellkitCore::DiagnosisItem& item);
    friend bool operator==(const DiagnosticRowContent&, const DiagnosticRowContent&) = default;
};

// The artwork name of a glyph other than the spinner: "idlecircle-small",
// "checkmark-small", "error-small".
const char* artworkName(DiagnosticRowContent::Glyph glyph);

} // namespace TellkitUI
