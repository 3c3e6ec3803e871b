/*
 * Turns the stored set of switched-off events into a positional list of switches, and the
 * difference between two such lists into calls of the two option callbacks. Position alone links a
 * switch to its event, so code that fills or reads the list has to follow the order of allCases().
 */
#include "Wexlo/Settings/Proximity/ProximityPaneModel.hpp"

#include <algorithm>
#include <iterator>

namespace Wexlo {

namespace {

namespace Events = WexCore::ActionHUDTriggerEvents;

bool isOn(const ProximityPaneModel::Switches& switches, ProximityPaneModel::Event event) {
    const auto& events = Events::allCases();
    // An event that allCases() lacks gets the index events.size(). The size check below makes a
    // list too short for its index read as off instead of being read past its end.
    const auto index = static_cast<std::size_t>(std::distance(events.begin(), std::find(events.begin(), events.end(), event)));
    return index < switches.events.size() && switches.events[index];
}

} // namespace

ProximityPaneModel::Switches ProximityPaneModel::switchesOf(bool hideSystemVolumeHUD, const std::set<Event>& disabledEvents) {
    Switches switches{.hideSystemVolumeHUD = hideSystemVolumeHUD};
    for (const auto event : Events::allCases()) switches.events.push_back(!disabledEvents.contains(event));
    return switches;
}

std::string ProximityPaneModel::rowName(Event event) { return "actionHUDEvent_" + Events::description(event); }

void ProximityPaneModel::switchesDidChange(const Switches& before, const Switches& after) const {
    if (after.hideSystemVolumeHUD != before.hideSystemVolumeHUD) options_.setHideSystemVolumeHUD(after.hideSystemVolumeHUD);
    const auto& events = Events::allCases();
    // The shortest length bounds the loop: with 5 events and a before list of 3, only indexes 0 to
    // 2 are compared.
    const auto count = std::min({events.size(), before.events.size(), after.events.size()});
    for (std::size_t index = 0; index < count; ++index) {
        if (after.events[index] != before.events[index]) options_.setEventEnabled(events[index], after.events[index]);
    }
}

bool ProximityPaneModel::keysStayWithTheDesktop(const Switches& switches) {
    return switches.hideSystemVolumeHUD && !isOn(switches, Event::volume) && !isOn(switches, Event::brightness);
}

} // namespace Wexlo
