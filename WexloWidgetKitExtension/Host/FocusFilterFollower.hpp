#pragma once

// The desktop has no Focus of its own: the focus filter follows Do Not
// Disturb instead. The switches the user chose are kept in the app-group
// suite under settingsKey; when Do Not Disturb turns on, the filter runs
// with them, and when it turns off, with all three off.
//
// GUARANTEES
// - The filter runs on the monitor's publications (the main queue), once per
//   change of Do Not Disturb (the first publication counts as a change); a
//   repeated publication of the same state runs nothing.
// - The stored switches are read when Do Not Disturb turns on, so a change
//   made meanwhile is used; an absent or malformed entry reads as all off.
// - Nothing runs after the follower is destroyed.
//
//   FocusFilterFollower follower(dnd, {.suite = wexloGroupDefaults()});
//   dnd.start();

#include "WexloWidgetKitExtension/Configuration/WexloFocusFilter.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"
#include "WexCore/SystemState/DNDMonitor.hpp"

#include "WexBase/Cancellable.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace WexloWidgetKitExtension {

class FocusFilterFollower {
public:
    static constexpr std::string_view settingsKey = "WexloFocusFilter.switches";

    struct Options {
        platform::defaults::Defaults& suite;
        // The notify folder the filter posts to (tests); the user's when none.
        std::optional<std::filesystem::path> notifyFolder{};
    };

    FocusFilterFollower(const WexCore::DNDMonitor& monitor, Options options);
    ~FocusFilterFollower() { token_.cancel(); }
    FocusFilterFollower(const FocusFilterFollower&) = delete;
    FocusFilterFollower& operator=(const FocusFilterFollower&) = delete;

    // The switches the user chose (all off when none are stored).
    static WexloFocusFilter storedFilter(platform::defaults::Defaults& suite);
    static void storeFilter(const WexloFocusFilter& filter, platform::defaults::Defaults& suite);

    // The switches as the configuration dialog's pickers ("focusFilter.<switch>",
    // "false" or "true"), after the widget's own, and their stored values.
    static std::vector<WidgetEnumParameter> dialogParameters();
    static std::map<std::string, std::string> dialogValues(platform::defaults::Defaults& suite);
    // Stores a picker's choice through the suite's locked write; false (nothing
    // stored) when the parameter or value is not a switch's.
    static bool storeDialogChoice(const std::string& parameter, const std::string& value, platform::defaults::Defaults& suite);

private:
    void follow(bool doNotDisturb);

    Options options_;
    std::optional<bool> last_;
    WexBase::Cancellable token_;
};

} // namespace WexloWidgetKitExtension
