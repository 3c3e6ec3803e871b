#pragma once

// The process-diagnostics step's own error: the archiver failed. Its status
// is absent when the archiver could not be started. (The text names "ditto",
// the archiver the report format was first made with.)

#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>

namespace Wexlo {

class ProcessDiagnosticsError : public WexBase::Error {
public:
    static ProcessDiagnosticsError archiveFailed(std::optional<std::int32_t> status);

    std::optional<std::int32_t> status() const { return status_; }

private:
    explicit ProcessDiagnosticsError(std::optional<std::int32_t> status);
    std::optional<std::int32_t> status_;
};

} // namespace Wexlo
