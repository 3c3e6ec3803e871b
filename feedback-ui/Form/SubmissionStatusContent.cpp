/*
 * Maps the form model's state, and a single diagnosis step, to plain values that a view can draw
 * without knowing the model's own cases. Neither mapping keeps anything between calls, so equal
 * inputs give equal contents and the defaulted comparisons can tell whether a redraw is needed. A
 * row's glyph is then turned into an artwork name by a separate lookup.
 */
#include "feedback-ui/Form/SubmissionStatusContent.hpp"

namespace TellkitUI {

using StateCase = TellkitCore::FeedbackFormViewModel::State::Case;
using ItemCase = TellkitCore::DiagnosisItem::State::Case;

SubmissionStatusContent SubmissionStatusContent::of(const TellkitCore::FeedbackFormViewModel::State& state,
                                                    const std::string& stateDescription,
                                                    const std::vector<std::string>& unsentAttachments) {
    switch (state.kind()) {
    case StateCase::idle:
    case StateCase::loading:
        return {.kind = Kind::progress, .text = stateDescription};
    case StateCase::diagnosis:
        return {.kind = Kind::diagnosis, .text = stateDescription};
    case StateCase::submitted:
        return {.kind = Kind::submitted, .text = stateDescription, .unsentAttachments = unsentAttachments};
    case StateCase::failed:
        // The failure is tested before it is read, so a failed state that carries none gives an
        // empty text.
        return {.kind = Kind::failed, .text = state.failure() ? state.failure()->message : std::string()};
    }
    // Reached only by a value outside the listed cases; the defaults then give progress with no
    // text.
    return {};
}

DiagnosticRowContent DiagnosticRowContent::of(const TellkitCore::DiagnosisItem& item) {
    switch (item.state().kind()) {
    case ItemCase::running:
        return {.glyph = Glyph::spinner,
                .showsStop = static_cast<bool>(item.stop()),
                .showsInstructions = item.instructions().has_value()};
    case ItemCase::idle:
        return {.glyph = Glyph::idleCircle};
    case ItemCase::finished:
        return {.glyph = Glyph::checkmark};
    case ItemCase::failed:
        return {.glyph = Glyph::error};
    }
    return {};
}

const char* artworkName(DiagnosticRowContent::Glyph glyph) {
    switch (glyph) {
    case DiagnosticRowContent::Glyph::idleCircle:
        return "idlecircle-small";
    case DiagnosticRowContent::Glyph::checkmark:
        return "checkmark-small";
    case DiagnosticRowContent::Glyph::error:
        return "error-small";
    case DiagnosticRowContent::Glyph::spinner:
        // The spinner has no artwork, so it leaves the switch and gets the empty name.
        break;
    }
    return "";
}

} // namespace TellkitUI
