#pragma once

// What an uninstall task reports when it did not do its work: the error of
// the uninstall domain whose code is its level (how the run treats it) and
// whose message is the sentence the closing alert shows (empty, none, for a
// cancellation). A task's completion carries it in a WexBase::Outcome<void>.
//
//   completion(UninstallError::warning(Strings::UNINSTALL_CACHES_NOT_DELETED_ERROR_MESSAGE()));
//   completion(UninstallError::cancelled());
//   completion({});                                            // done
//   UninstallError::from(*outcome.error()).level();            // how the run files it

#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Wexlo {

class UninstallError : public WexBase::DomainError {
public:
    enum class Level : std::int64_t {
        // The user chose not to do what the task does: nothing is recorded.
        taskCancelled = 1,
        // The task failed: recorded, and the run goes on.
        warning = 2,
        // No task reports it; treated like warning.
        critical = 3,
        // The work belongs to someone else (the package manager removes the
        // programs it installed): the sentence follows the final message,
        // not among the errors.
        note = 4,
    };

    UninstallError(Level level, std::optional<std::string> errorDescription);

    static UninstallError cancelled() { return {Level::taskCancelled, std::nullopt}; }
    static UninstallError warning(std::string description) { return {Level::warning, std::move(description)}; }
    static UninstallError note(std::string description) { return {Level::note, std::move(description)}; }
    // An outcome's error as an uninstall error: this domain's as it is, any
    // other domain's cause as a warning with its text.
    static UninstallError from(const WexBase::DomainError& error);

    Level level() const;
    // The closing alert's sentence; none for a cancellation.
    std::optional<std::string> localizedSentence() const;

    // "<vendor prefix>.Uninstall".
    static const std::string& domain();
};

} // namespace Wexlo
