#pragma once

// Why enabling or disabling the helper failed, with what the user can do.

#include "WexBase/Error.hpp"

#include <functional>
#include <optional>
#include <string>

namespace Wexlo {

class InstallError : public WexBase::Error {
public:
    explicit InstallError(std::string errorDescription, std::optional<std::string> recoverySuggestion = std::nullopt,
                          std::function<void()> recoveryAction = nullptr)
        : Error(std::move(errorDescription)), recoverySuggestion_(std::move(recoverySuggestion)),
          recoveryAction_(std::move(recoveryAction)) {}

    // INSTALL_FAILED_MESSAGE, with no recovery.
    static InstallError installFailed();

    const std::optional<std::string>& recoverySuggestion() const { return recoverySuggestion_; }
    // Empty when there is none.
    const std::function<void()>& recoveryAction() const { return recoveryAction_; }

private:
    std::optional<std::string> recoverySuggestion_;
    std::function<void()> recoveryAction_;
};

} // namespace Wexlo
