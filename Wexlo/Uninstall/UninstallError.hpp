#pragma once

// What an uninstall task reports when it did not do its work: how the run
// treats it and the sentence the closing alert shows.

#include <optional>
#include <string>

namespace Wexlo {

struct UninstallError {
    enum class Level {
        // The user chose not to do what the task does: nothing is recorded.
        taskCancelled,
        // The task failed: recorded, and the run goes on.
        warning,
        // No task reports it; treated like warning.
        critical,
    };

    Level level = Level::warning;
    // None for a cancellation.
    std::optional<std::string> errorDescription{};

    static UninstallError cancelled() { return {Level::taskCancelled, std::nullopt}; }
    static UninstallError warning(std::string description) { return {Level::warning, std::move(description)}; }

    friend bool operator==(const UninstallError&, const UninstallError&) = default;
};

} // namespace Wexlo
