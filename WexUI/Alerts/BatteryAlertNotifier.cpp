#include "WexUI/Alerts/BatteryAlertNotifier.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/BatteryAlerts/AlertSoundLibrary.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace WexUI {

using platform::usernotifications::NotificationRequest;
using Position = WexFoundation::Battery::Position;
using Texts = WexFoundation::LocalizedStrings;
using WexFoundation::FormatString;

namespace {

const WexFoundation::DiskLog& log() {
    static const WexFoundation::DiskLog log(WexUIConstants::subsystemName(), "BatteryAlertNotifier");
    return log;
}

std::string percentText(double level) {
    return fmt::format("{}%", std::clamp<long>(std::lround(level * 100), 0, 100));
}

const std::string& partText(Position position) {
    switch (position) {
    case Position::main: return Texts::loc_BatteryAlertDevicePartMain();
    case Position::chargingCase: return Texts::loc_BatteryAlertDevicePartChargingCase();
    case Position::leftBud: return Texts::loc_BatteryAlertDevicePartLeft();
    case Position::rightBud: return Texts::loc_BatteryAlertDevicePartRight();
    }
    return Texts::loc_BatteryAlertDevicePartMain();
}

} // namespace

BatteryAlertNotifier::BatteryAlertNotifier(Options options)
    : options_(std::move(options)),
      queue_(options_.queue.value_or(platform::dispatch::DispatchQueue("BatteryAlertNotifier"))) {
    if (!options_.center) throw std::invalid_argument("BatteryAlertNotifier needs a notification centre");
}

BatteryAlertNotifier::~BatteryAlertNotifier() { queue_.sync([] {}); }

NotificationRequest BatteryAlertNotifier::request(const BatteryAlert& alert) {
    const bool low = alert.kind == BatteryAlertKind::lowBattery;
    const auto& titleFormat = !low ? Texts::loc_BatteryAlertChargedSystemNotificationTitleFormat()
                              : alert.position == Position::chargingCase
                                  ? Texts::loc_BatteryAlertChargingCaseLowSystemNotificationTitleFormat()
                                  : Texts::loc_BatteryAlertLowSystemNotificationTitleFormat();
    std::string body = FormatString::format(low ? Texts::loc_BatteryAlertLowNotificationDescriptionFormat()
                                                : Texts::loc_BatteryAlertChargedNotificationDescriptionFormat(),
                                            percentText(alert.level));
    // The title names the device's battery (or its case, when low): a bud,
    // or a charged case, is named in the body.
    const bool partInTitle = alert.position == Position::main || (low && alert.position == Position::chargingCase);
    if (!partInTitle) {
        body = FormatString::format(low ? Texts::loc_BatteryAlertLowBatteryDescriptionFormat()
                                        : Texts::loc_BatteryAlertChargedBatteryDescriptionFormat(),
                                    partText(alert.position)) +
               "\n" + body;
    }
    NotificationRequest request{.title = FormatString::format(titleFormat, alert.deviceName), .body = std::move(body)};
    if (const auto& custom = alert.presentation.customSettings) {
        const auto& dismiss = custom->dismissOption;
        // Zero means "until closed" to the desktop: an automatic dismissal
        // waits at least a millisecond.
        request.expiresAfter = dismiss.mode == WexFoundation::CustomBatteryAlertSettings::Mode::manual
                                   ? std::chrono::milliseconds(0)
                                   : std::chrono::milliseconds(std::lround(std::clamp(dismiss.delay(), 0.001, 86400.0) * 1000));
    }
    return request;
}

std::optional<WexFoundation::AlertSound> BatteryAlertNotifier::sound(const BatteryAlert& alert) {
    const auto& custom = alert.presentation.customSettings;
    if (!custom) return WexFoundation::defaultAlertSound();
    if (const auto* sound = custom->sound.alertSound()) return *sound;
    return std::nullopt;
}

void BatteryAlertNotifier::present(const BatteryAlert& alert) {
    queue_.async([center = options_.center, playSound = options_.playSound, alert] {
        try {
            center->post(request(alert));
        } catch (const platform::usernotifications::UserNotificationError& error) {
            log().errorLog("The battery alert for " + alert.deviceID + " was not shown: " + error.errorDescription());
        }
        if (const auto chosen = sound(alert); chosen && playSound) playSound(*chosen);
    });
}

} // namespace WexUI
