/*
 * Renders enrollment observations as log text, listing the set options of each hardware state
 * inside one line per entry, and hashes whole entries for use as container keys.
 */
#include "WexCore/Feeds/ChargingCaseStateEntry.hpp"

#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <array>

namespace WexCore {

std::string ChargingCaseHardwareState::description() const {
    static constexpr std::array<WexFoundation::OptionName<std::uint32_t>, 2> names{{
        {budsInCase.rawValue, "Buds In Case"},
        {lidOpen.rawValue, "Lid Open"},
    }};
    std::string text;
    for (const auto name : WexFoundation::memberNames<std::uint32_t>(rawValue, names)) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::string ChargingCaseStateEntry::description() const {
    return WexFoundation::formattedTimeForLog(WexBase::Date{timestamp}) + " - Primary: (" +
           stateFromPrimaryBud.description() + ") - Secondary: (" + stateFromSecondaryBud.description() +
           ") - Case: (" + stateFromCase.description() + ")";
}

} // namespace WexCore

std::size_t std::hash<WexCore::ChargingCaseStateEntry>::operator()(
    const WexCore::ChargingCaseStateEntry& entry) const noexcept {
    WexFoundation::Hasher hasher;
    // Covers the same five fields that the defaulted operator== compares. A field added to the
    // struct joins that comparison by itself but has to be added here by hand; left out, entries
    // differing only in it would share a hash.
    hasher.combine(entry.id, entry.timestamp, entry.stateFromPrimaryBud, entry.stateFromSecondaryBud,
                   entry.stateFromCase);
    return hasher.finalize();
}
