/*
 * Builds the error text from the optional exit status, so 1 ends in "status: 1." and none in
 * "status: unknown.", while status() keeps the absence itself.
 */
#include "Wexlo/Diagnostics/ProcessDiagnosticsError.hpp"

#include <string>

namespace Wexlo {

ProcessDiagnosticsError::ProcessDiagnosticsError(std::optional<std::int32_t> status)
    : WexBase::Error("Failed to archive process diagnostics. ditto exit status: " +
                     (status ? std::to_string(*status) : std::string("unknown")) + "."),
      status_(status) {}

ProcessDiagnosticsError ProcessDiagnosticsError::archiveFailed(std::optional<std::int32_t> status) {
    return ProcessDiagnosticsError(status);
}

} // namespace Wexlo
