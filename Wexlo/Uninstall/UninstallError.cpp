/*
 * Carries a task's level as the error code and its sentence as the message, with an empty message
 * standing for no sentence. from() brings errors of other domains into this form.
 */
#include "Wexlo/Uninstall/UninstallError.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace Wexlo {

UninstallError::UninstallError(Level level, std::optional<std::string> errorDescription)
    : DomainError(domain(), level, std::move(errorDescription).value_or(std::string())) {}

UninstallError UninstallError::from(const WexBase::DomainError& error) {
    if (error.domain() == domain()) {
        // Codes mean a level only within this domain. One that matches no level, such as 9, leaves
        // the switch and becomes a warning with its text kept.
        switch (static_cast<Level>(error.code())) {
        case Level::taskCancelled: return cancelled();
        case Level::warning:
        case Level::critical:
        case Level::note: return {static_cast<Level>(error.code()), error.errorDescription()};
        }
    }
    return warning(error.errorDescription());
}

UninstallError::Level UninstallError::level() const { return static_cast<Level>(code()); }

std::optional<std::string> UninstallError::localizedSentence() const {
    const auto text = errorDescription();
    if (text.empty()) return std::nullopt;
    return text;
}

const std::string& UninstallError::domain() {
    static const std::string name = WexBase::BuildIdentity::identifier("Uninstall");
    return name;
}

} // namespace Wexlo
