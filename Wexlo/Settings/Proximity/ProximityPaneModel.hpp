#pragma once
// The Action HUD pane's decisions, without Qt: its switches (hide the
// desktop's volume display, then one per configurable action-HUD event, on
// while the event is not switched off), what a flipped switch writes, and
// when the line that the keys stay with the desktop shows.
//
// GUARANTEES
// - switchesDidChange() writes each switch that changed, once: the display's
//   first, then the events in allCases() order; an unchanged one writes nothing.
// - The keys' line shows exactly while the display is to be hidden and
//   neither the volume nor the brightness event is on (nothing takes the keys).
// - Each call runs on the caller's thread; the writes decide where they are
//   stored.
//
//   ProximityPaneModel model({.setHideSystemVolumeHUD = ..., .setEventEnabled = ...});
//   model.switchesDidChange(before, after);
#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Wexlo {

class ProximityPaneModel {
public:
    using Event = WexCore::ActionHUDTriggerEvent;

    // The switches in the screen's order.
    struct Switches {
        bool hideSystemVolumeHUD = false;
        // One per event of allCases(), in its order: on while enabled.
        std::vector<bool> events;
        friend bool operator==(const Switches&, const Switches&) = default;
    };

    struct Options {
        std::function<void(bool hide)> setHideSystemVolumeHUD;
        // Switches one event on or off in the stored list.
        std::function<void(Event event, bool enabled)> setEventEnabled;
    };

    explicit ProximityPaneModel(Options options) : options_(std::move(options)) {}

    static Switches switchesOf(bool hideSystemVolumeHUD, const std::set<Event>& disabledEvents);
    // A switch's object name of an event ("actionHUDEvent_" and its raw value).
    static std::string rowName(Event event);

    void switchesDidChange(const Switches& before, const Switches& after) const;
    static bool keysStayWithTheDesktop(const Switches& switches);

private:
    const Options options_;
};

} // namespace Wexlo
