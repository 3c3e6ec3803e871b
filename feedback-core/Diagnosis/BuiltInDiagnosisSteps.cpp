/*
 * Lists step types, not steps: nothing is collected or created here, as DiagnosisRunner makes an
 * instance once shouldRun() accepts the feedback.
 */
#include "feedback-core/Diagnosis/BuiltInDiagnosisSteps.hpp"

#include "feedback-core/Diagnosis/CollectCrashReportsStep.hpp"
#include "feedback-core/Diagnosis/LogCollectorStep.hpp"
#include "feedback-core/Diagnosis/SystemProfileStep.hpp"

namespace TellkitCore {

std::vector<DiagnosisStepType> builtInDiagnosisSteps() {
    return {DiagnosisStepType::of<CollectCrashReportsStep>(), DiagnosisStepType::of<LogCollectorStep>(),
            DiagnosisStepType::of<SystemProfileStep>()};
}

} // namespace TellkitCore
