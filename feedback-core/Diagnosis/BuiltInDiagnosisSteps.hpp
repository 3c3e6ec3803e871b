#pragma once

// The library's own diagnosis steps, by order: crash reports (0), logs (50),
// the system profile (100). The settings application adds its own and sorts
// the whole list by order.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include <vector>

namespace TellkitCore {

std::vector<DiagnosisStepType> builtInDiagnosisSteps();

} // namespace TellkitCore
