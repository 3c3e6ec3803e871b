/*
 * Fixes an item's attachment name and extension at creation; DiagnosisRunner later replaces just
 * the state.
 */
#include "feedback-core/Diagnosis/DiagnosisItem.hpp"

namespace TellkitCore {

// The extension is asked of step_, since the parameter has been moved from by then; this relies on
// step_ being declared first. Without a step it is "txt".
DiagnosisItem::DiagnosisItem(const DiagnosisStepType& type, std::shared_ptr<DiagnosisStep> step, std::string id,
                             State state, std::optional<std::string> instructions, std::function<void()> stop)
    : step_(std::move(step)),
      id_(std::move(id)),
      state_(std::move(state)),
      instructions_(std::move(instructions)),
      stop_(std::move(stop)),
      fileName_(type.fileName),
      fileExtension_(step_ ? step_->preferredFileExtension() : std::string("txt")) {}

} // namespace TellkitCore
