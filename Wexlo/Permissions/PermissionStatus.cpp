/*
 * Gives a status its case name and its hash, both starting from the case's position in the
 * variant. The hash adds the fields of Failure and Custom, the two cases that carry data.
 */
#include "Wexlo/Permissions/PermissionStatus.hpp"

#include <array>
#include <functional>

namespace Wexlo {

std::string PermissionStatus::caseName() const {
    // The order must match the alternatives of PermissionStatus::Case, as position() is the index:
    // a Denied status has position 3 and reads "denied".
    static constexpr std::array<const char*, 6> names{"undetermined", "restricted", "authorized",
                                                      "denied",       "failure",    "custom"};
    return names[position()];
}

} // namespace Wexlo

namespace {

std::size_t combineStatusHash(std::size_t seed, std::size_t value) {
    // The shifted seed makes the order of combining count.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::size_t std::hash<Wexlo::PermissionStatus>::operator()(const Wexlo::PermissionStatus& status) const noexcept {
    std::size_t seed = std::hash<std::size_t>{}(status.position());
    if (const auto* failure = status.asFailure()) return combineStatusHash(seed, std::hash<Wexlo::PermissionError>{}(failure->error));
    if (const auto* custom = status.asCustom()) {
        seed = combineStatusHash(seed, std::hash<std::string>{}(custom->message));
        return combineStatusHash(seed, std::hash<bool>{}(custom->showSystemSettingsButton));
    }
    return seed;
}
