/*
 * Answers from the feedback's reason alone; other requirement values count as no.
 */
#include "Wexlo/Diagnostics/DiagnosticDumps.hpp"

namespace Wexlo {

bool requiresApplicationLogs(const TellkitCore::Feedback& feedback) {
    return feedback.reason.appLogs == TellkitCore::Feedback::Requirement::required;
}

} // namespace Wexlo
