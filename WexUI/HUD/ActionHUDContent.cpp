/*
 * Builds the texts and the bar level the action HUD draws for one event. make() starts with the
 * value's text as title and its clamped level, picks the subtitle by event, and last fills an
 * empty title from the subtitle. Text and bar go through the same clamping, so they agree on a
 * level that is out of range.
 */
#include "WexUI/HUD/ActionHUDContent.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <algorithm>
#include <cmath>

namespace WexUI {

using WexCore::ActionHUDTriggerEvent;
using WexFoundation::FormatString;
using Texts = WexFoundation::LocalizedStrings;

namespace {

// NaN and both infinities become 0, so positive infinity counts as the minimum, not the maximum;
// 1.3 becomes 1.0.
double clamped(double level) { return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0; }

} // namespace

std::string actionHUDLevelText(double level) {
    // Rounded before the ends are checked: 0.004 gives 0 and the minimum text, 0.996 gives 100 and
    // the maximum text.
    const long percent = std::lround(clamped(level) * 100);
    if (percent <= 0) return Texts::ACTION_HUD_AUDIO_MIN_VOLUME_SHORT_DESCRIPTION();
    if (percent >= 100) return Texts::ACTION_HUD_AUDIO_MAX_VOLUME_SHORT_DESCRIPTION();
    return std::to_string(percent) + "%";
}

std::string listeningModeTitle(WexFoundation::ListeningMode mode) {
    using WexFoundation::ListeningMode;
    switch (mode) {
    case ListeningMode::normal: return Texts::loc_ListeningModeNormal();
    case ListeningMode::noiseCancellation: return Texts::loc_ListeningModeNoiseCancellation();
    case ListeningMode::transparency: return Texts::loc_ListeningModeTransparency();
    case ListeningMode::adaptive: return Texts::loc_ListeningModeAdaptive();
    }
    // Reached only by a value outside the four cases.
    return Texts::loc_ListeningModeNormal();
}

ActionHUDContent ActionHUDContent::make(ActionHUDTriggerEvent event, const ActionHUDValue& value) {
    ActionHUDContent content{.event = event, .title = value.text};
    if (value.level) content.level = clamped(*value.level);
    switch (event) {
    case ActionHUDTriggerEvent::volume:
        content.subtitle = value.muted ? Texts::ACTION_HUD_AUDIO_MUTED_SUBTITLE()
                                       : FormatString::format(Texts::ACTION_HUD_AUDIO_VOLUME_SUBTITLE_FORMAT(),
                                                              actionHUDLevelText(value.level.value_or(0)));
        // Muting empties the bar even when a level such as 0.7 came in, and adds an empty bar when
        // none did.
        if (value.muted) content.level = 0.0;
        break;
    case ActionHUDTriggerEvent::brightness:
        // Without a level the text reads as for 0, while content.level stays empty and no bar
        // shows.
        content.subtitle = FormatString::format(Texts::ACTION_HUD_DISPLAY_BRIGHTNESS_SUBTITLE_FORMAT(),
                                                actionHUDLevelText(value.level.value_or(0)));
        break;
    default:
        // The three events the user cannot configure have no text of their own.
        if (value.subtitle) {
            content.subtitle = *value.subtitle;
        } else if (WexCore::ActionHUDTriggerEvents::isConfigurable(event)) {
            content.subtitle = WexCore::ActionHUDTriggerEvents::localizedShortDescription(event);
        }
        break;
    }
    // Must come after the switch, which sets the subtitle. The swap leaves the subtitle empty, so
    // the text is not shown twice.
    if (content.title.empty()) std::swap(content.title, content.subtitle);
    return content;
}

} // namespace WexUI
